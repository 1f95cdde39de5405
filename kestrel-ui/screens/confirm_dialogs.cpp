/*
 * Draws the launcher's modal questions and turns their buttons into calls on the model. Each
 * dialog is driven by a model flag or an offer test: while that holds, its popup is opened and
 * drawn, and a button either clears the condition or closes the popup itself. The BIOS and FMV
 * dialogs test their condition again at the end of the frame, while the others close from their
 * buttons. Joining a locked lobby also does its work here, through the netplay service table, and
 * keeps its error text in a buffer shared by the join function and its dialog.
 */
#include "kestrel-ui/screens/confirm_dialogs.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/controller_page.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/netplay_dialogs.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/play_action.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstring>

namespace {

// Written by a failed join and read by the dialog on later frames, so it has to outlive the call.
// An empty string means there is nothing to show.
char g_join_error[128] = "";

// Must run right before the popup begins, since ImGui applies the position to the next window. The
// 0.5 pivot puts the window's middle on the viewport's middle, and the Appearing condition leaves
// a dialog the user has moved where it is.
void centre_next() {
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
}

// Opens the modal while its flag is set; false when it is not showing.
bool begin_confirm(const char* title, bool flag) {
  // A popup that closes while its flag is still set is opened again on the next frame, so whatever
  // closes a dialog must also see that its flag is cleared.
  if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  centre_next();
  return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// The BIOS and FMV dialogs close at the end of a frame that finds their flag
// cleared.
void end_confirm(bool flag) {
  // Callers read the flag after their buttons have acted, so a button that clears it closes the
  // dialog in the same frame. EndPopup is still due either way, because begin_confirm returned
  // true.
  if (!flag) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void colored_wrapped(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void gap(float px) { ImGui::Dummy(ImVec2(0, px)); }

const char* const kRetailNotCompiled =
    "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and rebuild "
    "the game binary with your current disc and toolchain.";

// The prepare / "Generate & rebuild…" button of the two BIOS dialogs.
bool bios_rebuild_button(LauncherModel* m) {
  // When a prepare step is available its own label is used and the button is live. Otherwise a
  // rebuild needs a selected image with a path, a verified ROM and a host that can generate; if
  // one of these is missing, the button is greyed out.
  if (kui_bios_prepare_available(m)) return ImGui::Button(kui_bios_prepare_button(m), ImVec2(200, 32));
  bool enabled = m->image_selected && m->image_path[0] && kui_rom_verified(m) && kui_host_can_generate(m);
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button("Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32));
  ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered unless AllowWhenDisabled is given, and the greyed
  // button is exactly the one whose reason has to be shown.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", kui_generate_unavailable_text(m));
  return pressed && enabled;
}

}  // namespace

void draw_import_content_dialog(LauncherModel* m, const LauncherTheme& th) {
  const char* title = "Import custom content";
  // The naming flag alone is not enough: the import must also be available. If that ends while the
  // dialog is up, the branch below clears the flag and closes the popup.
  bool flag = m->ui.content_naming && kui_content_import_available(m);
  if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  // Read before the popup begins, because a press on the close button makes BeginPopupModal close
  // it and return false in that same call. Together with open turning false, this tells a press
  // from a popup that was not up.
  bool showing = ImGui::IsPopupOpen(title);
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (showing && !open) m->ui.content_naming = 0;  // its close button was pressed
    return;
  }
  // The popup was begun, so it must be ended here too before returning; leaving without EndPopup
  // would unbalance ImGui's window stack.
  if (!flag) {
    m->ui.content_naming = 0;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::TextUnformatted("Content name");
  // Focus goes to the next widget, so this stands before the name field. It is done on the first
  // frame only; repeated every frame, it would keep pulling focus back from the buttons.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##content_name", m->ui.content_name, sizeof m->ui.content_name);
  colored_wrapped(th.text_muted, m->ui.content_path);
  ImGui::TextWrapped("This content will be checked before anything is installed.");
  bool busy = kui_content_import_busy(m);
  ImGui::BeginDisabled(busy || !m->ui.content_name[0]);
  // The import is started only on a press, and the dialog closes only when the start is accepted.
  // After a refusal the typed name stays, and text in content_status is drawn under the buttons.
  if (ImGui::Button("Import", ImVec2(120, 34)) &&
      kui_content_import_start(m, m->ui.content_type, m->ui.content_path, m->ui.content_name)) {
    m->ui.content_naming = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120, 34))) {
    m->ui.content_naming = 0;
    ImGui::CloseCurrentPopup();
  }
  if (m->content_status[0]) colored_wrapped(th.warn, m->content_status);
  ImGui::EndPopup();
}

void draw_switch_bios_dialog(LauncherModel* m, const LauncherTheme& th) {
  if (!begin_confirm("Switch BIOS?", m->bios_pending_prompt)) return;
  bool builtin = kui_bios_builtin_available(m);
  // The window sizes itself to its content, so wrapped text has no width of its own to wrap at.
  // The fixed wrap position, 420 pixels from the cursor, supplies one and is popped before the
  // buttons.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
  if (kui_bios_prepare_available(m))
    ImGui::TextWrapped("%s", kui_bios_prepare_help(m));
  else if (builtin)
    ImGui::TextWrapped("%s OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead.", kRetailNotCompiled);
  else
    ImGui::TextWrapped("%s", kRetailNotCompiled);
  gap(8);
  // An empty pending path is a valid choice here and is shown as OpenBIOS, not as a missing
  // selection.
  if (m->bios_pending_path[0]) {
    colored_wrapped(th.text_muted, "Selected:");
    ImGui::TextWrapped("%s", m->bios_pending_path);
  } else {
    ImGui::TextWrapped("Selected: OpenBIOS");
  }
  if (m->bios_message[0]) {
    gap(6);
    colored_wrapped(th.warn, m->bios_message);
  }
  ImGui::PopTextWrapPos();
  gap(12);
  // The same button serves both BIOS dialogs with different effects: here it accepts the pending
  // selection, while in the not-ready dialog it starts the prepare step for the current one.
  if (bios_rebuild_button(m)) kui_bios_accept_pending(m);
  if (builtin) {
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) {
      kui_bios_cancel_prepare(m);
      kui_set_bios_path(m, "");
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) kui_bios_cancel_prepare(m);
  end_confirm(m->bios_pending_prompt);
}

void draw_bios_not_ready_dialog(LauncherModel* m, const LauncherTheme& th) {
  if (!begin_confirm("BIOS not ready to Play", m->bios_clear_confirm)) return;
  bool builtin = kui_bios_builtin_available(m);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
  if (kui_bios_prepare_available(m))
    ImGui::TextWrapped("%s", kui_bios_prepare_help(m));
  else if (builtin)
    ImGui::TextWrapped(
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.");
  else
    ImGui::TextWrapped(
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), or cancel and keep the current selection.");
  // This dialog shows the path already in the settings, whereas the switch dialog shows the
  // pending one.
  const char* configured = m->settings.f.BiosPath;
  if (configured[0]) {
    colored_wrapped(th.text_muted, "Current selection:");
    ImGui::TextWrapped("%s", configured);
  } else {
    ImGui::TextWrapped("Current selection: OpenBIOS");
  }
  if (m->bios_message[0]) colored_wrapped(th.warn, m->bios_message);
  ImGui::PopTextWrapPos();
  gap(12);
  if (bios_rebuild_button(m)) kui_start_bios_prepare(m);
  if (builtin) {
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) kui_bios_clear(m);
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) kui_bios_cancel_clear(m);
  end_confirm(m->bios_clear_confirm);
}

void draw_fmv_optimize_dialog(LauncherModel* m, const LauncherTheme& th) {
  if (!begin_confirm("Optimize FMV Playback?", kui_fmv_optimize_offered(m))) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextWrapped(
      "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
      "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is "
      "reused; the setup wizard is not run.");
  gap(8);
  colored_wrapped(th.warn,
                  "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
                  "relaunches.");
  gap(6);
  colored_wrapped(th.text_muted, "Each peer may run this independently for rollback netplay. Digests must still match.");
  ImGui::PopTextWrapPos();
  gap(12);
  if (ImGui::Button("Start training", ImVec2(160, 32))) kui_start_fmv_optimize(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) kui_fmv_optimize_dismiss(m);
  // The offer is asked for again instead of reusing the answer from the top, so a start or
  // dismissal that withdraws it closes the dialog in this frame.
  end_confirm(kui_fmv_optimize_offered(m));
}

void draw_fmv_timing_dialog(LauncherModel* m, const LauncherTheme& th) {
  if (!begin_confirm("Apply FMV Timing Opt?", kui_fmv_timing_offered(m))) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextWrapped(
      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
      "disable load-delay and does not run PGO training.");
  colored_wrapped(th.warn,
                  "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.");
  colored_wrapped(th.text_muted, "Both peers need the same load_charge_batch setting for matching rollback digests.");
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Generate & rebuild", ImVec2(180, 32))) kui_start_fmv_timing_apply(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) kui_fmv_timing_dismiss(m);
  end_confirm(kui_fmv_timing_offered(m));
}

void draw_skip_launcher_dialog(LauncherModel* m, const LauncherTheme&) {
  if (!begin_confirm("Skip the launcher on boot?", m->skip_launcher_confirm)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
  ImGui::TextWrapped(
      "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to bring it back.");
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    kui_cancel_skip_launcher(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) {
    kui_confirm_skip_launcher(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();  // closed by its buttons alone
}

// Returns false without a new message when the service, its lobby functions or the room's details
// are missing. A failed bind lookup is given the error buffer to fill, and a refused join sets one
// of the texts below.
bool kui_join_lobby_with_password(LauncherModel* m) {
  KuiNetplayFields& n = m->ui.net;
  NetplayServiceTable* t = kui_netplay_service(m);
  // The slot is cast to this signature by its index alone, so the type written here must match
  // what the table holds at 14.
  auto join = kui_net_slot<int (*)(void*, const char*, const char*, const char*)>(t, 14);
  if (!t || !kui_net_slot<KuiNetOp>(t, 10) || !join) return false;  // no lobbies to join: nothing to do
  NetplayRoomInfo info;
  if (!kui_net_room_info(t, n.selected_room, &info)) return false;
  char bind[64];
  if (!kui_netplay_default_bind(bind, sizeof bind, g_join_error, sizeof g_join_error)) return false;
  // One byte longer than the field, so the copy ends in a zero even when the typed password fills
  // the field completely.
  char password[sizeof n.join_password + 1];
  memcpy(password, n.join_password, sizeof n.join_password);
  password[sizeof n.join_password] = 0;
  int r = join(t->user_data, info.room, password, bind);
  if (r == 0) {
    // A room named "lan:abc" is a local one: the four-character prefix is dropped and "abc"
    // becomes the room address. For other rooms the address is emptied, so none is left from an
    // earlier join.
    bool lan = strncmp(info.room, "lan:", 4) == 0;
    n.local_room = lan;
    kui_copy_str(n.room_address, sizeof n.room_address, lan ? info.room + 4 : "");
    // A reported maximum below 2 is not used as a limit; the launcher's own limit for this kind of
    // room replaces it.
    n.room_players = info.max_players >= 2 ? info.max_players : kui_player_limit_for(m, lan);
    n.password_prompt_open = 0;
    g_join_error[0] = 0;
    return true;
  }
  // Only -2 and -3 have their own text; other non-zero results share the general one. The prompt
  // flag stays set, so the user can try again.
  kui_copy_str(g_join_error, sizeof g_join_error,
               r == -2   ? "Incorrect password."
               : r == -3 ? "No LAN/Direct IP lobby at that address."
                         : "Could not join lobby.");
  return false;
}

const char* kui_join_lobby_error() { return g_join_error; }

void draw_join_lobby_dialog(LauncherModel* m, const LauncherTheme& th) {
  KuiNetplayFields& n = m->ui.net;
  // A closed prompt drops its error text (as Cancel does): the prompt opens
  // again with an empty password, often for another lobby, and a left-over
  // "Incorrect password." would stand under it before anything was tried.
  if (!begin_confirm("Join Lobby", n.password_prompt_open)) {
    if (!n.password_prompt_open) g_join_error[0] = 0;
    return;
  }
  ImGui::SetNextItemWidth(320);
  ImGui::InputText("Password", n.join_password, sizeof n.join_password, ImGuiInputTextFlags_Password);
  if (g_join_error[0]) colored_wrapped(th.warn, g_join_error);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    n.password_prompt_open = 0;
    g_join_error[0] = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // A failed join leaves the popup open. Its error is drawn above the buttons, so it appears from
  // the next frame.
  if (ImGui::Button("Join", ImVec2(120, 0)) && kui_join_lobby_with_password(m)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();  // closed by its buttons alone
}

void draw_restore_defaults_dialog(LauncherModel* m, const LauncherTheme&) {
  if (!begin_confirm("Restore default settings?", m->restore_defaults_open)) return;
  ImGui::TextUnformatted(
      "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are "
      "not changed.");
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    kui_cancel_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Restore Defaults", ImVec2(150, 0))) {
    kui_restore_default_settings(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();  // closed by its buttons alone
}

// The one null check for the whole set: the dialogs themselves use the model without testing it.
// They are called every frame, also when closed, because each opens its own popup once its flag is
// set.
void draw_confirmation_dialogs(LauncherModel* m, const LauncherTheme& theme) {
  if (!m) return;
  draw_import_content_dialog(m, theme);
  draw_switch_bios_dialog(m, theme);
  draw_bios_not_ready_dialog(m, theme);
  draw_fmv_optimize_dialog(m, theme);
  draw_fmv_timing_dialog(m, theme);
  draw_skip_launcher_dialog(m, theme);
  draw_join_lobby_dialog(m, theme);
  draw_restore_defaults_dialog(m, theme);
}
