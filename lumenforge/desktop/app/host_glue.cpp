// What the host installs into the other layers: the post-mortem and crash
// sources, the SDL glue of the SDL-free parts, the input script's host, what the
// key commands act on, and what the frozen-guest menus borrow from the loop.
#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/audio/audio_stats.h"
#include "kestrel-ui/model/run_entry.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/screens/run_loop.h"
#include "lumenforge/desktop/launcher/launcher_records.h"
#include "lumenforge/desktop/launcher/launcher_startup.h"
#include "lumenforge/desktop/rebuild/rebuild_job.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/capture/frame_dump.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/diag/post_mortem.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_script.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/player_views.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/diag/diag_hooks.h"

namespace {
// ---- Post-mortem and crash sources from the machine ----
int64_t pm_frame() { return (int64_t)g_frame; }
// "main_cycles": the I/O access counter of the paced bus.
uint64_t pm_cycles() { return g_io_counters.io_accesses; }
// The status byte as the flag bytes hold it: compiled code packs P only
// where an instruction uses it, and a report may come in the middle of it.
bool pm_cpu(unsigned r[11]) {
  const CpuState& c = g_cpu;
  // The order is the contract with the reader of the report: A, X, Y, S, D, DB, PB, P, m, x, e.
  // The copy is sized by v because r, as an array parameter, is really a pointer.
  unsigned v[11] = {c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, cpu_state_pack_p(&c), c.m, c.x, c.e};
  memcpy(r, v, sizeof v);
  return true;
}
// Hands out the live work RAM, so a report shows its content at the moment it is written.
const uint8_t* pm_wram() { return g_ram; }
int pm_depth() { return recomp_stack_depth(); }
// Null when the recompiled call stack gives no view for index i, which leaves the reader to cope
// with a missing name.
const char* pm_name(int i) {
  RecompFrameView v;
  return recomp_stack_frame_view(i, &v) ? v.name : nullptr;
}
const char* pm_current() { return g_current_function; }
// The same eleven values as pm_cpu, in the same order, but through one pointer each. The pointers
// are written without a test, so the caller must supply them all.
bool crash_cpu(unsigned* a, unsigned* x, unsigned* y, unsigned* s, unsigned* d, unsigned* db, unsigned* pb,
               unsigned* p, unsigned* m, unsigned* xf, unsigned* e) {
  const CpuState& c = g_cpu;
  *a = c.A, *x = c.X, *y = c.Y, *s = c.S, *d = c.D, *db = c.DB, *pb = c.PB, *p = cpu_state_pack_p(&c), *m = c.m,
  *xf = c.x, *e = c.e;
  return true;
}
void crash_stack(FILE*) { recomp_stack_print(); }

// The audio measurement window's report lines go to the host log.
void audio_window_line(const char* line) { host_log("%s", line); }

// Bridges a writer that fills a buffer to a report that is a stream. A length of 0 writes nothing,
// and fwrite goes by the length rather than by a terminator.
void pm_diag_disabled(FILE* f) {
  char buf[1024];
  size_t n = diag_disabled_write_json(buf, sizeof buf);
  if (n > 0) fwrite(buf, 1, n, f);
}

// ---- SDL glue for the SDL-free host parts ----
const char* sdl_video_driver() { return SDL_GetCurrentVideoDriver(); }
const char* sdl_audio_driver() { return SDL_GetCurrentAudioDriver(); }
void sdl_fatal_box(const char* message) {
  // SDL shows a message box before its own start-up too: a start-up that
  // ends before the window still shows why.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, g_desktop.window_title[0] ? g_desktop.window_title : "Error", message, desktop_window());
}
// 0 means that SDL does not know the name, so callers can test the result without SDL's headers.
uint32_t sdl_key_from_name(const char* name) {
  SDL_Keycode k = SDL_GetKeyFromName(name);
  return k == SDLK_UNKNOWN ? 0 : (uint32_t)k;
}

// ---- Script host ----
uint8_t* script_wram() { return g_ram; }
// The host's own count of frames, not the g_frame that pm_frame reports; script_dump passes on the
// same count.
unsigned script_frame() { return g_desktop.frames; }
void script_reset() {
  machine_reset(1);
}
int script_dump(const char* dir, const char* name) {
  // The dump takes the PPU's picture, not the last composed one, so what the presentation adds is
  // absent. The pitch is in bytes at four per pixel: a 256-wide picture gives 1024.
  return state_dump_write(dir, name, g_desktop.frame_buffer.data(), g_desktop.pic_w * 4, g_desktop.margin, g_desktop.pic_h, g_desktop.frames);
}
void script_turbo(bool on) { hotkey_set_turbo(on); }
bool script_renderer_is_new() { return ppu_span_renderer_active() != 0; }

// ---- What the key commands (hotkeys.h) act on ----
void hk_soft_reset() { machine_reset(1); }
// Changes the window and leaves g_config alone, unlike desktop_set_fullscreen. Nothing happens
// without a window or while a capture is active.
void hk_fullscreen(bool on) {
  if (!desktop_window() || capture_active()) return;
  SDL_SetWindowFullscreen(desktop_window(), on);
  cursor_update(desktop_window(), true);
}
// Passes on the setting as it stands, so a new value must be in g_config before this is called.
void hk_vsync() { desktop_set_vsync(g_config.VSync); }
void hk_frame_blend() { frame_blend_set(!g_config.FrameBlend); }
// Compares the address of the operations table, which identifies the presenter without asking it
// anything.
bool hk_opengl() { return presenter_current() == &kGlRendererOps; }

// ---- What the frozen-guest menus borrow from the loop ----
const RendererOps* menu_renderer(void) { return presenter_current(); }
// Lends the last composed picture to the menus. The pointer leads into the host's vector and is
// good until that vector is resized or reassigned. On false the outputs are left untouched.
bool menu_last_picture(const uint32_t** px, int* w, int* h, int* factor) {
  // Covers the time before the first composed picture and a size that the buffer does not hold:
  // 256 x 224 needs at least 57,344 pixels. The cast makes the product a size_t, so it is not
  // computed as an int.
  if (g_desktop.last_picture.empty() || g_desktop.last_w <= 0 || g_desktop.last_h <= 0 ||
      g_desktop.last_picture.size() < (size_t)g_desktop.last_w * g_desktop.last_h)
    return false;
  *px = g_desktop.last_picture.data();
  *w = g_desktop.last_w;
  *h = g_desktop.last_h;
  *factor = g_desktop.last_factor;
  return true;
}
void menu_audio_flush(void) {
  if (g_desktop.audio) desktop_audio_flush();
}
}  // namespace

