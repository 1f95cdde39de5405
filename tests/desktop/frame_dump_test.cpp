// Frame dumps: BMP layout, the --framedump gates, the frame-copy side outputs
// (by the machine's frame number) and the state dump's result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "support/ppu_handle.h"
#include "support/special_files.h"
#include "lumenforge/coproc/gsu.h"
#include "lumenforge/desktop/capture/frame_dump.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/snes.h"

using namespace desktoptest;

namespace {
uint32_t le32(const std::string& s, size_t o) {
  const uint8_t* p = (const uint8_t*)s.data() + o;
  return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}
}  // namespace

TEST(FrameDump, Bmp32Layout) {
  TempDir dir;
  uint32_t px[6] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC, 0x00DDEEFF, 0x00010203};
  ASSERT_TRUE(bmp32_write(dir.file("a.bmp").c_str(), px, 3, 2));
  std::string f = read_text(dir.file("a.bmp"));
  ASSERT_EQ(f.size(), 54u + 24u);
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(le32(f, 2), 78u);
  EXPECT_EQ(le32(f, 10), 54u);
  EXPECT_EQ(le32(f, 14), 40u);
  EXPECT_EQ(le32(f, 18), 3u);
  EXPECT_EQ((int32_t)le32(f, 22), -2);  // top-down rows
  EXPECT_EQ(f[26], 1);
  EXPECT_EQ(f[28], 32);
  EXPECT_EQ(le32(f, 34), 24u);
  EXPECT_EQ(memcmp(f.data() + 54, px, 24), 0);  // blue, green, red, 0 per pixel
}

// A dump file is made as the C library's fopen makes one: the user's umask
// alone decides its mode.
TEST(FrameDump, DumpFilesTakeTheUsersUmask) {
  TempDir dir;
  uint32_t px[1] = {0};
  for (mode_t mask : {mode_t(002), mode_t(077)}) {
    const mode_t old = umask(mask);
    const std::string path = dir.file("m" + std::to_string(mask) + ".bmp");
    const bool ok = bmp32_write(path.c_str(), px, 1, 1);
    umask(old);
    ASSERT_TRUE(ok);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << path;
  }
}

TEST(FrameDump, FramedumpGates) {
  TempDir dir;
  setenv("LUMENFORGE_FRAMEDUMP_PIXELS", "yes", 1);  // only "1" turns pixels on
  setenv("LUMENFORGE_FRAMEDUMP_START", "0x10", 1);
  setenv("LUMENFORGE_FRAMEDUMP_END", "020", 1);  // octal 16
  testing::internal::CaptureStderr();
  framedump_begin(dir.file("fd").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "framedump: writing to '" + dir.file("fd") + "' frames 16..16\n");
  std::vector<uint8_t> wram(131072, 0x5A);
  framedump_wram_hook(15, wram.data());
  framedump_wram_hook(16, wram.data());
  std::vector<uint32_t> px(256 * 224, 0x123456);
  framedump_write_bmp(16, px.data(), 1024, 256, 224);
  EXPECT_FALSE(file_exists(dir.file("fd/frame_000015.json")));
  EXPECT_TRUE(file_exists(dir.file("fd/frame_000016_wram.bin")));
  EXPECT_FALSE(file_exists(dir.file("fd/frame_000016.bmp")));
  std::string json = read_text(dir.file("fd/frame_000016.json"));
  EXPECT_EQ(json.rfind("{\n  \"frame\": 16,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x", 0), 0u);
  // With pixels on: bad sizes and pitches write nothing.
  setenv("LUMENFORGE_FRAMEDUMP_PIXELS", "1", 1);
  setenv("LUMENFORGE_FRAMEDUMP_START", "0", 1);
  unsetenv("LUMENFORGE_FRAMEDUMP_END");
  testing::internal::CaptureStderr();
  framedump_begin(dir.file("fd2").c_str());
  testing::internal::GetCapturedStderr();
  framedump_write_bmp(1, px.data(), 1024, 16385, 1);
  framedump_write_bmp(2, px.data(), 1000, 256, 224);
  framedump_write_bmp(3, px.data(), 1024, 256, 224);
  EXPECT_FALSE(file_exists(dir.file("fd2/frame_000001.bmp")));
  EXPECT_FALSE(file_exists(dir.file("fd2/frame_000002.bmp")));
  EXPECT_EQ(read_text(dir.file("fd2/frame_000003.bmp")).size(), 54u + 256u * 224u * 4u);
  unsetenv("LUMENFORGE_FRAMEDUMP_PIXELS");
  unsetenv("LUMENFORGE_FRAMEDUMP_START");
}

