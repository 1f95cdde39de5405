// Launcher colour sets and the theme_game.ini colour overrides.
#include "kestrel-ui/model/launcher_theme.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include <unistd.h>

#include "lumenforge/base/checked_file_read.h"

// Builds a launcher theme in layers: default metrics, then a fixed colour set chosen by console
// id, then the colours read from theme_game.ini. kui_theme_for_system runs the layers in that
// order, so a colour from the file wins over the console's own. The file's colours live in one
// process-wide ThemeOverrides that kui_theme_load_file replaces, so load the file before building
// the themes that should show it; a theme already built does not change. A colour's index ties
// together this name table, the sets, the member table in kui_theme_colour and the mask bits, so a
// new or moved colour must change in each of them.
const char* const kui_theme_colour_names[KUI_THEME_COLOURS] = {
    "background", "background2", "panel",  "panel_hovered", "control",    "control_hovered", "border", "accent",
    "accent_dim", "accent_text", "accent2", "text",         "text_muted", "good",            "warn",   "focus_ring"};

namespace {

// Colours are written 0xRRGGBBAA in the order of kui_theme_colour_names. The other metrics are not
// stored here; apply_set takes them from kui_theme_defaults.
struct ColourSet {
  uint32_t rgba[KUI_THEME_COLOURS];
  int32_t variant, flag;
  float window_rounding;  // 0: keep the default
};

// Serves twice: as the set for unknown ids and as the colours kui_theme_defaults writes.
const ColourSet kDefault = {{0x0A0D16FF, 0x121725FF, 0x141A28FF, 0x202A3EFF, 0x1B2335FF, 0x253047FF, 0x2B3550FF,
                             0x9A5CFFFF, 0x6E3FCFFF, 0xFFFFFFFF, 0x9A5CFFFF, 0xECEEF6FF, 0x8790A8FF, 0x46E39BFF,
                             0xF5B23CFF, 0x38E1E6FF},
                            0, 1, 0};
const ColourSet kXbox = {{0x070907FF, 0x0D110CFF, 0x111510FF, 0x1C2518FF, 0x181D16FF, 0x25301DFF, 0x3A4832FF,
                          0x9BF00BFF, 0x5DA507FF, 0x070907FF, 0x9BF00BFF, 0xEEF2EAFF, 0x9EAA96FF, 0x46E39BFF,
                          0xF5B23CFF, 0xBCFF54FF},
                         0, 0, 0};
// Some alphas here are below FF: the panel's BD is 189 / 255, about 0.74, and the border's 4F
// about 0.31.
const ColourSet kGamecube = {{0x0A0715FF, 0x1C1234FF, 0x130F21BD, 0x231A3BF0, 0x251B3EEB, 0x392A57F2, 0x8F75C74F,
                              0xB5A1FFFF, 0x6B54BFFF, 0x120A24FF, 0x78C4D9FF, 0xECEEF6FF, 0x8790A8FF, 0x46E39BFF,
                              0xF5B23CFF, 0xB5A1FFFF},
                             2, 0, 0};
const ColourSet kSaturn = {{0x080D1BFF, 0x141C38FF, 0x11172AFF, 0x1E2741FF, 0x182035FF, 0x25314EFF, 0x344368FF,
                            0x65B3FFFF, 0x387BDEFF, 0x051225FF, 0xBEA9FFFF, 0xECF2FBFF, 0x9CABC9FF, 0x46E39BFF,
                            0xF5B23CFF, 0xBEA9FFFF},
                           0, 0, 0};
// The last number replaces the default window rounding of 14 with 16.
const ColourSet kDreamcast = {{0x0E1014FF, 0x25282EFF, 0x1D2128E8, 0x30363EF5, 0x323740F2, 0x444953FF, 0x858E9C6E,
                               0xFF5D25FF, 0xE54A14FF, 0x130604FF, 0xFFB07AFF, 0xF5F6FAFF, 0xADB8C8FF, 0x46E39BFF,
                               0xF5B23CFF, 0x80CCFFFF},
                              3, 0, 16};
const ColourSet kVirtualBoy = {{0x060506FF, 0x130709FF, 0x141113FF, 0x25191CFF, 0x231C1FFF, 0x342327FF, 0x4A272CFF,
                                0xEA1D27FF, 0x950F16FF, 0xFFF6F7FF, 0xFF444BFF, 0xF4EDEFFF, 0xA9969BFF, 0x46E39BFF,
                                0xF5B23CFF, 0xFF7178FF},
                               0, 0, 0};
const ColourSet kPsp = {{0x060B16FF, 0x1C334DFF, 0x1F3045B8, 0x30475ED9, 0x33475CD1, 0x455E75F2, 0xA6D1F247,
                         0xB8E5FFFF, 0x5299C4FF, 0x09141FFF, 0xB8E5FFFF, 0xECEEF6FF, 0x8790A8FF, 0x46E39BFF,
                         0xF5B23CFF, 0xA6EBFFFF},
                        2, 0, 16};
const ColourSet kPs2 = {{0x030713FF, 0x061736FF, 0x060E1DF0, 0x0A172EF7, 0x0E1B30FF, 0x14294AFF, 0x294D7DB8,
                         0x4294FFFF, 0x1F52B2FF, 0xFFFFFFFF, 0x2E7DFFFF, 0xF0F5FFFF, 0xA8C2E5FF, 0x46E39BFF,
                         0xF5B23CFF, 0x38E1E6FF},
                        1, 0, 0};
const ColourSet kPlaystation = {{0x0A0C14FF, 0x10141FFF, 0x121826FF, 0x1C2740FF, 0x161D2EFF, 0x212D45FF, 0x283248FF,
                                 0x2E7DFFFF, 0x1A5AD6FF, 0xFFFFFFFF, 0x2E7DFFFF, 0xE8ECF5FF, 0x7E8AA3FF, 0x46E39BFF,
                                 0xF5B23CFF, 0x38E1E6FF},
                                0, 0, 0};
const ColourSet kCdi = {{0x060B0FFF, 0x0B161BFF, 0x0E191FFF, 0x13262DFF, 0x132228FF, 0x1A3138FF, 0x27444CFF,
                         0x4ADAC8FF, 0x29A597FF, 0x051516FF, 0xF0C163FF, 0xEFF4F2FF, 0x94B1B4FF, 0x46E39BFF,
                         0xF5B23CFF, 0xF0C163FF},
                        0, 0, 0};
// Also the fallback for ids that start with GB but continue with neither A nor C.
const ColourSet kGameBoy = {{0x0B0E08FF, 0x12170DFF, 0x151A0FFF, 0x1F2716FF, 0x192012FF, 0x242D19FF, 0x2E3820FF,
                             0x8BAC0FFF, 0x608219FF, 0x0B0E08FF, 0x9A5CFFFF, 0xE9EDE0FF, 0x8B9279FF, 0x46E39BFF,
                             0xF5B23CFF, 0x38E1E6FF},
                            0, 0, 0};
const ColourSet kGameBoyAdvance = {{0x0C0B17FF, 0x151325FF, 0x18162AFF, 0x25223FFF, 0x1E1C33FF, 0x292645FF,
                                    0x343053FF, 0x766DF1FF, 0x534ABDFF, 0xFFFFFFFF, 0x766DF1FF, 0xEBEAF4FF,
                                    0x8682A5FF, 0x46E39BFF, 0xF5B23CFF, 0x38E1E6FF},
                                   0, 0, 0};
const ColourSet kGameBoyColor = {{0x0E0A10FF, 0x17101AFF, 0x1A121DFF, 0x281B2DFF, 0x211725FF, 0x2E2034FF, 0x3C2943FF,
                                  0xDB3D9DFF, 0xA42873FF, 0xFFFFFFFF, 0x9A5CFFFF, 0xEFEAF1FF, 0x988A9EFF, 0x46E39BFF,
                                  0xF5B23CFF, 0x38E1E6FF},
                                 0, 0, 0};
const ColourSet kGenesis = {{0x090C13FF, 0x0F1521FF, 0x111826FF, 0x1B273CFF, 0x151D2DFF, 0x1F2C43FF, 0x26344CFF,
                             0x17A2E6FF, 0x0E73B3FF, 0xFFFFFFFF, 0x17A2E6FF, 0xE9EDF5FF, 0x7F8BA4FF, 0x46E39BFF,
                             0xF5B23CFF, 0x38E1E6FF},
                            0, 1, 0};
const ColourSet kDs = {{0x090B0EFF, 0x0F1216FF, 0x13161AFF, 0x1D2228FF, 0x181C21FF, 0x222A31FF, 0x343C44FF,
                        0x14C9E2FF, 0x0C8DAAFF, 0x050B0EFF, 0x5492EDFF, 0xECF0F4FF, 0x8E98A3FF, 0x46E39BFF,
                        0xF5B23CFF, 0x38E1E6FF},
                       0, 0, 0};
const ColourSet kN64 = {{0x131416FF, 0x1B1C1FFF, 0x191A1DFF, 0x25272BFF, 0x202125FF, 0x2D2F34FF, 0x34363CFF,
                         0xE03A2FFF, 0xAF251DFF, 0xFFFFFFFF, 0x3473E0FF, 0xEDEEF1FF, 0x8A8E98FF, 0x46E39BFF,
                         0xF5B23CFF, 0x38E1E6FF},
                        0, 0, 0};
const ColourSet kNes = {{0x0D0E10FF, 0x16181BFF, 0x191B1EFF, 0x26292EFF, 0x202327FF, 0x2C3036FF, 0x33373DFF,
                         0xE53227FF, 0xA81E17FF, 0xFFFFFFFF, 0xE53227FF, 0xECECEEFF, 0x8A8E96FF, 0x46E39BFF,
                         0xF5B23CFF, 0x38E1E6FF},
                        0, 1, 0};

// Red sits in the top byte and alpha in the lowest: 0x9A5CFFFF gives 154 / 255, 92 / 255, 1 and 1,
// about 0.60, 0.36, 1, 1.
LauncherColor colour_of(uint32_t rgba) {
  return {float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
          float(rgba & 0xFF) / 255.0f};
}

// Folds ASCII letters only and ignores the locale; digits and other bytes pass through, which
// set_for relies on for ids with digits.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// The id is exactly these letters, case ignored.
bool letters_are(const char* id, const char* letters) {
  // Only the id is folded, so the letters passed in must be upper case.
  for (; *id && *letters; ++id, ++letters)
    if (upper(*id) != *letters) return false;
  // Both strings must end together: against "PSP", neither "PS" nor "PSPX" matches.
  return !*id && !*letters;
}

bool is_one_of(const char* id, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcmp(id, n) == 0) return true;
  return false;
}

