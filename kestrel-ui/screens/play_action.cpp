/*
 * Checks a press of Play and then carries it out, ending in an exit request on the model. The
 * guard refuses while something is pending; outside a running game it only files a play request,
 * and inside one it calls the launch directly. The launch settles paks, memory cards and the ROM
 * patch in that order, then leaves the mods to a commit job if there is one or prepares them on
 * the spot. The wait window shows such a job's progress.
 */
#include "kestrel-ui/screens/play_action.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/background_art.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

// True means the press was accepted. Outside a running game that is only a filed request, with the
// launch still to come.
bool kui_launch_game_if_ready(LauncherModel* m) {
  if (!m || kui_play_requested(m) || kui_mod_job_busy()) return false;
  if (m->save_import_state != 0 || m->save_import_armed) return false;
  if (!kui_rom_sources_ready(m) || !kui_system_files_ready(m)) return false;
  // Comes before kui_ready_to_start, so a needed rebuild is handled even if that check would fail.
  // It uses up the press and nothing starts.
  if (kui_bios_rebuild_needed(m)) {
    kui_bios_request_clear(m);
    return false;
  }
  if (!kui_ready_to_start(m)) return false;
  if (m->ui.opened_in_game) return kui_launch_game(m);
  kui_request_play(m);
  return true;
}

bool kui_launch_game(LauncherModel* m) {
  if (!m) return false;
  kui_sync_paks(m);
  if (kui_first_pak_needing_files(m) >= 0) return false;
  kui_memcard_resync_all(m);
  if (kui_memcard_first_pending(m) >= 0) return false;
  if (!kui_prepare_rom_patch(m)) {
    kui_set_view(m, KUI_VIEW_MODS);
    return false;
  }
  LauncherModCommitJob* job = kui_mod_commit_job();
  if (job && job->start) {
    // Result 1 is an immediate finish and 3 a failure to show. Other results reach the last line,
    // where true means the job is still running while exit_request is not yet 1.
    int r = job->start(job, m->host.mod_provider, m->ui.opened_in_game != 0, kui_effective_rom_path(m));
    if (r == 1) {
      m->mods_status[0] = 0;
      m->exit_request = 1;
      return true;
    }
    if (r == 3) kui_mod_job_show_failure(job, m);
  } else if (kui_mod_prepare_launch(m)) {
    m->exit_request = 1;
    return true;
  }
  if (m->exit_request == 1) return true;
  return job && job->head.running;
}

void kui_close_guard_modal(const LauncherTheme& t, const char* window_title, const char* heading,
                           LauncherBackgroundJob* job, bool closing) {
  ImGuiViewport* vp = ImGui::GetMainViewport();
  kui_draw_background_art(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kui_vec4(t.background));
  ImGui::Begin(kui_nonnull_str(window_title), nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted(kui_nonnull_str(heading));
  float fraction = -1.0f;
  char status[1024] = "";
  if (job) {
    // Progress and text are copied out together, so the lock is not held while the widgets are
    // drawn.
    std::lock_guard<std::mutex> lock(job->mutex);
    fraction = job->progress;
    kui_copy_str(status, sizeof status, job->status);
  }
  // The negated test catches NaN as well as the -1 that stands for no job. ImGui animates a
  // negative fraction as an indeterminate bar, and the growing time moves it.
  if (!(fraction >= 0)) fraction = -static_cast<float>(ImGui::GetTime());
  ImGui::ProgressBar(fraction, ImVec2(-1, 12), "");
  if (status[0]) ImGui::TextWrapped("%s", status);
  ImGui::TextWrapped("%s", closing ? "Closing when preparation finishes." : "Please wait for this operation to finish.");
  if (job && job->cancellable && !job->cancel_requested) {
    if (ImGui::Button("Cancel") && job->cancellable) job->cancel_requested = true;
  } else if (job && job->cancel_requested) {
    ImGui::TextUnformatted("Canceling preparation...");
  }
  ImGui::End();
  ImGui::PopStyleColor();
}

bool kui_host_can_generate(const LauncherModel* m) {
  return m && (m->host.rebuild_fn || m->host.prepare_fn || m->host.prepare_progress_fn);
}

const char* kui_generate_unavailable_text(const LauncherModel* m) {
  if (!m) return "Generate is unavailable.";
  if (!kui_host_can_generate(m))
    return "Generate is unavailable (project/SDK not found).\nLaunch from Tally Launcher, or run the game from its "
           "source tree (src/current).";
  if (m->image_selected && m->image_path[0]) return "Generate is unavailable.";
  return "Select a disc image first";
}
