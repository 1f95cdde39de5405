// The display and audio pages: which layout a host gets, the rows the offers
// switch on, the FMV and rewind states, the HD pack name, the volume buttons
// and the soundtrack chooser's preview.
#include "kestrel-ui/screens/audio_settings.h"
#include "kestrel-ui/screens/host_system.h"
#include "kestrel-ui/screens/display_settings.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/page_draw_hooks.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using screens_test::make_model;

namespace {

// Stands in for a host's soundtrack provider: the functions match the slots of the C table and
// ignore the user pointer, so their state has to be static. That state outlives a test, which is
// why a test that depends on the list or the chosen id sets it first.
struct Packs {
  static std::vector<KestrelLauncherCSoundtrack> list;
  static std::string current;
  static int count(void*) { return static_cast<int>(list.size()); }
  static int get(void*, int i, KestrelLauncherCSoundtrack* out) {
    // An index outside the list answers 0 and leaves the caller's record untouched.
    if (i < 0 || i >= static_cast<int>(list.size())) return 0;
    *out = list[i];
    return 1;
  }
  // The pointer goes into the string's own buffer, so it holds only until the chosen id changes
  // again.
  static const char* selected(void*) { return current.c_str(); }
  static void select(void*, const char* id) { current = id; }
};
std::vector<KestrelLauncherCSoundtrack> Packs::list;
std::string Packs::current;

class SettingsPagesTest : public screens_test::Harness {
 protected:
  // A fresh model per test keeps host offers and settings from leaking from one test into the
  // next. The harness is set up first, since the frames are drawn through it.
  void SetUp() override {
    Harness::SetUp();
    m_ = make_model(nullptr, nullptr);
  }
  // Draws the page in one harness frame. Tests that redraw and then expect a text to be gone rely
  // on the log describing the latest frame.
  void display() {
    frame([&] { draw_display_controls(m_.get(), theme_); });
  }
  void audio() {
    frame([&] { draw_audio_controls(m_.get(), theme_); });
  }
  std::unique_ptr<LauncherModel> m_;
};

}  // namespace

TEST_F(SettingsPagesTest, HostWithoutOffersGetsTheShortLayout) {
  LauncherHostConfig& h = m_->host;
  EXPECT_FALSE(kui_enhanced_display_offered(m_.get()));
  display();
  EXPECT_TRUE(logged("Linear filtering"));
  EXPECT_FALSE(logged("Rewind"));
  // One offer is enough: rewind alone turns the answer of kui_enhanced_display_offered around and
  // brings the longer layout.
  h.rewind_offered = 1;
  EXPECT_TRUE(kui_enhanced_display_offered(m_.get()));
  // The rows hang on the offer, not on the setting: buffer and interval are still drawn while
  // rewind itself is switched off.
  m_->settings.f.RewindEnabled = 0;
  display();
  EXPECT_TRUE(logged("Rewind buffer"));
  EXPECT_TRUE(logged("Rewind interval"));
}

TEST_F(SettingsPagesTest, FmvFilteringShowsNearestWhileAntialiasingIsOff) {
  m_->host.antialiasing_offered = 1;
  m_->host.fmv_filter_offered = 1;
  // Turning antialiasing off does not take the FMV row away; the row stays and reads "Nearest".
  m_->settings.f.Antialiasing = 0;
  display();
  EXPECT_TRUE(logged("FMV filtering"));
  EXPECT_TRUE(logged("Nearest"));
}

TEST_F(SettingsPagesTest, VrrRowOnlyWhenPermitted) {
  m_->host.vsync_offered = 1;
  m_->host.rewind_offered = 1;  // the full layout has the VSync combo
  // The stored value is 4 in both frames, so the permission flag alone decides whether "VRR" may
  // appear. A stored mode the host does not permit must not be shown by that name.
  m_->settings.f.VSync = 4;
  display();
  EXPECT_TRUE(logged("VSync"));
  EXPECT_FALSE(logged("VRR"));
  m_->host.vsync_extra_mode = 1;
  display();
  EXPECT_TRUE(logged("VRR"));
}

