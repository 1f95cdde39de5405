// Pad gestures read from [Controller] texts and the held buttons they follow.
#include "lumenforge/desktop/input/pad_gesture.h"

#include <cstdio>
#include <cstring>

static uint32_t (*g_pad_held_src)(void) = nullptr;
static uint32_t (*g_gamepad_held_src)(void) = nullptr;
// Collects buttons between two takes, so a press that ends before the taker looks is still seen.
static uint32_t g_held_latch = 0;

void pad_gesture_set_sources(uint32_t (*pad_held)(void), uint32_t (*gamepad_held)(void)) {
  g_pad_held_src = pad_held;
  g_gamepad_held_src = gamepad_held;
}

uint32_t pad_held_buttons(void) { return g_pad_held_src ? g_pad_held_src() : 0; }

// Returns only what is held at this moment; the accumulated set comes out through
// pad_held_latch_take, which also empties it.
uint32_t pad_held_buttons_latch(void) {
  uint32_t h = pad_held_buttons();
  g_held_latch |= h;
  return h;
}

void pad_held_latch_add(uint32_t bits) { g_held_latch |= bits; }

uint32_t pad_held_latch_take(void) {
  uint32_t v = g_held_latch;
  g_held_latch = 0;
  return v;
}

struct GestureName {
  const char* name;
  uint32_t bit;
};
// "select" and "back" share bit 0x4, so either name gives the same gesture. "l3" and "r3" are
// absent because the parser puts them in gamepad_mask instead.
static const GestureName kGestureNames[] = {
    {"b", 0x1},      {"y", 0x2},     {"select", 0x4}, {"back", 0x4},  {"start", 0x8},
    {"up", 0x10},    {"down", 0x20}, {"left", 0x40},  {"right", 0x80}, {"a", 0x100},
    {"x", 0x200},    {"l", 0x400},   {"r", 0x800},
};

// ORs bits into *out without clearing it first, so the caller zeroes the masks. Returns the number
// of names recognised, or -1 if one was unknown, in which case bits of the good names stay set. "l
// r+x" yields l and x, count 2, since r follows a space and not a '+'; "l+l" also counts 2 though
// it sets one bit.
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
      // A longer name is cut to 23 characters, but p still moves past all of it.
      if (n < sizeof tok - 1) tok[n++] = *p;
      p++;
    }
    tok[n] = 0;
    // Only '+' separates buttons: skip whatever else follows up to the next '+'.
    while (*p && *p != '+') p++;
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

void pad_gesture_load(PadGesture* out, const char* configured, const char* fallback,
                      const char* log_name, const char* key) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  char text[64];
  // The parser compares case-sensitively against lower-case names, so "L+R" has to be lowered
  // first.
  lower_copy(text, sizeof text, configured && *configured ? configured : fallback);
  if (!strcmp(text, "none")) {
    fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", log_name ? log_name : "",
            key ? key : "");
    return;
  }
  int n = pad_gesture_parse(text, out, log_name, key);
  // Catches both a single button and the -1 of an unknown name.
  if (n < 2) {
    fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", log_name ? log_name : "", text,
            fallback ? fallback : "");
    // A failed parse such as "l+foo" has already set the bit of l, which would otherwise be mixed
    // into the fallback gesture.
    out->pad_mask = out->gamepad_mask = 0;
    char fb[64];
    lower_copy(fb, sizeof fb, fallback);
    pad_gesture_parse(fb, out, log_name, key);
  }
  out->enabled = 1;
}

// Fires once, on the first call that finds the whole combination held, and rearms after a call
// that finds it broken.
bool pad_gesture_pressed(PadGesture* g) {
  if (!g || !g->enabled) return false;
  uint32_t pad = pad_held_buttons();
  uint32_t gp = g_gamepad_held_src ? g_gamepad_held_src() : 0;
  // Extra held buttons do not matter, and an empty mask is met by itself, so "l+r" works with no
  // gamepad source.
  bool held = (pad & g->pad_mask) == g->pad_mask && (gp & g->gamepad_mask) == g->gamepad_mask;
  if (held) {
    bool fire = !g->previously_held;
    g->previously_held = 1;
    return fire;
  }
  g->previously_held = 0;
  return false;
}
