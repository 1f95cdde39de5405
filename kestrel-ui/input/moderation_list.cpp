// moderation.ini.
#include "kestrel-ui/input/moderation_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/line_reader.h"

namespace {

// Keeps the ignored and blocked players in one fixed table in memory and mirrors it to
// moderation.ini. kui_moderation_load must run first: it sets the path and fills the table, and
// until then a save is refused. Lookups read the table alone, while kui_moderation_set changes it
// and rewrites the whole file from it, so comments or unknown sections added by hand do not
// survive a save. After a load that could not read the file, saving stays refused until a later
// load gets through.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
// The -1 leaves out the terminator. A change to the header text needs the constant changed with
// it.
static_assert(sizeof kHeader - 1 == KUI_MODERATION_HEADER_BYTES, "moderation header length");

ModerationEntry g_list[KUI_MODERATION_MAX];
int g_count = 0;
char g_path[1024] = "";
bool g_loaded = false;
bool g_unreadable = false;  // the file exists but could not be read: never replaced

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) b--;
  return s.substr(a, b - a);
}

// A label without line breaks, cut to 63 bytes.
void put_label(char* dst, const char* src) {
  size_t n = 0;
  for (const char* p = src; p && *p && n < 63; p++)
    if (*p != '\n' && *p != '\r') dst[n++] = *p;
  dst[n] = 0;
}

// Whether an id can be written as an entry: read back as itself (no '=', no line
// feed, no leading '[' or '#', no blank or tab the reader trims at either end) and
// kept whole in the ';'-joined block list.
bool id_writable(const char* id) {
  const size_t n = strlen(id);
  if (!n || strpbrk(id, "=;\n") || strchr("[# \t", id[0]) || strchr(" \t\r", id[n - 1])) return false;
  return true;
}

int index_of(const char* id) {
  if (!id || !*id) return -1;
  for (int i = 0; i < g_count; i++)
    if (strcmp(g_list[i].id, id) == 0) return i;
  return -1;
}

}  // namespace

void kui_moderation_load(const char* folder) {
  g_count = 0;
  g_loaded = true;
  snprintf(g_path, sizeof g_path, "%s/moderation.ini", (folder && *folder) ? folder : ".");
  int state = 0;
  bool known = false;
  // This file is the launcher's own, written with its header first: a
  // byte-order mark is kept as part of the first line.
  int r = kui_file_buffer_lines(g_path, 512, [&](const std::string& piece) {
    std::string line = trim(piece);
    if (!line.empty() && line[0] == '[') {
      // An unknown section gives state 0, so its entries are skipped until a known heading comes.
      state = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
      known = true;
      return;
    }
    if (line.empty() || line[0] == '#' || line[0] == ';' || !known || state == 0) return;
    if (g_count >= KUI_MODERATION_MAX) return;
    // Without '=', eq is npos and substr takes the whole line: a bare id is an entry with an empty
    // label.
    size_t eq = line.find('=');
    std::string id = trim(line.substr(0, eq));
    std::string label = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
    // 39 bytes and the terminator fill ModerationEntry::id. A longer id is dropped, as cutting it
    // could make it equal to another account's.
    if (id.empty() || id.size() > 39) return;
    ModerationEntry& e = g_list[g_count++];
    snprintf(e.id, sizeof e.id, "%s", id.c_str());
    snprintf(e.label, sizeof e.label, "%s", label.c_str());
    e.state = state;
  });
  // A file that could not be read to its end gives an empty list, even where
  // some entries came before the failure.
  g_unreadable = r == KUI_FILE_UNREADABLE;
  if (g_unreadable) g_count = 0;
}

int kui_moderation_save() {
  if (!g_loaded || g_unreadable) return -1;
  std::string out = kHeader;
  for (int state = 1; state <= 2; state++) {
    bool head = false;
    for (int i = 0; i < g_count; i++) {
      if (g_list[i].state != state) continue;
      if (!head) {
        out += state == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
        head = true;
      }
      out += std::string(g_list[i].id) + " = " + g_list[i].label + "\n";
    }
  }
  return kui_file_rewrite(g_path, out) ? 0 : -1;
}

// Points into g_list. A removal moves the last entry into the freed place and a load refills the
// table, so the pointer must not be kept across either.
const ModerationEntry* kui_moderation_find(const char* id) {
  int i = index_of(id);
  return i < 0 ? nullptr : &g_list[i];
}
int kui_moderation_state(const char* id) {
  const ModerationEntry* e = kui_moderation_find(id);
  return e ? e->state : 0;
}
bool kui_moderation_is_listed(const char* id) { return kui_moderation_state(id) != 0; }
bool kui_moderation_is_blocked(const char* id) { return kui_moderation_state(id) == 2; }

bool kui_moderation_set(const char* id, const char* label, int state) {
  if (!id || !*id) return false;
  char cut[40];
  snprintf(cut, sizeof cut, "%s", id);
  int i = index_of(cut);
  if (state == 0) {
    if (i < 0) return false;
    // The last entry fills the gap, which keeps the table dense but changes its order. Removing
    // the last entry copies it onto itself.
    g_list[i] = g_list[--g_count];
  } else {
    if (!id_writable(cut)) return false;
    if (i < 0) {
      if (g_count >= KUI_MODERATION_MAX) return false;
      i = g_count++;
      memset(&g_list[i], 0, sizeof g_list[i]);
      memcpy(g_list[i].id, cut, sizeof cut);
    }
    // A null or empty label leaves the stored one, so a change of state alone does not lose the
    // name.
    if (label && *label) put_label(g_list[i].label, label);
    g_list[i].state = state;
  }
  // A failed save leaves the change in memory, so false does not mean the table is as before.
  return kui_moderation_save() == 0;
}

int kui_moderation_count() { return g_count; }

bool kui_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* state) {
  if (index < 0 || index >= g_count) return false;
  if (id && id_size) snprintf(id, id_size, "%s", g_list[index].id);
  if (label && label_size) snprintf(label, label_size, "%s", g_list[index].label);
  if (state) *state = g_list[index].state;
  return true;
}

// Returns the length the full list needs, without the terminator, even where buffer is null or too
// small. With blocked ids "ab" and "cde" that is 6: size 7 holds "ab;cde", while size 6 gets "ab"
// alone, because 2 + 1 + 3 + 1 is over 6.
size_t kui_moderation_blocked_joined(char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  size_t total = 0, written = 0;
  bool full = false;
  for (int i = 0; i < g_count; i++) {
    if (g_list[i].state != 2) continue;
    size_t n = strlen(g_list[i].id);
    size_t sep = total ? 1 : 0;
    total += sep + n;
    if (!buffer || full) continue;
    if (written + sep + n + 1 > size) {
      // Stays set, so a shorter id further on cannot slip in after one that was left out; total
      // goes on counting.
      full = true;
      continue;
    }
    if (sep) buffer[written++] = ';';
    memcpy(buffer + written, g_list[i].id, n + 1);
    written += n;
  }
  return total;
}
