/*
 * Runs the first-run setup as one modal that is built again from the model on each call. While a
 * job is busy the progress popup takes the wizard's place, and when the job ends the wizard opens
 * again for as long as first_run_open is set. The sections change the model or start pickers and
 * jobs, and later frames show the result. The wizard ends with a commit of the selection, by
 * button or by itself, or with Quit. The BIOS step appears on demand, so the numbers of the later
 * steps shift with it.
 */
#include "kestrel-ui/screens/setup_wizard.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/builtin_browser.h"
#include "kestrel-ui/screens/disc_checklist.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/game_pickers.h"
#include "kestrel-ui/screens/mod_search.h"
#include "kestrel-ui/screens/setup_progress.h"
#include "kestrel-ui/screens/system_page.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Also the popup's id: the open test, OpenPopup and BeginPopupModal must all get this same string,
// or one popup would be opened and another drawn.
const char* const kTitle = "First-run setup";
const char* const kKuiDiscDumpToolName = "redumper";

const char* title_of(const LauncherModel* m) { return m->title[0] ? m->title : "this game"; }
const char* noun_of(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : "ROM"; }
bool bios_row(const LauncherModel* m) { return m->host.bios_required != 0; }
bool disc_based(const LauncherModel* m) { return kui_platform_identifies_discs(m); }
// Only "--" counts as unknown; any other serial, even an empty one, counts as known.
bool serial_known(const LauncherModel* m) { return strcmp(m->serial, "--") != 0; }
bool named(const char* s) { return s && s[0]; }

// Host and job texts pass through here, and the "%s" keeps a percent sign in them from being read
// as a format.
void text(const LauncherColor& c, const char* s) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(c));
  ImGui::TextWrapped("%s", s);
  ImGui::PopStyleColor();
}

// The width is in pixels and bounds the shortened copy; the set flag only picks the normal or the
// muted colour.
void fitted(const LauncherTheme& th, const char* s, bool set, float width) {
  char buf[1024];
  kui_ellipsize_left(s, buf, sizeof buf, width);
  ImGui::TextColored(kui_vec4(set ? th.text : th.text_muted), "%s", buf);
}

void state_word(const LauncherTheme& th, bool ok) {
  ImGui::TextColored(kui_vec4(ok ? th.good : th.warn), "%s", ok ? "OK" : "Needed");
  // Keeps the line open, so what the caller draws next stands beside the word.
  ImGui::SameLine();
}

