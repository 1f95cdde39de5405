// The start-up steps of the desktop host, from the descriptor check to the
// moment before the main loop; lumenforge_desktop_main runs them in order.
#include <SDL3/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/msu1.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/content_prepare.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/app/second_core.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/capture/frame_dump.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/descriptor_values.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_script.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/input/selftest_pad.h"
#include "lumenforge/desktop/launcher/launcher_records.h"
#include "lumenforge/desktop/launcher/launcher_startup.h"
#include "lumenforge/desktop/rebuild/relaunch.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/rom/rom_select.h"
#include "lumenforge/desktop/rom/rom_verify.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/present_rect.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/audio/backpressure.h"

namespace {
// A host setting that holds a decimal integer; fallback while it is unset or
// holds anything that is not such a number ("5x", " 5").
int64_t env_int(const char* name, int64_t fallback) {
  long long n = 0;
  return parse_decimal(desktop_getenv(name), &n) ? n : fallback;
}

bool readable(const char* p) { return file_is_readable_regular(p); }

// A ROM that cannot be read ends the start-up as soon as it is resolved, with
// the same fatal as at its load: the mods' plan reads the file next, with a
// plain open that waits for ever on a FIFO and reads a device without end.
void rom_must_be_readable(const char* path) {
  const int fd = file_open_checked(path, ROM_FILE_LIMIT, nullptr);
  if (fd < 0) desktop_fatal("unable to load rom");
  close(fd);
}

// A state named on the command line: the after-load steps on success.
bool load_named_state(const char* what, const char* path, const char* failed) {
  if (save_state_read_file(path)) {
    state_loaded_reset();
    host_log("%s %s: %s", what, path, "loaded");
    return true;
  }
  host_log("%s %s: %s", what, path, failed);
  return false;
}
}  // namespace

bool descriptor_usable(const DesktopDescriptor* d) {
  if (d && d->game_info && d->display_name && *d->display_name) return true;
  fprintf(stderr, "lumenforge_desktop_main: descriptor needs display_name and game_info\n");
  return false;
}

void adopt_descriptor(const DesktopDescriptor* d) {
  g_desktop.d = d;
  desktop_set_descriptor(d);
  second_core_set_descriptor(d);
  // The title's mode 7 render hook and its mode 7 scale hook go to the OpenGL
  // presenter (null: the presenter's own HD path alone).
  gl_present_set_mode7_hook(reinterpret_cast<GlPresentMode7Hook>(d->blend_hook));
  gl_present_set_mode7_scale_hook(reinterpret_cast<GlPresentMode7ScaleHook>(d->blend_hook_b));
  config_set_pad_action_count(d->pad_action_count >= 1 && d->pad_action_count <= 3 ? d->pad_action_count : 0);
}

namespace {
// The title's viewport hook over the OpenGL presenter's rectangle (whose y
// counts from the bottom edge; the hook's, like the SDL presenter's, from the top).
void viewport_rect_hook(int sw, int sh, int ww, int wh, PresentRect* r) {
  DesktopRect d = {r->x, wh - r->y - r->height, r->width, r->height};
  g_desktop.d->viewport_hook(sw, sh, ww, wh, &d);
  *r = PresentRect{d.x, wh - d.y - d.h, d.w, d.h};
}
}  // namespace

void take_titles_and_rates(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (d->window_title && *d->window_title)
    snprintf(g_desktop.window_title, sizeof g_desktop.window_title, "%s", d->window_title);
  else
    snprintf(g_desktop.window_title, sizeof g_desktop.window_title, "%s (Recompiled)", d->display_name);
  if (d->launcher_title && *d->launcher_title)
    snprintf(g_desktop.launcher_title, sizeof g_desktop.launcher_title, "%s", d->launcher_title);
  else
    snprintf(g_desktop.launcher_title, sizeof g_desktop.launcher_title, "%s \xe2\x80\x94 Launcher", d->display_name);
  g_desktop.sim_hz = d->simulation_hz > 0 ? d->simulation_hz : SNES_FIELDS_PER_SECOND;
  desktop_set_simulation_hz(g_desktop.sim_hz);
  gl_present_set_rect_hook(d->viewport_hook ? viewport_rect_hook : nullptr);
}

