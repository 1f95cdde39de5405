// The settings rows' operations on the model's working settings copy.
#include "kestrel-ui/model/settings_options.h"

#include "kestrel-ui/model/text_util.h"

#include <algorithm>
#include <cstring>

namespace {

// Both bounds are inclusive. Callers that index with the result first make sure the list has an
// entry, because with hi = -1 a value of 0 would come back as -1.
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// (value + 1) modulo n, as a true modulo so that a stray stored value also lands in 0..n-1.
int next_mod(int v, int n) { return ((v % n) + 1 + n) % n; }

// The value after v in a fixed cycle; a value not in it becomes otherwise.
template <size_t N>
int next_in(const int (&values)[N], int v, int otherwise) {
  // The modulo wraps the last entry to the first, so in kAudioRates 48000 is followed by 32040.
  for (size_t i = 0; i < N; ++i)
    if (values[i] == v) return values[(i + 1) % N];
  return otherwise;
}

template <size_t N>
bool listed(const int (&values)[N], int v) {
  for (int x : values)
    if (x == v) return true;
  return false;
}

// A null table and a count of zero or less both mean "no list". Callers test this before they use
// count - 1 as a bound or count as a divisor.
bool has_list(const char* const* names, int count) { return names && count > 0; }

// Whatever nonzero value is stored counts as on, so a stray 7 turns to 0 and the word holds just 0
// or 1 afterwards.
void toggle(int32_t& word) { word = word ? 0 : 1; }

// Both overloads hand out a reference into the model itself, so a write through the second one
// changes the working copy at once. Neither tests m; the caller has to do that first.
const LauncherSettingsFields& S(const LauncherModel* m) { return m->settings.f; }
LauncherSettingsFields& S(LauncherModel* m) { return m->settings.f; }

const char* const kBuiltinAspects[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kBuiltinScreenModels[4] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kFullscreenNames[3] = {"Off", "Borderless", "Exclusive"};
// In these tables the order is the order of the cycle, which is why 32040 may stand before 32000.
const int kAudioRates[] = {32040, 32000, 44100, 48000};
const int kWindowWidths[] = {960, 1280, 1600, 1920};
// The rates after the leading 0 must stay ascending, because kui_presentation_rate_count stops at
// the first one above the limit. That function also has the table's length, 7, written into its
// loop. 0 is the entry shown as "Display refresh".
const int kPresentationRates[] = {0, 90, 120, 144, 165, 240, 360};
const int kRewindDepths[] = {50, 100, 150, 200};
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const int kAntialiasing[] = {0, 2, 4, 8};

bool host_aspect_list(const LauncherModel* m) { return has_list(m->host.aspect_names, m->host.aspect_count); }

}  // namespace

// ---------------------------------------------------------------------------
// Window and display.

void kui_set_window_scale(LauncherModel* m, int n) {
  // The scale can be changed only with Fullscreen at 0; in the other modes the stored scale is
  // left as it was.
  if (m && S(m).Fullscreen == 0) S(m).WindowScale = clampi(n, 1, 6);
}

void kui_cycle_window_scale(LauncherModel* m) {
  if (!m || S(m).Fullscreen != 0) return;
  int& v = S(m).WindowScale;
  // Steps 1 to 6 and back to 1. A stored 0, a negative value and a value above 6 all restart at 1.
  v = v >= 0 && v <= 5 ? v + 1 : 1;
}

void kui_set_fullscreen(LauncherModel* m, int n) {
  if (m) S(m).Fullscreen = clampi(n, 0, 2);
}

void kui_cycle_fullscreen(LauncherModel* m) {
  if (!m) return;
  int& v = S(m).Fullscreen;
  // A negative value counts as Off and goes to Borderless, and one above 2 counts as Exclusive and
  // goes to Off. That agrees with the clamped name kui_fullscreen_name shows.
  v = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

void kui_toggle_fullscreen(LauncherModel* m) {
  // Exclusive also turns to Off, and turning on picks Borderless, so two toggles starting from 2
  // end at 1.
  if (m) S(m).Fullscreen = S(m).Fullscreen == 0 ? 1 : 0;
}

const char* kui_fullscreen_name(const LauncherModel* m) {
  return m ? kFullscreenNames[clampi(S(m).Fullscreen, 0, 2)] : "";
}

void kui_toggle_linear_filtering(LauncherModel* m) {
  if (!m) return;
  toggle(S(m).LinearFiltering);
  // Linear filtering and the scaler exclude each other. Turning linear on drops the scaler;
  // turning it off leaves the scaler word alone.
  if (S(m).LinearFiltering && m->host.scaler_offered) S(m).Scaler = 0;
}

// Two words hold one choice of three: Nearest (both 0), Linear (LinearFiltering 1), Sharp
// fractional (Scaler 1), then Nearest again. Scaler is tested first, so if both words are set the
// step clears both.
void kui_cycle_scaler(LauncherModel* m) {
  if (!m || !m->host.scaler_offered) return;
  LauncherSettingsFields& s = S(m);
  if (s.Scaler) {
    s.Scaler = s.LinearFiltering = 0;
  } else if (s.LinearFiltering) {
    s.LinearFiltering = 0;
    s.Scaler = 1;
  } else {
    s.LinearFiltering = 1;
  }
}

// Tests the scaler before linear filtering, the same precedence as kui_cycle_scaler, so the name
// shown is the state the next step starts from.
const char* kui_scaler_name(const LauncherModel* m) {
  if (m && S(m).Scaler) return "Sharp fractional";
  if (m && S(m).LinearFiltering) return "Linear";
  return "Nearest";
}

void kui_toggle_affine_smoothing(LauncherModel* m) {
  if (m && m->host.affine_smoothing_offered) toggle(S(m).AffineSmoothing);
}

void kui_toggle_frame_blend(LauncherModel* m) {
  if (m && m->host.frame_blend_offered) toggle(S(m).FrameBlend);
}

void kui_set_run_ahead(LauncherModel* m, int n) {
  if (m && m->host.run_ahead_offered) S(m).RunAhead = clampi(n, 0, 4);
}

void kui_cycle_window_size(LauncherModel* m) {
  // A stored 0 is displayed as 960, and the fallback of 1280 is the width that follows it.
  if (m) S(m).WindowSize = next_in(kWindowWidths, S(m).WindowSize, 1280);
}

const char* kui_window_size_text(const LauncherModel* m) {
  // The text lives in one static buffer, so the returned pointer shows the newest call's text. The
  // other functions here that format a number work the same way, each with a buffer of its own.
  static char text[32];
  if (!m) return "";
  int w = S(m).WindowSize > 0 ? S(m).WindowSize : 960;
  int aspect = S(m).DisplayAspect;
  // Multiplies before dividing to keep the integer result close: 1280 gives 720 at 16:9, 548 at
  // 21:9 and 960 at 4:3. Every aspect above 1 is measured as 21:9.
  int h = aspect == 1 ? w * 9 / 16 : aspect > 1 ? w * 9 / 21 : w * 3 / 4;
  // The two escaped bytes are the UTF-8 multiplication sign. The space after them also ends the
  // hex escape, which would otherwise take in a following hex digit.
  snprintf(text, sizeof text, "%d \xC3\x97 %d", w, h);
  return text;
}

void kui_cycle_screen_layout(LauncherModel* m) {
  if (!m || !has_list(m->host.screen_layout_names, m->host.screen_layout_count)) return;
  int n = m->host.screen_layout_count;
  // Clamps before stepping, so the step starts from the layout whose name is on show. With three
  // layouts a stray 9 counts as 2 and moves to 0.
  S(m).ScreenLayout = (clampi(S(m).ScreenLayout, 0, n - 1) + 1) % n;
}

const char* kui_screen_layout_name(const LauncherModel* m) {
  if (!m || !has_list(m->host.screen_layout_names, m->host.screen_layout_count)) return "Default";
  const char* name = m->host.screen_layout_names[clampi(S(m).ScreenLayout, 0, m->host.screen_layout_count - 1)];
  return name ? name : "Default";
}

// 4:3 is allowed whatever the mask holds, and even with a null model. Only bits 1 and 2 of the
// mask are looked at: a mask of 4 allows 0 and 2.
bool kui_aspect_allowed(const LauncherModel* m, int i) {
  if (i == 0) return true;
  return m && (i == 1 || i == 2) && (m->host.aspect_mask & (1u << i));
}

int kui_aspect_choice_count(const LauncherModel* m) {
  if (!m) return 0;
  // A host's own list of names takes precedence, and the mask is then not consulted.
  if (host_aspect_list(m)) return m->host.aspect_count;
  // An empty mask means there is no aspect choice at all, not a single 4:3 one.
  // kui_cycle_aspect_mode and kui_aspect_mode_name then fall back to the Widescreen word.
  if (!m->host.aspect_mask) return 0;
  int n = 0;
  for (int i = 0; i < 3; ++i) n += kui_aspect_allowed(m, i);
  return n;
}

// Index 0 fits both cases: it is the first entry of a host's list, and 4:3, which
// kui_aspect_allowed accepts under every mask.
int kui_first_aspect(const LauncherModel*) { return 0; }

void kui_cycle_display_aspect(LauncherModel* m) {
  if (!m) return;
  LauncherSettingsFields& s = S(m);
  // With adaptive widescreen on in fullscreen the picked aspect is left alone; in a window it can
  // still be changed.
  if (m->host.widescreen_modes_offered && s.AdaptiveWidescreen && s.Fullscreen) return;
  if (host_aspect_list(m)) {
    int n = m->host.aspect_count;
    s.DisplayAspect = (clampi(s.DisplayAspect, 0, n - 1) + 1) % n;
  } else if (m->host.aspect_mask) {
    int v = clampi(s.DisplayAspect, 0, 2);
    // Three steps are enough to come back to the start, and 0 is allowed, so the loop ends on an
    // allowed aspect. With a mask of 4, 0 skips 1 and lands on 2, and the next call goes back to
    // 0.
    for (int step = 0; step < 3; ++step) {
      v = (v + 1) % 3;
      if (kui_aspect_allowed(m, v)) break;
    }
    s.DisplayAspect = v;
  }
}

const char* kui_display_aspect_name(const LauncherModel* m) {
  if (m && host_aspect_list(m)) {
    const char* name = m->host.aspect_names[clampi(S(m).DisplayAspect, 0, m->host.aspect_count - 1)];
    return name ? name : "";
  }
  return m ? kBuiltinAspects[clampi(S(m).DisplayAspect, 0, 2)] : "";
}

void kui_toggle_fixed_widescreen(LauncherModel* m) {
  if (m && m->host.widescreen_offered) toggle(S(m).Widescreen);
}

void kui_toggle_adaptive_aspect(LauncherModel* m) {
  if (m && m->host.widescreen_modes_offered) toggle(S(m).AdaptiveWidescreen);
}

// Walks one chain of modes. With aspect choices it goes through them in order, then to Adaptive if
// the host offers it, then back to the first. Without choices the chain is Native, 16:9 fixed,
// Adaptive, leaving out what the host does not offer.
void kui_cycle_aspect_mode(LauncherModel* m) {
  if (!m) return;
  LauncherSettingsFields& s = S(m);
  const bool modes = m->host.widescreen_modes_offered != 0;
  const int choices = kui_aspect_choice_count(m);
  if (s.AdaptiveWidescreen && modes) {
    // Adaptive is the last link, so leaving it goes back to the start of the chain: the first
    // aspect, or Native where there are no choices.
    s.AdaptiveWidescreen = 0;
    if (choices > 0)
      s.DisplayAspect = kui_first_aspect(m);
    else
      s.Widescreen = 0;
    return;
  }
  if (choices > 0) {
    // Stays -1 when no later aspect exists, which marks the end of the list. In a host list of
    // three, a stored 2 finds none.
    int next = -1;
    if (host_aspect_list(m)) {
      if (s.DisplayAspect + 1 < m->host.aspect_count) next = std::max(0, s.DisplayAspect + 1);
    } else {
      // The lower bound of 0 turns a stray negative value into the first aspect. With a mask of 4
      // and aspect 0, 1 is refused and 2 is taken.
      for (int v = std::max(0, s.DisplayAspect + 1); v <= 2 && next < 0; ++v)
        if (kui_aspect_allowed(m, v)) next = v;
    }
    // Going to Adaptive leaves DisplayAspect at the last choice; it is set to the first one when
    // Adaptive is left again.
    if (next >= 0)
      s.DisplayAspect = next;
    else if (modes)
      s.AdaptiveWidescreen = 1;
    else
      s.DisplayAspect = kui_first_aspect(m);
    return;
  }
  if (m->host.widescreen_offered && s.Widescreen == 0) {
    s.Widescreen = 1;
  } else if (modes) {
    // The fixed mode is cleared as Adaptive is set, so one mode is on at a time and the chain
    // continues to Native afterwards.
    s.Widescreen = 0;
    s.AdaptiveWidescreen = 1;
  } else {
    s.Widescreen = 0;
  }
}

const char* kui_aspect_mode_name(const LauncherModel* m) {
  if (!m) return "Native";
  if (m->host.widescreen_modes_offered && S(m).AdaptiveWidescreen) return "Adaptive";
  // Adaptive is checked before this, and the Widescreen word counts only where there is no aspect
  // list, the same order as in kui_cycle_aspect_mode.
  if (kui_aspect_choice_count(m) == 0) return S(m).Widescreen ? "16:9 fixed" : "Native";
  return kui_display_aspect_name(m);
}

void kui_adjust_cells(LauncherModel* m, int delta) {
  if (!m || !m->row || !m->row->cells) return;
  // 0 stands for the default of 8 cells, so the first step of +1 stores 9 and the first step of -1
  // stores 7. The clamp below starts at 1, so an adjustment does not bring the 0 back.
  int v = S(m).CellCount == 0 ? 8 : S(m).CellCount;
  S(m).CellCount = clampi(v + delta, 1, 16);
}

const char* kui_cells_text(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  int v = S(m).CellCount;
  snprintf(text, sizeof text, "%d cells", v == 0 ? 8 : clampi(v, 1, 16));
  return text;
}

// ---------------------------------------------------------------------------
// Renderer.

namespace {

// The host describes its renderers in one of three ways: a table of ids, a table of names alone,
// or neither, which means the built-in pair. Ids are tested first throughout. The pointer alone
// decides here, so an id table with a count of 0 still selects this way and offers no renderer.
bool renderer_ids(const LauncherModel* m) { return m->host.renderer_ids != nullptr; }
bool renderer_names(const LauncherModel* m) { return has_list(m->host.renderer_names, m->host.renderer_count); }

int renderer_n(const LauncherModel* m) {
  if (renderer_ids(m)) return std::max(0, m->host.renderer_count);
  if (renderer_names(m)) return m->host.renderer_count;
  return 2;
}

// The platform row's names are used only when both are present, so the pair is not mixed with the
// built-in names. Every index other than 0 gives the second name.
const char* builtin_renderer_name(const LauncherModel* m, int i) {
  const char* const* row_names = m && m->row ? m->row->renderer_names : nullptr;
  if (row_names && row_names[0] && row_names[1]) return i == 0 ? row_names[0] : row_names[1];
  return i == 0 ? "Software" : "OpenGL";
}

}  // namespace

int kui_renderer_count(const LauncherModel* m) { return m ? renderer_n(m) : 0; }

bool kui_renderer_choice_offered(const LauncherModel* m) {
  return m && m->host.renderer_offered && renderer_n(m) > 0;
}

// Derives the id text from the index. Code that changes RendererIndex under an id table has to
// call this afterwards, or kui_normalize_renderer would later restore the renderer the old text
// names.
void kui_sync_renderer_name(LauncherModel* m) {
  if (!m) return;
  int i = S(m).RendererIndex;
  const char* id = renderer_ids(m) && i >= 0 && i < m->host.renderer_count ? m->host.renderer_ids[i] : nullptr;
  // Clears the whole field first, so a shorter id leaves no bytes of a longer one behind it.
  memset(S(m).Renderer, 0, sizeof S(m).Renderer);
  kui_copy_str(S(m).Renderer, sizeof S(m).Renderer, id);
}

void kui_normalize_renderer(LauncherModel* m) {
  if (!m) return;
  LauncherSettingsFields& s = S(m);
  // With ids the stored text decides and the index is looked up from it, so a choice survives a
  // host that reorders its table. Empty or unknown text selects entry 0, and the sync then writes
  // that entry's id over it.
  if (renderer_ids(m)) {
    int found = 0;
    if (s.Renderer[0])
      for (int i = 0; i < m->host.renderer_count; ++i)
        if (m->host.renderer_ids[i] && strncmp(m->host.renderer_ids[i], s.Renderer, sizeof s.Renderer) == 0) {
          found = i;
          break;
        }
    s.RendererIndex = found;
    kui_sync_renderer_name(m);
  } else if (renderer_names(m)) {
    // With names alone a valid index is kept. An index out of range goes to the first name
    // containing "OpenGL", matched with case, or to 0 if no name does.
    if (s.RendererIndex < 0 || s.RendererIndex >= m->host.renderer_count) {
      s.RendererIndex = 0;
      for (int i = 0; i < m->host.renderer_count; ++i)
        if (m->host.renderer_names[i] && strstr(m->host.renderer_names[i], "OpenGL")) {
          s.RendererIndex = i;
          break;
        }
    }
  } else {
    s.RendererIndex = s.RendererIndex ? 1 : 0;
  }
}

const char* kui_renderer_name(const LauncherModel* m, int i) {
  if (!m) return "";
  if (renderer_ids(m)) {
    if (i < 0 || i >= m->host.renderer_count) return "";
    // The names are parallel to the ids and use the same index. A null or empty name falls back to
    // the id itself.
    if (m->host.renderer_names && m->host.renderer_names[i] && m->host.renderer_names[i][0])
      return m->host.renderer_names[i];
    return m->host.renderer_ids[i] ? m->host.renderer_ids[i] : "";
  }
  if (renderer_names(m)) {
    if (i < 0 || i >= m->host.renderer_count) return "";
    return m->host.renderer_names[i] ? m->host.renderer_names[i] : "";
  }
  return builtin_renderer_name(m, i);
}

const char* kui_renderer_name_current(const LauncherModel* m) {
  if (!m) return "";
  int i = S(m).RendererIndex;
  // Only a host with names alone has the index clamped for display. Under an id table an index out
  // of range gives an empty name.
  if (!renderer_ids(m) && renderer_names(m)) i = clampi(i, 0, m->host.renderer_count - 1);
  return kui_renderer_name(m, i);
}

void kui_set_renderer(LauncherModel* m, int i) {
  if (!m || !m->host.renderer_offered) return;
  int n = renderer_n(m);
  if (n <= 0) return;
  // An index out of range is moved to the nearest end, not refused. The sync then brings the id
  // text in line, leaving it empty when the host has no ids.
  S(m).RendererIndex = clampi(i, 0, n - 1);
  kui_sync_renderer_name(m);
}

// An id that is not in the table leaves the choice unchanged. A match goes through
// kui_set_renderer, so it takes effect only where the host offers the renderer choice.
void kui_set_renderer_by_id(LauncherModel* m, const char* id) {
  if (!m || !renderer_ids(m) || !id || !*id) return;
  for (int i = 0; i < m->host.renderer_count; ++i)
    if (m->host.renderer_ids[i] && strcmp(m->host.renderer_ids[i], id) == 0) {
      kui_set_renderer(m, i);
      return;
    }
}

void kui_cycle_renderer(LauncherModel* m) {
  if (!m || !m->host.renderer_offered) return;
  int& v = S(m).RendererIndex;
  int n = renderer_n(m);
  if (renderer_ids(m)) {
    // An id table may come with a count of 0, which would make the modulo divide by zero. A name
    // list has at least one entry by the test in has_list.
    if (n < 1) return;
    v = next_mod(v, n);
    kui_sync_renderer_name(m);
  } else if (renderer_names(m)) {
    v = next_mod(v, n);
  } else {
    v = v ? 0 : 1;
  }
}

const char* kui_renderer_note(const LauncherModel* m) { return m ? m->host.renderer_note : ""; }

const char* kui_renderer_id_text(const LauncherModel* m) { return m ? S(m).Renderer : ""; }

// ---------------------------------------------------------------------------
// Rendering.

int kui_vsync_mode_count(const LauncherModel* m) { return m && m->host.vsync_extra_mode ? 4 : 3; }

void kui_set_vsync(LauncherModel* m, int n) {
  if (!m || !m->host.vsync_offered) return;
  // A mode out of range is ignored, not clamped: 4 has no effect unless the host has the extra
  // mode.
  if (n >= 1 && n <= kui_vsync_mode_count(m)) S(m).VSync = n;
}

void kui_cycle_vsync(LauncherModel* m) {
  if (!m || !m->host.vsync_offered) return;
  int n = kui_vsync_mode_count(m);
  int& v = S(m).VSync;
  // Modes count from 1, so with three of them 3 wraps to 1. A value out of range, such as 0, is
  // shown as "On", and the step after On is 2, Off.
  v = v >= 1 && v <= n ? v % n + 1 : 2;
}

void kui_toggle_vsync(LauncherModel* m) {
  // Adaptive and VRR count as on, so they go to Off; from Off the toggle returns to plain On, not
  // to the earlier mode.
  if (m && m->host.vsync_offered) S(m).VSync = S(m).VSync == 2 ? 1 : 2;
}

const char* kui_vsync_name(const LauncherModel* m) {
  switch (m ? S(m).VSync : 0) {
    case 3: return "Adaptive";
    case 4: return "VRR";
    case 2: return "Off";
    default: return "On";
  }
}

// Asks the mod provider anew on each call and returns the first enabled feature that turns vsync
// off, or null when there is none. The name is copied to a static buffer because the feature
// record is local to the loop.
const char* kui_vsync_override_mod_name(const LauncherModel* m) {
  static char name[128];
  const KestrelLauncherCModProvider* p = m ? m->host.mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get) return nullptr;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModFeature f;
    // Each record starts zeroed, so a field the provider leaves unfilled does not carry over from
    // the feature before it.
    memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user_data, i, &f)) continue;
    // Ends both fixed-size texts by force, so the copy below stops inside the record even if the
    // provider filled them to the last byte.
    f.name[sizeof f.name - 1] = 0;
    f.id[sizeof f.id - 1] = 0;
    if (f.enabled && f.vsync_off) {
      kui_copy_str(name, sizeof name, f.name[0] ? f.name : f.id);
      return name;
    }
  }
  return nullptr;
}