// A text formatted whole, however long the host's names in it.
std::string formatted(const char* format, ...) {
  // A va_list cannot be read twice. The measuring pass uses up the first list, so the writing pass
  // needs its own copy.
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  const int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  // "Confirm %s" with "ROM" measures 11, so the string gets 11 characters. A failed or empty
  // format gives an empty string.
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  if (n > 0) vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

// The first matching case decides: a BIOS the host can prepare, then one that needs a rebuild,
// then a finished build whose files need confirming, then plain setup. Each case relies on the
// earlier ones being ruled out.
void header(LauncherModel* m, const LauncherTheme& th, int kind) {
  std::string title, body;
  const char* t = title_of(m);
  const char* n = noun_of(m);
  bool prepare_needed = kui_bios_prepare_needed(m);
  bool rebuild = kui_rebuild_available(m);
  if (prepare_needed && kui_bios_prepare_available(m)) {
    title = kui_nonnull_str(kui_bios_prepare_title(m));
    body = kui_nonnull_str(kui_bios_prepare_help(m));
  } else if (prepare_needed) {
    title = "Rebuild required for this BIOS";
    // Both variants take exactly one %s, so the single argument fits whichever is chosen. A new
    // variant must keep that.
    body = formatted(
             kui_bios_builtin_available(m)
                 ? "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                   "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now."
                 : "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                   "compile this one in (you need a disc image for that).",
             t);
  } else if (rebuild) {
    if (bios_row(m))
      title = formatted("Confirm BIOS and %s", n);
    else
      title = formatted("Confirm %s", n);
    // The three bodies insert different things: this one takes the game's title, the other two the
    // media noun.
    if (bios_row(m) && kind == KUI_SETUP_PLAYSTATION)
      body = formatted(
               kui_bios_builtin_available(m)
                   ? "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                     "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were "
                     "cleared from settings."
                   : "This build is already generated. Select a PlayStation BIOS and a Redump-style .cue with sibling "
                     ".bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from settings.",
               t);
    else if (bios_row(m))
      body = formatted(
               "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous picks "
               "were cleared from settings.",
               n);
    else
      body = formatted(
               "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was cleared "
               "from settings.",
               n);
  } else {
    title = "Setup required";
    // Tested before the BIOS flag, so this text asks for the game file alone even when the host
    // sets bios_required.
    if (kind == KUI_SETUP_SNES)
      body = formatted(
               "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
               "own this dump).",
               t, n);
    else if (!bios_row(m))
      body = formatted(
               "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).",
               t, n);
    else if (kind == KUI_SETUP_PLAYSTATION)
      body = formatted("%s needs a %s to launch. You must legally own the dumps.", t, n);
    else if (kind == KUI_SETUP_GBA)
      body = formatted(
               "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
               "must legally own these dumps).",
               t, n);
    else
      body = formatted(
               "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
               "these dumps).",
               t, n);
  }
  text(th.accent, title.c_str());
  text(th.text_muted, body.c_str());
  ImGui::Dummy(ImVec2(0, 10));
}

void bios_section(LauncherModel* m, const LauncherTheme& th, int kind) {
  bool builtin = kui_bios_builtin_available(m);
  // None of the four has a start value, so each branch below must fill all of them.
  const char *heading, *help, *empty, *picker;
  bool openbios = false;
  // The built-in BIOS changes this section for PlayStation alone. For other kinds the flag is
  // ignored and no OpenBIOS button is drawn.
  if (kind == KUI_SETUP_PLAYSTATION && builtin) {
    heading = "1. PlayStation BIOS (optional)";
    help = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    empty = "OpenBIOS";
    picker = "Select PlayStation BIOS";
    openbios = true;
  } else if (kind == KUI_SETUP_PLAYSTATION) {
    heading = "1. PlayStation BIOS";
    help = "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.";
    empty = "(none selected)";
    picker = "Select PlayStation BIOS";
  } else if (kind == KUI_SETUP_GBA) {
    heading = "1. GBA BIOS (required)";
    help = "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy "
           "Advance). Setup packages do not ship a redistributable GBA BIOS.";
    empty = "(none selected)";
    picker = "Select GBA BIOS (gba_bios.bin)";
  } else {
    heading = "1. BIOS";
    help = "Browse for a BIOS image required by this console.";
    empty = "(none selected)";
    picker = "Select BIOS file";
  }
  ImGui::TextUnformatted(heading);
  text(th.text_muted, help);
  const char* path = m->settings.f.BiosPath;
  // The word follows the BIOS check, not the path, so a file can be selected and still read
  // "Needed".
  state_word(th, kui_bios_verified(m));
  fitted(th, path[0] ? path : empty, path[0] != 0, 300);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, picker, true);
  if (openbios) {
    ImGui::SameLine();
    // Greyed while no file is selected, because the row then already shows OpenBIOS.
    ImGui::BeginDisabled(!path[0]);
    // The ##setup suffix gives this button its own id. The confirm row can draw another "Use
    // OpenBIOS" in the same popup, and two equal ids would clash.
    if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32))) kui_set_bios_path(m, "");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
  }
  ImGui::PopStyleVar();
  // The message is a warning when the file was refused or cannot be used, and otherwise a muted
  // note.
  if (m->bios_message[0]) text(m->bios_refused || !m->bios_usable ? th.warn : th.text_muted, m->bios_message);
  ImGui::Dummy(ImVec2(0, 12));
}

