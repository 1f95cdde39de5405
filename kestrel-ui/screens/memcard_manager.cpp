/*
 * Draws the whole memory card window each frame from the shared state(): backup folders, two card
 * panes, a status line and the popups. draw() is the entry point and calls the rest between
 * beginning and ending its own modal, so the details popup and the confirmations nest inside it.
 * Widgets change no card data themselves; they call the request, copy, drop and confirm functions,
 * which go through the card service and rebuild the drafts read here. Requests made deep inside a
 * pane only set flags in state(), and dialogs() turns those flags into popups later in the same
 * frame.
 */
#include "kestrel-ui/screens/memcard_manager.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace card_manager_ui {

namespace {

// ImGui derives a popup's id from its name, so OpenPopup and BeginPopupModal must be given the
// same text. These constants keep the pairs equal; the text is also the visible title.
const char* const kWindow = "Memory Card Manager";
const char* const kSaveDialog = "Save Card confirmation";
const char* const kDeleteDialog = "Delete save from draft";
const char* const kUnsavedDialog = "Unsaved card changes";

// Sizes in draw() are written for a 16 pixel font and multiplied by this: a 24 pixel font gives
// 1.5, so a 620 pixel minimum becomes 930.
float scale() { return ImGui::GetFontSize() / 16.0f; }

// Matches the width ImGui::Button would choose by itself: the text, without any part after "##",
// plus the frame padding on both sides.
float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Lays buttons out in a row that breaks when the next one would not fit.
struct ButtonRow {
  // Keeps the first button from calling SameLine, which would join it to whatever was drawn before
  // the row. Use a new ButtonRow for each row.
  bool first = true;
  // Tries to continue the current line and falls back to a new one when the remaining width is
  // less than the button needs. The button stays the last ImGui item, so callers can ask for its
  // rectangle or hover state right after the call.
  bool button(const char* label, bool enabled = true) {
    float w = button_width(label);
    if (!first) {
      float left = ImGui::GetContentRegionAvail().x;
      ImGui::SameLine();
      if (ImGui::GetContentRegionAvail().x < w || left < w) ImGui::NewLine();
    }
    first = false;
    // A label wider than the whole region is cut down to it; the floor of 1 keeps the width
    // positive, since ImGui reads zero or negative button sizes as automatic or right-aligned.
    w = std::min(w, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(label, ImVec2(w, 0));
    ImGui::EndDisabled();
    return pressed && enabled;
  }
};

// How many rows the labels take at a width.
int rows_for(const char* const* labels, int count, float width) {
  float sp = ImGui::GetStyle().ItemSpacing.x, x = 0;
  int rows = 1;
  for (int i = 0; i < count; ++i) {
    float w = button_width(labels[i]);
    // With a width of 200, spacing of 8 and three 80 pixel buttons, the second ends at 168 and
    // fits, while the third would end at 256 and starts row two. The first label never breaks,
    // however wide it is.
    if (i && x + sp + w > width) {
      ++rows;
      x = w;
    } else {
      x += (i ? sp : 0) + w;
    }
  }
  return rows;
}

// Any slot other than 1 selects the first card, so the index stays within the two drafts.
MemcardDraft& draft(int32_t slot) { return state().drafts[slot == 1 ? 1 : 0]; }

// Covers both the -1 that means nothing is selected and an index beyond the current list, so it
// must hold before saves[selected] is read.
bool has_selection(const MemcardDraft& d) {
  return d.selected >= 0 && d.selected < static_cast<int32_t>(d.saves.size());
}

// A card can be loaded and listed while its structure is damaged; such a card can be looked at but
// not changed or copied from.
bool editable(const MemcardDraft& d) { return d.loaded && d.structure_ok; }

// Paints over the button that was just drawn, in the room left by the leading blanks of its label.
// It uses only the draw list, so the button remains the last item for the hover test that follows.
void draw_refresh_icon(ImVec2 button_min) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float r = 0.27f * ImGui::GetFontSize();
  float cx = button_min.x + ImGui::GetStyle().FramePadding.x + r;
  float cy = button_min.y + ImGui::GetFrameHeight() * 0.5f;
  ImU32 c = ImGui::GetColorU32(ImGuiCol_Text);
  dl->PathArcTo(ImVec2(cx, cy), r, -2.1f, 2.5f, 16);
  dl->PathStroke(c, 0, 1.5f);
  dl->AddTriangleFilled(ImVec2(cx + r, cy - r), ImVec2(cx + r + 2, cy + 1), ImVec2(cx - 1, cy - r), c);
}

// Enlarges a 16 by 16 RGBA picture to 32 by 32 by drawing one 2 by 2 rectangle for each visible
// pixel. Without frames just the background square is drawn.
void draw_icon(const MemcardSaveEntry& s) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + 32, p.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
  int frame = icon_frame_at(ImGui::GetTime(), static_cast<int>(s.icon_frames.size()));
  if (frame >= 0) {
    const std::vector<uint8_t>& px = s.icon_frames[static_cast<size_t>(frame)];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // Pixels are stored row by row with four bytes each: x = 2, y = 1 starts at byte (16 + 2)
        // * 4 = 72.
        size_t at = static_cast<size_t>(y * 16 + x) * 4;
        // Skips pixels beyond the end of a short buffer, and fully transparent ones so that the
        // background shows through.
        if (at + 3 >= px.size() || px[at + 3] == 0) continue;
        ImU32 col = IM_COL32(px[at], px[at + 1], px[at + 2], px[at + 3]);
        dl->AddRectFilled(ImVec2(p.x + 2 * x, p.y + 2 * y), ImVec2(p.x + 2 * x + 2, p.y + 2 * y + 2), col);
      }
  }
  // Draw list calls do not move the layout cursor, so this reserves the space the icon covers.
  ImGui::Dummy(ImVec2(32, 32));
}

