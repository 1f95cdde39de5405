// The flash and shake log (SWS_FLASH_LOG) and the late-picture log (SWS_LATE_LOG).
#include "src/title/field_logs.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "src/title/field_record.h"
#include "src/title/recorders.h"
#include "src/title/screen_modes.h"
#include "src/title/title_constants.h"
#include "src/title/title_exit.h"

namespace {
// Writes two diagnostic logs. flash_log_field samples each field's picture, compares it with the
// field before and writes a CSV line, plus thumbnails when something jumps. late_log_picture times
// the gap between shown pictures, sorts it by scene and keeps totals that late_log_report prints
// at exit. Each log sets itself up on its first call from its environment variable; the flash log
// does nothing without one, while the late log still keeps its totals.
constexpr int kSampleW = 128, kSampleH = 112, kSamples = kSampleW * kSampleH;
constexpr int kThumbW = 64, kThumbH = 56;

// Gives 0 when no machine is there, which callers then read like a real byte.
uint8_t ram_byte(uint32_t offset) { return g_snes && g_snes->ram ? g_snes->ram[offset] : 0; }

// ---- flash and shake log ----
int g_flash = -1;
FILE* g_csv = nullptr;
FILE* g_thumbs = nullptr;
struct FieldSamples {
  uint8_t rgb[kSamples][3];
  uint8_t luma[kSamples];
};
// g_prev, like the other g_prev values of this log, means something only while g_have_prev is
// true.
FieldSamples g_now, g_prev;
bool g_have_prev = false;
uint16_t g_prev_cgram[256];
uint16_t g_prev_scroll[4];
double g_prev_mean = 0;
uint32_t g_prev_frame = 0;
int64_t g_last_thumb_frame = -1;
int g_thumbs_written = 0;

void flash_log_thumb(uint32_t frame, const FieldSamples& s) {
  // In a run of flashes the previous field was the last one written, so it is skipped and each
  // field appears once.
  if (g_thumbs_written >= title::kFlashThumbsMax || int64_t(frame) == g_last_thumb_frame) return;
  static uint8_t rec[4 + kThumbW * kThumbH * 3];
  // A record is the frame number, low byte first, then 64 x 56 RGB triples: 4 + 10752 = 10756
  // bytes. The fixed size lets a reader find record n at n * 10756.
  rec[0] = uint8_t(frame), rec[1] = uint8_t(frame >> 8), rec[2] = uint8_t(frame >> 16), rec[3] = uint8_t(frame >> 24);
  for (int y = 0; y < kThumbH; y++)
    for (int x = 0; x < kThumbW; x++)
      for (int c = 0; c < 3; c++) {
        // Averages a 2 x 2 block of samples, which halves the 128 x 112 grid.
        const int a = (2 * y) * kSampleW + 2 * x;
        const int sum = s.rgb[a][c] + s.rgb[a + 1][c] + s.rgb[a + kSampleW][c] + s.rgb[a + kSampleW + 1][c];
        rec[4 + (y * kThumbW + x) * 3 + c] = uint8_t(sum / 4);
      }
  if (!g_thumbs) return;
  fwrite(rec, 1, sizeof rec, g_thumbs);
  // A record that cannot be written ends the thumbnails there: every record
  // after a torn one would sit at the wrong offset.
  output_file_flush(&g_thumbs);
  g_last_thumb_frame = frame;
  g_thumbs_written++;
}

// ---- late-picture log ----
struct Scene {
  const char* name;
  unsigned long long pictures, late, late16, audio;
};
Scene g_scenes[3] = {{"towns and dungeons", 0, 0, 0, 0}, {"world map", 0, 0, 0, 0}, {"battles", 0, 0, 0, 0}};
int g_late = -1;
FILE* g_late_file = nullptr;
double g_start = 0, g_prev_time = 0, g_period = 1.0 / 60, g_longest = 0;
unsigned long long g_pauses = 0, g_underruns = 0;
double (*g_clock)() = nullptr;

double now_seconds() {
  if (g_clock) return g_clock();
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
}  // namespace

void flash_log_field(const PpuFieldRecord* rec) {
  if (g_flash < 0) {
    // Set before anything can fail, so an unset variable or a file that cannot be opened is not
    // tried again on later fields.
    g_flash = 0;
    const char* path = getenv("SWS_FLASH_LOG");
    if (!path || !*path) return;
    g_csv = output_file_open(path);
    g_thumbs = g_csv ? output_file_open((std::string(path) + ".thumbs").c_str()) : nullptr;
    if (!g_csv || !g_thumbs) {
      if (g_csv) fclose(g_csv);
      g_csv = nullptr;
      fprintf(stderr, "[sws_flashlog] cannot write %s\n", path);
      return;
    }
    // The column order must stay in step with the line written at the end of this function.
    fprintf(g_csv, "frame,battle,running,map,mode,tm,luma,white,changed,inidisp,mosaic,cgwsel,cgadsub,fixcol,palettes,h1,v1,h2,v2,h3,v3,"
                   "quake,thumb\n");
    fprintf(stderr, "[sws_flashlog] recording flashes and shakes to %s\n", path);
    g_flash = 1;
  }
  if (g_flash != 1 || !rec || !rec->picture) return;
  uint64_t luma = 0;
  int white = 0, changed = 0;
  for (int sy = 0; sy < kSampleH; sy++) {
    // The pitch is in bytes, so the row is found through a byte pointer. Only every second row and
    // column is sampled, covering 256 x 224 pixels.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(rec->picture) + size_t(2 * sy) * rec->pitch);
    for (int sx = 0; sx < kSampleW; sx++) {
      const uint32_t c = row[2 * sx];
      const int i = sy * kSampleW + sx;
      const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
      g_now.rgb[i][0] = r, g_now.rgb[i][1] = g, g_now.rgb[i][2] = b;
      // The weights add up to 256, so pure white gives (256 * 255) >> 8 = 255 and the result fits
      // a byte.
      const int l = (77 * r + 150 * g + 29 * b) >> 8;
      g_now.luma[i] = uint8_t(l);
      luma += uint64_t(l);
      if (r > 200 && g > 200 && b > 200) white++;
      // A sample counts as changed when its brightness moved by more than 40 of 255.
      if (g_have_prev && std::abs(l - g_prev.luma[i]) > 40) changed++;
    }
  }
  unsigned palettes = 0;
  // One bit for each palette of 16 colours (32 bytes): a change in palette 3 alone gives 0008.
  for (int p = 0; p < 16; p++)
    if (g_have_prev && memcmp(rec->cgram + 16 * p, g_prev_cgram + 16 * p, 32) != 0) palettes |= 1u << p;
  const PpuLineRecord& l = rec->lines[title::kFlashSampleLine];
  // The battle byte alone is not enough; the sampled line must also show all four backgrounds and
  // the sprites on the main screen.
  const int battle = ram_byte(title::kWramBattle) != 0 && l.tm == 0x1F;
  const uint16_t scroll[4] = {l.hofs[0], l.vofs[0], l.hofs[1], l.vofs[1]};
  const bool shook = battle && g_have_prev && memcmp(scroll, g_prev_scroll, sizeof scroll) != 0;
  const double mean = double(luma) / kSamples;
  const uint8_t quake = ram_byte(title::kWramEffect);
  int thumb = 0;
  // The first field has nothing to compare with, so it can never ask for thumbnails.
  if (g_have_prev && (std::fabs(mean - g_prev_mean) >= title::kFlashThumbLuma || changed > title::kFlashThumbChanged || shook || quake != 0)) {
    // The field before the jump is written as well, to show both sides of it. The column is 1 if
    // either call added a record.
    const int before = g_thumbs_written;
    flash_log_thumb(g_prev_frame, g_prev);
    flash_log_thumb(rec->frame, g_now);
    thumb = g_thumbs_written != before;
  }
  fprintf(g_csv, "%u,%d,%d,%d,%d,%02x,%.2f,%.3f,%.3f,%02x,%02x,%02x,%02x,%04x,%04x,%u,%u,%u,%u,%u,%u,%d,%d\n", rec->frame, battle,
          ram_byte(title::kWramRunning), ram_byte(title::kWramMapType), l.bgmode & 7, l.tm, mean, double(white) / kSamples,
          double(changed) / kSamples, l.inidisp, l.mosaic, l.cgwsel, l.cgadsub, l.fixed_colour, palettes, l.hofs[0], l.vofs[0],
          l.hofs[1], l.vofs[1], l.hofs[2], l.vofs[2], quake, thumb);
  fflush(g_csv);  // each line stands alone: a failed one leaves the later ones whole
  // The comparison state moves on only now, after all tests above have used the old field.
  g_prev = g_now;
  memcpy(g_prev_cgram, rec->cgram, sizeof g_prev_cgram);
  memcpy(g_prev_scroll, scroll, sizeof scroll);
  g_prev_mean = mean;
  g_prev_frame = rec->frame;
  g_have_prev = true;
}

void late_log_picture() {
  const double now = now_seconds();
  if (g_late < 0) {
    g_late = 1;
    // The first picture only sets the starting point; there is no gap to measure yet.
    g_start = g_prev_time = now;
    g_underruns = audio_underrun_count();
    // Fixed for the whole run from the picture rate in force at the first picture.
    g_period = 1.0 / sws_pictures_per_second();
    title_exit_register(late_log_report);
    const char* path = getenv("SWS_LATE_LOG");
    if (path && *path && (g_late_file = output_file_open(path))) {
      fprintf(g_late_file, "time,seconds,what,gap_ms,scene,map_type,map,mode,brightness\n");
      fprintf(stderr, "[sws_late] recording late pictures to %s\n", path);
    }
    return;
  }
  const double gap = now - g_prev_time;
  // Moves on even during the first two seconds, which are not counted, so the first counted gap
  // runs from the picture just before it.
  g_prev_time = now;
  if (now - g_start < 2.0) return;
  // The battle byte is looked at first, since the map type does not decide the scene during a
  // battle.
  Scene& scene = ram_byte(title::kWramBattle) ? g_scenes[2] : (ram_byte(title::kWramMapType) < 3 ? g_scenes[1] : g_scenes[0]);
  scene.pictures++;
  const unsigned long long underruns = audio_underrun_count();
  const bool audio = underruns > g_underruns;
  // Taking over the new count charges each audio gap to one picture only.
  if (audio) scene.audio += underruns - g_underruns, g_underruns = underruns;
  const char* what = "";
  // A gap this long counts as a pause, not as late, and stays out of the longest gap in the
  // report.
  if (gap > title::kLatePause) {
    g_pauses++;
    what = "pause";
  } else if (gap > title::kLatePeriods * g_period) {
    scene.late++;
    // Measured beyond the expected period, so at 60 pictures a second a 40 ms gap is about 23 ms
    // late.
    if (gap - g_period >= title::kLateBy) scene.late16++;
    if (gap > g_longest) g_longest = gap;
    what = "late";
  }
  // Ordinary pictures are counted but write no line; an audio gap gets one even when the picture
  // was on time.
  if (!g_late_file || (!*what && !audio)) return;
  const double t = now - g_start;
  const int secs = int(t);
  const Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  // 3725.4 seconds appear as 1:02:05 and 3725.400. The brightness column keeps the forced-blank
  // bit and the four brightness bits, or -1 without a PPU.
  fprintf(g_late_file, "%d:%02d:%02d,%.3f,%s%s%s,%.2f,%s,%d,%02X,%d,%d\n", secs / 3600, secs / 60 % 60, secs % 60, t, what,
          *what && audio ? "+" : "", audio ? "sound" : "", gap * 1000.0, scene.name, ram_byte(title::kWramMapType),
          ram_byte(title::kWramMapId), ppu ? ppu->r.bgmode & 7 : 255, ppu ? ppu->r.inidisp & 0x8F : -1);
  fflush(g_late_file);  // each line stands alone: a failed one leaves the later ones whole
}

void late_log_report() {
  for (int i = 0; i < 3; i++) {
    const Scene& s = g_scenes[i];
    if (!s.pictures) continue;
    fprintf(stderr, "[sws_late] %s: %llu pictures, %llu late (over 1.5 periods), %llu of them by 16 ms or more, %llu audio gaps\n",
            s.name, s.pictures, s.late, s.late16, s.audio);
  }
  fprintf(stderr, "[sws_late] longest gap between pictures %.1f ms; pauses (menu, save states) %llu\n", g_longest * 1000.0, g_pauses);
  if (g_late_file) output_file_close(g_late_file);
  // Pictures shown after the report still count but write no lines.
  g_late_file = nullptr;
}

void late_log_set_clock_for_test(double (*now)()) { g_clock = now; }

void field_logs_reset_for_test() {
  if (g_csv) fclose(g_csv);
  if (g_thumbs) fclose(g_thumbs);
  if (g_late_file) fclose(g_late_file);
  g_csv = g_thumbs = g_late_file = nullptr;
  // Back to -1, so the next call of each log reads its variable again; the late log's start time,
  // period and audio count are then set anew too.
  g_flash = g_late = -1;
  g_have_prev = false;
  g_last_thumb_frame = -1;
  g_thumbs_written = 0;
  for (Scene& s : g_scenes) s.pictures = s.late = s.late16 = s.audio = 0;
  g_longest = 0;
  g_pauses = 0;
}
