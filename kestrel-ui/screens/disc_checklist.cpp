/*
 * Draws the outcome of disc identification from top to bottom: a centred icon and headline, an
 * optional disc chooser, a three-column table of checks and a wrapped notice about the serial.
 * draw_disc_checklist takes the results from the model on each pass, and most table rows go
 * through draw_verdict_row. Another disc is chosen through kui_select_disc, from a combo that can
 * also be drawn alone in a box. The icon comes from kui_verdict_textures, with a drawn shape
 * standing in where a texture is missing. When the notice should be scrolled into view, its
 * position is left in kui_disc_notice_scroll.
 */
#include "kestrel-ui/screens/disc_checklist.h"

#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

LauncherTexture kui_verdict_textures[4];
KuiScrollRequest kui_disc_notice_scroll;

namespace {
const ImVec4 kFailRed(0.945f, 0.322f, 0.322f, 1.0f);
// The em dash as UTF-8 bytes, shown where a check has no value to give.
const char kDash[] = "\xE2\x80\x94";

}  // namespace

// The selection is tested first, so a state left in disc_id_state has no effect while no image is
// selected. States other than 1, 2 and 3 read as not recognized.
const char* kui_disc_headline(const LauncherModel* m) {
  if (!m->image_selected) return "No disc selected";
  switch (m->disc_id_state) {
    case 1: return "Disc verified";
    case 2: return "Disc verified (warnings)";
    case 3: return "Disc verification failed";
    default: return "Disc not recognized";
  }
}

// Must be called between BeginTable and EndTable of a three-column table, because it fills label,
// value and mark by stepping through the cells in order. The third cell is entered even without an
// icon. A null bad leaves the icon's colour to kui_draw_verdict_icon.
void draw_verdict_row(const char* label, const char* value, const LauncherTheme& t, bool show_icon, bool ok,
                      const ImVec4* bad) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextColored(kui_vec4(t.text_muted), "%s", kui_nonnull_str(label));
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(kui_nonnull_str(value));
  ImGui::TableNextColumn();
  if (show_icon) {
    float c[4] = {bad ? bad->x : 0, bad ? bad->y : 0, bad ? bad->z : 0, bad ? bad->w : 0};
    kui_draw_verdict_icon(ok, t, bad ? c : nullptr);
  }
}

// Draws nothing for a locked image or a set of fewer than two discs, so callers need not test for
// either.
void draw_disc_selection(LauncherModel* m, const LauncherTheme& t, bool boxed, float width) {
  int n = kui_disc_count(m);
  if (m->image_locked || n <= 1) return;
  // n is at least 2 here, so the range is valid: with 3 discs, a current disc of -1 shows entry 0
  // and 7 shows entry 2.
  int cur = std::clamp(kui_current_disc(m), 0, n - 1);
  auto combo = [&] {
    if (ImGui::BeginCombo("##disc_selection", kui_disc_label(m, cur))) {
      for (int i = 0; i < n; ++i) {
        // The index as ID keeps two discs with the same label apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(kui_disc_label(m, i), i == cur)) kui_select_disc(m, i);
        if (i == cur) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  };
  if (!boxed) {
    ImGui::TextColored(kui_vec4(t.text_muted), "Disc Selection");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::SetNextItemWidth(width);
    combo();
    ImGui::Dummy(ImVec2(0, 10));
    return;
  }
  ImGui::Dummy(ImVec2(0, 10));
  ImVec2 p = ImGui::GetCursorScreenPos();
  // The 16 is 8 pixels above and 8 below the combo, matching the y offset of 8 below: a 20-pixel
  // frame gives a 36-pixel box.
  float h = ImGui::GetFrameHeight() + 16;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float r = ImGui::GetStyle().ChildRounding;
  dl->AddRectFilled(p, ImVec2(p.x + width, p.y + h), kui_color_u32(t.panel_hovered), r);
  dl->AddRect(p, ImVec2(p.x + width, p.y + h), kui_color_u32(t.border), r, 0, 1);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 12, p.y + 8));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(kui_vec4(t.text_muted), "Disc to boot");
  ImGui::SameLine(0, 12);
  // The combo takes what the label leaves, less 12 pixels of padding: in a 300-pixel box with the
  // cursor 100 pixels in, 188. The floor of 1 matters because ImGui reads zero or negative widths
  // as other layout requests.
  ImGui::SetNextItemWidth(std::max(1.0f, p.x + width - 12 - ImGui::GetCursorScreenPos().x));
  combo();
  // The box was painted on the draw list and takes up no layout space, so the cursor is moved
  // below it and an empty item makes the window count its extent.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h));
  ImGui::Dummy(ImVec2(width, 0));
}

