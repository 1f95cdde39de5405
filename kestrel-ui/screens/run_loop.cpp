/*
 * Runs the launcher window: starts ImGui, repeats RunLoop::pass until a close or an exit request
 * ends it, then tears down and returns exit_request. A pass settles finished jobs first, then
 * takes events, fonts, devices, drawing, new jobs and the swap, in that order. A mod commit and a
 * save import run on workers; while one is running, device work and captures are skipped and a
 * close is held in a flag until the job ends. kui_route_event sorts each SDL event, and
 * kui_install_launcher_screens registers the loop with the model side.
 */
#include "kestrel-ui/screens/run_loop.h"

#include "kestrel-ui/input/debug_script.h"
#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/debug_commands.h"
#include "kestrel-ui/model/host_config_ini.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/page_registry.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/run_entry.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/binding_tables.h"
#include "kestrel-ui/screens/card_selection.h"
#include "kestrel-ui/screens/cover_gallery.h"
#include "kestrel-ui/screens/lobby_save_drop.h"
#include "kestrel-ui/screens/memcard_manager.h"
#include "kestrel-ui/screens/memcard_service.h"
#include "kestrel-ui/screens/setup_wizard.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/launcher_frame.h"
#include "kestrel-ui/screens/launcher_pictures.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/netplay_room.h"
#include "kestrel-ui/screens/play_action.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "lumenforge/base/env_switch.h"

#include <glad/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Set by the first gamepad or joystick button press that no capture consumed, and cleared only by
// the next start_up.
bool g_gamepad_nav = false;
// The list from the last refresh. It outlives the RunLoop passes because shutdown attaches the
// pads once more after they have been closed.
KuiGamepadInfo g_pads[KUI_GAMEPAD_SLOTS];
int g_pad_count = 0;

int script_play(void* model) { return kui_launch_game_if_ready(static_cast<LauncherModel*>(model)) ? 1 : 0; }
int script_netplay(void* model, const char* command) {
  return kui_debug_script_netplay_command(static_cast<LauncherModel*>(model), command);
}

const char* platform_id(const LauncherModel* m) { return m->row && m->row->platform_id ? m->row->platform_id : ""; }
bool platform_is(const LauncherModel* m, const char* id) { return strcmp(platform_id(m), id) == 0; }
bool platform_is_nocase(const LauncherModel* m, const char* id) { return strcasecmp(platform_id(m), id) == 0; }

// A Saturn player on a gamepad keeps the pad it was given while that pad is
// listed; otherwise it has none and says so.
void saturn_pads_follow(LauncherModel* m, const KuiGamepadInfo* pads, int count) {
  // The clamp to KUI_PLAYERS keeps p inside the per-player arrays whatever count the model
  // reports.
  const int players = std::min(kui_player_count(m), static_cast<int>(KUI_PLAYERS));
  for (int p = 0; p < players; ++p) {
    if (m->settings.f.SourceP[p] != KUI_SOURCE_GAMEPAD) continue;
    const KuiGamepadInfo* found = nullptr;
    // GamepadP holds the instance id plus one, so a stored 4 matches the pad with instance id 3.
    // The sum is done in 64 bits so that it can't wrap.
    for (int i = 0; i < count && !found; ++i)
      if (static_cast<int64_t>(pads[i].instance_id) + 1 == m->settings.f.GamepadP[p]) found = &pads[i];
    m->input.player_gamepad_instance[p] = found ? static_cast<int32_t>(found->instance_id) : 0;
    kui_copy_str(m->input.player_pad_name[p], sizeof m->input.player_pad_name[p],
                 found ? found->name : "Gamepad disconnected");
  }
}
int auto_map_step() { return kui_auto_map_state().step; }

