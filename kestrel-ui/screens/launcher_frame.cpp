/*
 * Draws the launcher's main window and turns clicks in it into view changes. draw_launcher_frame
 * first lets follow_room match the view to the network room, then stacks header, divider, body and
 * play panel by measured heights, and submits the dialogs last. The parts meet in m->view: the
 * navigation changes it through kui_set_view, and draw_body picks the page from it. The navigation
 * row and its width come from one label list, which keeps the row right-aligned.
 */
#include "kestrel-ui/screens/launcher_frame.h"

#include "kestrel-ui/model/assets_and_flags.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/page_registry.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/background_art.h"
#include "kestrel-ui/screens/background_layer.h"
#include "kestrel-ui/screens/builtin_browser.h"
#include "kestrel-ui/screens/confirm_dialogs.h"
#include "kestrel-ui/screens/content_pick.h"
#include "kestrel-ui/screens/disc_checklist.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/import_save_dialog.h"
#include "kestrel-ui/screens/launcher_pictures.h"
#include "kestrel-ui/screens/lobby_list.h"
#include "kestrel-ui/screens/lobby_view.h"
#include "kestrel-ui/screens/match_settings.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/mods_view.h"
#include "kestrel-ui/screens/page_draw_hooks.h"
#include "kestrel-ui/screens/play_panel.h"
#include "kestrel-ui/screens/netplay_dialogs.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/netplay_mode_page.h"
#include "kestrel-ui/screens/netplay_player_dialogs.h"
#include "kestrel-ui/screens/optional_pages.h"
#include "kestrel-ui/screens/pages.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/settings_view.h"
#include "kestrel-ui/screens/setup_wizard.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {


ImU32 colour(const LauncherColor& c, float alpha = 1.0f) { return kui_color_u32(c, alpha); }

// Stands in for a platform row without controller pages: just the terminating null, so the lookup
// in draw_body gets an empty list and not a null pointer.
const char* const kNoPages[] = {nullptr};

// The header's brand: the drawn mark of one platform, else the picture.
void draw_drawn_mark() {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 p = ImGui::GetCursorScreenPos();
  const float heights[3] = {20, 30, 24};
  const float bottom = p.y + 32;
  for (int i = 0; i < 3; ++i) {
    float x0 = p.x + 2 + 12 * i, x1 = x0 + 8, y0 = bottom - heights[i];
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, bottom), IM_COL32(0x2A, 0x6F, 0xE6, 255));
    dl->AddQuadFilled(ImVec2(x0, y0), ImVec2(x1, y0), ImVec2(x1 + 4, y0 - 4), ImVec2(x0 + 4, y0 - 4),
                      IM_COL32(0x66, 0xB1, 0xFF, 255));
    dl->AddQuadFilled(ImVec2(x1, y0), ImVec2(x1 + 4, y0 - 4), ImVec2(x1 + 4, bottom - 4), ImVec2(x1, bottom),
                      IM_COL32(0x14, 0x3C, 0x8B, 255));
  }
  ImGui::Dummy(ImVec2(44, 34));
}

