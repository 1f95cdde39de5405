// The in-game launcher's decisions: which change a running game cannot take,
// and the command line of the restart that applies it.
#pragma once
#include <cstddef>

struct HostConfig;

// The first change a running game cannot take, as the log names it ("a
// different ROM", "audio output", "the renderer", "the audio rate", "the mods",
// "the self-test"), comparing before with the configuration now; null when the
// game can go on.
const char* ingame_restart_reason(const HostConfig& before, const char* result_path, const char* current_rom,
                                  bool mods_changed, bool selftest_restart);

// "--launcher" or "--no-launcher", then "--config" and the path when one was
// given, "--resume-state" and the state when one was written, then "--rom" and
// the ROM. Returns the count (at most 7).
int ingame_restart_arguments(bool with_launcher, const char* config_path, const char* resume_path, const char* rom,
                             const char* out[7]);
