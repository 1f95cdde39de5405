// Default config.ini text, host environment switches, pad gestures, descriptor
// ROM digests and small text helpers.
#include "lumenforge/desktop/config/desktop_settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/session/desktop_descriptor.h"


// Supplies the host's start-up settings and turns configured text into values that can be tested
// each frame. The configuration text comes from the descriptor or from this literal, and is
// written beside the program only when no such file exists. Gestures are loaded once from text
// into two button masks, then polled against the callbacks that the input layer registers; before
// registration nothing counts as held. The gesture sources, the held-button latch and the
// alternative configuration text are static state shared by all callers.
static const char kDefaultConfig[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Screenshot = PrintScreen\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

// The terminator is not counted. Any edit of the text that changes its size must change
// DEFAULT_CONFIG_TEXT_LENGTH too, or the build stops here.
static_assert(sizeof kDefaultConfig - 1 == DEFAULT_CONFIG_TEXT_LENGTH, "default config.ini text size");

const char* builtin_default_config_text(void) { return kDefaultConfig; }

// A non-empty descriptor text wins outright, and the alternative hotkeys are then ignored. The
// returned text is owned by the descriptor or by static storage, so callers must not free it.
const char* default_config_text(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->config_text && *d->config_text) return d->config_text;
  if (!d || !d->alt_default_hotkeys) return kDefaultConfig;
  static char alt[2137];
  // Built on the first call that needs it and kept; an empty first byte marks it as not yet built.
  if (!alt[0]) {
    // Everything from the SaveStateMenu line up to the Save line is replaced. Both search strings
    // must stay verbatim in kDefaultConfig, since a failed search would give a null pointer to the
    // arithmetic and the copy below.
    const char* from = strstr(kDefaultConfig, "SaveStateMenu = F11\n");
    const char* to = strstr(kDefaultConfig, "Save = Shift+F1");
    // Menu and rewind take F7 and F8 here, so load slots 7 and 8 move to F11 and F12 while the
    // Save line stays as it was.
    snprintf(alt, sizeof alt, "%.*s%s%s", (int)(from - kDefaultConfig), kDefaultConfig,
             "SaveStateMenu = F7\nRewind = F8\nScreenshot = PrintScreen\n"
             "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n",
             to);
  }
  return alt;
}

void write_default_config_next_to(const char* program_path) {
  if (!program_path) return;
  size_t cut = 0;
  for (size_t i = 0; program_path[i]; i++)
    if (program_path[i] == '/' || program_path[i] == '\\') cut = i;
  // A cut of 0 means either no separator or one at the very start. A bare "prog" names no folder
  // and is left alone; "/prog" goes on with the root.
  if (cut == 0 && program_path[0] != '/' && program_path[0] != '\\') return;
  // 1011 bytes of folder, 11 of "/config.ini" and the terminator make 1023, so neither buffer
  // below can truncate the path.
  if (cut > 1011) return;
  char dir[1024];
  if (cut == 0)
    snprintf(dir, sizeof dir, "/");
  else
    snprintf(dir, sizeof dir, "%.*s", (int)cut, program_path);
  char path[1040];
  snprintf(path, sizeof path, "%s/config.ini", dir);
  // Exclusive creation: an existing file makes the open fail, so a user's settings are not
  // overwritten.
  FILE* f = fopen(path, "wx");
  if (!f) {
    fprintf(stderr, "Warning: could not write default config.ini to %s\n", path);
    return;
  }
  const char* text = default_config_text();
  size_t len = strlen(text);
  bool ok = fwrite(text, 1, len, f) == len;
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here after a
  // successful fwrite.
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    // The exclusive open proves this call created the file, so removing the incomplete copy cannot
    // delete a user's file.
    unlink(path);
    fprintf(stderr, "Warning: could not write default config.ini to %s\n", path);
    return;
  }
  printf("[config.ini] Generated %s\n", path);
  // Relative paths used after this resolve in the program's folder. The working folder changes
  // only when the file was generated.
  if (chdir(dir) != 0) printf("Warning: could not chdir to %s\n", dir);
}