void install_crash_handling(void) {
  const DesktopDescriptor* d = g_desktop.d;
  crash_handlers_install();
  atexit(crash_exit_hook);
  static char out_buf[4096], err_buf[4096];
  setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
  setvbuf(stderr, err_buf, _IOFBF, sizeof err_buf);
  host_report_identity(d->display_name, d->version && *d->version ? d->version : "dev");
  install_report_sources();
  install_sdl_glue();
}

bool read_command_line(int* argc, char*** argv, int* status) {
  g_desktop.program = *argc > 0 && (*argv)[0] ? (*argv)[0] : "<game>";
  CommandLineOptions* opts = &g_desktop.opts;
  if (g_desktop.d->replay_options) {
    install_saves_host();
    replay_register_feature(g_desktop.d->replay_options);
    if (!replay_parse_args(argc, *argv)) {
      *status = 2;
      return false;
    }
  }
  if (!parse_command_line(argc, argv, opts)) {
    *status = 2;
    return false;
  }
  if (opts->help) {
    print_usage(g_desktop.program, nullptr);
    fflush(stderr);
    *status = 0;
    return false;
  }
  if (!reject_unknown_options(*argc, *argv, g_desktop.program, nullptr)) {
    *status = 2;
    return false;
  }
  // The program's own path names its folder (keybinds.ini, the default
  // config.ini) from the folder the program was started in, which the
  // anchoring leaves. One that cannot be made whole (too long, or a working
  // folder that cannot be read) is used as given while that folder stays
  // (--config), and otherwise names no folder: what would go beside the
  // program goes to the current directory, the one whose keybinds.ini the
  // launcher's controller page edits, so the game reads the keys set there.
  const int given = snprintf(g_desktop.program_path, sizeof g_desktop.program_path, "%s", g_desktop.program);
  if (strchr(g_desktop.program, '/') &&
      !path_make_absolute(g_desktop.program, g_desktop.program_path, sizeof g_desktop.program_path)) {
    const bool folder_stays = opts->config_path && given >= 0 && (size_t)given < sizeof g_desktop.program_path;
    if (folder_stays)
      snprintf(g_desktop.program_path, sizeof g_desktop.program_path, "%s", g_desktop.program);
    else
      g_desktop.program_path[0] = 0;
  }
  g_desktop.headless = capture_setup(opts);
  if (capture_failed()) {
    capture_finish();
    *status = 3;
    return false;
  }
  return true;
}

void anchor_working_directory_unless_given(void) {
  g_desktop.config_path = g_desktop.opts.config_path;
  if (!g_desktop.config_path) anchor_working_directory(g_desktop.program_path);
}

void read_configuration(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (d->pad_state_actions) config_enable_savestate_pad_key();
  if (d->alt_default_hotkeys) config_use_alternative_hotkeys();
  config_hotkeys_hook();
  if (d->ingame_launcher) config_default_launcher_key();
  if (d->game_menu) config_default_game_menu_key();
  config_set_player_count(descriptor_player_count());
  if (d->rewind_supported) config_enable_rewind_keys();
  // The temporaries a killed writer left beside config.ini go first: they
  // would pile up with every run that was ended while saving.
  config_sweep_stale_temporaries(g_desktop.config_path);
  config_read(g_desktop.config_path);
  if (config_file_opens("config.local.ini")) config_read("config.local.ini");
  if (d->pad_state_actions && g_config.SaveStateMenuPad == 0) g_config.SaveStateMenuPad = 1384;
}

void choose_save_folder(void) {
  const DesktopDescriptor* d = g_desktop.d;
  char battery_folder[512] = "saves";
  const char* folder = battery_folder;
  if (d->saves_dir && *d->saves_dir) {
    folder = d->saves_dir;
  } else if (d->battery_path) {
    const char* slash = strrchr(d->battery_path, '/');
    const char* bslash = strrchr(d->battery_path, '\\');
    if (bslash > slash) slash = bslash;
    if (slash) {
      size_t n = (size_t)(slash - d->battery_path);
      if (n >= 1 && n <= 511) snprintf(battery_folder, sizeof battery_folder, "%.*s", (int)n, d->battery_path);
    }
  }
  install_saves_host();
  if (!apply_application_save_folder(folder)) desktop_fatal("Invalid application save folder");
  if (replay_is_playing()) {
    // A played-back run keeps its saves apart from the player's, and loads and
    // writes no Autosave state: the recording starts from its own.
    g_config.Autosave = 0;
    const char* app = save_application_folder();
    char session[512];
    snprintf(session, sizeof session, "replay-saves%s", strncmp(app, "saves", 5) == 0 ? app + 5 : "");
    if (!save_set_session_folder(session)) desktop_fatal("Invalid replay save folder");
  }
}