// Only records the wish. draw_save_details() opens the popup at window level, because this is also
// called from inside a context menu, where ImGui would give the popup a different id.
void open_details(int32_t slot) {
  state().details_open = true;
  state().details_slot = slot;
}

void draw_saves_table(LauncherModel* m, int32_t n, MemcardDraft& d) {
  const char* copy_label = n == 0 ? "Copy to Card 2" : "Copy to Card 1";
  float line = ImGui::GetTextLineHeightWithSpacing();
  // Leaves one text line under the table for the hint that draw_body() shows for an empty card,
  // but never shrinks below 90 pixels.
  float h = std::max(90.0f, ImGui::GetContentRegionAvail().y - line);
  int flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
  if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0, h))) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
  ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
  ImGui::TableHeadersRow();
  for (size_t i = 0; i < d.saves.size(); ++i) {
    const MemcardSaveEntry& s = d.saves[i];
    // Every row uses the same widget names, so the row index is what keeps their ids apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    draw_icon(s);
    ImGui::TableSetColumnIndex(1);
    ImVec2 top = ImGui::GetCursorScreenPos();
    float cell_w = ImGui::GetContentRegionAvail().x;
    float row_h = std::max(36.0f, 2 * line);
    // An invisible selectable covers the full row and is the item that the drag source and the
    // context menu below attach to. Those two must therefore come before any other item is
    // submitted.
    if (ImGui::Selectable("##save", d.selected == static_cast<int32_t>(i),
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap, ImVec2(0, row_h)))
      d.selected = static_cast<int32_t>(i);
    if (editable(d) && ImGui::BeginDragDropSource()) {
      // The index means something only for the list it was taken from, so the draft's revision
      // travels with it to drop_save().
      MemcardSavePayload p{n, static_cast<uint64_t>(i), d.revision};
      ImGui::SetDragDropPayload(kMemcardSavePayloadType, &p, sizeof p);
      ImGui::TextWrapped("%s", s.title.c_str());
      ImGui::Text("Copy %zu block(s)", static_cast<size_t>(s.block_count));
      ImGui::EndDragDropSource();
    }
    if (ImGui::BeginPopupContextItem("save_actions")) {
      // The menu's actions work on the draft's selected save, so a right click has to select its
      // row before any of them can run.
      d.selected = static_cast<int32_t>(i);
      bool ok = editable(d);
      if (ImGui::MenuItem(copy_label, nullptr, false, ok)) copy_selected(m, n);
      if (ImGui::MenuItem("Export", nullptr, false, ok)) request_export(n);
      if (ImGui::MenuItem("Delete from draft", nullptr, false, ok)) request_delete(n);
      if (ImGui::MenuItem("Details")) open_details(n);
      ImGui::EndPopup();
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The texts are painted at the position remembered before the selectable, since the cursor has
    // already moved past it. Title and file name lie one text line apart within the row height of
    // at least two lines.
    dl->AddText(top, ImGui::GetColorU32(ImGuiCol_Text), kui_ellipsize_right(s.title, cell_w).c_str());
    dl->AddText(ImVec2(top.x, top.y + line), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                kui_ellipsize_right(s.file_name, cell_w).c_str());
    ImGui::TableSetColumnIndex(2);
    ImGui::Text("%d", static_cast<int>(s.block_count));
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// Shows either the card's details or the reason it is unavailable: a non-empty status hides the
// block map and the saves table even when the draft is loaded.
void draw_body(LauncherModel* m, int32_t n, MemcardDraft& d) {
  ImGui::Text("Memory Card %d%s", n + 1, has_unsaved(n) ? "  * Unsaved changes" : "");
  std::string name = d.image_path.empty() ? "No card selected"
                                          : std::filesystem::path(d.image_path).filename().string();
  ImGui::TextUnformatted(kui_ellipsize_right(name, ImGui::GetContentRegionAvail().x).c_str());
  if (!d.image_path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", d.image_path.c_str());
  ButtonRow row;
  if (row.button("Open Card")) request_open(n, nullptr);
  // The click is kept until the icon and the tooltip are done, as both refer to the button as the
  // last item.
  bool refresh = row.button("   Refresh");
  draw_refresh_icon(ImGui::GetItemRectMin());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the card again. No backup is created.");
  if (refresh) request_reload(n);
  // Writing in place needs a change to write, an intact structure and a writable file. Save Card
  // As needs only the intact draft, which makes it the way out for a read-only file.
  if (row.button("Save Card", has_unsaved(n) && editable(d) && d.writable)) request_save(n, false);
  if (row.button("Save Card As", editable(d))) request_save(n, true);

  if (d.status.empty() && d.loaded) {
    ImVec4 col = d.valid ? ImVec4(0.35f, 0.85f, 0.55f, 1) : ImVec4(1.0f, 0.4f, 0.35f, 1);
    ImGui::TextColored(col, "%s | %d / 15 blocks free", d.valid ? "Valid card" : "Damaged card", d.free_blocks);
    if (d.read_only) ImGui::TextDisabled("Disk file is read-only: use Save Card As.");
    for (const std::string& note : d.notes) ImGui::TextWrapped("%s", note.c_str());
    // Fits 15 squares into the width: 342 pixels give (342 - 42) / 15 = 20 each. The clamp keeps
    // them between 2 and 22 pixels.
    float cell = std::clamp((ImGui::GetContentRegionAvail().x - 42) / 15, 2.0f, 22.0f);
    for (int k = 0; k < 15; ++k) {
      if (k) ImGui::SameLine();
      ImVec2 p = ImGui::GetCursorScreenPos();
      ImU32 c = d.used_blocks[k] ? IM_COL32(60, 160, 130, 255) : ImGui::GetColorU32(ImGuiCol_FrameBg);
      ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + cell, p.y + cell), c);
      ImGui::PushID(k);
      ImGui::Dummy(ImVec2(cell, cell));
      ImGui::PopID();
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Block %d: %s", k + 1, d.used_blocks[k] ? "Used" : "Free / deleted");
    }
    draw_saves_table(m, n, d);
    if (d.saves.empty() && d.valid) ImGui::TextDisabled("No saves. Drop a save from the other card here.");
  }
  if (!d.status.empty()) ImGui::TextWrapped("Unavailable: %s", d.status.c_str());
}

// The status line gets one text line below the canvas: line breaks and tabs in
// a service's reason are drawn as blanks so the reason stays on that line.
std::string on_one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return text;
}