// An empty variable counts as unset, so it falls through to the descriptor's prefix. The result
// points into the environment, not into var, and is not the caller's to free. Composed names are
// cut at 95 characters.
const char* desktop_getenv(const char* name) {
  if (!name) return nullptr;
  char var[96];
  snprintf(var, sizeof var, "LUMENFORGE_%s", name);
  const char* v = getenv(var);
  if (v && *v) return v;
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->env_prefix && *d->env_prefix) {
    snprintf(var, sizeof var, "%s_%s", d->env_prefix, name);
    v = getenv(var);
    if (v && *v) return v;
  }
  return nullptr;
}

// Pad gestures ----------------------------------------------------------------

static uint32_t (*g_pad_held_src)(void) = nullptr;
static uint32_t (*g_gamepad_held_src)(void) = nullptr;
// Union of the buttons seen by pad_held_buttons_latch since the last take. A press sampled and
// released between two takes is therefore still reported.
static uint32_t g_held_latch = 0;

void pad_gesture_set_sources(uint32_t (*pad_held)(void), uint32_t (*gamepad_held)(void)) {
  g_pad_held_src = pad_held;
  g_gamepad_held_src = gamepad_held;
}

uint32_t pad_held_buttons(void) { return g_pad_held_src ? g_pad_held_src() : 0; }

// Returns the current buttons, not the accumulated ones; plain pad_held_buttons leaves the latch
// alone.
uint32_t pad_held_buttons_latch(void) {
  uint32_t h = pad_held_buttons();
  g_held_latch |= h;
  return h;
}

uint32_t pad_held_latch_take(void) {
  uint32_t v = g_held_latch;
  g_held_latch = 0;
  return v;
}

struct GestureName {
  const char* name;
  uint32_t bit;
};
// Names are lower case and compared exactly, so text must be folded before parsing. "select" and
// "back" are two spellings of the same bit.
static const GestureName kGestureNames[] = {
    {"b", 0x1},      {"y", 0x2},     {"select", 0x4}, {"back", 0x4},  {"start", 0x8},
    {"up", 0x10},    {"down", 0x20}, {"left", 0x40},  {"right", 0x80}, {"a", 0x100},
    {"x", 0x200},    {"l", 0x400},   {"r", 0x800},
};

// Adds bits to the masks without clearing them, so the caller must start from zero. Returns the
// number of button words, repeats included, or -1 if any name is unknown; bits of the known names
// are set even then.
int pad_gesture_parse(const char* text, PadGesture* out, const char* log_name, const char* key) {
  if (!text || !out) return -1;
  int count = 0;
  bool bad = false;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '+') p++;
    if (!*p) break;
    char tok[24];
    size_t n = 0;
    while (*p && *p != ' ' && *p != '+') {
      // Longer words are cut to 23 characters but still consumed in full, so the remainder is not
      // read as another button.
      if (n < sizeof tok - 1) tok[n++] = *p;
      p++;
    }
    tok[n] = 0;
    // Only '+' separates buttons: skip whatever else follows up to the next '+'.
    while (*p && *p != '+') p++;
    // The stick clicks have no pad bit, so they go to the SDL gamepad mask: bit 8 for the right
    // stick, bit 7 for the left.
    if (!strcmp(tok, "r3")) {
      out->gamepad_mask |= 1u << 8;
      count++;
      continue;
    }
    if (!strcmp(tok, "l3")) {
      out->gamepad_mask |= 1u << 7;
      count++;
      continue;
    }
    bool found = false;
    for (const GestureName& g : kGestureNames)
      if (!strcmp(tok, g.name)) {
        out->pad_mask |= g.bit;
        found = true;
        break;
      }
    if (found) {
      count++;
    } else {
      fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", log_name ? log_name : "",
              tok, key ? key : "");
      // Parsing goes on after an unknown name so that each bad word gets its own message.
      bad = true;
    }
  }
  return bad ? -1 : count;
}

static void lower_copy(char* dst, size_t cap, const char* src) {
  snprintf(dst, cap, "%s", src ? src : "");
  for (char* q = dst; *q; q++)
    if (*q >= 'A' && *q <= 'Z') *q += 32;
}