// The order of the tests matters. "psp" and "ps2" also begin with PS, so their exact tests must
// come before the two-letter rule that returns kPlaystation. The result is never null and points
// to a constant, so callers need not free it.
const ColourSet* set_for(const char* id) {
  if (!id) return &kDefault;
  if (is_one_of(id, {"xbox", "XBOX", "ogxbox"})) return &kXbox;
  if (strcmp(id, "gamecube") == 0) return &kGamecube;
  if (strcmp(id, "saturn") == 0) return &kSaturn;
  if (letters_are(id, "VB")) return &kVirtualBoy;
  if (letters_are(id, "PSP")) return &kPsp;
  if (strcmp(id, "ps2") == 0) return &kPs2;
  if (letters_are(id, "CDI")) return &kCdi;
  if (is_one_of(id, {"dreamcast", "DREAMCAST", "dc"})) return &kDreamcast;
  // Each letter is read only if the one before it was not the terminator, so an empty or
  // one-letter id is not read past its end.
  char a = upper(id[0]), b = a ? upper(id[1]) : 0, c = b ? upper(id[2]) : 0;
  if (a == 'P' && b == 'S') return &kPlaystation;
  // The third letter decides: "gba" takes the Advance set, "GBC" the Color set, and "gb" the plain
  // one.
  if (a == 'G' && b == 'B') return c == 'A' ? &kGameBoyAdvance : c == 'C' ? &kGameBoyColor : &kGameBoy;
  if (a == 'G' && b == 'E') return &kGenesis;
  // The tests look at the first three characters only, so a longer id with the same start matches
  // too. In the digit test id[2] is read only once id[1] is known to be '6'.
  if (a == 'N') {
    if (b == 'D' && c == 'S') return &kDs;
    if (id[1] == '6' && id[2] == '4') return &kN64;
    if (b == 'E' && c == 'S') return &kNes;
  }
  return &kDefault;
}

