// LauncherHostConfig and LauncherSettings from the descriptor and config.ini,
// and the settings words back into config.ini.
#include "lumenforge/desktop/launcher/launcher_records.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/config/descriptor_values.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/input/raw_joysticks.h"
#include "lumenforge/desktop/launcher/host_feature_provider.h"
#include "lumenforge/desktop/launcher/host_settings_provider.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/rom/rom_select.h"
#include "lumenforge/desktop/rom/rom_verify.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/saves/save_paths.h"

namespace {

constexpr int kSaveStatesDefaultPad = 1384;
constexpr int kKnownDumpsMax = 64;
constexpr int kPadRowsMax = 4;

const char* const kBuiltInAspects[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};

// Everything the records point to lives here, from one build to the next.
struct RecordStorage {
  char subtitle[160];
  KuiSha256Digest sha256;
  KuiKnownDump dumps[kKnownDumpsMax];
  const char* renderer_names[RENDERER_LIST_MAX];
  const char* pad_row_names[kPadRowsMax];
  int32_t pad_default_keys[kPadRowsMax];
  int32_t pad_default_pads[kPadRowsMax];
};
RecordStorage g_store;

const KnownRomRow* g_known = nullptr;
int g_known_count = 0;
LauncherModsLink g_mods = {};
LauncherRebuildSetup g_rebuild_setup = nullptr;

KestrelLauncherCModProvider* compose(KestrelLauncherCModProvider* a, KestrelLauncherCModProvider* b) {
  if (!a) return b;
  if (!b) return a;
  if (g_mods.compose) return g_mods.compose(g_mods.user, a, b);
  fprintf(stderr, "[Launcher] no Mods provider composition in this build; the later provider is not shown\n");
  return a;
}

KestrelLauncherCModProvider* compose_mods_provider(const DesktopDescriptor* d) {
  KestrelLauncherCModProvider* p = d->mods_provider ? d->mods_provider() : nullptr;
  if (d->widescreen_control)
    p = compose(p, host_widescreen_provider(d->widescreen_control()));
  if (g_mods.runtime_provider) p = compose(p, g_mods.runtime_provider(g_mods.user));
  return host_settings_provider_wrap(p);
}

int describe_rom(void*, const uint8_t* data, size_t size, char* out, size_t out_size) {
  return rom_header_describe_long(data, size, out, out_size) ? 1 : 0;
}

// The pad rows: "Save states" first with pad save-state actions, then the
// title's actions. Returns the row count.
int pad_rows(const DesktopDescriptor* d, int* first_action) {
  int rows = 0;
  if (d->pad_state_actions) {
    g_store.pad_row_names[rows] = "Save states";
    g_store.pad_default_keys[rows] = 0;
    g_store.pad_default_pads[rows] = kSaveStatesDefaultPad;
    rows++;
  }
  *first_action = rows;
  int actions = d->pad_action_count >= 1 && d->pad_action_count <= 3 ? d->pad_action_count : 0;
  for (int a = 0; a < actions; a++) {
    g_store.pad_row_names[rows] = d->pad_action_names ? d->pad_action_names[a] : "";
    g_store.pad_default_keys[rows] = 0;
    g_store.pad_default_pads[rows] = 0;
    rows++;
  }
  return rows;
}

int pad_action_count(const DesktopDescriptor* d) {
  return d->pad_action_count >= 1 && d->pad_action_count <= 3 ? d->pad_action_count : 0;
}

// The input source the launcher shows for a player: the named one, else
// player 1's 1 + its gamepad flag and the others' 2 x theirs.
int shown_input_source(int player) {
  if (config_source_given(player)) return g_config.Source[player];
  const int gamepad = g_config.EnableGamepad[player] ? 1 : 0;
  return player == 0 ? 1 + gamepad : 2 * gamepad;
}

void fill_settings(const DesktopDescriptor* d, LauncherSettingsFields& s) {
  const HostConfig& c = g_config;
  s.OutputMethod = c.OutputMethod;
  s.WindowScale = c.WindowScale ? c.WindowScale : 2;
  s.Fullscreen = c.Fullscreen;
  s.IgnoreAspectRatio = c.IgnoreAspectRatio;
  s.LinearFiltering = c.LinearFiltering;
  s.EnableAudio = c.EnableAudio;
  s.AudioFreq = c.AudioFreq;
  s.Volume = c.Volume;
  for (int p = 0; p < 8; p++) {
    s.SourceP[p] = shown_input_source(p);
    s.DeadzoneP[p] = launcher_deadzone_percent(config_player_deadzone(p));
    snprintf(s.GuidP[p], sizeof s.GuidP[p], "%s", c.Guid[p]);
  }
  s.SkipLauncher = c.SkipLauncher;
  s.Msu1Enabled = 0;
  s.FrameBlend = c.FrameBlend;
  s.RunAhead = c.RunAhead;
  s.VSync = launcher_vsync_word(c.VSync);
  s.RendererIndex = renderer_index_from_settings();
  if (d->rewind_supported) {
    s.RewindEnabled = c.rewind_enabled;
    s.RewindDepth = c.rewind_depth;
    s.RewindInterval = c.rewind_interval;
  }
  if (d->display_aspect_row) s.DisplayAspect = c.DisplayAspect > 2 ? 0 : c.DisplayAspect;
  if (d->shader_row) snprintf(s.Shader, sizeof s.Shader, "%s", c.Shader ? c.Shader : "");
  int first_action = 0;
  pad_rows(d, &first_action);
  if (d->pad_state_actions) s.ShortcutPads[0] = c.SaveStateMenuPad;
  for (int a = 0; a < pad_action_count(d); a++) {
    s.ShortcutKeys[first_action + a] = c.ActionKey[a];
    s.ShortcutPads[first_action + a] = c.ActionPad[a];
  }
}

void fill_known_dumps(const DesktopDescriptor* d, LauncherHostConfig* h) {
  int n = 0;
  bool by_sha256 = d->rom_sha256 && strlen(d->rom_sha256) == 64;
  for (int i = 0; i < g_known_count && n < kKnownDumpsMax; i++) {
    const KnownRomRow& row = g_known[i];
    bool match = false;
    if (by_sha256) {
      match = hex_text_equal(row.sha256, d->rom_sha256);
    } else {
      for (int k = 0; k < d->accepted_sha256_count && d->accepted_sha256; k++)
        if (hex_text_equal(row.sha1, d->accepted_sha256[k])) match = true;
    }
    g_store.dumps[n++] = {row.label, row.sha256, row.sha1, row.crc32, match ? 1u : 0u, row.note};
  }
  h->known_dumps = n ? g_store.dumps : nullptr;
  h->known_dump_count = n;
}

// Whether the cartridge of a ROM file (copier header or not) carries battery
// RAM, by its best-scoring header: a board with RAM and a RAM size, or a
// SuperFX board (which always has its RAM).
bool image_has_battery_ram(const uint8_t* file, size_t length) {
  CartHeader best{};
  for (int i = 0; i < 4; i++) {
    CartHeader h{};
    cart_parse_header(file, length, i, &h);
    if (i == 0 || h.score > best.score) best = h;
  }
  return best.coproc == 1 || (best.chips != 0 && best.sram_size != 0);
}

// The battery save the game panel shows for the chosen ROM file: none for a
// cartridge without battery RAM, else the file in the ROM's own save folder
// (the title's ROM keeps the application folder). Worked out again only when
// the path, size or time of the file changes.
const char* battery_save_for_image(void* user, const char* image_path) {
  struct Known {
    std::string path;
    off_t size = -1;
    time_t mtime = 0;
    std::string save;
  };
  static Known known;
  const DesktopDescriptor* d = static_cast<const DesktopDescriptor*>(user);
  struct stat st;
  if (!image_path || !*image_path || stat(image_path, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  if (known.path == image_path && known.size == st.st_size && known.mtime == st.st_mtime) return known.save.c_str();
  known = {image_path, st.st_size, st.st_mtime, ""};
  // A file larger than the cartridge loader maps is played by no one: it has
  // no save, and it is not read whole to find that out.
  if ((uint64_t)st.st_size > ROM_FILE_LIMIT) return "";
  RomImage image{};
  if (!rom_image_read(image_path, &image)) return "";
  const size_t file_length = image.size + (size_t)(image.data - image.buffer);
  char folder[512];
  if (image_has_battery_ram(image.buffer, file_length) &&
      save_rom_folder(image.data, image.size, d ? d->rom_sha256 : nullptr, folder, sizeof folder, nullptr))
    known.save = std::string(folder) + "/save.srm";
  rom_image_free(&image);
  return known.save.c_str();
}

void fill_host(const DesktopDescriptor* d, LauncherHostConfig* h, const char* config_path, bool in_game) {
  h->display_title = d->display_name;
  if (d->region_label && *d->region_label) {
    snprintf(g_store.subtitle, sizeof g_store.subtitle, "(%s)", d->region_label);
    h->subtitle = g_store.subtitle;
  }
  uint32_t crc = 0;
  bool digests = descriptor_rom_digests(g_store.sha256, &crc);
  h->build_crc32 = digests ? crc : 0;
  h->build_crc32_known = digests ? 1 : 0;
  h->build_sha256 = digests ? &g_store.sha256 : nullptr;
  h->build_sha256_count = digests ? 1 : 0;
  int accepted = d->accepted_sha256 && d->accepted_sha256_count > 0 ? d->accepted_sha256_count : 0;
  h->accepted_sha1 = accepted ? d->accepted_sha256 : nullptr;
  h->accepted_sha1_count = (uint64_t)accepted;
  h->widescreen_offered = d->launcher_aspect_lock ? 1 : 0;
  int players = descriptor_player_count();
  h->player_count = players < 1 ? 1 : players;
  h->msu1_offered = d->msu1_offered ? 1 : 0;
  h->native_save_path = in_game ? nullptr : d->battery_path;
  // The fixed path is the save of the ROM the program started with. Any other
  // ROM keeps its battery RAM in a folder of its own (the title's check in
  // the descriptor), and the game panel offers to import over and delete the
  // save it shows, so the host answers per image: another ROM's panel never
  // names, overwrites or deletes this one's save.
  h->native_save_path_fn = in_game || !d->battery_path ? nullptr : battery_save_for_image;
  h->native_save_user = const_cast<DesktopDescriptor*>(d);
  h->system_display_name = "SUPER NINTENDO";
  h->config_path = config_path;
  h->renderer_offered = 1;
  h->media_noun = "ROM";
  if (d->display_aspect_row && !(d->aspect_options && d->aspect_option_count > 0)) {
    h->aspect_names = kBuiltInAspects;
    h->aspect_count = 3;
    h->aspect_title = "Display aspect";
    h->aspect_help =
        "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. "
        "Also controls pixel proportions in adaptive widescreen.";
  } else if (d->aspect_options && d->aspect_option_count > 0) {
    h->aspect_names = d->aspect_options;
    h->aspect_count = d->aspect_option_count;
    h->aspect_title = d->aspect_label && *d->aspect_label ? d->aspect_label : "Aspect ratio";
    h->aspect_help = d->aspect_help;
  }
  renderer_list_build();
  int renderers = renderer_list_count();
  if (renderers > RENDERER_LIST_MAX) renderers = RENDERER_LIST_MAX;
  for (int i = 0; i < renderers; i++) g_store.renderer_names[i] = renderer_list_name(i);
  h->renderer_names = g_store.renderer_names;
  h->renderer_count = renderers;
  h->mod_provider = compose_mods_provider(d);
  h->rewind_offered = d->rewind_supported ? 1 : 0;
  h->vsync_offered = 1;
  int first_action = 0;
  int rows = pad_rows(d, &first_action);
  if (rows > 0) {
    h->shortcut_names = g_store.pad_row_names;
    h->shortcut_count = rows;
    h->action_help = pad_action_count(d)
                         ? "Game actions use Player 1's assigned input device. Save-state keyboard shortcuts are in "
                           "Hotkeys."
                         : "Uses Player 1's controller. Keyboard shortcuts remain in Hotkeys.";
    h->shortcut_default_keys = g_store.pad_default_keys;
    h->shortcut_default_pads = g_store.pad_default_pads;
  }
  h->shader_offered = d->shader_row ? 1 : 0;
  h->frame_blend_offered = d->frame_blend_unsupported ? 0 : 1;
  h->run_ahead_offered = d->runahead_unsupported ? 0 : 1;
  h->aspect_row_offered = d->display_aspect_row ? 1 : 0;
  h->opened_in_game = in_game ? 1 : 0;
  h->in_game_launcher = d->ingame_launcher ? 1 : 0;
  if (!in_game && g_rebuild_setup) g_rebuild_setup(h, d->display_name);
  fill_known_dumps(d, h);
  h->dump_hint_text = d->rom_help_text && *d->rom_help_text ? d->rom_help_text : ROM_DEFAULT_HELP_TEXT;
  h->dump_describer_fn = describe_rom;
  h->opengl_active = g_config.OutputMethod == 2 ? 1 : 0;
  h->controller_page_flag = 1;
  h->mouse_bindings_allowed = 1;  // a mouse button can stand for any key
}

// Hexadecimal digits only, for the GUID parser.
void hex_only(const char* text, char* out, size_t size) {
  size_t n = 0;
  for (; text && *text && n + 1 < size; ++text)
    if (hex_digit_value((unsigned char)*text) >= 0) out[n++] = *text;
  out[n] = 0;
}

}  // namespace

void launcher_set_known_roms(const KnownRomRow* rows, int count) {
  g_known = rows;
  g_known_count = rows && count > 0 ? count : 0;
}

void launcher_set_mods_link(const LauncherModsLink* link) {
  if (link)
    g_mods = *link;
  else
    g_mods = {};
}

void launcher_set_rebuild_setup(LauncherRebuildSetup setup) { g_rebuild_setup = setup; }

int launcher_deadzone_percent(int deadzone) { return (deadzone * 100 + 16383) / 32767; }
int launcher_deadzone_value(int percent) { return (percent * 32767 + 50) / 100; }
int launcher_vsync_word(int vsync) { return vsync == 0 ? 2 : vsync == 2 ? 3 : 1; }
int launcher_vsync_from_word(int word) { return word == 2 ? 0 : word == 3 ? 2 : 1; }

void desktop_build_launcher_config(LauncherSettings* settings, LauncherHostConfig* host, const char* config_path,
                                   bool in_game) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d || !settings || !host) return;
  memset(settings, 0, sizeof *settings);
  memset(host, 0, sizeof *host);
  fill_settings(d, settings->f);
  fill_host(d, host, config_path, in_game);
  if (d->on_launcher_config) d->on_launcher_config(host);
  if (d->on_launcher_settings) d->on_launcher_settings(host, settings);
}

