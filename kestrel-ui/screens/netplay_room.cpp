/*
 * Turns the host's service table, whose entries are found by slot number, into a RoomSummary that
 * is rebuilt from scratch on each call. The room panel draws from that summary, and
 * kui_room_play_refusal reads it to decide whether a match may start. The debug script's "play"
 * passes through the same summary and refusal as the PLAY button. Hosting or joining by script and
 * leaving a room also change the model's ui.net fields, which a later summary uses when the
 * service reports no seat count.
 */
#include "kestrel-ui/screens/netplay_room.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/network.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/game_pickers.h"
#include "kestrel-ui/screens/match_settings.h"
#include "kestrel-ui/screens/mod_records_text.h"
#include "kestrel-ui/screens/transfer_pak.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "lumenforge/base/decimal_text.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
typedef int (*IntFn)(void*);

// Fn must match the real signature of entry s, since the number alone selects it. Callers test the
// result before calling through it.
template <typename Fn>
Fn slot(const NetplayServiceTable* t, int s) {
  return kui_net_slot<Fn>(t, s);
}
// A missing entry gives the fallback, so the result alone cannot tell "absent" from an equal
// answer. Callers that care also test the slot.
int ask(const NetplayServiceTable* t, int s, int fallback) {
  auto f = slot<IntFn>(t, s);
  return f ? f(t->user_data) : fallback;
}

// The text must already be terminated, because its current length decides where to write and
// whether a comma goes first. A full buffer cuts or drops further names, while the callers' counts
// still rise.
template <size_t N>
void append(char (&text)[N], const char* name) {
  size_t used = strlen(text);
  snprintf(text + used, N - used, "%s%s", used ? ", " : "", name);
}

bool resource_needed(const KestrelLauncherCModResource& r) { return r.required && !r.usable; }

const char* media_noun(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : "ROM"; }

// A number is the whole rest of the command as a whole decimal number (the
// one rule for decimal text: a blank or a '+' is text besides it).
bool number(const char* text, int lo, int hi, int* out) {
  long long v = 0;
  // The range is checked on the wide value, so the cast to int loses nothing. On failure *out is
  // left untouched.
  if (!parse_decimal(text, &v) || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}
}  // namespace

std::vector<RoomModFileNeed> kui_netplay_room_mod_files(LauncherModel* m, NetplayServiceTable* t) {
  std::vector<RoomModFileNeed> list;
  const KestrelLauncherCModProvider* p = m ? m->host.mod_provider : nullptr;
  auto count = slot<IntFn>(t, 57);
  // Slot 58 is only tested for presence here, so its placeholder signature is never called
  // through.
  if (!t || !p || !count || !slot<void (*)()>(t, 58) || !p->feature_resource_count || !p->feature_resource_get)
    return list;
  int n = count(t->user_data);
  for (int i = 0; i < n; ++i) {
    NetplayModOffer offer;
    if (!kui_net_mod_offer(t, i, &offer) || !offer.needs_files || !offer.resources[0]) continue;
    for (const std::string& r : kui_split_patterns(offer.resources, false)) {
      int c = p->feature_resource_count(p->user_data, offer.feature, r.c_str());
      for (int j = 0; j < c; ++j) {
        KestrelLauncherCModResource rec{};
        if (!p->feature_resource_get(p->user_data, offer.feature, r.c_str(), j, &rec) || !resource_needed(rec)) continue;
        kui_terminate_record(rec);  // the dialog of needed files shows its texts
        // Entries are unique by label: when two offers need a file with the same label, the first
        // one keeps its feature and mod name.
        bool seen = std::any_of(list.begin(), list.end(),
                                [&](const RoomModFileNeed& e) { return !strcmp(e.record.label, rec.label); });
        if (!seen) list.push_back({offer.feature, r, offer.mod_name, rec});
      }
    }
  }
  return list;
}