// A microphone test runs in the host until it is stopped; once the fixed
// controller's block is not on screen (another view, or another player's tab)
// nothing would stop it, so every such pass asks the host to.
void stop_offscreen_mic_test(LauncherModel* m) {
  const KuiFixedController* fixed = m->host.player_note;
  if (!fixed || !fixed->mic_test) return;
  // The test may go on only while the dashboard shows the tab of the player that owns the fixed
  // controller.
  if (m->view == KUI_VIEW_DASHBOARD && kui_player_tab_player(m, kui_selected_player_tab(m)) == fixed->player) return;
  KuiMicTestStatus status{};
  fixed->mic_test(fixed->mic_user_data, KUI_MIC_TEST_STOP, fixed->device_index ? *fixed->device_index : 0, &status);
}

int loop_run(void*, LauncherWindow* w, LauncherModel* m, const LauncherTheme* t) { return backend_run(w, m, t); }

// One run of the loop.
class RunLoop {
 public:
  RunLoop(LauncherWindow* w, LauncherModel* m, const LauncherTheme* t) : w_(w), m_(m), theme_(t) {}
  int run();

 private:
  // The running flag covers the whole life of a job, from arming until a pass has handled its end,
  // so a worker that has finished still counts as running until then.
  bool mod_running() const { return mod_job_.head.running; }
  bool save_running() const { return save_job_.head.running; }
  bool any_job() const { return mod_running() || save_running(); }
  bool start_up();
  bool pass();
  void route_events();
  void devices();
  void new_frame();
  void draw();
  void mod_preparation();
  void save_import();
  void debug_script();
  void shutdown();
  void ask_close();

  LauncherWindow* w_;
  LauncherModel* m_;
  const LauncherTheme* theme_;
  LauncherModCommitJob mod_job_;
  LauncherModCommitJob save_job_;
  KuiSaveImportJobContext save_ctx_{};
  // A close asked for during a job is kept here and acted on when the job ends, because the worker
  // still uses members of this object.
  bool close_after_mod_ = false, close_after_save_ = false;
  bool first_swap_ = false;
  float last_font_scale_ = 0;
  long long smoke_limit_ = 0, smoke_count_ = 0;
  // Resolved once in start_up and kept, since the fonts are loaded again whenever the display
  // scale changes.
  std::string fonts_[4];
  ImGuiContext* ctx_ = nullptr;
  bool platform_started_ = false, renderer_started_ = false;
};

// May fail halfway. run() then calls shutdown(), which relies on ctx_ and the two started flags to
// know what there is to release.
bool RunLoop::start_up() {
  kui_boot_timing_mark("kui:backend_run:begin");
  kui_set_mod_jobs(&mod_job_, &save_job_.head);
  mod_job_.head.progress = -1.0f;
  // Compares the struct sizes this file was compiled with against those of the linked ImGui before
  // any context exists; a mismatch would corrupt memory later on.
  if (!ImGui::DebugCheckVersionAndDataLayout(IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle), sizeof(ImVec2),
                                             sizeof(ImVec4), sizeof(ImDrawVert), sizeof(ImDrawIdx))) {
    fprintf(stderr, "[kui] Dear ImGui %s was built with a header that does not match %s\n", ImGui::GetVersion(),
            IMGUI_VERSION);
    return false;
  }
  ctx_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Without a file name ImGui neither reads nor writes its settings file.
  io.IniFilename = nullptr;
  kui_binding_field_capture = BindingFieldCapture();
  g_gamepad_nav = false;
  const char* nav = getenv("VEZ_NAV_ALWAYS");
  if (nav && nav[0] == '1') io.ConfigNavCursorVisibleAlways = true;
  kui_active_theme = theme_;
  platform_started_ = ImGui_ImplSDL3_InitForOpenGL(w_->window, w_->gl_context);
  // The renderer is tried only after the platform back end has started, so renderer_started_
  // implies platform_started_.
  renderer_started_ = platform_started_ && ImGui_ImplOpenGL3_Init("#version 330");
  if (!renderer_started_) {
    fprintf(stderr, "[kui] the ImGui back ends did not start\n");
    return false;
  }
  kui_boot_timing_mark("kui:imgui_gl_ready");
  kui_launcher_pictures_load(m_);
  kui_boot_timing_mark("kui:textures_loaded");
  for (int i = 0; i < 4; ++i) fonts_[i] = kui_asset_path(kui_font_files[i]);
  kui_debug_script_set_host(kui_debug_script_launcher_host(w_));
  kui_debug_script_load_env();
  kui_debug_script_set_play_hook(script_play);
  kui_debug_script_set_media_hook(script_netplay);
  kui_moderation_load(kui_asset_path("").c_str());
  smoke_limit_ = env_integer("VEZ_SMOKE_FRAMES", 0);  // only a whole decimal number counts
  return true;
}

