// The frame-indexed input file of --input-script: "<frame> [<player>:]<buttons>"
// lines, "-" for none, applied from their frame on.
#include "lumenforge/desktop/capture/input_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lumenforge/base/checked_file_read.h"

namespace {
// One script line: from this frame on, the player (0 to 3) holds exactly the buttons in mask,
// until a later entry for that player replaces it.
struct InputFileEntry {
  int64_t frame;
  int32_t player;
  uint16_t mask;
};
std::vector<InputFileEntry> g_input;
// Entries before the cursor are already applied to g_input_words. It only moves forward, so frames
// must be asked for in rising order; going back needs a new load.
size_t g_input_cursor = 0;
uint16_t g_input_words[4];
}  // namespace

// The bit is the name's place in the table: START, at index 3, gives 0x0008. The length is
// compared too because name points into the line and is not terminated. An unknown name gives 0
// and so adds no button.
static uint16_t input_button(const char* name, size_t n) {
  static const char* const kNames[12] = {"B",     "Y",    "SELECT", "START", "UP", "DOWN",
                                         "LEFT",  "RIGHT", "A",     "X",     "L",  "R"};
  for (int i = 0; i < 12; i++)
    if (strlen(kNames[i]) == n && strncasecmp(name, kNames[i], n) == 0) return (uint16_t)(1u << i);
  return 0;
}

bool input_file_load(const char* path) {
  g_input.clear();
  g_input_cursor = 0;
  memset(g_input_words, 0, sizeof g_input_words);
  // A file or a pipe, read a line at a time whatever its size; a device or
  // a folder is a script that cannot be opened.
  FILE* f = path ? file_open_checked_stream_or_pipe(path, nullptr) : nullptr;
  if (!f) return false;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p < '0' || *p > '9') continue;
    int64_t frame = 0;
    // A frame past the 64-bit range is never reached.
    for (; *p >= '0' && *p <= '9'; p++)
      frame = frame > (INT64_MAX - (*p - '0')) / 10 ? INT64_MAX : frame * 10 + (*p - '0');
    while (*p == ' ' || *p == '\t') p++;
    int player = 0;
    // "2:" selects index 1; without a prefix the line is for index 0. A prefix outside 1 to 4
    // drops the whole line.
    if (*p >= '0' && *p <= '9' && p[1] == ':') {
      if (*p < '1' || *p > '4') continue;
      player = *p - '1';
      p += 2;
      while (*p == ' ' || *p == '\t') p++;
    }
    uint16_t mask = 0;
    if (*p != '-') {
      while (*p && *p != '\n' && *p != '\r') {
        while (*p == '+' || *p == ' ' || *p == '\t') p++;
        const char* start = p;
        while (*p && *p != '+' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
        if (p > start) mask |= input_button(start, (size_t)(p - start));
      }
    }
    g_input.push_back({frame, player, mask});
  }
  bool bad = ferror(f) != 0;
  fclose(f);
  // A read error discards the entries read so far, so a truncated script is never played.
  if (bad) {
    g_input.clear();
    return false;
  }
  // Stable, so of two lines with the same frame and player the later one in the file is applied
  // last and wins.
  std::stable_sort(g_input.begin(), g_input.end(), [](const InputFileEntry& a, const InputFileEntry& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.player < b.player;
  });
  return true;
}

bool input_file_active(void) { return !g_input.empty(); }

static void input_apply(unsigned n) {
  // Catches up on every entry due by frame n, so skipped frames lose no change.
  while (g_input_cursor < g_input.size() && g_input[g_input_cursor].frame <= (int64_t)n) {
    const InputFileEntry& e = g_input[g_input_cursor++];
    g_input_words[e.player] = e.mask;
  }
}

uint32_t input_file_pads(unsigned n) {
  input_apply(n);
  // The second player's word starts at bit 12: B (0x001) for the first and A+START (0x108) for the
  // second give 0x108001.
  return (uint32_t)g_input_words[1] << 12 | g_input_words[0];
}

uint16_t input_file_pad(int player, unsigned n) {
  if (player < 0 || player > 3) return 0;
  input_apply(n);
  return g_input_words[player];
}

void input_file_free(void) {
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<InputFileEntry>().swap(g_input);
  g_input_cursor = 0;
}
