// The lobby view of a joined room: the seat tables with drag and drop, the
// notes about swaps, cards and BIOS, the side pane with chat or cartridges,
// and the room's dialogs ("Lobby Settings", "Swap seats?", "Game ROM needed",
// "Lobby Mods", "Mod files needed").
#pragma once
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/screens/netplay_room.h"

#include <string>

struct LauncherModel;

struct SeatTable {
  const NetplayMemberInfo* members;
  const bool* occupied;
  int32_t count;
  int32_t base;
  bool spectators;
  const char* prefix;  // "P" or "S"
};

struct LobbyViewContext {
  LauncherModel* m;
  const LauncherTheme* theme;
  NetplayServiceTable* t;
  SeatTable tables[3];
  int32_t table_count;
  bool local_is_host;
};

void draw_lobby_view(LauncherModel* m, const LauncherTheme& theme);
void draw_seat_table(LobbyViewContext& view, const char* id, const char* title, int table, int first_row,
                     int row_count);
void draw_member_row(LauncherModel* m, const LauncherTheme& theme, NetplayServiceTable* t, const SeatTable& table,
                     int row, const SeatTable* tables, float line_height, int table_count, bool local_is_host);
// A drop of global seat `from` onto row `row` of table `to`.
void kui_lobby_seat_drop(LauncherModel* m, NetplayServiceTable* t, const SeatTable* tables, int table_count,
                         const SeatTable& to, int row, int from, bool local_is_host);
// The status cell's tooltip of a seated member (lines joined by "\n"; empty
// for none): the spectators' sync note, the not-ready note, the files still
// to select and the BIOS information.
std::string kui_lobby_member_tip(const NetplayMemberInfo& e, bool spectators);
// The BIOS note of a PlayStation room over its occupied player seats: 0 none
// (no host seated), 1 the host uses OpenBIOS or gave no BIOS information,
// 2 every seated member has the retail dump, 3 someone lacks it.
int kui_lobby_bios_note(const NetplayMemberInfo* seats, const bool* taken, int seat_count);
// The side pane sits to the right from this width on.
bool kui_lobby_side_pane_right(float width);
// The Chat tab's unread mark from the room chat (slots 81, 82).
bool kui_lobby_chat_unread(LauncherModel* m, NetplayServiceTable* t);
// Seat requests are declined without asking until this GUI time.
extern double kui_lobby_decline_until;
void kui_lobby_view_reset();
