// Keeps the device library non-empty until its first source lands.