namespace {
// The settings as config.ini gave them (its migrations included), before the
// title's screen set-up made its choices for this session.
HostConfig g_config_as_read;

// A migration rewrites config.ini with the settings as read: the screen
// set-up's choices for this session (a renderer, say) stay out of the file.
void rewrite_config_as_read(void) {
  const HostConfig session = g_config;
  g_config = g_config_as_read;
  WriteConfigFile(g_desktop.config_path);
  g_config = session;
}
}  // namespace

void run_screen_setup(void) {
  const DesktopDescriptor* d = g_desktop.d;
  g_config_as_read = g_config;
  if (d->on_screen_setup) d->on_screen_setup();
  if (d->field_rate) {
    double r = d->field_rate();
    if (r > 0) desktop_set_simulation_hz(g_desktop.sim_hz = r);
  }
  volume_scale_update();
  keymap_dump_if_asked();
}

void apply_config_migrations(void) {
  if (config_volume_keys_migrated()) {
    host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    rewrite_config_as_read();
  }
  if (config_deadzone_migrated()) {
    host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
             3277);
    rewrite_config_as_read();
  }
  host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
           g_config.OutputMethod, 1, g_config.WindowScale, g_config.Fullscreen, g_config.EnableAudio,
           g_config.AudioFreq, g_config.AudioSamples);
}

void load_pad_gestures(void) {
  pad_gesture_load(&g_desktop.rewind_gesture, g_config.RewindGesture, "Select+R3", "rewind", "RewindGesture");
  if (g_desktop.d->ingame_launcher)
    pad_gesture_load(&g_desktop.launcher_gesture, g_config.LauncherGesture, "Select+L3", "launcher",
                     "LauncherGesture");
  // Coverage launch options: exposed by --expose-coverage-mod or the
  // configuration, with the --coverage-capture override (the command line's
  // parse handed over its own part before the configuration was read).
  tier2_set_launch_options(g_desktop.opts.expose_coverage_mod || g_config.ExposeCoverageMod, g_config.CoverageCapture,
                           g_desktop.opts.coverage_capture);
}

void build_known_roms(void) {
  const DesktopDescriptor* d = g_desktop.d;
  std::vector<KnownRomRow>& known = g_desktop.known_roms;
  int kc = d->known_rom_count > 0 ? d->known_rom_count : 0;
  for (int i = 0; i < kc && d->known_roms; i++) known.push_back(d->known_roms[i]);
  bool listed = false;
  for (const KnownRomRow& row : known) listed = listed || hex_text_equal(row.sha256, d->rom_sha256);
  if (d->rom_sha256 && strlen(d->rom_sha256) == 64 && !listed) {
    char* label = g_desktop.own_rom_label;
    size_t cap = sizeof g_desktop.own_rom_label;
    if (d->region_label && *d->region_label)
      snprintf(label, cap, "%s (%s)", d->display_name, d->region_label);
    else
      snprintf(label, cap, "%s", d->display_name);
    known.push_back({label, d->rom_sha256, nullptr, d->rom_crc32, nullptr});
  }
}