// The same choice kui_route_event makes for a window close: a running job turns the request into
// its own flag, and only an idle loop sets close_requested at once.
void RunLoop::ask_close() {
  if (mod_running())
    close_after_mod_ = true;
  else if (save_running())
    close_after_save_ = true;
  else
    w_->close_requested = 1;
}

void RunLoop::route_events() {
  SDL_Event e;
  // Waits at most 16 ms, which keeps an idle launcher at about 60 passes a second without
  // spinning; an event ends the wait early and the whole queue is then drained.
  if (!SDL_WaitEventTimeout(&e, 16)) return;
  // The router works on a copy. The running flags stay fixed for the batch, and only the two close
  // flags are copied back.
  KuiRouteState s{mod_running(), save_running(), close_after_mod_, close_after_save_};
  do {
    kui_route_event(w_, m_, &s, &e);
  } while (SDL_PollEvent(&e));
  close_after_mod_ = s.close_after_mod;
  close_after_save_ = s.close_after_save;
}

void RunLoop::devices() {
  // The refresh must come first: the matching and attaching below all read g_pads and g_pad_count.
  g_pad_count = kui_gamepads_refresh(g_pads, KUI_GAMEPAD_SLOTS, m_->host.gyro_offered ? 1 : 0);
  kui_set_connected_gamepads(g_pads, g_pad_count);
  if (platform_is(m_, "wii") || platform_is(m_, "gamecube")) {
    KuiGamepadDevice devices[KUI_GAMEPAD_SLOTS];
    for (int i = 0; i < g_pad_count; ++i) {
      devices[i] = KuiGamepadDevice{};
      devices[i].index = static_cast<int32_t>(g_pads[i].instance_id);
      kui_copy_str(devices[i].name, sizeof devices[i].name, g_pads[i].name);
      kui_copy_str(devices[i].guid, sizeof devices[i].guid, g_pads[i].guid);
    }
    kui_match_gamepads(m_, devices, g_pad_count);
  }
  kui_gamepads_attach(&m_->input, g_pads, g_pad_count);
  kui_snes_controllers_attach(&m_->input, g_pads, g_pad_count);
  kui_gamepads_attach_named(&m_->input, g_pads, g_pad_count);
  if (platform_is_nocase(m_, "saturn") || platform_is_nocase(m_, "sega saturn"))
    saturn_pads_follow(m_, g_pads, g_pad_count);
  if (platform_is(m_, "psx") && m_->capture_active && m_->capture_pad) {
    // This id is one above the instance id, as the pad - 1 in the calls below shows, and zero or
    // less means the player has no gamepad.
    int pad = kui_player_gamepad_id(m_);
    const int sel = m_->selected_player;
    const bool has_current = sel >= 0 && sel < KUI_PLAYERS && m_->input.player_gamepad_instance[sel] != 0;
    // A button still held from starting the capture would be bound at once, so the capture waits
    // until the pad is idle.
    if (m_->ui.capture_wait_release) {
      // A player without a gamepad holds nothing down: there is nothing to wait for.
      if (pad <= 0 || kui_gamepad_is_idle(static_cast<uint32_t>(pad - 1))) m_->ui.capture_wait_release = 0;
    } else if (m_->capture_target >= 0 && m_->capture_target < 4 && has_current && pad > 0) {
      // Targets 0 to 3 map to buttons 11 to 14. Target 2 gives button 13, and the shift then tests
      // bit 13 of the pad's button mask.
      int button = 11 + m_->capture_target;
      if (kui_gamepad_buttons(static_cast<uint32_t>(pad - 1)) >> button & 1) {
        kui_input_bind_captured_pad(&m_->input, m_->selected_player + 1, m_->capture_target, 1, button, 0);
        if (m_->map_all_active)
          kui_map_all_next(m_);
        else
          kui_cancel_capture(m_);
      }
    }
  }
}

