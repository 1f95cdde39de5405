// Desktop entry: start-up, main loop, presentation hand-off and shutdown.
#include "lumenforge/desktop/desktop_main.h"

#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/state/save_state.h"

#include <SDL3/SDL.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/desktop/audio_callback.h"
#include "lumenforge/desktop/capture.h"
#include "lumenforge/desktop/command_line.h"
#include "lumenforge/desktop/desktop_descriptor.h"
#include "lumenforge/desktop/desktop_settings.h"
#include "lumenforge/desktop/desktop_util.h"
#include "lumenforge/desktop/frame_blend.h"
#include "lumenforge/desktop/frame_dump.h"
#include "lumenforge/desktop/host_config.h"
#include "lumenforge/desktop/gamepads.h"
#include "lumenforge/desktop/host_log.h"
#include "lumenforge/desktop/hotkeys.h"
#include "lumenforge/desktop/input_events.h"
#include "lumenforge/desktop/keybinds_file.h"
#include "lumenforge/desktop/input_script.h"
#include "lumenforge/desktop/keymap.h"
#include "lumenforge/desktop/menu_host.h"
#include "lumenforge/desktop/osd.h"
#include "lumenforge/desktop/pacing_clock.h"
#include "lumenforge/desktop/picture_geometry.h"
#include "lumenforge/desktop/post_mortem.h"
#include "lumenforge/desktop/presenter_gl.h"
#include "lumenforge/desktop/rom_select.h"
#include "lumenforge/desktop/selftest_pad.h"
#include "lumenforge/desktop/sdl_presenter.h"
#include "lumenforge/desktop/session_log.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/diag/diag_hooks.h"
#include "lumenforge/audio/backpressure.h"