bool resolve_rom(int* status) {
  const DesktopDescriptor* d = g_desktop.d;
  const CommandLineOptions& opts = g_desktop.opts;
  if (d->before_rom_check) d->before_rom_check();
  char default_rom[1024] = "";
  if (!opts.rom_path && d->rom_file_name && *d->rom_file_name) {
    char p[1024];
    if (path_next_to_app(d->rom_file_name, p, sizeof p) && readable(p))
      snprintf(default_rom, sizeof default_rom, "%s", p);
    else if (readable(d->rom_file_name))
      path_make_absolute(d->rom_file_name, default_rom, sizeof default_rom);
  }
  launcher_set_known_roms(g_desktop.known_roms.data(), (int)g_desktop.known_roms.size());
  LauncherStartRequest launch = {};
  launch.title = g_desktop.launcher_title;
  launch.rom_arg = opts.rom_path;
  launch.default_rom = default_rom;
  launch.config_path = desktop_config_path();
  launch.launcher = opts.launcher != 0;
  launch.no_launcher = opts.no_launcher != 0;
  launch.script = opts.script_path != nullptr;
  launch.framedump = opts.framedump_dir != nullptr;
  launch.paused = opts.paused != 0;
  launch.headless = g_desktop.headless;
  char chosen[1024] = "";
  switch (launcher_startup(&launch, chosen, sizeof chosen)) {
    case LAUNCHER_QUIT:
      *status = 0;
      return false;
    case LAUNCHER_FAILED:
      *status = 1;
      return false;
    case LAUNCHER_REBUILT:
      relaunch_after_rebuild(chosen);  // does not return
      *status = 1;
      return false;
    case LAUNCHER_ROM:
      snprintf(g_desktop.rom_path, sizeof g_desktop.rom_path, "%s", chosen);
      host_log("rom resolved: %s", g_desktop.rom_path);
      rom_must_be_readable(g_desktop.rom_path);
      return true;
    case LAUNCHER_NOT_RUN:
    case LAUNCHER_BACK:
      break;
  }
  const char* rom_arg = opts.rom_path ? opts.rom_path : default_rom[0] ? default_rom : nullptr;
  RomVerifyRequest req = {d->rom_sha256, g_desktop.known_roms.data(), (int)g_desktop.known_roms.size(),
                          d->display_name,
                          d->rom_help_text && *d->rom_help_text ? d->rom_help_text : ROM_DEFAULT_HELP_TEXT};
  char* args[3] = {(char*)g_desktop.program, (char*)rom_arg, nullptr};
  int n = rom_arg ? 2 : 1;
  if (!rom_select_verified(n, args, g_desktop.rom_path, sizeof g_desktop.rom_path, &req)) {
    print_usage(g_desktop.program, nullptr);
    fprintf(stderr, "\nYou must legally own a copy of %s.\n", d->display_name);
    *status = 1;
    return false;
  }
  host_log("rom resolved: %s", g_desktop.rom_path);
  rom_must_be_readable(g_desktop.rom_path);
  return true;
}

void apply_launch_switches(void) {
  // There is no debug server in this program: a valid port has no effect, an
  // invalid one is still reported.
  if (const char* port = desktop_getenv("DEBUG_PORT")) {
    long long v = 0;
    if (!parse_decimal(port, &v) || v < 1 || v > 65535)
      fprintf(stderr, "[main] Ignoring invalid LUMENFORGE_DEBUG_PORT='%s'\n", port);
  }
  hotkey_set_paused(g_desktop.opts.paused != 0);
}