// The text group must stay the last item drawn here: draw_launcher_frame reads that item's
// rectangle to learn where the header ends. The brand beside it does not count towards that edge.
void draw_header(LauncherModel* m, const LauncherTheme& t) {
  const float line = ImGui::GetTextLineHeight();
  const float item = ImGui::GetStyle().ItemSpacing.y;
  const char* version = kui_version_text();
  const bool has_version = version && *version;
  // Estimated height of the text column, for centring the brand picture. With a 16 pixel line, 4
  // pixels of spacing and a version it is 24.8 + 4 + 16 + 20 = 64.8, so a 32 pixel picture moves
  // down by 16.4.
  float block = line * 1.55f + item + line + (has_version ? line + item : 0);
  if (kui_platform_is_ps2(m)) {
    draw_drawn_mark();
    ImGui::SameLine(0, 12);
  } else if (kui_texture_present(kui_pictures.brand)) {
    float bw = 44, bh = 33;
    const LauncherTexture& b = kui_pictures.brand;
    // Art named by the row is drawn 32 pixels high in its own proportions, at most 130 wide: 256 x
    // 64 gives 128, while 512 x 64 would give 256 and is held to 130. The height test guards the
    // division.
    if (m->row && m->row->brand_art && m->row->brand_art[0] && b.height > 0) {
      bh = 32;
      bw = std::min(130.0f, b.width * 32.0f / b.height);
    }
    ImVec2 p = ImGui::GetCursorScreenPos();
    float dy = std::max(0.0f, (block - bh) * 0.5f);
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + dy));
    kui_texture_draw_fit(b, bw, bh);
    ImGui::SameLine(0, 12);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, p.y));
  }
  ImGui::BeginGroup();
  ImGui::PushFont(nullptr, ImGui::GetFontSize() * 1.55f);
  ImGui::TextUnformatted(m->title);
  ImGui::PopFont();
  if (kui_texture_present(kui_pictures.badge)) {
    ImGui::Dummy(ImVec2(0, 2));
    kui_texture_draw_fit(kui_pictures.badge, 240, 20);
  } else if (m->subtitle[0]) {
    ImGui::TextColored(kui_vec4(t.text_muted), "%s", m->subtitle);
  }
  if (has_version) ImGui::TextColored(kui_vec4(t.text_muted), "Version %s", version);
  ImGui::EndGroup();
}

bool nav_button(const char* label, float width, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, ImVec2(width, KUI_NAV_BUTTON_HEIGHT));
  ImGui::EndDisabled();
  return pressed && enabled;
}

// The right-aligned navigation row of the current view, its top at y.
void draw_navigation(LauncherModel* m, const LauncherTheme& t, float right, float y) {
  const float gap = KUI_NAV_GAP;
  if (m->view == KUI_VIEW_DASHBOARD) {
    const char* labels[5];
    int n = kui_dashboard_nav_buttons(m, labels, 5);
    // Starts from the total width and steps by the same widths and gap, so the last button ends at
    // right. The wide-button test below must agree with the one in kui_dashboard_nav_width.
    float x = right - kui_dashboard_nav_width(m);
    for (int i = 0; i < n; ++i) {
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      bool wide = strcmp(labels[i], "Custom Content") == 0;
      float w = wide ? KUI_NAV_WIDE_BUTTON_WIDTH : KUI_NAV_BUTTON_WIDTH;
      // Labels are matched by text, and one that matches no test is drawn as Credits. A new label
      // therefore needs its own branch here and room in the five-entry arrays of both callers.
      if (strcmp(labels[i], "Settings") == 0) {
        if (nav_button("Settings", w)) kui_set_view(m, KUI_VIEW_SETTINGS);
      } else if (strcmp(labels[i], "Mods") == 0) {
        bool settled = kui_game_image_settled(m);
        if (nav_button("Mods", w, settled)) kui_set_view(m, KUI_VIEW_MODS);
        if (!settled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
          ImGui::SetTooltip("Please select a valid game disc first.");
      } else if (wide) {
        if (nav_button("Custom Content", w)) kui_set_view(m, KUI_VIEW_CUSTOM_CONTENT);
      } else if (strcmp(labels[i], "Assist Tools") == 0) {
        if (nav_button("Assist Tools", w)) kui_set_view(m, KUI_VIEW_ASSIST_TOOLS);
      } else if (nav_button("Credits", w)) {
        kui_set_view(m, KUI_VIEW_CREDITS);
      }
      x += w + gap;
    }
    return;
  }
  // This view has a status text and no Back button: follow_room would bring a player who is still
  // in a room straight back, so leaving the room is what leaves the view.
  if (m->view == KUI_VIEW_LOBBY) {
    char status[192];
    kui_lobby_nav_status(m, status, sizeof status);
    ImVec2 size = ImGui::CalcTextSize(status);
    ImGui::SetCursorScreenPos(ImVec2(right - size.x, y + (KUI_NAV_BUTTON_HEIGHT - size.y) * 0.5f));
    ImGui::TextColored(kui_vec4(t.accent2), "%s", status);
    return;
  }
  float back_x = right - KUI_NAV_BUTTON_WIDTH;
  if ((m->view == KUI_VIEW_NETPLAY || m->view == KUI_VIEW_NETPLAY_MODE) && kui_netplay_service(m)) {
    const char* name = kui_netplay_display_name(m);
    char label[288];
    if (name && *name) {
      // At most 96 bytes of the name, its emoji drawn as glyphs.
      char cut[97], shown[272];
      kui_copy_str(cut, sizeof cut, name);
      kui_text_with_emoji(cut, shown, sizeof shown);
      // ImGui uses the text after ## for the widget's id and does not display it. The longest
      // label is 271 bytes of name, 10 of suffix and the terminator, 282 in all, within the 288.
      snprintf(label, sizeof label, "%s##identity", shown);
    } else {
      snprintf(label, sizeof label, "Set player name##identity");
    }
    ImGui::SetCursorScreenPos(ImVec2(back_x - gap - KUI_NAV_NAME_BUTTON_WIDTH, y));
    if (nav_button(label, KUI_NAV_NAME_BUTTON_WIDTH)) kui_identity_edit_begin(m);
  }
  ImGui::SetCursorScreenPos(ImVec2(back_x, y));
  // Goes one level up: the lobby list and the sign-in page return to the netplay mode page, the
  // other views that reach this line to the dashboard.
  if (nav_button("< Back", KUI_NAV_BUTTON_WIDTH)) kui_set_view(m, m->view == KUI_VIEW_NETPLAY || m->view == KUI_VIEW_SIGN_IN ? KUI_VIEW_NETPLAY_MODE : KUI_VIEW_DASHBOARD);
}

void draw_divider(const LauncherTheme& t, float left, float y, float width) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 strong = colour(t.accent2, 0.9f), faint = colour(t.accent2, 0.15f);
  // Three overlapping bands reach 6, 4 and 2 pixels beyond the line. Their faint alphas build up
  // where they overlap, so the glow is strongest next to the line; it fades out at half the width.
  for (int i = 3; i >= 1; --i) {
    float spread = 2.0f * i;
    dl->AddRectFilledMultiColor(ImVec2(left, y - spread), ImVec2(left + width * 0.5f, y + 2 + spread),
                                colour(t.accent2, 0.05f), colour(t.accent2, 0.0f), colour(t.accent2, 0.0f),
                                colour(t.accent2, 0.05f));
  }
  dl->AddRectFilledMultiColor(ImVec2(left, y), ImVec2(left + width, y + 2), strong, faint, faint, strong);
}

