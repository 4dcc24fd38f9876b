// Keeps the voice library non-empty until its first source lands.