// Registers functions rather than values, so a report reads the machine as it is when the report
// is made. The post-mortem and the crash handler share pm_current and so name the same function.
void install_report_sources(void) {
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
  src.execution_share_write_json = execution_share_write_json;
  post_mortem_set_source(&src);
  CrashGuestInfo info = {pm_current, crash_cpu, crash_stack};
  crash_set_guest_info(&info);
  audio_window_set_sink(audio_window_line);
}

void install_sdl_glue(void) {
  // The three macros are the SDL version compiled against, while SDL_GetVersion gives the library
  // actually loaded. They can differ with a shared library, so both are handed over.
  HostSdlInfo info = {SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION, SDL_GetVersion(), sdl_video_driver,
                      sdl_audio_driver};
  host_set_sdl_info(&info);
  desktop_set_fatal_box(sdl_fatal_box);
  keymap_set_key_from_name(sdl_key_from_name);
}

void install_script_host(void) {
  // Value-initialised, so a callback that is not assigned below is null. Slots go through the same
  // two functions as the key commands, and a script's reset makes the same machine call as
  // hk_soft_reset.
  ScriptHost h{};
  h.wram = script_wram;
  h.frame = script_frame;
  h.hotkey = hotkeys_script_hotkey;
  h.save_slot = host_save_slot;
  h.load_slot = host_load_slot;
  h.reset = script_reset;
  h.after_state_load = state_loaded_reset;
  h.dump = script_dump;
  h.set_turbo = script_turbo;
  h.renderer_is_new = script_renderer_is_new;
  input_script_set_host(&h);
}

