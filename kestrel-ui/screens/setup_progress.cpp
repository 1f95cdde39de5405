/*
 * Shows a job in a centred modal: title, status, progress bar, cancel control and error text, read
 * from the model on each call. The status goes through a two-line shortener, and room for two
 * lines is kept whatever its length, so the bar below does not jump when the text changes.
 */
#include "kestrel-ui/screens/setup_progress.h"

#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace {
float text_height(const char* text, float width) { return ImGui::CalcTextSize(text, nullptr, false, width).y; }
}  // namespace

std::string kui_status_two_lines(const char* status, float width) {
  char text[260];
  kui_copy_str(text, sizeof text, kui_nonnull_str(status));
  // At a font size of 16 the limit is 33: two lines measure 32 and pass, three measure 48 and
  // fail.
  float limit = 2 * ImGui::GetFontSize() + 1;
  if (text_height(text, width) <= limit) return text;
  int lo = 0, hi = static_cast<int>(strlen(text));
  char candidate[270];
  while (lo < hi) {
    // Rounded up so the search moves on: with lo 4 and hi 5, mid is 5; rounded down it would stay
    // at 4 forever.
    int mid = (lo + hi + 1) / 2;
    while (mid > 0 && mid < hi && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
    // Stepping back can bring mid down to lo, and accepting it again would never end the loop.
    if (lo >= mid) break;
    snprintf(candidate, sizeof candidate, "%.*s\xE2\x80\xA6", mid, text);
    if (text_height(candidate, width) <= limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  // The buffer may still hold a longer try that failed, so the text is built again from lo.
  snprintf(candidate, sizeof candidate, "%.*s\xE2\x80\xA6", lo, text);
  return candidate;
}

void draw_setup_progress(LauncherModel* m, const LauncherTheme& t) {
  // ImGui takes the part from ### on as the popup's id and shows just the part before it.
  const char* name = m->deferred_mode ? "Preparing game image###Setup progress" : "Setup progress";
  ImGui::OpenPopup(name);
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal(name, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize))
    return;
  float wrap = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  const char* title = m->job_title[0] ? m->job_title
                      : m->host.setup_action_text && m->host.setup_action_text[0] ? m->host.setup_action_text
                                                                                   : "Setup";
  ImGui::TextColored(kui_vec4(t.accent), "%s", title);
  ImGui::PushTextWrapPos(wrap);
  if (kui_job_cancellable(m))
    ImGui::TextColored(kui_vec4(t.text_muted), "Preparing your original game image.");
  else
    ImGui::TextColored(kui_vec4(t.text_muted), "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                       m->host.display_title && m->host.display_title[0] ? m->host.display_title : "this game");
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 14));
  const char* status = m->status_text[0] ? m->status_text : "Working\xE2\x80\xA6";
  // The colour depends on the wording alone, and the match is case-sensitive.
  bool warning = !strncmp(status, "WARNING", 7) || strstr(status, "Do not close") || strstr(status, "DO NOT");
  float limit = 2 * ImGui::GetFontSize() + 1;
  std::string shown = kui_status_two_lines(status, ImGui::GetContentRegionAvail().x);
  ImVec2 start = ImGui::GetCursorPos();
  ImGui::PushTextWrapPos(wrap);
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(warning ? t.warn : t.accent));
  ImGui::TextWrapped("%s", shown.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  // Moves to the end of the two-line space even when the status took one line.
  ImGui::SetCursorPos(ImVec2(start.x, start.y + limit));
  ImGui::Dummy(ImVec2(0, 8));
  // A negative progress means the amount is unknown, and busy_phase moves the bar instead.
  ImGui::ProgressBar(m->progress >= 0 ? m->progress : m->busy_phase, ImVec2(-1, 14), "");
  if (kui_job_cancellable(m)) {
    // Once a cancel is requested the text replaces the button, so it cannot be pressed twice.
    if (kui_job_cancel_requested(m))
      ImGui::TextUnformatted("Canceling preparation...");
    else if (ImGui::Button("Cancel"))
      kui_job_request_cancel(m);
  }
  if (m->error_text[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextColored(kui_vec4(t.warn), "%s", m->error_text);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndPopup();
}