void clamp_window_and_audio_settings(void) {
  desktop_clamp_settings();
  g_desktop.audio_freq = g_config.AudioFreq;
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

bool init_sdl(int* status) {
  renderer_apply_choice(renderer_index_from_settings());
  // Headless capture keeps the OpenGL presenter when it is chosen (its hidden
  // window is read back); otherwise it presents through SDL's software renderer.
  if (g_desktop.headless) {
    capture_headless_video_driver(g_config.OutputMethod == 2);
    // SDL reads its variables from its own copy of the environment, taken at
    // its first call (before this one): the driver chosen goes there too.
    if (const char* driver = getenv("SDL_VIDEODRIVER"))
      SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_VIDEODRIVER", driver, true);
  }
  if (g_config.OutputMethod == 2)
    gl_present_fill_ops(nullptr);
  else if (g_desktop.headless)
    g_config.OutputMethod = 1;
  if (!SDL_Init(g_desktop.headless ? SDL_INIT_VIDEO : (SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD))) {
    host_log("SDL_Init FAILED: %s", SDL_GetError());
    fprintf(stderr, "Failed to init SDL: %s\n", SDL_GetError());
    *status = 1;
    return false;
  }
  host_log("SDL init ok: video=%s audio=%s", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "(none)",
           SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "(none)");
  keybinds_load(g_desktop.program_path[0] ? g_desktop.program_path : nullptr);
  return true;
}

void choose_window_size(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (g_desktop.headless) {
    capture_present_size(&g_desktop.window_w, &g_desktop.window_h);
  } else if (g_config.window_width > 0 && g_config.window_height > 0) {
    g_desktop.window_w = g_config.window_width, g_desktop.window_h = g_config.window_height;
  } else {
    g_desktop.window_w = g_config.WindowScale * window_unit_width(d->picture_width >= 1 ? d->picture_width : 256);
    g_desktop.window_h = g_config.WindowScale * window_unit_height();
  }
  presenter_set_current(&kSdlRendererOps);
}

bool load_rom_and_create_machine(int* status) {
  const DesktopDescriptor* d = g_desktop.d;
  const char* path = g_desktop.rom_path;
  size_t rom_len = 0;
  uint8_t* rom = rom_file_read(path, &rom_len, nullptr);
  // An empty file fails like an unreadable one: the machine made from no
  // bytes is the console without a cartridge, which would play a blank
  // screen for ever as if the ROM had loaded.
  if (!rom || rom_len == 0) desktop_fatal("unable to load rom");
  host_log("rom loaded: %u bytes", (unsigned)rom_len);
  if (d->prepare_content &&
      !content_prepare_run(d->prepare_title, path, d->prepare_content, d->prepare_window_on_request)) {
    free(rom);
    *status = 0;
    return false;
  }
  if (d->on_rom_loaded) d->on_rom_loaded(rom, (uint32_t)rom_len);
  if (d->rom_transform) {
    uint8_t* bytes = rom;
    uint32_t size = (uint32_t)rom_len;
    if (!d->rom_transform(&bytes, &size, path, (uint32_t)rom_len) || !bytes || size < 1 || size > 0x7FFFFFFF) {
      free(rom);
      desktop_fatal("Unable to prepare the selected cartridge content");
    }
    if (bytes != rom) free(rom);
    rom = bytes;
    rom_len = size;
  }
  const GameInfo* gi = d->game_info_provider ? d->game_info_provider() : d->game_info;
  runtime_bind_game(gi);
  // With LUMENFORGE_MSU1 in its automatic form the pack lies beside the ROM.
  msu1_set_rom_path(path);
  Snes* machine = coproc_machine_create(rom, rom_len);
  free(rom);  // the cartridge keeps its own copy
  if (!machine) {
    host_log("SnesInit: %s", "FAILED");
    desktop_fatal("unable to load rom");
  }
  host_log("SnesInit: %s", "ok");
  if (machine->cart && !program_module_hold_to_image(machine->cart->rom, machine->cart->rom_length))
    host_log("program module main: this ROM is not the image its compiled entries were generated from; they are off "
             "and every routine runs in the interpreter floor");
  activate_mods();
  if (d->coverage_wanted && d->coverage_wanted() &&
      !coverage_bundle_begin(g_game_info ? g_game_info->id : "", g_game_info ? g_game_info->save_prefix : ""))
    desktop_fatal("Unable to create the coverage capture folder");
  if (d->on_machine_created) d->on_machine_created();
  frame_blend_setup();
  set_runahead_frames();
  return true;
}

namespace {
// The game window with these flags, told to the title and given its hit test;
// null when SDL refuses it.
SDL_Window* open_game_window(SDL_WindowFlags flags) {
  SDL_Window* window = SDL_CreateWindow(g_desktop.window_title, g_desktop.window_w, g_desktop.window_h, flags);
  desktop_set_window(window);
  if (!window) return nullptr;
  g_desktop.window_flags = flags;
  if (g_desktop.d->on_window_created) g_desktop.d->on_window_created(window);
  window_hit_test_install(window);
  return window;
}
}  // namespace

bool create_window(int* status) {
  SDL_WindowFlags wflags = SDL_WINDOW_RESIZABLE;
  if (g_config.OutputMethod == 2) wflags |= SDL_WINDOW_OPENGL;
  if (g_desktop.headless || host_switches().game_window_hidden)
    wflags |= SDL_WINDOW_HIDDEN;
  else if (g_config.Fullscreen == 1 || g_config.Fullscreen == 2)
    wflags |= SDL_WINDOW_FULLSCREEN;
  SDL_Window* window = open_game_window(wflags);
  if (!window && (wflags & SDL_WINDOW_OPENGL) && !g_desktop.headless) {
    // A video driver without OpenGL: the window again without it, presented through SDL.
    wflags &= ~(SDL_WindowFlags)SDL_WINDOW_OPENGL;
    g_config.OutputMethod = 0;
    window = open_game_window(wflags);
  }
  if (!window) {
    host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
    fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
    *status = 1;
    return false;
  }
  window_scale_set_current(g_config.WindowScale);
  install_hotkey_host();
  gamepads_install_gesture_sources();
  host_log("window created: %dx%d flags=0x%x", g_desktop.window_w, g_desktop.window_h, (unsigned)wflags);
  // The picture geometry before the presenter makes its texture.
  apply_picture_geometry();
  return true;
}

bool start_presenter(int* status) {
  SDL_Window* window = desktop_window();
  // A headless run is paced by nothing: its hidden window never waits for the display.
  gl_present_set_swap_interval(g_desktop.headless ? 0 : desktop_vsync_mode());
  const RendererOps* ops = presenter_choose(window);
  bool fell_back = false;
  if (!ops && g_config.OutputMethod == 2 && !g_desktop.headless) {
    // OpenGL did not start in its window: a window without OpenGL in its
    // place, presented through SDL's renderer.
    host_log("desktop GL unavailable; native SDL presentation");
    SDL_DestroyWindow(window);
    window = open_game_window(g_desktop.window_flags & ~(SDL_WindowFlags)SDL_WINDOW_OPENGL);
    ops = window && kSdlRendererOps.init(window) ? &kSdlRendererOps : nullptr;
    fell_back = true;
  }
  presenter_set_current(ops);
  if (!ops) {
    // A fallback that did not start says nothing more than its own line.
    if (!fell_back) host_log("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
    *status = 1;
    return false;
  }
  if (ops == &kSdlRendererOps && g_config.OutputMethod == 2) g_config.OutputMethod = 0;
  host_log("renderer initialized: %s",
           ops == &kGlRendererOps ? "opengl" : (g_config.OutputMethod == 1 ? "sdl-software" : "sdl"));
  apply_hd_capture();
  return true;
}

void create_machine_mutex(void) {
  if (!machine_mutex_create()) desktop_fatal("No mutex");
  // The title's SPC player: a record whose first slot is its init operation.
  const DesktopDescriptor* d = g_desktop.d;
  if (void* player = d->spc_player_factory ? d->spc_player_factory() : nullptr) {
    void (*init)(void*) = *static_cast<void (**)(void*)>(player);
    if (init) init(player);
    host_log("SPC player initialized");
  }
}

bool open_audio(int* status) {
  g_desktop.capture_audio.assign(4096 * 2, 0);
  if (g_desktop.headless) {
    audio_set_output_rate(48000);
    host_log("capture mode: audio mixed per frame at %d Hz", 48000);
    return true;
  }
  if (!g_config.EnableAudio) {
    host_log("audio disabled in config");
    return true;
  }
  int freq = g_desktop.audio_freq;
  int count = 0;
  SDL_AudioDeviceID* devs = SDL_GetAudioPlaybackDevices(&count);
  host_log("audio outputs: %d device(s)", count);
  for (int i = 0; i < count && i < 8; i++) host_log("audio output[%d]: %s", i, SDL_GetAudioDeviceName(devs[i]));
  SDL_free(devs);
  SDL_AudioSpec spec = {SDL_AUDIO_S16, 2, freq};
  g_desktop.audio =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, desktop_audio_callback, nullptr);
  if (!g_desktop.audio) {
    host_log("audio device open FAILED: %s", SDL_GetError());
    fprintf(stderr, "Failed to open audio device: %s\n", SDL_GetError());
    *status = 1;
    return false;
  }
  audio_set_output_rate(freq);
  volume_scale_update();
  if (!desktop_audio_open(g_desktop.audio, freq)) desktop_fatal("Out of memory for the audio block");
  audio_backpressure_hook_set(audio_backpressure_wait);
  int fpb = (freq * 534 + 16020) / 32040;
  host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", freq, freq, 2,
           g_config.AudioSamples, fpb);
  SDL_ResumeAudioStreamDevice(g_desktop.audio);
  return true;
}

