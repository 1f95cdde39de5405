// HD capture on whole machines: the public mode 7 ROM and a synthetic ROM that
// switches between mode 1 and mode 7 within each field, run under the frame
// driver and under the beam scheduler. The capture's quick paths (shared
// snapshot blocks, streaming copies, columns cleared only where used, a mask
// row kept while the spans stay the same) must give, field for field, the
// records and snapshots of the plain capture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/hd_capture.h"
#include "support/mode7_fields.h"
#include "support/rom_runner.h"
#include "support/testdata.h"

namespace {

uint64_t fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

// Everything a reader of the view may look at: the sizes, every record's
// columns in use, palette and scalar fields, and every snapshot block.
uint64_t digest(const HdCaptureView& v) {
  uint64_t h = 0xcbf29ce484222325ull;
  uint32_t head[5] = {v.width, v.lines, v.snapshots, v.tilemaps, v.scale};
  h = fnv(h, head, sizeof head);
  h = fnv(h, &v.total_bytes, sizeof v.total_bytes);
  const size_t w = v.width;
  for (uint32_t i = 0; i < v.lines; i++) {
    const HdCaptureLine& r = v.records[i];
    h = fnv(h, r.picture, w * 4);
    h = fnv(h, r.overlay, w * 4);
    h = fnv(h, r.sprite_entry, w * 2);
    h = fnv(h, r.sprite_colour, w * 2);
    h = fnv(h, r.palette, sizeof r.palette);
    h = fnv(h, r.layer_mask, w);
    h = fnv(h, r.keep, w);
    h = fnv(h, r.fixed, sizeof(HdCaptureLine) - offsetof(HdCaptureLine, fixed));
  }
  for (uint32_t i = 0; i < v.snapshots; i++) h = fnv(h, v.snapshot_blocks[i], HD_CAPTURE_SNAPSHOT_BYTES);
  return h;
}

struct RomRun {
  std::vector<uint64_t> digests;  // 0 for a field without a completed capture
  // Per completed field, the first and last line of kind 4 when every line
  // between them has kind 4 and every other line kind 1; else (-1, -1).
  std::vector<std::pair<int, int>> mode7_lines;
  std::vector<const uint8_t*> blocks;  // each field's first snapshot block
};

RomRun run_rom(const std::string& path, bool beam, int fields, bool quick) {
  RomRun out;
  std::vector<uint8_t> rom;
  EXPECT_TRUE(testsupport::read_rom(path, &rom)) << path;
  if (rom.empty()) return out;
  // The frame driver's runs keep its own record id.
  EXPECT_NE(testsupport::rom_start(rom, beam, beam ? "testrom" : nullptr), nullptr);
  if (!g_snes) return out;
  const bool before = hd_capture_use_quick_paths(quick);
  HdCapture* cap = hd_capture_new();
  EXPECT_TRUE(hd_capture_attach(cap, g_snes->ppu, 224));
  for (int f = 0; f < fields; f++) {
    frame_driver_run_frames(1, 0);
    HdCaptureView v;
    if (!hd_capture_export(hd_capture_completed(cap), &v)) {
      out.digests.push_back(0);
      out.blocks.push_back(nullptr);
      continue;
    }
    out.digests.push_back(digest(v));
    out.blocks.push_back(v.snapshots ? v.snapshot_blocks[0] : nullptr);
    int first = 0, last = 0;
    bool plain_run = true;
    for (uint32_t i = 0; i < v.lines; i++) {
      const uint8_t kind = v.records[i].kind;
      if (kind == HD_KIND_MODE7) {
        if (!first) first = int(i) + 1;
        if (last && last != int(i)) plain_run = false;
        last = int(i) + 1;
      } else if (kind != HD_KIND_PICTURE) {
        plain_run = false;
      }
    }
    out.mode7_lines.push_back(plain_run ? std::make_pair(first, last) : std::make_pair(-1, -1));
  }
  hd_capture_free(cap);
  hd_capture_use_quick_paths(before);
  testsupport::rom_stop();
  return out;
}

TEST(HdCaptureRom, QuickPathsGiveThePlainRecords) {
  struct Case {
    const char* name;
    std::string path;
    bool beam;
    int fields;
    // The lines of kind 4 (first, last) that each completed field has.
    std::vector<std::pair<int, int>> mode7_lines;
  } const cases[] = {
      {"mode 7 ROM, frame driver", testsupport::shared_rom_path("PPU/Mode7/RotZoom/RotZoom.sfc"), false, 120,
       {{1, 224}}},
      {"mode 7 ROM, beam", testsupport::shared_rom_path("PPU/Mode7/RotZoom/RotZoom.sfc"), true, 90, {{1, 224}}},
      {"modes ROM, frame driver", testsupport::test_rom_path("ppu_hd_capture_modes"), false, 40, {{49, 168}, {25, 200}}},
      {"modes ROM, beam", testsupport::test_rom_path("ppu_hd_capture_modes"), true, 40, {{49, 168}, {25, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RomRun plain = run_rom(c.path, c.beam, c.fields, false);
    RomRun quick = run_rom(c.path, c.beam, c.fields, true);
    ASSERT_EQ(plain.digests.size(), size_t(c.fields));
    int captured = 0;
    for (uint64_t d : plain.digests) captured += d != 0;
    EXPECT_GT(captured, c.fields / 3) << "fields with a completed capture";
    for (int f = 0; f < c.fields; f++) EXPECT_EQ(plain.digests[f], quick.digests[f]) << "field " << f;
    // After the first two (the machine starting), every field has one of the
    // expected layouts, and each layout occurs.
    std::vector<int> seen(c.mode7_lines.size(), 0);
    for (size_t f = 2; f < quick.mode7_lines.size(); f++) {
      const auto& lines = quick.mode7_lines[f];
      size_t k = 0;
      while (k < c.mode7_lines.size() && c.mode7_lines[k] != lines) k++;
      EXPECT_LT(k, c.mode7_lines.size()) << "mode 7 on lines " << lines.first << "-" << lines.second;
      if (k < seen.size()) seen[k]++;
    }
    for (size_t k = 0; k < seen.size(); k++) EXPECT_GT(seen[k], 0) << "layout " << k;
    // Fields whose VRAM did not change share the block of the field before;
    // the plain capture copies it afresh.
    int shared = 0, shared_plain = 0;
    for (int f = 1; f < c.fields; f++) {
      shared += quick.blocks[f] && quick.blocks[f] == quick.blocks[f - 1];
      shared_plain += plain.blocks[f] && plain.blocks[f] == plain.blocks[f - 1];
    }
    EXPECT_GT(shared, 0);
    EXPECT_EQ(shared_plain, 0);
  }
}

// The synthetic mode 7 fields (margins, sprites, EXTBG, windows, a field
// whose mode 7 begins late) and a width whose columns end off a 16-byte
// boundary, three fields in a row so that frames are recycled.
TEST(HdCaptureRom, QuickPathsGiveThePlainRecordsOnSyntheticFields) {
  std::vector<testsupport::Mode7Case> cases = testsupport::mode7_cases();
  cases.push_back({"odd_width", 3, [](Ppu*) {}, nullptr});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> got[2];
    for (int quick = 0; quick < 2; quick++) {
      const bool before = hd_capture_use_quick_paths(quick != 0);
      testsupport::Mode7Ppu m(c.margin);
      testsupport::mode7_fill_vram(m.ppu);
      testsupport::mode7_fill_cgram(m.ppu);
      testsupport::mode7_registers(m.ppu);
      testsupport::mode7_place_sprites(m.ppu);
      c.setup(m.ppu);
      HdCapture* cap = hd_capture_new();
      ASSERT_TRUE(hd_capture_attach(cap, m.ppu, 224));
      for (int f = 0; f < 3; f++) {
        if (f == 2) m.ppu->r.m7matrix[6] += 5;  // a scroll in the last field
        testsupport::mode7_run_field(m.ppu, cap, 224, c.per_line);
        HdCaptureView v;
        got[quick].push_back(hd_capture_export(hd_capture_completed(cap), &v) ? digest(v) : 0);
      }
      hd_capture_free(cap);
      hd_capture_use_quick_paths(before);
    }
    EXPECT_NE(got[0][0], 0u);
    EXPECT_EQ(got[0], got[1]);
  }
}

}  // namespace