void draw_credits(LauncherModel* m, const LauncherTheme& t) {
  if (kui_begin_section("credits_page", false, false, 0)) {
    kui_section_title("CREDITS");
    const char* text = m->ui.credits_text;
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text));
    ImGui::TextWrapped("%s", text && *text ? text : "Credits have not been supplied for this title.");
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
}

// The cases are the plain numbers of the KUI_VIEW constants, so renumbering those would send a
// view to another page without a compile error. A number without a case leaves the body empty.
void draw_body(LauncherModel* m, const LauncherTheme& t, int width) {
  switch (m->view) {
    case 0: draw_game_view_pages(m, t, width); break;
    case 1: draw_settings_view(m, t); break;
    case 2: {
      const char* const* list = m->row && m->row->controller_pages ? m->row->controller_pages : kNoPages;
      const LauncherPageEntry* e = kui_launcher_page_find(list, "controller_config", m);
      if (e && e->draw) e->draw(m, t);
      break;
    }
    case 3: draw_netplay_connect_page(m, t); break;
    case 4: draw_mods_view(m, t); break;
    case 5: draw_assist_tools_page(m, t); break;
    case 6: draw_credits(m, t); break;
    case 7: draw_lobby_view(m, t); break;
    case 8: draw_netplay_mode_page(m, t); break;
    case 9: draw_sign_in_page(m, t); break;
    case 10: draw_content_review(m, t); break;
    default: break;
  }
}

