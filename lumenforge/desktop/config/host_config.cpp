// HostConfig and the value rules of every configuration section.
#include "lumenforge/desktop/config/host_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/keymap.h"

// Holds the one settings record and turns section, key and value texts into its fields.
// config_apply_key picks the rules of the section, compares key names with ieq and parses the
// value with the small helpers above it; key and pad bindings go on to keymap_apply_line and
// padmap_apply_line. config_set_defaults has to run before keys are applied, because it overwrites
// what they stored. The short functions at the end read and set the same record, apart from the
// player count, which is kept beside it.
HostConfig g_config;
static int g_player_count = 2;

static bool ieq(const char* a, const char* b) { return text_equal_ascii_nocase(a, b); }

// Where a value's number starts: past its blanks (spaces and tabs), at a sign
// or a digit; null when anything else comes first (another white space byte,
// which strtol would skip, counts as no digits).
static const char* number_start(const char* v) {
  while (*v == ' ' || *v == '\t') v++;
  return *v == '+' || *v == '-' || (*v >= '0' && *v <= '9') ? v : nullptr;
}

// The number at the start of a value, base 10, the rest ignored; no digits
// gives 0. *range (when given) is set when the digits run past 64 bits.
static long long leading_decimal(const char* v, bool* range = nullptr) {
  if (range) *range = false;
  const char* p = number_start(v);
  if (!p) return 0;
  // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would make
  // a good number look out of range.
  errno = 0;
  const long long n = strtoll(p, nullptr, 10);
  if (range) *range = errno == ERANGE;
  return n;
}

// "Decimal": the leading number above. For a field that holds lo..hi, a
// number that does not fit is never wrapped into the field (a wrapped number
// is a setting nobody wrote: AudioFreq 96000 would be 30464 Hz, a rewind depth
// of -2147483649 would be 2147483647): it is refused, which the reader tells
// as it tells every refused value. A number that fits is stored as it is; the
// start-up replaces what it cannot use.
static bool decimal_in(const char* v, long long lo, long long hi, long long* out) {
  if (!v) return false;
  bool range = false;
  const long long n = leading_decimal(v, &range);
  // Example for 0..255: "300" is refused, "12abc" gives 12, and "abc" gives 0, which is in range
  // and so accepted. On refusal *out keeps its old value.
  if (range || n < lo || n > hi) return false;
  *out = n;
  return true;
}

static bool decimal_int32(const char* v, int32_t* out) {
  long long n = 0;
  if (!decimal_in(v, INT32_MIN, INT32_MAX, &n)) return false;
  *out = (int32_t)n;
  return true;
}

static bool boolean(const char* v, uint8_t* out) {
  bool b;
  if (!parse_bool(v, &b)) return false;
  *out = b ? 1 : 0;
  return true;
}

// A text cut to its field's size.
static void text_into(char* dst, size_t cap, const char* v) { snprintf(dst, cap, "%s", v ? v : ""); }

// Digits only, within lo..hi.
static bool digits_in_range(const char* v, unsigned lo, unsigned hi, uint32_t* out) {
  if (!v || !*v) return false;
  unsigned val = 0;
  for (const char* p = v; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    val = val * 10 + (unsigned)(*p - '0');
    // Stops early so that a long run of digits cannot overflow val; 64 is the largest hi a caller
    // passes. "100" goes 1, 10, 100 and is refused.
    if (val > 64) return false;
  }
  if (val < lo || val > hi) return false;
  *out = val;
  return true;
}

// A key named <prefix><digit> with one digit in lo..hi and nothing after it:
// returns the digit, else 0.
static int key_digit(const char* key, const char* prefix, int lo, int hi) {
  const char* rest = text_after_prefix_nocase(key, prefix);
  if (!rest || rest[0] < '0' || rest[0] > '9' || rest[1] != 0) return 0;
  int d = rest[0] - '0';
  // A digit outside lo..hi gives -1, unlike the 0 for a key of another shape, so the gamepad
  // section can refuse "EnableGamepad9" instead of passing it on to padmap_apply_line.
  return d >= lo && d <= hi ? d : -1;
}

