// The main loop: each pass handles events and the frozen-guest menus, waits for
// the next field by the pacing clock, runs the guest fields of one shown picture
// with the pass's pad word, and presents the picture.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/second_core.h"
#include "lumenforge/desktop/input/worker_events.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/capture/input_file.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_events.h"
#include "lumenforge/desktop/input/input_script.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/menus/pad_selftest.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/presentation_report.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/pacing/vsync_lock.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/desktop/video/player_views.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/input/raw_joysticks.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/saves/battery_save.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/runahead.h"

double display_rate_now(SDL_Window* window) {
  const DesktopDescriptor* d = g_desktop.d;
  const double rate = d && d->display_rate_check ? d->display_rate_check(display_refresh_hz(window)) : 0;
  return rate > 0 ? rate : g_desktop.sim_hz;
}

namespace {
// How a pass ends: on to the next pass, or out of the loop.
enum PassEnd { NEXT_PASS, LEAVE_LOOP };

// The clocks of one pass that runs guest fields.
struct PassTiming {
  double now;           // when the pass decided to run its fields
  bool paced;           // waits for the pacing clock
  bool display_synced;  // the display is the clock
};

void stop(const char* reason) {
  g_desktop.running = false;
  g_desktop.exit_reason = reason;
}

// After a reset or a loaded state (both raise the machine's reset count) the
// mode 7 capture of the old field is stale, the audio queue starts afresh and
// the rewind ring starts over. A rewind commit is no such change: the
// filmstrip notes the count again when it closes.
void follow_machine_reset(void) {
  if (machine_reset_count() == g_desktop.reset_count) return;
  g_desktop.reset_count = machine_reset_count();
  if (g_desktop.hd_capture) hd_capture_clear(g_desktop.hd_capture);
  if (g_desktop.audio) desktop_audio_flush();
  rewind_free();
  start_rewind();
}

// The title's own pause rule, asked once a pass before the events.
void check_pause_toggle(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (d->pause_toggle_check && d->pause_toggle_check(hotkey_paused() ? 1 : 0, clock_seconds(), thread_cpu_seconds()))
    hotkey_set_paused(!hotkey_paused());
}

// Shift + a double click of the left button: the window border on or off.
void toggle_window_border(const SDL_MouseButtonEvent& b) {
  SDL_Window* window = desktop_window();
  if (!window || b.button != SDL_BUTTON_LEFT || b.clicks != 2 || !(SDL_GetModState() & SDL_KMOD_SHIFT)) return;
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  if (!(flags & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowBordered(window, (flags & SDL_WINDOW_BORDERLESS) != 0);
}

// Device events and the player views' close buttons first, then the title's
// filter, then the key commands and the window's own events.
void poll_events(void) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (player_views_handle_close_event(&ev) || input_event(&ev)) continue;
    if (g_desktop.d->event_filter && g_desktop.d->event_filter(&ev)) continue;
    if (host_input_handle_event(&ev)) continue;
    switch (ev.type) {
      case SDL_EVENT_QUIT:
        stop("SDL_QUIT event");
        break;
      case SDL_EVENT_MOUSE_BUTTON_DOWN:
        toggle_window_border(ev.button);
        break;
      case SDL_EVENT_MOUSE_WHEEL:
        // A sideways-only turn (y = 0) leaves the scale alone.
        if ((SDL_GetModState() & SDL_KMOD_CTRL) && ev.wheel.y != 0) window_scale_step(ev.wheel.y > 0 ? 1 : -1);
        break;
      case SDL_EVENT_WINDOW_FOCUS_GAINED:
      case SDL_EVENT_WINDOW_FOCUS_LOST:
      case SDL_EVENT_WINDOW_MOUSE_ENTER:
      case SDL_EVENT_WINDOW_MOUSE_LEAVE:
        cursor_update(desktop_window(), false);
        break;
      default:
        break;
    }
  }
}

// The pass's events while a worker job may still run fields: motion and status
// events are handled at once; the first other event joins a finished job and is
// handled, or waits in the queue for the next pass while the job runs (the
// title's pause rule is still asked). False when the events were left queued.
bool handle_events_beside_the_worker(void) {
  if (guest_job_state() == 1) {
    SDL_PumpEvents();
    SDL_Event queued[kWorkerEventsPeek];
    const int n = SDL_PeepEvents(queued, kWorkerEventsPeek, SDL_PEEKEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST);
    const int type = worker_events_significant_type(queued, n < 0 ? 0 : n);
    if (type >= 0) {
      guest_early_join_note(type);
      if (!guest_job_try_join()) {
        guest_deferred_event_pass();
        check_pause_toggle();
        return false;
      }
    }
  }
  check_pause_toggle();
  poll_events();
  return true;
}

// VOLUME_DEMO: the volume steps down once at that frame.
void volume_demo_tick(void) {
  static int64_t at = -2;
  if (at == -2) {
    const char* v = desktop_getenv("VOLUME_DEMO");
    at = env_value_integer(v, -1);  // a whole decimal frame number, else never
  }
  if (at >= 0 && g_desktop.frames == (uint64_t)at) {
    at = -1;
    hotkey_dispatch(CMD_VOLUME_DOWN, true);
  }
}

// The rewind filmstrip, the SAVE STATES browser and the game menu; true when one
// ran (the pass ends with it).
bool run_frozen_menus(void) {
  keyboard_pads_update((const uint8_t*)SDL_GetKeyboardState(nullptr));
  overlay_selftest_check((long)g_desktop.frames);
  if (ingame_launcher_pass()) return true;
  if (!menu_host_pass(g_desktop.d->game_menu, pad_word_all_sources(), &g_desktop.running)) return false;
  if (!g_desktop.running) g_desktop.exit_reason = "menu loop quit";
  return true;
}

// The audio device follows pause; the SAVE STATES pad binding is polled (a
// press opens the browser at this pass's menus, paused or not).
void follow_pause_with_audio(void) {
  state_menu_pad_poll();
  if (hotkey_paused() == g_desktop.device_paused) return;
  g_desktop.device_paused = hotkey_paused();
  audio_device_pause(g_desktop.device_paused);
}

// A frozen-guest menu was asked for (by its key or the SAVE STATES pad
// binding): a paused pass goes on to the menus.
bool frozen_menu_requested(void) { return hotkey_requests() != 0 || state_menu_pad_requested(); }

// The last picture again: the pipeline's composed picture while the worker
// runs the next fields or has run them (the frame buffer then holds a newer
// field), else the presentation of the field.
void present_last_picture(double alpha) {
  if (guest_job_state() != 0) {
    pipeline_set_blend((float)alpha);
    presenter_set_frame_number(g_desktop.frames);
    pipeline_present(presenter_current());
    g_desktop.presentations++;
  } else {
    present_frame(alpha);
  }
}

// Paused (by Pause or PauseDimmed alike): the last picture again, with the
// on-screen display over it.
void present_paused_picture(void) {
  present_last_picture(1.0);
  pacing_reset(&g_desktop.clock, clock_seconds(), g_desktop.sim_hz, g_desktop.clock.display_hz);
  SDL_Delay(16);
}

// The presentation debugger's picture in place of the pass's fields while it
// is active (the debugger of this program never is).
bool present_debug_pass(void) {
  if (!present_debug_active()) return false;
  int w = 0, h = 0;
  const uint32_t* picture = present_debug_picture(&w, &h);
  const RendererOps* ops = presenter_current();
  if (picture && ops && w > 0 && h > 0) {
    void* pixels = nullptr;
    int pitch = 0;
    ops->begin_frame(w, h, &pixels, &pitch);
    if (pixels)
      for (int y = 0; y < h; y++)
        memcpy((uint8_t*)pixels + (size_t)y * (size_t)pitch, picture + (size_t)y * (size_t)w, (size_t)w * 4);
    ops->end_frame();
  }
  pacing_reset(&g_desktop.clock, clock_seconds(), g_desktop.sim_hz, g_desktop.clock.display_hz);
  SDL_Delay(16);
  return true;
}

PassTiming decide_pacing(void) {
  PassTiming t;
  t.now = clock_seconds();
  if (desktop_take_pacing_reset())
    pacing_reset(&g_desktop.clock, t.now, g_desktop.sim_hz, g_desktop.clock.display_hz);
  t.paced = g_desktop.paced_by_clock && !hotkey_turbo();
  t.display_synced = t.paced && title_display_rate() > 0;
  // Every 250 ms look at the display's rate again.
  if (t.now >= g_desktop.next_rate_poll) {
    g_desktop.next_rate_poll = t.now + 0.25;
    const double rate = display_rate_now(desktop_window());
    if (rate != g_desktop.display_rate) {
      g_desktop.display_rate = rate;
      g_desktop.clock.display_hz = rate;
      g_desktop.clock.next_present = t.now;
    }
  }
  return t;
}

double present_alpha(double now) {
  return g_desktop.display_rate == g_desktop.sim_hz ? 1.0 : pacing_blend_alpha(&g_desktop.clock, now);
}

// Waits while the next field is not due; true when the pass ends with the wait.
bool wait_for_next_field(const PassTiming& t) {
  PacingClock& clock = g_desktop.clock;
  if (t.display_synced) {
    // The display is the clock: show the last picture again, blended towards the
    // next field, while the field is not due yet.
    double rate = g_desktop.display_rate;
    double lead = rate > 1.5 * g_desktop.sim_hz ? 0.9 / rate : 0.0;
    if (t.now >= clock.next_field - lead) return false;
    if (pacing_present_due(&clock, t.now)) {
      present_last_picture(present_alpha(t.now));
      pacing_present_advance(&clock, t.now);
    }
    pace_until(clock.next_present < clock.next_field - lead ? clock.next_present : clock.next_field - lead);
    return true;
  }
  if (t.paced && t.now < clock.next_field) {
    pace_until(clock.next_field);
    return true;
  }
  return false;
}

// A port has a device when its player plays on the keyboard or has a pad in
// its slot, or when the --script runner presses buttons on it.
bool port_has_device(int player) {
  return player_input_source(player) == 1 || pad_slot(player)->device >= 0 ||
         (input_script_ports() & (1u << player));
}

// The pass's pad word from every source; false when the input script ended.
// Pads 3 to 8 are written for the next frame on the way.
bool build_pad_word(uint32_t* pad_out) {
  keyboard_pads_update((const uint8_t*)SDL_GetKeyboardState(nullptr));
  uint32_t pad = menu_host_mask_held(pad_word_all_sources());  // buttons held over a menu wait for release
  // Player 2's stick after the filter: only the game sees it, as a direction.
  pad |= (uint32_t)pad_slot(1)->stick_dirs << 12;
  pad |= input_script_step();
  if (input_file_active()) pad |= input_file_pads(g_desktop.frames + 1) & 0xFFFFFF;
  // The title's pad actions: buttons for player 1 and the action bits 24-26.
  const uint16_t actions = pad_actions_read();
  pad |= (actions & 0x0FFFu) | (uint32_t)((actions >> 12) & 7) << 24;
  if (input_script_quit_requested()) {
    stop(input_script_failed() ? input_script_failure() : "script quit");
    return false;
  }
  pad = mods_transform_pads(pad);
  multitap_pads_update(g_desktop.frames + 1);
  if (g_desktop.d->before_fields) g_desktop.d->before_fields();
  if (port_has_device(0)) pad |= 1u << 30;
  if (port_has_device(1)) pad |= 1u << 31;
  *pad_out = pad;
  return true;
}

// The second core for this pass: the title wants it while the display paces
// the loop (or in TV mode), and neither turbo nor run-ahead is on. High-
// resolution mode 7 does not keep the fields here: the worker's lines only
// advance the PPU's state, and the HD capture is written when the field is
// drawn in field-done, on this thread after the join.
bool second_core_for_pass(const PassTiming& t) {
  const DesktopDescriptor* d = g_desktop.d;
  if (!t.display_synced && !(desktop_tv_mode() && !g_config.DisableFrameDelay)) return false;
  return d->second_core_wanted && d->second_core_wanted() && !hotkey_turbo() && !runahead_active();
}

// Runs the pass's batch of guest fields; *finish_field is set when the batch
// ran here or on the worker (run-ahead finishes its fields itself). A batch the
// worker finished is this pass's, whether or not the second core is still on,
// so that every batch gets its after-frame and field-done before the next (set
// aside, its fields would have run with neither: its picture never drawn, its
// steps never seen by the title's hooks).
int run_guest_fields(uint32_t pad, bool* finish_field) {
  second_core_set_turbo(hotkey_turbo());
  int fields = 1;
  *finish_field = false;
  if (guest_job_state() == 2) {
    guest_job_set_state(0);
    fields = guest_job_fields();
    *finish_field = true;
  } else if (!run_frame_ahead(pad)) {
    fields = fields_per_shown_field();
    for (int f = 0; f < fields; f++) machine_run_frame(pad);
    *finish_field = true;
  }
  forced_pokes_apply();
  osd_frame_tick();
  osd_turbo_set(hotkey_turbo());
  g_desktop.frames++;
  return fields;
}

// Headless capture mixes this frame's samples straight through the audio output.
void capture_frame_audio(void) {
  unsigned n = capture_samples_for_frame(g_desktop.frames);
  if (n > 4096) n = 4096;
  machine_lock();
  audio_render_output(g_desktop.capture_audio.data(), (int)n, 2);
  machine_unlock();
  capture_write_audio(g_desktop.capture_audio.data(), (int)n, g_desktop.frames);
}

void tell_title_frame_done(double fields_start) {
  const DesktopDescriptor* d = g_desktop.d;
  if (!d->after_frame && !d->replay_options) return;
  DesktopFrameTiming t = {g_desktop.frames, clock_seconds() - g_desktop.start_time, clock_seconds() - fields_start,
                          (uint32_t)(g_desktop.headless ? 48000 : g_desktop.audio_freq)};
  if (d->replay_options) audio_window_step(replay_recording_active(), &t, false);
  if (d->after_frame) d->after_frame(&t);
}

void write_state_trace(void) {
  if (!g_desktop.state_trace || (int64_t)g_desktop.frames < g_desktop.trace_start) return;
  const CpuState& c = g_cpu;
  fprintf(g_desktop.state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", g_desktop.frames,
          crc32_buffer(g_ram, sizeof g_ram), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P);
}

void advance_clock_after_fields(const PassTiming& t, double fields_start, double after, int fields) {
  PacingClock& clock = g_desktop.clock;
  if (!t.paced) {
    pacing_reset(&clock, after, g_desktop.sim_hz, clock.display_hz);
    return;
  }
  // A field the APU found longer than a plain one (its frame share) counts as more.
  pacing_field_tick(&clock, g_desktop.d->keep_cadence && g_desktop.d->keep_cadence(), fields_start, after,
                    fields * apu_frame_ratio());
  double rate = g_desktop.display_rate;
  if (t.display_synced && rate > 1.5 * g_desktop.sim_hz) {
    // Re-phase the presentations so that one ends on the next field.
    double n = (clock.next_field - clock.next_present) * rate;
    if (n > -64 && n < 64)
      clock.next_present = clock.next_field - (double)(long long)(n + (n < 0 ? -0.5 : 0.5)) / rate;
  }
}

bool frame_limit_reached(void) {
  return g_desktop.run_frames > 0 && g_desktop.frames >= (uint64_t)g_desktop.run_frames;
}

// The field's picture: display-synced when a presentation is due (and the
// last one before the frame limit in any case), else at once; then the TV
// mode's VSync lock.
void present_fields_picture(const PassTiming& t, double after) {
  if (t.display_synced) {
    if (!pacing_present_due(&g_desktop.clock, after) && !frame_limit_reached()) return;
    present_frame(present_alpha(after));
  } else {
    present_frame(1.0);
  }
  pacing_present_advance(&g_desktop.clock, after);
  vsync_lock_pace(&g_desktop.clock, t.paced, title_display_rate() > 0);
}

// The pipeline's presentation: the picture is composed into the host's own
// buffer, the next batch goes to the worker with this pass's pad word (pads 3
// to 8 are written for its first frame and the before-fields hook runs again
// first), and the composed picture is shown
// while the worker runs.
void present_and_post_next_batch(const PassTiming& t, double after, uint32_t pad) {
  present_frame(-1.0, true);
  picture_feed();  // the thumbnails and rewind read the machine: before the worker runs
  if (!frame_limit_reached()) {
    multitap_pads_update(g_desktop.frames + 1);
    if (g_desktop.d->before_fields) g_desktop.d->before_fields();
    if (second_core_start()) guest_job_post(pad, fields_per_shown_field(), t.paced && g_desktop.audio != nullptr);
  }
  const bool tv = desktop_tv_mode() && !t.display_synced;
  if (tv || pacing_present_due(&g_desktop.clock, after)) {
    pipeline_set_blend(tv ? 1.0f : (float)present_alpha(after));
    presenter_set_frame_number(g_desktop.frames);
    pipeline_present(presenter_current());
    g_desktop.presentations++;
    pacing_present_advance(&g_desktop.clock, after);
    if (tv) vsync_lock_pace(&g_desktop.clock, t.paced, false);
  }
}

void stop_at_the_frame_limits(void) {
  if (frame_limit_reached()) stop("RUN_FRAMES reached");
}

// A replay that was played to its end (or failed) closes the program as a
// quit would.
void quit_after_the_replay(void) {
  static bool asked = false;
  if (!asked && replay_is_playing() && (replay_completed() || replay_failed())) {
    asked = true;
    desktop_request_exit();
  }
}

// A clock that jumped (the process was stopped between two readings taken
// back to back) restarts the pacing instead of running to catch up.
void notice_clock_jump(void) {
  const double a = clock_seconds(), b = clock_seconds();
  if (b - a > 0.05) desktop_request_pacing_reset();
}

// Display-synced, when the field is due: a presentation that is owed by now
// (within half a display period) shows the last picture first.
void catch_up_presentation(const PassTiming& t, bool last_rendered) {
  PacingClock& clock = g_desktop.clock;
  if (!t.display_synced || !last_rendered || g_desktop.display_rate == g_desktop.sim_hz || guest_job_state() == 1)
    return;
  if (clock.next_present > t.now + 0.5 / g_desktop.display_rate) return;
  present_last_picture(1.0);
  pacing_present_advance(&clock, t.now);
}

// ---- The presentation report's view of the loop ----
void report_counters(void*, uint32_t* frame, uint32_t* presentations, uint64_t* skipped, bool* paused) {
  *frame = g_desktop.frames;
  *presentations = (uint32_t)g_desktop.presentations;
  *skipped = g_desktop.clock.skipped_periods;
  *paused = hotkey_paused();
}

void report_first_pad(void*, int* id, float* x, float* y, bool* connected, uint32_t* buttons) {
  const PadSlot* s = pad_slot(0);
  if (!s) return;
  *id = s->device;
  *connected = s->device >= 0;
  *x = s->left_x / 32767.0f;
  *y = s->left_y / 32767.0f;
  *buttons = s->buttons;
}

// The time and main-thread CPU time of the previous pass report.
double g_last_pass = -1, g_last_pass_cpu = -1;
// The pad word the last guest fields got (the pad self-tests check it).
uint32_t g_guest_pad = 0;

void report_pass(void) {
  if (!presentation_report_wanted()) return;
  const double now = clock_seconds(), cpu = thread_cpu_seconds();
  const double elapsed = g_last_pass >= 0 ? now - g_last_pass : 0;
  const double used = g_last_pass_cpu >= 0 && cpu >= 0 ? cpu - g_last_pass_cpu : -1;
  presentation_report(PRESENTATION_LOOP_PASS, 0, "loop pass", now, elapsed, used, 0);
  g_last_pass = now;
  g_last_pass_cpu = cpu;
}

PassEnd main_loop_pass(void) {
  if (capture_failed()) return LEAVE_LOOP;
  report_pass();
  stage_profile_pass(g_desktop.frames + 1);
  follow_machine_reset();
  crash_drill_tick();
  bool deferred = false;
  stage_timed(STAGE_EVENT_PUMP, [&] {
    deferred = !handle_events_beside_the_worker();
    if (!g_desktop.running) return;
    pad_selftest_frame(g_desktop.frames, g_guest_pad);
    volume_demo_tick();
  });
  if (!g_desktop.running) return LEAVE_LOOP;
  // Pause, the debug view and the paused picture come before the wait and the
  // join: a paused pass (no menu asked for) shows the last picture at once,
  // the composed one while the worker runs.
  follow_pause_with_audio();
  if (present_debug_pass()) return NEXT_PASS;
  if (hotkey_paused() && !frozen_menu_requested()) {
    present_paused_picture();
    return NEXT_PASS;
  }
  // While the worker runs the next fields the wait presents its composed
  // picture; the join comes when the field is due. Nothing after the join may
  // run beside the worker: it touches the machine.
  // A keyboard direction held wins over the stick of the same player.
  gamepads_keyboard_directions_win();
  notice_clock_jump();
  PassTiming t = decide_pacing();
  if (wait_for_next_field(t)) return NEXT_PASS;
  if (deferred) {
    guest_job_join_after_events();
    return NEXT_PASS;  // the next pass handles the events the worker held back
  }
  guest_job_join();
  catch_up_presentation(t, g_desktop.last_rendered);
  if (run_frozen_menus()) return NEXT_PASS;
  // Paused, with the asked-for menu not opened: no fields.
  if (hotkey_paused()) {
    present_paused_picture();
    return NEXT_PASS;
  }
  uint32_t pad = 0;
  if (!build_pad_word(&pad)) return LEAVE_LOOP;
  machine_set_audio_paced(t.paced && g_desktop.audio != nullptr);
  const bool pipelined = second_core_for_pass(t);
  double fields_start = t.now;
  int fields = 1;
  bool finish_field = false;
  // In turbo only every sixteenth frame's picture is drawn and shown.
  const bool skip_picture = hotkey_turbo() && (g_desktop.frames + 1) % 16 != 0;
  const bool drawing = skip_picture ? ppu_set_render_enabled(false) : ppu_render_enabled();
  stage_timed(STAGE_GUEST, [&] { fields = run_guest_fields(pad, &finish_field); });
  g_guest_pad = pad;
  battery_save_tick((uint32_t)fields);
  if (g_desktop.headless) capture_frame_audio();
  // After the batch: the after-frame hook once, then only the batch's last
  // field (the one shown) is finished as a field.
  stage_timed(STAGE_GAME_HOOK, [&] { tell_title_frame_done(fields_start); });
  if (g_desktop.frames == 1) host_log("first frame simulated");
  if (g_desktop.frames % 3600 == 0) host_log("heartbeat: frame=%u", g_desktop.frames);
  // Run-ahead hands its shown frame's picture over itself; a skipped picture
  // (drawing off) only finishes the field.
  if (finish_field) stage_timed(STAGE_RASTER_CAPTURE, [] { picture_handoff(g_desktop.frames); });
  if (skip_picture) ppu_set_render_enabled(drawing);
  machine_set_audio_paced(false);
  stage_timed(STAGE_STATE_TRACE, write_state_trace);
  double after = clock_seconds();
  advance_clock_after_fields(t, fields_start, after, fields);
  // Every pass that ran fields feeds the slot thumbnail and the rewind ring, a
  // skipped picture's too (the last one drawn stands for it): rewind counts
  // fields, not pictures.
  if (!skip_picture && pipelined) {
    present_and_post_next_batch(t, after, pad);
  } else {
    if (!skip_picture) present_fields_picture(t, after);
    picture_feed();
  }
  g_desktop.last_rendered = !skip_picture;
  quit_after_the_replay();
  stop_at_the_frame_limits();
  return NEXT_PASS;
}
}  // namespace

void run_main_loop(void) {
  static const PresentationReportLoop loop = {nullptr, report_counters, report_first_pad};
  static const PresenterStageTimer timer = {stage_begin, stage_end};
  presentation_report_set_loop(&loop);
  sdl_present_set_stage_timer(&timer);
  presentation_report(PRESENTATION_LOOP_START, 0, "loop start", clock_seconds(), 0, -1, 0);
  // The presenter runs now: the picture's geometry follows its output size
  // from the first pass on (a paused start or a menu presents before any
  // picture is handed over).
  apply_picture_geometry();
  while (g_desktop.running)
    if (main_loop_pass() == LEAVE_LOOP) break;
}

void main_loop_end_report(void) {
  presentation_report(PRESENTATION_LOOP_END, 0, g_desktop.exit_reason ? g_desktop.exit_reason : "", clock_seconds(), 0,
                      -1, 0);
  sdl_present_set_stage_timer(nullptr);
  presentation_report_set_loop(nullptr);
}