void kui_netplay_resolve_file_key(KuiFileKeyNames* ctx, const std::string& key) {
  // Only the first slash splits the key: "a/b/c" gives feature "a" and resource "b/c". A key
  // without a slash adds no name.
  size_t slash = key.find('/');
  if (!ctx || slash == std::string::npos) return;
  std::string feature = key.substr(0, slash), resource = key.substr(slash + 1);
  const KestrelLauncherCModProvider* p = ctx->provider;
  std::vector<std::string> found;
  if (p && p->feature_resource_count && p->feature_resource_get) {
    int c = p->feature_resource_count(p->user_data, feature.c_str(), resource.c_str());
    for (int j = 0; j < c; ++j) {
      KestrelLauncherCModResource rec{};
      // Unlike resource_needed, this ignores whether the file is usable here. The summary resolves
      // keys of other members, and a file this machine has can still be the one they lack.
      if (p->feature_resource_get(p->user_data, feature.c_str(), resource.c_str(), j, &rec) && rec.required) {
        // push_back reads the label up to its zero byte, so the last byte is forced to zero first.
        rec.label[sizeof rec.label - 1] = 0;
        found.push_back(rec.label);
      }
    }
  }
  if (found.empty()) found.push_back(resource);
  for (const std::string& f : found)
    if (std::find(ctx->names.begin(), ctx->names.end(), f) == ctx->names.end()) ctx->names.push_back(f);
}