void create_save_folder(void) {
  load_battery_save();
  // Headless capture too: a self-test pad asked for and not attached fails the run.
  selftest_pad_attach();
  gamepads_scan();
}

bool load_states(int* status) {
  const CommandLineOptions& opts = g_desktop.opts;
  hotkeys_autosave(true);  // Autosave's first Load command
  if (opts.resume_state_path && load_named_state("resume state", opts.resume_state_path, "FAILED to load (kept)"))
    remove(opts.resume_state_path);
  // In a window the game goes on from its start after the failure's line;
  // a headless capture ends there as failed.
  if (opts.load_state_path && !load_named_state("load state", opts.load_state_path, "FAILED to load") &&
      g_desktop.headless) {
    capture_finish();
    *status = 3;
    return false;
  }
  return true;
}

bool check_scripting_port(int* status) {
  if (!desktop_getenv("LUA_PORT")) return true;
  fprintf(stderr, "[lua] This build does not include local scripting control\n");
  *status = 1;
  return false;
}

bool start_scripts_and_dumps(int* status) {
  install_script_host();
  // A script or a dump asked for and not possible ends the run as failed
  // (3): going on would report a run that did not do what was asked as done
  // (a frame dump that never began writes nothing, yet would end as success).
  if ((g_desktop.opts.script_path && !input_script_load(g_desktop.opts.script_path)) ||
      (g_desktop.opts.framedump_dir && !framedump_begin(g_desktop.opts.framedump_dir))) {
    capture_finish();
    *status = 3;
    return false;
  }
  return true;
}

