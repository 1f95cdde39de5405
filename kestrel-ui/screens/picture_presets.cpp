/*
 * Applies one of two picture presets, names the one in force, and answers which video options the
 * host and the platform offer. A table gives the value of each runtime option under both presets,
 * and kui_runtime_option_find looks a row up through the host's mod provider. Counting, writing
 * and comparing all use that lookup, so an option the provider lacks is passed over by all three.
 * Applying writes the runtime options first and the model's display settings after them, and the
 * label is found by comparing those same values again.
 */
#include "kestrel-ui/screens/picture_presets.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/screens/mods_glue.h"

#include <cstring>

#define P "psx.runtime.settings"
// A row holds the package, the feature (null matches any), the option key and the values for
// preset 0 and preset 1. Rows 0 to 15 are walked by loops, while row 16, the internal resolution,
// is handled apart, so a new row belongs before it and the constants 16 and 17 have to follow. A
// row with equal values, such as the crt_filter one, sets the same value under either preset.
const PicturePresetRow kui_picture_preset_rows[17] = {
    {P, nullptr, "video.antialiasing", "false", "true"},
    {P, nullptr, "video.texture_filtering", "nearest", "bilinear"},
    {P, nullptr, "video.fmv_filter", "nearest", "bicubic"},
    {P, nullptr, "video.geometry_correction", "false", "true"},
    {P, nullptr, "video.perspective_texturing", "false", "true"},
    {P, nullptr, "video.antialiasing_mode", "off", "fxaa_hq"},
    {P, nullptr, "video.dithering", "on", "fine"},
    {P, nullptr, "video.texture_lod", "off", "mipmap"},
    {P, nullptr, "video.anisotropic_filtering", "1", "16"},
    {P, nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {P, nullptr, "video.accurate_blending", "true", "true"},
    {P, nullptr, "video.bloom", "0", "0"},
    {P, nullptr, "video.post_shader", "", ""},
    {P, nullptr, "video.crt_filter", "raw", "raw"},
    {P, nullptr, "video.scanlines", "false", "false"},
    {P, nullptr, "video.supersample", "1", "1"},
    {P, nullptr, "video.internal_resolution", "1x", "4x"},
};
#undef P

namespace {
const KestrelLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->host.mod_provider : nullptr; }
const PicturePresetRow& resolution_row() { return kui_picture_preset_rows[16]; }

// When this holds, the host's own list decides the resolution and table row 16 is left out of
// counting, writing and comparing.
bool host_resolution_list(const LauncherModel* m) {
  return m->host.internal_resolution_offered && m->host.internal_resolution_values &&
         m->host.internal_resolution_count > 0;
}

// Returns the position in the host's list, not the id: with ids 1, 720 and 1080, asking for 1080
// gives 2. An id that is not listed gives -1.
int choice_with_id(const LauncherModel* m, int id) {
  if (!host_resolution_list(m)) return -1;
  for (int i = 0; i < m->host.internal_resolution_count; ++i)
    if (m->host.internal_resolution_values[i] == id) return i;
  return -1;
}
}  // namespace

bool kui_option_accepts_value(LauncherModel* m, const KestrelLauncherCModFeature* f, const KestrelLauncherCModOption* o,
                              const char* value) {
  // Only options of type 1 have a list of choices to check against; any value passes for the
  // others.
  if (o->type != 1) return true;
  const KestrelLauncherCModProvider* p = provider(m);
  // Without a way to read the choices the value cannot be confirmed, so it is refused.
  if (!p || !p->feature_choice_get) return false;
  for (int i = 0; i < o->choice_count; ++i) {
    KestrelLauncherCModChoice c{};
    if (p->feature_choice_get(p->user_data, f->package_id, f->id, o->key, i, &c) && !strcmp(c.value, value))
      return true;
  }
  return false;
}

