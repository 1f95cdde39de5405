/*
 * Draws the modal "Lobby Mods" dialog, which follows the model's mods_open flag and stays open
 * only while the host record has a mod provider. draw_lobby_mods_dialog opens and closes the popup
 * and picks one of two bodies: the host switches features through the provider and tells the
 * service of each change, while other players see the service's list and can start downloads.
 * Service functions are looked up by slot number on each draw, and a null one is skipped or
 * replaced by a fallback. Failed download requests leave their text in mods_status, which the
 * dialog prints under either body.
 */
#include "kestrel-ui/screens/lobby_mods.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/mod_features.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstring>
#include <string>

namespace {

// Overwrites the last character, so a text that fills its array loses one: in a char[32], index 31
// becomes 0. Taking the array by reference lets N come from the field's type.
template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

// Falls back to the id when the label is empty. The string is returned by value, so a caller's
// c_str() is valid only to the end of the statement that uses it.
std::string entry_name(const NetplayLobbyModEntry& e) { return e.label[0] ? e.label : e.id; }

// A built-in entry counts as present even when its installed field is 0.
bool missing(const NetplayLobbyModEntry& e) { return !e.installed && !e.built_in; }

void status(LauncherModel* m, const std::string& text) {
  kui_copy_str(m->mods_status, sizeof m->mods_status, text.c_str());
}

// A service without slot 61 counts as unable to download, which greys out the row arrows and hides
// the Download All part.
bool downloads_possible(const NetplayServiceTable* t) {
  auto possible = kui_net_slot<int (*)(void*)>(t, 61);
  return possible && possible(t->user_data) != 0;
}

void muted(const LauncherTheme& th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(th.text_muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void warn(const LauncherTheme& th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(th.warn));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// index is the entry's place in the service's list, not the row on screen, since the list can skip
// entries. Result 0 is success and leaves the status alone, -2 means another download is running,
// and anything else, including the -1 used for an absent slot 62, gives the general failure text.
void download_one(LauncherModel* m, NetplayServiceTable* t, int index, const std::string& name) {
  auto one = kui_net_slot<int (*)(void*, int)>(t, 62);
  int r = one ? one(t->user_data, index) : -1;
  if (r == 0) return;
  status(m, r == -2 ? "Already downloading \xE2\x80\x94 let it finish, then get " + name + "."
                    : "Could not start the download for " + name + ".");
}

void draw_host_list(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t) {
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  ImGui::TextWrapped("Everyone in this lobby runs the mods you pick here.");
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Borders);
  int count = p && p->feature_count ? p->feature_count(p->user_data) : 0;
  int rows = 0;
  for (int i = 0; i < count; ++i) {
    KestrelLauncherCModFeature f{};
    if (!p->feature_get || !p->feature_get(p->user_data, i, &f)) continue;
    // The provider filled these fixed fields, so each gets its terminator before the visibility
    // test and the widgets read it as a string.
    f.id[sizeof f.id - 1] = 0;
    f.package_id[sizeof f.package_id - 1] = 0;
    f.name[sizeof f.name - 1] = 0;
    f.package_version[sizeof f.package_version - 1] = 0;
    f.status[sizeof f.status - 1] = 0;
    // Hidden features are dropped before rows is raised, so the empty-list text below depends on
    // what was drawn and not on count.
    if (!kui_mod_feature_visible(p, &f)) continue;
    ++rows;
    ImGui::PushID(i);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on) && p->feature_enable) {
      // A nonzero answer is success. Only then is the service told through slot 56, and files are
      // asked for only when the feature was switched on, not off.
      if (p->feature_enable(p->user_data, f.package_id, f.id, on ? 1 : 0)) {
        if (auto changed = kui_net_slot<void (*)(void*)>(t, 56)) changed(t->user_data);
        if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
      } else {
        kui_mod_error_set(m);
      }
    }
    ImGui::SameLine();
    if (f.needs_attention) {
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(th.warn));
      ImGui::TextUnformatted("!");
      ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
      ImGui::SameLine();
    }
    ImGui::TextUnformatted(f.name[0] ? f.name : f.id);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(th.text_muted));
    ImGui::Text("(%s %s)", f.package_id, f.package_version);
    ImGui::PopStyleColor();
    // f was read before the checkbox ran, so a feature ticked in this frame shows its options from
    // the next frame on.
    if (f.enabled && p->feature_option_get) {
      ImGui::Indent(24);
      for (int j = 0; j < f.option_count; ++j) {
        KestrelLauncherCModOption o{};
        if (!p->feature_option_get(p->user_data, f.package_id, f.id, j, &o)) continue;
        ImGui::PushID(j);
        draw_mod_option_row(m, f, o);
        ImGui::PopID();
      }
      ImGui::Unindent(24);
    }
    ImGui::PopID();
  }
  // With no row drawn, a count above 0 means features exist but none is visible, and a count of 0
  // means there is nothing to pick from.
  if (!rows) muted(th, count ? "No mods enabled \xE2\x80\x94 vanilla match." : "No mod features installed.");
  ImGui::EndChild();
}