void RunLoop::new_frame() {
  ImGui_ImplOpenGL3_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // Gamepad navigation is off during jobs and captures, so that a press meant for a binding
  // doesn't also move the focus. The flag is set again on every pass because these conditions
  // change.
  bool pad_nav = !any_job() && !m_->capture_active && !m_->hotkey_capture_active && !m_->camera_capture_active &&
                 auto_map_step() < 0 && g_gamepad_nav;
  if (pad_nav)
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  // The step is taken before the frame begins, and the result of the launch becomes the new play
  // request. A running save import puts it off.
  if (!save_running() && kui_play_request_step(m_)) kui_set_play_request(m_, kui_launch_game(m_));
  ImGui_ImplSDL3_NewFrame();
  // Runs after the SDL back end has filled in the display size and before ImGui::NewFrame reads
  // it.
  kui_update_imgui_display(w_);
  ImGui::NewFrame();
}

void RunLoop::draw() {
  bool closing_mod = close_after_mod_ || w_->close_requested;
  // One of four screens is drawn, and the order sets the priority: save import, mod commit, setup
  // job, then the normal launcher frame.
  if (save_running()) {
    kui_close_guard_modal(*theme_, "Native save##save_import",
                          save_ctx_.confirmed ? "Importing your save..." : "Checking your save...", &save_job_.head,
                          close_after_save_ || w_->close_requested);
  } else if (mod_running()) {
    // A close during the mod commit asks the worker to cancel, but the dialog stays until pass()
    // sees the job finished.
    if (closing_mod && mod_job_.job) mod_job_.head.cancel_requested = true;
    kui_close_guard_modal(*theme_, "Preparing game##launch_commit", "Preparing your game...", &mod_job_.head,
                          closing_mod);
  } else if (m_->job_busy) {
    draw_setup_wizard_modal(m_, *theme_);
  } else {
    draw_launcher_frame(m_, *theme_, w_->logical_width, w_->logical_height);
  }
  if (!any_job() && card_manager_ui::state().manager_open) card_manager_ui::draw(m_);
}

// Polls for mod work only while the user is idle: no active widget, no open popup and none of the
// netplay or sign-in views. It runs after ImGui::Render, so it sees the state of the frame just
// drawn.
void RunLoop::mod_preparation() {
  if (!any_job() && m_->save_import_state == 0 && m_->exit_request == 0) {
    if (w_->close_requested) {
      if (mod_job_.launch_pending) close_after_mod_ = true;
    } else if (m_->image_selected && !m_->job_busy && m_->view != KUI_VIEW_NETPLAY && m_->view != KUI_VIEW_LOBBY &&
               m_->view != KUI_VIEW_NETPLAY_MODE && m_->view != KUI_VIEW_SIGN_IN && !ImGui::IsAnyItemActive() &&
               !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
      // A result of 3 shows the failure and 1 clears the status text; other results change nothing
      // here.
      int r = mod_job_.poll(m_->host.mod_provider, m_->ui.opened_in_game != 0, kui_effective_rom_path(m_));
      if (r == 3) {
        kui_mod_job_show_failure(&mod_job_, m_);
      } else if (r == 1) {
        m_->mods_status[0] = 0;
      }
    }
  }
  // The worker of an armed job (the launch clears the request).
  if (mod_job_.launch_pending) kui_mod_job_launch_worker(&mod_job_, close_after_mod_ || w_->close_requested);
}