// Applies to the next window begun, so it must come just before that popup. A height of 0 lets
// ImGui fit the content; on a 640 pixel wide display a maximum of 650 becomes 608.
void begin_sized(float max_width) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowSize(ImVec2(std::min(io.DisplaySize.x - 32, max_width), 0), ImGuiCond_Appearing);
}

}  // namespace

int icon_frame_at(double seconds, int frame_count) {
  if (frame_count <= 0) return -1;
  // Two-frame icons hold each frame for 0.32 seconds, other counts for 0.22. With three frames,
  // 0.5 seconds gives step 2 and so frame 2.
  double d = frame_count == 2 ? 0.32 : 0.22;
  long long step = static_cast<long long>(std::floor(seconds / d));
  // The second modulo keeps the result in range for negative times, where % yields a negative
  // remainder: step -1 with three frames becomes 2.
  return static_cast<int>(((step % frame_count) + frame_count) % frame_count);
}

void draw_card_pane(LauncherModel* m, int32_t slot, ImVec2 size) {
  MemcardDraft& d = draft(slot);
  // Both panes use the same child and button names; the slot in the id stack separates them.
  ImGui::PushID(slot);
  if (ImGui::BeginChild("card_pane", size, ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar)) {
    const char* copy_label = slot == 0 ? "Copy to Card 2" : "Copy to Card 1";
    // Must list the same buttons as the row drawn at the bottom of the pane, in the same order, or
    // the reserved height will not match the rows it really takes.
    const char* labels[] = {"Export", "Import", "Delete", "Details", copy_label};
    int rows = rows_for(labels, 5, ImGui::GetContentRegionAvail().x);
    float reserve = rows * ImGui::GetFrameHeightWithSpacing() + 2 * ImGui::GetStyle().WindowPadding.y;
    if (ImGui::BeginChild("card_body", ImVec2(0, std::max(1.0f, ImGui::GetContentRegionAvail().y - reserve))))
      draw_body(m, slot, d);
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
    // condition here and for the pane itself.
    ImGui::EndChild();
    // The last item is now the card_body child, so a save can be dropped anywhere on the body, not
    // just on the table.
    if (editable(d) && ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kMemcardSavePayloadType))
        drop_save(slot, p->Data, static_cast<size_t>(p->DataSize));
      ImGui::EndDragDropTarget();
    }
    bool sel = has_selection(d) && editable(d);
    ButtonRow row;
    if (row.button("Export", sel)) request_export(slot);
    if (row.button("Import", editable(d))) request_import(slot);
    if (row.button(copy_label, sel)) copy_selected(m, slot);
    if (row.button("Delete", sel)) request_delete(slot);
    if (row.button("Details", has_selection(d))) open_details(slot);
  }
  ImGui::EndChild();
  ImGui::PopID();
}

