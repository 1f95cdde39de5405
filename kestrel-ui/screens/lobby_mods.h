// The room's mods: the host's pick of mod features for the lobby, and for the
// other players the lobby's mod list with the downloads from the host, each
// asked for by host, name, version and digest before anything is fetched.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LauncherModel;

struct NetplayLobbyModEntry {
  char id[96];
  char version[32];
  char label[64];
  int32_t installed;
  char status[96];
  int32_t built_in;
  int32_t reserved;
  char description[384];
};
static_assert(sizeof(NetplayLobbyModEntry) == 684 && offsetof(NetplayLobbyModEntry, installed) == 192 &&
              offsetof(NetplayLobbyModEntry, built_in) == 292 && offsetof(NetplayLobbyModEntry, description) == 300);

// Fetches entry i (slot 58) into a zeroed record and ends every text inside
// its field; false when the slot is missing or answers 0.
bool kui_net_lobby_mod_get(const NetplayServiceTable* t, int index, NetplayLobbyModEntry* out);
// The digest an entry's host-side lines carry ("sha256:" and 64 hex digits,
// given back in lower case), empty when none.
std::string kui_lobby_mod_digest(const NetplayLobbyModEntry& entry);
// The room host's name from the member list, "the host" when unknown.
std::string kui_lobby_host_name(const NetplayServiceTable* t);

// A download waits for the player's yes: one entry (index >= 0) or all the
// missing ones (index -1). Nothing is fetched before the answer.
struct LobbyModDownloadAsk {
  bool pending = false;
  int32_t index = -1;
  bool replaces = false;
  std::string text;
  // What was asked about, checked again before the download starts.
  std::vector<std::string> keys;  // "id\nversion\ndigest" per entry
};
extern LobbyModDownloadAsk kui_lobby_mod_ask;
// The question for one entry: the host, the mod, its version, its digest when
// known, and whether the installed copy is replaced.
std::string kui_lobby_mod_ask_text(const char* host, const NetplayLobbyModEntry& entry, bool replaces);
// Arms the question for entry i ("Get" / "Get again"), or for every missing
// entry ("Download All"); nothing is armed when there is nothing to ask about.
void kui_lobby_mod_ask_one(LauncherModel* m, NetplayServiceTable* t, int index);
void kui_lobby_mod_ask_all(LauncherModel* m, NetplayServiceTable* t);
// The answer: yes starts the download (slot 62 for one, 60 for all) when the
// entries still match what was asked, no drops it. True when a download began.
bool kui_lobby_mod_answer(LauncherModel* m, NetplayServiceTable* t, bool yes);

void draw_lobby_mods_dialog(LauncherModel* m, const LauncherTheme& theme, NetplayServiceTable* t, bool is_host);
// The download question's modal ("Download from the host?").
void draw_lobby_mod_download_ask(LauncherModel* m, const LauncherTheme& theme, NetplayServiceTable* t);
