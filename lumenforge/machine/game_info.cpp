/*
 * Keeps one borrowed record pointer; a null or empty id reads as "unknown".
 */
#include "lumenforge/machine/game_info.h"

void game_info_bind(GameInfo* info) { g_game_info = info; }

const char* game_info_id() {
  if (g_game_info && g_game_info->id && g_game_info->id[0]) return g_game_info->id;
  return "unknown";
}
