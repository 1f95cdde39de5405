// Launcher model initialisation: the host's offers, the settings repairs, the
// platform row and the remembered game image.
#include "kestrel-ui/model/model_init.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/dlc_texts.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/platform_catalogue.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/remembered_paths.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/model/start_point_handover.h"
#include "kestrel-ui/model/text_util.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// The lower bound is tested first, so every caller has to pass lo <= hi. With lo 0 and hi -1 the
// result depends on the input: 5 gives -1, while -3 gives 0.
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool one_of(int v, std::initializer_list<int> values) {
  for (int x : values)
    if (v == x) return true;
  return false;
}

// The struct assignment copies the host record but not what its pointers refer to, so the host's
// strings, tables and callbacks must stay valid for as long as the model uses them. Below, h is
// the host's record as given and c is the model's own copy. Tests read h, and corrections go to c,
// so the caller's record is never changed.
void copy_host(LauncherModel* m, const LauncherHostConfig& h) {
  m->host = h;
  LauncherHostConfig& c = m->host;
  // Only a missing title takes the default; an empty one stays empty and the
  // messages call the game "This game".
  kui_copy_str(m->title, sizeof m->title, h.display_title ? h.display_title : "Unknown Game");
  kui_copy_str(m->subtitle, sizeof m->subtitle, h.subtitle);
  kui_copy_str(m->media_noun, sizeof m->media_noun, h.media_noun ? h.media_noun : "ROM");
  // Unlike the title, an empty name is treated like a missing one here, because the name is later
  // used to look up the remembered image path.
  kui_copy_str(m->remembered_file_name, sizeof m->remembered_file_name,
               h.remembered_file_name && *h.remembered_file_name ? h.remembered_file_name : "rom.cfg");
  // Zero means the host gave no count and becomes 2. Other values go to the nearest bound: -3
  // becomes 1 and 12 becomes 8.
  m->player_count = h.player_count == 0 ? 2 : clampi(h.player_count, 1, 8);
  if (h.known_dump_count < 1) c.known_dumps = nullptr, c.known_dump_count = 0;
  // Reading and releasing an image go together: if either callback is missing, both are dropped,
  // so an image can't be read without a way to release it.
  if (!h.image_read_fn || !h.image_release_fn) c.image_read_fn = nullptr, c.image_release_fn = nullptr;
  if (!h.texture_filter_names || !h.texture_filter_values || h.texture_filter_count <= 0)
    c.texture_filter_names = nullptr, c.texture_filter_values = nullptr, c.texture_filter_count = 0;
  m->disc_count = 0;
  for (int i = 0; h.disc_slots && i < std::min(h.disc_slot_count, int(KUI_MAX_DISC_SLOTS)); ++i) {
    // The host's slot list ends at the first slot without a default path (a
    // slot's label may be null).
    if (!h.disc_slots[i].default_path) break;
    kui_copy_str(m->disc_labels[i], sizeof m->disc_labels[i], h.disc_slots[i].label);
    ++m->disc_count;
  }
  m->shortcut_count = clampi(h.shortcut_count, 0, 16);
  // The host counts actions from 1 and the model from 0, with -1 for none. With four shortcuts, a
  // host value of 4 becomes 3, while 0 or 5 becomes -1. The test uses the clamped shortcut_count,
  // so the result is always a valid index or -1.
  m->shortcut_first_player_action = h.shortcut_first_player_action >= 1 &&
                                            h.shortcut_first_player_action <= m->shortcut_count
                                        ? h.shortcut_first_player_action - 1
                                        : -1;
  // The minimum is settled first because the maximum is raised to meet it. A host giving 0 and 1
  // ends with 2 and 2, so the range is never inverted when AssistValue is clamped to it.
  m->assist_min = h.assist_min < 1 ? 2 : h.assist_min;
  m->assist_max = h.assist_max < m->assist_min ? m->assist_min : h.assist_max;
  c.pak_count = clampi(h.pak_count, 0, 4);
  c.default_controller_type = clampi(h.default_controller_type, 0, 2);
  // An out-of-range limit falls back to 1 instead of the nearest bound, so 5000 gives 1 and not
  // 1000.
  if (h.controller_config_limit < 1 || h.controller_config_limit > 1000) c.controller_config_limit = 1;
  // The upper bound of 12 matches the entry buffer that repair_controller_types reads the offered
  // types into. Raise both together.
  if (h.game_controller_rows) c.game_controller_row_count = clampi(h.game_controller_row_count, 1, 12);
  if (h.display_max_rate < 1) c.display_max_rate = 240;

  // The job callbacks reach the model only with the host's setup step (the
  // BIOS prepare offer or a console key row).
  if (!h.bios_prepare_offered && !h.console_key_label) {
    c.prepare_fn = nullptr;
    c.prepare_progress_fn = nullptr;
    c.bios_prepare_fn = nullptr;
    c.bios_prepare_title = c.bios_prepare_help = c.bios_prepare_button = c.bios_prepare_status = nullptr;
    c.bios_prepare_done_text = nullptr;
    c.rebuild_fn = nullptr;
    c.setup_help_text = c.setup_step_text = nullptr;
    c.setup_step_flag = 0;
    c.rebuild_status_text = c.rebuild_done_text = nullptr;
    c.rebuild_after_prepare = c.restart_after_rebuild = c.prepare_required = 0;
    // These three texts also serve deferred preparation, so they outlive the clearing above when
    // that mode is in use. The condition must stay the same as the one for deferred_mode below.
    bool deferred = h.deferred_prepare && h.deferred_prepare_fn && !h.opened_in_game;
    if (!deferred) c.setup_action_text = c.prepare_status_text = c.prepare_done_text = nullptr;
  }
  m->console_key_needed = h.console_key_required != 0;
  kui_read_host_dlc_texts(m);
  m->deferred_mode = h.deferred_prepare && h.deferred_prepare_fn && !h.opened_in_game;
  if (!m->deferred_mode) c.deferred_prepare_fn = nullptr;

  // Base directory.
  const char* cp = h.config_path;
  m->base_dir[0] = 0;
  if (cp && *cp) {
    // Keeps everything up to and including the last separator of either kind: "/home/u/app.cfg"
    // has it at index 7, so 8 characters are copied, giving "/home/u/". A directory over 511
    // characters leaves base_dir empty rather than cut short, since a cut path would name another
    // directory.
    const char* cut = nullptr;
    for (const char* p = cp; *p; ++p)
      if (*p == '/' || *p == '\\') cut = p;
    if (cut) {
      size_t n = size_t(cut - cp) + 1;
      if (n <= 511) memcpy(m->base_dir, cp, n), m->base_dir[n] = 0;
    } else {
      // A bare file name has no directory part, so the current directory is used, with a slash
      // added to keep the rule that a non-empty base_dir ends in a separator.
      char cwd[512];
      if (getcwd(cwd, sizeof cwd) && strlen(cwd) + 1 <= 511) snprintf(m->base_dir, sizeof m->base_dir, "%s/", cwd);
    }
  }
  // Netplay.
  if (h.netplay_enabled) {
    // Netplay needs both the host's switch and a service table, so netplay_on implies a non-null
    // table; kui_model_init relies on this when it opens in the lobby. A view size count of 0
    // makes repair_settings reset the stored view size to 0.
    m->netplay_on = h.netplay_services != nullptr;
    c.netplay_view_size_count = m->netplay_on ? clampi(h.netplay_view_size_count, 0, 16) : 0;
  } else {
    m->netplay_on = false;
    c.netplay_view_size_count = 0;
  }
}

