// The settings rows' operations: cycles, clamps and names of each word, the
// host's offers that gate them, the host's lists they walk, and the value
// collection that must leave the real model alone.
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/model/text_util.h"
#include "launcher/model_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A host that offers the optional features but supplies no lists for languages, texture filters,
// renderers or resolutions. It is returned by value, so a test can add its own lists before
// building a model.
LauncherHostConfig all_offers() {
  LauncherHostConfig h{};
  h.scaler_offered = h.affine_smoothing_offered = h.frame_blend_offered = h.run_ahead_offered = 1;
  h.vsync_offered = h.fmv_filter_offered = h.scanlines_offered = h.rewind_offered = 1;
  h.auto_quality_offered = h.shader_offered = h.renderer_offered = h.screen_model_offered = 1;
  h.widescreen_offered = h.widescreen_modes_offered = 1;
  return h;
}

// One word stepped by one operation: from each start value to its result.
struct StepCase {
  const char* what;
  // A pointer to member, so one loop can set and read whichever word the row is about.
  int32_t LauncherSettingsFields::*word;
  void (*step)(LauncherModel*);
  int from, to;
};

// Two kinds of stray value appear here. Some move on to the next listed step, as window size 1000
// goes to 1280 and rewind depth 75 to 100, while others restart, as fullscreen 7 goes to 0 and
// supersampling 9 to 1. A stored VSync of 0 counts as 1, so its cycle goes to 2.
TEST(SettingsOptions, CyclesGoRoundAndStrayValuesLandOnTheirRestart) {
  const StepCase cases[] = {
      {"scale from 6", &LauncherSettingsFields::WindowScale, kui_cycle_window_scale, 6, 1},
      {"scale from 0", &LauncherSettingsFields::WindowScale, kui_cycle_window_scale, 0, 1},
      {"scale from 3", &LauncherSettingsFields::WindowScale, kui_cycle_window_scale, 3, 4},
      {"fullscreen 2", &LauncherSettingsFields::Fullscreen, kui_cycle_fullscreen, 2, 0},
      {"fullscreen -1", &LauncherSettingsFields::Fullscreen, kui_cycle_fullscreen, -1, 1},
      {"fullscreen 7", &LauncherSettingsFields::Fullscreen, kui_cycle_fullscreen, 7, 0},
      {"toggle fullscreen 2", &LauncherSettingsFields::Fullscreen, kui_toggle_fullscreen, 2, 0},
      {"window size 1920", &LauncherSettingsFields::WindowSize, kui_cycle_window_size, 1920, 960},
      {"window size 1000", &LauncherSettingsFields::WindowSize, kui_cycle_window_size, 1000, 1280},
      {"audio 22050", &LauncherSettingsFields::AudioFreq, kui_cycle_audio_freq, 22050, 32000},
      {"audio 48000", &LauncherSettingsFields::AudioFreq, kui_cycle_audio_freq, 48000, 32040},
      {"audio 32040", &LauncherSettingsFields::AudioFreq, kui_cycle_audio_freq, 32040, 32000},
      {"rewind interval 20", &LauncherSettingsFields::RewindInterval, kui_cycle_rewind_interval, 20, 30},
      {"rewind interval 30", &LauncherSettingsFields::RewindInterval, kui_cycle_rewind_interval, 30, 1},
      {"rewind depth 200", &LauncherSettingsFields::RewindDepth, kui_cycle_rewind_depth, 200, 50},
      {"rewind depth 75", &LauncherSettingsFields::RewindDepth, kui_cycle_rewind_depth, 75, 100},
      {"antialiasing 16", &LauncherSettingsFields::Antialiasing, kui_cycle_antialiasing, 16, 0},
      {"antialiasing 4", &LauncherSettingsFields::Antialiasing, kui_cycle_antialiasing, 4, 8},
      {"vsync 0", &LauncherSettingsFields::VSync, kui_cycle_vsync, 0, 2},
      {"vsync 3", &LauncherSettingsFields::VSync, kui_cycle_vsync, 3, 1},
      {"vsync toggle 2", &LauncherSettingsFields::VSync, kui_toggle_vsync, 2, 1},
      {"vsync toggle 3", &LauncherSettingsFields::VSync, kui_toggle_vsync, 3, 2},
      {"supersampling 0", &LauncherSettingsFields::Supersampling, kui_cycle_supersampling, 0, 2},
      {"supersampling 9", &LauncherSettingsFields::Supersampling, kui_cycle_supersampling, 9, 1},
      {"fmv 4", &LauncherSettingsFields::FmvFilter, kui_cycle_fmv_filter, 4, 1},
      {"fmv 0", &LauncherSettingsFields::FmvFilter, kui_cycle_fmv_filter, 0, 1},
  };
  // One model serves all rows, and each row first writes the word it steps. The window scale rows
  // come before the fullscreen rows because the scale does not move while fullscreen is on.
  auto m = launcher_model(all_offers());
  for (const StepCase& c : cases) {
    m->settings.f.*c.word = c.from;
    c.step(m.get());
    EXPECT_EQ(m->settings.f.*c.word, c.to) << c.what;
  }
  // The dead zone steps players 1 and 2 together in fives.
  const int deadzones[][2] = {{47, 50}, {50, 0}, {0, 5}, {-3, 5}, {80, 0}};
  // 47 lands on 50 and not on 52, 50 and anything above it go back to 0, and -3 counts as 0 and so
  // becomes 5.
  for (const auto& d : deadzones) {
    m->settings.f.DeadzoneP[0] = d[0];
    // Player 2 starts from an unrelated value, so a match afterwards shows that the result was
    // worked out from player 1 and written to both.
    m->settings.f.DeadzoneP[1] = 99;
    kui_cycle_deadzone(m.get());
    EXPECT_EQ(m->settings.f.DeadzoneP[0], d[1]) << d[0];
    EXPECT_EQ(m->settings.f.DeadzoneP[1], d[1]) << d[0];
  }
  // The window scale holds still while fullscreen.
  m->settings.f.WindowScale = 2;
  // Both ways of changing the scale are tried, the cycle and the direct setter, and neither may
  // touch the stored 2.
  m->settings.f.Fullscreen = 1;
  kui_cycle_window_scale(m.get());
  kui_set_window_scale(m.get(), 5);
  EXPECT_EQ(m->settings.f.WindowScale, 2);
}