// Must run before the navigation and the body, which both read m->view. It acts on a mismatch
// between room and view; when the two agree, or without a netplay service, nothing changes.
void follow_room(LauncherModel* m) {
  NetplayServiceTable* net = kui_netplay_service(m);
  if (!net) return;
  bool in_room = kui_netplay_in_room(m, net);
  if (!in_room && m->view == KUI_VIEW_LOBBY) {
    // The lobby state is the LAN-lobby flag and the room flags (the room
    // panel's settings and mods); the room's player count stays until a join
    // sets it again.
    m->ui.net.local_room = 0;
    m->ui.net.room_address[0] = 0;
    m->ui.net.settings_open = 0;
    m->ui.net.mods_open = 0;
    m->lobby_public_asked = false;
    kui_match_settings_synced = false;
    kui_set_view(m, KUI_VIEW_NETPLAY);
  } else if (in_room && m->view != KUI_VIEW_LOBBY) {
    m->ui.net.settings_open = 0;
    kui_match_settings_synced = false;
    kui_set_view(m, KUI_VIEW_LOBBY);
  }
}

bool mod_job_running() {
  LauncherModCommitJob* job = kui_mod_commit_job();
  return job && job->head.running;
}

// While a mod commit job runs, none of these dialogs is submitted, whatever the model asks for. A
// null job counts as not running.
void draw_dialogs(LauncherModel* m, const LauncherTheme& t) {
  if (mod_job_running()) return;
  draw_import_content_dialog(m, t);
  draw_setup_wizard_modal(m, t);
  draw_switch_bios_dialog(m, t);
  draw_bios_not_ready_dialog(m, t);
  draw_fmv_optimize_dialog(m, t);
  draw_fmv_timing_dialog(m, t);
  draw_builtin_picker_modal(m, t);
  draw_skip_launcher_dialog(m, t);
  draw_player_name_dialog(m, t);
  draw_network_settings_dialog(m, t);
  draw_host_lobby_dialog(m, t);
  draw_join_lobby_dialog(m, t);
  draw_join_direct_dialog(m, t);
  draw_automatch_popup(m, t);
  draw_moderation_dialog(m, t);
  draw_report_message_dialog(m, t);
  draw_restore_defaults_dialog(m, t);
  draw_import_save_dialog(m);
}

// Adapts a (model, theme) function to the hook signature, whose leading user pointer is ignored.
// With the function as a template argument, an instance is a plain function that fits a hook's
// pointer.
template <void (*Draw)(LauncherModel*, const LauncherTheme&)>
void page(void*, LauncherModel* m, const LauncherTheme& t) {
  Draw(m, t);
}

}  // namespace

// With 600 pixels remaining the body gets 508. With 150 it would get 58 and is raised to 80, so
// body and panel then need 172 and run past the space left.
float kui_frame_body_height(float remaining) {
  return std::max(static_cast<float>(KUI_BODY_MIN_HEIGHT), remaining - KUI_PLAY_PANEL_HEIGHT);
}

// Without a model the list is just Settings. Counting goes on past capacity but writing stops, and
// the result is clamped: five labels with a capacity of 3 store three and return 3.
int kui_dashboard_nav_buttons(const LauncherModel* m, const char** labels, int capacity) {
  int n = 0;
  auto add = [&](const char* l) {
    if (n < capacity) labels[n] = l;
    ++n;
  };
  add("Settings");
  if (m && m->host.mod_provider) add("Mods");
  if (m && kui_content_import_available(m)) add("Custom Content");
  if (m && m->ui.assist_tools_offered) add("Assist Tools");
  if (m && m->ui.credits_text && m->ui.credits_text[0]) add("Credits");
  return std::min(n, capacity);
}

// Settings, Mods and Custom Content make 110 + 110 + 155 plus two gaps of 6, which is 387. A
// single button adds no gap.
float kui_dashboard_nav_width(const LauncherModel* m) {
  const char* labels[5];
  int n = kui_dashboard_nav_buttons(m, labels, 5);
  float w = 0;
  for (int i = 0; i < n; ++i)
    w += strcmp(labels[i], "Custom Content") == 0 ? KUI_NAV_WIDE_BUTTON_WIDTH : KUI_NAV_BUTTON_WIDTH;
  return w + (n > 1 ? (n - 1) * KUI_NAV_GAP : 0);
}

