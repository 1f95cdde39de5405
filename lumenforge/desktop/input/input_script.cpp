// The --script runner: one step per guest frame.
#include "lumenforge/desktop/input/input_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/config/keymap.h"

namespace {
// The low 24 bits of a payload are two 12-bit pad words, port 1 in bits 0 to 11 and port 2 in bits
// 12 to 23, so type bits start at 24. A press has no type bit. The underlying type must be
// unsigned and 32 bits wide to hold bit 31.
enum : uint32_t {
  T_KEY = 1u << 24, T_QUIT = 1u << 25, T_DUMP = 1u << 26, T_UNTIL = 1u << 27, T_RESET = 1u << 28,
  T_FORCEPOKE = 1u << 29, T_POKE = 1u << 30, T_SLOT = 1u << 31
};
enum { WRAM_SIZE = 0x20000 };

// One parsed line. The type bit in payload decides which other fields mean something; delay and
// duration count calls of input_script_step.
struct ScriptEntry {
  uint32_t payload;  // type bit and payload
  int duration;
  int delay;
  unsigned address;
  std::vector<uint8_t> bytes;
  int width;
  bool negate;
  uint16_t value;
  int timeout;
  // Failed checks of an until so far; kept in the entry because the condition is tested again on
  // later steps.
  int waited;
  char dump_name[64];
  // A CMD_ number for a T_KEY entry; 0 marks the turbo switch, whose on/off state is bit 0 of
  // payload.
  int command;
  bool save;
};
// Bytes a forcepoke pins: they are written again at the start of every step until the script is
// freed.
struct Poke {
  unsigned address;
  std::vector<uint8_t> bytes;
};

std::vector<ScriptEntry> g_entries;
std::vector<Poke> g_pokes;
size_t g_pos = 0;
bool g_in_delay = true;
// Counts down the current entry's delay while g_in_delay is true, and its remaining duration
// afterwards.
int g_left = 0;
bool g_quit = false, g_error = false;
// What ended the run when g_error is set.
const char* g_error_reason = "script until timed out";
// Ports that some press line names, collected while loading, so the answer is complete before the
// first step.
unsigned g_ports = 0;
ScriptHost g_host = {};

uint8_t* wram() { return g_host.wram ? g_host.wram() : nullptr; }
unsigned frame() { return g_host.frame ? g_host.frame() : 0; }

// Immediate entries take no frame of their own: the step loop goes straight on to the next entry
// once one is done, so several can finish in one step.
bool is_immediate(const ScriptEntry& e) {
  return (e.payload & (T_UNTIL | T_DUMP | T_KEY | T_QUIT)) != 0 &&
         (e.payload & (T_SLOT | T_POKE | T_FORCEPOKE | T_RESET)) == 0;
}

// The single way to move the cursor: it re-arms the delay phase with the new entry's delay. A
// position one past the last entry is allowed and ends the script.
void enter_entry(size_t pos) {
  g_pos = pos;
  g_in_delay = true;
  g_left = pos < g_entries.size() ? g_entries[pos].delay : 0;
}

// A hexadecimal number that is the whole word: digits only, no sign or
// prefix, as many as it has; one past max counts as max.
bool parse_hex_u(const char* s, unsigned max, unsigned* out) {
  if (!s || !*s) return false;
  unsigned v = 0;
  for (; *s; s++) {
    const int d = hex_digit_value((unsigned char)*s);
    if (d < 0) return false;
    // The test asks whether v * 16 + d would pass max without computing it, so nothing wraps. With
    // max 0xFFFF, v 0x1000 and d 0, the limit is 0xFFF, so v becomes 0xFFFF; further digits keep
    // it there.
    v = v > (max - (unsigned)d) / 16 ? max : v * 16 + (unsigned)d;
  }
  *out = v;
  return true;
}
// Where a script address lies past work RAM, whatever its number.
constexpr unsigned kAddressMax = 0xFFFFFF;
}  // namespace

// The table is copied, so the caller's may go away afterwards; null empties every slot.
void input_script_set_host(const ScriptHost* host) {
  if (host)
    g_host = *host;
  else
    g_host = ScriptHost{};
}

const ScriptHost& input_script_host(void) { return g_host; }

bool script_dump_name_valid(const char* name) { return name && !strchr(name, '/'); }

