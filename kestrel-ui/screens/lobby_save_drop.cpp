#include "kestrel-ui/screens/lobby_save_drop.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstring>
#include <string>

namespace {

KuiNetplaySaveShare g_hooks{};
bool g_have_hooks = false;
bool g_pending = false;
std::string g_path;

bool ends_with_save_extension(const char* path) {
  size_t n = strlen(path);
  if (n < 4) return false;
  const char* ext = path + n - 4;
  return kui_str_ieq_ascii(ext, ".sav") || kui_str_ieq_ascii(ext, ".srm");
}

}  // namespace

void kui_set_netplay_save_share(const KuiNetplaySaveShare* hooks) {
  g_have_hooks = hooks != nullptr;
  g_hooks = hooks ? *hooks : KuiNetplaySaveShare{};
  if (!g_have_hooks) {
    g_pending = false;
    g_path.clear();
  }
}

bool kui_lobby_save_drop_acceptable(const LauncherModel* m, const char* path) {
  if (!m || !path || m->view != 7 || !ends_with_save_extension(path)) return false;
  if (!g_have_hooks || !g_hooks.share_save) return false;
  if (g_hooks.transfer_active && g_hooks.transfer_active(g_hooks.user)) return false;
  NetplayServiceTable* t = m->host.netplay_services;
  if (!t || !t->in_room || !t->in_room(t->user_data)) return false;
  if (g_hooks.busy && g_hooks.busy(g_hooks.user)) return false;
  return true;
}

bool kui_lobby_offer_dropped_save(LauncherModel* m, const char* path) {
  if (!kui_lobby_save_drop_acceptable(m, path)) return false;
  g_path = path;
  g_pending = true;
  return true;
}

bool kui_lobby_save_drop_pending() { return g_pending; }
const char* kui_lobby_save_drop_path() { return g_pending ? g_path.c_str() : ""; }

bool kui_lobby_save_drop_answer(LauncherModel* m, bool share) {
  if (!g_pending) return false;
  std::string path = std::move(g_path);
  g_pending = false;
  g_path.clear();
  if (!share) return false;
  if (!kui_lobby_save_drop_acceptable(m, path.c_str())) {
    kui_copy_str(m->ui.net.notice, sizeof m->ui.net.notice, "The save could not be shared: the room is not ready.");
    return false;
  }
  return g_hooks.share_save(g_hooks.user, path.c_str()) != 0;
}

void draw_lobby_save_drop_dialog(LauncherModel* m, const LauncherTheme& theme) {
  const char* id = "Share this save?";
  if (g_pending && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(460, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!g_pending) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::TextWrapped("Share %s with the room?", kui_path_file_name(g_path.c_str()));
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(theme.text_muted));
  ImGui::TextWrapped("%s", g_path.c_str());
  ImGui::PopStyleColor();
  ImGui::TextWrapped("The other players receive a copy of this file.");
  ImGui::Spacing();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    kui_lobby_save_drop_answer(m, false);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Share Save", ImVec2(150, 0))) {
    kui_lobby_save_drop_answer(m, true);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