// The [Controller] code rule: a decimal number, then optional blanks and tabs,
// then the end or a ';'.
static bool controller_number(const char* v, long* out) {
  if (!v) return false;
  const char* p = number_start(v);
  if (!p) return false;
  char* end = nullptr;
  errno = 0;
  long n = strtol(p, &end, 10);
  // end == p catches a lone sign. The INT limits matter where long has 64 bits, as callers store
  // the number in an int32_t.
  if (end == p || errno == ERANGE || n > INT_MAX || n < INT_MIN) return false;
  while (*end == ' ' || *end == '\t') end++;
  if (*end != 0 && *end != ';') return false;
  *out = n;
  return true;
}

static bool hex_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static bool key_code_ok(long n) { return n >= 0 && n <= 517 && n != 512; }
// The accepted codes lie in separate ranges, so 33, 112 and 1000 itself are refused, as are
// negative numbers.
static bool pad_code_ok(long n) {
  return n == 0 || (n >= 1 && n <= 32) || (n >= 100 && n <= 111) || n > 1000;
}

// Takes either no digits, which clears the player's Guid, or exactly 32 hex digits, stored in
// lower case. Nothing is written until the whole text has passed, so a refused one keeps the
// earlier Guid. The player number counts from 0.
bool config_set_player_guid(int player, const char* text) {
  if (player < 0 || player > 7 || !text) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  char digits[33];
  int n = 0;
  while (n < 33 && hex_char(p[n])) n++;
  // The scan runs to 33 digits, one more than allowed, so that a longer text is seen as too long
  // rather than cut to 32. Past this check n is at most 32, which leaves room in digits for the
  // NUL.
  if (n != 0 && n != 32) return false;
  for (int i = 0; i < n; i++) {
    char c = p[i];
    digits[i] = (c >= 'A' && c <= 'F') ? (char)(c + 32) : c;
  }
  digits[n] = 0;
  const char* q = p + n;
  while (*q == ' ' || *q == '\t') q++;
  if (*q != 0 && *q != '#' && *q != ';') return false;
  memcpy(g_config.Guid[player], digits, (size_t)n + 1);
  return true;
}

