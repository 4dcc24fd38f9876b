// Keeps the config library non-empty until its first source lands.
