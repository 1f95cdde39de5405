// The PPU state of one emulated field, captured line by line while the field
// is re-rendered from the beam picture history.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;

#pragma pack(push, 1)
struct PpuLineRecord {
  uint8_t inidisp, obsel, bgmode, mosaic;
  uint8_t bgsc[4];
  uint8_t bg12nba, bg34nba;
  uint8_t m7sel, setini;
  uint16_t hofs[4];
  uint16_t vofs[4];
  int16_t m7[8];  // M7A, M7B, M7C, M7D, M7X, M7Y, M7HOFS, M7VOFS
  uint16_t fixed_colour;
  uint8_t w12sel, w34sel, wobjsel, reserved;
  uint8_t wh[4];
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub, cgwsel;
  uint8_t oamaddl, oamaddh;
};
#pragma pack(pop)
static_assert(sizeof(PpuLineRecord) == 64, "line record is 64 bytes");
static_assert(offsetof(PpuLineRecord, hofs) == 12 && offsetof(PpuLineRecord, m7) == 28 &&
                  offsetof(PpuLineRecord, fixed_colour) == 44 && offsetof(PpuLineRecord, wh) == 50 &&
                  offsetof(PpuLineRecord, tm) == 56 && offsetof(PpuLineRecord, cgadsub) == 60,
              "line record layout");

enum : uint8_t { FIELD_PALETTE_CHANGED = 1, FIELD_OAM_CHANGED = 2, FIELD_VRAM_CHANGED = 4 };

struct PpuFieldRecord {
  uint32_t frame;
  uint32_t visible_lines;
  uint8_t changes;
  PpuLineRecord lines[224];  // display lines 1..224
  uint16_t cgram[256];
  uint8_t oam[512];
  uint8_t oam_high[32];
  uint16_t vram[32768];
  const uint32_t* picture;
  uint32_t pitch;
  uint32_t render_flags;
};

// Fills a line record from the PPU's registers as they are now.
void field_line_from_ppu(const Ppu* ppu, PpuLineRecord* out);
bool line_visible(const PpuLineRecord& line);
int first_visible_line(const PpuFieldRecord* record);
bool field_is_mode7(const PpuFieldRecord* record);

// Re-renders the field (always); fills and returns the record when layers are
// on or a PPU dump is due, else null.
PpuFieldRecord* field_record_capture(int layers_on);
void field_record_line(Ppu* ppu, int line, void* user);
PpuFieldRecord* field_record_instance();
