#include "kestrel-ui/screens/lobby_view.h"

double kui_lobby_decline_until = 0;
void draw_lobby_view(LauncherModel*, const LauncherTheme&) {}
void draw_seat_table(LobbyViewContext&, const char*, const char*, int, int, int) {}
void draw_member_row(LauncherModel*, const LauncherTheme&, NetplayServiceTable*, const SeatTable&, int,
                     const SeatTable*, float, int, bool) {}
void kui_lobby_seat_drop(LauncherModel*, NetplayServiceTable*, const SeatTable*, int, const SeatTable&, int, int,
                         bool) {}
bool kui_lobby_side_pane_right(float w) { return w >= 920; }
bool kui_lobby_chat_unread(LauncherModel*, NetplayServiceTable*) { return false; }
void kui_lobby_view_reset() {}