namespace {
// Set once by lumenforge_desktop_main after its checks and not changed again. Helpers that test it
// for null fall back to a 256x224 picture, one field per picture and no title hooks.
const DesktopDescriptor* g_d = nullptr;
char g_window_title[128];
char g_launcher_title[160];
// Guest fields per second, the base of all pacing. A positive simulation_hz in the descriptor
// replaces it first, then a positive result of field_rate(), both before the pacing clock gets its
// first reset.
double g_sim_hz = 60.098811862;
int g_pic_w = 256, g_pic_h = 224;
// Extra pixels on each side of the 256-wide guest picture; 0 unless the title has a wide picture.
int g_margin = 0;
const char* g_config_path = nullptr;
char g_rom_path[1024];
// Shutdown writes the configuration file when this is true, so code that changes a setting at run
// time has to set it or the change is lost.
bool g_settings_changed = false;
const char* g_exit_reason = "loop ended";
// Counts main loop passes that ran the guest, not fields: one pass can run up to four. The
// post-mortem report takes the machine's own g_frame instead.
uint32_t g_frames = 0;
uint64_t g_presentations = 0;
bool g_running = true;
// A request that the main loop takes up once no menu or pause is in the way; setting it does not
// touch g_clock at once.
bool g_pacing_reset = false;
SDL_Window* g_window = nullptr;
// Points at the SDL presenter before the window exists, then at whatever presenter came up.
// present_frame does nothing while it is null.
const RendererOps* g_ops = nullptr;
SDL_AudioStream* g_audio = nullptr;
// The PPU is given this vector's data pointer, so a resize has to be followed by a new
// ppu_set_frame_buffer call, as apply_picture_geometry does.
std::vector<uint32_t> g_frame_buffer;
// Copy of the plain frame buffer, without blending or on-screen display, which the menus borrow
// through menu_last_picture.
std::vector<uint32_t> g_last_picture;
std::vector<uint32_t> g_hires_sub;     // the sub screen of hi-res lines (the PPU writes it)
std::vector<uint32_t> g_hires_wide;    // the 512-wide composition
uint64_t g_hires_compositions = 0;
FrameBlendHistory* g_blend = nullptr;
// The value of g_frames at the last blended presentation. 0xFFFFFFFF stands for none, so the next
// presentation counts as a new frame.
uint32_t g_last_blended_frame = 0xFFFFFFFFu;
std::vector<uint32_t> g_staging;
PacingClock g_clock;
// How normal-width presentations were filled: by the title's present_hook or by a straight copy of
// the frame buffer. Both totals go into the JSON line at exit.
uint64_t g_game_compositions = 0, g_ppu_compositions = 0;

// The button order of the binding rows (Up, Down, Left, Right, Select, Start,
// A, B, X, Y, L, R) as pad bits.
const int kButtonBits[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

// ---- Post-mortem and crash sources from the machine ----
int64_t pm_frame() { return (int64_t)g_frame; }
// Reports can be asked for before SnesInit has run, hence the 0 while there is no machine.
uint64_t pm_cycles() { return g_snes ? g_snes->master : 0; }
// The eleven values go out by position: A, X, Y, S, D, DB, PB, P, then the m, x and e flags.
// Changing the order here changes what each slot of the report means.
bool pm_cpu(unsigned r[11]) {
  const CpuState& c = g_cpu;
  unsigned v[11] = {c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.m, c.x, c.e};
  memcpy(r, v, sizeof v);
  return true;
}
const uint8_t* pm_wram() { return g_ram; }
int pm_depth() { return recomp_stack_depth(); }
// Gives null for an index that has no stack frame.
const char* pm_name(int i) {
  RecompFrameView v;
  return recomp_stack_frame_view(i, &v) ? v.name : nullptr;
}
const char* pm_current() { return g_current_function; }
// The same registers as pm_cpu, but through one pointer each. All eleven are written without a
// test, so the caller has to supply every one.
bool crash_cpu(unsigned* a, unsigned* x, unsigned* y, unsigned* s, unsigned* d, unsigned* db, unsigned* pb,
               unsigned* p, unsigned* m, unsigned* xf, unsigned* e) {
  const CpuState& c = g_cpu;
  *a = c.A, *x = c.X, *y = c.Y, *s = c.S, *d = c.D, *db = c.DB, *pb = c.PB, *p = c.P, *m = c.m, *xf = c.x, *e = c.e;
  return true;
}
void crash_stack(FILE*) { recomp_stack_print(); }

// Builds the text in a fixed 1024-byte buffer first; a length of 0 adds nothing to the report.
void pm_diag_disabled(FILE* f) {
  char buf[1024];
  size_t n = diag_disabled_write_json(buf, sizeof buf);
  if (n > 0) fwrite(buf, 1, n, f);
}

// The share of the CPU's cycles that ran in the interpreter floor.
void pm_execution_share(FILE* f) {
  uint64_t icycles = 0, iinsns = 0;
  int frame = 0;
  bridge_execution_share(&icycles, &iinsns, &frame);
  uint64_t cpu = g_cpu.cycles;
  // With 250 interpreter cycles out of 1000 CPU cycles this gives 25, and the compiled share
  // printed below is 75. When no CPU cycles have run, both shares print as 0 and no division takes
  // place.
  double pct = cpu ? (double)icycles * 100.0 / (double)cpu : 0.0;
  // Without the cap, an interpreter count above the CPU count would make the compiled share
  // negative.
  if (pct > 100) pct = 100;
  // Writes one member of a larger JSON object, trailing comma included, so another member has to
  // follow it.
  fprintf(f,
          "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, \"cpu_cycles\": "
          "%llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
          frame, (unsigned long long)iinsns, (unsigned long long)icycles, (unsigned long long)cpu,
          (unsigned long long)g_cpu.master, pct, cpu ? 100.0 - pct : 0.0);
}

// Installed early in start-up, before there is a ROM or a machine. That works because the
// callbacks read the globals when they are called, not now.
void install_report_sources() {
  PostMortemSource src{};
  src.frame = pm_frame;
  src.main_cycles = pm_cycles;
  src.cpu = pm_cpu;
  src.wram = pm_wram;
  src.stack_depth = pm_depth;
  src.stack_name = pm_name;
  src.current_function = pm_current;
  src.stack_balance_write_json = stack_balance_write_json;
  src.unresolved_abandons_write_json = unresolved_abandons_write_json;
  src.dispatch_log_write_json = dispatch_log_write_json;
  src.diag_disabled_write_json = pm_diag_disabled;
  src.execution_share_write_json = pm_execution_share;
  post_mortem_set_source(&src);
  CrashGuestInfo info = {pm_current, crash_cpu, crash_stack};
  crash_set_guest_info(&info);
}

// ---- SDL glue for the SDL-free host parts ----
const char* sdl_video_driver() { return SDL_GetCurrentVideoDriver(); }
const char* sdl_audio_driver() { return SDL_GetCurrentAudioDriver(); }
// The box waits for a person, so it is left out during a capture and while SDL video is not up.
// The window may still be null here; SDL then shows the box without a parent.
void sdl_fatal_box(const char* message) {
  if (SDL_WasInit(SDL_INIT_VIDEO) && !capture_active())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, g_window_title[0] ? g_window_title : "Error", message, g_window);
}
// Turns SDL's unknown key into 0, the answer for a name that matches no key.
uint32_t sdl_key_from_name(const char* name) {
  SDL_Keycode k = SDL_GetKeyFromName(name);
  return k == SDLK_UNKNOWN ? 0 : (uint32_t)k;
}

// Runs before config_read, so the key name lookup is in place by the time the configuration is
// parsed. The version macros give the SDL headers compiled against, while SDL_GetVersion() gives
// the library in use.
void install_sdl_glue() {
  HostSdlInfo info = {SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION, SDL_GetVersion(), sdl_video_driver,
                      sdl_audio_driver};
  host_set_sdl_info(&info);
  desktop_set_fatal_box(sdl_fatal_box);
  keymap_set_key_from_name(sdl_key_from_name);
}

// ---- Script host ----
uint8_t* script_wram() { return g_ram; }
unsigned script_frame() { return g_frames; }
void script_reset() {
  machine_reset(1);
}
int script_dump(const char* dir, const char* name) {
  return state_dump_write(dir, name, g_frame_buffer.data(), g_pic_w * 4, g_margin, g_pic_h, g_frames);
}
void script_turbo(bool on) { hotkey_set_turbo(on); }

// Has to run before input_script_load. A state loaded by a script goes through state_loaded_reset,
// the same follow-up that the hotkeys and the menus use.
void install_script_host() {
  ScriptHost h{};
  h.wram = script_wram;
  h.frame = script_frame;
  h.hotkey = hotkeys_script_hotkey;
  h.reset = script_reset;
  h.after_state_load = state_loaded_reset;
  h.dump = script_dump;
  h.set_turbo = script_turbo;
  input_script_set_host(&h);
}

// ---- Frame blending ----
bool frame_blend_enabled() { return g_config.FrameBlend && !(g_d && g_d->frame_blend_unsupported); }

// Can be called again after each change of the setting. The history is created on first need,
// reset on later calls, and kept while blending is off; shutdown destroys it.
void frame_blend_setup() {
  if (frame_blend_enabled()) {
    if (!g_blend) g_blend = frame_blend_create();
    if (!g_blend) {
      printf("[video] frame blending unavailable (out of memory)\n");
      // Turning the setting off makes frame_blend_enabled() false, so present_frame does not go
      // looking for a history that could not be created.
      g_config.FrameBlend = 0;
    } else {
      frame_blend_reset(g_blend);
    }
  } else if (g_blend) {
    frame_blend_reset(g_blend);
  }
  g_last_blended_frame = 0xFFFFFFFFu;
  if (frame_blend_enabled()) host_log("frame blending on ([Graphics] FrameBlend)");
}

// For a title without blending this returns before anything changes, so the configuration is not
// marked for writing either.
void frame_blend_set(bool on) {
  if (g_d && g_d->frame_blend_unsupported) return;
  g_config.FrameBlend = on ? 1 : 0;
  g_settings_changed = true;
  frame_blend_setup();
}

// ---- What the key commands (hotkeys.h) act on ----
bool hk_slot_path(int slot, char* out, size_t cap) {
  int n = snprintf(out, cap, "saves/save%d.sav", slot);
  return n > 0 && (size_t)n < cap;
}
bool hk_load_slot(int slot) {
  char path[64];
  if (!hk_slot_path(slot, path, sizeof path)) return false;
  printf("*** Loading slot %d: %s\n", slot, path);
  bool ok = save_state_read_file(path);
  host_log("savestate load: %s%s", path, ok ? "" : " FAILED");
  return ok;
}
bool hk_save_slot(int slot) {
  char path[64];
  if (!hk_slot_path(slot, path, sizeof path)) return false;
  // The result is ignored on purpose: an existing folder is the usual case, and any other failure
  // shows up when the state file cannot be written.
  mkdir("saves", 0755);
  printf("*** Saving slot %d: %s\n", slot, path);
  bool ok = save_state_write_file(path);
  host_log("savestate save: %s%s", path, ok ? "" : " FAILED");
  return ok;
}
void hk_soft_reset() { machine_reset(1); }
// Does nothing without a window or during a capture, where the window stays hidden.
void hk_fullscreen(bool on) {
  if (!g_window || capture_active()) return;
  SDL_SetWindowFullscreen(g_window, on);
  cursor_update(g_window, true);
}
void hk_vsync() { desktop_set_vsync(g_config.VSync); }
void hk_frame_blend() { frame_blend_set(!g_config.FrameBlend); }
// Looks at the presenter that is running, not at OutputMethod, because the two can differ until
// start-up has settled on a presenter.
bool hk_opengl() { return g_ops == &kGlRendererOps; }

// Needs g_d and a configuration that has been read, since the title flags and both ActionKey
// values are taken from them here.
void install_hotkey_host() {
  HotkeyHost h{};
  h.load_slot = hk_load_slot;
  h.save_slot = hk_save_slot;
  h.after_load = state_loaded_reset;
  h.soft_reset = hk_soft_reset;
  h.apply_fullscreen = hk_fullscreen;
  h.apply_vsync = hk_vsync;
  h.frame_blend_toggle = hk_frame_blend;
  h.opengl_presenter = hk_opengl;
  h.screenshot_next = gl_present_request_screenshot;
  hotkeys_set_host(&h);
  HotkeyTitleFlags f{};
  f.ingame_launcher = g_d->ingame_launcher != 0;
  f.game_menu = g_d->game_menu != nullptr;
  f.runahead_unsupported = g_d->runahead_unsupported != 0;
  f.pad_quick_save = g_d->pad_quick_save != 0;
  f.pad_action_key[0] = g_config.ActionKey[0];
  f.pad_action_key[1] = g_config.ActionKey[1];
  hotkeys_set_title_flags(&f);
}

// ---- Presentation ----
// SCREENSHOT_DIR / PRESENT_LOG: one line per presentation in the frame window,
// and with SCREENSHOT_DIR a PPM of each presented picture.
void present_log(const uint32_t* pixels, int pitch, double alpha) {
  static int state = -1;  // -1 unread, 0 off, 1 on
  static const char* dir = nullptr;
  static FILE* log = nullptr;
  static unsigned from = 0, to = 0xFFFFFFFFu, count = 0;
  // The environment is read on the first call only; later changes to it have no effect. Either
  // variable alone turns the log on.
  if (state == -1) {
    dir = desktop_getenv("SCREENSHOT_DIR");
    const char* path = desktop_getenv("PRESENT_LOG");
    state = dir || path ? 1 : 0;
    if (state) {
      if (const char* f = desktop_getenv("SCREENSHOT_FROM")) from = (unsigned)strtoul(f, nullptr, 10);
      if (const char* t = desktop_getenv("SCREENSHOT_TO")) to = (unsigned)strtoul(t, nullptr, 10);
      char p[1100];
      // A PRESENT_LOG path wins; with SCREENSHOT_DIR alone the log becomes presents.csv in that
      // folder.
      if (path)
        snprintf(p, sizeof p, "%s", path);
      else
        snprintf(p, sizeof p, "%s/presents.csv", dir);
      log = fopen(p, "w");
      if (log) fprintf(log, "present,frame,alpha,crc32,luma\n");
    }
  }
  // Both ends of the frame window are inclusive. Presentations outside it do not raise count, so
  // the numbering starts at 0 with the first one inside.
  if (state != 1 || g_frames < from || g_frames > to) return;
  uint32_t crc = 0xFFFFFFFFu;
  double luma = 0;
  for (int y = 0; y < g_pic_h; y++) {
    const uint8_t* row = (const uint8_t*)pixels + (size_t)y * (size_t)pitch;
    // The sum is carried from row to row over the visible pixels, so padding bytes between rows
    // cannot change it. It starts as all ones and is inverted when printed, as is usual for
    // CRC-32.
    crc = crc32_update(crc, row, (size_t)g_pic_w * 4);
    for (int x = 0; x < g_pic_w; x++) {
      uint32_t p = ((const uint32_t*)row)[x];
      // Adds the three colour bytes without weights. Divided by width * 3 * height, an all-white
      // picture comes out as 255 and an even grey of 0x808080 as 128.
      luma += (double)((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
    }
  }
  if (log) {
    fprintf(log, "%u,%u,%.4f,%08x,%.3f\n", count, g_frames, alpha, ~crc, luma / ((double)g_pic_w * 3 * g_pic_h));
    // Flushed per line, so the rows up to the last presentation are on file even if the process
    // dies.
    fflush(log);
  }
  if (dir) {
    char p[1100];
    // Named after the presentation, not the frame, because one guest frame can be presented
    // several times and would overwrite its own file.
    snprintf(p, sizeof p, "%s/present_%06u.ppm", dir, count);
    ppm_write(p, pixels, pitch, g_pic_w, g_pic_h, g_frames, false);
  }
  count++;
}

// Fills the presenter's buffer between begin_frame and end_frame, along one of two paths: a
// double-width one for frames with hi-res lines, which returns early, and the normal one with
// blending, on-screen display, screenshots and log. When begin_frame gives no pixels, nothing is
// drawn, but end_frame and the counters still run. alpha goes to the log alone; the title hooks
// get 1.0.
void present_frame(double alpha) {
  if (!g_ops) return;
  const DesktopDescriptor* d = g_d;
  void* pixels = nullptr;
  int pitch = 0;
  sdl_present_set_frame_number(g_frames);
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  // An empty sub screen buffer means that apply_picture_geometry gave the PPU none, so hi-res
  // frames of such a title take the normal path.
  bool hires = ppu && !g_hires_sub.empty() && ppu_frame_has_hires_lines(ppu);
  if (hires) {
    // 512-wide picture: sub and main screen pixels interleaved on hi-res lines.
    int src_w = d && d->wide_picture ? g_pic_w : 256;
    // Has to match the pitch that apply_picture_geometry gave the PPU: 1024 bytes is 256 pixels of
    // 4 bytes.
    size_t src_pitch = (size_t)(d && d->wide_picture ? g_pic_w * 4 : 1024);
    g_hires_wide.resize((size_t)2 * g_pic_w * g_pic_h);
    PpuPictureSet set = {g_frame_buffer.data(), g_hires_sub.data(), ppu->hires_marks, src_pitch, src_pitch, src_w,
                         g_pic_h};
    bool done = d && d->present_hires_hook &&
                d->present_hires_hook(g_hires_wide.data(), 8 * g_pic_w, &set, g_pic_w, g_pic_h, 1.0f);
    // The title's hook has the first try; if there is none or it returns false, the built-in
    // composition fills g_hires_wide. The pitch is 8 * width because a row holds twice the width
    // in 4-byte pixels.
    if (!done && !hires_compose_from(&set, g_pic_w, g_pic_h, g_hires_wide.data(), (size_t)8 * g_pic_w))
      desktop_fatal("Invalid hi-res frame surface");
    sdl_present_set_hires_multiplier(2);
    g_ops->begin_frame(2 * g_pic_w, g_pic_h, &pixels, &pitch);
    if (pixels)
      for (int y = 0; y < g_pic_h; y++)
        memcpy((uint8_t*)pixels + (size_t)y * (size_t)pitch, &g_hires_wide[(size_t)y * 2 * g_pic_w],
               (size_t)g_pic_w * 8);
    g_hires_compositions++;
    if (pixels) {
      // g_frames has already been raised when a fresh frame is shown, so the first frame has
      // g_frames 1 and dump number 0. The test keeps 0 from wrapping round when a picture is shown
      // before any frame has run.
      unsigned dump_frame = g_frames ? g_frames - 1 : 0;
      framedump_write_bmp(dump_frame, (const uint32_t*)pixels, pitch, 2 * g_pic_w, g_pic_h);
      framedump_write_video(dump_frame, ppu);
    }
    g_ops->end_frame();
    g_presentations++;
    picture_record(g_frames);
    return;
  }
  // Set on each normal presentation, because the one before may have been hi-res and left the
  // multiplier at 2.
  sdl_present_set_hires_multiplier(1);
  g_ops->begin_frame(g_pic_w, g_pic_h, &pixels, &pitch);
  if (pixels) {
    bool composed = false;
    // A hook that returns true has filled the presenter's buffer itself; on false the frame buffer
    // is copied below.
    if (d && d->present_hook &&
        d->present_hook((uint32_t*)pixels, pitch, g_frame_buffer.data(), g_pic_w, g_pic_h, 1.0f)) {
      composed = true;
      g_game_compositions++;
    }
    if (!composed) {
      // Copied row by row, since the presenter's pitch may be larger than the picture's width in
      // bytes.
      for (int y = 0; y < g_pic_h; y++)
        memcpy((uint8_t*)pixels + (size_t)y * (size_t)pitch, &g_frame_buffer[(size_t)y * (size_t)g_pic_w],
               (size_t)g_pic_w * 4);
      frame_bmp_dump(nullptr, 0, g_frame_buffer.data(), g_pic_w, g_pic_h, g_frames);
      g_ppu_compositions++;
    }
    if (frame_blend_enabled() && g_blend) {
      // Blend in a staging copy, so the presenter's buffer only receives the result.
      g_staging.resize((size_t)g_pic_w * g_pic_h);
      for (int y = 0; y < g_pic_h; y++)
        memcpy(&g_staging[(size_t)y * g_pic_w], (uint8_t*)pixels + (size_t)y * (size_t)pitch, (size_t)g_pic_w * 4);
      // A fast display shows one guest frame several times. Its first showing goes through
      // frame_blend_apply, and repeats with an unchanged g_frames take the peek call instead.
      if (g_frames == g_last_blended_frame)
        frame_blend_apply_peek(g_blend, g_staging.data(), g_pic_w, g_pic_h, g_pic_w * 4);
      else
        frame_blend_apply(g_blend, g_staging.data(), g_pic_w, g_pic_h, g_pic_w * 4);
      g_last_blended_frame = g_frames;
      for (int y = 0; y < g_pic_h; y++)
        memcpy((uint8_t*)pixels + (size_t)y * (size_t)pitch, &g_staging[(size_t)y * g_pic_w], (size_t)g_pic_w * 4);
    }
    // Drawn after blending, so the overlay does not enter the blend history. Captures leave it out
    // and hold the game's picture alone.
    if (!capture_active()) osd_compose((uint32_t*)pixels, pitch, g_pic_w, g_pic_h, 2);
    // Taken from the frame buffer, not from pixels, so the menus get neither blending nor overlay.
    // The frame buffer has 240 rows and this copy at most that many, so the source is large
    // enough.
    memcpy(g_last_picture.data(), g_frame_buffer.data(), g_last_picture.size() * 4);
    unsigned dump_frame = g_frames ? g_frames - 1 : 0;
    framedump_write_bmp(dump_frame, (const uint32_t*)pixels, pitch, g_pic_w, g_pic_h);
    framedump_write_video(dump_frame, g_snes ? g_snes->ppu : nullptr);
    static bool shot_done = false;
    const char* shot = desktop_getenv("SCREENSHOT");
    if (shot && !shot_done) {
      const char* f = desktop_getenv("SCREENSHOT_FRAME");
      unsigned at = f ? (unsigned)strtoul(f, nullptr, 10) : 1;
      // At or after the wanted frame, not exactly on it, because turbo shows just one frame in 16:
      // with SCREENSHOT_FRAME=100 under turbo, the picture comes from frame 112. shot_done keeps
      // later presentations from overwriting the file.
      if (g_frames >= at) {
        ppm_write(shot, g_frame_buffer.data(), g_pic_w * 4, g_pic_w, g_pic_h, g_frames, true);
        shot_done = true;
      }
    }
  }
  // Logged last, so the checksum covers the final pixels: blending and, outside captures, the
  // on-screen display as well.
  if (pixels) present_log((const uint32_t*)pixels, pitch, alpha);
  g_ops->end_frame();
  g_presentations++;
  picture_record(g_frames);
}

// The main loop calls this once per simulated frame, before presentation and also for frames that
// turbo does not show. Titles can rely on the order: before_picture, picture_ready,
// picture_ready_late.
void picture_handoff(uint32_t frame) {
  const DesktopDescriptor* d = g_d;
  if (d && d->before_picture) d->before_picture(frame);
  if (d && d->picture_ready) d->picture_ready(g_frame_buffer.data(), frame);
  if (d && d->picture_ready_late) d->picture_ready_late(g_frame_buffer.data(), frame);
}

// Settles the picture size, sizes the buffers and hands them to the PPU. It has to run after
// SnesInit, or the PPU gets no buffer, and before the presenter's init.
void apply_picture_geometry() {
  const DesktopDescriptor* d = g_d;
  int w = d && d->picture_width >= 1 ? d->picture_width : 256;
  int h = d && d->picture_height >= 1 ? d->picture_height : 224;
  bool wide = d && d->wide_picture;
  // A width out of range falls back to 256 and is not cut to the limit: a wide title asking for
  // 801 gets 256, not 800.
  if (w <= 0 || w > (wide ? 800 : 2048)) w = 256;
  if (h < 1 || h > 240) h = 224;
  g_pic_w = w;
  g_pic_h = h;
  // A wide picture of 400 pixels leaves (400 - 256) / 2 = 72 on each side.
  g_margin = wide ? (w - 256) / 2 : 0;
  // Holds 240 rows, the largest height accepted above, even if the picture shows 224.
  g_frame_buffer.assign((size_t)w * 240, 0);
  g_last_picture.assign((size_t)w * h, 0);
  sdl_present_set_picture_size(w, h);
  if (g_snes && g_snes->ppu) {
    // Bit 0 is set in each case; bit 3 is added when the user turns the sprite limits off.
    uint32_t flags = 1u | (g_config.NoSpriteLimits ? 8u : 0u);
    uint32_t pitch = (uint32_t)(wide ? w * 4 : 1024);
    ppu_set_frame_buffer(g_snes->ppu, g_frame_buffer.data(), pitch, flags);
    // A title that draws its own picture but has no hi-res hook would lose that drawing on hi-res
    // frames. It gets no sub screen buffer, which keeps present_frame on the normal path.
    bool hires_ok = !(d && d->present_hook) || (d && d->present_hires_hook);
    if (hires_ok) {
      // The pitch is in bytes and the vector holds 4-byte pixels, hence the division: 1024 / 4 *
      // 240 entries for the standard width.
      g_hires_sub.assign((size_t)pitch / 4 * 240, 0);
      ppu_set_hires_buffer(g_snes->ppu, g_hires_sub.data(), pitch);
    } else {
      ppu_set_hires_buffer(g_snes->ppu, nullptr, 0);
    }
  }
}

// Turbo forces one field per picture. Otherwise the title's answer is held to 1..4, so 0 becomes 1
// and 7 becomes 4.
int fields_per_shown_field() {
  if (hotkey_turbo()) return 1;
  int n = g_d && g_d->fields_per_picture ? g_d->fields_per_picture() : 1;
  return n < 1 ? 1 : (n > 4 ? 4 : n);
}

// The fallback applies to a variable that is not set; one that is set but does not start with a
// number gives 0.
int64_t env_int(const char* name, int64_t fallback) {
  const char* v = desktop_getenv(name);
  return v ? strtoll(v, nullptr, 10) : fallback;
}

bool readable(const char* p) {
  FILE* f = fopen(p, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}
}  // namespace

// Brings hand-edited values into range before the window size and the audio rate are taken from
// them. A bad audio rate or channel count goes back to the default, while a scale above 10 is cut
// to 10.
void desktop_clamp_settings(void) {
  if (g_config.WindowScale == 0) g_config.WindowScale = 2;
  if (g_config.WindowScale > 10) g_config.WindowScale = 10;
  if (g_config.AudioFreq < 11025 || g_config.AudioFreq > 48000) g_config.AudioFreq = 44100;
  if (g_config.AudioChannels == 0 || g_config.AudioChannels > 2) g_config.AudioChannels = 2;
  unsigned s = g_config.AudioSamples;
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0 and stays, 1000 & 999
  // is not 0 and becomes 2048.
  if (s == 0 || (s & (s - 1)) != 0) g_config.AudioSamples = 2048;
}

const char* desktop_window_title(void) { return g_window_title; }

int desktop_vsync(void) { return g_config.VSync; }

// Holds the choice to 0..2, so -1 becomes 0 and 5 becomes 2. It is stored first, since the swap
// interval is worked out again afterwards. With no presenter yet, the last step is skipped.
void desktop_set_vsync(int choice) {
  g_config.VSync = (uint8_t)(choice < 0 ? 0 : (choice > 2 ? 2 : choice));
  g_settings_changed = true;
  gl_present_set_swap_interval(desktop_swap_interval());
  if (g_ops && g_ops->apply_settings) g_ops->apply_settings();
}

const char* desktop_config_path(void) { return g_config_path ? g_config_path : "config.ini"; }
int desktop_picture_width(void) { return g_pic_w > 0 ? g_pic_w : 256; }
int desktop_picture_height(void) { return g_pic_h > 0 ? g_pic_h : 224; }
void desktop_request_pacing_reset(void) { g_pacing_reset = true; }
void desktop_mark_settings_changed(void) { g_settings_changed = true; }
uint32_t desktop_frame_counter(void) { return g_frames; }

// Queues a quit event instead of stopping the loop itself, so the exit follows the same way as
// closing the window, and the title's event filter sees it first.
void desktop_request_exit(void) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_QUIT;
  if (!SDL_PushEvent(&e)) host_log("host exit request could not be queued: %s", SDL_GetError());
}

// What the frozen-guest menus borrow from the loop.
static const RendererOps* menu_renderer(void) { return g_ops; }
// False until apply_picture_geometry has sized the picture. The pointer leads into g_last_picture
// itself, so the next normal presentation changes what it shows.
static bool menu_last_picture(const uint32_t** px, int* w, int* h) {
  if (g_last_picture.empty()) return false;
  *px = g_last_picture.data();
  *w = g_pic_w;
  *h = g_pic_h;
  return true;
}
static void menu_audio_flush(void) {
  if (g_audio) desktop_audio_flush();
}

// Has to follow each successful state load, whoever started it. The title hears of it first; then
// the blend history is dropped, so pictures from before the load do not mix into the new ones, and
// the pacing clock is asked to start again.
void state_loaded_reset(void) {
  if (g_d && g_d->on_state_loaded) g_d->on_state_loaded();
  if (g_blend && frame_blend_enabled()) frame_blend_reset(g_blend);
  g_last_blended_frame = 0xFFFFFFFFu;
  g_pacing_reset = true;
}

// Starts the session log before anything else. A null descriptor is tolerated here and then turned
// down by lumenforge_desktop_main with code 2.
int lumenforge_desktop_entry(const DesktopDescriptor* descriptor, int argc, char** argv) {
  session_log_begin("lumenforge", descriptor ? descriptor->env_prefix : nullptr);
  return lumenforge_desktop_main(descriptor, argc, argv);
}

// Runs start-up, the main loop and shutdown in one call. It returns 0 after a normal run, 1 when
// start-up fails, 2 for a bad descriptor or command line, and 3 when a capture, a capture's
// starting state or an input script failed. The start-up steps build on each other, so check what
// a step reads before moving it.
int lumenforge_desktop_main(const DesktopDescriptor* d, int argc, char** argv) {
  // 1. Descriptor.
  if (!d || !d->game_info || !d->display_name || !*d->display_name) {
    fprintf(stderr, "lumenforge_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_d = d;
  desktop_set_descriptor(d);
  // A count outside 1..3 means no pad actions, not the nearest valid count.
  config_set_pad_action_count(d->pad_action_count >= 1 && d->pad_action_count <= 3 ? d->pad_action_count : 0);
  // 3. Titles, rates, size.
  if (d->window_title && *d->window_title)
    snprintf(g_window_title, sizeof g_window_title, "%s", d->window_title);
  else
    snprintf(g_window_title, sizeof g_window_title, "%s (Recompiled)", d->display_name);
  if (d->launcher_title && *d->launcher_title)
    snprintf(g_launcher_title, sizeof g_launcher_title, "%s", d->launcher_title);
  else
    snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xe2\x80\x94 Launcher", d->display_name);
  g_sim_hz = d->simulation_hz > 0 ? d->simulation_hz : 60.098811862;
  // 4. Crash handling and the exit report.
  crash_handlers_install();
  atexit(crash_exit_hook);
  // Static because the streams go on using these buffers after this function has returned, up to
  // the last flush at exit. With full buffering, stderr no longer appears line by line either,
  // hence the explicit flushes.
  static char out_buf[4096], err_buf[4096];
  setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
  setvbuf(stderr, err_buf, _IOFBF, sizeof err_buf);
  host_report_identity(d->display_name, d->version && *d->version ? d->version : "dev");
  install_report_sources();
  install_sdl_glue();
  // 5-6. Command line.
  const char* program = argc > 0 && argv[0] ? argv[0] : "<game>";
  static CommandLineOptions opts;
  if (!parse_command_line(&argc, &argv, &opts)) return 2;
  if (opts.help) {
    print_usage(program, nullptr);
    fflush(stderr);
    return 0;
  }
  if (!reject_unknown_options(argc, argv, program, nullptr)) return 2;
  // headless steers much of what follows: hidden window, no gamepads, no audio device, sound mixed
  // per frame and no waiting for the clock.
  bool headless = capture_setup(&opts);
  if (capture_failed()) {
    capture_finish();
    return 3;
  }
  // 7. Working directory.
  g_config_path = opts.config_path;
  // The default config.ini and saves are relative paths, so the working directory has to be
  // settled before they are used. With a configuration path on the command line it stays as it
  // was, and a relative path still means what the user typed.
  if (!g_config_path) anchor_working_directory(program);
  // 8. Configuration.
  if (d->pad_state_actions) config_enable_savestate_pad_key();
  // These defaults are set before config_read so that the user's file can override them.
  if (d->alt_default_hotkeys) config_use_alternative_hotkeys();
  config_hotkeys_hook();
  if (d->ingame_launcher) config_default_launcher_key();
  if (d->game_menu) config_default_game_menu_key();
  config_set_player_count(descriptor_player_count());
  if (d->rewind_supported) config_enable_rewind_keys();
  config_read(g_config_path);
  // Read after the main configuration, as a local addition on top of it.
  if (readable("config.local.ini")) config_read("config.local.ini");
  if (d->pad_state_actions && g_config.SaveStateMenuPad == 0) g_config.SaveStateMenuPad = 1384;
  // 9. Save folders.
  char saves[512] = "saves";
  if (d->saves_dir && *d->saves_dir) {
    if (strlen(d->saves_dir) >= sizeof saves) desktop_fatal("Invalid application save folder");
    snprintf(saves, sizeof saves, "%s", d->saves_dir);
  } else if (d->battery_path) {
    const char* slash = strrchr(d->battery_path, '/');
    const char* bslash = strrchr(d->battery_path, '\\');
    if (bslash > slash) slash = bslash;
    if (slash) {
      size_t n = (size_t)(slash - d->battery_path);
      if (n >= 1 && n <= 511) snprintf(saves, sizeof saves, "%.*s", (int)n, d->battery_path);
    }
  }
  // 10.
  if (d->on_screen_setup) d->on_screen_setup();
  if (d->field_rate) {
    double r = d->field_rate();
    if (r > 0) g_sim_hz = r;
  }
  if (g_config.Volume < 0) g_config.Volume = 0;
  if (g_config.Volume > 100) g_config.Volume = 100;
  // 11. Migrations.
  if (config_volume_keys_migrated()) {
    host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(g_config_path);
  }
  if (config_deadzone_migrated()) {
    host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
             3277);
    WriteConfigFile(g_config_path);
  }
  host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
           g_config.OutputMethod, 1, g_config.WindowScale, g_config.Fullscreen, g_config.EnableAudio,
           g_config.AudioFreq, g_config.AudioSamples);
  // 12. Pad gestures.
  static PadGesture rewind_gesture, launcher_gesture;
  pad_gesture_load(&rewind_gesture, g_config.RewindGesture, "Select+R3", "rewind", "RewindGesture");
  if (d->ingame_launcher)
    pad_gesture_load(&launcher_gesture, g_config.LauncherGesture, "Select+L3", "launcher", "LauncherGesture");
  // Coverage launch options: exposed by --expose-coverage-mod or the
  // configuration, with the --coverage-capture override.
  tier2_set_launch_options(opts.expose_coverage_mod || g_config.ExposeCoverageMod, g_config.CoverageCapture,
                           opts.coverage_capture);
  // 13. Known ROMs.
  std::vector<KnownRomRow> known;
  int kc = d->known_rom_count > 0 ? d->known_rom_count : 0;
  for (int i = 0; i < kc && d->known_roms; i++) known.push_back(d->known_roms[i]);
  static char own_label[160];
  // The title's own digest joins the known list if it has the 64 characters of a hexadecimal
  // SHA-256 and no row holds it yet, so the list gets no duplicate.
  if (d->rom_sha256 && strlen(d->rom_sha256) == 64 && known_row_by_sha256(known.data(), (int)known.size(), d->rom_sha256) < 0) {
    if (d->region_label && *d->region_label)
      snprintf(own_label, sizeof own_label, "%s (%s)", d->display_name, d->region_label);
    else
      snprintf(own_label, sizeof own_label, "%s", d->display_name);
    known.push_back({own_label, d->rom_sha256, nullptr, d->rom_crc32, nullptr});
  }
  // 14. Mods.
  if (d->mod_game_id && *d->mod_game_id) fprintf(stderr, "mods: unavailable: %s\n", "the mods runtime is not part of this build");
  // 16.
  if (d->before_rom_check) d->before_rom_check();
  // 17. ROM.
  char default_rom[1024] = "";
  const char* rom_arg = opts.rom_path;
  // Without a ROM on the command line, the title's default file is looked for next to the
  // application first and in the working directory second.
  if (!rom_arg && d->rom_file_name && *d->rom_file_name) {
    char p[1024];
    if (path_next_to_app(d->rom_file_name, p, sizeof p) && readable(p))
      snprintf(default_rom, sizeof default_rom, "%s", p);
    else if (readable(d->rom_file_name))
      path_make_absolute(d->rom_file_name, default_rom, sizeof default_rom);
    if (default_rom[0]) rom_arg = default_rom;
  }
  const char* vd = getenv("SDL_VIDEODRIVER");
  bool skip_launcher = opts.no_launcher || headless || (vd && !strcmp(vd, "dummy")) || g_config.SkipLauncher;
  if (!skip_launcher && (opts.launcher || !rom_arg))
    fprintf(stderr, "[Launcher] The launcher is not available in this build yet; continuing without it\n");
  {
    RomVerifyRequest req = {d->rom_sha256, known.data(), (int)known.size(), d->display_name,
                            d->rom_help_text && *d->rom_help_text ? d->rom_help_text : ROM_DEFAULT_HELP_TEXT};
    // Shaped like an argv: program name, optional ROM path, closing null. With no ROM the count is
    // 1, and rom_select_verified has no path to start from.
    char* args[3] = {(char*)program, (char*)rom_arg, nullptr};
    int n = rom_arg ? 2 : 1;
    if (!rom_select_verified(n, args, g_rom_path, sizeof g_rom_path, &req)) {
      print_usage(program, nullptr);
      fprintf(stderr, "\nYou must legally own a copy of %s.\n", d->display_name);
      return 1;
    }
  }
  host_log("rom resolved: %s", g_rom_path);
  // 19.
  if (const char* port = getenv("LUMENFORGE_DEBUG_PORT")) {
    char* end = nullptr;
    long v = strtol(port, &end, 10);
    if (!*port || *end || v < 1 || v > 65535) fprintf(stderr, "[main] Ignoring invalid LUMENFORGE_DEBUG_PORT='%s'\n", port);
  }
  hotkey_set_paused(opts.paused != 0);
  // 20. Window flags and audio values.
  desktop_clamp_settings();
  int audio_freq = g_config.AudioFreq;
  // Has to be set before SDL_Init. It lets controllers go on reporting while the window is not in
  // focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // 21. SDL.
  if (headless) {
    renderer_apply_choice(renderer_index_from_settings());
    // Comes before SDL_Init because that is where SDL picks its video driver.
    capture_headless_video_driver(false);
    if (g_config.OutputMethod == 2) g_config.OutputMethod = 1;  // the OpenGL presenter is not part of this build
    else g_config.OutputMethod = 1;
  } else {
    renderer_apply_choice(renderer_index_from_settings());
    if (g_config.OutputMethod == 2) gl_present_fill_ops(nullptr);
  }
  // A capture brings up video alone, so it does not depend on an audio device or a controller.
  SDL_InitFlags init = headless ? SDL_INIT_VIDEO : (SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD);
  if (!SDL_Init(init)) {
    host_log("SDL_Init FAILED: %s", SDL_GetError());
    fprintf(stderr, "Failed to init SDL: %s\n", SDL_GetError());
    return 1;
  }
  host_log("SDL init ok: video=%s audio=%s", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "(none)",
           SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "(none)");
  // 22. Window size.
  int win_w, win_h;
  // The size comes from the capture, else from an explicit width and height if both are set, else
  // from the scale times the unit size.
  if (headless) {
    capture_present_size(&win_w, &win_h);
  } else if (g_config.window_width > 0 && g_config.window_height > 0) {
    win_w = g_config.window_width, win_h = g_config.window_height;
  } else {
    win_w = g_config.WindowScale * window_unit_width(d->picture_width >= 1 ? d->picture_width : 256);
    win_h = g_config.WindowScale * window_unit_height();
  }
  // The capture branch further down calls init through this pointer, so it has to be set by then.
  g_ops = &kSdlRendererOps;
  // 23. ROM bytes.
  size_t rom_len = 0;
  uint8_t* rom = read_whole_file(g_rom_path, &rom_len);
  if (!rom) desktop_fatal("unable to load rom");
  // An empty file can be read without an error, so it gets its own test and message.
  if (rom_len == 0) {
    fprintf(stderr, "rom: '%s' is empty\n", g_rom_path);
    free(rom);
    desktop_fatal("unable to load rom");
  }
  host_log("rom loaded: %u bytes", (unsigned)rom_len);
  // 25.
  if (d->on_rom_loaded) d->on_rom_loaded(rom, (uint32_t)rom_len);
  if (d->rom_transform) {
    uint8_t* bytes = rom;
    uint32_t size = (uint32_t)rom_len;
    // The hook may edit the buffer in place or point bytes at a new one. False, a null buffer or a
    // size outside 1..0x7FFFFFFF counts as failure.
    if (!d->rom_transform(&bytes, &size, g_rom_path, (uint32_t)rom_len) || !bytes || size < 1 || size > 0x7FFFFFFF) {
      free(rom);
      desktop_fatal("Unable to prepare the selected cartridge content");
    }
    // Freed just when the hook replaced the buffer; otherwise bytes is the same memory and is
    // still needed. As free() is used on the result later, a replacement has to come from malloc.
    if (bytes != rom) free(rom);
    rom = bytes;
    rom_len = size;
  }
  // 26. Machine.
  const GameInfo* gi = d->game_info_provider ? d->game_info_provider() : d->game_info;
  game_info_bind(const_cast<GameInfo*>(gi));
  Snes* machine = SnesInit(rom, rom_len);
  free(rom);  // the cartridge keeps its own copy
  rom = nullptr;
  if (!machine) {
    host_log("SnesInit: %s", "FAILED");
    desktop_fatal("unable to load rom");
  }
  host_log("SnesInit: %s", "ok");
  if (d->on_machine_created) d->on_machine_created();
  frame_blend_setup();
  // 28. Window.
  SDL_WindowFlags wflags = SDL_WINDOW_RESIZABLE;
  // SDL wants the OpenGL flag when the window is created, so it is chosen from the setting here,
  // before the presenter itself is picked.
  if (!headless && g_config.OutputMethod == 2) wflags |= SDL_WINDOW_OPENGL;
  // Hidden takes precedence over fullscreen.
  if (headless || desktop_getenv("WINDOW_HIDDEN")) wflags |= SDL_WINDOW_HIDDEN;
  else if (g_config.Fullscreen == 1 || g_config.Fullscreen == 2) wflags |= SDL_WINDOW_FULLSCREEN;
  g_window = SDL_CreateWindow(g_window_title, win_w, win_h, wflags);
  if (!g_window) {
    host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
    fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
    return 1;
  }
  if (d->on_window_created) d->on_window_created(g_window);
  hotkeys_set_window(g_window);
  input_events_set_window(g_window);
  window_scale_set_current(g_config.WindowScale);
  install_hotkey_host();
  keybinds_load(argc > 0 ? argv[0] : nullptr);
  gamepads_install_gesture_sources();
  // The gamepad part of SDL was not initialised for a capture, so there is nothing to scan.
  if (!headless) {
    selftest_pad_attach();
    gamepads_scan();
  }
  keymap_dump_if_asked();
  window_hit_test_install(g_window);
  host_log("window created: %dx%d flags=0x%x", win_w, win_h, (unsigned)wflags);
  // 32 (early). Picture geometry before the presenter makes its texture.
  apply_picture_geometry();
  // 29. Presenter.
  gl_present_set_swap_interval(desktop_swap_interval());
  // A capture stays with the SDL presenter set above; otherwise presenter_choose decides, and its
  // choice may differ from the setting.
  g_ops = headless ? (g_ops->init(g_window) ? g_ops : nullptr) : presenter_choose(g_window);
  if (!g_ops) {
    host_log("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
    return 1;
  }
  // OpenGL was asked for but the SDL presenter is running, so the setting is made to match.
  if (g_ops == &kSdlRendererOps && g_config.OutputMethod == 2) g_config.OutputMethod = 0;
  host_log("renderer initialized: %s",
           g_ops == &kGlRendererOps ? "opengl" : (g_config.OutputMethod == 1 ? "sdl-software" : "sdl"));
  // 30. Machine mutex.
  if (!machine_mutex_create()) desktop_fatal("No mutex");
  // 31. Audio.
  static std::vector<int16_t> capture_audio(4096 * 2);
  if (headless) {
    audio_set_output_rate(48000);
    host_log("capture mode: audio mixed per frame at %d Hz", 48000);
  } else if (g_config.EnableAudio) {
    int count = 0;
    SDL_AudioDeviceID* devs = SDL_GetAudioPlaybackDevices(&count);
    host_log("audio outputs: %d device(s)", count);
    for (int i = 0; i < count && i < 8; i++) host_log("audio output[%d]: %s", i, SDL_GetAudioDeviceName(devs[i]));
    SDL_free(devs);
    SDL_AudioSpec spec = {SDL_AUDIO_S16, 2, audio_freq};
    // SDL opens this stream paused. That leaves time to set the rate, the volume and the audio
    // block before SDL_ResumeAudioStreamDevice, the last step, lets the callback run.
    g_audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, desktop_audio_callback, nullptr);
    if (!g_audio) {
      host_log("audio device open FAILED: %s", SDL_GetError());
      fprintf(stderr, "Failed to open audio device: %s\n", SDL_GetError());
      return 1;
    }
    audio_set_output_rate(audio_freq);
    volume_scale_update();
    if (!desktop_audio_open(g_audio, audio_freq)) desktop_fatal("Out of memory for the audio block");
    audio_backpressure_hook_set(audio_backpressure_wait);
    // Rounds to the nearest whole number by adding half the divisor: 44100 Hz gives 735 and 48000
    // Hz gives 800. The result is used for the log line alone.
    int fpb = (audio_freq * 534 + 16020) / 32040;
    host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", audio_freq, audio_freq, 2,
             g_config.AudioSamples, fpb);
    SDL_ResumeAudioStreamDevice(g_audio);
  } else {
    host_log("audio disabled in config");
  }
  // 32.
  mkdir("saves", 0755);
  (void)saves;
  // 33. Autosave's first Load command, then the states named on the command line.
  hotkeys_autosave(true);
  // The resume state loads after the autosave and before the load state, so when several are
  // present the last one wins.
  if (opts.resume_state_path) {
    if (save_state_read_file(opts.resume_state_path)) {
      state_loaded_reset();
      host_log("resume state %s: %s", opts.resume_state_path, "loaded");
      // Removed after a successful load so that it resumes one run; a file that fails to load is
      // kept.
      remove(opts.resume_state_path);
    } else {
      host_log("resume state %s: %s", opts.resume_state_path, "FAILED to load (kept)");
      host_log("save state: %s", save_state_last_error());
    }
  }
  if (opts.load_state_path) {
    if (save_state_read_file(opts.load_state_path)) {
      state_loaded_reset();
      host_log("load state %s: %s", opts.load_state_path, "loaded");
    } else {
      host_log("load state %s: %s", opts.load_state_path, "FAILED to load");
      host_log("save state: %s", save_state_last_error());
      // A capture does not go on from a state other than the one asked for. A normal run carries
      // on with the machine as it is.
      if (headless) {
        capture_finish();
        return 3;
      }
    }
  }
  if (desktop_getenv("LUA_PORT")) {
    fprintf(stderr, "[lua] This build does not include local scripting control\n");
    return 1;
  }
  // 35.
  install_script_host();
  if (opts.script_path) input_script_load(opts.script_path);
  if (opts.framedump_dir) framedump_begin(opts.framedump_dir);
  // 36.
  int64_t run_frames = env_int("RUN_FRAMES", 0);
  int64_t exit_frame = capture_exit_frame();
  // A positive frame on the command line overrides the capture's own exit frame; 0 or less from
  // both means no limit.
  if (opts.exit_at_frame > 0) exit_frame = opts.exit_at_frame;
  // FRAME_TIMING: one row per frame (present time, guest periods and stage times).
  struct TimingRow {
    uint32_t frame;
    // The nine ms values stand in the order of the CSV columns, from guest_ms to wait_ms.
    double present_seconds, guest_periods, ms[9];
  };
  const char* timing_path = desktop_getenv("FRAME_TIMING");
  std::vector<TimingRow> timing;
  // Reserved up front so that adding rows does not reallocate in the middle of a timed frame. The
  // loop stops recording at the same 36000 rows, about ten minutes at 60 frames per second.
  if (timing_path) timing.reserve(36000);
  FILE* state_trace = nullptr;
  // If the file cannot be opened, the pointer stays null and the trace is simply off.
  if (const char* st = desktop_getenv("STATE_TRACE")) state_trace = fopen(st, "w");
  int64_t trace_start = env_int("STATE_TRACE_START_FRAME", 1);
  if (env_int("OSD_FPS", 0) != 0 || g_config.DisplayPerfInTitle) osd_perf_set(true);
  // 37.
  double start_time = clock_seconds();
  double start_cpu = process_cpu_seconds();
  pacing_reset(&g_clock, start_time, g_sim_hz, display_refresh_hz(g_window));
  uint64_t reset_count = machine_reset_count();
  MenuHostGlue menu_glue = {menu_renderer, menu_last_picture, audio_device_pause, menu_audio_flush,
                             state_loaded_reset, desktop_request_pacing_reset};
  menu_host_install(&menu_glue, "saves");
  host_log("entering main loop");
  cursor_update(g_window, true);

  bool paced_by_clock = !headless && !g_config.DisableFrameDelay;
  double display_rate = title_display_rate() > 0 ? g_d->display_rate_check(display_refresh_hz(g_window)) : g_sim_hz;
  if (display_rate <= 0) display_rate = g_sim_hz;
  double next_rate_poll = 0;
  g_clock.display_hz = display_rate;
  // A pass handles events, menus and pause, waits for its time, then runs the guest and presents.
  // Each wait ends in continue, so events are polled again after every sleep, and a pass that
  // reaches the pad word below is one that is due to simulate.
  while (g_running) {
    if (capture_failed()) break;
    // The machine can be reset by a hotkey or a script, so the loop watches the count and drops
    // sound queued from before the reset.
    if (machine_reset_count() != reset_count) {
      reset_count = machine_reset_count();
      if (g_audio) desktop_audio_flush();
    }
    crash_drill_tick();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      // An event goes to the title's filter, then to the host input, then to the switch. Whatever
      // one of them takes is not seen further down, quit events included.
      if (g_d->event_filter && g_d->event_filter(&ev)) continue;
      if (host_input_handle_event(&ev)) continue;
      switch (ev.type) {
        case SDL_EVENT_QUIT:
          g_running = false;
          g_exit_reason = "SDL_QUIT event";
          break;
        case SDL_EVENT_MOUSE_WHEEL:
          // One event is one step of the scale, however far the wheel turned.
          if (SDL_GetModState() & SDL_KMOD_CTRL) window_scale_set(g_config.WindowScale + (ev.wheel.y > 0 ? 1 : -1));
          break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
        case SDL_EVENT_WINDOW_FOCUS_LOST:
        case SDL_EVENT_WINDOW_MOUSE_ENTER:
        case SDL_EVENT_WINDOW_MOUSE_LEAVE:
          cursor_update(g_window, false);
          break;
        default:
          break;
      }
    }
    // Leaves before the menus and the guest, so no further frame runs after a quit.
    if (!g_running) break;
    // Frozen-guest menus: rewind filmstrip, SAVE STATES browser, game menu.
    keyboard_pads_update((const uint8_t*)SDL_GetKeyboardState(nullptr));
    // While this returns true, a menu owns the pass and the guest stays frozen. It gets g_running
    // by address so that it can end the program itself.
    if (menu_host_pass(g_d->game_menu, pad_word_all_sources(), &g_running)) {
      if (!g_running) g_exit_reason = "menu loop quit";
      continue;
    }
    static bool device_paused = false;
    // The device is switched on a change only, not on every pass. A run started in the paused
    // state is caught here in its first pass.
    if (hotkey_paused() != device_paused) {
      device_paused = hotkey_paused();
      audio_device_pause(device_paused);
    }
    // The picture is still presented, so the window stays up to date. Restarting the clock each
    // time means no lost time is caught up on resuming, and the 16 ms delay keeps this loop from
    // spinning.
    if (hotkey_paused()) {
      present_frame(1.0);
      pacing_reset(&g_clock, clock_seconds(), g_sim_hz, g_clock.display_hz);
      SDL_Delay(16);
      continue;
    }
    double now = clock_seconds();
    if (clock_seconds() - now > 0.05) g_pacing_reset = true;  // the process was stalled
    if (g_pacing_reset) {
      pacing_reset(&g_clock, now, g_sim_hz, g_clock.display_hz);
      g_pacing_reset = false;
    }
    // Turbo turns off both kinds of waiting; display sync also needs a rate from the title.
    bool paced = paced_by_clock && !hotkey_turbo();
    bool display_synced = paced && title_display_rate() > 0;
    // Every 250 ms look at the display's rate again.
    if (now >= next_rate_poll) {
      next_rate_poll = now + 0.25;
      double rate = display_synced ? g_d->display_rate_check(display_refresh_hz(g_window)) : g_sim_hz;
      // On a change of rate, the presentation schedule starts afresh from now; an unchanged rate
      // leaves it undisturbed.
      if (rate > 0 && rate != display_rate) {
        display_rate = rate;
        g_clock.display_hz = rate;
        g_clock.next_present = now;
      }
    }
    if (display_synced) {
      // The display is the clock: show the last picture again, blended towards the
      // next field, while the field is not due yet.
      double lead = display_rate > 1.5 * g_sim_hz ? 0.9 / display_rate : 0.0;
      // On displays clearly faster than the guest, the field is run early by 0.9 of a display
      // period. At 120 Hz against 60.1 that is 0.9 / 120 = 7.5 ms; at 60 Hz the lead is 0.
      if (now < g_clock.next_field - lead) {
        if (pacing_present_due(&g_clock, now)) {
          double alpha = display_rate == g_sim_hz ? 1.0 : pacing_blend_alpha(&g_clock, now);
          present_frame(alpha);
          pacing_present_advance(&g_clock, now);
        }
        // Sleeps until the nearer of the next presentation and the early start of the field, so
        // neither is missed.
        double target = g_clock.next_present < g_clock.next_field - lead ? g_clock.next_present
                                                                          : g_clock.next_field - lead;
        sleep_until(target);
        continue;
      }
    } else if (paced && now < g_clock.next_field) {
      sleep_until(g_clock.next_field);
      continue;
    }
    // Pad word.
    keyboard_pads_update((const uint8_t*)SDL_GetKeyboardState(nullptr));
    uint32_t pad = menu_host_mask_held(pad_word_all_sources());  // buttons held over a menu wait for release
    // Stepped once per simulated frame, as the waiting passes do not get this far. Scripted
    // buttons add to the live ones and do not replace them.
    uint32_t scripted = input_script_step();
    pad |= scripted;
    // g_frames has not been raised yet, so + 1 names the frame about to run. The mask keeps the
    // file's bits away from the flags in bits 30 and 31.
    if (input_file_active()) pad |= input_file_pads(g_frames + 1) & 0xFFFFFF;
    // Tested before the guest runs, so the pass in which the script quits simulates nothing. A
    // failed script also turns the exit code into 3.
    if (input_script_quit_requested()) {
      g_running = false;
      g_exit_reason = input_script_failed() ? "script until timed out" : "script quit";
      break;
    }
    if (g_d->before_fields) g_d->before_fields();
    pad |= 1u << 30;  // player 1: the keyboard
    // Bit 31 does the same for player 2, if a setting, a connected pad, the script or an input
    // file can feed that port.
    if (g_config.Source[1] == 1 || pad_slot(1)->device >= 0 || (input_script_ports() & 2) || input_file_active())
      pad |= 1u << 31;
    // Audio pacing is on while the guest runs and is switched off again after the picture
    // hand-off, so it does not reach into presentation.
    machine_set_audio_paced(paced && g_audio != nullptr);
    double fields_start = now;
    double stage_start = clock_seconds();
    int fields = fields_per_shown_field();
    // All fields of a pass get the same pad word; on_field_done still runs after each one.
    for (int f = 0; f < fields; f++) {
      machine_run_frame(pad);
      if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
    }
    forced_pokes_apply();
    osd_frame_tick();
    osd_turbo_set(hotkey_turbo());
    g_frames++;
    if (headless) {
      unsigned n = capture_samples_for_frame(g_frames);
      // Keeps the request within the 4096 stereo frames of capture_audio.
      if (n > 4096) n = 4096;
      machine_lock();
      audio_render_output(capture_audio.data(), (int)n, 2);
      machine_unlock();
      capture_write_audio(capture_audio.data(), (int)n, g_frames);
    }
    if (g_d->after_frame) {
      DesktopFrameTiming t = {g_frames, clock_seconds() - start_time, clock_seconds() - fields_start,
                              (uint32_t)(headless ? 48000 : audio_freq)};
      g_d->after_frame(&t);
    }
    if (g_frames == 1) host_log("first frame simulated");
    if (g_frames % 3600 == 0) host_log("heartbeat: frame=%u", g_frames);
    // Turbo shows frames 16, 32, 48 and so on. The hand-off below still runs for each frame, so
    // the title's hooks miss none.
    bool skip_picture = hotkey_turbo() && g_frames % 16 != 0;
    picture_handoff(g_frames);
    machine_set_audio_paced(false);
    if (state_trace && (int64_t)g_frames >= trace_start) {
      const CpuState& c = g_cpu;
      // One row per frame: frame number, CRC-32 of the guest's work RAM, then A, X, Y, S, D, DB,
      // PB and P in hexadecimal. Two runs can be compared line by line to find the first frame
      // that differs.
      fprintf(state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", g_frames,
              crc32_bitwise(g_ram, sizeof g_ram), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P);
    }
    double after = clock_seconds();
    if (paced) {
      // Gets the number of fields just run, since one pass can stand for several field periods.
      pacing_field_tick(&g_clock, g_d->keep_cadence && g_d->keep_cadence(), fields_start, after, fields);
      if (display_synced && display_rate > 1.5 * g_sim_hz) {
        // Re-phase the presentations so that one ends on the next field.
        double n = (g_clock.next_field - g_clock.next_present) * display_rate;
        // n counts display periods from the next presentation to the next field. It is rounded to
        // a whole number, and the presentation is set that many periods before the field: at 120
        // Hz a gap of 20 ms is 2.4 periods, rounded to 2, so it moves to 16.7 ms before. A
        // distance of 64 periods or more is left alone.
        if (n > -64 && n < 64) g_clock.next_present = g_clock.next_field - (double)(long long)(n + (n < 0 ? -0.5 : 0.5)) / display_rate;
      }
    } else {
      // Without pacing the clock restarts every pass, so leaving turbo does not bring a burst of
      // frames to catch up.
      pacing_reset(&g_clock, after, g_sim_hz, g_clock.display_hz);
    }
    double guest_ms = (after - stage_start) * 1000.0;
    if (!skip_picture) {
      if (display_synced) {
        // If no presentation is due yet, the waiting branch above shows this frame later.
        if (pacing_present_due(&g_clock, after)) {
          present_frame(display_rate == g_sim_hz ? 1.0 : pacing_blend_alpha(&g_clock, after));
          pacing_present_advance(&g_clock, after);
        }
      } else {
        present_frame(1.0);
        pacing_present_advance(&g_clock, after);
      }
    }
    if (timing_path && timing.size() < 36000) {
      // guest_periods is the time spent in units of one field: 8.32 ms at 60.1 Hz is about 0.5.
      TimingRow row = {g_frames, clock_seconds() - start_time, (after - fields_start) * g_sim_hz, {}};
      // Fills the guest_ms and present_ms columns; the empty braces leave the other seven at 0.
      row.ms[0] = guest_ms;
      row.ms[4] = (clock_seconds() - after) * 1000.0;
      timing.push_back(row);
    }
    // Both limits are tested at the end of the pass, so the last frame is simulated and handed
    // over before the loop stops.
    if (run_frames > 0 && g_frames >= (uint64_t)run_frames) {
      g_running = false;
      g_exit_reason = "RUN_FRAMES reached";
    }
    if (exit_frame > 0 && g_frames >= (uint64_t)exit_frame) {
      g_running = false;
      g_exit_reason = "exit frame reached";
    }
  }