// Turns a pending request into a job. State 2 is a confirmed import, and any other nonzero state
// only previews the save.
void RunLoop::save_import() {
  if (m_->save_import_state != 0 && !any_job() && !m_->job_busy) {
    save_ctx_.provider = m_->host.save_import_provider;
    save_ctx_.entry = m_->save_import_pending_index;
    save_ctx_.slot_id = m_->save_import_armed_slot;
    save_ctx_.confirmed = m_->save_import_state == 2;
    // The request is consumed before the provider is checked, so one that can't start leaves a
    // message and isn't tried again on the next pass.
    m_->save_import_state = 0;
    const KestrelLauncherCSaveImportProvider* p = save_ctx_.provider;
    if (p && p->import && p->import_into_slot) {
      save_job_.path = m_->save_import_pending_text;
      save_job_.run = kui_save_import_job_run;
      save_job_.last_error = kui_save_import_job_error;
      save_job_.user = &save_ctx_;
      save_job_.job = nullptr;
      save_job_.head.cancel_requested = false;
      {
        // Progress and status are reset under the mutex that guards them for the worker and the
        // dialog.
        std::lock_guard<std::mutex> lock(save_job_.head.mutex);
        save_job_.head.progress = -1.0f;
        save_job_.head.status[0] = 0;
      }
      save_job_.error[0] = 0;
      save_job_.refusal[0] = 0;
      save_job_.succeeded = false;
      save_job_.finished = false;
      save_job_.launch_pending = true;
      // Set before the worker is launched below, so from here on any_job() holds and nothing else
      // starts.
      save_job_.head.running = true;
    } else {
      kui_copy_str(m_->save_import_message, sizeof m_->save_import_message,
                   save_job_.error[0] ? save_job_.error : "The save operation could not start.");
    }
    if (w_->close_requested || m_->exit_request == 2) close_after_save_ = true;
  }
  if (save_job_.launch_pending) kui_mod_job_launch_worker(&save_job_, close_after_save_);
}

void RunLoop::debug_script() {
  // A request that is still waiting counts as a save already, because save_import() arms it later
  // in the same pass. A true result from the poll means close, and each branch sends it to the
  // flag that fits the current job.
  if (save_running() || m_->save_import_state != 0) {
    if (kui_debug_script_poll(w_->window)) close_after_save_ = true;
  } else if (mod_running()) {
    if (kui_debug_script_poll(w_->window)) close_after_mod_ = true;
  } else if (m_->job_busy) {
    if (kui_debug_script_poll(w_->window)) w_->close_requested = 1;
  } else {
    kui_debug_script_frame(w_->window, m_);
  }
}

