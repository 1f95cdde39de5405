// The public CPU test ROMs run on the interpreter over a minimal test-bench
// console: LoROM mapping, work RAM, the VRAM address/data ports, general DMA to
// the VRAM data port, the NMI flag ($4210, with its open-bus bits), the V-blank
// flag ($4212) and an NMI once per frame when enabled. The ROMs write their
// text as tile numbers equal to the character codes into the BG1 map, so the
// screen can be read as text: every frame is scanned and no case may ever show
// "FAIL"; the last screen must show at least one "PASS" and no case left
// without a verdict.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/machine/snes.h"
#include "support/testdata.h"

namespace {

constexpr uint32_t kCyclesPerFrame = SNES_CLOCKS_PER_FRAME / 6;  // CPU cycles per frame at fast speed (approximate)

struct Bench {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint16_t> vram = std::vector<uint16_t>(0x8000, 0);
  uint8_t io[0x10000] = {};
  uint16_t vaddr = 0;
  uint8_t vinc = 0;
  uint8_t mdr = 0;  // last value on the data bus (open bus)
  bool nmi_flag = false;
  bool vblank = false;
};

uint8_t rom_byte(Bench* b, uint32_t a) {
  uint32_t off = (((a >> 16) & 0x7F) * 0x8000u + (a & 0x7FFF)) % b->rom.size();
  return b->rom[off];
}

void vram_port_write(Bench* b, bool high, uint8_t v) {
  uint16_t& w = b->vram[b->vaddr & 0x7FFF];
  w = high ? (uint16_t)((w & 0x00FF) | (v << 8)) : (uint16_t)((w & 0xFF00) | v);
  bool step_on_high = (b->vinc & 0x80) != 0;
  if (high == step_on_high) {
    static const uint16_t steps[4] = {1, 32, 128, 128};
    b->vaddr = (uint16_t)(b->vaddr + steps[b->vinc & 3]);
  }
}

uint8_t bench_read(void* owner, uint32_t a);

void run_dma(Bench* b, uint8_t mask) {
  for (int ch = 0; ch < 8; ch++) {
    if (!(mask & (1 << ch))) continue;
    uint8_t* r = &b->io[0x4300 + ch * 16];
    uint8_t ctrl = r[0], bbus = r[1];
    uint32_t src = r[2] | (r[3] << 8) | (r[4] << 16);
    uint32_t n = r[5] | (r[6] << 8);
    if (n == 0) n = 0x10000;
    for (uint32_t k = 0; k < n; k++) {
      uint8_t v = bench_read(b, src);
      int reg = bbus + (((ctrl & 7) == 1) ? (int)(k & 1) : 0);
      if (!(ctrl & 0x08)) src = (src & 0xFF0000) | ((src + ((ctrl & 0x10) ? 0xFFFF : 1)) & 0xFFFF);
      if (reg == 0x18) vram_port_write(b, false, v);
      if (reg == 0x19) vram_port_write(b, true, v);
    }
    r[5] = r[6] = 0;
  }
}

uint8_t bench_read(void* owner, uint32_t a) {
  Bench* b = static_cast<Bench*>(owner);
  uint32_t bank = (a >> 16) & 0xFF, off = a & 0xFFFF;
  uint8_t v;
  if (bank == 0x7E || bank == 0x7F) {
    v = b->wram[((bank & 1) << 16) | off];
  } else if ((bank & 0x40) == 0) {
    if (off < 0x2000) {
      v = b->wram[off];
    } else if (off >= 0x8000) {
      v = rom_byte(b, a);
    } else if (off == 0x4210) {
      v = (uint8_t)((b->nmi_flag ? 0x80 : 0) | (b->mdr & 0x70) | 0x02);
      b->nmi_flag = false;
    } else if (off == 0x4212) {
      v = (uint8_t)((b->vblank ? 0x80 : 0) | (b->mdr & 0x3E));
      b->vblank = !b->vblank;  // the polling loops see both edges
    } else {
      v = b->mdr;
    }
  } else {
    v = rom_byte(b, a);
  }
  b->mdr = v;
  return v;
}

void bench_write(void* owner, uint32_t a, uint8_t v) {
  Bench* b = static_cast<Bench*>(owner);
  uint32_t bank = (a >> 16) & 0xFF, off = a & 0xFFFF;
  b->mdr = v;
  if (bank == 0x7E || bank == 0x7F) {
    b->wram[((bank & 1) << 16) | off] = v;
    return;
  }
  if ((bank & 0x40) != 0 || off >= 0x8000) return;
  if (off < 0x2000) {
    b->wram[off] = v;
    return;
  }
  b->io[off] = v;
  switch (off) {
    case 0x2115: b->vinc = v; break;
    case 0x2116: b->vaddr = (uint16_t)((b->vaddr & 0xFF00) | v); break;
    case 0x2117: b->vaddr = (uint16_t)((b->vaddr & 0x00FF) | (v << 8)); break;
    case 0x2118: vram_port_write(b, false, v); break;
    case 0x2119: vram_port_write(b, true, v); break;
    case 0x420B: run_dma(b, v); break;
  }
}

// The BG1 map as 28 lines of 32 characters.
std::vector<std::string> screen_text(const Bench& b) {
  uint16_t base = (uint16_t)((b.io[0x2107] & 0xFC) << 8);
  std::vector<std::string> lines;
  for (int y = 0; y < 28; y++) {
    std::string line;
    for (int x = 0; x < 32; x++) {
      uint16_t t = b.vram[(base + y * 32 + x) & 0x7FFF] & 0x3FF;
      line += (t >= 32 && t < 127) ? (char)t : ' ';
    }
    lines.push_back(line);
  }
  return lines;
}

const std::regex kFlagsColumn(" [01]{4,6} ");

struct RomCase {
  const char* folder;
  const char* file;
};

const RomCase kRoms[] = {
    {"ADC", "CPUADC"}, {"AND", "CPUAND"}, {"ASL", "CPUASL"}, {"BIT", "CPUBIT"}, {"BRA", "CPUBRA"},
    {"CMP", "CPUCMP"}, {"DEC", "CPUDEC"}, {"EOR", "CPUEOR"}, {"INC", "CPUINC"}, {"JMP", "CPUJMP"},
    {"LDR", "CPULDR"}, {"LSR", "CPULSR"}, {"MOV", "CPUMOV"}, {"MSC", "CPUMSC"}, {"ORA", "CPUORA"},
    {"PHL", "CPUPHL"}, {"PSR", "CPUPSR"}, {"RET", "CPURET"}, {"ROL", "CPUROL"}, {"ROR", "CPUROR"},
    {"SBC", "CPUSBC"}, {"STR", "CPUSTR"}, {"TRN", "CPUTRN"},
};

void PrintTo(const RomCase& r, std::ostream* os) { *os << r.file; }

class CpuTestRom : public ::testing::TestWithParam<RomCase> {};

TEST_P(CpuTestRom, EveryCasePasses) {
  const RomCase rc = GetParam();
  std::string path =
      testsupport::shared_path(std::string("testdata/snes-test-roms/CPUTest/CPU/") + rc.folder + "/" + rc.file + ".sfc");
  static Bench bench;
  bench = Bench();
  std::string data;
  ASSERT_TRUE(testsupport::read_file(path, &data)) << path;
  ASSERT_GE(data.size(), 0x8000u);
  bench.rom.assign(data.begin(), data.end());

  InterpCpu* cpu = interp_create(&bench, bench_read, bench_write);
  ASSERT_NE(cpu, nullptr);
  interp_set_brk_report(cpu, false);  // the MSC ROM executes BRK on purpose
  interp_reset(cpu);

  std::vector<std::string> failures;
  int passes_last = 0;
  std::vector<std::string> last;
  const int kFrames = 900;
  int resets = 0;
  for (int frame = 0; frame < kFrames; frame++) {
    // A ROM that ends its run with STP asks for a reset (work RAM survives it)
    // and then reports whether STP really stopped the processor.
    if (cpu->stopped) {
      if (resets++) break;
      interp_reset(cpu);
    }
    uint64_t cycles = 0;
    while (cycles < kCyclesPerFrame && !cpu->stopped) cycles += interp_step(cpu);
    // V-blank: the NMI flag rises, and the NMI fires when enabled in $4200.
    bench.nmi_flag = true;
    if (bench.io[0x4200] & 0x80) cpu->nmi_pending = 1;
    last = screen_text(bench);
    for (const std::string& line : last)
      if (line.find("FAIL") != std::string::npos && failures.size() < 8)
        failures.push_back("frame " + std::to_string(frame) + ": " + line);
  }
  // Let the last page finish drawing.
  for (int k = 0; k < 200000 && !cpu->stopped; k++) interp_step(cpu);
  last = screen_text(bench);
  std::string screen;
  for (const std::string& line : last) {
    if (line.find("PASS") != std::string::npos) passes_last++;
    // A result row (with its flags column, e.g. " 0011 ") without a verdict.
    if (std::regex_search(line, kFlagsColumn) && line.find("PASS") == std::string::npos &&
        line.find("FAIL") == std::string::npos)
      failures.push_back("no verdict: " + line);
    if (line.find("FAIL") != std::string::npos) failures.push_back("end: " + line);
    screen += line + "\n";
  }
  interp_free(cpu);

  std::string fail_text;
  for (const std::string& f : failures) fail_text += "\n  " + f;
  EXPECT_TRUE(failures.empty()) << rc.file << " showed failing cases:" << fail_text << "\nlast screen:\n" << screen;
  EXPECT_GT(passes_last, 0) << rc.file << " never showed a passing case; last screen:\n" << screen;
}

INSTANTIATE_TEST_SUITE_P(Roms, CpuTestRom, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<RomCase>& info) { return std::string(info.param.folder); });

}  // namespace