void desktop_apply_launcher_settings(const LauncherSettings* settings, const char* config_path) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d || !settings) return;
  const LauncherSettingsFields& s = settings->f;
  HostConfig& c = g_config;
  c.OutputMethod = (uint8_t)s.OutputMethod;
  c.WindowScale = (uint8_t)s.WindowScale;
  c.Fullscreen = s.Fullscreen ? 1 : 0;
  c.IgnoreAspectRatio = s.IgnoreAspectRatio ? 1 : 0;
  c.LinearFiltering = s.LinearFiltering ? 1 : 0;
  if (d->display_aspect_row) c.DisplayAspect = s.DisplayAspect >= 3 || s.DisplayAspect < 0 ? 0 : (uint8_t)s.DisplayAspect;
  if (d->shader_row) {
    char path[sizeof s.Shader + 1];
    snprintf(path, sizeof path, "%.*s", (int)sizeof s.Shader, s.Shader);
    config_apply_key(CFG_GRAPHICS, "Shader", path);
  }
  c.EnableAudio = 1;
  c.AudioFreq = (uint16_t)s.AudioFreq;
  c.Volume = s.Volume < 0 ? 0 : s.Volume > 100 ? 100 : s.Volume;
  volume_scale_update();  // a running game (the in-game launcher) plays at the new volume at once
  int players = config_player_count();
  for (int p = 0; p < 8; p++) {
    if (p >= 2 && p >= players) continue;
    // A source the configuration never named stays unnamed until the player
    // chooses another one: without a named source player 1 plays with the
    // keyboard and, when allowed, a gamepad, which no single source says.
    if (config_source_given(p) || s.SourceP[p] != shown_input_source(p)) {
      c.Source[p] = s.SourceP[p];
      c.source_given[p] = 1;
      c.EnableGamepad[p] = s.SourceP[p] == 2 ? 1 : 0;
    }
    char guid[48];
    char text[sizeof s.GuidP[p] + 1];
    snprintf(text, sizeof text, "%.*s", (int)sizeof s.GuidP[p], s.GuidP[p]);
    hex_only(text, guid, sizeof guid);
    if (!config_set_player_guid(p, guid)) c.Guid[p][0] = 0;
    gamepad_set_wanted_device(p, s.SourceP[p] == 2 ? s.GamepadP[p] : 0);
  }
  for (int p = 0; p < 8; p++) c.Deadzone[p] = launcher_deadzone_value(s.DeadzoneP[p]);
  c.GamepadDeadzone = c.Deadzone[0];
  c.SkipLauncher = s.SkipLauncher ? 1 : 0;
  c.FrameBlend = s.FrameBlend ? 1 : 0;
  c.RunAhead = s.RunAhead;
  if (d->rewind_supported) {
    c.rewind_enabled = s.RewindEnabled ? 1 : 0;
    if (s.RewindDepth > 0) c.rewind_depth = s.RewindDepth;
    if (s.RewindInterval > 0) c.rewind_interval = s.RewindInterval;
  }
  c.VSync = (uint8_t)launcher_vsync_from_word(s.VSync);
  renderer_apply_choice(s.RendererIndex);
  int first_action = d->pad_state_actions ? 1 : 0;
  if (d->pad_state_actions) {
    int code = s.ShortcutPads[0];
    bool reset = true;
    if (pad_binding_valid(code))
      c.SaveStateMenuPad = code;
    else if (code == 0)
      c.SaveStateMenuPad = kSaveStatesDefaultPad;
    else if (code == -1)
      c.SaveStateMenuPad = -1;
    else
      reset = false;
    if (reset) state_menu_pad_poll_reset();
  }
  for (int a = 0; a < pad_action_count(d); a++) {
    c.ActionKey[a] = s.ShortcutKeys[first_action + a];
    int code = s.ShortcutPads[first_action + a];
    if (pad_binding_valid(code) || code == 0 || code == -1) c.ActionPad[a] = code == -1 ? 0 : code;
  }
  const char* path = config_path && *config_path ? config_path : "config.ini";
  // Only the settings that changed are written: rewriting every saved key
  // would put back the values read before the launcher opened over an edit
  // the user made to the file meanwhile, and that edit would be lost.
  WriteConfigChanges(path);
  config_reload_keymap(path);
  config_reload_padmap(path);
}