// Turns button names joined by '+', ',' or '|' into a pad word, with an optional port prefix.
// "p2:a+b" gives 0x100 | 0x1 = 0x101, shifted by 12 to 0x101000. An unknown name is reported and
// left out, and the others still count.
uint32_t script_buttons(const char* text) {
  if (!text) return 0;
  int shift = 0;
  const char* p = text;
  if (!strncmp(p, "p1:", 3)) {
    p += 3;
  } else if (!strncmp(p, "p2:", 3)) {
    p += 3;
    shift = 12;
  }
  static const struct {
    const char* name;
    uint32_t bit;
  } kNames[] = {{"b", 0x1},    {"y", 0x2},     {"select", 0x4}, {"start", 0x8},
                {"up", 0x10},  {"down", 0x20}, {"left", 0x40},  {"right", 0x80},
                {"a", 0x100},  {"x", 0x200},   {"l", 0x400},    {"r", 0x800}};
  uint32_t bits = 0;
  for (;;) {
    const char* start = p;
    while (*p && *p != '+' && *p != ',' && *p != '|') p++;
    size_t n = (size_t)(p - start);
    // An empty name voids the whole text, so "a+" gives 0 and not the bit for a. The upper limit
    // leaves room for the terminator in name.
    if (n == 0 || n > 31) return 0;
    char name[32];
    memcpy(name, start, n);
    name[n] = 0;
    bool found = false;
    for (auto& k : kNames)
      if (!strcmp(name, k.name)) {
        bits |= k.bit;
        found = true;
      }
    if (!found) fprintf(stderr, "script: unknown button '%s'\n", name);
    if (!*p) break;
    p++;
  }
  return bits << shift;
}

uint8_t* hex_bytes(unsigned address, const char* text, int* length) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  if (n < 2 || n % 2) return nullptr;
  // Checked before allocating, in size_t so the sum cannot wrap. At address 0x1FFFF one byte fits;
  // two would end at 0x20001, past 0x20000.
  if ((size_t)address + n / 2 > WRAM_SIZE) return nullptr;
  uint8_t* out = (uint8_t*)malloc(n / 2);
  if (!out) return nullptr;
  for (size_t i = 0; i < n; i += 2) {
    int hi = hex_digit_value((unsigned char)text[i]);
    int lo = hex_digit_value((unsigned char)text[i + 1]);
    if (hi < 0 || lo < 0) {
      free(out);
      return nullptr;
    }
    out[i / 2] = (uint8_t)(hi << 4 | lo);
  }
  if (length) *length = (int)(n / 2);
  return out;
}

// An oversized address needs no check of its own here: parse_hex_u caps it at kAddressMax, which
// hex_bytes then refuses as past work RAM.
static bool bytes_entry(const char* addr_text, const char* hex, unsigned* address,
                        std::vector<uint8_t>* bytes) {
  if (!parse_hex_u(addr_text, kAddressMax, address)) return false;
  int len = 0;
  uint8_t* b = hex_bytes(*address, hex, &len);
  if (!b) return false;
  bytes->assign(b, b + len);
  free(b);
  return true;
}

