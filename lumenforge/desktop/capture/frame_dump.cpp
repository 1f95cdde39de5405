// Frame dumps and state dumps (diagnostic files; nothing reads them back).
#include "lumenforge/desktop/capture/frame_dump.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/desktop/session/desktop_env.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lumenforge/coproc/gsu.h"
#include "lumenforge/diag/diag_hooks.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"

// Stores the low byte first whatever the host's byte order, and d needs no alignment.
void store_le32(uint8_t* d, uint32_t v) {
  d[0] = (uint8_t)v, d[1] = (uint8_t)(v >> 8), d[2] = (uint8_t)(v >> 16), d[3] = (uint8_t)(v >> 24);
}

// Fills the 14-byte file header and the 40-byte info header that follows it. The fields left at
// zero by the memset include the compression, so the pixels are plain. A negative height_field
// means rows run top to bottom, a positive one bottom to top. For 256x224 at 32 bits the image is
// 229376 bytes and the file size field 229430.
static void bmp_header(uint8_t h[54], int width, int height_field, int bpp, uint32_t image_size) {
  memset(h, 0, 54);
  h[0] = 'B', h[1] = 'M';
  store_le32(h + 2, 54 + image_size);
  store_le32(h + 10, 54);
  store_le32(h + 14, 40);
  store_le32(h + 18, (uint32_t)width);
  store_le32(h + 22, (uint32_t)height_field);
  h[26] = 1;
  h[28] = (uint8_t)bpp;
  store_le32(h + 34, image_size);
}

// Every dump file is opened with output_file_open, like the other
// diagnostics' files: written where its name leads (through a link, into a
// FIFO that has a reader), a FIFO nobody reads refused rather than waited on.
// A frame copy or frame dump file that cannot be
// opened or written is skipped silently; the state dump names its files.

// Closes a dump file: false when a write, the flush or the close failed;
// named under what when what is not null.
static bool dump_file_close(const char* what, const char* path, FILE* f) {
  int err = 0;
  if (output_file_close(f, &err)) return true;
  if (what) output_write_failure_report(what, path, err);
  return false;
}

// Rows are read pitch_bytes apart but written packed. The height is passed negated, so they go out
// in memory order, and four bytes a pixel already meets BMP's rule that a row is a multiple of
// four bytes.
static bool bmp32_write_pitch(const char* path, const uint32_t* pixels, int pitch_bytes, int width, int height) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  FILE* f = output_file_open(path);
  if (!f) return false;
  uint8_t h[54];
  uint32_t image = (uint32_t)width * (uint32_t)height * 4;
  bmp_header(h, width, -height, 32, image);
  bool ok = fwrite(h, 1, 54, f) == 54;
  for (int y = 0; y < height && ok; y++) {
    const uint8_t* row = (const uint8_t*)pixels + (size_t)y * (size_t)pitch_bytes;
    ok = fwrite(row, 4, (size_t)width, f) == (size_t)width;
  }
  // The close stands left of the && so that the file is closed even when a write has already
  // failed.
  return dump_file_close(nullptr, path, f) && ok;
}

bool bmp32_write(const char* path, const uint32_t* pixels, int width, int height) {
  return bmp32_write_pitch(path, pixels, width * 4, width, height);
}

// ---- Frame copy side outputs (LUMENFORGE_FRAME_BMP*) ----
namespace {
// The settings and the progress of both side outputs. A null path or dir turns that output off, a
// negative one_shot selects the periodic rewrite of path, and start moves on as files are written,
// so it is the next frame number due.
struct FrameBmpSettings {
  bool read;
  const char* path;
  long one_shot;
  const char* dir;
  long start, end, step;
  // Counts calls of frame_bmp_dump, not machine frames; the periodic output goes by it.
  unsigned long copies;
  bool written_once;
};
FrameBmpSettings g_fb = {false, nullptr, -1, nullptr, -1, 0x7FFFFFFF, 60, 0, false};

// A whole decimal number, else the fallback (unset, " 5", "+5", "5x", "abc").
long env_long(const char* name, long fallback) { return long(env_value_integer(desktop_getenv(name), fallback)); }
}  // namespace