  // Shutdown.
  double end_time = clock_seconds();
  double end_cpu = process_cpu_seconds();
  if (state_trace) fclose(state_trace);
  if (timing_path) {
    FILE* tf = fopen(timing_path, "w");
    if (!tf) {
      host_log("could not write frame timing file: %s", timing_path);
    } else {
      fprintf(tf, "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
                  "hook_ms,events_ms,wait_ms\n");
      for (const TimingRow& r : timing) {
        fprintf(tf, "%u,%.9f,%.6f", r.frame, r.present_seconds, r.guest_periods);
        for (double m : r.ms) fprintf(tf, ",%.6f", m);
        fprintf(tf, "\n");
      }
      fclose(tf);
    }
  }
  bool capture_bad = capture_failed();
  capture_finish();
  // Asked again because finishing can itself fail, for instance on the last writes; a failure at
  // either point makes the exit code 3.
  if (capture_failed()) capture_bad = true;
  host_log("exit: %s after %u frames", g_exit_reason, g_frames);
  double secs = end_time - start_time;
  picture_report(g_sim_hz);
  host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", g_frames,
           (unsigned long long)g_presentations, secs);
  // cpu_seconds prints as -1 when either CPU time reading was not available, and fps as 0 when no
  // time has passed.
  host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "span-ppu", secs,
           secs > 0 ? g_frames / secs : 0.0, start_cpu >= 0 && end_cpu >= 0 ? end_cpu - start_cpu : -1.0);
  hotkeys_autosave(false);
  // A run that changed no setting leaves the user's file untouched.
  if (g_settings_changed) WriteConfigFile(g_config_path);
  // Called while the audio stream, the presenter and the window still exist.
  if (d->on_exit) d->on_exit();
  fprintf(stderr,
          "{\"lumenforge_frame_outputs\":{\"enhanced_fields_produced\":%llu,\"enhanced_compositions\":%llu,"
          "\"game_compositions\":%llu,\"ppu_compositions\":%llu,\"external_compositions\":%llu,"
          "\"hires_compositions\":%llu}}\n",
          0ull, 0ull, (unsigned long long)g_game_compositions, (unsigned long long)g_ppu_compositions, 0ull,
          (unsigned long long)g_hires_compositions);
  // The stream is stopped and destroyed first, so the callback can no longer run when
  // desktop_audio_close and machine_mutex_destroy take away what audio works with.
  if (g_audio) {
    SDL_PauseAudioStreamDevice(g_audio);
    SDL_DestroyAudioStream(g_audio);
    g_audio = nullptr;
    desktop_audio_close();
  }
  machine_mutex_destroy();
  if (g_blend) frame_blend_destroy(g_blend);
  g_blend = nullptr;
  // The presenter goes before the window it was initialised with, and SDL_Quit comes after both.
  g_ops->destroy();
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_Quit();
  fflush(stdout);
  fflush(stderr);
  if (capture_bad || input_script_failed()) return 3;
  return 0;
}
