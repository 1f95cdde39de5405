// Restarting the program: a new copy with given arguments (after an in-game
// launcher change a running game cannot take), or the rebuilt program in
// place of this one (after the launcher's rebuild).
#pragma once

enum { RELAUNCH_MAX_ARGUMENTS = 32 };

// Starts the executable (APPIMAGE when set) again with the arguments and the
// environment the program started with; true when the new process started.
// More than 32 arguments are refused without a message.
bool relaunch_self(int count, const char* const* arguments);

// Writes the rebuilt program's rom.cfg (beside it; when rom_path is not
// empty), then replaces the process with the rebuilt program and
// "--launcher" (no exit handler runs, so no report is written). Does not
// return: a failed hand-over says so on standard error and ends the process
// with status 1.
[[noreturn]] void relaunch_after_rebuild(const char* rom_path);