void read_main_loop_settings(void) {
  g_desktop.run_frames = env_int("RUN_FRAMES", 0);
  // The input script's own limit (--exit-at-frame) replaces RUN_FRAMES.
  if (capture_exit_frame() > 0) g_desktop.run_frames = capture_exit_frame();
  g_desktop.timing_path = host_switches().frame_timing;
  long long profile = 0;
  if (g_desktop.timing_path || (parse_decimal(host_switches().host_profile, &profile) && profile != 0)) {
    // Every frame is at or after a start below 0, as after 1; a start beyond
    // the frame counter's 32 bits is never reached.
    int64_t start = env_int("HOST_PROFILE_START_FRAME", 1);
    stage_profile_request(g_desktop.timing_path != nullptr, start < 0 ? 1 : uint64_t(start));
  }
  if (const char* st = desktop_getenv("STATE_TRACE")) g_desktop.state_trace = output_file_open(st);
  g_desktop.trace_start = env_int("STATE_TRACE_START_FRAME", 1);
  if (env_int("OSD_FPS", 0) != 0 || g_config.DisplayPerfInTitle) osd_perf_set(true);
}

void prepare_main_loop(void) {
  SDL_Window* window = desktop_window();
  // What play changes from here on is what the exit writes into config.ini:
  // the whole file written again would undo the user's edits made meanwhile.
  config_remember_values();
  g_desktop.start_time = clock_seconds();
  g_desktop.start_cpu = process_cpu_seconds();
  pacing_reset(&g_desktop.clock, g_desktop.start_time, g_desktop.sim_hz, display_refresh_hz(window));
  start_rewind();
  // The APU follows each frame's real length (an overclocked or stretched
  // frame gives it more time), and the pacing reads the ratio.
  apu_frame_scaling_enable();
  start_runahead();
  g_desktop.reset_count = machine_reset_count();
  install_menu_host();
  register_picture_capture();
  host_log("entering main loop");
  cursor_update(window, true);
  g_desktop.paced_by_clock = !g_desktop.headless && !g_config.DisableFrameDelay;
  g_desktop.display_rate = display_rate_now(window);
  g_desktop.next_rate_poll = 0;
  g_desktop.clock.display_hz = g_desktop.display_rate;
}