// The host record's video offer flags and audio page flag (and the platform
// row's flag) bring or take away their rows.
TEST_F(SettingsPagesTest, HostFlagsBringAndRemoveTheirRows) {
  // A changed copy, so the platform row that other models use stays as it is. It is a local that
  // one case points its model at; the next case replaces that model while the copy is still alive.
  KuiPlatformRow row = *m_->row;
  row.row_flag_g = 1;
  struct Case {
    const char* what;
    // A std::function and not a plain function pointer, because one case captures the local row.
    std::function<void(LauncherModel*)> set;
    bool audio_page;
    const char* row;
    bool shown;
  } cases[] = {
      {"no skip-FMVs offer", [](LauncherModel*) {}, false, "Skip FMVs", false},
      {"skip FMVs offered", [](LauncherModel* m) { m->host.video_offer_flag_a = 1; }, false, "Skip FMVs", true},
      {"linear filtering kept", [](LauncherModel*) {}, false, "Linear filtering", true},
      {"the host removes linear filtering", [](LauncherModel* m) { m->host.video_offer_flag_b = 1; }, false,
       "Linear filtering", false},
      {"the row removes linear filtering", [&](LauncherModel* m) { m->row = &row; }, false, "Linear filtering",
       false},
      {"interpolation with the first renderer",
       [](LauncherModel* m) {
         // With the offer alone the switch is there for renderer 0; the next two cases add the
         // flag that ties it to the renderer.
         m->host.presentation_target_offered = 1;
         m->settings.f.RendererIndex = 0;
       },
       false, "Frame interpolation", true},
      {"interpolation tied to the renderer",
       [](LauncherModel* m) {
         // The same offer with the tie set: renderer 0 now loses the row.
         m->host.presentation_target_offered = m->host.video_offer_flag_c = 1;
         m->settings.f.RendererIndex = 0;
       },
       false, "Frame interpolation", false},
      {"tied, with another renderer",
       [](LauncherModel* m) {
         // Differs from the case before in the renderer index alone, which shows that the tie
         // hides the row for renderer 0 and not for renderer 1.
         m->host.presentation_target_offered = m->host.video_offer_flag_c = 1;
         m->settings.f.RendererIndex = 1;
       },
       false, "Frame interpolation", true},
      {"no high-quality SPU offer", [](LauncherModel*) {}, true, "High-quality SPU", false},
      {"high-quality SPU offered", [](LauncherModel* m) { m->host.audio_page_flag = 1; }, true, "High-quality SPU",
       true},
  };
  for (const Case& c : cases) {
    // Rebuilt for every case, so a flag set by an earlier one cannot bring a row into a later one.
    m_ = make_model(nullptr, nullptr);
    c.set(m_.get());
    if (c.audio_page)
      audio();
    else
      display();
    EXPECT_EQ(logged(c.row), c.shown) << c.what;
  }
  m_ = make_model(nullptr, nullptr);
  // The skip-FMVs offer counts as an enhanced display offer by itself, without rewind.
  m_->host.video_offer_flag_a = 1;
  EXPECT_TRUE(kui_enhanced_display_offered(m_.get()));
}

