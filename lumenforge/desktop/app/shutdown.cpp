// Shutdown after the main loop: the loop's reports, the settings and the battery
// save the title keeps, the frame-output counts, then SDL torn down in reverse.
#include <SDL3/SDL.h>

#include <cstdio>
#include <vector>

#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/second_core.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_script.h"
#include "lumenforge/desktop/input/selftest_pad.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/pacing/picture_stats.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/frame_blend.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/player_views.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/runahead.h"

namespace {
// True when headless capture failed at any point.
bool finish_capture(void) {
  // The flag is read before and after capture_finish, because finishing can fail too. Keeping the
  // first value means an earlier failure still counts whatever finishing does to the flag.
  bool bad = capture_failed();
  capture_finish();
  return bad || capture_failed();
}

// The caller takes both end times, so the work done between its clock readings and this report is
// not counted. The rate uses simulated frames, not presentations: 600 frames in 10 seconds give
// fps=60.000 however often the picture was shown. A span of zero or less reports 0.0, and
// cpu_seconds is -1 when either CPU reading is negative.
void report_loop(double end_time, double end_cpu) {
  host_log("exit: %s after %u frames", g_desktop.exit_reason, g_desktop.frames);
  double secs = end_time - g_desktop.start_time;
  double start_cpu = g_desktop.start_cpu;
  picture_report(g_desktop.sim_hz);
  host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", g_desktop.frames,
           (unsigned long long)g_desktop.presentations, secs);
  host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f",
           ppu_span_renderer_active() ? "span-ppu" : "reference", secs,
           secs > 0 ? g_desktop.frames / secs : 0.0, start_cpu >= 0 && end_cpu >= 0 ? end_cpu - start_cpu : -1.0);
}

// Needs the machine still in place. The title's on_exit runs before the battery save, so whatever
// it does to the save memory comes before the store.
void keep_settings_and_saves(void) {
  hotkeys_autosave(false);  // Autosave's first Save command
  if (desktop_settings_changed()) WriteConfigChanges(g_desktop.config_path);
  if (g_desktop.d->on_exit) g_desktop.d->on_exit();
  store_battery_save();
}

void report_frame_outputs(void) {
  const FrameOutputCounts& c = g_desktop.outputs;
  // One JSON object on a single line, so a reader of the log can pick it out by its key. The casts
  // match %llu whatever width the counters have.
  fprintf(stderr,
          "{\"lumenforge_frame_outputs\":{\"enhanced_fields_produced\":%llu,\"enhanced_compositions\":%llu,"
          "\"game_compositions\":%llu,\"ppu_compositions\":%llu,\"external_compositions\":%llu,"
          "\"hires_compositions\":%llu}}\n",
          (unsigned long long)c.enhanced_fields_produced, (unsigned long long)c.enhanced_compositions,
          (unsigned long long)c.game_compositions, (unsigned long long)c.ppu_compositions,
          (unsigned long long)c.external_compositions, (unsigned long long)c.hires_compositions);
}

// The hi-res pictures' buffers go (the PPU stops writing the sub screen first)
// and the presenter is back at normal width.
void free_hires_buffers(void) {
  if (g_snes && g_snes->ppu) ppu_set_hires_buffer(g_snes->ppu, nullptr, 0);
  // Swapping with an empty temporary gives the memory back at once; clear() would keep the
  // capacity.
  std::vector<uint32_t>().swap(g_desktop.hires_sub);
  std::vector<uint32_t>().swap(g_desktop.hires_buffer);
  presenter_set_hires_factor(1);
}

void tear_down_sdl(void) {
  // Null in a headless run or with audio disabled. Destroying the stream also closes its device
  // and ends the callback, so desktop_audio_close and the mutex's destruction come after it.
  if (g_desktop.audio) {
    SDL_PauseAudioStreamDevice(g_desktop.audio);
    SDL_DestroyAudioStream(g_desktop.audio);
    g_desktop.audio = nullptr;
    desktop_audio_close();
  }
  machine_mutex_destroy();
  if (g_desktop.blend) frame_blend_destroy(g_desktop.blend);
  g_desktop.blend = nullptr;
  // The presenter draws into the window, so it goes while the window still exists. A current
  // presenter is required here; start_presenter ends the start-up when there is none.
  presenter_current()->destroy();
  presenter_set_current(nullptr);
  hd_capture_free(g_desktop.hd_capture);
  g_desktop.hd_capture = nullptr;
  picture_blend_free(&g_desktop.picture_blend);
  player_views_close_all();
  player_view_compose_free();
  SDL_ShowCursor();
  if (SDL_Window* window = desktop_window()) SDL_DestroyWindow(window);
  desktop_set_window(nullptr);
  SDL_Quit();
  present_debug_reset();
}
}  // namespace

int shut_down(void) {
  second_core_stop();  // a batch still on the worker ends before anything is torn down
  main_loop_end_report();
  // Both clocks are read before the files and reports below are written, which keeps that work out
  // of the loop's figures.
  double end_time = clock_seconds();
  double end_cpu = process_cpu_seconds();
  if (g_desktop.state_trace) output_file_close(g_desktop.state_trace);
  g_desktop.state_trace = nullptr;
  if (g_desktop.timing_path) frame_timing_write(g_desktop.timing_path);
  // The result is held until the exit code is chosen, so a failed capture still gets the full save
  // and teardown.
  bool capture_bad = finish_capture();
  report_loop(end_time, end_cpu);
  stage_profile_report((uint32_t)g_desktop.presentations);
  keep_settings_and_saves();
  report_frame_outputs();
  coverage_bundle_finish(g_desktop.frames);
  rewind_free();
  runahead_free();
  if (g_desktop.d->replay_options) {
    audio_window_step(replay_recording_active(), nullptr, true);
    replay_capture_stop();
  }
  free_hires_buffers();
  tear_down_sdl();
  // install_crash_handling made both streams fully buffered, so late lines may still sit in
  // memory; they are written out before the restart step.
  fflush(stdout);
  fflush(stderr);
  // The first match decides the exit code: 1 for the restart step, 3 for capture or input script,
  // 4 for the self-test pad. A failed capture together with a failed pad gives 3.
  if (!restart_after_shutdown()) return 1;
  if (capture_bad || input_script_failed()) return 3;
  return selftest_pad_failed() ? 4 : 0;
}
