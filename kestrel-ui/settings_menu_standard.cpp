// The standard rows of the runtime settings menu, switched on by a bit mask.
#include <cstdlib>
#include <cstring>

#include "kestrel-ui/settings_menu_model.h"
#include "kestrel-ui/settings_menu_rows.h"

namespace {

// The rows keep pointers to these label arrays, not copies, so the arrays need static lifetime.
// The position of a label is the value it stands for.
const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilter[] = {"Nearest", "Linear"};
const char* const kFmvFilter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Ties a row to its bit in the config's row_mask. Bits need not be unique: both rows with bit 19
// appear or vanish together.
struct Standard {
  int bit;
  RuntimeSettingsRow row;
};

// A toggle is stored as the range 0 to 1 with step 1.
RuntimeSettingsRow toggle(const char* id, const char* group, const char* label, const char* help) {
  return {id, group, label, help, SETTINGS_ROW_TOGGLE, 0, 1, 1, nullptr, 0, nullptr};
}
RuntimeSettingsRow range(const char* id, const char* group, const char* label, const char* help, int lo, int hi,
                         int step) {
  return {id, group, label, help, SETTINGS_ROW_RANGE, lo, hi, step, nullptr, 0, nullptr};
}
// The value is an index into the labels, so three labels give 0 to 2. With n = 0 the maximum is
// -1, a placeholder that the caller has to replace.
RuntimeSettingsRow choice(const char* id, const char* group, const char* label, const char* help,
                          const char* const* labels, int n) {
  return {id, group, label, help, SETTINGS_ROW_CHOICE, 0, n - 1, 1, labels, uint64_t(n), nullptr};
}
RuntimeSettingsRow action(const char* id, const char* group, const char* label, const char* help) {
  return {id, group, label, help, SETTINGS_ROW_ACTION, 0, 0, 0, nullptr, 0, nullptr};
}

// Zero and negative limits both mean "not set", so a zero-filled config gets the defaults.
int or_default(int v, int d) { return v > 0 ? v : d; }

}  // namespace

