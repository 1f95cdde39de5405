// The two input scripts on arbitrary text: --script (run for up to 600 frames
// against a host whose work RAM is an exactly sized 128 KiB buffer, so any read or
// write beside it is caught) and --input-script (read, then its pads queried over
// the frames its lines name, each pad word compared with a second reading of
// the file written here from the format's description). A --script dump only
// ever asks for a name that cannot leave its folder; a refused script leaves
// nothing loaded.
//
// Input: one byte (bit 0 set: --input-script), then the script text.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/desktop/capture/input_file.h"
#include "lumenforge/desktop/input/input_script.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_script", what); }

// ---- The second reading of an --input-script file ----
struct Entry {
  uint64_t frame;  // saturated: a frame past the range is never reached
  int player;
  uint16_t mask;
};

uint16_t button_bit(const std::string& name) {
  static const char* const kNames[12] = {"B", "Y", "SELECT", "START", "UP", "DOWN",
                                         "LEFT", "RIGHT", "A", "X", "L", "R"};
  for (int i = 0; i < 12; i++) {
    const size_t n = strlen(kNames[i]);
    if (name.size() != n) continue;
    bool same = true;
    for (size_t k = 0; k < n && same; k++) same = (name[k] & ~0x20) == kNames[i][k];
    if (same) return uint16_t(1u << i);
  }
  return 0;
}

// Lines are read 511 characters at most at a time (a longer line goes on as the
// next one); a line's text ends at its first NUL; "#" starts a comment; button
// names end at the line's end.
std::vector<Entry> second_reading(const std::string& text) {
  std::vector<Entry> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && end - at < 511 && text[end] != '\n') end++;
    if (end < text.size() && text[end] == '\n' && end - at < 511) end++;
    std::string line = text.substr(at, end - at);
    at = end;
    line = line.substr(0, line.find('\0'));
    line = line.substr(0, line.find('#'));
    size_t i = 0;
    auto blanks = [&] {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    };
    auto digit = [&](size_t k) { return k < line.size() && line[k] >= '0' && line[k] <= '9'; };
    blanks();
    if (!digit(i)) continue;
    uint64_t frame = 0;
    for (; digit(i); i++) frame = frame > 1000000000000000000ull ? frame : frame * 10 + uint64_t(line[i] - '0');
    blanks();
    int player = 0;
    if (digit(i) && i + 1 < line.size() && line[i + 1] == ':') {
      if (line[i] < '1' || line[i] > '4') continue;
      player = line[i] - '1';
      i += 2;
      blanks();
    }
    uint16_t mask = 0;
    if (i >= line.size() || line[i] != '-') {
      const size_t stop = std::min(line.find('\n', i), line.find('\r', i));
      std::string name;
      for (size_t k = i; k <= std::min(stop, line.size()); k++) {
        const bool sep = k == std::min(stop, line.size()) || line[k] == '+' || line[k] == ' ' || line[k] == '\t';
        if (!sep) {
          name += line[k];
          continue;
        }
        if (!name.empty()) mask |= button_bit(name);
        name.clear();
      }
    }
    out.push_back({frame, player, mask});
  }
  return out;
}

// The words the second reading allows for a player at frame n: the masks of the
// player's latest frame at or before n (entries of one frame and player may
// apply in either order), or 0 when none has been reached.
bool word_allowed(const std::vector<Entry>& entries, int player, unsigned n, uint16_t word) {
  bool any = false;
  uint64_t latest = 0;
  for (const Entry& e : entries)
    if (e.player == player && e.frame <= n && (!any || e.frame > latest)) {
      any = true;
      latest = e.frame;
    }
  if (!any) return word == 0;
  for (const Entry& e : entries)
    if (e.player == player && e.frame == latest && e.mask == word) return true;
  return false;
}

uint8_t* g_wram = nullptr;
unsigned g_frame = 0;

const ScriptHost kHost = {
    [] { return g_wram; },
    [] { return g_frame; },
    [](int) {},
    [](const char*) -> uint16_t { return 1; },
    [] { return false; },
    [](int slot) {
      if (slot < 0 || slot > 15) fault("save slot out of range");
      return true;
    },
    [](int slot) {
      if (slot < 0 || slot > 15) fault("load slot out of range");
      return true;
    },
    [] {},
    [] {},
    [](const char*, const char* name) {
      if (!script_dump_name_valid(name)) fault(std::string("dump under an unsafe name: ") + name);
      return 0;
    },
    [](bool) {},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path path = fuzzwork::dir("fuzz-script") / "script.txt";
  if (!fuzzwork::write(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1))) fault("cannot write");
  if (data[0] & 1) {
    if (input_file_load(path.c_str())) {
      const std::vector<Entry> entries = second_reading(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
      if (input_file_active() != !entries.empty()) fault("the input file's entries differ from a second reading");
      for (unsigned n = 0; n < 100000; n += 1 + n / 3) {
        const uint32_t pads = input_file_pads(n);
        if (!word_allowed(entries, 0, n, uint16_t(pads & 0xFFF)) || !word_allowed(entries, 1, n, uint16_t(pads >> 12)))
          fault("pads " + std::to_string(pads) + " at frame " + std::to_string(n) + " differ from a second reading");
        for (int p = -1; p <= 4; p++) {
          const uint16_t word = input_file_pad(p, n);
          if (p < 0 || p > 3 ? word != 0 : !word_allowed(entries, p, n, word))
            fault("player " + std::to_string(p) + " at frame " + std::to_string(n) + " differs from a second reading");
        }
      }
    } else if (input_file_active()) {
      fault("a refused input file left lines behind");
    }
    input_file_free();
    return 0;
  }
  g_wram = static_cast<uint8_t*>(std::calloc(1, 128 * 1024));
  g_frame = 0;
  input_script_set_host(&kHost);
  if (!input_script_load(path.c_str())) {
    if (input_script_entry_count() != 0) fault("a refused script left entries behind");
  } else {
    for (; g_frame < 600 && !input_script_quit_requested(); g_frame++) input_script_step();
    input_script_ports();
    input_script_failed();
  }
  input_script_free();
  input_script_set_host(nullptr);
  std::free(g_wram);
  g_wram = nullptr;
  return 0;
}