// Needs an adopted descriptor: the title flags below read g_desktop.d without a null test.
void install_hotkey_host(void) {
  HotkeyHost h{};
  h.load_slot = host_load_slot;
  h.save_slot = host_save_slot;
  h.after_load = state_loaded_reset;
  h.soft_reset = hk_soft_reset;
  h.apply_fullscreen = hk_fullscreen;
  h.apply_vsync = hk_vsync;
  h.frame_blend_toggle = hk_frame_blend;
  h.opengl_presenter = hk_opengl;
  h.screenshot_next = gl_present_request_screenshot;
  h.present_debug_toggle = present_debug_toggle;
  h.present_debug_step_forward = present_debug_step_forward;
  h.present_debug_step_back = present_debug_step_back;
  hotkeys_set_host(&h);
  // Flags are taken from the descriptor once, here; changing the descriptor later does not reach
  // the key commands.
  HotkeyTitleFlags f{};
  f.ingame_launcher = g_desktop.d->ingame_launcher != 0;
  f.game_menu = g_desktop.d->game_menu != nullptr;
  f.runahead_unsupported = g_desktop.d->runahead_unsupported != 0;
  f.pad_quick_save = g_desktop.d->pad_quick_save != 0;
  hotkeys_set_title_flags(&f);
}

void install_menu_host(void) {
  // Filled by position, so the entries must follow the member order of MenuHostGlue. The null
  // leaves one callback unset, and the final one brings the host's reset count level with the
  // machine's.
  MenuHostGlue glue = {menu_renderer, menu_last_picture, audio_device_pause, menu_audio_flush,
                       state_loaded_reset, desktop_request_pacing_reset, nullptr,
                       [] { g_desktop.reset_count = machine_reset_count(); }};
  menu_host_install(&glue);
  // Passes the address of the gesture inside the global host state, so the pointer stays valid for
  // the whole run.
  menu_host_set_rewind_gesture(&g_desktop.rewind_gesture);
}

// ---- The launcher library's entry ----

namespace {
int launcher_run(void*, const char* title, LauncherSettings* settings, const LauncherHostConfig* host,
                 const char* base_dir, const char* game_path, char* result, size_t result_size) {
  // The screens are installed before each run, so no separate start-up step has to remember it.
  // The user pointer is null in the table below and is ignored here.
  kui_install_launcher_screens();
  return kui_run_launcher(title, settings, host, base_dir, game_path, result, result_size);
}
void launcher_keeps_sdl(void*, bool keeps) { kui_set_host_keeps_sdl(keeps); }
bool launcher_rebuilt_path(void*, char* out, size_t size) { return kui_rebuilt_program_path(out, size); }
// The rebuild jobs run on the launcher's job thread with its job record as user data.
bool launcher_job_cancelled(void* job) {
  // Without a job record there is nothing that could have been cancelled, so the work goes on.
  if (!job) return false;
  // The flag belongs to a record shared between threads, so it is read under the job lock. The
  // copy lets the lock be released before returning.
  kui_job_lock();
  bool cancelled = static_cast<LauncherJob*>(job)->cancel != 0;
  kui_job_unlock();
  return cancelled;
}
}  // namespace

void install_launcher_glue(void) {
  // Static because launcher_run_ops hands the table out long after this function has returned. The
  // first member is the user pointer passed back to the callbacks.
  static const LauncherRunOps ops = {nullptr, launcher_run, launcher_keeps_sdl, launcher_rebuilt_path};
  launcher_set_run_ops(&ops);
  launcher_set_rebuild_setup(rebuild_job_install_default);
  rebuild_set_cancel_check(launcher_job_cancelled);
}