// Stored words can hold values outside the lists, and the name functions must still return a
// sensible text without changing the word. What they show for a stray value agrees with the
// cycles: an interval of 20 reads as "15", and its next step is 30.
TEST(SettingsOptions, NamesAndTextsOfStoredValues) {
  auto m = launcher_model(all_offers());
  // The setters below capture this reference, so they write straight into the model that the name
  // functions read.
  LauncherSettingsFields& s = m->settings.f;
  struct Case {
    const char* what;
    // Puts the words into the state to be named. It must set every word the text depends on, since
    // values from earlier rows stay in the model.
    std::function<void()> set;
    const char* (*name)(const LauncherModel*);
    const char* expected;
  };
  // The window height follows from width and aspect, rounded down: 1280 * 9 / 16 = 720 and 1920 *
  // 9 / 21 = 822. An unset width counts as 960, which at 4:3 gives 720. The bytes C3 97 are the
  // multiplication sign in UTF-8. With both scaler words set, the sharp scaler wins over linear
  // filtering.
  const Case cases[] = {
      {"vsync 0", [&] { s.VSync = 0; }, kui_vsync_name, "On"},
      {"vsync 4", [&] { s.VSync = 4; }, kui_vsync_name, "VRR"},
      {"aa 16", [&] { s.Antialiasing = 16; }, kui_antialiasing_name, "On"},
      {"aa 0", [&] { s.Antialiasing = 0; }, kui_antialiasing_name, "Off"},
      {"interval 20", [&] { s.RewindInterval = 20; }, kui_rewind_interval_text, "15"},
      {"depth 150", [&] { s.RewindDepth = 150; }, kui_rewind_depth_text, "150"},
      {"depth 7", [&] { s.RewindDepth = 7; }, kui_rewind_depth_text, "50"},
      {"fullscreen 9", [&] { s.Fullscreen = 9; }, kui_fullscreen_name, "Exclusive"},
      {"size 16:9", [&] { s.WindowSize = 1280, s.DisplayAspect = 1; }, kui_window_size_text, "1280 \xC3\x97 720"},
      {"size 21:9", [&] { s.WindowSize = 1920, s.DisplayAspect = 2; }, kui_window_size_text, "1920 \xC3\x97 822"},
      {"size unset", [&] { s.WindowSize = 0, s.DisplayAspect = 0; }, kui_window_size_text, "960 \xC3\x97 720"},
      {"cells 0", [&] { s.CellCount = 0; }, kui_cells_text, "8 cells"},
      {"cells 40", [&] { s.CellCount = 40; }, kui_cells_text, "16 cells"},
      {"ss 3", [&] { s.Supersampling = 3; }, kui_supersampling_text, "3x"},
      {"ss 9", [&] { s.Supersampling = 9; }, kui_supersampling_text, "4x"},
      {"ss -2", [&] { s.Supersampling = -2; }, kui_supersampling_text, "1x"},
      {"deadzone 73", [&] { s.DeadzoneP[0] = 73; }, kui_deadzone_text, "50%"},
      {"fmv 0", [&] { s.FmvFilter = 0; }, kui_fmv_filter_name, "Bicubic"},
      {"rate 0", [&] { s.PresentationRate = 0; }, kui_presentation_target_text, "Display refresh"},
      {"rate 144", [&] { s.PresentationRate = 144; }, kui_presentation_target_text, "144 fps"},
      {"scaler", [&] { s.Scaler = 1, s.LinearFiltering = 1; }, kui_scaler_name, "Sharp fractional"},
      {"models", [&] { s.ScreenModel = 12; }, kui_screen_model_name, "Trinitron"},
      {"layout without list", [&] { s.ScreenLayout = 3; }, kui_screen_layout_name, "Default"},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_STREQ(c.name(m.get()), c.expected) << c.what;
  }
  // Without a model the names are the defaults.
  EXPECT_STREQ(kui_vsync_name(nullptr), "On");
  EXPECT_STREQ(kui_scaler_name(nullptr), "Nearest");
  EXPECT_STREQ(kui_fmv_filter_name(nullptr), "Bicubic");
  // The same 50 that switching scanlines on gives to a strength of 0.
  EXPECT_EQ(kui_scanline_strength(nullptr), 50);
  EXPECT_STREQ(kui_aspect_mode_name(nullptr), "Native");
  // A name with no default of its own is an empty text without a model, never
  // the name of a zero word.
  struct Plain {
    const char* what;
    // Plain function pointers. The two renderer entries wrap a function that also takes an index
    // in a lambda without captures, which converts to this type.
    const char* (*name)(const LauncherModel*);
  } plain[] = {
      {"fullscreen", kui_fullscreen_name},
      {"display aspect", kui_display_aspect_name},
      {"renderer", kui_renderer_name_current},
      {"renderer 0", [](const LauncherModel* n) { return kui_renderer_name(n, 0); }},
      {"renderer 1", [](const LauncherModel* n) { return kui_renderer_name(n, 1); }},
      {"renderer note", kui_renderer_note},
      {"window size", kui_window_size_text},
      {"cells", kui_cells_text},
      {"texture filter", kui_texture_filter_name},
      {"screen model", kui_screen_model_name},
      {"antialiasing", kui_antialiasing_name},
      {"supersampling", kui_supersampling_text},
      {"rewind depth", kui_rewind_depth_text},
      {"rewind interval", kui_rewind_interval_text},
      {"dead zone", kui_deadzone_text},
      {"presentation target", kui_presentation_target_text},
      {"language", kui_language_name},
      {"renderer id", kui_renderer_id_text},
  };
  // EXPECT_STREQ tells a null pointer from an empty string, so these functions have to return a
  // real empty text that a caller can print.
  for (const Plain& c : plain) EXPECT_STREQ(c.name(nullptr), "") << c.what;
}