// Brings stored settings into the ranges the host offers. It needs the limits and counts set by
// copy_host and runs before the platform row is chosen, so anything that depends on the row
// belongs in repair_display or repair_controller_types.
void repair_settings(LauncherModel* m) {
  LauncherSettingsFields& s = m->settings.f;
  const LauncherHostConfig& h = m->host;
  if (s.NetplayViewSize < 0 || s.NetplayViewSize >= h.netplay_view_size_count) s.NetplayViewSize = 0;
  // SelectedDisc counts from 1 and current_disc from 0. With two discs, a stored 0 gives 0 and a
  // stored 5 gives 1; without discs the result is -1. The stored setting itself is left alone.
  m->current_disc = m->disc_count ? clampi(s.SelectedDisc - 1, 0, m->disc_count - 1) : -1;
  // An unlisted value goes to the default and not to the nearest entry: a depth of 120 becomes 50.
  if (!one_of(s.RewindDepth, {50, 100, 150, 200})) s.RewindDepth = 50;
  if (!one_of(s.RewindInterval, {1, 4, 8, 12, 15, 30})) s.RewindInterval = 15;
  if (!(h.rom_patch_offered && s.RomPatchPath[0])) {
    s.RomPatchEnabled = 0;
    memset(s.RomPatchPath, 0, sizeof s.RomPatchPath);
  }
  // The results of an earlier patch run are dropped at every start, even when the patch choice
  // above is kept.
  memset(s.RomPatchedImage, 0, sizeof s.RomPatchedImage);
  memset(s.RomPatchDigest, 0, sizeof s.RomPatchDigest);
  memset(s.RomPatchNote, 0, sizeof s.RomPatchNote);
  s.ControllerAuxFlag = s.ControllerAuxFlag ? 1 : 0;
  if (s.AssistValue < 1) s.AssistValue = m->assist_min;
  s.AssistValue = clampi(s.AssistValue, m->assist_min, m->assist_max);
  // Shortcut defaults.
  if (h.shortcut_default_keys && h.shortcut_default_pads) {
    for (int i = 0; i < m->shortcut_count; ++i) {
      m->shortcut_default_keys[i] = h.shortcut_default_keys[i];
      m->shortcut_default_pads[i] = h.shortcut_default_pads[i];
      // A stored 0 counts as unset and takes the host's default, so a shortcut can't stay at 0
      // while its default is something else.
      if (s.ShortcutKeys[i] == 0) s.ShortcutKeys[i] = h.shortcut_default_keys[i];
      if (s.ShortcutPads[i] == 0) s.ShortcutPads[i] = h.shortcut_default_pads[i];
    }
  } else {
    // Without host defaults, the bindings stored at start become the defaults, so a reset goes
    // back to what this session began with.
    memcpy(m->shortcut_default_keys, s.ShortcutKeys, sizeof s.ShortcutKeys);
    memcpy(m->shortcut_default_pads, s.ShortcutPads, sizeof s.ShortcutPads);
  }
  if (h.scaler_offered) {
    s.LinearFiltering = s.LinearFiltering ? 1 : 0;
    // Linear filtering and a scaler exclude each other, and filtering wins when both are stored.
    if (s.LinearFiltering) s.Scaler = 0;
  }
  if (h.frame_blend_offered) s.FrameBlend = s.FrameBlend ? 1 : 0;
  if (h.run_ahead_offered) s.RunAhead = clampi(s.RunAhead, 0, 4);
  if (!kui_replay_recording_offered(m)) s.RecordReplay = 0;
}