// Forgets the progress along with the settings: the call count restarts, a one-shot picture may be
// written again, and the next frame_bmp_dump reads the environment afresh. The values must match
// g_fb's initial ones.
void frame_dump_settings_reread(void) {
  g_fb = FrameBmpSettings{false, nullptr, -1, nullptr, -1, 0x7FFFFFFF, 60, 0, false};
}

// Copies the picture to dst, then writes the side outputs from src. src is packed at width pixels
// a row, while dst_pitch is in bytes. A null dst skips the copy alone, and the files are still
// written.
void frame_bmp_dump(uint32_t* dst, size_t dst_pitch, const uint32_t* src, int width, int rows) {
  // The side outputs count the machine's frames.
  const unsigned frame = g_frame;
  if (dst && src && width > 0)
    for (int y = 0; y < rows; y++)
      memcpy((uint8_t*)dst + (size_t)y * dst_pitch, src + (size_t)y * (size_t)width, (size_t)width * 4);
  if (!g_fb.read) {
    g_fb.read = true;
    g_fb.path = desktop_getenv("FRAME_BMP");
    g_fb.one_shot = env_long("FRAME_BMP_FRAME", -1);
    g_fb.dir = desktop_getenv("FRAME_BMP_DIR");
    if (g_fb.dir) {
      g_fb.start = env_long("FRAME_BMP_START", 0);
      g_fb.end = env_long("FRAME_BMP_END", 0x7FFFFFFF);
      g_fb.step = env_long("FRAME_BMP_STEP", 60);
      // A step of 0 or less would keep the folder loop below from ever passing the current frame.
      if (g_fb.step <= 0) g_fb.step = 60;
    }
  }
  g_fb.copies++;
  if (g_fb.path) {
    if (g_fb.one_shot < 0) {
      // The same file is overwritten on calls 60, 120, 180 and so on, so it holds a recent
      // picture.
      if (g_fb.copies % 60 == 0) bmp32_write(g_fb.path, src, width, rows);
    } else if (!g_fb.written_once && (long)frame >= g_fb.one_shot) {
      // The test is at or past the wanted frame, so a skipped number still gives a picture: with
      // 100 asked for and calls at frames 98 and 101, it is written at 101. The attempt counts as
      // done even if the write fails.
      bmp32_write(g_fb.path, src, width, rows);
      g_fb.written_once = true;
    }
  }
  if (g_fb.dir && g_fb.start >= 0) {
    // Catches up on every due number, each file named by its due frame though it holds the present
    // picture. With start 0 and step 60, a first call at frame 130 writes 0, 60 and 120 from the
    // same pixels and leaves start at 180.
    while (g_fb.start <= (long)frame && g_fb.start <= g_fb.end) {
      char name[40];
      snprintf(name, sizeof name, "/frame_%06ld.bmp", g_fb.start);
      bmp32_write((g_fb.dir + std::string(name)).c_str(), src, width, rows);
      g_fb.start += g_fb.step;
    }
  }
}