// "Scanline strength" and "Presentation target" go with the scanlines and
// frame-interpolation words, offered switch or not, in their places: after the
// shader row, before VSync; the short layout has neither.
TEST_F(SettingsPagesTest, StrengthAndPresentationTargetFollowTheirWords) {
  struct Case {
    const char* what;
    bool full;     // a renderer-side offer (rewind) takes the full layout
    bool offered;  // the scanlines and frame-interpolation switches
    bool tied;     // frame interpolation tied to the renderer, renderer 0
    bool on;       // both words
    // The first is whether the two switches are expected before the tie is considered, the second
    // whether the strength and target rows are.
    bool switches, rows;
  } cases[] = {
      {"offered, on", true, true, false, true, true, true},
      {"offered, off", true, true, false, false, true, false},
      {"not offered, on", true, false, false, true, false, true},
      {"not offered, off", true, false, false, false, false, false},
      {"interpolation hidden by the renderer, on", true, true, true, true, true, true},
      {"short layout, on", false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    m_ = make_model(nullptr, nullptr);
    LauncherHostConfig& h = m_->host;
    h.rewind_offered = c.full;
    // Both are offered in every case, including the one that expects the short layout, so they do
    // not bring the full layout by themselves. They supply the neighbours for the order checks
    // below.
    h.vsync_offered = h.shader_offered = 1;
    h.scanlines_offered = h.presentation_target_offered = c.offered;
    h.video_offer_flag_c = c.tied;
    m_->settings.f.RendererIndex = 0;
    // The words are set even where the switches are not offered: the "not offered, on" case has to
    // show the two dependent rows without their switches.
    m_->settings.f.Scanlines = m_->settings.f.FrameInterpolation = c.on;
    display();
    EXPECT_EQ(logged("Scanlines"), c.switches) << c.what;
    // The tie removes the interpolation switch but not the presentation target: in the tied case
    // this expects false while the rows below are still expected.
    EXPECT_EQ(logged("Frame interpolation"), c.switches && !c.tied) << c.what;
    EXPECT_EQ(logged("Scanline strength"), c.rows) << c.what;
    EXPECT_EQ(logged("Presentation target"), c.rows) << c.what;
    // Without the rows, find would return npos, the largest size_t, and the order comparisons
    // would mean nothing.
    if (!c.rows) continue;
    // The log is in drawing order, so the offset of a text's first occurrence stands for its place
    // on the page.
    size_t shader = log_.find("Shader"), strength = log_.find("Scanline strength"),
           target = log_.find("Presentation target"), vsync = log_.find("VSync");
    EXPECT_LT(shader, strength) << c.what;
    EXPECT_LT(strength, target) << c.what;
    EXPECT_LT(target, vsync) << c.what;
  }
}

// A separator at the very end does not count, as nothing follows it: "a/b/" is cut at the slash
// before "b" and keeps its own trailing slash. A backslash separates like a slash, and a name
// without separators is returned whole.
TEST(HdPackNameTest, ShownFromTheLastSeparatorWithSomethingBehindIt) {
  EXPECT_EQ(kui_hd_pack_shown_name("a/b/c"), "c");
  EXPECT_EQ(kui_hd_pack_shown_name("a/b/"), "b/");
  EXPECT_EQ(kui_hd_pack_shown_name("abc"), "abc");
  EXPECT_EQ(kui_hd_pack_shown_name("a\\b"), "b");
  EXPECT_EQ(kui_hd_pack_shown_name(""), "");
}

TEST_F(SettingsPagesTest, VolumeButtonsStepByFiveWithinRange) {
  struct Case {
    int start;
    const char* button;
    // The value expected after one click. 100 + 5 is held at 100, and 3 - 5 = -2 is held at 0.
    int end;
  } cases[] = {{100, "+", 100}, {3, "-", 0}, {50, "+", 55}, {50, "-", 45}};
  for (const Case& c : cases) {
    m_->settings.f.Volume = c.start;
    ImGuiWindow* w = nullptr;
    // The page has to be drawn once before the lookup, as ImGui creates the window on its first
    // use and the next line reads its ID.
    audio();
    w = ImGui::FindWindowByName("harness");
    // Rebuilds the button's ID the way ImGui does: the window's ID seeds "vol", and that seeds the
    // label. It breaks if the page pushes another ID around the buttons.
    ImGuiID id = ImHashStr(c.button, 0, ImHashStr("vol", 0, w->ID));
    ImVec2 at;
    ASSERT_TRUE(find_item_id("harness", id, [&] { audio(); }, &at)) << c.button;
    // The page is redrawn during the click, because ImGui handles a press and its release as the
    // button is submitted.
    click_at(at, [&] { audio(); });
    EXPECT_EQ(m_->settings.f.Volume, c.end) << c.start << c.button;
  }
}

// The volume between its buttons, centred in its 74-pixel field and on their
// 30-pixel row.
TEST_F(SettingsPagesTest, VolumeSitsBetweenItsButtons) {
  kui_apply_theme_style(theme_);  // the launcher's frame padding
  m_->settings.f.Volume = 100;
  audio();
  audio();
  const ImRect* minus = item_box("-");
  const ImRect* plus = item_box("+");
  ASSERT_NE(minus, nullptr);
  ASSERT_NE(plus, nullptr);
  EXPECT_FLOAT_EQ(minus->GetWidth(), 32);
  EXPECT_FLOAT_EQ(minus->GetHeight(), 30);
  // A gap of 6, the 74-pixel field and another gap of 6: 86 pixels between the buttons.
  EXPECT_FLOAT_EQ(plus->Min.x - minus->Max.x, 6 + 74 + 6);
  ImRect value;
  ASSERT_TRUE(text_box("100%", &value));
  // 37 is half of the 74-pixel field, so the text's centre belongs 43 pixels right of the minus
  // button, give or take 1.5.
  EXPECT_NEAR(value.GetCenter().x, minus->Max.x + 6 + 37, 1.5f);
  EXPECT_NEAR(value.GetCenter().y, minus->GetCenter().y, 1.5f);
}

TEST_F(SettingsPagesTest, EnableSoundOnlyWhenTheHostSystemOffersIt) {
  audio();
  EXPECT_FALSE(logged("Enable sound"));
  // Zeroed, so it offers nothing: having a host system registered is not enough to bring the
  // switch.
  KuiHostSystem host{};
  kui_set_host_system(&host);
  audio();
  EXPECT_FALSE(logged("Enable sound"));
  host.sound_switch_offered = 1;
  // Starts switched on, so that the click below has a visible effect: the setting must go from 1
  // to 0.
  m_->settings.f.EnableAudio = 1;
  audio();
  audio();
  EXPECT_TRUE(logged("Enable sound"));
  const ImRect* box = item_box("##host_sound_enabled");
  ASSERT_NE(box, nullptr);
  click_at(box->GetCenter(), [&] { audio(); });
  // The registered pointer refers to a local of this test, so it is withdrawn before that local
  // goes out of scope.
  kui_set_host_system(nullptr);
  EXPECT_EQ(m_->settings.f.EnableAudio, 0);
}

TEST_F(SettingsPagesTest, SoundtrackPreview) {
  Packs::list.clear();
  KestrelLauncherCSoundtrack a{};
  strcpy(a.id, "orchestral");
  memset(a.label, 'L', sizeof a.label);  // unterminated: cut at its field
  Packs::list.push_back(a);
  // Filled by position: user pointer, count, get, selected, select, then three slots left null.
  KestrelLauncherCSoundtrackProvider p{nullptr, Packs::count, Packs::get, Packs::selected, Packs::select, nullptr,
                                       nullptr, nullptr};
  m_->host.soundtrack_provider = &p;
  // No id chosen gives the general text, even though the list holds a pack.
  Packs::current = "";
  EXPECT_EQ(kui_managed_soundtrack_preview(m_.get()), "Installed pack music");
  // An id that matches no entry is reported as not installed; it does not fall back to the text
  // for an empty choice.
  Packs::current = "gone";
  EXPECT_EQ(kui_managed_soundtrack_preview(m_.get()), "Previously selected soundtrack (not installed)");
  Packs::current = "orchestral";
  // The label has no terminator, so 127 characters are expected back: the field's last byte is
  // given up instead of reading on into the next field.
  EXPECT_EQ(kui_managed_soundtrack_preview(m_.get()), std::string(127, 'L'));
  KestrelLauncherCSoundtrackProvider partial = p;
  // The chosen id is still "orchestral", which the full provider resolved above. The general text
  // now shows that a provider without a select slot is not consulted for its choice.
  partial.select = nullptr;  // incomplete: no chooser
  m_->host.soundtrack_provider = &partial;
  EXPECT_EQ(kui_managed_soundtrack_preview(m_.get()), "Installed pack music");
  // The model belongs to the fixture and outlives the provider tables on this stack, so the
  // pointer is cleared.
  m_->host.soundtrack_provider = nullptr;
}

// The music-import button hands the picker the type's texts cut at their
// fields, even when the host filled a field to its last byte.
TEST_F(SettingsPagesTest, MusicImportCutsTheTypesTextsAtTheirFields) {
  // Static, so that the callback below can fill them without a capture; a lambda with captures
  // does not convert to the C function pointer that the table holds.
  static std::vector<std::string> patterns;
  static std::string title, description;
  patterns.clear();
  KestrelLauncherCContentProvider content{};
  content.type_count = [](void*) { return 1; };
  content.type_get = [](void*, int i, KestrelLauncherCCustomContentType* t) {
    if (i) return 0;
    // Fills the whole record first, which also leaves junk in its non-text members; the two import
    // numbers are therefore set back to 0 below.
    memset(t, 'x', sizeof *t);  // every text runs to the end of its field
    memset(t->name, 'n', sizeof t->name);
    memcpy(t->patterns, "*.", 2);
    memset(t->patterns + 2, 'p', sizeof t->patterns - 2);
    memset(t->filter_description, 'f', sizeof t->filter_description);
    t->import_folder = t->import_direct = 0;
    return 1;
  };
  // Has to equal the type's name as read from its unterminated field, 95 characters with the last
  // byte left out, for the provider and the content type to match.
  const std::string pack_type(95, 'n');
  KestrelLauncherCSoundtrackProvider p{nullptr, Packs::count, Packs::get, Packs::selected, Packs::select, nullptr,
                                       pack_type.c_str(), nullptr};
  Packs::list.clear();
  m_->host.msu1_offered = 1;
  m_->host.soundtrack_provider = &p;
  m_->host.content_provider = &content;
  KuiNativePickers pickers{};
  pickers.available = [](void*) { return true; };
  // Records the request in strings of its own, so the checks do not depend on the caller's buffers
  // after the call. It returns 0 without writing a path.
  pickers.open_file = [](void*, const char* t, const char* const* list, int count, const char* d, char*, size_t) {
    title = t;
    patterns.assign(list, list + count);
    description = d ? d : "";
    return 0;
  };
  kui_set_native_pickers(&pickers);
  audio();
  audio();
  const ImRect* button = item_box("Import music pack...");
  ASSERT_NE(button, nullptr);
  click_at(button->GetCenter(), [&] { audio(); });
  kui_set_native_pickers(nullptr);
  m_->host.soundtrack_provider = nullptr;
  m_->host.content_provider = nullptr;
  EXPECT_EQ(title, "Import music pack");
  // "*." and 125 letters make 127 characters, and the text arrives as a single pattern.
  EXPECT_EQ(patterns, std::vector<std::string>{"*." + std::string(125, 'p')});
  EXPECT_EQ(description, std::string(127, 'f'));
}

// The MSU-1 help mark belongs to a host without a soundtrack provider; a
// provider that lacks a slot shows neither the chooser nor the mark.
TEST_F(SettingsPagesTest, MsuHelpMarkOnlyWithoutASoundtrackProvider) {
  m_->host.msu1_offered = 1;
  m_->msu1.help = "Put the .msu file beside the ROM.";
  audio();
  EXPECT_TRUE(logged("(?)"));
  // The null fifth slot is select, so the provider is present but incomplete.
  KestrelLauncherCSoundtrackProvider partial{nullptr, Packs::count, Packs::get, Packs::selected, nullptr,
                                             nullptr, nullptr, nullptr};
  m_->host.soundtrack_provider = &partial;
  audio();
  // The incomplete provider costs the page its chooser and help mark, while the MSU-1 switch
  // itself stays.
  EXPECT_TRUE(logged("Enable MSU-1 music"));
  EXPECT_FALSE(logged("(?)"));
  EXPECT_FALSE(logged("Soundtrack"));
  m_->host.soundtrack_provider = nullptr;
}

TEST_F(SettingsPagesTest, MsuRowsFollowTheSoundtrackList) {
  KuiSoundtrackEntry list[2] = {{"orig", "Original"}, {"remix", "Remix"}};
  m_->host.msu1_offered = 1;
  m_->host.soundtracks = list;
  m_->host.soundtrack_count = 2;
  // The setting holds the id; the page is expected to show the label that goes with it, "Remix".
  strcpy(m_->settings.f.Msu1Soundtrack, "remix");
  audio();
  EXPECT_TRUE(logged("Enable MSU-1 music"));
  EXPECT_TRUE(logged("Remix"));
  EXPECT_FALSE(logged("(not set)"));  // a chosen soundtrack: no path line
  // With an empty id and no entry for it, the preview falls back to "Custom..." and the path line
  // appears.
  m_->settings.f.Msu1Soundtrack[0] = 0;
  audio();
  EXPECT_TRUE(logged("Custom..."));
  EXPECT_TRUE(logged("(not set)"));
  // A row whose id is empty is the one chosen while no id is: its label is
  // the preview.
  KuiSoundtrackEntry with_empty[2] = {{"", "Pack music"}, {"remix", "Remix"}};
  // The count set above stays 2, so the replacement array needs two entries as well.
  m_->host.soundtracks = with_empty;
  audio();
  EXPECT_TRUE(logged("Pack music")) << log_;
  EXPECT_FALSE(logged("Custom..."));
}

TEST(PageHooksTest, TitlePagesAreInstalled) {
  // Zeroed first, so a draw pointer that is set afterwards can only come from the call.
  KuiLauncherPageHooks h{};
  kui_page_draw_hooks(&h);
  EXPECT_NE(h.game.draw, nullptr);
  EXPECT_NE(h.controller.draw, nullptr);
  EXPECT_NE(h.video.draw, nullptr);
  EXPECT_NE(h.audio.draw, nullptr);
  EXPECT_NE(h.controller_config.draw, nullptr);
}

namespace {
// A mod provider with one feature and one option. The callbacks copy the two records out whenever
// they are asked, so a test edits the fields and sees the change in the next frame.
struct BufferProvider {
  KestrelLauncherCModProvider table{};
  KestrelLauncherCModFeature feature{};
  KestrelLauncherCModOption option{};
  static BufferProvider& of(void* u) { return *static_cast<BufferProvider*>(u); }
  BufferProvider() {
    // The table points back at this very object; a copy would carry a table that still reads the
    // original's records.
    table.user_data = this;
    table.feature_count = [](void*) { return 1; };
    table.feature_get = [](void* u, int i, KestrelLauncherCModFeature* out) {
      if (i) return 0;
      *out = of(u).feature;
      return 1;
    };
    table.feature_option_get = [](void* u, const char*, const char*, int i, KestrelLauncherCModOption* out) {
      if (i) return 0;
      *out = of(u).option;
      return 1;
    };
    // Setting and enabling report success but store nothing, so the option text changes only when
    // a test writes it.
    table.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
    table.feature_enable = [](void*, const char*, const char*, int) { return 1; };
    strcpy(feature.id, "psx.audio.low-latency");
    strcpy(feature.package_id, "low-latency-audio");
    feature.enabled = 1;
    feature.option_count = 1;
    strcpy(option.key, "target_ms");
    strcpy(option.value, "60");
    option.type = 2;
    // These bounds and the step make up the shape the buffer row expects; the test widens the
    // maximum to 200 to lose the row.
    option.minimum = 20;
    option.maximum = 180;
    option.step = 5;
  }
};
}  // namespace

// The audio page's buffer row belongs to feature "psx.audio.low-latency" of
// package "low-latency-audio" (the swapped pair is some other feature). Its
// control is the audio-latency slider of the settings rows, the same one the
// mod option rows draw.
TEST_F(SettingsPagesTest, AudioBufferRowOnlyForItsExactBounds) {
  BufferProvider bp;
  m_->host.mod_provider = &bp.table;
  audio();
  EXPECT_TRUE(logged("Audio Buffer"));
  EXPECT_TRUE(logged("Applies at next game start."));
  EXPECT_TRUE(logged("60 ms - Experimental")) << log_;  // the slider's caption
  EXPECT_TRUE(logged("Reset to Defaults"));
  // The option's text as a whole decimal number, shown unclamped; other text
  // starts from the minimum, as the option's number field does.
  struct {
    const char* text;
    const char* caption;
  } values[] = {{"500", "500 ms - More reserve"},
                {"40x", "20 ms - Experimental / Unstable"},
                {"abc", "20 ms - Experimental / Unstable"},
                {"4294967336", "20 ms - Experimental / Unstable"}};
  // 4294967336 is 2^32 + 40, so a reader that wrapped to 32 bits would show 40 ms, as would one
  // that stopped at the "x" of "40x". Both must give the minimum, 20. 500 lies above the maximum
  // of 180 and is still captioned as 500.
  for (const auto& v : values) {
    strcpy(bp.option.value, v.text);
    audio();
    EXPECT_TRUE(logged(v.caption)) << v.text << "\n" << log_;
  }
  strcpy(bp.option.value, "60");
  // Text and ids are valid again, so the wider maximum is the one reason for the row to go.
  bp.option.maximum = 200;
  audio();
  EXPECT_FALSE(logged("Audio Buffer"));
  // The bounds are put back before the ids are changed, so each check has a single cause.
  bp.option.maximum = 180;
  strcpy(bp.feature.id, "low-latency-audio");
  strcpy(bp.feature.package_id, "psx.audio.low-latency");
  audio();
  EXPECT_FALSE(logged("Applies at next game start."));
  // The right package with another feature id: one matching half of the pair is not enough.
  strcpy(bp.feature.package_id, "low-latency-audio");
  strcpy(bp.feature.id, "other");
  audio();
  EXPECT_FALSE(logged("Applies at next game start."));
  m_->host.mod_provider = nullptr;
}