void kui_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  int v = clampi(S(m).Supersampling, 1, 4);
  // After the clamp the cycle is 1, 2, 3, 4, 1. A stored 0 is shown as 1x and so moves to 2.
  S(m).Supersampling = v % 4 + 1;
}

const char* kui_supersampling_text(const LauncherModel* m) {
  static char text[24];
  if (!m) return "";
  int v = S(m).Supersampling;
  snprintf(text, sizeof text, "%dx", v > 1 ? clampi(v, 1, 4) : 1);
  return text;
}

void kui_cycle_antialiasing(LauncherModel* m) {
  // A value outside the table is shown as "On", and its next step is Off.
  if (m) S(m).Antialiasing = next_in(kAntialiasing, S(m).Antialiasing, 0);
}

const char* kui_antialiasing_name(const LauncherModel* m) {
  if (!m) return "";
  switch (S(m).Antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

namespace {
bool texture_filter_list(const LauncherModel* m) {
  // Values and names are parallel tables, so both must be present before either is used.
  return m->host.texture_filter_values && m->host.texture_filter_names && m->host.texture_filter_count > 0;
}
}  // namespace

// Finds the position of a stored value, since the setting holds the host's own number and not a
// list index. The result is -1 for an unknown value and also when there is no list.
int kui_texture_filter_index(const LauncherModel* m, int value) {
  if (!m || !texture_filter_list(m)) return -1;
  for (int i = 0; i < m->host.texture_filter_count; ++i)
    if (m->host.texture_filter_values[i] == value) return i;
  return -1;
}

int kui_normalize_texture_filter(const LauncherModel* m, int value) {
  if (!m || !texture_filter_list(m)) return value ? 1 : 0;
  // Gives back a value to store, not an index, and leaves the model as it is. An unknown value
  // becomes the host's first one; without a list the result is 0 or 1.
  return kui_texture_filter_index(m, value) >= 0 ? value : m->host.texture_filter_values[0];
}

void kui_cycle_texture_filter(LauncherModel* m) {
  if (!m) return;
  int& v = S(m).TextureFilter;
  if (!texture_filter_list(m)) {
    v = v ? 0 : 1;
    return;
  }
  int i = kui_texture_filter_index(m, v);
  v = m->host.texture_filter_values[i < 0 ? 0 : (i + 1) % m->host.texture_filter_count];
}

const char* kui_texture_filter_name(const LauncherModel* m) {
  if (m && texture_filter_list(m)) {
    int i = std::max(0, kui_texture_filter_index(m, S(m).TextureFilter));
    const char* name = m->host.texture_filter_names[i];
    return name ? name : "";
  }
  if (!m) return "";
  return S(m).TextureFilter ? "Bilinear" : "Nearest";
}

void kui_cycle_fmv_filter(LauncherModel* m) {
  if (!m || !m->host.fmv_filter_offered) return;
  int& v = S(m).FmvFilter;
  // Runs 1 to 4 and back to 1. Values out of range also go to 1, just as 4 does, and share its
  // name, "Bicubic".
  v = v >= 1 && v <= 3 ? v + 1 : 1;
}

const char* kui_fmv_filter_name(const LauncherModel* m) {
  switch (m ? S(m).FmvFilter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

// Picks the platform row's list, or the four built-in names when the row has none. The count is at
// least 1 either way, so callers can clamp to count - 1 and take a modulo without testing it.
// count may be null.
const char* const* kui_screen_models(const LauncherModel* m, int* count) {
  const KuiPlatformRow* row = m ? m->row : nullptr;
  if (row && row->screen_models && row->screen_model_count >= 1) {
    if (count) *count = row->screen_model_count;
    return row->screen_models;
  }
  if (count) *count = 4;
  return kBuiltinScreenModels;
}

int kui_screen_model_count(const LauncherModel* m) {
  int n = 0;
  kui_screen_models(m, &n);
  return n;
}

const char* kui_screen_model_name_at(const LauncherModel* m, int i) {
  int n = 0;
  const char* const* names = kui_screen_models(m, &n);
  const char* name = names[clampi(i, 0, n - 1)];
  return name ? name : "";
}

void kui_cycle_screen_model(LauncherModel* m) {
  if (!m) return;
  int n = kui_screen_model_count(m);
  S(m).ScreenModel = (clampi(S(m).ScreenModel, 0, n - 1) + 1) % n;
}

void kui_set_screen_model(LauncherModel* m, int i) {
  if (!m || !m->host.screen_model_offered) return;
  S(m).ScreenModel = i < 0 ? 0 : std::min(i, kui_screen_model_count(m) - 1);
}

const char* kui_screen_model_name(const LauncherModel* m) {
  return m ? kui_screen_model_name_at(m, S(m).ScreenModel) : "";
}

void kui_toggle_scanlines(LauncherModel* m) {
  if (!m || !m->host.scanlines_offered) return;
  toggle(S(m).Scanlines);
  // Turning scanlines on with a strength of 0 would draw nothing to see, so 50 is filled in.
  // Another stored strength survives being switched off and on.
  if (S(m).Scanlines && S(m).ScanlineStrength == 0) S(m).ScanlineStrength = 50;
}

void kui_set_scanline_strength(LauncherModel* m, int n) {
  if (m && m->host.scanlines_offered) S(m).ScanlineStrength = clampi(n, 1, 100);
}

int kui_scanline_strength(const LauncherModel* m) {
  int v = m ? S(m).ScanlineStrength : 0;
  // A strength out of range, such as 0 or 120, reads as 50 without being stored.
  return v >= 1 && v <= 100 ? v : 50;
}

bool kui_skip_fmvs_offered(const LauncherModel* m) { return m && m->host.video_offer_flag_a; }
bool kui_linear_filtering_removed(const LauncherModel* m) {
  return m && (m->host.video_offer_flag_b || (m->row && m->row->row_flag_g));
}
bool kui_frame_interpolation_needs_renderer(const LauncherModel* m) { return m && m->host.video_offer_flag_c; }

void kui_toggle_frame_interpolation(LauncherModel* m) {
  if (m) toggle(S(m).FrameInterpolation);
}

int kui_presentation_rate_count(const LauncherModel* m) {
  // A display rate that is not known (below 1) counts as 240, which offers six entries. A 144 Hz
  // display gets four: 0, 90, 120 and 144.
  int limit = m && m->host.display_max_rate >= 1 ? m->host.display_max_rate : 240;
  int n = 1;
  while (n < 7 && kPresentationRates[n] <= limit) ++n;
  return n;
}

void kui_cycle_presentation_target(LauncherModel* m) {
  if (!m) return;
  int n = kui_presentation_rate_count(m);
  // A display below 90 Hz leaves just "Display refresh", so there is nothing to step to.
  if (n < 2) return;
  // A stored rate that is not on offer counts as entry 0: with 240 stored on a 144 Hz display, the
  // next step is 90.
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (kPresentationRates[i] == S(m).PresentationRate) at = i;
  S(m).PresentationRate = kPresentationRates[(at + 1) % n];
}

const char* kui_presentation_target_text(const LauncherModel* m) {
  static char text[24];
  if (!m) return "";
  int v = S(m).PresentationRate;
  if (v == 0) return "Display refresh";
  snprintf(text, sizeof text, "%d fps", v);
  return text;
}

void kui_toggle_auto_quality(LauncherModel* m) {
  if (m && m->host.auto_quality_offered) toggle(S(m).AutoQuality);
}

bool kui_render_thread_offered(const LauncherModel* m) {
  return m && m->host.render_thread_offered && S(m).RendererIndex == 1;
}

// The stored switch keeps its value while another renderer is selected; it merely reads as off
// until index 1 is chosen again.
bool kui_render_thread_enabled(const LauncherModel* m) { return kui_render_thread_offered(m) && S(m).RenderThread; }

// Requires both tables and a positive count. The functions below index the tables on the strength
// of this test.
bool kui_internal_resolution_offered(const LauncherModel* m) {
  return m && m->host.internal_resolution_offered && m->host.internal_resolution_names &&
         m->host.internal_resolution_values && m->host.internal_resolution_count > 0;
}

int kui_internal_resolution_count(const LauncherModel* m) {
  // The 0 returned for a null model is also what guards the callers: their loops and range checks
  // then fail before m is used.
  return kui_internal_resolution_offered(m) ? m->host.internal_resolution_count : 0;
}

const char* kui_internal_resolution_name(const LauncherModel* m, int i) {
  if (i < 0 || i >= kui_internal_resolution_count(m)) return "";
  const char* name = m->host.internal_resolution_names[i];
  return name ? name : "";
}

int kui_internal_resolution_index(const LauncherModel* m) {
  int n = kui_internal_resolution_count(m);
  for (int i = 0; i < n; ++i)
    if (m->host.internal_resolution_values[i] == S(m).InternalResolution) return i;
  return -1;
}

const char* kui_internal_resolution_current(const LauncherModel* m) {
  int i = kui_internal_resolution_index(m);
  return i < 0 ? "" : kui_internal_resolution_name(m, i);
}

void kui_set_internal_resolution(LauncherModel* m, int i) {
  // Takes a list position but stores the host's value for it. A position out of range changes
  // nothing.
  if (i >= 0 && i < kui_internal_resolution_count(m)) S(m).InternalResolution = m->host.internal_resolution_values[i];
}

const char* kui_internal_resolution_note(const LauncherModel* m) {
  return kui_internal_resolution_offered(m) ? m->host.internal_resolution_note : nullptr;
}

void kui_normalize_internal_resolution(LauncherModel* m) {
  if (kui_internal_resolution_offered(m) && kui_internal_resolution_index(m) < 0)
    S(m).InternalResolution = m->host.internal_resolution_values[0];
}

void kui_set_shader_preset(LauncherModel* m, const char* path) {
  if (!m || !m->host.shader_offered) return;
  memset(S(m).Shader, 0, sizeof S(m).Shader);
  kui_copy_str(S(m).Shader, sizeof S(m).Shader, path);
  // A preset brings its output method and renderer 1 with it. The index has to be set before the
  // sync, which derives the id text from it. An empty path only clears the preset.
  if (S(m).Shader[0]) {
    S(m).OutputMethod = 2;
    S(m).RendererIndex = 1;
    kui_sync_renderer_name(m);
  }
}

void kui_clear_shader_preset(LauncherModel* m) {
  // Only the path is cleared; the output method and the renderer that came with the preset stay
  // selected.
  if (m && m->host.shader_offered) memset(S(m).Shader, 0, sizeof S(m).Shader);
}

// ---------------------------------------------------------------------------
// Audio and game.

void kui_cycle_audio_freq(LauncherModel* m) {
  if (m) S(m).AudioFreq = next_in(kAudioRates, S(m).AudioFreq, 32000);
}

void kui_adjust_volume(LauncherModel* m, int delta) {
  if (m) S(m).Volume = clampi(S(m).Volume + delta, 0, 100);
}

bool kui_hq_spu_offered(const LauncherModel* m) { return m && m->host.audio_page_flag; }

void kui_toggle_hq_spu(LauncherModel* m) {
  if (m) toggle(S(m).HqSpu);
}

void kui_toggle_skip_fmvs(LauncherModel* m) {
  if (m) toggle(S(m).SkipFmvs);
}

void kui_toggle_aux_setting(LauncherModel* m) {
  if (m) toggle(S(m).AuxToggle);
}

void kui_cycle_language(LauncherModel* m) {
  if (!m || !has_list(m->host.language_names, m->host.language_count)) return;
  int n = m->host.language_count;
  S(m).Language = next_mod(S(m).Language, n);
}

const char* kui_language_name(const LauncherModel* m) {
  if (!m || !has_list(m->host.language_names, m->host.language_count)) return "";
  const char* name = m->host.language_names[clampi(S(m).Language, 0, m->host.language_count - 1)];
  return name ? name : "";
}

void kui_toggle_rewind(LauncherModel* m) {
  if (m && m->host.rewind_offered) toggle(S(m).RewindEnabled);
}

void kui_cycle_rewind_depth(LauncherModel* m) {
  // A depth outside the table is displayed as 50, and the fallback of 100 is the step after that.
  // The interval below pairs 15 and 30 in the same way.
  if (m && m->host.rewind_offered) S(m).RewindDepth = next_in(kRewindDepths, S(m).RewindDepth, 100);
}

const char* kui_rewind_depth_text(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  int v = S(m).RewindDepth;
  snprintf(text, sizeof text, "%d", listed(kRewindDepths, v) ? v : 50);
  return text;
}

void kui_cycle_rewind_interval(LauncherModel* m) {
  if (m && m->host.rewind_offered) S(m).RewindInterval = next_in(kRewindIntervals, S(m).RewindInterval, 30);
}

const char* kui_rewind_interval_text(const LauncherModel* m) {
  static char text[16];
  if (!m) return "";
  int v = S(m).RewindInterval;
  snprintf(text, sizeof text, "%d", listed(kRewindIntervals, v) ? v : 15);
  return text;
}

void kui_cycle_deadzone(LauncherModel* m) {
  if (!m) return;
  // Rounds down to a multiple of 5 and then adds 5: 12 becomes 15, and 50 becomes 55, which wraps
  // to 0.
  int v = clampi(S(m).DeadzoneP[0], 0, 50) / 5 * 5 + 5;
  if (v > 50) v = 0;
  // Both players get the same value, worked out from the first player's, which is also the one the
  // text shows.
  S(m).DeadzoneP[0] = S(m).DeadzoneP[1] = v;
}

const char* kui_deadzone_text(const LauncherModel* m) {
  static char text[8];
  if (!m) return "";
  snprintf(text, sizeof text, "%d%%", clampi(S(m).DeadzoneP[0], 0, 50));
  return text;
}

bool kui_defaults_available(const LauncherModel* m) { return m && m->defaults_present; }

void kui_request_restore_defaults(LauncherModel* m) {
  // Only opens the question; the settings are not touched here.
  if (kui_defaults_available(m)) m->restore_defaults_open = true;
}

void kui_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->restore_defaults_open = false;
}

// ---------------------------------------------------------------------------
// Players.

bool kui_no_controller_type_choice(const LauncherModel* m) {
  // True means there is no list to choose from, which includes a null model and a platform row
  // without types.
  return !m || !m->row || !m->row->controller_types || m->row->controller_type_count <= 0;
}

void kui_sync_controller_type(LauncherModel* m, int player) {
  if (!m || !m->host.controller_types_offered || !m->host.controller_types_checked ||
      !kui_no_controller_type_choice(m))
    return;
  int p = clampi(player, 0, 7);
  int& type = S(m).ControllerTypeP[p];
  // Type 3 is kept whatever the source; the other types follow it.
  if (type == 3) return;
  // The numbers cross over: source 1 gives type 2 and source 2 gives type 1. Other sources leave
  // the type as it was.
  if (S(m).SourceP[p] == 1) type = 2;
  else if (S(m).SourceP[p] == 2) type = 1;
}

void kui_swap_first_two_players(LauncherModel* m) {
  if (!m) return;
  LauncherSettingsFields& s = S(m);
  // Everything that belongs to a player has to move together, the settings as well as the live
  // gamepad and pointer state, or a player would keep the other's device. A new per-player field
  // that follows its player needs a swap here too.
  std::swap(s.SourceP[0], s.SourceP[1]);
  std::swap(s.ControllerTypeP[0], s.ControllerTypeP[1]);
  std::swap(s.DeadzoneP[0], s.DeadzoneP[1]);
  std::swap(s.GuidP[0], s.GuidP[1]);
  std::swap(s.GamepadP[0], s.GamepadP[1]);
  std::swap(m->pointer_device[0], m->pointer_device[1]);
  std::swap(m->input.player_gamepad_instance[0], m->input.player_gamepad_instance[1]);
  std::swap(m->input.player_pad_name[0], m->input.player_pad_name[1]);
}

bool kui_player_uses_named_gamepad(const LauncherModel* m) {
  if (!m) return false;
  int p = clampi(m->selected_player, 0, 7);
  // Needs a gamepad source and a non-empty GUID; source 2 alone is not enough.
  return S(m).SourceP[p] == 2 && S(m).GuidP[p][0];
}

// ---------------------------------------------------------------------------
// Other.

int kui_collect_option_values(const LauncherModel* m, KuiOptionCycleFn cycle, KuiOptionNameFn name,
                              KuiOptionSinkFn sink, void* user) {
  // The copy and the name table are shared by all calls. The names given to the sink last only
  // until the next call, and a call made from inside the sink would overwrite the list being
  // built.
  static LauncherModel scratch;
  static char names[64][64];
  if (!m || !cycle || !name || !sink || !user) return 0;
  // Cycling runs on this copy, so the real settings stay put. The copy is shallow: host tables are
  // still shared, and a cycle function may change only the model's own fields.
  scratch = *m;
  // The copy's input view must point into the copy, or a cycle that goes
  // through it would change the real model's settings.
  scratch.input.settings = scratch.settings.words;
  scratch.input_platform.controls = scratch.controls;
  scratch.input.platform = &scratch.input_platform;
  scratch.input_hooks.user = &scratch;
  // Hooks are attached only if the real model has them, and they then refer to the copy.
  scratch.input.hooks = m->input.hooks ? &scratch.input_hooks : nullptr;
  int count = 0;
  // The limit matches the name table and ends a cycle whose names do not repeat.
  while (count < 64) {
    const char* n = name(&scratch);
    if (!n) n = "";
    bool repeat = false;
    // Compares with every earlier name, not just the first, because a stray value may not come
    // round again. Antialiasing stored as 3 gives On, Off, 2x, 4x, 8x and stops at the second Off.
    // Names that agree in their first 63 characters count as the same.
    for (int i = 0; i < count && !repeat; ++i) repeat = strncmp(names[i], n, 63) == 0;
    if (repeat) break;
    kui_copy_str(names[count], sizeof names[count], n);
    sink(names[count], user);
    ++count;
    cycle(&scratch);
  }
  return count;
}

// Returns how far to move the view c..d so that the span a..b, with margin e on both sides, fits
// in it: positive towards the end, negative towards the start, 0 if it fits already.
float kui_layout_fit_span(float a, float b, float c, float d, float e) {
  float end = b + e;
  if (end > d) {
    // The move is limited so that the span's start, less the margin, stays in view. For a = 10, b
    // = 200, c = 0, d = 100, e = 5 the end is 105 over, but the room is 5, so the result is 5.
    float room = a - e - c;
    return room > 0 ? std::min(end - d, room) : 0;
  }
  // The span starts before the view: a = 20, b = 50, c = 40, d = 140, e = 5 gives 15 - 40 = -25.
  return c > a - e ? (a - e) - c : 0;
}