void draw_disc_checklist(LauncherModel* m, const LauncherTheme& t, bool show_selection, bool request_scroll,
                         float width) {
  bool chosen = m->image_selected;
  const char* text = kui_disc_headline(m);
  ImVec4 colour = !chosen ? kui_vec4(t.text_muted)
                  : m->disc_id_state == 1 ? kui_vec4(t.good)
                  : m->disc_id_state == 3 ? kFailRed
                                          : kui_vec4(t.warn);
  // Maps the state to the texture order ok, warn, bad, none: states 1, 2 and 3 give 0, 1 and 2,
  // and anything else, or no disc, gives 3.
  int tex = !chosen ? 3 : m->disc_id_state == 1 ? 0 : m->disc_id_state == 2 ? 1 : m->disc_id_state == 3 ? 2 : 3;
  float ih = 1.35f * ImGui::GetFontSize();
  // The height must be positive because the width calculation divides by it.
  const LauncherTexture* icon = kui_verdict_textures[tex].name && kui_verdict_textures[tex].height > 0
                                    ? &kui_verdict_textures[tex]
                                    : nullptr;
  // Keeps the texture's proportions at 1.35 times the font size: a 64 by 32 texture drawn 27 high
  // becomes 54 wide. Without a texture a square is reserved.
  float iw = icon ? static_cast<float>(icon->width) / icon->height * ih : ih;
  float total = iw + 6 + ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - total) / 2);  // a wider headline overhangs both sides
  if (icon) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(ImTextureRef(static_cast<ImTextureID>(icon->name)), p,
                                         ImVec2(p.x + iw, p.y + ih));
    ImGui::Dummy(ImVec2(iw, ih));
  } else if (chosen) {
    kui_draw_verdict_icon(m->disc_id_state == 1, t, nullptr);
  } else {
    ImGui::Dummy(ImVec2(iw, ih));
  }
  ImGui::SameLine(0, 6);
  ImGui::TextColored(colour, "%s", text);
  ImGui::Dummy(ImVec2(0, 8));
  if (show_selection) draw_disc_selection(m, t, false, width);
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    bool region = m->region[0] != 0;
    // Rows flagged disc_checklist get a shorter table, where iso_ok is worded as the disc image
    // matching rather than as the ISO header. In both tables, draw_verdict_row shows a dash and no
    // icon for these checks until a disc is chosen.
    if (m->row && m->row->disc_checklist) {
      draw_verdict_row("Region", region && chosen ? m->region : kDash, t, chosen, region, nullptr);
      draw_verdict_row("Disc image", !chosen ? kDash : m->iso_ok ? "Matches" : "Mismatch", t, chosen, m->iso_ok, nullptr);
    } else {
      // Red is passed just for a serial mismatch; a serial that is merely unknown gets the not-ok
      // mark in its default colour.
      draw_verdict_row("Serial", m->serial[0] && chosen ? m->serial : kDash, t, chosen, kui_disc_serial_known(m),
                       kui_disc_serial_mismatch(m) ? &kFailRed : nullptr);
      draw_verdict_row("Region", region && chosen ? m->region : kDash, t, chosen, region, nullptr);
      draw_verdict_row("ISO header", !chosen ? kDash : m->iso_ok ? "OK" : "Mismatch", t, chosen, m->iso_ok, nullptr);
      // Written out cell by cell because this text has to wrap, while draw_verdict_row prints its
      // value unwrapped.
      if (kui_disc_rejected(m)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(kui_vec4(t.text_muted), "Disc image");
        ImGui::TableNextColumn();
        ImGui::TextWrapped("Not the image this build was made from");
        ImGui::TableNextColumn();
        float c[4] = {kFailRed.x, kFailRed.y, kFailRed.z, kFailRed.w};
        kui_draw_verdict_icon(false, t, c);
      }
      // State 0 reads N/A and gets no icon, so a disc without this check isn't marked as failing.
      const char* sbi = !chosen ? kDash : m->sbi_state == 2 ? "OK" : m->sbi_state == 1 ? "Missing" : "N/A";
      draw_verdict_row("SBI File", sbi, t, chosen && m->sbi_state != 0, m->sbi_state == 2, nullptr);
    }
    if (m->netplay_on && chosen) {
      char tracks[16];
      // A count of 0 is printed as 0 unless netplay_note has text; then a dash says that the count
      // isn't known.
      if (m->track_count > 0 || !m->netplay_note[0])
        snprintf(tracks, sizeof tracks, "%d", m->track_count);
      else
        kui_copy_str(tracks, sizeof tracks, kDash);
      draw_verdict_row("Tracks", tracks, t, true, m->tracks_ok != 0, nullptr);
    }
    ImGui::EndTable();
  }
  char notice[256];
  bool failure = false;
  kui_disc_serial_message(m, notice, sizeof notice, &failure);
  bool due = request_scroll && kui_disc_serial_notice_due(m);
  if (!notice[0]) return;
  ImGui::Dummy(ImVec2(0, 4));
  // The wrap position is relative to the window, hence the cursor's own x is added to the width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(failure ? kFailRed : kui_vec4(t.warn), "%s", notice);
  ImGui::PopTextWrapPos();
  // The item rectangle is that of the last item submitted, so it has to be read before anything
  // else is drawn after the notice.
  if (due) kui_disc_notice_scroll = {true, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().y};
}