void disc_section(LauncherModel* m, const LauncherTheme& th, const char* n) {
  // Counted once at the top, so discs found by the button at the end of this section change the
  // count in the next frame.
  int slots = kui_disc_count(m), present = kui_discs_present_count(m);
  ImGui::Text("%s. Disc images (%d)", n, slots);
  ImGui::TextColored(kui_vec4(present < slots ? th.warn : th.good), "%d of %d located", present, slots);
  ImGui::SameLine();
  ImGui::TextColored(kui_vec4(th.text_muted), "- all discs are required.");
  ImGui::SameLine();
  ImGui::TextColored(kui_vec4(th.text_muted), "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
    ImGui::TextWrapped(
        "Use a .cue with its .bin tracks, a .chd compressed dump, or an official re-release .car image. A "
        "single-track .bin or .iso cannot be made multitrack. Dumps made with %s (%s) are the usual source. Point "
        "Generate at the .cue when one exists.",
        kKuiDiscDumpToolName, kui_disc_dump_tool_url);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  // Exactly one row per slot plus the padding above and below, since the child has no scrollbar:
  // four slots with rows of 24 and a padding of 8 give 112.
  float h = 2 * ImGui::GetStyle().WindowPadding.y + slots * ImGui::GetFrameHeightWithSpacing();
  if (ImGui::BeginChild("##setup_discs", ImVec2(0, h), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar)) {
    for (int i = 0; i < slots; ++i) {
      // Every row has a button called Browse, and the slot index in the id tells them apart.
      ImGui::PushID(i);
      ImGui::TextUnformatted(kui_disc_label(m, i));
      ImGui::SameLine(72);
      // Leaves 100 for the button: its width of 88 and 12 of space before it.
      float w = ImGui::GetContentRegionAvail().x - 100;
      // A located disc shows its path. A missing one shows the file name to look for when one is
      // known, else a placeholder, both muted.
      if (kui_disc_present(m, i)) {
        fitted(th, kui_disc_path(m, i), true, w);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_disc_path(m, i));
      } else if (kui_disc_file_name(m, i)[0]) {
        fitted(th, kui_disc_file_name(m, i), false, w);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", kui_disc_file_name(m, i));
      } else {
        fitted(th, "(not selected)", false, w);
      }
      // Placed from the right edge by the button's own width, so the buttons line up whatever the
      // length of the path.
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
      if (ImGui::Button("Browse", ImVec2(88, 0))) {
        static const char* const pats[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
        char title[96];
        snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", kui_disc_label(m, i));
        // The 6 is the number of patterns above. A new extension has to change the array, this
        // count and the description together.
        request_disc_slot_picker(m, i, title, pats, 6, "Disc image (.cue .bin .img .iso .car .chd)", true);
      }
      ImGui::PopID();
    }
  }
  // Owed whether or not BeginChild returned true, so it stands outside the condition.
  ImGui::EndChild();
  // The search starts from a disc already picked and is pointless when none is missing: with four
  // slots the button works for one to three located discs.
  ImGui::BeginDisabled(present == 0 || present == slots);
  if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
    int found = kui_autofill_disc_slots(m);
    // Both outcomes are reported through status_text, which the wizard prints below its steps.
    // Finding nothing is not treated as an error.
    if (found > 0)
      snprintf(m->status_text, sizeof m->status_text, "Located %d more disc image(s).", found);
    else
      kui_copy_str(m->status_text, sizeof m->status_text,
                   "No sibling disc images found next to the one you picked -- browse for them.");
  }
  ImGui::EndDisabled();
  // The hover test still means the button above. It is also greyed when every disc is located, but
  // that case gets no tooltip.
  if (present == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Pick one disc first, then this looks for the rest.");
}

void image_section(LauncherModel* m, const LauncherTheme& th, int kind, const char* n) {
  const char* noun = noun_of(m);
  ImGui::Text("%s. %s image", n, noun);
  if (kind == KUI_SETUP_GBA)
    text(th.text_muted, "Select your verified Game Boy Advance ROM (.gba).");
  else if (kind == KUI_SETUP_SNES)
    text(th.text_muted, "Select your Super Nintendo ROM (.sfc / .smc).");
  else if (kind == KUI_SETUP_PLAYSTATION) {
    char help[512];
    snprintf(help, sizeof help,
             "Use a .cue with its .bin tracks, a .chd compressed dump, or an official re-release .car image; the "
             "number of tracks the project requires matters. Multitrack dumps usually come in the standard "
             "preservation layout (one .cue beside its .bin tracks). A single-track .bin or .iso cannot be made "
             "multitrack. %s dumps discs this way.",
             kKuiDiscDumpToolName);
    text(th.text_muted, help);
    if (ImGui::TextLink("Open redumper")) kui_open_url(kui_disc_dump_tool_url);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_disc_dump_tool_url);
  } else
    text(th.text_muted, "Select your game ROM file.");
  // A cartridge never carries the "--" serial, so the serial alone would say OK
  // beside a wrong, unrecognised or unreadable ROM that the launcher refuses to
  // play. Such an image is "Needed"; any image the launcher plays is OK,
  // verified or, in a build without digests, not.
  bool ok = m->image_selected && serial_known(m) &&
            (disc_based(m) ? m->disc_id_state && m->disc_id_state != 3 : kui_image_usable(m));
  // For a disc the word needs a disc_id_state other than 0 and 3; for other media kui_image_usable
  // decides.
  state_word(th, ok);
  fitted(th, m->image_selected ? m->image_path : "(none selected)", true, 360);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  // The noun stands before ##, so it shows on the button, while the suffix only goes into the id.
  std::string label = std::string("Browse ") + noun + "##setup";
  if (ImGui::Button(label.c_str(), ImVec2(128, 32))) {
    std::string title = kind == KUI_SETUP_PLAYSTATION ? std::string("Select ") + noun + " (.cue/.bin/.car/.chd)"
                                                      : std::string("Select ") + noun;
    const char* const* patterns;
    int count;
    const char* description;
    // The three variables have no start values, so the picker request relies on this call to fill
    // them all.
    kui_game_picker_filters(m, &patterns, &count, &description);
    request_rom_picker(m, title.c_str(), patterns, count, description, true);
  }
  ImGui::PopStyleVar();
  if (disc_based(m)) draw_disc_checklist(m, th, true, false, ImGui::GetContentRegionAvail().x);
  if (kind == KUI_SETUP_PLAYSTATION && m->image_selected) {
    // Finds the last dot in the whole path. For "/a.b/game" that gives ".b/game", which matches
    // neither extension, so a dot in a folder name does no harm.
    const char* dot = strrchr(m->image_path, '.');
    if (dot && (!strcasecmp(dot, ".bin") || !strcasecmp(dot, ".img"))) {
      char line[256];
      snprintf(line, sizeof line,
               "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
               "handled correctly.",
               dot);
      text(th.warn, line);
    }
  }
}