// Uses the configured text, or the fallback when that is null or empty. "none" leaves the gesture
// zeroed and disabled.
void pad_gesture_load(PadGesture* out, const char* configured, const char* fallback,
                      const char* log_name, const char* key) {
  if (!out) return;
  // Clears the masks that parsing adds to, and the held flag, so a combination already held at
  // load fires on the first poll.
  memset(out, 0, sizeof *out);
  char text[64];
  lower_copy(text, sizeof text, configured && *configured ? configured : fallback);
  if (!strcmp(text, "none")) {
    fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", log_name ? log_name : "",
            key ? key : "");
    return;
  }
  int n = pad_gesture_parse(text, out, log_name, key);
  // A gesture needs at least two buttons, and this test also catches the -1 of an unknown name.
  // "start" gives 1 and "l+foo" gives -1, so both use the fallback.
  if (n < 2) {
    fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", log_name ? log_name : "", text,
            fallback ? fallback : "");
    // Drops bits collected from the rejected text; otherwise the fallback would also demand those
    // buttons.
    out->pad_mask = out->gamepad_mask = 0;
    char fb[64];
    lower_copy(fb, sizeof fb, fallback);
    pad_gesture_parse(fb, out, log_name, key);
  }
  out->enabled = 1;
}

// True once per press of the whole combination. Held over polls 1 to 3, it fires on poll 1 and
// rearms after a poll that finds a required button released. Each call updates the held flag, so
// two pollers of one gesture would take presses from each other.
bool pad_gesture_pressed(PadGesture* g) {
  if (!g || !g->enabled) return false;
  uint32_t pad = pad_held_buttons();
  uint32_t gp = g_gamepad_held_src ? g_gamepad_held_src() : 0;
  // Both masks must be fully covered; extra held buttons do not prevent a match.
  bool held = (pad & g->pad_mask) == g->pad_mask && (gp & g->gamepad_mask) == g->gamepad_mask;
  if (held) {
    bool fire = !g->previously_held;
    g->previously_held = 1;
    return fire;
  }
  g->previously_held = 0;
  return false;
}

// Digests and text helpers -----------------------------------------------------

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Zero is a valid digit, so failure has to be negative.
  return -1;
}

// digits must be even, and out must hold digits / 2 bytes. "1f" yields 1 << 4 | 15, which is 0x1F.
// A bad digit can leave earlier bytes already written.
static bool parse_hex(const char* text, size_t digits, uint8_t* out) {
  if (!text || strlen(text) != digits) return false;
  for (size_t i = 0; i < digits; i += 2) {
    int hi = hex_digit_value((unsigned char)text[i]);
    int lo = hex_digit_value((unsigned char)text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = (uint8_t)(hi << 4 | lo);
  }
  return true;
}

bool descriptor_rom_digests(uint8_t sha256[32], uint32_t* crc32) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d) return false;
  // Decoding goes to locals so that a failure in either text leaves the caller's outputs
  // unchanged.
  uint8_t s[32], c[4];
  if (!parse_hex(d->rom_sha256, 64, s) || !parse_hex(d->rom_crc32, 8, c)) return false;
  if (sha256) memcpy(sha256, s, 32);
  if (crc32) *crc32 = (uint32_t)c[0] << 24 | (uint32_t)c[1] << 16 | (uint32_t)c[2] << 8 | c[3];
  return true;
}

// A null matches nothing, not even another null. Only ASCII letters are folded.
bool text_equal_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; a++, b++) {
    int x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
    if (!x) return true;
  }
}

bool hex_text_equal(const char* a, const char* b) {
  // Two empty texts are not equal here, so an absent digest cannot match another absent one.
  if (!a || !b || !*a) return false;
  for (;; a++, b++) {
    int x = (unsigned char)*a, y = (unsigned char)*b;
    // Only A to F are folded; nothing checks that the characters are hex digits.
    if (x >= 'A' && x <= 'F') x += 32;
    if (y >= 'A' && y <= 'F') y += 32;
    if (x != y) return false;
    if (!x) return true;
  }
}

int descriptor_player_count(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d) return 2;
  int n = d->player_count;
  // Keeps the result within 2..8: 1 becomes 2 and 12 becomes 8.
  return n < 2 ? 2 : (n > 8 ? 8 : n);
}