// One pass; false when the loop ends.
bool RunLoop::pass() {
  // 1. Leave or go on.
  if (!any_job()) {
    // With a setup job busy the loop keeps running even though an exit is wanted; it leaves on a
    // later pass, once job_busy has cleared.
    if (m_->exit_request || w_->close_requested) {
      if (!m_->job_busy) return false;
      if (m_->exit_request && !w_->close_requested) kui_start_deferred_prepare(m_);
    } else {
      kui_start_deferred_prepare(m_);
    }
  }
  // 2. The save import ended.
  if (save_running() && save_job_.finished) {
    // The join comes before the results are read and before running is cleared, so the worker no
    // longer touches the job when the next one is armed.
    if (save_job_.worker.joinable()) save_job_.worker.join();
    save_job_.head.running = false;
    bool ok = save_job_.succeeded;
    kui_save_import_auto_slot(m_, save_ctx_.entry, ok);
    // An error takes precedence over a refusal as the reason shown.
    const char* why = save_job_.error[0] ? save_job_.error : save_job_.refusal;
    kui_copy_str(m_->save_import_message, sizeof m_->save_import_message, ok ? "" : why);
    if (kui_debug_script_active())
      fprintf(stderr, "[dbg] Save %s %s%s%s\n", save_ctx_.confirmed ? "import" : "preview", ok ? "completed" : "failed",
              ok ? "" : ": ", ok ? "" : why);
    if (close_after_save_ || w_->close_requested) {
      w_->close_requested = 1;
      return false;
    }
  }
  // 3. The mod commit job ended.
  if (mod_running() && mod_job_.finished) {
    int end = kui_mod_job_handle_end(&mod_job_, m_, close_after_mod_ || w_->close_requested);
    if (end == KUI_MOD_JOB_CLOSE_LAUNCHER) {
      w_->close_requested = 1;
      return false;
    }
    if (w_->close_requested || m_->exit_request) return false;
  }
  // 4. Smoke frames.
  if (smoke_limit_ > 0 && ++smoke_count_ > smoke_limit_) {
    ask_close();
    if (!m_->job_busy && w_->close_requested) return false;
  }
  // 5-7. Events, the job's stop, unsaved cards.
  route_events();
  if (w_->close_requested) kui_job_request_cancel(m_);
  // The card manager may hold back the close to ask about its cards. The request is then
  // withdrawn, and quit_after_prompt raises it again at the end of a pass.
  if (!any_job() && !m_->job_busy && w_->close_requested &&
      card_manager_ui::intercept_launcher_close()) {
    w_->close_requested = 0;
  }
  // 8. Fonts.
  kui_window_update_scale(w_);
  // The stored scale starts at 0, so the first pass builds the fonts. This has to happen before
  // new_frame(), while no ImGui frame is using them.
  if (w_->display_scale != last_font_scale_ || kui_fonts_dirty) {
    kui_load_fonts(*theme_, fonts_[0].c_str(), fonts_[1].c_str(), fonts_[2].c_str(), fonts_[3].c_str(),
                   w_->display_scale);
    last_font_scale_ = w_->display_scale;
    if (!first_swap_) kui_boot_timing_mark("kui:fonts_built");
  }
  // 9. Devices and the frame hook.
  if (!any_job()) {
    devices();
    // The hook runs twice a pass: with 0 before the frame begins, and with 1 once the interface is
    // rendered but not yet swapped.
    if (kui_script_callback && !m_->job_busy) kui_script_callback(kui_script_user_data, m_, w_, 0);
  }
  // 10-14. The frame.
  new_frame();
  // 11. A microphone test off screen.
  if (!any_job()) stop_offscreen_mic_test(m_);
  draw();
  ImGui::Render();
  // 15. Mod preparation.
  mod_preparation();
  // 16. Render.
  glViewport(0, 0, w_->pixel_width, w_->pixel_height);
  const LauncherColor& bg = theme_->background;
  glClearColor(bg.r, bg.g, bg.b, bg.a);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (kui_script_callback && !save_running()) kui_script_callback(kui_script_user_data, m_, w_, 1);
  // 17-19. Debug script, save import, queued import.
  debug_script();
  save_import();
  // Checked after save_import(), so a queued import waits if a save job was armed just now.
  if (!any_job()) kui_run_queued_import(m_);
  // 20. Swap.
  kui_window_swap(w_);
  if (!any_job()) kui_card_file_selection_step();
  if (card_manager_ui::state().quit_after_prompt) w_->close_requested = 1;
  if (!first_swap_) {
    first_swap_ = true;
    kui_boot_timing_mark("kui:first_swap");
  }
  return true;
}