void quit_button(LauncherModel* m) {
  if (ImGui::Button("Quit", ImVec2(100, 34))) {
    // first_run_open stays set, so closing the popup alone would not do: the next draw would open
    // it again. The exit request is what ends the wizard.
    m->exit_request = 2;
    ImGui::CloseCurrentPopup();
  }
}

void confirm_row(LauncherModel* m, const LauncherTheme& th, bool generate_row) {
  if (generate_row) {
    // A null blocker means the preparation may start. Otherwise its text explains the greyed
    // button in the tooltip.
    const char* blocker = kui_bios_prepare_blocker(m);
    ImGui::BeginDisabled(blocker != nullptr);
    if (ImGui::Button(kui_bios_prepare_available(m) ? kui_bios_prepare_button(m) : "Generate & rebuild",
                      ImVec2(220, 34)))
      kui_start_bios_prepare_if_needed(m);
    ImGui::EndDisabled();
    if (blocker && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", blocker);
    if (kui_bios_builtin_available(m)) {
      ImGui::SameLine();
      if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) kui_set_bios_path(m, "");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Play now with the bundled OpenBIOS (no rebuild).");
    }
  } else {
    char label[96];
    if (kui_rebuild_available(m)) {
      if (bios_row(m))
        snprintf(label, sizeof label, "Confirm BIOS and %s", noun_of(m));
      else
        snprintf(label, sizeof label, "Confirm %s", noun_of(m));
    } else {
      kui_copy_str(label, sizeof label, "Continue to launcher");
    }
    // Read once, so the greyed state, the click and the tooltip agree within this frame even if
    // the commit changes the answer.
    bool can = kui_can_play(m);
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(label, ImVec2(220, 34)) && can) {
      kui_commit_selection(m);
      // Must be cleared along with closing the popup, or the next draw would find the popup closed
      // and open it again.
      m->first_run_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      std::string why = kui_setup_confirm_blocker(m);
      // Play can be refused without a reason that can be named, and then no empty tooltip is
      // drawn.
      if (!why.empty()) ImGui::SetTooltip("%s", why.c_str());
    }
  }
  ImGui::SameLine();
  quit_button(m);
  (void)th;
}

// The consoles whose prepared image is confirmed by the player before the
// launcher opens; elsewhere the wizard goes on by itself once the
// preparation is done.
bool confirms_prepared_image(const LauncherModel* m) {
  // A missing row or platform id becomes an empty string, which matches none of the names, so such
  // a model does not ask for confirmation.
  const char* id = m->row && m->row->platform_id ? m->row->platform_id : "";
  for (const char* p : {"gamecube", "gcn", "wii", "nintendowii"})
    if (!strcasecmp(id, p)) return true;
  return false;
}

}  // namespace