bool input_script_load(const char* path) {
  // The old script goes first, so a failed open leaves no entries rather than the previous script.
  input_script_free();
  // A file or a pipe, read a line at a time whatever its size; a device or
  // a folder is a script that cannot be opened.
  FILE* f = path ? file_open_checked_stream_or_pipe(path, nullptr) : nullptr;
  if (!f) {
    fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
    return false;
  }
  char raw[256];
  int pending_delay = 0;
  while (fgets(raw, sizeof raw, f)) {
    char* hash = strchr(raw, '#');
    if (hash) *hash = 0;
    char line[256];
    snprintf(line, sizeof line, "%s", raw);
    size_t ll = strlen(line);
    while (ll && (line[ll - 1] == '\n' || line[ll - 1] == '\r')) line[--ll] = 0;
    char cmd[64] = "", a1[64] = "", a2[64] = "", a3[64] = "", a4[64] = "";
    if (sscanf(line, "%63s", cmd) < 1) continue;
    // Counts the arguments after the command word: "press a 10" gives 2. The 63-character limits
    // match the 64-byte buffers, and dump_name is as large as a1.
    int nargs = sscanf(line, "%63s %63s %63s %63s %63s", cmd, a1, a2, a3, a4) - 1;
    ScriptEntry e{};
    e.duration = 1;
    e.width = 1;
    bool add = true;
    if (!strcmp(cmd, "wait")) {
      // A wait makes no entry of its own. Waits add up and go to the next entry kept, so "wait 10"
      // and "wait 5" before a press give it a delay of 15; a skipped line in between does not lose
      // them.
      pending_delay += env_value_int(a1, 0);
      continue;
    } else if (!strcmp(cmd, "press")) {
      e.payload = script_buttons(a1) & 0xFFFFFF;
      // A duration that is not a number leaves the default one frame.
      if (nargs >= 2 && sscanf(a2, "%d", &e.duration) != 1) e.duration = 1;
      if (e.payload & 0xFFF) g_ports |= 1;
      if (e.payload & 0xFFF000) g_ports |= 2;
    } else if (!strcmp(cmd, "turbo")) {
      if (nargs == 1 && (!strcmp(a1, "on") || !strcmp(a1, "off"))) {
        e.payload = T_KEY | (!strcmp(a1, "on") ? 1u : 0u);
        e.command = 0;
      } else {
        fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", line);
        // With g_quit set at load time, input_script_step runs no entry at all, although the rest
        // of the file is still parsed.
        g_quit = g_error = true;
        add = false;
      }
    } else if (!strcmp(cmd, "screenshot")) {
      e.payload = T_KEY;
      e.command = CMD_SCREENSHOT;
    } else if (!strcmp(cmd, "renderer")) {
      if (nargs == 1 && !strcmp(a1, "toggle")) {
        e.payload = T_KEY;
        e.command = CMD_TOGGLE_RENDERER;
      } else {
        fprintf(stderr, "script: expected 'renderer toggle': %s\n", line);
        g_quit = g_error = true;
        add = false;
      }
    } else if (!strcmp(cmd, "loadstate") || !strcmp(cmd, "savestate")) {
      // A decimal slot, 0 when none is given; its low four bits name it.
      e.payload = T_SLOT | (unsigned(env_value_int(a1, 0)) & 15u);
      e.save = cmd[0] == 's';
    } else if (!strcmp(cmd, "reset")) {
      e.payload = T_RESET;
    } else if (!strcmp(cmd, "forcepoke") || !strcmp(cmd, "poke") || !strcmp(cmd, "pokefor")) {
      if (nargs < 2 || !bytes_entry(a1, a2, &e.address, &e.bytes)) continue;
      if (cmd[0] == 'f') {
        e.payload = T_FORCEPOKE;
      } else {
        e.payload = T_POKE;
        if (!strcmp(cmd, "pokefor")) {
          const int n = env_value_int(a3, 1);
          // At least one frame is needed, because the step leaves an entry with no duration left
          // before it writes anything.
          e.duration = n < 1 ? 1 : n;
        }
      }
    } else if (!strcmp(cmd, "until") || !strcmp(cmd, "until16")) {
      // Index 5 is the '1' of "until16", or the terminator of plain "until".
      e.width = cmd[5] == '1' ? 2 : 1;
      unsigned addr = 0, value = 0;
      // The last byte read must lie in work RAM: until16 accepts 0x1FFFE but not 0x1FFFF. The step
      // reads RAM at this address with no further check, so this test has to stay.
      bool ok = nargs >= 3 && parse_hex_u(a1, kAddressMax, &addr) && (!strcmp(a2, "==") || !strcmp(a2, "!=")) &&
                parse_hex_u(a3, 0xFFFF, &value) && addr + (unsigned)e.width - 1 <= 0x1FFFF;
      if (!ok) {
        fprintf(stderr, "script: bad %s line: %s\n", cmd, line);
        continue;
      }
      e.payload = T_UNTIL;
      e.address = addr;
      e.negate = a2[0] == '!';
      e.value = (uint16_t)value;
      e.timeout = env_value_int(a4, 36000);
    } else if (!strcmp(cmd, "dump")) {
      if (!script_dump_name_valid(a1)) {
        fprintf(stderr, "script: bad dump line: %s\n", line);
        continue;
      }
      e.payload = T_DUMP;
      snprintf(e.dump_name, sizeof e.dump_name, "%s", a1);
    } else if (!strcmp(cmd, "quit")) {
      e.payload = T_QUIT;
    } else {
      fprintf(stderr, "script: unknown command '%s'\n", cmd);
      continue;
    }
    if (!add) continue;
    e.delay = pending_delay;
    pending_delay = 0;
    g_entries.push_back(std::move(e));
  }
  fclose(f);
  if (!g_entries.empty()) fprintf(stderr, "script: loaded %d entries from '%s'\n", (int)g_entries.size(), path);
  // Needed even though the cursor is already at 0: it loads the first entry's delay, without which
  // a wait at the top of the script would be ignored.
  enter_entry(0);
  return true;
}

// Pokes are applied in the order they were added, so where two overlap the later one wins.
void forced_pokes_apply(void) {
  uint8_t* ram = wram();
  if (!ram) return;
  for (const Poke& p : g_pokes)
    if (p.address + p.bytes.size() <= WRAM_SIZE) memcpy(ram + p.address, p.bytes.data(), p.bytes.size());
}