// The offer is checked inside the operations themselves, not just where rows are shown, so a call
// from elsewhere cannot change a setting the host does not support.
TEST(SettingsOptions, SettersDoNothingWithoutTheirOffer) {
  LauncherHostConfig none{};
  auto m = launcher_model(none);
  // A copy of the whole block, so the comparison after the calls also catches a write to some word
  // other than the one an operation is named for.
  LauncherSettings before = m->settings;
  kui_cycle_scaler(m.get());
  kui_toggle_affine_smoothing(m.get());
  kui_toggle_frame_blend(m.get());
  // The arguments in these calls are ordinary ones such as 3 frames or strength 70, so it is the
  // absent offer that stops them and not a range check.
  kui_set_run_ahead(m.get(), 3);
  kui_set_vsync(m.get(), 2);
  kui_cycle_vsync(m.get());
  kui_toggle_scanlines(m.get());
  kui_set_scanline_strength(m.get(), 70);
  kui_toggle_rewind(m.get());
  kui_cycle_rewind_depth(m.get());
  kui_cycle_fmv_filter(m.get());
  kui_toggle_auto_quality(m.get());
  kui_set_shader_preset(m.get(), "/x/crt.glslp");
  kui_set_renderer(m.get(), 1);
  kui_cycle_renderer(m.get());
  kui_set_screen_model(m.get(), 2);
  kui_adjust_cells(m.get(), 3);
  kui_cycle_language(m.get());
  kui_toggle_fixed_widescreen(m.get());
  kui_toggle_adaptive_aspect(m.get());
  EXPECT_EQ(memcmp(&before, &m->settings, sizeof before), 0);
  // With the offers they act.
  auto o = launcher_model(all_offers());
  kui_set_vsync(o.get(), 4);
  EXPECT_NE(o->settings.f.VSync, 4);  // the fourth mode needs its own allowance
  kui_set_vsync(o.get(), 3);
  EXPECT_EQ(o->settings.f.VSync, 3);
  kui_set_run_ahead(o.get(), 9);
  // Run-ahead is clamped to 4 and not refused, so 9 still changes the setting.
  EXPECT_EQ(o->settings.f.RunAhead, 4);
  // With a strength of 0 the scanlines would be on but invisible, so switching them on raises the
  // strength to 50.
  o->settings.f.ScanlineStrength = 0;
  o->settings.f.Scanlines = 0;
  kui_toggle_scanlines(o.get());
  EXPECT_EQ(o->settings.f.ScanlineStrength, 50);
  kui_set_shader_preset(o.get(), "/x/crt.glslp");
  EXPECT_STREQ(o->settings.f.Shader, "/x/crt.glslp");
  // A shader preset also changes the output method to 2 and the renderer to index 1, which is
  // "OpenGL" in the built-in pair that applies here because the host gave no renderer list.
  EXPECT_EQ(o->settings.f.OutputMethod, 2);
  EXPECT_EQ(o->settings.f.RendererIndex, 1);
  kui_clear_shader_preset(o.get());
  EXPECT_STREQ(o->settings.f.Shader, "");
}

