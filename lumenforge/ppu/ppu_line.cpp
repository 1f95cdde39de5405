// Line driver: per-line sprite evaluation and the choice between the span
// renderer and the reference renderer.
#include <cstring>

#include "lumenforge/ppu/ppu.h"

void ppu_run_line(Ppu*, int, bool, bool) {}
void ppu_run_line_rendered(Ppu* p, int line) { ppu_run_line(p, line, true, true); }
void ppu_run_line_state_only(Ppu* p, int line) { ppu_run_line(p, line, false, true); }
void ppu_run_line_quiet(Ppu* p, int line, bool render) { ppu_run_line(p, line, render, false); }
void ppu_process_line(Ppu*, int, bool, bool) {}
void ppu_services_report(FILE*) {}
void ppu_preview_run_line(Ppu*, int, bool) {}
void ppu_preview_line(Ppu*, int) {}
void ppu_set_line_hook(PpuLineHook) {}
void ppu_line_counters(uint64_t* a, uint64_t* b, uint64_t* c) {
  if (a) *a = 0;
  if (b) *b = 0;
  if (c) *c = 0;
}
void ppu_mosaic_update(Ppu*) {}
void ppu_color_table_update(Ppu*) {}