// The defaults go first because a set holds no scanline colour, spacing or font size; without them
// those fields of the caller's uninitialised theme would stay unset.
void apply_set(LauncherTheme* t, const ColourSet& s) {
  kui_theme_defaults(t);
  for (int i = 0; i < KUI_THEME_COLOURS; ++i) *kui_theme_colour(t, i) = colour_of(s.rgba[i]);
  t->style_variant = s.variant;
  t->style_flag = s.flag;
  // Zero means the set has no rounding of its own, so the 14 from the defaults stays.
  if (s.window_rounding > 0) t->window_rounding = s.window_rounding;
}

// Static storage starts zeroed, so before a file is loaded the mask is 0 and no colour is
// overridden.
ThemeOverrides g_overrides;
bool g_file_loaded = false;

// A fixed list instead of isspace: the result does not depend on the locale, and bytes above 127
// are not a problem where char is signed. The '\r' takes care of files with CRLF line ends.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// For a string of blanks the first loop runs b up to e, and the result is empty.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts #RRGGBB and #RRGGBBAA, hex digits in either case. *out is written only on success.
bool parse_colour(const std::string& v, LauncherColor* out) {
  if (v.size() != 7 && v.size() != 9) return false;
  if (v[0] != '#') return false;
  // Alpha starts at 255, so the six-digit form is opaque.
  uint8_t ch[4] = {0, 0, 0, 255};
  // i takes 1, 3, 5 and, for the long form, 7, which map to channels 0 to 3. Both allowed lengths
  // are odd, so v[i + 1] always exists. "#1A2B3C" gives 26, 43, 60 and the preset 255.
  for (size_t i = 1; i < v.size(); i += 2) {
    int hi = hex_digit(v[i]), lo = hex_digit(v[i + 1]);
    if (hi < 0 || lo < 0) return false;
    ch[(i - 1) / 2] = uint8_t(hi * 16 + lo);
  }
  *out = {ch[0] / 255.0f, ch[1] / 255.0f, ch[2] / 255.0f, ch[3] / 255.0f};
  return true;
}

}  // namespace

