// Intentionally empty: keeps a target buildable before its first module lands.
