"""Static recompiler of 65816 routines into compiled entries (the lumenforge_cli generator)."""