// Keys are separated by ';' and empty pieces are skipped, so "x/a;;x/b" resolves two keys. Null
// keys give an empty text.
std::string kui_netplay_missing_files_text(LauncherModel* m, const char* keys) {
  KuiFileKeyNames ctx{m ? m->host.mod_provider : nullptr, {}};
  std::string all = keys ? keys : "";
  size_t start = 0;
  while (start < all.size()) {
    size_t semi = all.find(';', start);
    std::string key = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    start = semi == std::string::npos ? all.size() : semi + 1;
    if (!key.empty()) kui_netplay_resolve_file_key(&ctx, key);
  }
  std::string text;
  for (const std::string& n : ctx.names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

void kui_netplay_room_summary(LauncherModel* m, NetplayServiceTable* t, RoomSummary* s) {
  // Clearing the bytes also leaves the name buffers as the empty strings append needs. RoomSummary
  // must therefore stay plain data; a std::string member would be corrupted here.
  memset(s, 0, sizeof *s);
  s->is_host = ask(t, 17, 0) != 0;
  int n = ask(t, 18, 0);
  int d = ask(t, 36, 0);
  // A reported count above 1 is remembered in the model, unclipped, for calls where the service
  // gives none. seat_count stops at 8, the size of the seats array.
  if (slot<IntFn>(t, 36) && d > 1) {
    m->ui.net.room_players = d;
    s->seat_count = std::min(d, 8);
  } else {
    // Falls back to the remembered count, then to the player limit, then to 2. With nothing
    // remembered and a limit of 4 there are 4 seats; with a limit of 1 there are 2.
    int c = m->ui.net.room_players;
    if (c < 1) c = kui_player_limit_for(m, m->ui.net.local_room);
    s->seat_count = c > 1 ? std::min(c, 8) : 2;
  }
  if (ask(t, 72, 0)) {
    s->spectator_capacity = std::min(ask(t, 73, 0), 4);
    auto base = slot<int (*)(void*, int)>(t, 76);
    s->spectator_base = base ? base(t->user_data, 0) : 0;
    // Spectator seats are numbered from the base, so without a positive base they cannot be placed
    // and the capacity drops to 0.
    if (s->spectator_base <= 0) s->spectator_capacity = 0;
  }
  for (int i = 0; i < n; ++i) {
    NetplayMemberInfo info;
    if (!kui_net_member_info(t, i, &info)) continue;
    if (info.spectator) {
      // With base 8, seat 9 becomes spectator index 1. Indexes outside the capacity are ignored,
      // which keeps writes inside the array.
      int k = info.seat - s->spectator_base;
      if (s->spectator_capacity && k >= 0 && k < s->spectator_capacity) {
        s->spectators[k] = info;
        s->spectator_present[k] = info.name[0] != 0;
      }
    } else if (info.seat >= 0 && info.seat <= 7) {
      s->seats[info.seat] = info;
      s->seat_taken[info.seat] = info.name[0] != 0;
    }
  }
  // Only seats below seat_count are counted. With 4 seats, a member stored in seat 5 adds nothing
  // to seated or to the waiting lists.
  for (int i = 0; i < s->seat_count; ++i) {
    if (!s->seat_taken[i]) continue;
    ++s->seated;
    const NetplayMemberInfo& e = s->seats[i];
    // The host counts as seated but is never waited for.
    if (e.host) continue;
    bool waiting = !e.ready || (e.mods_known && e.missing_mods > 0);
    // Files are reported only once no mods are missing. The local player is left out because their
    // own files are gathered through mod_file_count. A member who is not ready can appear in both
    // lists.
    if (!e.self && e.mods_known && e.missing_mods == 0 && e.missing_files > 0) {
      char entry[256];
      snprintf(entry, sizeof entry, "%s (%s)", e.name, kui_netplay_missing_files_text(m, e.file_keys).c_str());
      append(s->files_text, entry);
      ++s->files_count;
    }
    if (waiting) {
      append(s->waiting_names, e.name);
      ++s->waiting_count;
    }
  }
  for (const RoomModFileNeed& need : kui_netplay_room_mod_files(m, t)) {
    append(s->mod_files_text, need.record.label);
    ++s->mod_file_count;
  }
  s->local_not_ready = !kui_ready_to_start(m);
  // When slot 54 exists it decides alone, and only the answer 1 counts; slot 53 is asked only in
  // its absence.
  s->link = s->seat_count > 3 && (slot<IntFn>(t, 54) ? ask(t, 54, 0) == 1 : ask(t, 53, 0) != 0);
}

// The first matching reason wins, so what the host must fix locally is named before waiting on
// others. The count of seated players includes the host, so two means one guest.
const char* kui_room_play_refusal(const RoomSummary& s) {
  if (s.seated < 2) return "Waiting for another player to join";
  if (s.local_not_ready) return "Select your copy of the game first";
  if (s.mod_file_count > 0) return "Select the files this lobby's mods need first";
  if (s.waiting_count > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (s.files_count > 0) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

void draw_room_panel(LauncherModel* m, const LauncherTheme& t, float x, float y, float h, float w) {
  NetplayServiceTable* net = kui_netplay_service(m);
  if (!net) return;
  RoomSummary s;
  kui_netplay_room_summary(m, net, &s);
  auto at = [&](float px) { ImGui::SetCursorScreenPos(ImVec2(px, y)); };
  at(x);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  bool leave = ImGui::Button("Leave Lobby", ImVec2(150, h));
  // The count must equal the four colours pushed above, or the button style leaks into later
  // widgets.
  ImGui::PopStyleColor(4);
  // The rest of the row still draws from this frame's summary: only one button
  // takes a press in a frame, and the model stays whole after leaving.
  if (leave) kui_netplay_leave_room(m, net);
  at(x + 160);
  if (ImGui::Button(s.is_host ? "Settings" : "Room Info", ImVec2(130, h))) {
    kui_match_settings_synced = false;
    m->ui.net.settings_open = 1;
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
    ImGui::SetTooltip("%s", s.is_host ? "Room address, match settings, and the mod plan"
                                      : "Room address and the settings the host chose");
  if (m->host.mod_provider) {
    at(x + 300);
    if (ImGui::Button(s.is_host ? "Mods" : "View Mods", ImVec2(130, h))) m->ui.net.mods_open = 1;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", s.is_host ? "Pick the mods everyone in this lobby will run"
                                        : "See the mods the host has enabled for this lobby");
  }
  at(x + w - 210);
  if (s.is_host) {
    const char* refusal = kui_room_play_refusal(s);
    if (kui_primary_button("##lobby_play", "PLAY", !refusal, true, ImVec2(210, h)))
      kui_netplay_apply_match_settings(m, net);
    // ImGui reports a disabled item as not hovered unless this flag is given, and the reason
    // matters exactly when the button is disabled.
    if (refusal && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", refusal);
  } else if (s.local_not_ready) {
    char label[64];
    snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", media_noun(m));
    if (kui_primary_button("##lobby_select_rom", label, true, true, ImVec2(210, h))) request_rom_select(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
  } else {
    // Plain text has no button frame, so it is centred by hand: a row height of 40 and a line
    // height of 16 move it down 12.
    ImGui::SetCursorScreenPos(ImVec2(x + w - 210, y + (h - ImGui::GetTextLineHeight()) / 2));
    ImGui::TextColored(kui_vec4(t.text_muted), "Waiting for the host to start\xE2\x80\xA6");
  }
}

// The debug script's netplay commands: what reaches a network goes through the
// host's table, which in this program has no transport behind it.
int kui_debug_script_netplay_command(LauncherModel* m, const char* command) {
  // Returns 1 when the command succeeded or its condition holds, 0 when the condition does not
  // hold yet, and -1 when it is unknown or cannot be carried out.
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!command || !t) return -1;
  if (auto poll = slot<void (*)(void*)>(t, 5)) poll(t->user_data);
  KuiNetplayFields& n = m->ui.net;
  // Gives the text after the prefix, possibly empty, as a pointer into command, or null when the
  // prefix does not match.
  auto rest = [&](const char* prefix) -> const char* {
    size_t len = strlen(prefix);
    return strncmp(command, prefix, len) == 0 ? command + len : nullptr;
  };
  const char* arg;
  if ((arg = rest("panel="))) {
    const KestrelLauncherCCartridgeLibrary* lib = kui_cartridge_library(m);
    if (!lib || !lib->transfer_pak) return -1;
    if (!strcmp(arg, "cartridges")) n.side_tab = 0;
    else if (!strcmp(arg, "chat")) n.side_tab = 1;
    else return -1;
    return 1;
  }
  if ((arg = rest("chat="))) {
    auto send = slot<int (*)(void*, const char*)>(t, 80);
    if (!n.local_room || !send) return -1;
    return send(t->user_data, arg) == 0 ? 1 : -1;
  }
  if ((arg = rest("wait-chat="))) {
    int want;
    if (!number(arg, 1, 64, &want) || !slot<IntFn>(t, 81)) return -1;
    return ask(t, 81, 0) >= want ? 1 : 0;
  }
  if (!strcmp(command, "leave")) {
    if (!kui_netplay_in_room(m, t)) return -1;
    kui_netplay_leave_room(m, t);
    return 1;
  }
  if ((arg = rest("host="))) {
    auto create = slot<int (*)(void*, const char*, const char*, const char*, const LauncherSettings*, int, int)>(t, 13);
    // At most 95 characters are accepted, so the copy into address fits with its terminator.
    if (strlen(arg) >= 96 || !create || !kui_netplay_ready(m)) return -1;
    char address[96];
    kui_copy_str(address, sizeof address, arg);
    if (!kui_udp_port_free(kui_parse_port(address))) return -1;
    kui_netplay_push_match_settings(m, t);
    int players = kui_netplay_clamp_max_players(m);
    if (create(t->user_data, "Native LAN check", address, "", &m->settings, 1, players) != 0) return -1;
    // The model is marked as in a lobby only after create succeeded, so a failed attempt leaves
    // these fields alone.
    kui_netplay_set_lobby_state(m, 1);
    n.local_room = n.host_as_lan = 1;
    n.room_players = players;
    kui_copy_str(n.room_address, sizeof n.room_address, address);
    fprintf(stderr, "[dbg] netplay-host seated=%d auto=%d\n", ask(t, 16, 0), n.manual_delay ? 0 : 1);
    return 1;
  }
  if ((arg = rest("join="))) {
    auto join = slot<int (*)(void*, const char*, const char*, const char*)>(t, 14);
    if (!join || !kui_netplay_ready(m)) return -1;
    const char* comma = strchr(arg, ',');
    if (!comma || comma == arg) return -1;
    size_t host_len = static_cast<size_t>(comma - arg);
    // The limits follow the buffers: "lan:" plus 95 characters and the terminator fill room's 100
    // bytes, and 63 plus the terminator fill bind's 64. The part after the comma may be empty.
    if (host_len > 95 || strlen(comma + 1) > 63) return -1;
    char room[100], bind[64];
    snprintf(room, sizeof room, "lan:%.*s", static_cast<int>(host_len), arg);
    kui_copy_str(bind, sizeof bind, comma + 1);
    if (join(t->user_data, room, "", bind) != 0) return -1;
    kui_netplay_set_lobby_state(m, 1);
    n.local_room = n.host_as_lan = 1;
    n.room_players = kui_player_limit_for(m, true);
    snprintf(n.room_address, sizeof n.room_address, "%.*s", static_cast<int>(host_len), arg);
    return 1;
  }
  if ((arg = rest("wait-players="))) {
    int want;
    if (!number(arg, 2, 4, &want)) return -1;
    if (!kui_netplay_in_room(m, t) || !slot<IntFn>(t, 18)) return 0;
    // The count must match exactly, so 3 members do not satisfy a wait for 2. Spectators are
    // members of this count too.
    return ask(t, 18, 0) == want ? 1 : 0;
  }
  if ((arg = rest("wait-rtt="))) {
    int want;
    if (!number(arg, 0, 60000, &want)) return -1;
    if (!kui_netplay_in_room(m, t) || ask(t, 18, 0) <= 0) return 0;
    int peers = 0, rtt = -1, count = ask(t, 18, 0);
    for (int i = 0; i < count; ++i) {
      NetplayMemberInfo info;
      if (!kui_net_member_info(t, i, &info) || info.self) continue;
      ++peers;
      rtt = std::max(rtt, info.rtt_ms);
    }
    // The slowest peer decides: with peers at 30 and 80, a wait for 80 is met. Starting from -1,
    // even a wait for 0 needs a peer with a non-negative time.
    if (rtt < want || peers == 0) return 0;
    fprintf(stderr, "[dbg] netplay-room peers=%d rtt_ms=%d auto=%d delay=%d backend_delay=%d\n", peers, rtt,
            n.manual_delay ? 0 : 1, n.input_delay, ask(t, 32, -1));
    return 1;
  }
  if (!strcmp(command, "play")) {
    if (!kui_netplay_in_room(m, t)) return 0;
    RoomSummary s;
    kui_netplay_room_summary(m, t, &s);
    if (!s.is_host) return -1;
    // A refusal gives 0 rather than -1, since the reason may clear and the command can be tried
    // again. A guest gets -1 above.
    if (kui_room_play_refusal(s)) return 0;
    // The round trip is read before the settings are applied, while the delays in the log line are
    // read afterwards.
    int rtt = kui_netplay_max_peer_rtt(m, t);
    bool ok = kui_netplay_apply_match_settings(m, t);
    fprintf(stderr, "[dbg] netplay-start rtt_ms=%d auto=%d delay=%d backend_delay=%d rollback=%d\n", rtt,
            n.manual_delay ? 0 : 1, n.input_delay, ask(t, 32, -1), n.rollback);
    return ok ? 1 : -1;
  }
  if (!strcmp(command, "wait-start")) return 0;
  return -1;
}
