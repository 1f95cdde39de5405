#include "kestrel-ui/screens/netplay_chat.h"

KuiChatInput kui_room_chat, kui_server_chat;
bool kui_chat_message_get(const ChatSource&, int, NetplayChatMessage*) { return false; }
ChatSource kui_chat_source(const NetplayServiceTable*, int) { return {}; }
void draw_chat_box(LauncherModel*, const LauncherTheme&, const ChatSource&, const char*, const char*, const char*,
                   const char*, const char*, char*, size_t, int32_t*, bool*) {}
void draw_lobby_chat(LauncherModel*, const LauncherTheme&, NetplayServiceTable*, bool) {}
int kui_chat_input_filter(ImGuiInputTextCallbackData*) { return 0; }
bool kui_chat_send(LauncherModel*, const ChatSource&, char*, size_t, const char*) { return false; }
void draw_player_menu(LauncherModel*, const LauncherTheme&, const char*, const char*, const char*) {}