const char* kui_disc_dump_tool_url = "https://github.com/superg/redumper";

std::string kui_setup_confirm_blocker(const LauncherModel* m) {
  // An empty answer has three sources: no model, a game that can be played, and a refusal that
  // none of the tests below explains. It is therefore no proof that play is possible.
  if (!m || kui_can_play(m)) return "";
  char why[128];
  // The order sets which reason the player sees first. A missing image comes before a busy job,
  // and both come before the BIOS.
  if (!m->image_selected || !m->image_path[0]) {
    snprintf(why, sizeof why, "Select a %s first", noun_of(m));
    return why;
  }
  if (m->job_busy) return "Wait for the current job to finish";
  if (bios_row(m) && kui_bios_prepare_needed(m)) {
    // The two parts join into one sentence, such as "Prepare this BIOS first, or switch to
    // OpenBIOS".
    snprintf(why, sizeof why, "%s%s",
             kui_bios_prepare_available(m) ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first",
             kui_bios_builtin_available(m) ? ", or switch to OpenBIOS" : "");
    return why;
  }
  // Comes after the preparation test, so a BIOS that needs preparing gets that more exact reason
  // and not this general one.
  if (bios_row(m) && !kui_bios_verified(m)) return "BIOS check required";
  // The track layout is given as a reason just for netplay with a disc.
  if (m->netplay_on && disc_based(m) && !m->tracks_ok) return "Disc mount / track layout not accepted";
  return "";
}