// Three visible choices are spread over two words, Scaler and LinearFiltering, and the cycle has
// to keep the two consistent.
TEST(SettingsOptions, ScalerWalksNearestLinearSharp) {
  auto m = launcher_model(all_offers());
  const char* seen[4];
  // The name is read before each step, so four reads cover the start value, two steps and the
  // return to the start. The pointers are compared after later calls, so a name must stay valid
  // and unchanged while the setting moves on.
  for (const char*& name : seen) {
    name = kui_scaler_name(m.get());
    kui_cycle_scaler(m.get());
  }
  EXPECT_STREQ(seen[0], "Nearest");
  EXPECT_STREQ(seen[1], "Linear");
  EXPECT_STREQ(seen[2], "Sharp fractional");
  EXPECT_STREQ(seen[3], "Nearest");
  // Switching linear filtering on leaves the sharp scaler.
  m->settings.f.Scaler = 1;
  // Scaler outranks LinearFiltering in the name, so the toggle has to clear it. Otherwise the user
  // would switch linear filtering on and still see the sharp scaler.
  m->settings.f.LinearFiltering = 0;
  kui_toggle_linear_filtering(m.get());
  EXPECT_EQ(m->settings.f.Scaler, 0);
  EXPECT_STREQ(kui_scaler_name(m.get()), "Linear");
}

// Covers settings whose choices come from the host. Texture filters and resolutions store the
// host's value, while languages store the position in the list.
TEST(SettingsOptions, HostListsOfTextureFiltersLanguagesAndResolutions) {
  static const char* const filter_names[] = {"Soft", "Crisp", "Smooth"};
  // The values differ from their positions, so code that mixes up value and index gives a visibly
  // wrong result.
  static const int32_t filter_values[] = {3, 7, 9};
  static const char* const languages[] = {"English", "Deutsch"};
  static const char* const resolutions[] = {"1x", "2x", "4x"};
  static const int32_t resolution_values[] = {1, 2, 4};
  LauncherHostConfig h = all_offers();
  // The config carries pointers to the lists, not copies, and the static arrays outlive the model
  // that reads them.
  h.texture_filter_names = filter_names;
  h.texture_filter_values = filter_values;
  h.texture_filter_count = 3;
  h.language_names = languages;
  h.language_count = 2;
  h.internal_resolution_offered = 1;
  h.internal_resolution_names = resolutions;
  h.internal_resolution_values = resolution_values;
  h.internal_resolution_count = 3;
  h.internal_resolution_note = "Higher is slower.";
  auto m = launcher_model(h);
  LauncherSettingsFields& s = m->settings.f;
  // 5 is not in the list. The name falls back to the first entry, and the first cycle lands on
  // that entry's value 3 instead of skipping past it to 7.
  s.TextureFilter = 5;
  EXPECT_STREQ(kui_texture_filter_name(m.get()), "Soft");
  kui_cycle_texture_filter(m.get());
  EXPECT_EQ(s.TextureFilter, 3);
  kui_cycle_texture_filter(m.get());
  EXPECT_EQ(s.TextureFilter, 7);
  EXPECT_STREQ(kui_texture_filter_name(m.get()), "Crisp");
  s.TextureFilter = 9;
  kui_cycle_texture_filter(m.get());
  EXPECT_EQ(s.TextureFilter, 3);
  // Normalizing maps a value to a listed value, so the unlisted 8 becomes 3. The index lookup
  // after it gives a position, so the value 9 is at 2.
  EXPECT_EQ(kui_normalize_texture_filter(m.get(), 8), 3);
  EXPECT_EQ(kui_texture_filter_index(m.get(), 9), 2);

  s.Language = 1;
  kui_cycle_language(m.get());
  EXPECT_EQ(s.Language, 0);
  EXPECT_STREQ(kui_language_name(m.get()), "English");
  // With two languages, (4 + 1) % 2 = 1.
  s.Language = 4;  // a stray value moves on by one, modulo the list (the name still clamps)
  kui_cycle_language(m.get());
  EXPECT_EQ(s.Language, 1);
  // -1 + 1 = 0, so a negative word comes back into range in one step.
  s.Language = -1;
  kui_cycle_language(m.get());
  EXPECT_EQ(s.Language, 0);

  // A stored resolution the host does not list became the first at start.
  EXPECT_EQ(s.InternalResolution, 1);
  // The setter takes a position and stores the value found there: position 2 stores 4.
  kui_set_internal_resolution(m.get(), 2);
  EXPECT_EQ(s.InternalResolution, 4);
  EXPECT_STREQ(kui_internal_resolution_current(m.get()), "4x");
  // Position 3 is past the end of the list and is ignored, so the earlier 4 stays.
  kui_set_internal_resolution(m.get(), 3);
  EXPECT_EQ(s.InternalResolution, 4);
  EXPECT_STREQ(kui_internal_resolution_note(m.get()), "Higher is slower.");

  // Without lists: the filter toggles and names itself.
  auto plain = launcher_model(all_offers());
  // Without a list the word is a plain on/off switch, and a nonzero value such as 6 counts as on.
  // It is named "Bilinear", cycles to 0 and normalizes to 1.
  plain->settings.f.TextureFilter = 6;
  EXPECT_STREQ(kui_texture_filter_name(plain.get()), "Bilinear");
  kui_cycle_texture_filter(plain.get());
  EXPECT_EQ(plain->settings.f.TextureFilter, 0);
  EXPECT_EQ(kui_normalize_texture_filter(plain.get(), 6), 1);
  EXPECT_EQ(kui_internal_resolution_count(plain.get()), 0);
  EXPECT_STREQ(kui_internal_resolution_name(plain.get(), 0), "");
  // A missing note is null, unlike a missing name, which is an empty text. Callers have to test
  // the note before they print it.
  EXPECT_EQ(kui_internal_resolution_note(plain.get()), nullptr);
}