// ---- --framedump ----
namespace {
bool g_fd_active = false;
// Also a condition for the video files: framedump_write_video needs both this and g_fd_video.
bool g_fd_pixels = false;
bool g_fd_video = false;  // LUMENFORGE_FRAMEDUMP_VIDEO=1: VRAM, CGRAM and registers too
char g_fd_dir[512];
// Both ends are included; a first above the last selects no frame.
uint32_t g_fd_first = 0, g_fd_last = 0xFFFFFFFFu;

// Base 0 lets strtoul take the base from the prefix: "0x10" is 16 and "010" is 8. The fallback
// serves only an unset variable; text without a number, such as "abc", gives 0.
uint32_t env_u32_base0(const char* name, uint32_t fallback) {
  const char* v = desktop_getenv(name);
  if (!v) return fallback;
  return (uint32_t)strtoul(v, nullptr, 0);
}

bool in_range(uint32_t frame) { return frame >= g_fd_first && frame <= g_fd_last; }

bool write_blob(const char* path, const void* data, size_t n) {
  FILE* f = output_file_open(path);
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  return dump_file_close(nullptr, path, f) && ok;
}

void framedump_frame_end(uint32_t frame, const uint8_t* wram) { framedump_wram_hook(frame, wram); }
}  // namespace

bool framedump_begin(const char* directory) {
  // No folder, no dump (the command line refuses an empty folder name).
  if (!directory || !*directory) return true;
  // The folder must be one: a file of that name (or a folder that cannot be
  // made) would take no frame, so the run ends before it starts.
  // The dump folder setting holds at most 511 characters: a longer name is
  // refused, not cut, since a cut name would send the frames into another
  // folder (or none) while the run says it dumps them.
  if (strlen(directory) >= sizeof g_fd_dir) {
    fprintf(stderr, "framedump: cannot use '%s': the path is longer than %zu characters\n", directory,
            sizeof g_fd_dir - 1);
    return false;
  }
  struct stat st;
  // mkdir makes only the last part of the path, so its parent must exist. EEXIST is let through
  // here because the name may already be a folder, which the stat below settles.
  if (mkdir(directory, 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "framedump: cannot create '%s': %s\n", directory, strerror(errno));
    return false;
  }
  // stat follows links, so a link that leads to a folder is accepted.
  if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "framedump: cannot use '%s': it is not a folder\n", directory);
    return false;
  }
  const char* px = desktop_getenv("FRAMEDUMP_PIXELS");
  // Only the exact text "1" switches this on; "true" or "01" leaves it off.
  g_fd_pixels = px && strcmp(px, "1") == 0;
  const char* video = desktop_getenv("FRAMEDUMP_VIDEO");
  g_fd_video = video && strcmp(video, "1") == 0;
  g_fd_first = env_u32_base0("FRAMEDUMP_START", 0);
  g_fd_last = env_u32_base0("FRAMEDUMP_END", 0xFFFFFFFFu);
  snprintf(g_fd_dir, sizeof g_fd_dir, "%s", directory);
  g_fd_active = true;
  // Registered last, once the folder, the range and the active flag that the hook reads are all
  // set.
  machine_set_frame_dump_callback(framedump_frame_end);
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_fd_dir, g_fd_first, g_fd_last);
  return true;
}

// Writes two files a frame: a JSON with the CRC-32 of work RAM, and the RAM itself. wram must
// point at 131072 readable bytes. The two are independent, so a JSON that cannot be opened does
// not hold back the other.
void framedump_wram_hook(uint32_t frame, const uint8_t* wram) {
  if (!g_fd_active || !wram || !in_range(frame)) return;
  char path[640];
  snprintf(path, sizeof path, "%s/frame_%06u.json", g_fd_dir, frame);
  FILE* f = output_file_open(path);
  if (f) {
    fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame, 131072u,
            crc32_buffer(wram, 131072));
    dump_file_close(nullptr, path, f);
  }
  snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", g_fd_dir, frame);
  write_blob(path, wram, 131072);
}

void framedump_write_bmp(unsigned frame, const uint32_t* pixels, int pitch_bytes, int width, int height) {
  if (!g_fd_active || !g_fd_pixels || !in_range(frame)) return;
  // The limits keep 4 * width within an int and the image size at or below 1 GiB, inside the
  // header's 32-bit fields. The pitch must cover a whole row, or the writer would read past the
  // last one.
  if (!pixels || width < 1 || width > 16384 || height < 1 || height > 16384 || pitch_bytes < 4 * width) return;
  char path[640];
  snprintf(path, sizeof path, "%s/frame_%06u.bmp", g_fd_dir, frame);
  bmp32_write_pitch(path, pixels, pitch_bytes, width, height);
}