int kui_setup_platform_kind(const char* name) {
  // The kind steers wording, button labels and some file filters. Whether a BIOS is asked for
  // comes from the host's bios_required flag.
  if (!name) return KUI_SETUP_OTHER;
  if (kui_text_contains(name, "PLAYSTATION") || kui_text_contains(name, "PSX") || kui_text_contains(name, "PS1"))
    return KUI_SETUP_PLAYSTATION;
  if (kui_text_contains(name, "GAME BOY ADVANCE") || kui_text_contains(name, "GBA")) return KUI_SETUP_GBA;
  if (kui_text_contains(name, "SUPER NINTENDO") || kui_text_contains(name, "SNES")) return KUI_SETUP_SNES;
  return KUI_SETUP_OTHER;
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  bool offers = kui_host_offers_jobs(m);
  // A busy job is polled even when the wizard is closed or the host offers no jobs, so a job
  // started elsewhere still moves on. An open wizard also polls while idle.
  if ((offers && m->first_run_open) || m->job_busy) kui_poll_job(m);
  // Tested after the poll, so a job that the poll has just finished lets the wizard return in this
  // same frame.
  if (m->job_busy) {
    draw_setup_progress(m, th);
    return;
  }
  if (!m->first_run_open || !offers) return;
  int kind = kui_setup_platform_kind(m->host.system_display_name);
  // The built-in file browser can be drawn inside this popup. It then replaces the wizard's
  // content, and the popup widens from 640 to 720.
  bool browser = kui_builtin_picker.open && kui_builtin_picker.in_window;
  // Opened again whenever it is found closed, which brings the wizard back after a job. This is
  // why leaving needs the flag cleared.
  if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(browser ? 720.0f : 640.0f, 0));
  // The height follows the content up to 92% of the work area, 920 of 1000, and beyond that the
  // popup scrolls.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) return;
  if (browser) {
    draw_builtin_picker(m, th, false);
    ImGui::EndPopup();
    return;
  }
  // Zero wraps at the window's right edge. Every exit from here on must pop this before EndPopup;
  // the browser exit above returns before the push and owes nothing.
  ImGui::PushTextWrapPos(0);
  header(m, th, kind);
  bool bios = bios_row(m);
  if (bios) bios_section(m, th, kind);
  const char* n = bios ? "2" : "1";
  // Two or more discs get a list with one row per slot; none or one disc uses the single image
  // section.
  if (kui_disc_count(m) >= 2)
    disc_section(m, th, n);
  else
    image_section(m, th, kind, n);

  // Any one of the three callbacks is enough to offer the step.
  bool host_step = m->host.prepare_fn || m->host.prepare_progress_fn || m->host.rebuild_fn;
  // A build that can be confirmed is already generated, so the step is left out.
  if (!kui_rebuild_available(m) && host_step) {
    ImGui::Dummy(ImVec2(0, 12));
    const char* number = bios ? "3" : "2";
    const std::string heading =
        std::string(number) + ". " +
        (named(m->host.setup_step_text) ? m->host.setup_step_text
                                        : kind == KUI_SETUP_PLAYSTATION ? "Generate from disc"
                                                                        : "Convert raw dump (optional)");
    ImGui::TextUnformatted(heading.c_str());
    text(th.text_muted,
         named(m->host.setup_help_text) ? m->host.setup_help_text
         : kind == KUI_SETUP_PLAYSTATION
             ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
               "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
               "exists."
             : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
               "written next to the game.");
    // The host's own text wins. The rebuild label needs both the callback and the flag to rebuild
    // after preparing, so a host that only prepares never promises a rebuild.
    const char* label = named(m->host.setup_action_text)        ? m->host.setup_action_text
                        : m->host.rebuild_fn && m->host.rebuild_after_prepare ? "Generate & rebuild\xE2\x80\xA6"
                        : kind == KUI_SETUP_PLAYSTATION          ? "Prepare disc\xE2\x80\xA6"
                                                                 : "Convert raw dump\xE2\x80\xA6";
    if (m->host.setup_step_flag) {
      // The step works on the selected image.
      bool usable = m->image_selected && serial_known(m) && !kui_bios_needs_file(m);
      // The image must be selected with a known serial, and the BIOS must not be waiting for a
      // file.
      ImGui::BeginDisabled(!usable);
      if (ImGui::Button(label, ImVec2(240, 32)) && usable) kui_start_disc_prepare(m, m->image_path);
      ImGui::EndDisabled();
      if (!usable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // A missing BIOS is named first, even when the image is missing as well.
        if (kui_bios_needs_file(m))
          ImGui::SetTooltip("Select a PlayStation BIOS first");
        else
          ImGui::SetTooltip("Select a verified %s first", noun_of(m));
      }
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
      // The step asks for its own source file.
      bool psx = kind == KUI_SETUP_PLAYSTATION;
      FilePickRequest r;
      r.mode = open_file;
      r.title = psx ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert";
      if (psx)
        r.patterns = {"*.cue", "*.bin", "*.car"};
      else
        r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
      r.description = psx ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump";
      r.in_window = true;
      // Holds the model's pointer until a file is chosen, so the model must outlive the picker. A
      // null or empty path starts no job.
      r.on_path = [m](const char* path) {
        if (path && *path) kui_start_disc_prepare(m, path);
      };
      kui_file_pick_start(m, &r);
    }
    // A button above may have started a job in this frame. The wrap position is popped and the
    // popup closed while it is still current; only after EndPopup can the progress modal be drawn
    // at the outer level, without waiting for the next frame.
    if (m->job_busy) {
      ImGui::PopTextWrapPos();
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      draw_setup_progress(m, th);
      return;
    }
  }
  if (m->status_text[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    text(th.good, m->status_text);
  }
  if (m->error_text[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    text(th.warn, m->error_text);
  }
  ImGui::Dummy(ImVec2(0, 14));
  // The second half is the exact opposite of the condition that shows the host step above, so the
  // popup offers one of the two ways to generate and never both.
  bool generate_row = kui_bios_prepare_needed(m) && (kui_rebuild_available(m) || !host_step);
  // A Wii image that is prepared falls through to the confirm row; a prepared PlayStation disc
  // stays in this branch and goes on without a click.
  if (!generate_row && m->host.prepare_required && (!m->prepared || !confirms_prepared_image(m))) {
    // No confirm button: the wizard goes on by itself once Play is possible
    // (after the preparation above).
    if (kui_can_play(m) && m->exit_request != 3) {
      // An exit_request of 3 keeps the wizard from going on even when play is possible, and Quit
      // is drawn in its place.
      kui_commit_selection(m);
      m->first_run_open = false;
      ImGui::CloseCurrentPopup();
    } else {
      quit_button(m);
    }
  } else {
    confirm_row(m, th, generate_row);
  }
  ImGui::PopTextWrapPos();
  // Called at the end of the content, so a due notice scrolls the popup to the bottom, where the
  // error text stands.
  if (kui_error_notice_due(m)) ImGui::SetScrollHereY(1.0f);
  ImGui::EndPopup();
}