// Maps an index to a field through member pointers, so the colours need not be treated as an
// array. A null theme or an index outside 0 to 15 gives null; the loops in this file stay in range
// and check the theme first, so they dereference the result directly.
LauncherColor* kui_theme_colour(LauncherTheme* t, int n) {
  static LauncherColor LauncherTheme::* const kMembers[KUI_THEME_COLOURS] = {
      &LauncherTheme::background, &LauncherTheme::background2,     &LauncherTheme::panel,
      &LauncherTheme::panel_hovered, &LauncherTheme::control,      &LauncherTheme::control_hovered,
      &LauncherTheme::border,     &LauncherTheme::accent,          &LauncherTheme::accent_dim,
      &LauncherTheme::accent_text, &LauncherTheme::accent2,        &LauncherTheme::text,
      &LauncherTheme::text_muted, &LauncherTheme::good,            &LauncherTheme::warn,
      &LauncherTheme::focus_ring};
  if (!t || n < 0 || n >= KUI_THEME_COLOURS) return nullptr;
  return &(t->*kMembers[n]);
}

void kui_theme_defaults(LauncherTheme* t) {
  if (!t) return;
  for (int i = 0; i < KUI_THEME_COLOURS; ++i) *kui_theme_colour(t, i) = colour_of(kDefault.rgba[i]);
  // The scanline is not one of the sixteen indexed colours, so neither a console set nor
  // theme_game.ini can change it.
  t->scanline = {0, 0, 0, 0.18f};
  t->spacing_tight = 4;
  t->spacing_y = 8;
  t->spacing_x = 16;
  t->window_padding = 24;
  t->rounding = 6;
  t->window_rounding = 14;
  t->row_height = 44;
  t->font_size = 18;
  t->tab_height = 34;
  t->font_size_small = 13;
  t->focus_width = 2.5f;
  t->style_variant = 0;
  t->style_flag = 1;
}

