// The two records the host hands the launcher: LauncherHostConfig (the title
// and the host's offers) and LauncherSettings (the settings words), filled
// from the descriptor and config.ini, and the settings taken back.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_model.h"

struct KnownRomRow;

// The known-ROM rows the start-up built (they must outlive every launcher run).
void launcher_set_known_roms(const KnownRomRow* rows, int count);

// What the host asks of the mods runtime while composing the Mods provider.
// Null slots: no runtime provider, and only the first provider is shown.
struct LauncherModsLink {
  void* user;
  KestrelLauncherCModProvider* (*runtime_provider)(void* user);
  KestrelLauncherCModProvider* (*compose)(void* user, KestrelLauncherCModProvider* a,
                                          KestrelLauncherCModProvider* b);
};
void launcher_set_mods_link(const LauncherModsLink* link);

// What the host sets up outside the game: the rebuild job's offers.
typedef void (*LauncherRebuildSetup)(LauncherHostConfig* host, const char* title);
void launcher_set_rebuild_setup(LauncherRebuildSetup setup);

// Fills both records (zeroed first), then the title's on_launcher_config and
// on_launcher_settings hooks.
void desktop_build_launcher_config(LauncherSettings* settings, LauncherHostConfig* host, const char* config_path,
                                   bool in_game);
// Takes the settings back into the configuration, rewrites config_path and
// reloads its [KeyMap] and [GamepadMap] sections.
void desktop_apply_launcher_settings(const LauncherSettings* settings, const char* config_path);

// The conversions of the settings words.
int launcher_deadzone_percent(int deadzone);  // (deadzone x 100 + 16,383) / 32,767
int launcher_deadzone_value(int percent);     // (percent x 32,767 + 50) / 100
int launcher_vsync_word(int vsync);           // 0 off -> 2, 1 on -> 1, 2 adaptive -> 3
int launcher_vsync_from_word(int word);       // 2 -> 0, 3 -> 2, anything else -> 1
