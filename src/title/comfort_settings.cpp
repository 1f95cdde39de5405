// The comfort settings table, the [Comfort] reader and writer (see comfort_settings.h).
#include "src/title/comfort_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"
#include "src/title/comfort_ini.h"

// Holds the settings table and moves choices between the environment, the configuration file and
// the per-row state. At start-up comfort_settings_load picks one choice per row and exports it, so
// it has to run before other parts read the switches. Later the menu changes a row through
// comfort_set_current and writes it with comfort_settings_save. A choice is an index shared by
// labels and values: Camera index 2 is "Soft" in the file and "2" in the environment. Row 0 must
// stay the screen choice, with the monitor as its index 0, because the menu tests it by position.
const ComfortSetting ComfortSettingTable[kComfortRows] = {
    {"Screen", "Screen", "SWS_SCREEN", "Monitor, or a 60 Hz plasma or CRT TV (TV fill = bigger)", 3,
     {"Monitor", "TV 60 Hz", "TV fill"}, {"monitor", "tv", "tvfill"}, 0, 0},
    {"Pictures/sec", "PicturesPerSecond", "SWS_PPS", "Pictures a second on the monitor (240 for the XG270)", 3,
     {"60", "120", "240"}, {"60", "120", "240"}, 2, 0},
    {"Whole pixels", "WholePixels", "SWS_WHOLE_PIXELS", "Every game pixel the same size (borders), no shimmer", 2,
     {"Off", "On"}, {"0", "1"}, 1, 0},
    {"Camera", "Camera", "SWS_CAMERA_EASE", "How the camera starts and stops: Soft eases over 1/4 s", 3,
     {"Instant", "Gentle", "Soft"}, {"0", "1", "2"}, 2, 1},
    {"Still soften", "StillSoftening", "SWS_STILL_SOFT", "Picture slightly soft when still, sharp while moving", 4,
     {"Off", "Light", "Medium", "Strong"}, {"0", "30", "40", "50"}, 2, 1},
    {"Screen shake", "BattleShake", "SWS_CALM_SHAKE", "Battle background shakes: Calm keeps the screen still", 2,
     {"Calm", "Shown"}, {"1", "0"}, 0, 1},
    {"Battle start", "BattleStart", "SWS_CALM_START", "Calm fades the map out; Original zooms and breaks it up", 2,
     {"Calm", "Original"}, {"1", "0"}, 0, 1},
    {"Map flashes", "MapFlashes", "SWS_CALM_FLASH", "Exit spell and event flashes on maps: Calm leaves them out", 2,
     {"Calm", "Original"}, {"1", "0"}, 0, 1},
    {"Smooth movers", "SmoothMovers", "SWS_RHYTHM_GLIDE", "People's steps and the town water glide smoothly", 2,
     {"On", "Off"}, {"1", "0"}, 0, 1},
    {"Random battles", "RandomBattles", "SWS_ENCOUNTERS", "Fewer = half as many, Rare = about a quarter; not bosses", 3,
     {"Normal", "Fewer", "Rare"}, {"100", "50", "25"}, 0, 1},
    {"Battle speed", "BattleSpeed", "SWS_BATTLE_SPEED", "Battles run faster, with their menus and sound", 3,
     {"Normal", "2x", "3x"}, {"1", "2", "3"}, 0, 1},
    {"Dash", "Dash", "SWS_DASH", "Hold the button to walk twice as fast (X = SNES B)", 4,
     {"Hold X", "Hold L1", "Hold R1", "Off"}, {"b", "l", "r", "0"}, 0, 1},
};

namespace {
// Indexed by table row. g_start keeps the choice made at load, g_current follows the menu, and
// g_env marks rows whose choice came from the environment.
int g_start[kComfortRows], g_current[kComfortRows], g_env[kComfortRows];
std::string g_path_override;
bool g_have_override = false;

int match(const char* const* list, int count, const char* text) {
  // An unset or empty text is no choice, so the caller goes on to its next source.
  if (!text || !*text) return -1;
  for (int i = 0; i < count; i++)
    if (strcmp(list[i], text) == 0) return i;
  return -1;
}

// The row's choice in the file's [Comfort] section, or -1.
int file_choice(const char* text, int row) {
  const ComfortSetting& s = ComfortSettingTable[row];
  bool inside = false;
  for (const char* p = text; *p;) {
    const char* nl = strchr(p, '\n');
    size_t len = nl ? size_t(nl - p) : strlen(p);
    ComfortLine line;
    comfort_line_parse(p, len, &line);
    p += len + (nl ? 1 : 0);
    if (line.section) {
      // Each header decides anew, so several [Comfort] sections in one file are all searched.
      inside = line.comfort;
      continue;
    }
    if (!inside || !line.setting || strcmp(line.key, s.key) != 0) continue;
    line.value[63] = 0;
    // Values are tried before labels: "Camera = 1" and "Camera = Gentle" both give index 1.
    int i = match(s.values, s.count, line.value);
    if (i < 0) i = match(s.labels, s.count, line.value);
    // The first line with the key decides, even when its value is unknown: -1 goes back and later
    // lines with the same key are not tried.
    return i;
  }
  return -1;
}
}  // namespace

