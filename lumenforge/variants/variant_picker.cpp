// The variant picker's list and pad input.
#include "lumenforge/variants/variant_picker.h"

#include <cstring>

#include "lumenforge/variants/variant_registry.h"

namespace {

// Keeps one process-wide menu state and turns each pad word into a cursor move, a profile choice
// or a switch request, handing back the bits left for the game. Each input call rebuilds the list
// from the registry first, so the cursor is an index that must be checked again every time.
// Confirming a variant only records a request; variant_picker_take_request hands it over, and the
// switch itself is up to the caller.
struct PickerState {
  VariantRecord* list[VARIANT_MAX];
  uint32_t count;
  int cursor;
  int profile;  // 1..3
  bool shown;
  VariantRecord* request_variant;
  int request_profile;
  bool request_pending;
  uint32_t previous;
  uint32_t held;  // buttons kept from the game until released
  uint32_t inputs;
};
// One picker per process: the host shows one menu.
PickerState g_picker = {{}, 0, 0, 1, false, nullptr, 1, false, 0, 0, 0};

// Every variant of the active variant's profile group, by order (stable).
void variant_picker_build() {
  g_picker.count = 0;
  VariantRecord* active = variant_active();
  if (!active) return;
  for (uint32_t i = 0; i < variant_count() && g_picker.count < VARIANT_MAX; i++) {
    VariantRecord* v = variant_at(i);
    if (strcmp(v->profile_group, active->profile_group) != 0) continue;
    uint32_t at = g_picker.count++;
    // Insertion sort: entries with a larger order shift up by one. The strict comparison leaves
    // equal orders in registry order, so orders 5, 3, 5 end as second, first, third.
    while (at > 0 && g_picker.list[at - 1]->order > v->order) {
      g_picker.list[at] = g_picker.list[at - 1];
      at--;
    }
    g_picker.list[at] = v;
  }
}

int active_position() {
  VariantRecord* active = variant_active();
  for (uint32_t i = 0; i < g_picker.count; i++)
    if (g_picker.list[i] == active) return (int)i;
  return -1;
}

// Left or Right: the cursor moves with wrap; the profile follows it.
void move_cursor(int step) {
  int n = (int)g_picker.count;
  // The added n keeps the index from going negative, as a C++ remainder takes the sign of its
  // dividend: cursor 0, step -1 and n 3 give -1, then 2. n must not be zero; input gets here only
  // with two or more entries.
  g_picker.cursor = ((g_picker.cursor + step) % n + n) % n;
  g_picker.profile = g_picker.cursor == active_position() ? variant_active_profile() : 1;
}

}  // namespace

void variant_picker_open() {
  variant_picker_build();
  int a = active_position();
  g_picker.cursor = a < 0 ? 0 : a;
  g_picker.profile = variant_active_profile();
  g_picker.request_pending = false;
  g_picker.request_variant = nullptr;
  g_picker.held = 0;
  g_picker.shown = false;
}

uint32_t variant_picker_input(uint32_t bits, const uint8_t* rom) {
  g_picker.inputs++;
  variant_picker_build();
  uint32_t b = bits & 0xFFF;
  uint32_t pressed = b & ~g_picker.previous;
  g_picker.previous = b;
  // A bit leaves held once its button is up, so a press the menu used stays hidden from the game
  // until release, even if the band disappears meanwhile.
  g_picker.held &= b;

  VariantRecord* active = variant_active();
  g_picker.shown = g_picker.count > 1 && active && active->probe_on && rom &&
                   active->probe_offset <= VARIANT_PROBE_LIMIT && rom[active->probe_offset] == active->probe_value;
  int a = active_position();
  if (!g_picker.shown) {
    if (a >= 0) g_picker.cursor = a;
    return bits & ~g_picker.held;
  }
  // The rebuild above may have left fewer entries than the cursor was set for.
  if (g_picker.cursor >= (int)g_picker.count) g_picker.cursor = 0;

  if (pressed & VARIANT_PAD_LEFT) {
    move_cursor(-1);
    g_picker.held |= VARIANT_PAD_LEFT;
  } else if (pressed & VARIANT_PAD_RIGHT) {
    move_cursor(1);
    g_picker.held |= VARIANT_PAD_RIGHT;
  } else {
    // On the active variant only Left and Right belong to the menu; other buttons go through to
    // the game.
    if (g_picker.cursor == a) return bits & ~g_picker.held;
    VariantRecord* under = g_picker.list[g_picker.cursor];
    uint32_t acted = 0;
    if (pressed & VARIANT_PAD_UP) {
      acted = pressed & VARIANT_PAD_UP;
      g_picker.profile = g_picker.profile - 1 < 1 ? 3 : g_picker.profile - 1;
    } else if (pressed & VARIANT_PAD_DOWN) {
      acted = pressed & VARIANT_PAD_DOWN;
      g_picker.profile = g_picker.profile + 1 > 3 ? 1 : g_picker.profile + 1;
    } else if (pressed & (VARIANT_PAD_A | VARIANT_PAD_START)) {
      acted = pressed & (VARIANT_PAD_A | VARIANT_PAD_START);
      // A variant that is not ready makes no request, but the press is still kept from the game.
      if (under->ready) {
        g_picker.request_variant = under;
        g_picker.request_profile = g_picker.profile;
        g_picker.request_pending = true;
      }
    }
    if (acted) {
      g_picker.held |= acted;
      return bits & ~g_picker.held & ~VARIANT_PAD_CAPTURED;
    }
    uint32_t back = pressed & (VARIANT_PAD_B | VARIANT_PAD_Y | VARIANT_PAD_X);
    if (!back) return bits & ~g_picker.held & ~VARIANT_PAD_CAPTURED;
    g_picker.cursor = a < 0 ? 0 : a;
    g_picker.profile = variant_active_profile();
    g_picker.held |= back;
  }
  // After a move or a cancel: away from the active variant the whole captured set is hidden, back
  // on it just the held buttons are.
  if (g_picker.cursor != a) return bits & ~g_picker.held & ~VARIANT_PAD_CAPTURED;
  return bits & ~g_picker.held;
}

bool variant_picker_take_request(VariantRecord** out, int* profile) {
  if (!g_picker.request_pending) return false;
  g_picker.request_pending = false;
  if (out) *out = g_picker.request_variant;
  if (profile) *profile = g_picker.request_profile;
  return true;
}

bool variant_picker_shown() { return g_picker.shown; }
int variant_picker_cursor() { return g_picker.cursor; }
int variant_picker_profile() { return g_picker.profile; }
uint32_t variant_picker_input_count() { return g_picker.inputs; }

uint32_t variant_picker_list(VariantRecord** out, uint32_t capacity) {
  variant_picker_build();
  // The return value is the full count even when capacity cuts the copy short; a null out just
  // asks for the count.
  for (uint32_t i = 0; out && i < g_picker.count && i < capacity; i++) out[i] = g_picker.list[i];
  return g_picker.count;
}

void variant_picker_reset() { g_picker = {{}, 0, 0, 1, false, nullptr, 1, false, 0, 0, 0}; }