void draw_save_details() {
  ManagerState& s = state();
  if (!s.details_open) return;
  // Opens once per request; the size is set only then, so a later resize by the user is kept.
  if (!ImGui::IsPopupOpen("Save details")) {
    ImGui::OpenPopup("Save details");
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 40, 700.0f), std::min(display.y - 40, 570.0f)));
  }
  bool open = true;
  if (!ImGui::BeginPopupModal("Save details", &open)) {
    // With the close box ImGui closes the popup and returns false here. The flag has to be cleared
    // too, or the next frame would open the popup again.
    if (!open) s.details_open = false;
    return;
  }
  const MemcardDraft& d = draft(s.details_slot);
  // The popup follows the live selection rather than a copy, so it shows only the Close button
  // once the selection is gone.
  if (has_selection(d)) {
    const MemcardSaveEntry& e = d.saves[static_cast<size_t>(d.selected)];
    ImGui::TextWrapped("%s", e.title.c_str());
    ImGui::Separator();
    ImGui::Text("Memory Card: %d", s.details_slot + 1);
    ImGui::TextWrapped("Path: %s", d.image_path.c_str());
    ImGui::Text("PS1 file: %s", e.file_name.c_str());
    ImGui::Text("Game ID: %s", e.game_id.c_str());
    ImGui::Text("Region: %s", e.region.c_str());
    ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", static_cast<size_t>(e.size_bytes),
                static_cast<size_t>(e.block_count), e.icon_frames.size());
    ImGui::Text("Structure: %s", d.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
    ImGui::TextDisabled("PS1 cards do not store per-save modification dates.");
    if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) ImGui::TextWrapped("%s", e.raw_title.c_str());
  }
  if (ImGui::Button("Close", ImVec2(120, 0)) || !open) {
    s.details_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void dialogs() {
  ManagerState& s = state();
  // popup_open makes this happen once per request. Without it OpenPopup would be called every
  // frame while the dialog is up.
  if (s.save.requested && !s.save.popup_open) {
    s.save.popup_open = true;
    begin_sized(600);
    ImGui::OpenPopup(kSaveDialog);
  }
  if (ImGui::BeginPopupModal(kSaveDialog, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The request may have been settled elsewhere while the dialog was showing; then it only has
    // to close.
    if (!s.save.requested) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::Text("Save Memory Card %d?", s.save.slot + 1);
      ImGui::TextWrapped("%s", s.save.target.empty() ? draft(s.save.slot).image_path.c_str() : s.save.target.c_str());
      ImGui::TextWrapped(
          "Write this complete card draft after validation and verified backups? Existing Save As targets are never "
          "overwritten.");
      if (ImGui::Button("Cancel")) {
        s.save = SaveConfirmation{};
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (ImGui::Button("Save")) {
        // confirm_save() takes the request out of the state and checks the draft's revision before
        // it writes, so the dialog closes whatever the outcome and a failure appears on the status
        // line.
        confirm_save();
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }

  if (s.del.requested && !s.del.popup_open) {
    s.del.popup_open = true;
    ImGui::OpenPopup(kDeleteDialog);
  }
  if (ImGui::BeginPopupModal(kDeleteDialog, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!s.del.requested) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::Text("Delete from Memory Card %d draft?", s.del.slot + 1);
      ImGui::TextWrapped("%s\n%s", s.del.title.c_str(), s.del.file_name.c_str());
      ImGui::TextWrapped("The disk file stays unchanged until Save Card.");
      if (ImGui::Button("Cancel")) {
        s.del = DeleteConfirmation{};
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (ImGui::Button("Delete")) {
        confirm_delete();
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }

  PendingCardPrompt& p = s.prompt;
  // The prompt is filled by a request function and stays pending until resolve_pending() or
  // keep_editing() clears it. One dialog may serve both cards in turn, as resolve_pending() can
  // move the prompt's slot from 0 to 1.
  if (p.kind != PendingCardPromptKind::none && !p.popup_open) {
    p.popup_open = true;
    begin_sized(650);
    ImGui::OpenPopup(kUnsavedDialog);
  }
  if (ImGui::BeginPopupModal(kUnsavedDialog, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (p.kind == PendingCardPromptKind::none) {
      ImGui::CloseCurrentPopup();
    } else {
      // Copied because the buttons below can change the prompt, and the Save As callback needs the
      // card that was asked about.
      int32_t slot = p.slot;
      const MemcardDraft& d = draft(slot);
      ImGui::Text("Memory Card %d has unsaved changes.", slot + 1);
      ImGui::TextWrapped("%s", d.image_path.c_str());
      ImGui::TextWrapped("Save the draft before closing or opening another card?");
      if (ImGui::Button("Keep Editing")) {
        keep_editing();
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (ImGui::Button("Discard Changes")) discard_pending();
      ImGui::SameLine();
      ImGui::BeginDisabled(!(editable(d) && d.writable));
      // Goes on only after a successful save; on failure the prompt stays and the draft keeps its
      // changes.
      if (ImGui::Button("Save and Continue") && save_card(slot, std::string())) resolve_pending();
      ImGui::EndDisabled();
      if (ImGui::Button("Save As and Continue")) {
        try {
          // The chosen path arrives through the callback, so the prompt stays pending until then.
          // Starting a second selection while one is pending throws, which ends up on the status
          // line.
          begin_file_selection(1, d.image_path, [slot](const std::string& path) {
            if (save_card(slot, path)) resolve_pending();
          });
        } catch (const std::exception& e) {
          status() = e.what();
        }
      }
      // A prompt that is still waiting, perhaps now for the other card, keeps using the dialog
      // already on screen.
      if (p.kind != PendingCardPromptKind::none) p.popup_open = true;
    }
    ImGui::EndPopup();
  }
  // A prompt replaced or settled while closed opens again for the next one.
  if (p.kind == PendingCardPromptKind::none) p.popup_open = false;
  if (!s.save.requested) s.save.popup_open = false;
  if (!s.del.requested) s.del.popup_open = false;
}

// Must run every frame, since it opens, draws and closes the window according to manager_open.
// Nothing is drawn while a mod job is busy, but the drafts and any pending prompt stay in state().
void draw(LauncherModel* m) {
  ManagerState& s = state();
  if (!s.manager_open || kui_mod_job_busy()) return;
  ImGuiIO& io = ImGui::GetIO();
  const float S = scale();
  float W = std::max(io.DisplaySize.x - 24, 1.0f), H = std::max(io.DisplaySize.y - 24, 1.0f);
  if (!ImGui::IsPopupOpen(kWindow)) ImGui::OpenPopup(kWindow);
  // The minimum is capped by the display as well, so it cannot exceed the maximum: a 640 pixel
  // wide display leaves W = 616, which replaces 620.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(W, 620 * S), std::min(H, 330 * S)), ImVec2(W, H));
  ImGui::SetNextWindowSize(ImVec2(std::min(W, 1280 * S), std::min(H, 840 * S)), ImGuiCond_Appearing);
  bool open = true;
  bool shown = ImGui::BeginPopupModal(kWindow, &open, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
  if (!open) {
    // The close box: close at once, or ask about unsaved drafts first.
    s.prompt = PendingCardPrompt{};
    s.prompt.kind = PendingCardPromptKind::close_manager;
    s.manager_open = true;
    // Clears manager_open when neither card has unsaved changes. Otherwise the prompt stays, and
    // the next frame opens the window again with the question in it.
    resolve_pending();
    // EndPopup may be called only when BeginPopupModal returned true.
    if (shown) ImGui::EndPopup();
    return;
  }
  if (!shown) return;
  ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
  if (ImGui::CollapsingHeader("Backup locations (required before Save)")) {
    ImGui::TextWrapped(
        "Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing backup versions "
        "are verified and reused.");
    for (int i = 0; i < 2; ++i) {
      ImGui::PushID(i);
      // Asked from the service each frame, so a newly chosen folder shows up without a copy in the
      // state.
      const char* folder = s.service && s.service->backup_folder ? s.service->backup_folder(s.handle, i) : nullptr;
      std::string text = service_text(folder);
      ImGui::TextWrapped("%s: %s", i == 0 ? "Primary" : "Secondary", text.empty() ? "Not configured" : text.c_str());
      if (ImGui::Button("Choose backup folder"))
        kui_pick_folder(m, "Memory card backup folder", [i](const char* path) {
          if (path && *path) set_backup_folder(i, path);
        });
      ImGui::PopID();
    }
  }
  float line = ImGui::GetTextLineHeightWithSpacing(), sp = ImGui::GetStyle().ItemSpacing.x;
  // Keeps one text line plus spacing free for the status below the canvas.
  float canvas_h = std::max(70.0f, ImGui::GetContentRegionAvail().y - line - ImGui::GetStyle().ItemSpacing.y);
  if (ImGui::BeginChild("cards_canvas", ImVec2(0, canvas_h), 0, ImGuiWindowFlags_HorizontalScrollbar)) {
    ImVec2 A = ImGui::GetContentRegionAvail();
    // Below this width the canvas scrolls sideways instead of squeezing the panes. With S = 1,
    // spacing 8 and 500 pixels available, C is 568 and each pane is 280 wide.
    float C = std::max(560 * S + sp, A.x);
    // When the canvas is wider than the view, the horizontal scrollbar takes some of its height.
    float pane_h = std::max(60.0f, A.y - (C > A.x ? ImGui::GetStyle().ScrollbarSize : 0));
    float pane_w = (C - sp) * 0.5f;
    draw_card_pane(m, 0, ImVec2(pane_w, pane_h));
    ImGui::SameLine(0, sp);
    draw_card_pane(m, 1, ImVec2(pane_w, pane_h));
  }
  ImGui::EndChild();
  if (!status().empty()) {
    ImGui::TextUnformatted(kui_ellipsize_right(on_one_line(status()), ImGui::GetContentRegionAvail().x).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", status().c_str());
  }
  draw_save_details();
  dialogs();
  // A button in dialogs() may have finished closing the manager during this frame. The popup has
  // to be closed before EndPopup, because draw() returns early from the next frame on.
  if (!s.manager_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace card_manager_ui
