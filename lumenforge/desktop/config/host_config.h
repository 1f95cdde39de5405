// HostConfig: the desktop host's settings from config.ini / config.local.ini,
// the key rules of every section, the reader and the writer.
#pragma once
#include <cstddef>
#include <cstdint>

enum ConfigSection {
  CFG_KEYMAP = 0, CFG_GRAPHICS = 1, CFG_SOUND = 2, CFG_GENERAL = 3, CFG_FEATURES = 4,
  CFG_GAMEPADMAP = 5, CFG_NETPLAY = 6, CFG_CONTROLLER = 7, CFG_CONTROLLER_SUB = 8,
  CFG_LEGACY = 9, CFG_REWIND = 10, CFG_DIAGNOSTICS = 11
};

struct HostConfig {
  int32_t window_width;
  int32_t window_height;
  uint8_t NewRenderer;
  uint8_t IgnoreAspectRatio;
  uint8_t DisplayAspect;
  uint8_t Fullscreen;
  uint8_t WindowScale;
  uint8_t EnableAudio;
  uint8_t LinearFiltering;
  uint8_t Mode7Enabled;
  uint32_t Mode7Scale;
  uint32_t Mode7Supersample;
  uint8_t OutputMethod;
  uint16_t AudioFreq;
  uint8_t AudioChannels;
  uint16_t AudioSamples;
  uint8_t Autosave;
  uint8_t NoSpriteLimits;
  uint8_t Widescreen;
  uint8_t DisplayPerfInTitle;
  uint8_t DisableFrameDelay;
  uint8_t SkipLauncher;
  uint8_t ExposeCoverageMod;
  int32_t CoverageCapture;
  char PlayerName[64];
  char RewindGesture[64];
  char LauncherGesture[64];
  int32_t SaveStateMenuPad;
  int32_t ActionKey[3];
  int32_t ActionPad[3];
  uint8_t FrameBlend;
  uint8_t VSync;
  uint8_t rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t RunAhead;
  char Renderer[32];
  int32_t Volume;
  uint8_t EnableSnes9xOracle;
  char* Shader;  // owned copy or null
  uint8_t EnableGamepad[8];
  int32_t Source[8];
  int32_t GamepadDeadzone;
  int32_t Deadzone[8];
  char Guid[8][33];

  // Flags.
  uint8_t source_given[8];
  uint8_t deadzone_set[8];  // a DeadzoneP<n> key of that player was accepted
  uint8_t deadzone_migrated;
  uint8_t volume_keys_migrated;
  uint8_t alternative_hotkeys;
  uint8_t rewind_keys_wanted;
  uint8_t savestate_pad_key_wanted;
  int32_t pad_action_count;
};

extern HostConfig g_config;

// The scale the start-up picks when WindowScale is 0.
inline constexpr unsigned kWindowScaleOwn = 2;

// Values of one key in one section; false when the key is unknown there or its
// value is refused.
bool config_apply_key(int section, const char* key, const char* value);
// Sets the defaults of every field (the first config_read does it).
void config_set_defaults(void);
// Clears the whole record, the key tables and the reader state (tests).
void config_reset_all(void);

int32_t config_player_deadzone(int player);
bool config_deadzone_migrated(void);
void config_set_player_count(int n);
int config_player_count(void);
bool config_source_given(int player);
bool config_set_player_guid(int player, const char* text);
void config_enable_rewind_keys(void);
void config_enable_savestate_pad_key(void);
void config_set_pad_action_count(int n);

// Reader.
struct ExtraConfigBinding {
  const char* section;
  const char* key;
  uint32_t type;  // 0 bool byte, 1 u8, 2 u16, 3 i32, 4 float, 5 double, 6 text
  void* target;
  size_t capacity;
  int (*parse)(void* target, const char* value);
  int (*format)(void* target, char* out /* 1,024 bytes */);
};
void config_read(const char* path);
// Where config_read_file takes its files from: read returns a new buffer of the
// whole file with one NUL byte after it (freed with free()), or null when there
// is no such file. Null access or a null read = the files on disk.
struct ConfigFileAccess {
  void* user;
  uint8_t* (*read)(void* user, const char* path, size_t* length);
};
void config_set_file_access(const ConfigFileAccess* access);
// Reads one file and what it includes; false when the file cannot be opened.
// A file that opens but cannot be read whole stops the program ("fread
// failed").
bool config_read_file(const char* path, int depth);
// True when path opens for the reader: config_read then reads it, or stops
// the program when it cannot be read whole (a folder, for instance).
bool config_file_opens(const char* path);
void config_register_extra_bindings(const ExtraConfigBinding* rows, int count);
const ExtraConfigBinding* config_extra_bindings(int* count);

// Writer: rewrites the file in place of the saved keys only. A file that exists
// but cannot be read completely is left untouched (false). The new text goes to a
// temporary file that is flushed and renamed over the old one.
bool WriteConfigFile(const char* path);
// The same for the keys whose values changed since config_remember_values or
// the last write: every other saved key keeps the line the file holds now (an
// edit the user made while the program ran stays). Without a remembered set,
// WriteConfigFile.
bool WriteConfigChanges(const char* path);
// Remembers the saved keys' values as the ones the file holds (as the start-up
// launcher opens, and at the start of play).
void config_remember_values(void);
// Removes the temporary files a writer of that config.ini (null: "config.ini")
// left when its process died, beside it and, for the user's own link, beside
// the file the link leads to (where the writer puts them).
void config_sweep_stale_temporaries(const char* path);
