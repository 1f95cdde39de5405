/*
 * Small ImGui building blocks: theme color conversion, child regions, setting rows, tooltips, and
 * fitting text to a width. The drawing helpers act on the current window and cursor, so they must
 * be called inside a window during a frame. Two globals steer them: kui_active_theme colors
 * section headings, and kui_compact_rows switches the layout of setting rows. Text is measured
 * with the font current at the call, so a shortened string fits only that font.
 */
#include "kestrel-ui/screens/widget_kit.h"

#include "kestrel-ui/model/host_records.h"

#include <algorithm>
#include <cstring>

// Must be set before the first section heading is drawn, because kui_section_heading reads it
// directly.
const LauncherTheme* kui_active_theme = nullptr;
bool kui_compact_rows = false;

ImVec4 kui_vec4_from_rgba(const float rgba[4]) { return ImVec4(rgba[0], rgba[1], rgba[2], rgba[3]); }

ImVec4 kui_vec4(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// ImGui::GetColorU32 also multiplies in the style's current alpha, so the packed value depends on
// when it is made.
uint32_t kui_color_u32(const float rgba[4], float alpha_factor) {
  return ImGui::GetColorU32(ImVec4(rgba[0], rgba[1], rgba[2], rgba[3] * alpha_factor));
}

// Reads the color as an array of four floats, which relies on r, g, b and a lying next to one
// another in that order.
uint32_t kui_color_u32(const LauncherColor& c, float alpha_factor) { return kui_color_u32(&c.r, alpha_factor); }

// The colors are packed at the call, so fill the struct again after the theme or the style's alpha
// changes.
KuiRowColors& kui_row_colors_from_theme(KuiRowColors& out, const LauncherTheme& t) {
  out.tab_fill = kui_color_u32(t.control);
  out.tab_fill_hovered = kui_color_u32(t.control_hovered);
  out.tab_fill_selected = kui_color_u32(t.panel);
  out.tab_border_selected = kui_color_u32(t.border);
  out.label = kui_color_u32(t.text_muted);
  out.label_selected = kui_color_u32(t.text);
  out.underline = kui_color_u32(t.accent);
  out.dot_on = kui_color_u32(t.good);
  out.dot_off = kui_color_u32(t.text_muted);
  out.tab_height = 34;
  out.tab_gap = 4;
  out.rounding = t.rounding;
  return out;
}

// The transparent background is needed only while BeginChild paints it; popping it at once leaves
// children nested inside with their usual color. The caller must call EndChild even when this
// returns false.
bool kui_begin_child_bg(const char* id, ImVec2 size, int child_flags, int window_flags) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  bool open = ImGui::BeginChild(kui_nonnull_str(id), size, child_flags, window_flags);
  ImGui::PopStyleColor();
  return open;
}

// A height of 0 takes the remaining space, unless AutoResizeY makes the section follow its
// content. EndChild is owed whatever the result.
bool kui_begin_section(const char* id, bool fill_height, bool no_scroll, float width) {
  int child_flags = ImGuiChildFlags_Borders | (fill_height ? 0 : ImGuiChildFlags_AutoResizeY);
  int window_flags = no_scroll ? (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse) : 0;
  return ImGui::BeginChild(kui_nonnull_str(id), ImVec2(width, 0), child_flags, window_flags);
}

void kui_section_heading(const char* text) {
  text = kui_nonnull_str(text);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 p = ImGui::GetCursorScreenPos();
  float f = ImGui::GetFontSize();
  uint32_t col = kui_color_u32(kui_active_theme->accent2);
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * f), ImVec2(p.x + 3, p.y + 0.9f * f), col, 1.5f);
  float x = p.x + 10;
  // Letters are placed one byte at a time to add 2.2 units of spacing after each, so headings are
  // expected to be plain ASCII.
  for (const char* c = text; *c; ++c) {
    dl->AddText(ImVec2(x, p.y), col, c, c + 1);
    x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
  }
  // Draw list calls do not move the layout cursor; the dummy item reserves the space just painted.
  ImGui::Dummy(ImVec2(x - p.x, f));
  ImGui::Spacing();
}

void kui_section_title(const char* text) { kui_section_heading(kui_nonnull_str(text)); }

// Leaves the cursor on the same line for the control. A positive column_x is counted from the
// row's start, so controls line up whatever the label's length; otherwise the control follows the
// label.
void kui_row_label(const char* text, const LauncherTheme& t, float column_x) {
  float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
  ImGui::TextUnformatted(kui_nonnull_str(text));
  ImGui::PopStyleColor();
  if (column_x > 0) {
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(x0 + column_x);
  } else {
    ImGui::SameLine(0, t.spacing_x);
  }
}

namespace {
struct HelpRow {
  const char* label;
  const char* help;
};
// Looked up by exact text, case included, so renaming a setting's label means renaming it here
// too, or its tooltip disappears.
constexpr HelpRow kSettingHelp[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution",
     "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language",
     "Select the launcher interface language. The game's own language may be selected separately."},
};
}  // namespace