// Fills f and o as it searches, so their contents count only when the result is true; after false
// they may hold the last entry looked at.
bool kui_runtime_option_find(LauncherModel* m, const PicturePresetRow* row, KestrelLauncherCModFeature* f,
                             KestrelLauncherCModOption* o) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get) return false;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; ++i) {
    if (!p->feature_get(p->user_data, i, f)) continue;
    if (strcmp(f->package_id, row->package_id) != 0) continue;
    if (row->feature_id && strcmp(f->id, row->feature_id) != 0) continue;
    for (int j = 0; j < f->option_count; ++j) {
      if (!p->feature_option_get(p->user_data, f->package_id, f->id, j, o)) continue;
      if (strcmp(o->key, row->option_id) != 0) continue;
      // The first option with the right key settles the search, even if it is read-only; later
      // features are not tried.
      if (o->read_only) return false;
      // Both values must be accepted, so the option can be switched either way. If fmv_filter is a
      // choice option listing nearest but not bicubic, the row counts as not found and neither
      // preset touches it.
      return kui_option_accepts_value(m, f, o, row->preset0) && kui_option_accepts_value(m, f, o, row->preset1);
    }
  }
  return false;
}

int kui_picture_preset_option_count(LauncherModel* m) {
  KestrelLauncherCModFeature f{};
  KestrelLauncherCModOption o{};
  int n = 0;
  // The bool result adds 0 or 1 to the count.
  for (int i = 0; i < 16; ++i) n += kui_runtime_option_find(m, &kui_picture_preset_rows[i], &f, &o);
  if (!host_resolution_list(m) && kui_runtime_option_find(m, &resolution_row(), &f, &o)) ++n;
  return n;
}

int kui_resolution_choice_index(LauncherModel* m, bool high) { return m ? choice_with_id(m, high ? 1080 : 1) : -1; }

// Both ends are required. If the host lists only one of the two ids, the presets leave the
// resolution alone, because the list also rules out table row 16.
bool kui_resolution_presets_available(LauncherModel* m) {
  return m && choice_with_id(m, 1) >= 0 && choice_with_id(m, 1080) >= 0;
}

bool kui_picture_presets_available(LauncherModel* m) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!p || !p->feature_option_get || !p->feature_set_option) return false;
  // The host's renderer-choice flag alone: a host may list no renderers.
  if (!kui_game_image_settled(m) || !m->host.renderer_offered) return false;
  // A preset needs something to change: the pair of host resolutions or at least one option found.
  return kui_resolution_presets_available(m) || kui_picture_preset_option_count(m) > 0;
}

// Returns the number of options written, or -1 as soon as the provider refuses one. Rows before
// the refusal stay written: a refusal at row 3 leaves rows 0 to 2 changed.
int kui_picture_preset_write(LauncherModel* m, int preset) {
  const KestrelLauncherCModProvider* p = provider(m);
  // A provider without the operation that writes options offers no presets:
  // nothing is written, as where it cannot find them.
  if (!p || !p->feature_set_option) return 0;
  int written = 0;
  auto write = [&](const PicturePresetRow& row, const char* value) {
    KestrelLauncherCModFeature f{};
    KestrelLauncherCModOption o{};
    // An option that is not found is skipped and does not count as a failure, hence true without
    // raising written.
    if (!kui_runtime_option_find(m, &row, &f, &o)) return true;
    if (!p->feature_set_option(p->user_data, f.package_id, f.id, o.key, value)) return false;
    ++written;
    return true;
  };
  for (int i = 0; i < 16; ++i)
    if (!write(kui_picture_preset_rows[i], preset ? kui_picture_preset_rows[i].preset1 : kui_picture_preset_rows[i].preset0))
      return -1;
  if (!host_resolution_list(m) && !write(resolution_row(), preset ? "4x" : "1x")) return -1;
  return written;
}

bool kui_picture_preset_apply(LauncherModel* m, int preset) {
  if (!kui_picture_presets_available(m)) return false;
  // The options go first because they can fail; on a refusal the renderer and the display settings
  // below are still as they were.
  if (kui_picture_preset_write(m, preset) < 0) {
    kui_mod_error_set(m);
    return false;
  }
  if (kui_resolution_presets_available(m)) kui_set_internal_resolution(m, kui_resolution_choice_index(m, preset == 1));
  kui_set_renderer(m, 1);
  // These fields and the renderer are what kui_picture_preset_label tests as base. Setting a
  // different value here without changing that test would make the label read Custom right after
  // applying.
  m->settings.f.DisplayAspect = 0;
  m->settings.f.Widescreen = 0;
  m->settings.f.FrameInterpolation = 0;
  m->settings.f.ThreadRows[1] = 0;
  kui_verify_bios_when_required(m);
  return true;
}

