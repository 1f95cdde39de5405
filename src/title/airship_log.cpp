// The airship log (see airship_log.h).
#include "src/title/airship_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumenforge/base/checked_file_read.h"
#include "src/title/layer_build.h"

namespace {
// Writes one line of text per call with the airship view's motion values, its groups and its
// visible grouped sprites, to the file named by SWS_AIR_LOG. The name must be chosen before the
// first airship_log_field call, which opens the file once; later changes have no effect until a
// reset.
FILE* g_log = nullptr;
// -1 before the first attempt, 0 when off or not opened, 1 while writing.
int g_state = -1;
std::string g_name;
}  // namespace

void airship_log_choose() {
  const char* path = getenv("SWS_AIR_LOG");
  g_name = path ? path : "";
}

void airship_log_field(const BuildContext* b) {
  if (g_state < 0) {
    g_state = 0;
    // Like the other recorders' files: written where the name leads; a FIFO
    // nobody reads is refused rather than waited on.
    if (!g_name.empty() && (g_log = output_file_open(g_name.c_str()))) g_state = 1;
  }
  if (g_state != 1) return;
  const SlotPresent& p = b->slot->present;
  const Mode7Present& m = p.m7;
  fprintf(g_log, "F %u prev %d c %d,%d mv %d,%d lag %.2f,%.2f plag %.2f,%.2f sp %.2f h %.2f v %.3f ngrp %d |",
          unsigned(g_layer_counters.built), m.prev_airship, m.cx, m.cy, m.step_x, m.step_y, m.offset_x, m.offset_y,
          m.prev_offset_x, m.prev_offset_y, m.max_velocity, m.zoom_eased, m.zoom_speed, p.group_count);
  for (int g = 0; g < p.group_count; g++) {
    const GroupPresent& G = p.group[g];
    fprintf(g_log, " g%d d%d,%d hud%d at%d,%d lp%.1f,%.1f lc%.1f,%.1f;", g, G.dx, G.dy, G.hud, int(G.cx), int(G.cy), G.prev_lag_x,
            G.prev_lag_y, G.lag_x, G.lag_y);
  }
  fprintf(g_log, " | slots");
  for (int i = 0; i < 128; i++) {
    const int y = b->rec->oam[4 * i + 1];
    const int group = layers_sprite_group(i);
    if (group < 0 || y > 223) continue;
    // The high table packs two bits per sprite, the lower being bit 8 of x: sprite 5 uses byte 1,
    // shifted by 2. Values above 255 lie left of the picture, so 500 prints as -12.
    const int x = b->rec->oam[4 * i] | ((b->rec->oam_high[i >> 2] >> ((i & 3) * 2)) & 1) << 8;
    fprintf(g_log, " %d:%d,%d g%d", i, x > 255 ? x - 512 : x, y, group);
  }
  fprintf(g_log, "\n");
  // Flushed per line so that a crash loses no finished line.
  fflush(g_log);
}

void airship_log_reset_for_test() {
  if (g_log) fclose(g_log);
  g_log = nullptr;
  g_state = -1;
  g_name.clear();
}