// Needs m->row, so it runs after the platform row is chosen. Most settings are touched only when
// the host offers them; otherwise the stored value is kept for a host that does. ScreenLayout is
// different and falls to 0 when there are no layouts.
void repair_display(LauncherModel* m) {
  LauncherSettingsFields& s = m->settings.f;
  const LauncherHostConfig& h = m->host;
  if (h.aspect_names && h.aspect_count > 0) {
    s.DisplayAspect = clampi(s.DisplayAspect, 0, h.aspect_count - 1);
  } else if (h.aspect_mask) {
    // Each mask bit allows one aspect, and the loop steps down to the nearest allowed one. With
    // mask 3 (bits 0 and 1), a stored 2 becomes 1. Aspect 0 ends the search and is accepted even
    // when its bit is clear.
    s.DisplayAspect = clampi(s.DisplayAspect, 0, 2);
    while (s.DisplayAspect > 0 && !(h.aspect_mask & (1u << s.DisplayAspect))) --s.DisplayAspect;
  }
  s.ScreenLayout = h.screen_layout_names && h.screen_layout_count > 0
                       ? clampi(s.ScreenLayout, 0, h.screen_layout_count - 1)
                       : 0;
  if (h.window_size_offered && !one_of(s.WindowSize, {960, 1280, 1600, 1920})) s.WindowSize = 960;
  if (h.internal_resolution_offered) s.Supersampling = clampi(s.Supersampling, 1, 4);
  kui_normalize_internal_resolution(m);
  if (h.screen_model_offered) s.ScreenModel = clampi(s.ScreenModel, 0, kui_screen_model_count(m) - 1);
  if (h.texture_filter_offered) s.TextureFilter = kui_normalize_texture_filter(m, s.TextureFilter);
  if (h.fmv_filter_offered && (s.FmvFilter < 1 || s.FmvFilter > 4)) s.FmvFilter = 4;
  if (h.renderer_offered) kui_normalize_renderer(m);
  if (h.presentation_target_offered) {
    bool ok = false;
    // Rate 0 is always accepted; any other must be in the list and within the display's maximum.
    // With a maximum of 144, a stored 144 stays but 165 becomes 0.
    for (int r : {0, 90, 120, 144, 165, 240, 360})
      if (s.PresentationRate == r && (r == 0 || r <= h.display_max_rate)) ok = true;
    if (!ok) s.PresentationRate = 0;
  }
  if (h.vsync_offered && (s.VSync < 1 || s.VSync > (h.vsync_extra_mode ? 4 : 3))) s.VSync = 1;
  if (h.language_names && h.language_count > 0) s.Language = clampi(s.Language, 0, h.language_count - 1);
  if (h.deadzone_stepped) {
    // Integer division rounds down to a step of 5, so 23 becomes 20 and 70 is first clamped to 50.
    // The first player's value is then used for the first two players.
    int d = clampi(s.DeadzoneP[0], 0, 50) / 5 * 5;
    s.DeadzoneP[0] = s.DeadzoneP[1] = d;
  }
  if (h.mouse_offered) {
    // Written as a negation so that NaN is caught along with zero and negative values. Such a
    // sensitivity means the mouse was never set up, so the whole group takes its starting values
    // and the first player's source is switched too. A positive value only has its range limited.
    if (!(s.MouseSensitivity > 0)) {
      s.SourceP[0] = 1;
      s.KeyboardPlayerOne = 1;
      s.MouseSensitivity = 0.06f;
      s.MouseInvertX = 0;
      s.MouseInvertY = 1;
      s.MouseButtons[0] = 0;
      s.MouseButtons[1] = 2;
      s.MouseButtons[2] = -1;
    } else {
      s.MouseSensitivity = std::clamp(s.MouseSensitivity, 0.01f, 0.5f);
    }
  }
  // Zero or less means unset and gives 1, while a small positive value such as 0.1 is raised to
  // 0.25.
  if (h.gyro_offered) s.GyroSensitivity = s.GyroSensitivity <= 0 ? 1 : std::clamp(s.GyroSensitivity, 0.25f, 4.0f);
  if (m->row && m->row->cells) s.CellCount = s.CellCount == 0 ? 8 : clampi(s.CellCount, 1, 16);
}