// A true result does not prove that a field changed: the controller, legacy and rewind sections
// also accept unknown keys and ignore them, while graphics, sound and general refuse them.
bool config_apply_key(int section, const char* key, const char* value) {
  if (!key || !value) return false;
  HostConfig& c = g_config;
  switch (section) {
    case CFG_KEYMAP:
      return keymap_apply_line(key, value);
    case CFG_GRAPHICS: {
      struct BoolKey {
        const char* name;
        uint8_t* field;
      };
      BoolKey bools[] = {{"FrameBlend", &c.FrameBlend},
                         {"NewRenderer", &c.NewRenderer},
                         {"Mode7Enabled", &c.Mode7Enabled},
                         {"IgnoreAspectRatio", &c.IgnoreAspectRatio},
                         {"LinearFiltering", &c.LinearFiltering},
                         {"NoSpriteLimits", &c.NoSpriteLimits},
                         {"Widescreen", &c.Widescreen}};
      for (BoolKey& b : bools)
        if (ieq(key, b.name)) return boolean(value, b.field);
      if (ieq(key, "VSync")) {
        if (ieq(value, "adaptive") || ieq(value, "2")) {
          c.VSync = 2;
          return true;
        }
        return boolean(value, &c.VSync);
      }
      if (ieq(key, "Renderer")) {
        text_into(c.Renderer, sizeof c.Renderer, value);
        return true;
      }
      if (ieq(key, "WindowSize")) {
        if (ieq(value, "Auto")) {
          c.window_width = c.window_height = 0;
          return true;
        }
        // Each side is decimal in 32 bits. A side past 32 bits refuses the
        // whole value and leaves the size before it: cut to 32 bits it would
        // be a size nobody wrote.
        const char* x = strchr(value, 'x');
        const std::string width(value, x ? (size_t)(x - value) : strlen(value));
        int32_t w = 0, h = 0;
        // Both sides are parsed before either field is written, so a bad height cannot leave a new
        // width behind. "1280x720" splits into "1280" and "720".
        if (!decimal_int32(width.c_str(), &w) || (x && !decimal_int32(x + 1, &h))) return false;
        c.window_width = w;
        if (!x) return false;
        c.window_height = h;
        return true;
      }
      if (ieq(key, "Mode7Supersample")) return digits_in_range(value, 1, 4, &c.Mode7Supersample);
      if (ieq(key, "Mode7Scale")) return digits_in_range(value, 1, 64, &c.Mode7Scale);
      if (ieq(key, "DisplayAspect")) {
        if (ieq(value, "4:3") || ieq(value, "CRT") || ieq(value, "0")) c.DisplayAspect = 0;
        else if (ieq(value, "8:7") || ieq(value, "SquarePixels") || ieq(value, "1")) c.DisplayAspect = 1;
        else if (ieq(value, "1:1") || ieq(value, "SquareFrame") || ieq(value, "2")) c.DisplayAspect = 2;
        else return false;
        return true;
      }
      if (ieq(key, "Fullscreen")) {
        long long n = 0;
        if (!decimal_in(value, 0, UINT8_MAX, &n)) return false;
        c.Fullscreen = (uint8_t)n;
        return true;
      }
      if (ieq(key, "WindowScale")) {
        // WindowScale 0 stays 0 here: the start-up picks its own scale then.
        long long n = 0;
        if (!decimal_in(value, 0, UINT8_MAX, &n)) return false;
        c.WindowScale = (uint8_t)n;
        return true;
      }
      if (ieq(key, "OutputMethod")) {
        // An unknown name is not refused but selects 0.
        c.OutputMethod = ieq(value, "SDL-Software") ? 1 : ieq(value, "OpenGL") ? 2 : 0;
        return true;
      }
      if (ieq(key, "Shader")) {
        string_replace_owned(&c.Shader, *value ? value : nullptr);
        return true;
      }
      return false;
    }
    case CFG_SOUND:
      if (ieq(key, "Volume")) {
        // Volume is clamped rather than refused: "150" gives 100, and "-5" or a value without
        // digits gives 0. Digits past 64 bits also work, because strtoll returns its limit, which
        // clamps to 100 or 0.
        const long long v = leading_decimal(value);
        c.Volume = (int32_t)(v < 0 ? 0 : v > 100 ? 100 : v);
        return true;
      }
      if (ieq(key, "EnableAudio")) return boolean(value, &c.EnableAudio);
      {
        long long v = 0;
        if (ieq(key, "AudioFreq")) {
          if (!decimal_in(value, 0, UINT16_MAX, &v)) return false;
          c.AudioFreq = (uint16_t)v;
          return true;
        }
        if (ieq(key, "AudioSamples")) {
          if (!decimal_in(value, 0, UINT16_MAX, &v)) return false;
          c.AudioSamples = (uint16_t)v;
          return true;
        }
        if (ieq(key, "AudioChannels")) {
          if (!decimal_in(value, 0, UINT8_MAX, &v)) return false;
          c.AudioChannels = (uint8_t)v;
          return true;
        }
      }
      return false;
    case CFG_GENERAL:
      if (ieq(key, "RunAhead")) return decimal_int32(value, &c.RunAhead);
      if (ieq(key, "Autosave")) {
        // A nonzero leading number turns it on; a word without digits counts as 0.
        c.Autosave = leading_decimal(value) != 0;
        return true;
      }
      if (ieq(key, "DisplayPerfInTitle")) return boolean(value, &c.DisplayPerfInTitle);
      if (ieq(key, "DisableFrameDelay")) return boolean(value, &c.DisableFrameDelay);
      if (ieq(key, "EnableSnes9xOracle")) return boolean(value, &c.EnableSnes9xOracle);
      if (ieq(key, "SkipLauncher")) return boolean(value, &c.SkipLauncher);
      return false;
    case CFG_FEATURES:
      return false;
    case CFG_GAMEPADMAP: {
      int d = key_digit(key, "EnableGamepad", 1, 8);
      if (d > 0) return boolean(value, &c.EnableGamepad[d - 1]);
      if (d < 0) return false;
      if (ieq(key, "GamepadDeadzone")) {
        long long v = 0;
        if (!decimal_in(value, INT32_MIN, INT32_MAX, &v)) return false;
        // Exactly 10000 is replaced by 3277, the same number config_set_defaults uses, and the
        // flag lets config_deadzone_migrated report the change.
        if (v == 10000) {
          c.GamepadDeadzone = 3277;
          c.deadzone_migrated = 1;
        } else {
          c.GamepadDeadzone = (int32_t)v;
        }
        return true;
      }
      return padmap_apply_line(key, value);
    }
    case CFG_NETPLAY:
      if (ieq(key, "PlayerName")) {
        text_into(c.PlayerName, sizeof c.PlayerName, value);
        return true;
      }
      return false;
    case CFG_CONTROLLER: {
      long n;
      int d;
      for (int k = 1; k <= 9; k++) {
        char name[16];
        // The loop runs to 9 although the arrays have three slots, so that Action4Key to
        // Action9Key are recognised and accepted without looking at their value.
        snprintf(name, sizeof name, "Action%dKey", k);
        if (ieq(key, name)) {
          if (k > 3) return true;  // another digit: an unknown key, ignored
          // The order of the tests matters: n has no value until controller_number succeeds.
          if (!controller_number(value, &n) || !key_code_ok(n)) return false;
          c.ActionKey[k - 1] = (int32_t)n;
          return true;
        }
        snprintf(name, sizeof name, "Action%dPad", k);
        if (ieq(key, name)) {
          if (k > 3) return true;
          if (!controller_number(value, &n) || !pad_code_ok(n)) return false;
          c.ActionPad[k - 1] = (int32_t)n;
          return true;
        }
      }
      if (ieq(key, "SaveStateMenuPad")) {
        if (!controller_number(value, &n) || !(n == -1 || pad_code_ok(n))) return false;
        c.SaveStateMenuPad = (int32_t)n;
        return true;
      }
      if (ieq(key, "RewindGesture")) {
        text_into(c.RewindGesture, sizeof c.RewindGesture, value);
        return true;
      }
      if (ieq(key, "LauncherGesture")) {
        text_into(c.LauncherGesture, sizeof c.LauncherGesture, value);
        return true;
      }
      if ((d = key_digit(key, "SourceP", 1, 8)) > 0) {
        // Decimal: a value without digits is 0 (neither keyboard nor gamepad).
        long long v = 0;
        if (!decimal_in(value, INT32_MIN, INT32_MAX, &v) || v < 0 || v > 2) return false;
        c.Source[d - 1] = (int32_t)v;
        // Records that a key chose this source, since Source alone cannot tell a stored 0 from the
        // initial one.
        c.source_given[d - 1] = 1;
        return true;
      }
      if ((d = key_digit(key, "GuidP", 1, 8)) > 0) return config_set_player_guid(d - 1, value);
      if ((d = key_digit(key, "DeadzoneP", 1, 8)) > 0) {
        // A decimal percentage: blanks and a sign may come first, digits must follow.
        const char* p = value;
        while (*p == ' ' || *p == '\t') p++;
        bool negative = *p == '-';
        if (*p == '+' || *p == '-') p++;
        if (*p < '0' || *p > '9') return false;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
          v = v * 10 + (*p - '0');
          if (v > 100) return false;
          p++;
        }
        if (*p != 0 && *p != ' ' && *p != '\t') return false;
        if (negative && v != 0) return false;
        // Scales percent to 0..32767, with 50 added to round to the nearest: 10 gives 327720 / 100
        // = 3277, and 100 gives 32767.
        c.Deadzone[d - 1] = (int32_t)((v * 32767 + 50) / 100);
        c.deadzone_set[d - 1] = 1;
        return true;
      }
      return true;  // other keys are accepted and ignored
    }
    case CFG_CONTROLLER_SUB:
      return true;
    case CFG_LEGACY:
      if (ieq(key, "FrameBlend")) return boolean(value, &c.FrameBlend);
      // Goes back through the graphics section so that its "adaptive" rule applies here as well.
      if (ieq(key, "Vsync")) return config_apply_key(CFG_GRAPHICS, "VSync", value);
      if (ieq(key, "Renderer")) return config_apply_key(CFG_GRAPHICS, "Renderer", value);
      if (ieq(key, "LinearFilter")) return boolean(value, &c.LinearFiltering);
      if (ieq(key, "RunAhead")) return decimal_int32(value, &c.RunAhead);
      return true;
    case CFG_REWIND:
      if (ieq(key, "Enabled")) return boolean(value, &c.rewind_enabled);
      if (ieq(key, "Depth")) return decimal_int32(value, &c.rewind_depth);
      if (ieq(key, "Interval")) return decimal_int32(value, &c.rewind_interval);
      return true;
    case CFG_DIAGNOSTICS: {
      uint8_t b;
      // The value is checked before the key, so a value that is no boolean is refused whatever the
      // key.
      if (!boolean(value, &b)) return false;
      if (ieq(key, "ExposeCoverageMod")) { c.ExposeCoverageMod = b; return true; }
      if (ieq(key, "CoverageCapture")) { c.CoverageCapture = b; return true; }
      return false;
    }
  }
  return false;
}