// A frame's dump files go where their names lead: through a link planted
// under one (which stays a link), into a FIFO there that has a reader. A FIFO
// nobody reads is refused, never waited on: that file is left out.
TEST(FrameDump, LinksAndFifosInTheDumpFolderAreWrittenThroughUnlessNobodyReads) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("fd").c_str(), 0755), 0);
  write_text(dir.file("victim"), "keep\n");
  ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("fd/frame_000001_wram.bin").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fd/frame_000001.json").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(dir.file("fd/frame_000002_wram.bin").c_str(), 0644), 0);
  testsupport::FifoReader reader(dir.file("fd/frame_000002_wram.bin"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(framedump_begin(dir.file("fd").c_str()));
  testing::internal::GetCapturedStderr();
  std::vector<uint8_t> wram(131072, 0x5A);
  framedump_wram_hook(1, wram.data());
  framedump_wram_hook(2, wram.data());
  EXPECT_EQ(read_text(dir.file("victim")), std::string(131072, 0x5A));
  EXPECT_EQ(reader.written(), std::string(131072, 0x5A));
  EXPECT_EQ(read_text(dir.file("fd/frame_000002.json")).rfind("{", 0), 0u);
  struct stat st;
  EXPECT_TRUE(lstat(dir.file("fd/frame_000001_wram.bin").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_TRUE(lstat(dir.file("fd/frame_000001.json").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// A dump folder name of up to 511 characters is taken whole; a longer one
// is refused with the reason. A state dump path of more than 1,023 is never
// cut: it is a file that cannot be opened.
TEST(FrameDump, LongPathsAreTakenWholeOrRefused) {
  TempDir dir;
  std::string p = dir.file("d");
  ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
  while (p.size() + 201 < 511) {
    p += "/" + std::string(200, 'a');
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
  }
  const std::string longest = p + "/" + std::string(511 - p.size() - 1, 'b');
  ASSERT_EQ(longest.size(), 511u);
  unsetenv("LUMENFORGE_FRAMEDUMP_START");
  unsetenv("LUMENFORGE_FRAMEDUMP_END");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(framedump_begin(longest.c_str()));
  testing::internal::GetCapturedStderr();
  std::vector<uint8_t> wram(131072, 0x5A);
  framedump_wram_hook(3, wram.data());
  EXPECT_TRUE(file_exists(longest + "/frame_000003_wram.bin"));
  const std::string longer = longest + "c";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(framedump_begin(longer.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "framedump: cannot use '" + longer + "': the path is longer than 511 characters\n");

  const std::string far = "/" + std::string(1100, 'x');
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_dump_write(far.c_str(), "dump", nullptr, 0, 0, 0, 1), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("state_dump: cannot open '" + far + "/dump.apu.tsv'\n"), std::string::npos) << err;
}

// A dump file that cannot be opened or written: the frame copy and the frame
// dump skip it silently; the state dump names it.
TEST(FrameDump, FilesThatCannotBeOpened) {
  TempDir dir;
  const std::string missing = dir.file("missing");
  std::vector<uint32_t> src(4, 1);
  {
    setenv("LUMENFORGE_FRAME_BMP", (missing + "/copy.bmp").c_str(), 1);
    setenv("LUMENFORGE_FRAME_BMP_FRAME", "0", 1);
    setenv("LUMENFORGE_FRAME_BMP_DIR", missing.c_str(), 1);
    frame_dump_settings_reread();
    testing::internal::CaptureStderr();
    frame_bmp_dump(nullptr, 0, src.data(), 2, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("LUMENFORGE_FRAME_BMP");
    unsetenv("LUMENFORGE_FRAME_BMP_FRAME");
    unsetenv("LUMENFORGE_FRAME_BMP_DIR");
    frame_dump_settings_reread();
  }
  {
    const std::string fd = dir.file("fd");
    unsetenv("LUMENFORGE_FRAMEDUMP_START");
    unsetenv("LUMENFORGE_FRAMEDUMP_END");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(framedump_begin(fd.c_str()));
    testing::internal::GetCapturedStderr();
    // Frame 1: the files' writes fail (a full device under their names).
    for (const char* name : {"/frame_000001.json", "/frame_000001_wram.bin"})
      ASSERT_EQ(mknod((fd + name).c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << name;
    std::vector<uint8_t> wram(131072, 0x5A);
    testing::internal::CaptureStderr();
    framedump_wram_hook(1, wram.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Frame 2: the folder went after the start.
    for (const char* name : {"/frame_000001.json", "/frame_000001_wram.bin"}) unlink((fd + name).c_str());
    ASSERT_EQ(rmdir(fd.c_str()), 0);
    testing::internal::CaptureStderr();
    framedump_wram_hook(2, wram.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_dump_write(missing.c_str(), "dump", nullptr, 0, 0, 0, 1), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("state_dump: cannot open '" + missing + "/dump.apu.tsv'\n"), std::string::npos) << said;
  }
}

// A state dump file whose writes fail (a full device named there, written as
// a file is): named with the reason where that leaves the dump's result
// alone, so that the dump does not pass for whole; where the result becomes
// -1 that tells it ("partial"), and nothing more is said.
TEST(FrameDump, StateDumpNamesFailedWritesThatLeaveItsResultAlone) {
  TempDir dir;
  ScopedChdir in(dir.path());
  PpuPtr ppu = fresh_ppu();
  static Snes snes{};
  snes.ppu = ppu.get();
  Snes* const before = g_snes;
  g_snes = &snes;
  const struct {
    const char* suffix;
    int result;
    bool named;
  } cases[] = {{".regs.json", 0, true},  {".ppuw.tsv", 0, true},  {".dma.tsv", 0, true},
               {".info.json", 0, true},  {".vram.bin", -1, false}, {".apu.tsv", -1, false}};
  int k = 0;
  for (const auto& c : cases) {
    const std::string base = "f" + std::to_string(k++);
    const std::string path = base + c.suffix;
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << path;
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_dump_write("", base.c_str(), nullptr, 0, 0, 0, 1), c.result) << path;
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string named = "state_dump: writing '" + path + "' failed: " + strerror(ENOSPC) + "\n";
    EXPECT_EQ(err, c.named ? named : "") << path;
  }
  g_snes = before;
}

// The channel lines of ".regs.json" carry the channel record's own fields:
// "hdmaActive" is its HDMA-enabled byte, also on a channel whose HDMA ended
// in this frame.
TEST(FrameDump, StateDumpChannelLinesCarryTheRecordsFields) {
  TempDir dir;
  ScopedChdir in(dir.path());
  PpuPtr ppu = fresh_ppu();
  static Snes snes{};
  static Dma dma{};
  dma.ch[2].hdma_enabled = 1;
  dma.ch[2].terminated = 1;
  dma.ch[3].hdma_enabled = 1;
  snes.ppu = ppu.get();
  snes.dma = &dma;
  Snes* const before = g_snes;
  g_snes = &snes;
  testing::internal::CaptureStderr();
  state_dump_write("", "ch", nullptr, 0, 0, 0, 1);
  testing::internal::GetCapturedStderr();
  g_snes = before;
  const std::string regs = read_text("ch.regs.json");
  for (int c = 0; c < 8; c++) {
    const size_t at = regs.find("{\"ch\": " + std::to_string(c) + ", ");
    ASSERT_NE(at, std::string::npos) << c << "\n" << regs;
    const std::string line = regs.substr(at, regs.find('\n', at) - at);
    EXPECT_NE(line.find(c == 2 || c == 3 ? "\"hdmaActive\": 1}" : "\"hdmaActive\": 0}"), std::string::npos) << line;
  }
}

TEST(FrameDump, FrameCopyDirectoryCatchesUp) {
  TempDir dir;
  // A directory name of any length is taken whole.
  std::string deep = dir.file("d");
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  while (deep.size() <= 1100) {
    deep += "/" + std::string(200, 'a');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  for (const std::string& folder : {dir.path(), deep}) {
    SCOPED_TRACE(folder.size());
    setenv("LUMENFORGE_FRAME_BMP_DIR", folder.c_str(), 1);
    setenv("LUMENFORGE_FRAME_BMP_START", "0", 1);
    setenv("LUMENFORGE_FRAME_BMP_STEP", "10", 1);
    unsetenv("LUMENFORGE_FRAME_BMP");
    frame_dump_settings_reread();
    std::vector<uint32_t> src(16 * 4, 0xABCDEF), dst(16 * 4, 0);
    g_frame = 35;
    frame_bmp_dump(dst.data(), 64, src.data(), 16, 4);
    g_frame = 0;
    EXPECT_EQ(dst, src);
    for (int f : {0, 10, 20, 30}) {
      char name[32];
      snprintf(name, sizeof name, "/frame_%06d.bmp", f);
      EXPECT_TRUE(file_exists(folder + name)) << name;
    }
    EXPECT_FALSE(file_exists(folder + "/frame_000040.bmp"));
  }
  unsetenv("LUMENFORGE_FRAME_BMP_DIR");
  unsetenv("LUMENFORGE_FRAME_BMP_START");
  unsetenv("LUMENFORGE_FRAME_BMP_STEP");
  frame_dump_settings_reread();
}

TEST(FrameDump, FrameCopyFileEverySixtiethCopy) {
  // A frame number that is not a whole decimal number counts as unset.
  for (const char* frame : {(const char*)nullptr, "abc", " 5", "+5", "5x", ""}) {
    SCOPED_TRACE(frame ? frame : "(unset)");
    TempDir dir;
    std::string path = dir.file("copy.bmp");
    setenv("LUMENFORGE_FRAME_BMP", path.c_str(), 1);
    if (frame)
      setenv("LUMENFORGE_FRAME_BMP_FRAME", frame, 1);
    else
      unsetenv("LUMENFORGE_FRAME_BMP_FRAME");
    unsetenv("LUMENFORGE_FRAME_BMP_DIR");
    frame_dump_settings_reread();
    std::vector<uint32_t> src(4, 1);
    for (int i = 1; i <= 59; i++) frame_bmp_dump(nullptr, 0, src.data(), 2, 2);
    EXPECT_FALSE(file_exists(path));
    frame_bmp_dump(nullptr, 0, src.data(), 2, 2);
    EXPECT_TRUE(file_exists(path));
  }
  unsetenv("LUMENFORGE_FRAME_BMP_FRAME");
  unsetenv("LUMENFORGE_FRAME_BMP");
  frame_dump_settings_reread();
}

// The one-shot copy waits for the machine's frame number, whatever the number
// of copies made before it.
TEST(FrameDump, FrameCopyOnceAtTheMachinesFrame) {
  TempDir dir;
  std::string path = dir.file("once.bmp");
  setenv("LUMENFORGE_FRAME_BMP", path.c_str(), 1);
  setenv("LUMENFORGE_FRAME_BMP_FRAME", "7", 1);
  unsetenv("LUMENFORGE_FRAME_BMP_DIR");
  frame_dump_settings_reread();
  std::vector<uint32_t> src(4, 1);
  g_frame = 3;
  for (int i = 0; i < 10; i++) frame_bmp_dump(nullptr, 0, src.data(), 2, 2);
  EXPECT_FALSE(file_exists(path));
  g_frame = 7;
  frame_bmp_dump(nullptr, 0, src.data(), 2, 2);
  EXPECT_TRUE(file_exists(path));
  g_frame = 0;
  unsetenv("LUMENFORGE_FRAME_BMP");
  unsetenv("LUMENFORGE_FRAME_BMP_FRAME");
  frame_dump_settings_reread();
}

TEST(FrameDump, StateDumpWithoutMachineWritesThePicture) {
  TempDir dir;
  std::vector<uint32_t> px(300 * 2);
  for (size_t i = 0; i < px.size(); i++) px[i] = (uint32_t)i;
  ScopedChdir in(dir.path());
  testing::internal::CaptureStderr();
  int r = state_dump_write("", "d1", px.data(), 1200, 4, 2, 9);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 0);
  std::string bgrx = read_text("d1.fb.bgrx");
  ASSERT_EQ(bgrx.size(), 2048u);
  EXPECT_EQ(le32(bgrx, 0), 4u);          // first column 4
  EXPECT_EQ(le32(bgrx, 1024), 304u);     // second row through the pitch
  std::string bmp = read_text("d1.fb.bmp");
  ASSERT_EQ(bmp.size(), 54u + 2 * 768u);
  EXPECT_EQ(le32(bmp, 22), 2u);          // bottom-up
  EXPECT_EQ((uint8_t)bmp[54], 304 & 255);  // the last row first, blue byte
  EXPECT_NE(read_text("d1.info.json").find("\"fb_height\": 2"), std::string::npos);
  EXPECT_EQ(read_text("d1.apu.tsv"), "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
}

// The result: -1 only for the audio-port file (not opened, or its buffer not
// had, which is also said); a journal that cannot be written, the SuperFX
// run log among them, leaves it 0.
namespace {
int no_runs(GsuRunRecord*, int) { return 0; }
}  // namespace

TEST(FrameDump, StateDumpResultFollowsTheAudioPortFile) {
  TempDir dir;
  ScopedChdir in(dir.path());
  // A machine with only a SuperFX cartridge record: the dump reaches the run log.
  static Snes snes{};
  static Cart cart{};
  cart.gsu = reinterpret_cast<GsuState*>(&cart);
  cart.ops.gsu.recent_runs = no_runs;
  snes.cart = &cart;
  Snes* const before = g_snes;
  g_snes = &snes;
  struct Case {
    const char* blocked;  // a folder in the way of this file
    bool fail_buffer;
    int result;
    bool said;
  } const cases[] = {
      {nullptr, false, 0, false},
      {".gsu.tsv", false, 0, false},
      {".ppuw.tsv", false, 0, false},
      {".apu.tsv", false, -1, false},
      {nullptr, true, -1, true},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string base = "s" + std::to_string(k++);
    if (c.blocked) mkdir((base + c.blocked).c_str(), 0755);
    state_dump_fail_event_buffer(c.fail_buffer);
    testing::internal::CaptureStderr();
    const int r = state_dump_write("", base.c_str(), nullptr, 0, 0, 0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    state_dump_fail_event_buffer(false);
    EXPECT_EQ(r, c.result) << base << " " << (c.blocked ? c.blocked : "");
    EXPECT_EQ(err.find("state_dump: cannot allocate audio-port snapshot\n") != std::string::npos, c.said) << err;
    if (!c.blocked) EXPECT_EQ(read_text(base + ".gsu.tsv"), "# start_master\tstop_master\tclocks\tpc24\n");
  }
  g_snes = before;
}

// ".dma.tsv" lists what the DMA event ring's reader gives for the dumped
// frame, with the eviction note when the ring lost part of it; without an
// installed reader the diagnostics' ring is read (this program keeps none:
// the header alone).
namespace {
uint32_t s_asked_frame = 0;
int two_events(uint32_t frame, DiagDmaEvent* out, int capacity, int* evicted) {
  s_asked_frame = frame;
  if (capacity < 2) return 0;
  out[0] = DiagDmaEvent{7, 12, 0, 1, 0, 0x7E, 0x2000, 0x18, 0x4000, 512};
  out[1] = DiagDmaEvent{7, 200, 1, 6, 1, 0x00, 0x0123, 0x39, 0x0ABC, 2};
  *evicted = 1;
  return 2;
}
}  // namespace

TEST(FrameDump, StateDumpListsTheDmaEventRing) {
  TempDir dir;
  ScopedChdir in(dir.path());
  EXPECT_EQ(state_dump_dma_events_reader(), &diag_dma_events_read);
  testing::internal::CaptureStderr();
  state_dump_write("", "plain", nullptr, 0, 0, 0, 7);
  state_dump_set_dma_events_reader(two_events);
  state_dump_write("", "ring", nullptr, 0, 0, 0, 7);
  state_dump_set_dma_events_reader(nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(state_dump_dma_events_reader(), &diag_dma_events_read);
  const char* header = "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize";
  EXPECT_EQ(read_text("plain.dma.tsv"), std::string(header) + "\n");
  EXPECT_EQ(s_asked_frame, 7u);
  EXPECT_EQ(read_text("ring.dma.tsv"), std::string(header) +
                                           "\t(ring evicted part of this frame)\n"
                                           "7\t12\tcpu\t1\tA2B\t7E:2000\t2118\t4000\t512\n"
                                           "7\t200\traster\t6\tB2A\t00:0123\t2139\t0ABC\t2\n");
}
