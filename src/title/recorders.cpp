// The scroll-motion recorder and the PPU field dump (see recorders.h).
#include "src/title/recorders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "src/title/field_record.h"
#include "src/title/field_logs.h"
#include "src/title/title_exit.h"

namespace {
// ---- scroll motion ----
int g_motion = -1;  // -1 undecided, 0 off, 1 recording
FILE* g_motion_file = nullptr;
FILE* g_motion_text = nullptr;
uint16_t g_line_h[225][4], g_line_v[225][4];
uint32_t g_lines_reported = 0;

// Low byte first by shifts, so these numbers come out the same whatever the host's byte order:
// 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, uint16_t(v));
  put16(p + 2, uint16_t(v >> 16));
}

int runs(int bg, bool vertical) {
  int n = 1;
  for (int l = 1; l <= 224; l++) {
    const uint16_t a = vertical ? g_line_v[l][bg] : g_line_h[l][bg];
    const uint16_t b = vertical ? g_line_v[l - 1][bg] : g_line_h[l - 1][bg];
    if (a != b) n++;
  }
  return n;
}

// ---- PPU dump ----
int g_dump = -1;
char g_dump_dir[900];
int g_dump_max = 600, g_dump_every = 60, g_dumped = 0;
int64_t g_dump_last_frame = -1;
uint32_t g_dump_last_scene = 0;
bool g_dump_have_scene = false;

// Packs four registers into one number, so that a single comparison notices a change in any of
// them. Scrolling alone does not make a new scene.
uint32_t scene_key(const Ppu* p) {
  return uint32_t(p->r.bgmode) | uint32_t(p->r.tm) << 8 | uint32_t(p->r.ts) << 16 | uint32_t(p->r.cgadsub) << 24;
}
}  // namespace

void sws_motion_line_hook(Ppu* ppu, int line, bool, bool) {
  // The line indexes 225 rows, so anything outside is dropped. The 8 bytes copied below are one
  // row of four 16-bit scrolls.
  if (line < 0 || line > 224) return;
  memcpy(g_line_h[line], ppu->r.hscroll, 8);
  memcpy(g_line_v[line], ppu->r.vscroll, 8);
  g_lines_reported++;
}

void sws_motion_close() {
  if (g_motion_file) output_file_close(g_motion_file);
  if (g_motion_text) output_file_close(g_motion_text);
  g_motion_file = g_motion_text = nullptr;
  // Only a running recorder has set the hook, so a close at another time leaves the hook alone.
  if (g_motion == 1) ppu_set_line_hook(nullptr);
  g_motion = 0;
}

void sws_motion_record() {
  if (g_motion < 0) {
    // Set before the early returns: an unset variable or a file that cannot be opened settles the
    // matter, and later fields do not ask again.
    g_motion = 0;
    const char* path = getenv("SWS_MOTION");
    if (!path || !*path) return;
    g_motion_file = output_file_open(path);
    if (!g_motion_file) {
      fprintf(stderr, "[sws_motion] cannot open %s\n", path);
      return;
    }
    // The text log is optional; when it does not open, the binary recording still goes on.
    g_motion_text = output_file_open((std::string(path) + ".txt").c_str());
    uint8_t header[16];
    memcpy(header, "VARNMOT1", 8);
    put32(header + 8, 1);
    put32(header + 12, kMotionRecordBytes);
    fwrite(header, 1, sizeof header, g_motion_file);
    ppu_set_line_hook(sws_motion_line_hook);
    g_motion = 1;
    title_exit_register(sws_motion_close);
    fprintf(stderr, "[sws_motion] recording to %s (%u bytes a field)\n", path, kMotionRecordBytes);
    if (g_motion_text)
      fprintf(g_motion_text,
              "# frame ini mode tm | BG1 h,v | BG2 h,v | BG3 h,v | per-line runs BG1h BG1v BG2h BG2v BG3h BG3v | lines\n");
  }
  const Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  if (g_motion != 1 || !ppu) return;
  const PpuRegs& r = ppu->r;
  if (g_motion_file) {
    static uint8_t rec[kMotionRecordBytes];
    // The buffer is static and byte 11 is not written below, so it is cleared here.
    memset(rec, 0, sizeof rec);
    put32(rec, g_frame);
    rec[4] = r.inidisp;
    rec[5] = r.bgmode;
    rec[6] = r.tm;
    rec[7] = r.ts;
    rec[8] = r.m7sel;
    rec[9] = r.cgwsel;
    rec[10] = r.cgadsub;
    for (int i = 0; i < 4; i++) put16(rec + 12 + 2 * i, r.hscroll[i]), put16(rec + 20 + 2 * i, r.vscroll[i]);
    for (int i = 0; i < 8; i++) put16(rec + 28 + 2 * i, uint16_t(r.m7matrix[i]));
    // The per-line scrolls take 225 * 8 = 1800 bytes each way, horizontal at 44 and vertical at
    // 1844. RAM follows at 3644, OAM at 11836 and its high table at 12348, which ends the record
    // at 12380, kMotionRecordBytes. A new field in the middle moves the later offsets.
    for (int l = 0; l <= 224; l++)
      for (int b = 0; b < 4; b++) put16(rec + 44 + 8 * l + 2 * b, g_line_h[l][b]), put16(rec + 1844 + 8 * l + 2 * b, g_line_v[l][b]);
    memcpy(rec + 3644, g_snes->ram, 8192);
    memcpy(rec + 11836, ppu->oam, 512);
    memcpy(rec + 12348, ppu->oam + 512, 32);
    fwrite(rec, 1, sizeof rec, g_motion_file);
    // A record that cannot be written ends the binary file there: every record
    // after a torn one would sit at the wrong offset.
    output_file_flush(&g_motion_file);
  }
  if (g_motion_text) {
    fprintf(g_motion_text, "%d %02x %02x %02x | %d,%d | %d,%d | %d,%d | %d %d %d %d %d %d | %u\n", int(g_frame), r.inidisp,
            r.bgmode, r.tm, r.hscroll[0], r.vscroll[0], r.hscroll[1], r.vscroll[1], r.hscroll[2], r.vscroll[2], runs(0, false),
            runs(0, true), runs(1, false), runs(1, true), runs(2, false), runs(2, true), g_lines_reported);
    fflush(g_motion_text);  // each line stands alone: a failed one leaves the later ones whole
  }
  // Without a text log, a binary file that has ended leaves nothing to write, so the recorder
  // closes and takes its line hook off.
  if (!g_motion_file && !g_motion_text) {
    sws_motion_close();
    return;
  }
  g_lines_reported = 0;
}