void comfort_set_config_path(const char* path) {
  // An empty path still counts as an override; only null goes back to the host's file.
  g_have_override = path != nullptr;
  g_path_override = path ? path : "";
}

// The override's pointer holds only until the next comfort_set_config_path.
const char* comfort_config_path() { return g_have_override ? g_path_override.c_str() : desktop_config_path(); }

int comfort_choice_index(int row, const char* text) {
  const ComfortSetting& s = ComfortSettingTable[row];
  // Labels are not accepted here: "Soft" in SWS_CAMERA_EASE gives -1, "2" gives index 2.
  return match(s.values, s.count, text);
}

void comfort_settings_load() {
  size_t length = 0;
  // A file that cannot be read gives nothing: the rows take their defaults.
  // The text is scanned as it is: a byte-order mark stays part of the first line.
  char* read = reinterpret_cast<char*>(file_read_checked(comfort_config_path(), UINT64_MAX, &length, nullptr));
  for (int r = 0; r < kComfortRows; r++) {
    const ComfortSetting& s = ComfortSettingTable[r];
    // The order of precedence is environment, then file, then the table's default.
    int index = comfort_choice_index(r, getenv(s.env));
    g_env[r] = index >= 0;
    if (index < 0 && read) index = file_choice(read, r);
    if (index < 0) index = s.default_index;
    g_start[r] = g_current[r] = index;
    // Also replaces an unknown setting: SWS_PPS=90 matches no value, so the file's or default
    // choice overwrites it. After the loop a successful export leaves each switch with a value
    // from the table.
    if (!g_env[r]) setenv(s.env, s.values[index], 1);
  }
  free(read);
  std::string line = "[comfort] menu: Ctrl+M or Select+L. Settings:";
  for (int r = 0; r < kComfortRows; r++) {
    const ComfortSetting& s = ComfortSettingTable[r];
    line += std::string(" ") + s.key + "=" + s.labels[g_current[r]] + (g_env[r] ? "(env)" : "");
  }
  fprintf(stderr, "%s\n", line.c_str());
}

int comfort_settings_save(const char* path, const char* key, const char* text) {
  size_t length = 0;
  FileReadCheck check;
  char* read = reinterpret_cast<char*>(file_read_checked(path, UINT64_MAX, &length, &check));
  // A file that exists but cannot be read is not replaced by one setting.
  if (!read && check.status != FILE_READ_MISSING) return 0;
  const std::string setting = std::string(key) + " = " + text + "\n";
  const size_t key_len = strlen(key);
  std::string out;
  out.reserve(length + setting.size() + 256);
  // The lines are walked as they are: a byte-order mark stays part of the first
  // line (a header behind it opens no section) and is copied with it.
  const char* input = read ? read : "";
  bool in_comfort = false, found = false, written = false;
  // Walked by length, not to a terminating zero, so a zero byte in the file does not cut off the
  // copy.
  for (size_t p = 0; p < length;) {
    const char* line = input + p;
    const char* nl = static_cast<const char*>(memchr(line, '\n', length - p));
    const size_t len = nl ? size_t(nl - line) + 1 : length - p;
    p += len;
    ComfortLine parsed;
    comfort_line_parse(line, nl ? len - 1 : len, &parsed);
    if (parsed.section) {
      // The section ends here without the key, so the line goes in just before the next header,
      // after any blank lines that stood there.
      if (in_comfort && !written) {
        out += setting;
        written = true;
      }
      out.append(line, len);
      in_comfort = parsed.comfort;
      found = found || parsed.comfort;
      continue;
    }
    // Only the first line with the key is replaced, and the whole line goes. Later duplicates are
    // copied as they are; file_choice takes the first, so the new one counts.
    if (in_comfort && !written && parsed.setting && strlen(parsed.key) == key_len && strcmp(parsed.key, key) == 0) {
      out += setting;
      written = true;
      continue;
    }
    out.append(line, len);
  }
  free(read);
  // A [Comfort] section followed by another header was already served at that header. What remains
  // is a [Comfort] that runs to the end of the file, or none at all.
  if (!written) {
    // Without this, the setting would be glued to a last line that has no newline.
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (found && in_comfort)
      out += setting;
    else
      out += "\n[Comfort]\n" + setting;
  }
  // A temporary file renamed over the name: a link there becomes the plain file,
  // and the new file takes the default mode.
  return file_publish(path, out.data(), out.size(), 0, nullptr, 0) ? 1 : 0;
}

int comfort_current(int row) { return g_current[row]; }
int comfort_start(int row) { return g_start[row]; }
int comfort_set_by_env(int row) { return g_env[row]; }
void comfort_set_current(int row, int index) {
  g_current[row] = index;
  // The choice is now the menu's, so the status line no longer names the environment as its
  // source.
  g_env[row] = 0;
}
