// Intentionally empty: gives a subsystem without sources an object file.