bool ppu_dump_due() {
  if (g_dump < 0) {
    g_dump = 0;
    const char* dir = getenv("SWS_PPUDUMP");
    if (dir && *dir) {
      snprintf(g_dump_dir, sizeof g_dump_dir, "%s", dir);
      // Whole decimal numbers; anything else keeps the default.
      g_dump_max = env_value_int(getenv("SWS_PPUDUMP_MAX"), g_dump_max);
      const int every = env_value_int(getenv("SWS_PPUDUMP_EVERY"), 0);
      // The interval is a divisor below, so an unset, zero or negative value keeps 60.
      if (every > 0) g_dump_every = every;
      fprintf(stderr, "[sws_ppudump] saving PPU fields to %s (every %dth field and scene changes, at most %d)\n", g_dump_dir,
              g_dump_every, g_dump_max);
      g_dump = 1;
    }
  }
  const Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  if (g_dump != 1 || !ppu) return false;
  // A field that was just saved is not saved again when the question is repeated within the same
  // frame.
  if (int64_t(g_frame) == g_dump_last_frame) return false;
  return g_frame % uint32_t(g_dump_every) == 0 || !g_dump_have_scene || scene_key(ppu) != g_dump_last_scene;
}

// Relies on ppu_dump_due having filled g_dump_dir. The last frame and scene move on only here,
// after a save, so a due field stays due until it is written.
void ppu_dump_write(const PpuFieldRecord* rec) {
  char path[1000];
  snprintf(path, sizeof path, "%s/f%06u.ppu", g_dump_dir, rec->frame);
  FILE* f = output_file_open(path);
  if (!f) {
    fprintf(stderr, "[sws_ppudump] cannot write %s (does the folder exist?)\n", path);
    g_dump = 0;
    return;
  }
  uint8_t head[24];
  memcpy(head, "VARNPPU1", 8);
  put32(head + 8, 2);
  put32(head + 12, rec->frame);
  put32(head + 16, 64);
  put32(head + 20, 224);
  fwrite(head, 1, sizeof head, f);
  fwrite(rec->lines, 1, sizeof rec->lines, f);
  fwrite(rec->cgram, 1, 512, f);
  fwrite(rec->oam, 1, 512, f);
  fwrite(rec->oam_high, 1, 32, f);
  fwrite(&rec->changes, 1, 1, f);
  fwrite(rec->vram, 1, 65536, f);
  uint8_t tail[12];
  put32(tail, rec->pitch);
  put32(tail + 4, 240);
  put32(tail + 8, rec->render_flags);
  fwrite(tail, 1, sizeof tail, f);
  // Without a picture the file ends after the tail, although the tail still gives the pitch and
  // 240 rows.
  if (rec->picture) fwrite(rec->picture, 1, size_t(rec->pitch) * 240, f);
  fclose(f);  // each field's file stands alone: one that failed leaves the later ones to come
  g_dump_last_frame = rec->frame;
  const Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  // Taken from the live PPU, the same source ppu_dump_due compares with, not from the record.
  if (ppu) g_dump_last_scene = scene_key(ppu), g_dump_have_scene = true;
  if (++g_dumped >= g_dump_max) {
    fprintf(stderr, "[sws_ppudump] %d fields saved; stopping\n", g_dumped);
    g_dump = 0;
  }
}

void recorders_reset_for_test() {
  field_logs_reset_for_test();
  sws_motion_close();
  // Must follow the close, which leaves 0 behind; -1 makes the next record read the environment
  // again.
  g_motion = -1;
  g_dump = -1;
  g_dump_max = 600, g_dump_every = 60, g_dumped = 0;
  g_dump_last_frame = -1;
  // g_dump_last_scene may keep its old value, since it is not compared while this is false.
  g_dump_have_scene = false;
  memset(g_line_h, 0, sizeof g_line_h);
  memset(g_line_v, 0, sizeof g_line_v);
  g_lines_reported = 0;
}
