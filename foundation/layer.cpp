// Keeps the foundation library non-empty until its first source lands.
