// The widescreen feature: a title's widescreen control shown on the Mods page
// as the one-feature package "Widescreen" with an aspect choice and, when the
// control offers it, a HUD anchoring choice.
#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/launcher/host_feature_provider.h"

namespace {

// The position in this table is the aspect_index kept in WidescreenState, and
// widescreen_width_for_aspect switches on the same numbers, so the order must match its cases. The
// strings must also equal the values in kAspectChoices, since ws_set_option compares them exactly.
const char* const kAspectValues[4] = {"Fit", "16:9", "21:9", "32:9"};

const HostFeatureChoice kAspectChoices[] = {
    {"Fit", "Fit to screen"}, {"16:9", "16:9"}, {"21:9", "21:9"}, {"32:9", "32:9"}};
const HostFeatureChoice kHudChoices[] = {{"Edges", "Edges"}, {"Center", "Center"}};
// The HUD option stays last because host_widescreen_provider hides it by passing an option count
// of 1.
const HostFeatureOption kWidescreenOptions[] = {
    {"aspect", "Aspect ratio", "Fit to screen follows the window between 4:3 and 32:9.", "Fit", kAspectChoices, 4},
    {"hud", "HUD anchoring", "Place the HUD at the screen edges or in the center.", "Edges", kHudChoices, 2},
};

// One static pair serves the whole program: g_record points at g_entry, and another
// host_widescreen_provider call overwrites both.
HostFeatureEntry g_entry;
HostFeatureProvider g_record;

const WidescreenControl* control_of(void* user) { return static_cast<const WidescreenControl*>(user); }

// The initial values stand for whatever get_state leaves unwritten. An index outside 0 to 3
// becomes 0 (Fit), which keeps the kAspectValues lookup in bounds.
WidescreenState read_state(const WidescreenControl* c) {
  WidescreenState s = {1, 0, 1};
  c->get_state(c->user, &s);
  if (s.aspect_index < 0 || s.aspect_index > 3) s.aspect_index = 0;
  return s;
}

int32_t ws_is_enabled(void* user, int) { return read_state(control_of(user)).enabled; }

// Reads the whole state first so that set_state gets the aspect and HUD choices back unchanged.
int32_t ws_set_enabled(void* user, int, int enabled) {
  const WidescreenControl* c = control_of(user);
  WidescreenState s = read_state(c);
  s.enabled = enabled;
  return c->set_state(c->user, &s);
}

// Any name other than "aspect", null included, is answered with the HUD anchoring. Returns 0 when
// the text is cut short: "Center" needs a capacity of 7 with its terminator.
int32_t ws_get_option(void* user, int, const char* name, char* out, size_t capacity) {
  WidescreenState s = read_state(control_of(user));
  const char* value = name && strcmp(name, "aspect") == 0 ? kAspectValues[s.aspect_index]
                                                          : (s.hud_at_edges ? "Edges" : "Center");
  int n = snprintf(out, capacity, "%s", value);
  return n >= 0 && (size_t)n < capacity ? 1 : 0;
}

int32_t ws_set_option(void* user, int, const char* name, const char* value) {
  const WidescreenControl* c = control_of(user);
  WidescreenState s = read_state(c);
  if (name && strcmp(name, "aspect") == 0) {
    // A null or unlisted value matches nothing, so the current aspect is kept and set_state still
    // runs.
    for (int i = 0; i < 4; i++)
      if (value && strcmp(value, kAspectValues[i]) == 0) s.aspect_index = i;
  } else {
    s.hud_at_edges = value && strcmp(value, "Edges") == 0 ? 1 : 0;
  }
  return c->set_state(c->user, &s);
}

// A control without a save operation counts as committed.
int32_t ws_commit(void* user) {
  const WidescreenControl* c = control_of(user);
  return !c->save || c->save(c->user) ? 1 : 0;
}

const char* ws_last_error(void* user) {
  const WidescreenControl* c = control_of(user);
  return c->last_error ? c->last_error(c->user) : "Unable to apply the widescreen setting";
}

}  // namespace

// save and last_error are optional; the other operations and both ids are required. The control is
// kept by pointer, so it must outlive the provider.
KestrelLauncherCModProvider* host_widescreen_provider(const WidescreenControl* control) {
  if (!control || !control->get_state || !control->set_state || !control->package_id || !control->feature_id)
    return nullptr;
  g_entry = {control->package_id,
             control->feature_id,
             "Widescreen",
             "2",
             "Show a wider view. Off restores the native picture.",
             kWidescreenOptions,
             control->hud_option_offered ? 2 : 1,
             "Presentation"};
  g_record = {};
  g_record.entries = &g_entry;
  g_record.entry_count = 1;
  g_record.author = "LumenForge";
  g_record.source_name = "Built-in presentation";
  g_record.source_address = "https://lumenforge.invalid/presentation";
  g_record.user = const_cast<WidescreenControl*>(control);
  g_record.is_enabled = ws_is_enabled;
  g_record.set_enabled = ws_set_enabled;
  g_record.get_option = ws_get_option;
  g_record.set_option = ws_set_option;
  g_record.commit = ws_commit;
  g_record.last_error = ws_last_error;
  return host_feature_provider_init(&g_record);
}

int32_t widescreen_width_for_aspect(const WidescreenState* state, int output_width, int output_height,
                                    int native_width, int count, int maximum_width) {
  if (!state || !state->enabled || count <= 0) return native_width;
  const double four_three = 4.0 / 3.0;
  // An unknown output size counts as 4:3.
  double screen = output_width > 0 && output_height > 0 ? (double)output_width / output_height : four_three;
  double aspect;
  switch (state->aspect_index) {
    case 1: aspect = 16.0 / 9.0; break;
    case 2: aspect = 21.0 / 9.0; break;
    case 3: aspect = 32.0 / 9.0; break;
    default: aspect = screen < four_three ? four_three : screen > 32.0 / 9.0 ? 32.0 / 9.0 : screen; break;
  }
  // Scales the native width by the aspect relative to 4:3, rounding to an even number: 256 at 16:9
  // gives 341.33, half of that rounds to 171, and the width is 342.
  int width = 2 * (int)(native_width * aspect / four_three * 0.5 + 0.5);
  if (width < native_width) width = native_width;
  // Applied last, so the maximum wins even over the native width.
  if (width > maximum_width) width = maximum_width;
  return width;
}