const char* kui_setting_help_text(const char* label) {
  if (!label) return nullptr;
  for (const HelpRow& r : kSettingHelp)
    if (strcmp(r.label, label) == 0) return r.help;
  return nullptr;
}

void kui_setting_row_label(const char* text, const LauncherTheme& t, float control_width) {
  text = kui_nonnull_str(text);
  if (kui_compact_rows) {
    ImVec2 p0 = ImGui::GetCursorPos();
    // The label gets 48 percent of the width up to 190: 300 available gives 144, while 500 would
    // give 240 and is held at 190.
    float w = std::min(0.48f * ImGui::GetContentRegionAvail().x, 190.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::PushTextWrapPos(p0.x + w - t.spacing_y);
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::SameLine(0, 0);
    // A wrapped label may take several lines; going back to the saved y puts the control level
    // with the first one.
    ImGui::SetCursorPos(ImVec2(p0.x + w, p0.y));
    return;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  // Must come before any other item is submitted, since the hover test refers to the last one,
  // here the label.
  if (ImGui::IsItemHovered())
    if (const char* help = kui_setting_help_text(text)) ImGui::SetTooltip("%s", help);
  ImGui::SameLine(0, 0);
  // Pushes the control to the right edge: with 400 left and a control of 150 the cursor moves 250.
  // In a narrow window it still keeps spacing_x from the label.
  float move = std::max(t.spacing_x, ImGui::GetContentRegionAvail().x - control_width);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + move);
}

void kui_help_marker(const char* text) {
  ImGui::SameLine();
  ImGui::TextDisabled("(?)");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_nonnull_str(text));
}

void kui_item_tooltip(const char* help, const char* refusal) {
  // A refusal is shown as it is; without one, the entry's help when it has any.
  const char* shown = refusal ? refusal : help;
  if (!shown || (!refusal && !*shown)) return;
  // A refused control is usually drawn disabled, and ImGui reports disabled items as not hovered
  // without this flag.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", shown);
}

// Opens the tooltip without a hover test, so the caller must decide when to show it.
void kui_option_tooltip(const KestrelLauncherCModOption& option) {
  if (!option.description[0]) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420);
  ImGui::TextUnformatted(option.description);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void kui_themed_input_text(const char* label, char* buf, size_t buf_size, const LauncherTheme& t) {
  // One darkened color serves the normal, hovered and active frame, so the read-only field does
  // not react like an editable one.
  ImVec4 frame(t.control.r * 0.65f, t.control.g * 0.65f, t.control.b * 0.65f, t.control.a);
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  ImGui::InputText(kui_nonnull_str(label), buf, buf_size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

// Moves down by half the spare height: a row of 34 and an item of 20 give 7. A taller item moves
// up.
void kui_center_cursor_y(float row_height, float item_height) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (row_height - item_height) * 0.5f));
}

namespace {
const char kEllipsis[] = "\xE2\x80\xA6";

// Always ends the copy when there is room for a byte; longer text is cut at size - 1 bytes.
void copy_bounded(char* buf, size_t size, const char* text) {
  if (!buf || !size) return;
  size_t n = std::min(strlen(text), size - 1);
  memcpy(buf, text, n);
  buf[n] = 0;
}
}  // namespace

// The cut only starts at a character's first byte, so the text shown after the
// ellipsis is always whole UTF-8; and only where the rest of the text fits the
// scratch whole, so what is shown always keeps the text's end.
char* kui_ellipsize_left(const char* text, char* buf, size_t buf_size, float max_width) {
  text = kui_nonnull_str(text);
  if (ImGui::CalcTextSize(text).x <= max_width) {
    copy_bounded(buf, buf_size, text);
    return buf;
  }
  size_t len = strlen(text);
  char scratch[320];
  for (size_t i = 1; i < len; ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so no cut may start there.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The ellipsis takes 3 bytes, so at most 316 bytes of text fit with the final zero; longer
    // remainders are passed over.
    if (strlen(kEllipsis) + (len - i) >= sizeof scratch) continue;
    snprintf(scratch, sizeof scratch, "%s%s", kEllipsis, text + i);
    if (ImGui::CalcTextSize(scratch).x <= max_width) {
      copy_bounded(buf, buf_size, scratch);
      return buf;
    }
  }
  // Returned when no remainder fits, even if the ellipsis itself is wider than max_width.
  copy_bounded(buf, buf_size, kEllipsis);
  return buf;
}

std::string kui_ellipsize_right(std::string text, float max_width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= max_width) return text;
  while (!text.empty()) {
    std::string candidate = text + "...";
    if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width) return candidate;
    // Steps back over continuation bytes so a whole character goes at a time: "a\xC3\xA9" is cut
    // to "a", not to a broken sequence.
    size_t n = text.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
  }
  return "...";
}

// Writes one to four bytes without a final zero and returns their number, so out needs room for
// four. For example, 0xE9 becomes C3 A9. The value is not checked; the caller must pass a valid
// code point.
int kui_utf8_encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Returns a pointer into path, valid only as long as path is. Both slash styles separate, and a
// path ending in one gives an empty name.
const char* kui_path_file_name(const char* path) {
  path = kui_nonnull_str(path);
  const char* last = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  return last;
}