void framedump_write_video(unsigned frame, const Ppu* ppu) {
  if (!g_fd_active || !g_fd_pixels || !g_fd_video || !ppu || !in_range(frame)) return;
  // Large enough for the folder's 511 characters at most plus the longest name here, 27 characters
  // as in /frame_4294967295_cgram.bin.
  char path[640];
  snprintf(path, sizeof path, "%s/frame_%06u_vram.bin", g_fd_dir, frame);
  write_blob(path, ppu->vram, 65536);
  snprintf(path, sizeof path, "%s/frame_%06u_cgram.bin", g_fd_dir, frame);
  write_blob(path, ppu->cgram, 512);
  snprintf(path, sizeof path, "%s/frame_%06u_ppu.json", g_fd_dir, frame);
  FILE* f = output_file_open(path);
  if (!f) return;
  const PpuRegs& r = ppu->r;
  // Register values go out undecoded, in decimal. screen_enabled pairs tm with ts, and
  // screen_windowed pairs tmw with tsw.
  fprintf(f,
          "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],\"hscroll\":[%u,%u,%u,%u],"
          "\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],\"screen_windowed\":[%u,%u],\"cgadsub\":%u,"
          "\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
          frame, r.bgmode, r.bg_tile_adr, r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3], r.hscroll[0], r.hscroll[1],
          r.hscroll[2], r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2], r.vscroll[3], r.tm, r.ts, r.tmw,
          r.tsw, r.cgadsub, r.cgwsel, r.fixed_color, r.windowsel, r.window[0], r.window[1], r.window[2],
          r.window[3]);
  dump_file_close(nullptr, path, f);
}

// ---- State dump ----
static constexpr unsigned kStateDumpPath = 1024;
// Opens dir/base + suffix; path receives its name (1,024 bytes). A file that
// cannot be opened is named: "state_dump: cannot open '<path>'". A longer path
// is refused the same way, never cut (a cut name is another file).
static FILE* state_dump_open(const char* dir, const char* base, const char* suffix, const char* mode, char* path) {
  // A null or empty dir adds no slash, which would otherwise make the name absolute: "out" and "a"
  // give out/a.info.json, while no dir gives a.info.json in the working directory.
  int n = dir && *dir ? snprintf(path, kStateDumpPath, "%s/%s%s", dir, base, suffix)
                      : snprintf(path, kStateDumpPath, "%s%s", base, suffix);
  // snprintf returns the length it needed, so 1023 characters still fit and 1024 would lose the
  // last one to the terminator.
  if (n < 0 || (unsigned)n >= kStateDumpPath) {
    fprintf(stderr, "state_dump: cannot open '%s%s%s%s'\n", dir ? dir : "", dir && *dir ? "/" : "", base, suffix);
    path[0] = 0;  // snprintf left a cut name there
    return nullptr;
  }
  // Only whether mode is null matters: null means the name is built and no file is opened.
  if (!mode) return nullptr;
  FILE* f = output_file_open(path);
  if (!f) fprintf(stderr, "state_dump: cannot open '%s'\n", path);
  return f;
}

// Closes a dump file; false when a write, the flush or the close failed (a
// full disk). A file whose failure fails the dump says nothing more (the
// script's "partial" tells); told names it, for the files whose failure
// leaves the dump's result alone: in silence such a dump would pass for whole.
static bool state_dump_close(const char* path, FILE* f, bool told = false) {
  return dump_file_close(told ? "state_dump:" : nullptr, path, f);
}