// Each player's stored controller type among the ones now offered.
void repair_controller_types(LauncherModel* m) {
  // Three sources decide what is valid, in this order: the host's own controller rows, the
  // platform row's type list, and a fixed rule when there is no list. Host rows are handled first
  // and return, so the other checks don't apply to them.
  LauncherSettingsFields& s = m->settings.f;
  const LauncherHostConfig& h = m->host;
  if (h.game_controller_rows) {
    for (int p = 0; p < std::min(m->player_count, 8); ++p) {
      KuiControllerType e[12];
      // The returned count is capped at the buffer size, so the loop can't read past e. A stored
      // type counts as listed only on an entry of device kind 0; otherwise the first entry is
      // taken, and an empty list leaves the setting alone.
      int n = std::min(kui_controller_types(m, p, e, 12), 12);
      bool listed = false;
      for (int i = 0; i < n; ++i) listed = listed || (e[i].device_kind == 0 && e[i].type_id == s.ControllerTypeP[p]);
      if (!listed && n > 0) s.ControllerTypeP[p] = e[0].type_id;
    }
    return;
  }
  if (!h.controller_types_offered) return;
  const KuiPlatformRow* row = m->row;
  bool have_list = row && row->controller_types && row->controller_type_count > 0;
  for (int p = 0; p < 8; ++p) {
    int32_t& t = s.ControllerTypeP[p];
    // When the host marks types as unchecked, stored choices are ignored and every player gets the
    // host's default.
    if (!h.controller_types_checked) {
      t = h.default_controller_type;
      continue;
    }
    if ((t == 3 && h.negcon_offered) || (t == 4 && h.dualshock_offered)) {
      // kept as it is, but for a keyboard player's below
    } else if (have_list) {
      bool held = false;
      for (int i = 0; i < row->controller_type_count; ++i) held = held || row->controller_types[i].type_id == t;
      if (!held) t = row->controller_types[0].type_id;
    } else if (t == 0 || t == 3 || t == 4) {
      // Types 3 and 4 get here only when the host doesn't offer them, as the first branch keeps
      // the offered ones. Type 0 is replaced as well, and any other number passes through.
      t = 1;
    }
    // Without a platform list, a keyboard player is moved to type 2 unless the type is 3. A stored
    // 4 that was kept above therefore becomes 2 here.
    if (s.SourceP[p] == 1 && !have_list && t != 3) t = 2;
  }
}

}  // namespace