// The theme is built in a local and copied out at the end, so the caller's struct never holds a
// set without its overrides.
void kui_theme_for_system(LauncherTheme* out, const char* system_id) {
  if (!out) return;
  LauncherTheme t;
  apply_set(&t, *set_for(system_id));
  kui_theme_apply_overrides(&g_overrides, &t);
  *out = t;
}

// Reads "name = #colour" lines inside the [colors] section. *out is emptied before the text is
// looked at, so a null text clears earlier values. The result counts accepted lines: a colour
// given twice counts twice, and the later line wins.
int kui_theme_load_game_ini(const char* text, ThemeOverrides* out) {
  if (!out) return 0;
  *out = ThemeOverrides{};
  if (!text) return 0;
  int accepted = 0;
  // Lines before the first section header are ignored.
  bool in_colours = false;
  const char* p = text;
  while (*p) {
    const char* nl = strchr(p, '\n');
    // The last line may lack a newline; it then ends at the terminator, and p stops there instead
    // of stepping over it.
    size_t len = nl ? size_t(nl - p) : strlen(p);
    std::string line = trim(std::string(p, len));
    p += len + (nl ? 1 : 0);
    if (line.empty()) continue;
    if (line[0] == '[') {
      // Eight characters are the six letters and the two brackets. The name is matched with its
      // case and without inner blanks, so "[ colors ]" is another section. Any other header
      // switches colour reading off again.
      in_colours = line.size() == 8 && line.compare(1, 6, "colors") == 0;
      continue;
    }
    if (!in_colours || line[0] == ';') continue;
    size_t eq = line.find('=');
    // A line without '=' is dropped silently, while an unknown name or a bad colour below is
    // reported.
    if (eq == std::string::npos) continue;
    std::string name = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    size_t cut = value.size();
    for (size_t i = 0; i < value.size(); ++i) {
      // A ';' starts a comment anywhere in the value, but '#' only after a blank, because colours
      // themselves begin with it. In "#102030 # dark" the first '#' is kept, the one at position 8
      // cuts, and the trim leaves "#102030".
      if (value[i] == ';' || (value[i] == '#' && i > 0 && is_space(value[i - 1]))) {
        cut = i;
        break;
      }
    }
    value = trim(value.substr(0, cut));
    int index = -1;
    for (int i = 0; i < KUI_THEME_COLOURS; ++i)
      if (name == kui_theme_colour_names[i]) index = i;
    LauncherColor c;
    // The name is tested first, and c is used only after parse_colour has filled it.
    if (index < 0 || !parse_colour(value, &c)) {
      fprintf(stderr, "kestrel-ui: theme_game.ini: skipped \"%.*s\"\n", int(line.size()), line.c_str());
      continue;
    }
    out->mask |= 1u << index;
    out->colours[index] = c;
    ++accepted;
  }
  return accepted;
}

// The old overrides are dropped before the read, so a file that cannot be read leaves the console
// sets' own colours. A result of 0 can mean that or a file with no accepted colour.
int kui_theme_load_file(const char* path) {
  g_file_loaded = true;
  g_overrides = ThemeOverrides{};
  // The first 64 KiB of a regular file (never a FIFO waited on), read as it
  // is: a byte-order mark stays part of the first line.
  std::string text(65536, '\0');
  long long n = file_read_head(path, text.data(), text.size());
  if (n < 0) return 0;
  // Cuts the zero-filled buffer down to the bytes actually read.
  text.resize(n > 0 ? size_t(n) : 0);
  text = text.c_str();  // stops at an embedded NUL
  return kui_theme_load_game_ini(text.c_str(), &g_overrides);
}

// Tells only that a load was attempted, not that it succeeded.
bool kui_theme_file_loaded() { return g_file_loaded; }

// Points to the live overrides, so the contents change with the next kui_theme_load_file.
const ThemeOverrides* kui_theme_overrides() { return &g_overrides; }

// Touches only colours whose mask bit is set; the rest of the theme keeps its values.
void kui_theme_apply_overrides(const ThemeOverrides* o, LauncherTheme* t) {
  if (!o || !t) return;
  for (int i = 0; i < KUI_THEME_COLOURS; ++i)
    if (o->mask & (1u << i)) *kui_theme_colour(t, i) = o->colours[i];
}