// The cycle offers the listed rates up to the display's maximum, with 0 standing for the display's
// own refresh. At 144 the next step after 144 is 0 again. At 60 no listed rate fits, so the
// setting stays at 0.
TEST(SettingsOptions, PresentationRatesStopAtTheDisplaysMaximum) {
  struct Case {
    int max_rate;
    std::vector<int> rates;
  };
  const Case cases[] = {
      {144, {0, 90, 120, 144}},
      {0, {0, 90, 120, 144, 165, 240}},  // below 1 counts as 240
      {60, {0}},
      {1000, {0, 90, 120, 144, 165, 240, 360}},
  };
  for (const Case& c : cases) {
    LauncherHostConfig h{};
    h.display_max_rate = c.max_rate;
    auto m = launcher_model(h);
    std::vector<int> seen;
    // Runs one step more than there are rates, so the last value recorded is the one after the
    // wrap.
    for (size_t i = 0; i <= c.rates.size(); ++i) {
      seen.push_back(m->settings.f.PresentationRate);
      kui_cycle_presentation_target(m.get());
    }
    std::vector<int> expected = c.rates;
    expected.push_back(0);
    EXPECT_EQ(seen, expected) << c.max_rate;
  }
}

// The aspect mode joins two settings in one cycle, the display aspect and the widescreen modes.
// Which entries appear depends on the host's mask, its list and its widescreen offers.
TEST(SettingsOptions, AspectModeCycles) {
  struct Case {
    const char* what;
    // Bit n of the mask allows aspect value n: 6 is bits 1 and 2, for 16:9 and 21:9, and 2 is bit
    // 1 alone. Value 0, the native aspect, takes part without its bit being set.
    uint32_t mask, widescreen, modes;
    std::vector<std::string> names;  // from the start value, one per cycle
  };
  const Case cases[] = {
      {"all built-in and adaptive", 6, 1, 1,
       {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
      {"16:9 only, no adaptive", 2, 0, 0, {"4:3 (Native)", "16:9 (Widescreen)", "4:3 (Native)"}},
      {"no choices", 0, 1, 1, {"Native", "16:9 fixed", "Adaptive", "Native"}},
      {"no choices, fixed only", 0, 1, 0, {"Native", "16:9 fixed", "Native"}},
  };
  for (const Case& c : cases) {
    LauncherHostConfig h{};
    h.aspect_mask = c.mask;
    h.widescreen_offered = c.widescreen;
    h.widescreen_modes_offered = c.modes;
    auto m = launcher_model(h);
    std::vector<std::string> seen;
    // The names include the start value and end with it again, so one pass checks both the order
    // and the wrap.
    for (size_t i = 0; i < c.names.size(); ++i) {
      seen.push_back(kui_aspect_mode_name(m.get()));
      kui_cycle_aspect_mode(m.get());
    }
    EXPECT_EQ(seen, c.names) << c.what;
  }
  // A host list: its entries in order, then adaptive; the plain cycle wraps.
  static const char* const aspects[] = {"Native", "Wide", "Tall"};
  LauncherHostConfig h{};
  h.aspect_names = aspects;
  h.aspect_count = 3;
  auto m = launcher_model(h);
  EXPECT_EQ(kui_aspect_choice_count(m.get()), 3);
  m->settings.f.DisplayAspect = 2;
  kui_cycle_display_aspect(m.get());
  EXPECT_EQ(m->settings.f.DisplayAspect, 0);
  // From entry 0 the mode cycle moves to the host's second entry. This host offers no widescreen
  // modes, so the cycle works on the list alone.
  kui_cycle_aspect_mode(m.get());
  EXPECT_STREQ(kui_display_aspect_name(m.get()), "Wide");
  // A mask skips the values it does not allow.
  LauncherHostConfig k{};
  // Only bit 2 is set, so the cycle jumps from 0 to 2 and back, and value 1 is refused, as is 3,
  // which is past the built-in aspects.
  k.aspect_mask = 4;
  auto mk = launcher_model(k);
  kui_cycle_display_aspect(mk.get());
  EXPECT_EQ(mk->settings.f.DisplayAspect, 2);
  kui_cycle_display_aspect(mk.get());
  EXPECT_EQ(mk->settings.f.DisplayAspect, 0);
  EXPECT_FALSE(kui_aspect_allowed(mk.get(), 1));
  EXPECT_FALSE(kui_aspect_allowed(mk.get(), 3));
}

// A renderer is kept twice, as an index and as an id text. The id can find its entry again when
// the host's list is ordered differently, so the operations that choose a renderer have to update
// both.
TEST(SettingsOptions, RendererIdsNamesAndTheBuiltInPair) {
  static const char* const ids[] = {"software", "opengl", "vulkan"};
  static const char* const names[] = {"Software", "", "Vulkan (beta)"};
  LauncherHostConfig h{};
  h.renderer_offered = 1;
  h.renderer_ids = ids;
  h.renderer_names = names;
  h.renderer_count = 3;
  LauncherSettings stored{};
  kui_copy_str(stored.f.Renderer, sizeof stored.f.Renderer, "vulkan");
  h.no_remembered_files = 1;
  auto m = std::make_unique<LauncherModel>();
  // Initialised directly so that the stored settings are in place before the model starts. Their
  // index is still 0, and the stored id "vulkan" moves it to 2.
  kui_model_init(m.get(), &stored, &h, nullptr);
  EXPECT_EQ(m->settings.f.RendererIndex, 2);  // found by its stored id at start
  EXPECT_STREQ(kui_renderer_name_current(m.get()), "Vulkan (beta)");
  EXPECT_STREQ(kui_renderer_name(m.get(), 1), "opengl");  // an empty name shows the id
  // Past the end of a host list the name is an empty text.
  EXPECT_STREQ(kui_renderer_name(m.get(), 3), "");
  kui_cycle_renderer(m.get());
  EXPECT_EQ(m->settings.f.RendererIndex, 0);
  EXPECT_STREQ(kui_renderer_id_text(m.get()), "software");
  // Choosing by id finds the position and writes both words, so index 1 and the text "opengl" stay
  // in step.
  kui_set_renderer_by_id(m.get(), "opengl");
  EXPECT_EQ(m->settings.f.RendererIndex, 1);
  EXPECT_STREQ(m->settings.f.Renderer, "opengl");
  // An index beyond the list is clamped to the last entry, so 17 becomes 2. The resolution setter,
  // by contrast, ignores such an index.
  kui_set_renderer(m.get(), 17);
  EXPECT_EQ(m->settings.f.RendererIndex, 2);
  // A stray stored index moves on by one modulo the list, as the language row does.
  m->settings.f.RendererIndex = 4;
  kui_cycle_renderer(m.get());
  EXPECT_EQ(m->settings.f.RendererIndex, 2);
  EXPECT_STREQ(m->settings.f.Renderer, "vulkan");
  m->settings.f.RendererIndex = -1;
  kui_cycle_renderer(m.get());
  EXPECT_EQ(m->settings.f.RendererIndex, 0);

  // Names only: an out-of-range index takes the first OpenGL name at start.
  static const char* const only_names[] = {"Soft", "Fast OpenGL"};
  LauncherHostConfig n{};
  n.renderer_offered = 1;
  n.renderer_names = only_names;
  n.renderer_count = 2;
  LauncherSettings bad{};
  // 9 is outside the two names and no ids exist to search by, so start-up looks for OpenGL in the
  // names and settles on entry 1.
  bad.f.RendererIndex = 9;
  n.no_remembered_files = 1;
  kui_model_init(m.get(), &bad, &n, nullptr);
  EXPECT_EQ(m->settings.f.RendererIndex, 1);
  EXPECT_EQ(kui_renderer_count(m.get()), 2);

  // Neither: the row's or the built-in pair.
  LauncherHostConfig b{};
  b.renderer_offered = 1;
  auto plain = launcher_model(b);
  EXPECT_EQ(kui_renderer_count(plain.get()), 2);
  EXPECT_STREQ(kui_renderer_name(plain.get(), 0), "Software");
  // In the built-in pair an index that is too large is named after the last entry, unlike the
  // empty text a host list gives.
  EXPECT_STREQ(kui_renderer_name(plain.get(), 5), "OpenGL");
  kui_cycle_renderer(plain.get());
  EXPECT_EQ(plain->settings.f.RendererIndex, 1);
  EXPECT_FALSE(kui_render_thread_offered(plain.get()));
}

// A mods provider that lists three features.
struct FakeFeature {
  const char* id;
  const char* name;
  int enabled, vsync_off;
};
// The provider's callbacks are plain function pointers and cannot capture, so the test hands them
// its data through these globals. The array belongs to the running test case and has to outlive
// the calls.
const FakeFeature* g_features;
int g_feature_count;

// Fills in the two callbacks needed to list features and leaves the rest of the table null. The
// caller has to keep the returned table alive, because the host config stores its address.
KestrelLauncherCModProvider fake_mods() {
  KestrelLauncherCModProvider p{};
  p.feature_count = [](void*) { return g_feature_count; };
  p.feature_get = [](void*, int i, KestrelLauncherCModFeature* out) {
    // Returns 0 for an index outside the list and 1 once the record is filled.
    if (i < 0 || i >= g_feature_count) return 0;
    kui_copy_str(out->id, sizeof out->id, g_features[i].id);
    kui_copy_str(out->name, sizeof out->name, g_features[i].name);
    out->enabled = g_features[i].enabled;
    out->vsync_off = g_features[i].vsync_off;
    return 1;
  };
  return p;
}

// A mod counts when it is both enabled and marked as turning VSync off. In the first case Alpha
// lacks the mark and Beta is disabled, so Gamma is named. A mod without a name is shown by its id,
// as with "fps".
TEST(SettingsOptions, VsyncOverrideNamesTheFirstEnabledModThatTurnsItOff) {
  struct Case {
    std::vector<FakeFeature> features;
    const char* expected;
  };
  const Case cases[] = {
      {{{"a", "Alpha", 1, 0}, {"b", "Beta", 0, 1}, {"c", "Gamma", 1, 1}}, "Gamma"},
      {{{"fps", "", 1, 1}}, "fps"},
      {{{"a", "Alpha", 0, 1}}, nullptr},
      {{}, nullptr},
  };
  KestrelLauncherCModProvider p = fake_mods();
  LauncherHostConfig h{};
  // The config holds the address of the local table, so clearing feature_get in p further down
  // reaches the model without building it again.
  h.mod_provider = &p;
  auto m = launcher_model(h);
  for (const Case& c : cases) {
    // For the empty case the count of 0 keeps feature_get from reading the array, whose pointer
    // may be null.
    g_features = c.features.data();
    g_feature_count = int(c.features.size());
    const char* name = kui_vsync_override_mod_name(m.get());
    if (c.expected)
      EXPECT_STREQ(name, c.expected);
    else
      EXPECT_EQ(name, nullptr);
  }
  // A table without feature_get offers nothing; so does no table.
  p.feature_get = nullptr;
  EXPECT_EQ(kui_vsync_override_mod_name(m.get()), nullptr);
  // Changes the model's own copy of the host config. The local h still points at the table.
  m->host.mod_provider = nullptr;
  EXPECT_EQ(kui_vsync_override_mod_name(m.get()), nullptr);
}

// A player's setup is spread over the stored settings and the live input state. A swap has to move
// both, or a player would keep the other's pad until the next start.
TEST(SettingsOptions, PlayersSwapAndFollowTheirSource) {
  LauncherHostConfig h{};
  auto m = launcher_model(h);
  LauncherSettingsFields& s = m->settings.f;
  // Player 3 gets the same source as player 1, which shows that the swap exchanges two places and
  // does not replace one source number with another everywhere.
  s.SourceP[0] = 2, s.SourceP[1] = 1, s.SourceP[2] = 2;
  s.ControllerTypeP[0] = 1, s.ControllerTypeP[1] = 2;
  s.DeadzoneP[0] = 15, s.DeadzoneP[1] = 30;
  kui_copy_str(s.GuidP[0], sizeof s.GuidP[0], "030000005e040000");
  s.GamepadP[0] = 3;
  m->pointer_device[1] = 4;
  kui_copy_str(m->input.player_pad_name[0], 64, "Pad One");
  m->input.player_gamepad_instance[0] = 2;
  kui_swap_first_two_players(m.get());
  EXPECT_EQ(s.SourceP[0], 1);
  EXPECT_EQ(s.SourceP[1], 2);
  EXPECT_EQ(s.SourceP[2], 2);
  EXPECT_EQ(s.ControllerTypeP[1], 1);
  EXPECT_EQ(s.DeadzoneP[0], 30);
  EXPECT_STREQ(s.GuidP[1], "030000005e040000");
  // The empty pad id moves too. If it stayed behind, both players would claim the same pad.
  EXPECT_STREQ(s.GuidP[0], "");
  EXPECT_EQ(s.GamepadP[1], 3);
  EXPECT_EQ(m->pointer_device[0], 4);
  EXPECT_STREQ(m->input.player_pad_name[1], "Pad One");
  EXPECT_EQ(m->input.player_gamepad_instance[1], 2);

  m->selected_player = 1;
  // After the swap index 1 holds source 2 and a stored pad id, while index 0 has source 1 and no
  // id. The answer follows selected_player.
  EXPECT_TRUE(kui_player_uses_named_gamepad(m.get()));
  m->selected_player = 0;
  EXPECT_FALSE(kui_player_uses_named_gamepad(m.get()));

  // The type follows the source only with checked types and no row list.
  m->host.controller_types_offered = m->host.controller_types_checked = 1;
  // Has to hold first, since with a choice of types in the row the sync leaves the type to the
  // user.
  ASSERT_TRUE(kui_no_controller_type_choice(m.get()));
  // Source 1 turns type 1 into 2, and source 2 turns type 2 into 1. Type 3 belongs to neither
  // pairing and stays, and so does the type of a player whose source is 0.
  const int sync[][3] = {{1, 1, 2}, {2, 2, 1}, {1, 3, 3}, {0, 1, 1}};  // source, type, result
  for (const auto& c : sync) {
    s.SourceP[5] = c[0];
    s.ControllerTypeP[5] = c[1];
    kui_sync_controller_type(m.get(), 5);
    EXPECT_EQ(s.ControllerTypeP[5], c[2]) << c[0] << " " << c[1];
  }
}

// The sink for collected names. It copies the text into a string, because a name function may
// reuse its buffer on the next call. The user pointer must be the vector of strings.
void collect_name(const char* name, void* names) { static_cast<std::vector<std::string>*>(names)->push_back(name); }

// The values of a row are found by running its cycle and noting the names until one repeats. This
// happens on a copy of the model, so opening a list of choices changes no setting.
TEST(SettingsOptions, CollectingValuesLeavesTheModelAlone) {
  auto m = launcher_model(all_offers());
  m->settings.f.VSync = 1;
  LauncherSettings before = m->settings;
  std::vector<std::string> names;
  // From VSync 1 the names are "On", "Off" and "Adaptive". The next step gives "On" again, which
  // ends the walk with 3.
  int n = kui_collect_option_values(m.get(), kui_cycle_vsync, kui_vsync_name, collect_name, &names);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(names, (std::vector<std::string>{"On", "Off", "Adaptive"}));
  EXPECT_EQ(memcmp(&before, &m->settings, sizeof before), 0);
  // A cycle through the input view changes the copy, never the model.
  names.clear();
  // The input state has its own way to the settings words. The copy's view must lead to the copy's
  // words, or this cycle would write into the real model and the comparison below would fail. The
  // names run "few", "many", "many", so the walk ends on a repeat of the last name, not just on a
  // return to the first.
  n = kui_collect_option_values(
      m.get(), [](LauncherModel* s) { s->input.settings[KUI_WORD_DEADZONE] += 5; },
      [](const LauncherModel* s) { return s->input.settings[KUI_WORD_DEADZONE] >= 5 ? "many" : "few"; },
      collect_name, &names);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(memcmp(&before, &m->settings, sizeof before), 0);
  // A name that never repeats stops at 64; a missing part, the sink's user included,
  // collects nothing.
  static int counter;
  // Static so that lambdas without captures can reach it, and reset here so that a repeated run of
  // the test starts from 0 again.
  counter = 0;
  names.clear();
  n = kui_collect_option_values(
      m.get(), [](LauncherModel*) { ++counter; },
      [](const LauncherModel*) {
        // One buffer is overwritten on every call, so the collector has to compare the texts. By
        // address the second name would already look like a repeat.
        static char t[16];
        snprintf(t, sizeof t, "%d", counter);
        return static_cast<const char*>(t);
      },
      collect_name, &names);
  // The limit protects the caller from a cycle that does not come back to a known name, which
  // would otherwise run forever.
  EXPECT_EQ(n, 64);
  names.clear();
  EXPECT_EQ(kui_collect_option_values(m.get(), nullptr, kui_vsync_name, collect_name, &names), 0);
  EXPECT_EQ(kui_collect_option_values(m.get(), kui_cycle_vsync, kui_vsync_name, collect_name, nullptr), 0);
  EXPECT_TRUE(names.empty());
}

// Works out how far to move a popup so that it stays inside its area with a margin. A positive
// shift pulls it back from the far edge, a negative one corrects the near edge.
TEST(SettingsOptions, FittingASpanKeepsAPopupInside) {
  struct Case {
    float a, b, c, d, e, shift;
  };
  // The numbers follow from a margin of 5. In the first row 90 passes 80 - 5 = 75 by 15. In the
  // second the room is 100 - 5 - 90 = 5, which caps the shift, and in the third it would be -1, so
  // nothing moves. In the fourth 95 - 98 = -3.
  const Case cases[] = {
      {100, 90, 10, 80, 5, 15},   // over the far edge: pulled back by the overshoot
      {100, 90, 90, 80, 5, 5},    // ... but never past the room there is
      {100, 90, 96, 80, 5, 0},    // no room at all
      {100, 10, 98, 80, 5, -3},   // over the near edge: a negative shift
      {100, 10, 50, 80, 5, 0},    // inside: no shift
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(kui_layout_fit_span(c.a, c.b, c.c, c.d, c.e), c.shift) << c.b << " " << c.c;
}

// Without defaults from the host there is nothing to restore, so the request leaves the question
// closed instead of asking and then doing nothing.
TEST(SettingsOptions, RestoreDefaultsAsksOnlyWhenTheHostGaveDefaults) {
  auto m = launcher_model(LauncherHostConfig{});
  kui_request_restore_defaults(m.get());
  EXPECT_FALSE(m->restore_defaults_open);
  LauncherSettings defaults{};
  LauncherHostConfig h{};
  // The config points at the local block, which is declared before the model and so outlives it.
  h.default_settings = &defaults;
  auto d = launcher_model(h);
  EXPECT_TRUE(kui_defaults_available(d.get()));
  kui_request_restore_defaults(d.get());
  EXPECT_TRUE(d->restore_defaults_open);
  // Cancelling closes the question, and the defaults stay available for a later request.
  kui_cancel_restore_defaults(d.get());
  EXPECT_FALSE(d->restore_defaults_open);
}

}  // namespace
