// The netplay chat box (server chat and room chat) and the right-click menu
// on player names.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/screen_fields.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct ImGuiInputTextCallbackData;

struct ChatSource {
  void* user;
  int (*send)(void* user, const char* text);
  int (*count)(void* user);
  int (*get)(void* user, int index, void* message);
};

struct NetplayChatMessage {
  char sender[64];
  char line_id[40];
  char account[40];
  char text[256];
  int32_t own, system, serial;
};
static_assert(sizeof(NetplayChatMessage) == 412 && offsetof(NetplayChatMessage, text) == 144 &&
              offsetof(NetplayChatMessage, own) == 400);

bool kui_chat_message_get(const ChatSource& source, int index, NetplayChatMessage* out);
ChatSource kui_chat_source(const NetplayServiceTable* t, int send_slot);

void draw_chat_box(LauncherModel* m, const LauncherTheme& theme, const ChatSource& source, const char* id,
                   const char* title, const char* empty_text, const char* hint, const char* unavailable,
                   char* input, size_t input_size, int32_t* last_serial, bool* refocus);
void draw_lobby_chat(LauncherModel* m, const LauncherTheme& theme, NetplayServiceTable* t, bool in_tab);
int kui_chat_input_filter(ImGuiInputTextCallbackData* data);
// Sends the input's line (spaces trimmed); true when it went.
bool kui_chat_send(LauncherModel* m, const ChatSource& source, char* input, size_t input_size,
                   const char* unavailable);
void draw_player_menu(LauncherModel* m, const LauncherTheme& theme, const char* account, const char* name,
                      const char* line_id);

// The chat boxes' input states are the model's (LauncherModel ui.net.room_chat
// and ui.net.server_chat).