int kui_model_player_count(const LauncherModel* m) { return m ? m->player_count : 0; }

// Returns null unless netplay is on, so callers need only one null check before using the service.
NetplayServiceTable* kui_netplay_service(const LauncherModel* m) {
  return m && m->netplay_on ? m->host.netplay_services : nullptr;
}

// Builds the model in dependency order: host limits, settings, platform row, player count,
// controller types, display, input, image, cards and BIOS. Later steps read what earlier ones set,
// so moving one can make it see zeroes. The model ends up holding pointers into itself, so it must
// not be copied or moved afterwards.
void kui_model_init(LauncherModel* m, const LauncherSettings* settings, const LauncherHostConfig* host,
                    const char* game_path) {
  if (!m) return;
  memset(m, 0, sizeof *m);
  if (host) {
    copy_host(m, *host);
    m->has_host = true;
  } else {
    // Without a host, these repeat the fallbacks of copy_host and the rest of m->host stays zero,
    // which turns every offer off. Keep the two sets of defaults in step.
    kui_copy_str(m->title, sizeof m->title, "Unknown Game");
    kui_copy_str(m->media_noun, sizeof m->media_noun, "ROM");
    kui_copy_str(m->remembered_file_name, sizeof m->remembered_file_name, "rom.cfg");
    m->player_count = 2;
    m->shortcut_first_player_action = -1;
    m->assist_min = m->assist_max = 2;
  }
  // The wipe left 0 here, which would name the first game source; -1 means none until the search
  // below has run.
  m->primary_source = -1;
  kui_content_import_poll(m);
  if (settings) m->settings = *settings;
  m->settings.bytes[sizeof m->settings - 1] = 0;
  repair_settings(m);

  memset(&m->settings.f.NetplayMatch, 0, sizeof m->settings.f.NetplayMatch);
  NetplayServiceTable* net = kui_netplay_service(m);
  // A stored name wins, and the service is asked only when it is empty. This has to come before
  // the lobby title, which is built from the name and stays empty without one.
  if (!m->settings.f.NetplayName[0] && net && net->local_player_name)
    kui_copy_str(m->settings.f.NetplayName, sizeof m->settings.f.NetplayName, net->local_player_name(net->user_data));
  if (net && net->lobby_url) kui_copy_str(m->lobby_address, sizeof m->lobby_address, net->lobby_url(net->user_data));
  kui_copy_str(m->lobby_host_port, sizeof m->lobby_host_port, "7777");
  kui_copy_str(m->lobby_public_address, sizeof m->lobby_public_address, "Detecting...");
  kui_copy_str(m->lobby_join_address, sizeof m->lobby_join_address, "127.0.0.1");
  kui_copy_str(m->lobby_join_port, sizeof m->lobby_join_port, "7777");
  if (m->settings.f.NetplayName[0])
    snprintf(m->lobby_title, sizeof m->lobby_title, "%s's Lobby", m->settings.f.NetplayName);
  m->lobby_size = 6;
  m->lobby_second_size = 10;
  m->lobby_selection = -1;
  m->ui.opened_in_game = m->host.opened_in_game != 0;
  // The pages' flags from the host record: its save hooks, the original system
  // data it installs from (the console-key flag) and its controller paks. The
  // record names no online identity, so that page stays off.
  m->ui.host_save = (m->host.native_save_path && *m->host.native_save_path) || m->host.native_save_path_fn;
  m->ui.system_files_flag = m->host.console_key_required != 0;
  m->ui.controller_paks = m->host.pak_count > 0;
  m->assist_combo_action = -1;  // no assist action takes button combinations in this program
  m->ui.net.selected_room = -1;
  m->ui.net.max_players = 2;
  kui_copy_str(m->ui.net.host_port, sizeof m->ui.net.host_port, "7777");
  kui_copy_str(m->ui.net.join_port, sizeof m->ui.net.join_port, "7777");

  if (m->host.default_settings) {
    m->defaults = *m->host.default_settings;
    m->defaults_present = true;
  }
  if (!m->host.widescreen_modes_offered) m->settings.f.AdaptiveWidescreen = 0;
  // Not a plain truth test: a stored 0 becomes 1, and only negative values become 0.
  for (int32_t& slot : m->settings.f.MemcardSlot) slot = slot >= 0 ? 1 : 0;

  // Gets the caller's pointer, which may be null. The row is used without a check from the next
  // line on, so a row must come back in that case too.
  m->row = kui_platform_row_for(host);
  int buttons = m->row->button_count;
  // Extra bindings share a limit of 24 with the platform's buttons, so 14 buttons leave room for
  // 10. Requiring at most 23 buttons keeps the upper bound at 1 or more.
  if (m->host.host_managed_input && m->host.extra_binding_names && !m->row->controller_types && buttons <= 23)
    m->extra_binding_count = clampi(m->host.extra_binding_count, 0, 24 - buttons);
  m->start_points_offered = m->row->start_points != 0;
  m->start_point_count = 0;
  m->start_point_selected = -1;
  kui_model_install_start_point_host();
  // A host override replaces the platform's limit and is capped only at 8. Otherwise the
  // platform's maximum can lower the count but never raise it.
  if (m->host.player_count_override > 0)
    m->player_count = std::min(m->host.player_count_override, 8);
  else if (m->row->max_players > 0)
    m->player_count = std::max(1, std::min(m->player_count, m->row->max_players));
  m->local_player_limit = kui_player_limit(m, false);
  // The model's start tells the service the local player limit; its answer
  // says whether rollback is used for that count.
  if (net && net->rollback_for_players) {
    // A negative answer is no answer and leaves rollback off, as the wipe set it.
    int r = net->rollback_for_players(net->user_data, m->local_player_limit);
    if (r >= 0) m->ui.net.rollback = r != 0;
  }

  repair_controller_types(m);
  for (int p = 0; p < 4; ++p) kui_pak_refresh(m, p);
  repair_display(m);

  // The input share's view of the model.
  int controls = std::min(24, buttons);
  for (int i = 0; i < controls; ++i) m->controls[i] = {m->row->buttons[i].name, m->row->buttons[i].index};
  // The input share gets pointers to the model's own controls, settings and default keys, not
  // copies. It sees later settings changes at once, and the pointers hold only while the model
  // stays at this address.
  m->input_platform = {m->row->platform_id, m->controls, controls};
  m->input.platform = &m->input_platform;
  m->input.host_managed_input = m->host.host_managed_input ? 1 : 0;
  m->input.hide_player_tabs = m->host.player_tabs_off ? 1 : 0;
  m->input.player_port_count = m->player_count;
  m->input.settings = m->settings.words;
  m->input.assist_action_count = m->shortcut_count;
  m->input.assist_default_keys = m->shortcut_default_keys;
  kui_model_install_input_hooks(m);
  for (int32_t& i : m->input.player_gamepad_instance) i = -1;

  // The game image.
  char path[1024] = "";
  int primary = -1;
  // The first source marked primary ends the search. Once one is found, neither game_path nor the
  // remembered path is consulted, even if the source's path is empty.
  for (int i = 0; i < kui_rom_source_count(m) && primary < 0; ++i) {
    KestrelLauncherCGameSource src;
    if (kui_rom_source_get(m, i, &src) && src.primary) {
      primary = i;
      kui_copy_str(path, sizeof path, src.path);
    }
  }
  // The primary game source gives the image; else the locked or readable
  // path given, else the remembered one.
  m->primary_source = primary;
  if (primary < 0) {
    // A locked image is taken as given, even if it can't be read; the remembered path never
    // replaces it.
    if (m->host.image_locked || kui_path_readable(game_path)) {
      kui_copy_str(path, sizeof path, game_path);
    } else {
      // Tries the host's file name, then "rom.cfg", then "disc.cfg", skipping a fallback that
      // equals the host's name so no file is read twice. If all fail, path is emptied so that
      // nothing from a failed read reaches kui_select_rom.
      const char* name = m->remembered_file_name;
      if (!kui_read_remembered_path(name, path, sizeof path) &&
          !(!kui_file_name_ieq(name, "rom.cfg") && kui_read_remembered_path("rom.cfg", path, sizeof path)) &&
          !(!kui_file_name_ieq(name, "disc.cfg") && kui_read_remembered_path("disc.cfg", path, sizeof path)))
        path[0] = 0;
    }
  }
  kui_select_rom(m, path);
  // Set only after the starting image has been selected; until then the flag is still false from
  // the wipe.
  m->image_locked = m->host.image_locked != 0;

  kui_load_password(m);
  kui_card_summary_refresh(m, 0);
  kui_card_summary_refresh(m, 1);
  kui_memcard_sync_slot(m, 0);
  kui_memcard_sync_slot(m, 1);

  m->view = KUI_VIEW_DASHBOARD;
  m->exit_request = 0;
  m->selected_player = 0;
  m->first_run_open = false;
  m->first_run_step = 1;
  m->play_request = 0;
  m->busy_phase = 0;
  m->progress = -1;
  m->job_title[0] = m->status_text[0] = m->error_text[0] = 0;
  m->built_program_path[0] = 0;

  kui_verify_bios(m);
  // net needs no null check here, because netplay_on is true only when the service table exists.
  if (m->host.open_in_lobby && m->netplay_on) {
    m->view = KUI_VIEW_NETPLAY;
    m->opened_in_lobby = true;
    if (net->in_room && net->in_room(net->user_data)) {
      kui_copy_str(m->lobby_join_text, sizeof m->lobby_join_text, m->host.lobby_join_text);
      m->lobby_join_present = true;
      if (net->rollback) m->lobby_rollback = net->rollback(net->user_data) != 0;
      if (net->input_delay) {
        int d = net->input_delay(net->user_data);
        // A delay below 2 is replaced by 6 rather than raised to 2, so 1 gives 6 while 3 stays 3.
        m->lobby_input_delay = d < 2 ? 6 : d;
      }
    }
  }
  // Opens the first-run steps when no image is selected, the host forces it, the serial is "--",
  // or a required BIOS is neither usable nor waiting to be prepared. It reads results of the image
  // selection and BIOS check, so it must stay after both.
  if (m->host.bios_prepare_offered &&
      (!m->image_selected || m->host.bios_prepare_forced || strcmp(m->serial, "--") == 0 ||
       (m->host.bios_required && !m->bios_usable && !m->bios_needs_prepare)))
    m->first_run_open = true;

  // Every row of the four lists starts named, also those past the pad's buttons.
  static const char* kKeys[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  // These are only texts to show, not bindings. Every player starts with the same twelve key
  // names, and row 12 onwards reads "(unbound)".
  for (int p = 0; p < KUI_PLAYERS; ++p)
    for (int r = 0; r < KUI_LABEL_CONTROLS; ++r) {
      kui_copy_str(m->input.key_labels[p][r], KUI_LABEL_TEXT, r < 12 ? kKeys[r] : "(unbound)");
      kui_copy_str(m->input.alt_key_labels[p][r], KUI_LABEL_TEXT, "(unbound)");
      kui_copy_str(m->input.pad_labels[p][r], KUI_LABEL_TEXT, "(unbound)");
      kui_copy_str(m->input.alt_pad_labels[p][r], KUI_LABEL_TEXT, "(unbound)");
    }
}