// Picks the rows named by the mask, appends the caller's extra rows and builds the menu over the
// result. Returns null for a null config, an empty selection or a failed allocation, and then
// nothing allocated here is left behind.
RuntimeSettingsMenu* settings_menu_create_standard(const RuntimeSettingsMenuConfig* c) {
  if (!c) return nullptr;
  const int window_max = or_default(c->window_scale_max, 8);
  const int resolution_max = or_default(c->resolution_scale_max, 8);
  const int slot_max = or_default(c->state_slot_max, 10);
  // The order here is the order in the menu; bit numbers play no part in it, as 21 between 12 and
  // 13 shows. The table is local because two ranges and the slot count depend on this config.
  const Standard table[] = {
      {0, choice("display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", kFullscreen, 3)},
      {1, range("display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", 1,
                window_max, 1)},
      {2, choice("display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
                 nullptr, 0)},
      {3, toggle("display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.")},
      {19, range("display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", 0, 100, 10)},
      {19, range("display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", 0, 100,
                 10)},
      {4, toggle("graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.")},
      {5, toggle("graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.")},
      {6, choice("graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.",
                 kTextureFilter, 2)},
      {16, choice("graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
                  kFmvFilter, 4)},
      {7, range("graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
                1, resolution_max, 1)},
      {8, toggle("graphics.color_correction", "Graphics", "Color correction",
                 "Use display-aware handheld color correction.")},
      {9, toggle("graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.")},
      {10, toggle("audio.enabled", "Audio", "Audio", "Enable or mute game audio output.")},
      {11, range("audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 0, 100, 5)},
      {12, action("system.resume", "System", "Resume game", "Close settings and return to the game.")},
      {21, range("system.state_slot", "System", "State slot", "The slot Save state and Load state use.", 1, slot_max,
                 1)},
      {13, action("system.save_state", "System", "Save state", "Save the current state.")},
      {14, action("system.load_state", "System", "Load state", "Load the current state slot.")},
      {20, toggle("system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.")},
      {15, action("system.reset", "System", "Reset game", "Reset the emulated machine.")},
      {17, action("system.return_to_launcher", "System", "Return to launcher",
                  "Close the game, open the launcher. Press twice.")},
      {18, action("system.quit", "System", "Quit game", "Close the game. Press twice.")},
  };
  // Without an array the count is ignored, so a stale count cannot cause a read through null.
  const size_t extra = c->extra_rows ? c->extra_row_count : 0;
  size_t n = 0;
  // Counts rows, not bits: a mask with bits 0 and 19 set gives 3.
  for (const Standard& s : table) n += (c->row_mask >> s.bit) & 1u;
  if (n + extra == 0) return nullptr;
  RuntimeSettingsRow* rows = static_cast<RuntimeSettingsRow*>(calloc(n + extra, sizeof(RuntimeSettingsRow)));
  // Runs parallel to rows. calloc leaves null for rows without a confirmation text, the extra rows
  // among them.
  const char** confirmations = static_cast<const char**>(calloc(n + extra, sizeof(char*)));
  char** labels = static_cast<char**>(calloc(3, sizeof(char*)));
  int32_t* values = static_cast<int32_t*>(calloc(3, sizeof(int32_t)));
  // free accepts null, so one path serves whichever of the four allocations failed.
  if (!rows || !confirmations || !labels || !values) {
    free(rows);
    free(confirmations);
    free(labels);
    free(values);
    return nullptr;
  }
  // The view modes on offer.
  int modes = 0;
  const char* texts[3] = {c->native_label ? c->native_label : "Native", c->fixed_label ? c->fixed_label : "16:9 fixed",
                          c->adaptive_label ? c->adaptive_label : "Adaptive"};
  bool ok = true;
  for (int v = 0; v < 3; v++) {
    // Mode 0 is offered whatever the options say, so the choice is never empty. With only bit 2
    // set the labels are Native and Adaptive and the values 0 and 2: the second choice, index 1,
    // stands for mode 2.
    if (v > 0 && !(c->view_mode_options & (1u << v))) continue;
    // The label is copied, so the menu does not depend on the config's strings for it. A failed
    // copy only clears ok; the cleanup below then frees the others.
    labels[modes] = strdup(texts[v]);
    ok = ok && labels[modes];
    values[modes++] = v;
  }
  size_t at = 0;
  for (const Standard& s : table) {
    // Must stay the same test as in the counting pass, or the writes would no longer match the
    // size of the arrays.
    if (!((c->row_mask >> s.bit) & 1u)) continue;
    rows[at] = s.row;
    // Completes the placeholder row with the modes collected above. The row is found by its id, so
    // renaming it in the table means renaming it here.
    if (strcmp(s.row.id, "display.view_mode") == 0) {
      rows[at].choice_labels = labels;
      rows[at].choice_count = uint64_t(modes);
      rows[at].choice_values = values;
      rows[at].minimum = 0;
      rows[at].maximum = modes - 1;
    }
    if (s.bit == 17) confirmations[at] = "Press again for the launcher";
    if (s.bit == 18) confirmations[at] = "Press again to quit";
    at++;
  }
  // Copies the row structs only; the strings and arrays they point to are still the caller's.
  for (size_t i = 0; i < extra; i++) rows[at++] = c->extra_rows[i];
  RuntimeSettingsMenuConfig own = *c;
  // Cleared in a local copy, which leaves the caller's config untouched.
  own.subtitle = nullptr;
  // settings_menu_make does not take over the rows, so if it fails they must be freed here with
  // the rest.
  RuntimeSettingsMenu* m = ok ? settings_menu_make(&own, rows, n + extra) : nullptr;
  if (!m) {
    // Goes over all three slots, not just the modes in use; unused ones are null from calloc.
    for (int i = 0; i < 3; i++) free(labels[i]);
    free(labels);
    free(values);
    free(confirmations);
    free(rows);
    return nullptr;
  }
  // From here on the menu holds the four arrays, and they must not be freed while it lives, as its
  // rows point to the labels and values. They are handed over even when the view mode row is
  // masked out.
  m->owned_rows = rows;
  m->confirmations = confirmations;
  m->view_mode_labels = labels;
  m->view_mode_values = values;
  return m;
}
