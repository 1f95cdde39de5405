// What the generator's walk made of each compiled entry (the file it writes
// with --manifest beside the generated units): the translated PCs, the
// guarded instructions, the call sites, the return-mode checks after calls,
// the fixed hand-overs, the tail jumps and other exits, and the jumps back to
// the entry's own start. Tests read it to check the shape of a translation
// without running it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace manifest {

struct Site {
  uint32_t at = 0;      // the instruction (or the exit's site)
  uint32_t target = 0;  // callee, tail-jump target or exit address
  std::string how;      // call: "bridge" or "compiled:<modes>"; tail: the mode; exit: why it hands over
};

struct Entry {
  std::string name;  // bank_BB_AAAA_MmXx
  uint32_t address = 0;
  std::string mode;
  std::string unit;
  std::set<uint32_t> pcs;
  std::map<uint32_t, std::vector<std::string>> guards;  // pc -> guard kinds
  std::vector<Site> calls;
  std::vector<uint32_t> return_checks;  // return addresses whose mode a call site tests
  std::vector<Site> handovers;          // at = target = the pc, how = why
  std::vector<Site> tails;
  std::vector<Site> exits;
  std::vector<uint32_t> loops;  // jumps and branches back to the entry's own start
  // Plain absolute (16-bit operand, bank from DB) and long (24-bit) data
  // accesses: at = the instruction, target = the operand, how = "abs"/"long".
  std::vector<Site> constants;

  bool holds(uint32_t lo, uint32_t hi) const {
    for (uint32_t a : pcs)
      if (a >= lo && a <= hi) return true;
    return false;
  }
  std::vector<uint32_t> call_targets() const {
    std::vector<uint32_t> out;
    for (const Site& s : calls) out.push_back(s.target);
    return out;
  }
};

inline uint32_t parse_address(const std::string& t) {
  unsigned bank = 0, off = 0;
  if (sscanf(t.c_str(), "%x:%x", &bank, &off) != 2) return 0xFFFFFFFFu;
  return bank << 16 | off;
}

// name -> entry; empty when the file is missing.
inline std::map<std::string, Entry> load(const std::string& path) {
  std::map<std::string, Entry> out;
  std::ifstream f(path);
  std::string line;
  Entry* cur = nullptr;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "entry") {
      Entry e;
      std::string addr, unit;
      in >> e.name >> addr >> e.mode >> unit;
      e.address = parse_address(addr);
      if (unit.rfind("unit=", 0) == 0) e.unit = unit.substr(5);
      cur = &(out[e.name] = e);
      continue;
    }
    if (!cur) continue;
    std::string a, b, c;
    if (kind == "pcs") {
      while (in >> a) cur->pcs.insert(parse_address(a));
    } else if (kind == "guard") {
      in >> a >> b;
      std::vector<std::string> kinds;
      std::stringstream ks(b);
      std::string k;
      while (std::getline(ks, k, ',')) kinds.push_back(k);
      cur->guards[parse_address(a)] = kinds;
    } else if (kind == "call" || kind == "tail" || kind == "exit") {
      in >> a >> b >> c;
      Site s{parse_address(a), parse_address(b), c};
      (kind == "call" ? cur->calls : kind == "tail" ? cur->tails : cur->exits).push_back(s);
    } else if (kind == "return-mode") {
      in >> a;
      cur->return_checks.push_back(parse_address(a));
    } else if (kind == "handover") {
      in >> a >> b;
      cur->handovers.push_back({parse_address(a), parse_address(a), b});
    } else if (kind == "const") {
      in >> a >> b >> c;
      unsigned v = 0;
      if (b == "abs")
        sscanf(c.c_str(), "%x", &v);
      else
        v = parse_address(c);
      cur->constants.push_back({parse_address(a), v, b});
    } else if (kind == "loop") {
      in >> a;
      cur->loops.push_back(parse_address(a));
    }
  }
  return out;
}

#ifdef RECOMP_TITLE_GEN_DIR
// The manifest of the title's configuration generated from the title image.
inline const std::map<std::string, Entry>& title() {
  static const std::map<std::string, Entry> m = load(std::string(RECOMP_TITLE_GEN_DIR) + "/recomp_manifest.txt");
  return m;
}
#endif

}  // namespace manifest