// Advances the script by one frame and returns the pad word to hold for it, 0 when nothing is
// pressed. The loop repeats only after an immediate entry; every other path returns.
uint32_t input_script_step(void) {
  forced_pokes_apply();
  while (!g_quit && g_pos < g_entries.size()) {
    ScriptEntry& e = g_entries[g_pos];
    if (g_in_delay) {
      // A delay of 3 returns 0 on three steps, and the entry acts on the fourth.
      if (g_left > 0) {
        g_left--;
        return 0;
      }
      g_in_delay = false;
      g_left = e.duration;
    }
    if (is_immediate(e)) {
      if (e.payload & T_UNTIL) {
        uint8_t* ram = wram();
        unsigned v = 0;
        // The 16-bit form is little-endian: bytes 34 12 in RAM compare as 0x1234.
        if (ram) v = e.width == 2 ? (unsigned)(ram[e.address] | ram[e.address + 1] << 8) : ram[e.address];
        bool holds = e.negate ? v != e.value : v == e.value;
        if (!holds) {
          e.waited++;
          // The timeout is passed on the failed check after the last allowed one: with a timeout
          // of 2, the third failure ends the run.
          if (e.waited > e.timeout) {
            fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", frame(), e.address, e.timeout);
            g_quit = g_error = true;
          }
          return 0;
        }
        fprintf(stderr, "script f=%u until %05X ok after %d frames\n", frame(), e.address, e.waited);
      } else if (e.payload & T_DUMP) {
        const char* dir = desktop_getenv("DUMP_DIR");
        int r = g_host.dump ? g_host.dump(dir ? dir : "", e.dump_name) : -1;
        fprintf(stderr, "script f=%u dump %s %s\n", frame(), e.dump_name, r == 0 ? "ok" : "partial");
      } else if (e.payload & T_KEY) {
        if (e.command == 0) {
          bool on = e.payload & 1;
          if (g_host.set_turbo) g_host.set_turbo(on);
          fprintf(stderr, "script f=%u turbo %s\n", frame(), on ? "on" : "off");
        } else {
          if (g_host.hotkey) g_host.hotkey(e.command);
          if (e.command == CMD_SCREENSHOT)
            fprintf(stderr, "script f=%u screenshot requested\n", frame());
          else
            fprintf(stderr, "script f=%u renderer=%s\n", frame(),
                    g_host.renderer_is_new && !g_host.renderer_is_new() ? "reference" : "new");
        }
      } else if (e.payload & T_QUIT) {
        fprintf(stderr, "script f=%u quit\n", frame());
        g_quit = true;
      }
      enter_entry(g_pos + 1);
      continue;
    }
    // Leaving a timed entry uses a step with no buttons. "press a 2" returns a twice and then 0,
    // so two presses of the same button in a row are seen as separate presses; the next entry's
    // delay starts after this gap.
    if (g_left <= 0) {
      enter_entry(g_pos + 1);
      return 0;
    }
    g_left--;
    if (e.payload & T_SLOT) {
      int slot = (int)(e.payload & 15u);
      if (e.save) {
        // A state the script meant to keep and did not get: the run ends as failed.
        if (g_host.save_slot && !g_host.save_slot(slot)) {
          fprintf(stderr, "script f=%u savestate %d failed\n", frame(), slot);
          g_quit = g_error = true;
          g_error_reason = "script savestate failed";
        }
      } else {
        // A host without load_slot counts as loaded, so only a load that reports failure ends the
        // run.
        const bool loaded = !g_host.load_slot || g_host.load_slot(slot);
        if (g_host.after_state_load) g_host.after_state_load();
        if (!loaded) {
          // The rest of the script was written for the loaded state: the run ends as failed.
          fprintf(stderr, "script f=%u loadstate %d failed\n", frame(), slot);
          g_quit = g_error = true;
          g_error_reason = "script loadstate failed";
        }
      }
    } else if (e.payload & T_RESET) {
      host_log("console reset");
      if (g_host.reset) g_host.reset();
      if (g_host.after_state_load) g_host.after_state_load();
    } else if (e.payload & T_POKE) {
      // Runs on each step of the duration, so pokefor rewrites its bytes every frame, while poke
      // writes them once.
      uint8_t* ram = wram();
      if (ram && e.address + e.bytes.size() <= WRAM_SIZE) memcpy(ram + e.address, e.bytes.data(), e.bytes.size());
    } else if (e.payload & T_FORCEPOKE) {
      // Only registers the bytes; they reach RAM at the next forced_pokes_apply, normally at the
      // start of the next step.
      g_pokes.push_back({e.address, e.bytes});
    } else {
      return e.payload & 0xFFFFFF;
    }
    return 0;
  }
  return 0;
}

bool input_script_quit_requested(void) { return g_quit; }
bool input_script_failed(void) { return g_error; }
const char* input_script_failure(void) { return g_error_reason; }
unsigned input_script_ports(void) { return g_ports; }
int input_script_entry_count(void) { return (int)g_entries.size(); }

// Clears the script and its results but keeps g_host, so input_script_load can call it after the
// host is installed. Dropping the forced pokes stops the rewriting; bytes already in RAM stay as
// they are.
void input_script_free(void) {
  g_entries.clear();
  g_pokes.clear();
  g_pos = 0;
  g_in_delay = true;
  g_left = 0;
  g_quit = g_error = false;
  g_error_reason = "script until timed out";
  g_ports = 0;
}