void draw_player_list(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t) {
  ImGui::TextWrapped("The host picks this lobby's mods. You will run this set when the match starts.");
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  bool possible = downloads_possible(t);
  auto progress_of = kui_net_slot<int (*)(void*, int)>(t, 63);
  int count = kui_net_call_int(t, 57);
  int shown = 0;
  int missing_count = kui_net_call_int(t, 59);
  bool other_image = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Borders);
  for (int i = 0; i < count; ++i) {
    NetplayLobbyModEntry e;
    if (!kui_net_lobby_mod_get(t, i, &e)) continue;
    // Only installed entries can be skipped here; a missing one keeps its row so that the player
    // can see and fetch it.
    if (e.installed && p && !kui_mod_feature_available(p, e.id)) continue;
    ++shown;
    // The search is case-sensitive and looks at missing entries only: "wrong image" sets the flag,
    // "Wrong Image" does not.
    if (missing(e) && strstr(e.status, "image")) other_image = true;
    ImGui::PushID(i);
    int progress = progress_of ? progress_of(t->user_data, i) : -1;
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(e.installed || e.built_in ? th.good : th.warn));
    ImGui::TextUnformatted(e.installed || e.built_in ? "OK" : "--");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(entry_name(e).c_str());
    ImGui::SameLine();
    // A failed download wins over the entry's own status, and "not installed" fills in only when
    // that status is empty.
    const char* state = progress == -2 ? "download failed" : e.status[0] ? e.status : missing(e) ? "not installed" : "";
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(th.text_muted));
    ImGui::Text("%s%s%s%s", e.version, state[0] ? "  \xE2\x80\x94 " : "", state, e.built_in ? "  [built-in]" : "");
    ImGui::PopStyleColor();
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 40);
    // Values 0 to 99 draw the bar, so 40 fills it to 0.4. The rest, such as -1 for no download, -2
    // for a failed one or 100, bring the arrow back.
    if (progress >= 0 && progress < 100) {
      ImGui::ProgressBar(progress / 100.0f, ImVec2(40, 0), "");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", progress);
    } else {
      ImGui::BeginDisabled(!possible);
      if (ImGui::ArrowButton("##get", ImGuiDir_Down)) download_one(m, t, i, entry_name(e));
      ImGui::EndDisabled();
      // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip
      // has to explain the greyed arrow.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        if (!possible)
          ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", entry_name(e).c_str(), e.version);
        else if (e.installed)
          ImGui::SetTooltip("Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not "
                            "working)",
                            entry_name(e).c_str(), e.version);
        else
          ImGui::SetTooltip("Download %s %s from the host", entry_name(e).c_str(), e.version);
      }
    }
    // Prints one row for each line of the description. For "a\nb" n is 1 and line moves by 2 to
    // "b", then by 1 to the terminator, which ends the loop; a trailing newline adds no empty row.
    for (const char* line = e.description; *line;) {
      const char* end = strchr(line, '\n');
      int n = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(th.text_muted));
      ImGui::Text("host runs: %.*s", n, line);
      ImGui::PopStyleColor();
      line += n + (end ? 1 : 0);
    }
    ImGui::PopID();
  }
  if (!shown) muted(th, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
  ImGui::EndChild();

  if (!missing_count) {
    if (shown) {
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(th.good));
      ImGui::TextWrapped("You have every mod this lobby needs.");
      ImGui::PopStyleColor();
    }
  } else {
    char line[160];
    snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing_count);
    warn(th, line);
    if (other_image)
      warn(th,
           "One or more mods target a different dump of this game than yours. Downloading will not help \xE2\x80\x94 "
           "the host and you need the same disc image.");
    if (possible) {
      char text[320];
      snprintf(text, sizeof text,
               "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
               "that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods from a "
               "host you trust.",
               missing_count);
      muted(th, text);
      auto overall = kui_net_slot<int (*)(void*)>(t, 51);
      // Without slot 51 the value 100 stands for "nothing running", so the button is offered
      // instead of the bar.
      int running = overall ? overall(t->user_data) : 100;
      if (running < 100) {
        ImGui::ProgressBar(running / 100.0f, ImVec2(320, 0));
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
          if (auto cancel = kui_net_slot<void (*)(void*)>(t, 50)) cancel(t->user_data);
        }
      } else if (ImGui::Button(missing_count > 1 ? "Download All" : "Download", ImVec2(200, 0))) {
        auto all = kui_net_slot<int (*)(void*)>(t, 60);
        if (!all || all(t->user_data) != 0)
          status(m,
                 "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
      }
    } else {
      muted(th,
            "This build cannot download mods from the host yet. Install them yourself to play. You can stay in the "
            "lobby \xE2\x80\x94 the match simply will not start until every player has them.");
    }
  }
  if (auto last = kui_net_slot<int (*)(void*, char*, int)>(t, 52)) {
    // The service is told 256 while the array holds 257, so index 256 is free for the terminator.
    char error[257] = {};
    if (last(t->user_data, error, 256)) {
      error[256] = 0;
      std::string text = std::string("Transfer failed: ") + error;
      warn(th, text.c_str());
    }
  }
}

}  // namespace

bool kui_net_lobby_mod_get(const NetplayServiceTable* t, int index, NetplayLobbyModEntry* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  auto get = kui_net_slot<int (*)(void*, int, void*)>(t, 58);
  if (!get || !get(t->user_data, index, out)) {
    // Clears again on failure, so a partly written record does not reach the caller.
    memset(out, 0, sizeof *out);
    return false;
  }
  terminate(out->id);
  terminate(out->version);
  terminate(out->label);
  terminate(out->status);
  terminate(out->description);
  return true;
}

void draw_lobby_mods_dialog(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t, bool is_host) {
  if (!m || !t) return;
  KuiNetplayFields& n = m->ui.net;
  bool wanted = n.mods_open && m->host.mod_provider;
  if (wanted && !ImGui::IsPopupOpen("Lobby Mods")) ImGui::OpenPopup("Lobby Mods");
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Lobby Mods", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Covers mods_open being cleared elsewhere, or the provider going away, while the popup is up.
  // EndPopup is still due because BeginPopupModal returned true.
  if (!wanted) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  if (is_host)
    draw_host_list(m, th, t);
  else
    draw_player_list(m, th, t);
  if (m->mods_status[0]) warn(th, m->mods_status);
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    n.mods_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