// Without a mod provider the text is LOBBY. A provider that lacks either feature call, or has no
// visible feature enabled, gives the vanilla text.
void kui_lobby_nav_status(const LauncherModel* m, char* out, int size) {
  if (!out || size <= 0) return;
  const KestrelLauncherCModProvider* p = m ? m->host.mod_provider : nullptr;
  if (!p) {
    snprintf(out, size, "LOBBY");
    return;
  }
  int enabled = 0;
  char first[129] = "";
  if (p->feature_count && p->feature_get) {
    int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
      KestrelLauncherCModFeature f{};
      if (!p->feature_get(p->user_data, i, &f)) continue;
      f.name[sizeof f.name - 1] = 0;
      if (!f.enabled || !kui_mod_feature_visible(p, &f)) continue;
      // The test sees the count before the increment, so the first visible enabled feature
      // supplies the name. Three enabled, the first called Turbo, give "Mods: Turbo +2 more".
      if (enabled++ == 0) kui_copy_str(first, sizeof first, f.name);
    }
  }
  if (enabled == 0)
    snprintf(out, size, "Mods: vanilla match");
  else if (enabled == 1)
    snprintf(out, size, "Mods: %s", first);
  else
    snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
}

void draw_launcher_frame(LauncherModel* m, const LauncherTheme& t, int width, int height) {
  (void)height;
  if (!m) return;
  kui_content_import_poll(m);
  ImGuiViewport* vp = ImGui::GetMainViewport();
  kui_draw_background_art(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // The window covers the whole viewport, so its background has to be transparent for the art
  // drawn before it to show.
  ImGui::SetNextWindowBgAlpha(0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##launcher", nullptr, flags);
  follow_room(m);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float right = top.x + ImGui::GetContentRegionAvail().x;
  draw_header(m, t);
  float header_bottom = ImGui::GetItemRectMax().y;
  draw_navigation(m, t, right, top.y + 6);
  float nav_bottom = top.y + 6 + KUI_NAV_BUTTON_HEIGHT;
  // The lower of the two edges counts, so neither block crosses the divider. A header ending at 70
  // and navigation ending at 48 put the line at 78 and the body at 92, after 2 pixels of line and
  // 12 of space.
  float divider_y = std::max(header_bottom, nav_bottom) + 8;
  draw_divider(t, top.x, divider_y, right - top.x);
  ImGui::SetCursorScreenPos(ImVec2(top.x, divider_y + 2 + 12));
  float body_h = kui_frame_body_height(ImGui::GetContentRegionAvail().y);
  kui_begin_child_bg("body", ImVec2(0, body_h), 0, 0);
  draw_body(m, t, width);
  // Has to come before EndChild, while the window position, height and scroll still mean the
  // body's. Clearing the flag makes one request scroll once.
  if (kui_disc_notice_scroll.pending) {
    kui_disc_notice_scroll.pending = false;
    float wy = ImGui::GetWindowPos().y;
    float d = kui_layout_fit_span(kui_disc_notice_scroll.top, kui_disc_notice_scroll.bottom, wy,
                                  wy + ImGui::GetWindowHeight(), 10);
    if (d != 0) ImGui::SetScrollY(ImGui::GetScrollY() + d);
  }
  ImGui::EndChild();
  // The play panel takes the 92 pixels right under the body.
  ImGui::SetCursorScreenPos(ImVec2(top.x, ImGui::GetItemRectMax().y));
  draw_play_panel(m, t, KUI_PLAY_PANEL_HEIGHT);
  draw_dialogs(m, t);
  ImGui::End();
}

void kui_install_launcher_frame() {
  KuiLauncherPageHooks hooks{};
  kui_screens_page_hooks(&hooks);
  kui_page_draw_hooks(&hooks);
  // Comes after both filling calls, so the dashboard's page stands whatever they stored there, and
  // before the hooks are handed over.
  hooks.game.draw = page<draw_game_page>;
  kui_set_launcher_page_hooks(&hooks);
  kui_install_background_layer();
}