// The flags are only ever cleared, so the caller has to start both as true. An fmv_filter of
// bicubic clears is0 and leaves is1; a crt_filter other than raw clears both. A result of 0 means
// no option was compared and the flags are unchanged.
int kui_picture_preset_current(LauncherModel* m, bool* is0, bool* is1) {
  int n = 0;
  auto check = [&](const PicturePresetRow& row, const char* v0, const char* v1) {
    KestrelLauncherCModFeature f{};
    KestrelLauncherCModOption o{};
    if (!kui_runtime_option_find(m, &row, &f, &o)) return;
    ++n;
    if (strcmp(o.value, v0) != 0) *is0 = false;
    if (strcmp(o.value, v1) != 0) *is1 = false;
  };
  for (int i = 0; i < 16; ++i) check(kui_picture_preset_rows[i], kui_picture_preset_rows[i].preset0,
                                     kui_picture_preset_rows[i].preset1);
  // The null test comes first because host_resolution_list dereferences m.
  if (m && !host_resolution_list(m)) check(resolution_row(), "1x", "4x");
  return n;
}

const char* kui_picture_preset_label(LauncherModel* m) {
  if (!kui_picture_presets_available(m)) return "Custom";
  bool is0 = true, is1 = true;
  kui_picture_preset_current(m, &is0, &is1);
  const LauncherSettingsFields& s = m->settings.f;
  bool base = s.RendererIndex == 1 && s.DisplayAspect == 0 && s.Widescreen == 0 && s.FrameInterpolation == 0 &&
              s.ThreadRows[1] == 0;
  if (kui_resolution_presets_available(m)) {
    // Compares positions in the host's list, which is what kui_resolution_choice_index returns.
    int chosen = kui_internal_resolution_index(m);
    is0 = is0 && chosen == kui_resolution_choice_index(m, false);
    is1 = is1 && chosen == kui_resolution_choice_index(m, true);
  }
  // Both flags can hold at once, for example when bloom is the only option found and stands at 0,
  // since its row has equal values. The order of the tests then gives Faithful.
  if (base && is0) return "Faithful";
  if (base && is1) return "Best";
  return "Custom";
}

// The internal-resolution offer stands for internal resolution and
// supersampling alike (a list of resolutions, or the supersampling factor).
bool kui_enhanced_display_offered(const LauncherModel* m) {
  if (!m) return false;
  const LauncherHostConfig& h = m->host;
  return h.window_size_offered || kui_renderer_choice_offered(m) || h.internal_resolution_offered ||
         h.auto_quality_offered || h.antialiasing_offered || h.texture_filter_offered || h.screen_model_offered ||
         h.scanlines_offered || h.fmv_filter_offered || h.presentation_target_offered || kui_skip_fmvs_offered(m) ||
         h.rewind_offered;
}

bool kui_video_extras_offered(const LauncherModel* m) {
  if (!m) return false;
  // Whatever counts as an enhanced display counts here as well, so a flag added to that rule need
  // not be repeated below.
  if (kui_enhanced_display_offered(m)) return true;
  const LauncherHostConfig& h = m->host;
  return h.aspect_count > 0 || h.aspect_mask != 0 || h.shader_offered || h.scaler_offered ||
         h.affine_smoothing_offered || h.frame_blend_offered || h.vsync_offered || h.run_ahead_offered ||
         h.screen_layout_count > 0 || h.integer_scaling_offered || h.hd_textures_offered;
}

// False without a model, a selected row or a platform id. The comparison is exact, so an id in
// capitals would not match.
bool kui_platform_is_ps2(const LauncherModel* m) {
  return m && m->row && m->row->platform_id && !strcmp(m->row->platform_id, "ps2");
}
bool kui_platform_is_psx(const LauncherModel* m) {
  return m && m->row && m->row->platform_id && !strcmp(m->row->platform_id, "psx");
}