static int state_dump_write_blob(const char* dir, const char* base, const char* suffix, const void* data, size_t n) {
  char path[kStateDumpPath];
  FILE* f = state_dump_open(dir, base, suffix, "wb", path);
  if (!f) return -1;
  bool ok = fwrite(data, 1, n, f) == n;
  // Closed whether or not the write succeeded, and a failure that shows up only at the flush still
  // fails the blob.
  if (!state_dump_close(path, f)) ok = false;
  return ok ? 0 : -1;
}

namespace {
bool s_fail_event_buffer = false;  // tests: the audio-port buffer cannot be had
DiagDmaEventsReader s_dma_events = diag_dma_events_read;
}  // namespace
void state_dump_fail_event_buffer(bool fail) { s_fail_event_buffer = fail; }
void state_dump_set_dma_events_reader(DiagDmaEventsReader reader) {
  // Null puts the default back, so s_dma_events can be called without a check.
  s_dma_events = reader ? reader : diag_dma_events_read;
}
DiagDmaEventsReader state_dump_dma_events_reader() { return s_dma_events; }

// Writes a set of files sharing dir/base and carries on past failures, so one bad file does not
// cost the others. The result is -1 when the picture, a memory blob or the .apu.tsv file fails;
// the registers, the other journals and the info file are reported on stderr but leave it alone.
// Null pixels skip the picture files, and with no machine its memory and registers are skipped
// too.
int state_dump_write(const char* dir, const char* base, const uint32_t* pixels, int pitch_bytes, int first_column,
                     int rows, unsigned frame) {
  int result = 0;
  Snes* s = g_snes;
  char path[kStateDumpPath];
  // The nothrow form turns a failed allocation into a null block, which fails the result while the
  // rest of the dump goes on.
  std::unique_ptr<uint32_t[]> block(pixels && rows > 0 ? new (std::nothrow) uint32_t[(size_t)rows * 256] : nullptr);
  if (pixels && rows > 0 && !block) result = -1;
  if (block) {
    // Cuts a packed 256-pixel window out of the picture, 1024 bytes a row. Each source row must
    // hold at least first_column + 256 pixels.
    for (int y = 0; y < rows; y++)
      memcpy(&block[(size_t)y * 256], (const uint8_t*)pixels + (size_t)y * (size_t)pitch_bytes + (size_t)first_column * 4,
             1024);
    if (state_dump_write_blob(dir, base, ".fb.bgrx", block.get(), (size_t)rows * 1024) != 0) result = -1;
    FILE* f = state_dump_open(dir, base, ".fb.bmp", "wb", path);
    if (!f) {
      result = -1;
    } else {
      uint8_t h[54];
      // The positive height makes this file bottom-up, and a row of 256 * 3 = 768 bytes is a
      // multiple of four, so it needs no padding.
      bmp_header(h, 256, rows, 24, (uint32_t)rows * 768);
      bool ok = fwrite(h, 1, 54, f) == 54;
      std::vector<uint8_t> line(768);
      // The last row goes first, as the header's positive height demands.
      for (int y = rows - 1; y >= 0 && ok; y--) {
        for (int x = 0; x < 256; x++) {
          uint32_t p = block[(size_t)y * 256 + (size_t)x];
          // The low byte leads, giving blue, green, red: 0x00112233 is stored as 33 22 11, and the
          // top byte is dropped.
          line[(size_t)x * 3] = (uint8_t)p, line[(size_t)x * 3 + 1] = (uint8_t)(p >> 8),
          line[(size_t)x * 3 + 2] = (uint8_t)(p >> 16);
        }
        ok = fwrite(line.data(), 1, 768, f) == 768;
      }
      if (!state_dump_close(path, f) || !ok) result = -1;
    }
  }
  if (s && s->ram && state_dump_write_blob(dir, base, ".wram.bin", s->ram, 131072) != 0) result = -1;
  Ppu* ppu = s ? s->ppu : nullptr;
  if (ppu) {
    if (state_dump_write_blob(dir, base, ".vram.bin", ppu->vram, 65536) != 0) result = -1;
    if (state_dump_write_blob(dir, base, ".cgram.bin", ppu->cgram, 512) != 0) result = -1;
    // The 512-byte sprite table and the 32 bytes of extra bits after it.
    if (state_dump_write_blob(dir, base, ".oam.bin", ppu->oam, 544) != 0) result = -1;
  }
  // Preset so that without a machine no .sram.bin is written and the info file below gives a size
  // of 0.
  uint8_t* sram = nullptr;
  uint32_t sram_size = 0;
  if (s) machine_battery_ram(&sram, &sram_size);
  if (sram && sram_size && state_dump_write_blob(dir, base, ".sram.bin", sram, sram_size) != 0) result = -1;
  if (ppu) {
    FILE* f = state_dump_open(dir, base, ".regs.json", "w", path);
    if (f) {
      const PpuRegs& r = ppu->r;
      fprintf(f, "{\n  \"frame\": %u,\n", frame);
      fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel, r.bgmode,
              r.mosaic);
      fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
              r.bg_tile_adr);
      fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.hscroll[0], r.hscroll[1],
              r.hscroll[2], r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2], r.vscroll[3]);
      fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
              r.setini, r.m7matrix[0], r.m7matrix[1], r.m7matrix[2], r.m7matrix[3], r.m7matrix[4], r.m7matrix[5],
              r.m7matrix[6], r.m7matrix[7]);
      fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_color, r.windowsel,
              r.wbgobjlog);
      fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", r.window[0], r.window[1], r.window[2], r.window[3]);
      fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
      fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
      fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", (unsigned)dma_last_hdmaen());
      for (int c = 0; c < 8; c++) {
        DmaChannel z{};
        const DmaChannel& ch = s->dma ? s->dma->ch[c] : z;
        unsigned mode = ch.mode, bAdr = ch.bbad, aBank = ch.a1b, aAdr = ch.a1t, indBank = ch.dasb, size = ch.das;
        int indirect = ch.indirect, fromB = ch.from_b, active = ch.hdma_enabled;
        fprintf(f,
                "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                c, mode, indirect, fromB, bAdr, aBank, aAdr, indBank, size, active, c < 7 ? "," : "");
      }
      fprintf(f, "  ]\n}\n");
      state_dump_close(path, f, true);
    }
  }
  FILE* f = state_dump_open(dir, base, ".ppuw.tsv", "w", path);
  if (f) {
    // If the buffer cannot be had, the file is still written with its header line and no entries.
    std::unique_ptr<PpuWriteJournalEntry[]> j(new (std::nothrow) PpuWriteJournalEntry[65536]);
    int evicted = 0;
    int n = j ? ppu_journal_query(frame, j.get(), 65536, &evicted) : 0;
    if (n < 0) n = 0;
    fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", evicted ? "\t(ring evicted part of this frame)" : "");
    static const char* const kSource[4] = {"cpu", "dma", "hdma", "replay"};
    for (int i = 0; i < n; i++)
      fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", j[(size_t)i].frame, j[(size_t)i].line, j[(size_t)i].reg, j[(size_t)i].value,
              j[(size_t)i].kind < 4 ? kSource[j[(size_t)i].kind] : "?");
    state_dump_close(path, f, true);
  }
  f = state_dump_open(dir, base, ".dma.tsv", "w", path);
  if (f) {
    constexpr int kDmaEvents = 4096;
    std::unique_ptr<DiagDmaEvent[]> ev(new (std::nothrow) DiagDmaEvent[kDmaEvents]);
    int evicted = 0;
    int n = ev ? s_dma_events(frame, ev.get(), kDmaEvents, &evicted) : 0;
    // The reader can be replaced, so its count is held between 0 and the buffer's size before it
    // bounds the loop.
    if (n < 0) n = 0;
    if (n > kDmaEvents) n = kDmaEvents;
    fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
            evicted ? "\t(ring evicted part of this frame)" : "");
    for (int i = 0; i < n; i++) {
      const DiagDmaEvent& e = ev[(size_t)i];
      // The B-bus address is a single byte in page 21, so b_address 0x18 prints as 2118.
      fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", e.frame, e.line, e.raster ? "raster" : "cpu",
              e.channel, e.b_to_a ? "B2A" : "A2B", e.bank, e.address, e.b_address, e.dest, e.size);
    }
    state_dump_close(path, f, true);
  }
  if (s && s->cart && s->cart->gsu) {
    // The SuperFX run log, newest 4,096 runs, oldest first.
    // Like the other journals, a file that fails here does not fail the dump.
    f = state_dump_open(dir, base, ".gsu.tsv", "w", path);
    if (f) {
      std::unique_ptr<GsuRunRecord[]> runs(new (std::nothrow) GsuRunRecord[4096]);
      const int n = runs ? s->cart->ops.gsu.recent_runs(runs.get(), 4096) : 0;
      bool ok = fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n") > 0;
      for (int i = 0; i < n && ok; i++) {
        const GsuRunRecord& r = runs[(size_t)i];
        // A stop of 0 marks a run with no end recorded and prints -1 clocks; a start of 1000 and a
        // stop of 1600 print 600.
        const long long clocks = r.stop ? (long long)(r.stop - r.start) : -1;
        ok = fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)r.start, (unsigned long long)r.stop, clocks,
                     r.pc24) > 0;
      }
      state_dump_close(path, f, true);
    }
  }
  f = state_dump_open(dir, base, ".apu.tsv", "w", path);
  if (!f) {
    result = -1;
  } else {
    bool ok = fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n") > 0;
    static const char* const kEvents[9] = {"produce", "consume", "underflow", "trim", "cpu_port_write",
                                           "spc_port_read", "spc_port_write", "cpu_port_read", "latch_set"};
    enum : uint32_t { kEventCount = 65536 };
    // Unlike the journals above, a missing buffer here fails the whole dump, though the file keeps
    // its header line.
    std::unique_ptr<AudioEvent[]> ev(s_fail_event_buffer ? nullptr : new (std::nothrow) AudioEvent[kEventCount]);
    uint32_t n = 0;
    if (!ev) {
      fprintf(stderr, "state_dump: cannot allocate audio-port snapshot\n");
      ok = false;
    } else {
      uint64_t oldest = 0, next = 0;
      n = audio_stats_events(0, kEventCount, ev.get(), &oldest, &next);
      if (n > kEventCount) n = kEventCount;
    }
    for (uint32_t i = 0; i < n && ok; i++) {
      const AudioEvent& e = ev[i];
      // A kind past the nine names prints as "?" instead of reading beyond the table.
      ok = fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", (unsigned)e.frame, (unsigned)(uint16_t)e.tag_a,
                   (unsigned)e.tag_b, e.kind < 9 ? kEvents[e.kind] : "?", (unsigned)e.port, (unsigned)e.value,
                   (unsigned long long)e.produced) > 0;
    }
    // The close comes first so that it runs even after a failed line; either failure makes the
    // dump partial.
    if (!state_dump_close(path, f) || !ok) result = -1;
  }
  f = state_dump_open(dir, base, ".info.json", "w", path);
  if (f) {
    // Both clock fields carry the same master counter. Without a machine the clocks and the beam
    // position are 0, and without pixels so is fb_height.
    fprintf(f,
            "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
            "\"lumenforge\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"beam_master_clock\": "
            "%llu, \"vpos\": %u, \"hpos\": %u}\n",
            frame, pixels ? rows : 0, (unsigned)ppu_layer_mask(), sram_size,
            (unsigned long long)(s ? s->master : 0), (unsigned long long)(s ? s->master : 0), s ? s->v : 0u,
            s ? s->h : 0u);
    state_dump_close(path, f, true);
  }
  return result;
}
