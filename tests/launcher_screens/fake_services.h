// Stand-ins for the host tables the screens talk to: a netplay service table
// whose slots the tests fill by number, and a Mods provider with features,
// options and resources held in vectors. Each records what was asked of it.
// Also an emoji renderer that paints one colour.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/screens/fonts.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace screens_test {

// A fresh folder under /tmp, named after the prefix; empty when it cannot be made.
inline std::string make_temp_dir(const char* prefix) {
  std::string t = std::string("/tmp/") + prefix + "_XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// An emoji renderer that paints every sequence one colour, at the asked size
// or a fixed side, and counts its calls.
struct SolidEmoji {
  int calls = 0;
  int side = 0;  // 0: the asked size
  uint8_t r = 230, g = 40, b = 30;
  static bool render(void* user, const char*, size_t, int px, int32_t* w, int32_t* h, std::vector<uint8_t>* pixels) {
    SolidEmoji* f = static_cast<SolidEmoji*>(user);
    ++f->calls;
    int s = f->side ? f->side : px;
    *w = *h = s;
    pixels->assign(static_cast<size_t>(s) * s * 4, 255);
    for (size_t i = 0; i < pixels->size(); i += 4) {
      (*pixels)[i] = f->r;
      (*pixels)[i + 1] = f->g;
      (*pixels)[i + 2] = f->b;
    }
    return true;
  }
};

// SolidEmoji as the launcher's emoji renderer with 18-pixel glyphs and an empty
// glyph table, for the life of the object; then no renderer and no glyphs.
struct SolidEmojiInstalled {
  SolidEmoji solid;
  SolidEmojiInstalled() {
    KuiEmojiRenderer r{&solid, SolidEmoji::render};
    kui_set_emoji_renderer(&r);
    clear();
    kui_emoji_glyph_px = 18;
  }
  ~SolidEmojiInstalled() {
    kui_set_emoji_renderer(nullptr);
    clear();
    kui_emoji_glyph_px = 0;
  }
  static void clear() {
    kui_emoji_glyphs.clear();
    kui_emoji_glyph_bytes = 0;
  }
};

struct FakeNet {
  NetplayServiceTable table{};
  // What the slots answer.
  int connected = 0, in_room = -1, is_host = 0, launch_ready = 0, rollback_answer = -1;
  int join_result = 0, create_result = 0, start_result = 0;
  std::vector<std::vector<uint8_t>> members;  // 424-byte records
  std::vector<std::vector<uint8_t>> rooms;    // 240-byte records
  std::vector<std::vector<uint8_t>> address_rows;
  std::vector<std::string> mod_names;
  std::vector<uint8_t> launch;  // 248 bytes; empty: none
  std::string last_error, lobby_url_answer;
  // What was asked.
  std::vector<std::string> calls;
  std::string block_list, joined_room, joined_password, joined_bind, created_address, created_password, lobby_url;
  int block_list_sends = 0, input_delay = -1, prediction = -1, start_option = -1, launch_taken = 0, cleared = 0;
  int created_players = 0, created_lan = -1;

  FakeNet() { table.user_data = this; }
  template <typename Fn>
  void set(int slot, Fn fn) {
    if (slot <= 0 || slot * sizeof(void*) >= sizeof table) return;  // not a slot of this table
    void* word = reinterpret_cast<void*>(fn);
    memcpy(reinterpret_cast<char*>(&table) + slot * sizeof(void*), &word, sizeof word);
  }
  static FakeNet& of(void* u) { return *static_cast<FakeNet*>(u); }
  // Offers the slots the launcher's netplay screens use.
  void offer_all();
  void add_member(int seat, const char* name, bool self, int rtt, bool ready = true, bool host = false);
  // The room's one mod, "Widescreen" (feature id mod_feature), needs the
  // player's files of its resource "rom".
  void offer_file_needing_mod(const char* feature);
  std::string mod_feature;
};

inline void FakeNet::offer_file_needing_mod(const char* feature) {
  mod_feature = feature;
  set(57, +[](void*) { return 1; });
  set(58, +[](void* u, int, void* out) {
    char* o = static_cast<char*>(out);
    snprintf(o, 128, "%s", of(u).mod_feature.c_str());
    strcpy(o + 128, "Widescreen");
    int one = 1;
    memcpy(o + 192, &one, 4);
    strcpy(o + 492, "rom");
    return 1;
  });
}

inline void FakeNet::add_member(int seat, const char* name, bool self, int rtt, bool ready, bool host) {
  std::vector<uint8_t> r(424, 0);
  memcpy(&r[0], &seat, 4);
  strncpy(reinterpret_cast<char*>(&r[4]), name, 103);
  int one = 1;
  if (ready) memcpy(&r[108], &one, 4);
  if (host) memcpy(&r[112], &one, 4);
  memcpy(&r[116], &rtt, 4);
  if (self) memcpy(&r[120], &one, 4);
  members.push_back(r);
}

inline void FakeNet::offer_all() {
  set(1, +[](void* u) -> const char* { return of(u).lobby_url_answer.c_str(); });
  set(2, +[](void* u, const char* url) { of(u).lobby_url = url; });
  set(3, +[](void* u) { of(u).calls.push_back("connect"); });
  set(4, +[](void* u) { return of(u).connected; });
  set(5, +[](void* u) { of(u).calls.push_back("poll"); });
  set(8, +[](void* u) { of(u).calls.push_back("refresh"); });
  set(10, +[](void* u, int i, void* out) {
    if (i < 0 || i >= static_cast<int>(of(u).rooms.size())) return 0;
    memcpy(out, of(u).rooms[i].data(), 240);
    return 1;
  });
  set(13, +[](void* u, const char*, const char* address, const char* password, const LauncherSettings*, int lan,
             int players) {
    FakeNet& f = of(u);
    f.created_address = address;
    f.created_password = password;
    f.created_lan = lan;
    f.created_players = players;
    return f.create_result;
  });
  set(14, +[](void* u, const char* room, const char* password, const char* bind) {
    FakeNet& f = of(u);
    f.joined_room = room;
    f.joined_password = password;
    f.joined_bind = bind;
    return f.join_result;
  });
  set(15, +[](void* u) { of(u).calls.push_back("leave"); });
  set(17, +[](void* u) { return of(u).is_host; });
  set(18, +[](void* u) { return static_cast<int>(of(u).members.size()); });
  set(19, +[](void* u, int i, void* out) {
    if (i < 0 || i >= static_cast<int>(of(u).members.size())) return 0;
    memcpy(out, of(u).members[i].data(), 424);
    return 1;
  });
  set(23, +[](void* u, int v) { of(u).start_option = v; });
  set(24, +[](void* u, const LauncherSettings*) { return of(u).start_result; });
  set(25, +[](void* u) { return of(u).launch_ready; });
  set(26, +[](void* u) { ++of(u).launch_taken; });
  set(27, +[](void* u, void* out) {
    FakeNet& f = of(u);
    if (f.launch.empty()) return 0;
    memcpy(out, f.launch.data(), 248);
    return 1;
  });
  set(28, +[](void* u, int i, void* out) {
    if (i < 0 || i >= static_cast<int>(of(u).address_rows.size())) return 0;
    memcpy(out, of(u).address_rows[i].data(), 128);
    return 1;
  });
  set(30, +[](void* u) -> const char* { return of(u).last_error.c_str(); });
  set(31, +[](void* u) {
    ++of(u).cleared;
    of(u).last_error.clear();
  });
  set(33, +[](void* u, int v) { of(u).input_delay = v; });
  set(39, +[](void* u) { return of(u).rollback_answer < 0 ? 1 : of(u).rollback_answer; });
  set(40, +[](void* u, int) {});
  set(42, +[](void* u, int v) { of(u).prediction = v; });
  set(57, +[](void* u) { return static_cast<int>(of(u).mod_names.size()); });
  set(58, +[](void* u, int i, void* out) {
    if (i < 0 || i >= static_cast<int>(of(u).mod_names.size())) return 0;
    strncpy(static_cast<char*>(out) + 128, of(u).mod_names[i].c_str(), 63);
    return 1;
  });
  set(99, +[](void* u, const char* names) {
    of(u).block_list = names;
    ++of(u).block_list_sends;
  });
}

// A model of a snes host with the given tables; the game image counts as chosen.
inline std::unique_ptr<LauncherModel> make_model(NetplayServiceTable* net, KestrelLauncherCModProvider* mods,
                                                 bool image = true,
                                                 const KestrelLauncherCNetplayHooks* netplay_hooks = nullptr) {
  LauncherHostConfig host{};
  host.netplay_enabled = net != nullptr;
  host.netplay_services = net;
  host.netplay_hooks = netplay_hooks;
  host.mod_provider = mods;
  host.mouse_bindings_allowed = 1;  // as the desktop host does
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  if (image) {
    m->image_selected = true;
    strcpy(m->image_path, "/games/starward.sfc");
  }
  return m;
}

}  // namespace screens_test
