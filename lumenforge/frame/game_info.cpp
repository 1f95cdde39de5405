/*
 * Holds a caller-owned game record and reports its id, or "unknown" when there is none.
 */
#include "lumenforge/frame/game_info.h"

GameInfo* g_game_info = nullptr;

void game_info_bind(GameInfo* info) { g_game_info = info; }

const char* game_info_id() {
  if (g_game_info && g_game_info->id && g_game_info->id[0]) return g_game_info->id;
  return "unknown";
}