// Writes just the fields whose default is not zero. The others rely on g_config being zeroed at
// program start as a static object, so calling this on a used record does not bring back its first
// state.
void config_set_defaults(void) {
  HostConfig& c = g_config;
  c.EnableAudio = 1;
  c.Mode7Enabled = 1;
  c.Mode7Scale = 8;
  c.Mode7Supersample = 1;
  c.AudioFreq = 32040;
  c.AudioChannels = 2;
  c.AudioSamples = 512;
  // No key can store -1, since CoverageCapture accepts only booleans, so it stays distinct from a
  // given 0 or 1.
  c.CoverageCapture = -1;
  c.VSync = 1;
  c.rewind_enabled = 1;
  c.rewind_depth = 60;
  c.rewind_interval = 6;
  c.Volume = 100;
  c.EnableSnes9xOracle = 1;
  c.EnableGamepad[0] = c.EnableGamepad[1] = 1;
  // source_given is left alone, so this default does not make config_source_given report true.
  c.Source[0] = 1;
  c.GamepadDeadzone = 3277;
  // Negative means the player has no own deadzone; 0 cannot mark that, because 0 percent is an
  // accepted setting.
  for (int i = 0; i < 8; i++) c.Deadzone[i] = -1;
}

// An own value, including 0, wins over the shared GamepadDeadzone, and a player outside 0..7 gets
// the shared one. Before config_set_defaults has run, Deadzone holds 0 and would count as an own
// value.
int32_t config_player_deadzone(int player) {
  if (player < 0 || player > 7) return g_config.GamepadDeadzone;
  return g_config.Deadzone[player] >= 0 ? g_config.Deadzone[player] : g_config.GamepadDeadzone;
}
bool config_deadzone_migrated(void) { return g_config.deadzone_migrated != 0; }
// Clamps to 2..8, so 1 becomes 2 and 12 becomes 8.
void config_set_player_count(int n) { g_player_count = n < 2 ? 2 : (n > 8 ? 8 : n); }
int config_player_count(void) { return g_player_count; }
bool config_source_given(int player) {
  return player >= 0 && player <= 7 && g_config.source_given[player];
}
void config_enable_rewind_keys(void) { g_config.rewind_keys_wanted = 1; }
void config_enable_savestate_pad_key(void) { g_config.savestate_pad_key_wanted = 1; }
// Out of range falls to 0 rather than to the nearest limit: 4 gives 0, not 3.
void config_set_pad_action_count(int n) { g_config.pad_action_count = (n >= 0 && n <= 3) ? n : 0; }
