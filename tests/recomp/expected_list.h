// The per-unit expected lists of the title's configuration
// (tests/recomp/expected/<unit>.txt): one routine a line, its address, the
// modes compiled for it (the only filled slots of its record, bounce 0) and
// its alias wrapper ("-": none yet); a record without entries reads "- -".
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace expected {

struct Routine {
  uint32_t address;
  std::vector<int> modes;  // slot indexes (M << 1) | X
  std::string wrapper;
};

inline std::vector<Routine> load(const std::string& unit) {
  std::vector<Routine> out;
  std::ifstream f(std::string(RECOMP_SOURCE_DIR) + "/tests/recomp/expected/" + unit + ".txt");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string addr, modes;
    Routine r;
    in >> addr >> modes >> r.wrapper;
    unsigned bank = 0, off = 0;
    if (sscanf(addr.c_str(), "%x:%x", &bank, &off) != 2) continue;
    r.address = bank << 16 | off;
    std::stringstream ms(modes);
    std::string m;
    while (std::getline(ms, m, ','))
      if (m.size() == 4 && m[0] == 'M' && m[2] == 'X') r.modes.push_back((m[1] - '0') << 1 | (m[3] - '0'));
    out.push_back(r);
  }
  return out;
}

// The name its compiled entries share before the mode: bank_BB_AAAA.
inline std::string entry_stem(const Routine& r) {
  char buf[16];
  snprintf(buf, sizeof buf, "bank_%02X_%04X", r.address >> 16, r.address & 0xFFFF);
  return buf;
}

inline const char* mode_name(int mode) {
  static const char* names[] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return names[mode & 3];
}

// The title's units, in address order (the order of the entry table).
inline std::vector<std::string> title_units() {
  return {"bank00_screen", "bank00_shared", "bank00_entry", "bank00_battle", "bank00_transitions",
          "bank00_walk_windows", "bank00_text", "bank00_objects", "bank00_objmap", "bank00_vrampatch",
          "bank00_effects", "bank00_script", "bank00_events", "bank00_scroll", "bank00_uploads",
          "bank01_gateway", "bank01_display", "bank01_frame", "bank01_saves", "bank01_lists", "bank01_groups",
          "bank01_grid", "bank01_records", "bank01_offers", "bank01_totals", "bank01_battle_main", "bank01_slot_sprites",
          "bank01_sprite_scene", "bank01_sprite_frame", "bank01_sprite_grid", "bank02_library",
          "bank02_window", "bank02_tables", "bank02_boxes", "bank02_cells", "bank02_states", "bank02_sprites",
          "bank02_stream", "bank02_commands", "bank02_slots", "bank02_figures", "bank02_from01",
          "bank02_lines", "bank02_colours", "bank02_display", "bank03_engine", "bank03_entities",
          "bank03_import", "bank03_slots", "bank03_marks", "bank03_commands", "bank03_queues", "bank03_draws",
          "bank03_tests", "bank03_values", "bank03_masks", "bank03_factors", "bank03_top", "bank03_uploads", "bank04_sound",
          "bank13_engine", "bank14_services", "bank15_scene", "bank1E_extensions"};
}

}  // namespace expected
