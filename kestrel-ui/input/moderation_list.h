// The netplay players the user ignores (chat hidden) or blocks (hidden everywhere,
// never matched), keyed by the lobby server's account id; the name beside it is
// only a label. Kept in moderation.ini, rewritten after every change.
#pragma once
#include <cstddef>
#include <cstdint>

enum { KUI_MODERATION_MAX = 512, KUI_MODERATION_HEADER_BYTES = 561 };
enum { KUI_MODERATION_IGNORED = 1, KUI_MODERATION_BLOCKED = 2 };

struct ModerationEntry {
  char id[40];
  char label[64];
  int32_t state;
};

void kui_moderation_load(const char* folder);
// 0 written; -1 nothing loaded yet, or the file could not be written whole.
int kui_moderation_save();
const ModerationEntry* kui_moderation_find(const char* id);
int kui_moderation_state(const char* id);
bool kui_moderation_is_listed(const char* id);
bool kui_moderation_is_blocked(const char* id);
// An id that the file could not hold as itself, or that would split the joined
// block list, is not added (false): one holding '=', ';' or a line feed, one that
// begins with '[' or '#', or one that begins or ends with a blank or a tab. A
// label loses its line breaks. Removal (state 0) takes any listed id. True when
// the list changed and was saved.
bool kui_moderation_set(const char* id, const char* label, int state);
int kui_moderation_count();
bool kui_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* state);
size_t kui_moderation_blocked_joined(char* buffer, size_t size);