// Also runs after a failed start. The pictures are released before the renderer and the ImGui
// context go.
void RunLoop::shutdown() {
  kui_boot_timing_mark("kui:action_requested");
  card_manager_ui::reset();
  kui_gamepads_close_all();
  kui_boot_timing_mark("kui:input_closed");
  kui_cover_gallery_reset();
  kui_launcher_pictures_free();
  if (ctx_) {
    // Only the back ends that started are shut down: after a failed start the
    // other has no state to release.
    if (renderer_started_) ImGui_ImplOpenGL3_Shutdown();
    // The back ends go in reverse order of their start, and both before the context, which holds
    // their data.
    if (platform_started_) ImGui_ImplSDL3_Shutdown();
    renderer_started_ = platform_started_ = false;
    ImGui::DestroyContext(ctx_);
    ctx_ = nullptr;
  }
  kui_active_theme = nullptr;
  kui_boot_timing_mark("kui:backend_closed");
  // A plain close leaves exit_request at 0, and the result is chosen here: 1 after preparing the
  // mods when the launcher was opened in game, otherwise 2 if no setup job is busy.
  if (w_->close_requested && m_->exit_request == 0) {
    if (m_->ui.opened_in_game) {
      kui_mod_prepare_launch(m_);
      m_->exit_request = 1;
    } else if (!m_->job_busy) {
      m_->exit_request = 2;
    }
  }
  // A setup job that is still busy overrides whatever was chosen above, and run() returns 0.
  if (m_->job_busy) m_->exit_request = 0;
  if (m_->exit_request == 1) kui_debug_script_finish();
  // The pads are closed by now, but g_pads still holds the names and ids of the last refresh,
  // which is what the attach is given.
  if (m_->exit_request == 1 || m_->exit_request == 3) kui_gamepads_attach_named(&m_->input, g_pads, g_pad_count);
  kui_debug_script_set_host(nullptr);
  // The registered pointers lead to members of this RunLoop, which backend_run keeps on its stack,
  // so they must be cleared before it returns.
  kui_set_mod_jobs(nullptr, nullptr);
}

// A failed start returns 2, the same value as a launcher closed without a choice.
int RunLoop::run() {
  if (!start_up()) {
    shutdown();
    return 2;
  }
  while (pass()) {
  }
  shutdown();
  return m_->exit_request;
}

}  // namespace

bool kui_gamepad_navigation_seen() { return g_gamepad_nav; }

void kui_route_event(LauncherWindow* w, LauncherModel* m, KuiRouteState* s, SDL_Event* e) {
  // Mouse positions are scaled in place, so every handler below sees the same units: at a ratio of
  // 2, x = 640 becomes 320. A ratio of 1, zero or less leaves the event alone.
  if (w->pixel_ratio != 1.0f && w->pixel_ratio > 0) {
    float r = w->pixel_ratio;
    switch (e->type) {
      case SDL_EVENT_MOUSE_MOTION:
        e->motion.x /= r, e->motion.y /= r, e->motion.xrel /= r, e->motion.yrel /= r;
        break;
      case SDL_EVENT_MOUSE_BUTTON_DOWN:
      case SDL_EVENT_MOUSE_BUTTON_UP:
        e->button.x /= r, e->button.y /= r;
        break;
      case SDL_EVENT_MOUSE_WHEEL:
        e->wheel.mouse_x /= r, e->wheel.mouse_y /= r;
        break;
      default:
        break;
    }
  }
  if (e->type == SDL_EVENT_QUIT || e->type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
    if (s->mod_job_running)
      s->close_after_mod = true;
    else if (s->save_job_running)
      s->close_after_save = true;
    else
      w->close_requested = 1;
  }
  // While a job runs, only ImGui gets the event, so no binding, dropped save or capture can change
  // the model.
  if (s->mod_job_running || s->save_job_running) {
    ImGui_ImplSDL3_ProcessEvent(e);
    return;
  }
  // The handlers are asked in turn and the first to take the event ends the routing, so a key
  // being captured never reaches ImGui as well.
  if (kui_binding_field_event(e)) return;
  // A save dropped on the lobby view goes to the host's netplay hooks.
  if (e->type == SDL_EVENT_DROP_FILE && e->drop.data && strlen(e->drop.data) >= 4 &&
      kui_lobby_offer_dropped_save(m, e->drop.data))
    return;
  if (kui_capture_handle_event(m, e)) return;
  if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN) g_gamepad_nav = true;
  ImGui_ImplSDL3_ProcessEvent(e);
}

int backend_run(LauncherWindow* window, LauncherModel* model, const LauncherTheme* theme) {
  if (!window || !model || !theme) return 2;
  RunLoop loop(window, model, theme);
  return loop.run();
}

void kui_install_launcher_screens() {
  // Static because the loop is registered by address and must stay valid after this function
  // returns.
  static const KuiUiLoop kLoop = {nullptr, loop_run, kui_set_assets_root};
  kui_set_ui_loop(&kLoop);
  kui_install_launcher_frame();
}
