// The diagnostic recorders' files byte for byte (the motion record and the PPU
// field dump), and their CSV files as python3's csv module reads them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layer_fields.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "src/title/field_logs.h"
#include "src/title/field_record.h"
#include "src/title/layer_glide_log.h"
#include "src/title/layer_state.h"
#include "src/title/recorders.h"
#include "src/title/screen_modes.h"
#include "src/title/title_ops.h"
#include "support/testdata.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

// Little-endian. Each byte goes through uint8_t first: char may be signed, and a byte of 0xFF
// would otherwise widen to 0xFFFFFFFF and spoil the higher bytes.
uint32_t u32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t u16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

// Runs python3 on a script with the file as argv[1]; its standard output.
std::string python(const std::string& script, const std::string& file) {
  const std::string dir = titletest::scratch_dir("py");
  titletest::write_text(dir + "/check.py", script);
  // Python's error output is joined to its standard output, so a script that fails shows its
  // traceback in the comparison.
  FILE* p = popen(("python3 '" + dir + "/check.py' '" + file + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// While one lives, a write that takes any file past its first byte fails (EFBIG),
// as on a disk that is full for a moment and then frees up.
struct WritesFail {
  rlimit saved{};
  void (*old)(int) = nullptr;
  WritesFail() {
    getrlimit(RLIMIT_FSIZE, &saved);
    // This comes before the limit is lowered: by default SIGXFSZ ends the process, while with it
    // ignored the write fails with EFBIG.
    old = signal(SIGXFSZ, SIG_IGN);
    // One byte as the soft limit, with the hard limit left as it was: an unprivileged process
    // cannot raise its hard limit again, so lowering it would make the destructor's restore fail.
    const rlimit one = {1, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &one);
  }
  ~WritesFail() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
  }
};

std::string ppu_files(const std::string& dir) {
  // A dump is named f and six digits, so characters 1 to 6 are the frame: f000123.ppu gives 123.
  // The printed list ends in a bracket, which lets a caller check for the last frame.
  return python("import os,sys\nprint(sorted(int(n[1:7]) for n in os.listdir(sys.argv[1]) if n.endswith('.ppu')))\n", dir);
}

struct RomRecorders : ::testing::Test {
  std::vector<uint8_t> rom;
  void SetUp() override {
    recorders_reset_for_test();
    ASSERT_TRUE(titletest::start_title_rom("title_layers_mode1", &rom));
  }
  void TearDown() override {
    recorders_reset_for_test();
    layers_reset_for_test(-1);
    titletest::end_title_rom();
  }
  // Calls the hooks in order: a machine frame, then the after-frame hook that drives the motion
  // recorder, then the field-done hook that drives the dumps. Without after_frame no motion record
  // is made.
  void fields(int n, bool after_frame) {
    for (int i = 0; i < n; i++) {
      machine_run_frame(0);
      if (after_frame) sws_after_frame(nullptr);
      g_game_info->on_field_done();
    }
  }
};

TEST_F(RomRecorders, MotionRecordsAreTheRegistersLinesRamAndOam) {
  const std::string dir = titletest::scratch_dir("motion");
  const std::string path = dir + "/motion.bin";
  EnvScope env({{"SWS_MOTION", path.c_str()}, {"SWS_ENCOUNTERS", nullptr}});
  titletest::StderrCapture err;
  fields(20, true);
  sws_motion_close();
  EXPECT_NE(err.text().find("[sws_motion] recording to " + path + " (12380 bytes a field)"), std::string::npos);
  const std::string f = titletest::read_text(path);
  ASSERT_EQ(f.size(), 16u + 20u * 12380u);
  EXPECT_EQ(f.substr(0, 8), "VARNMOT1");
  EXPECT_EQ(u32(f, 8), 1u);
  EXPECT_EQ(u32(f, 12), 12380u);
  // The last record starts at 16 + 19 * 12380 = 235236. It is the one to check because no field
  // has run since, so the live PPU, RAM and OAM still hold what it recorded.
  const size_t last = 16 + 19 * 12380;
  const Ppu* ppu = g_snes->ppu;
  EXPECT_EQ(u32(f, last), g_frame);
  EXPECT_EQ(uint8_t(f[last + 4]), ppu->r.inidisp);
  EXPECT_EQ(uint8_t(f[last + 5]), ppu->r.bgmode);
  EXPECT_EQ(uint8_t(f[last + 6]), ppu->r.tm);
  EXPECT_EQ(u16(f, last + 12), ppu->r.hscroll[0]);
  EXPECT_EQ(u16(f, last + 20), ppu->r.vscroll[0]);
  EXPECT_EQ(u16(f, last + 14), ppu->r.hscroll[1]);
  // Per-line scrolls: BG1's H scroll on every line of the field is the register's.
  for (int line = 1; line <= 224; line += 37) EXPECT_EQ(u16(f, last + 44 + 8 * line), ppu->r.hscroll[0]) << line;
  // The parts close up: RAM runs from 3644 to 11836 and OAM's 544 bytes from there to 12380, the
  // end of the record.
  EXPECT_TRUE(f.substr(last + 3644, 8192) == std::string(reinterpret_cast<const char*>(g_snes->ram), 8192));
  EXPECT_TRUE(f.substr(last + 11836, 544) == std::string(reinterpret_cast<const char*>(ppu->oam), 544));
  const std::string text = titletest::read_text(path + ".txt");
  EXPECT_EQ(text.find("# frame ini mode tm | BG1 h,v | BG2 h,v | BG3 h,v | per-line runs BG1h BG1v BG2h BG2v BG3h BG3v | lines\n"), 0u);
  char want[160];
  // The three hex numbers are INIDISP, BGMODE and TM. A run count of 1 stands for a scroll that
  // keeps one value down the whole field.
  snprintf(want, sizeof want, "%u 0f 01 17 | %d,%d | %d,%d | 0,0 | 1 1 1 1 1 1 |", g_frame, ppu->r.hscroll[0], ppu->r.vscroll[0],
           ppu->r.hscroll[1], ppu->r.vscroll[1]);
  EXPECT_NE(text.find(want), std::string::npos) << text.substr(text.size() - 200);
}

TEST_F(RomRecorders, PpuDumpFilesHoldTheFieldRecord) {
  const std::string dir = titletest::scratch_dir("ppudump");
  EnvScope env({{"SWS_PPUDUMP", dir.c_str()}, {"SWS_PPUDUMP_MAX", "2"}, {"SWS_PPUDUMP_EVERY", "0"}, {"SWS_LAYERS", "0"}});
  layers_reset_for_test(0);
  titletest::StderrCapture err;
  fields(1, false);  // the first field is always due (no scene dumped yet)
  const PpuFieldRecord* rec = field_record_instance();
  // Copied now, because the record is one shared object and the fields run below overwrite it.
  const uint32_t first = rec->frame;
  field_record_capture(0);  // the same field again: no second file
  std::string listing = python("import os,sys\nprint(len([n for n in os.listdir(sys.argv[1]) if n.endswith('.ppu')]))\n", dir);
  EXPECT_EQ(listing, "1\n");
  char name[64];
  snprintf(name, sizeof name, "/f%06u.ppu", first);
  const std::string f = titletest::read_text(dir + name);
  ASSERT_EQ(f.size(), 80965u + 1024u * 240u) << name;
  EXPECT_EQ(f.substr(0, 8), "VARNPPU1");
  EXPECT_EQ(u32(f, 8), 2u);
  EXPECT_EQ(u32(f, 12), first);
  EXPECT_EQ(u32(f, 16), 64u);
  EXPECT_EQ(u32(f, 20), 224u);
  // The offsets follow on from one another: 24 + 64 * 224 line bytes = 14360, CGRAM to 14872, OAM
  // to 15384, its high bits to 15416, one byte of changes, then 64 KiB of VRAM to 80953 and three
  // 32-bit numbers to 80965, where the picture starts. A part added in the middle moves those
  // behind it.
  EXPECT_TRUE(f.substr(24, 14336) == std::string(reinterpret_cast<const char*>(rec->lines), 14336));
  EXPECT_TRUE(f.substr(14360, 512) == std::string(reinterpret_cast<const char*>(rec->cgram), 512));
  EXPECT_TRUE(f.substr(14872, 512) == std::string(reinterpret_cast<const char*>(rec->oam), 512));
  EXPECT_TRUE(f.substr(15384, 32) == std::string(reinterpret_cast<const char*>(rec->oam_high), 32));
  EXPECT_EQ(uint8_t(f[15416]), rec->changes);
  EXPECT_TRUE(f.substr(15417, 65536) == std::string(reinterpret_cast<const char*>(rec->vram), 65536));
  EXPECT_EQ(u32(f, 80953), 1024u);
  EXPECT_EQ(u32(f, 80957), 240u);
  EXPECT_EQ(u32(f, 80961), rec->render_flags);
  EXPECT_TRUE(f.substr(80965, 1024 * 224) == std::string(reinterpret_cast<const char*>(rec->picture), 1024 * 224));
  fields(80, false);  // the 60th field or a scene change is the second and last
  const std::string text = err.text();
  // SWS_PPUDUMP_EVERY is 0 here, and the line shows that this counts as the default of 60.
  EXPECT_NE(text.find("every 60th field and scene changes, at most 2"), std::string::npos) << text;
  EXPECT_NE(text.find("[sws_ppudump] 2 fields saved; stopping"), std::string::npos) << text;
  listing = python("import os,sys\nprint(len([n for n in os.listdir(sys.argv[1]) if n.endswith('.ppu')]))\n", dir);
  EXPECT_EQ(listing, "2\n");
  // The limit and the interval count only as whole decimal numbers.
  const struct {
    const char* max;
    const char* every;
    const char* line;
  } cases[] = {
      {"5", "5", "every 5th field and scene changes, at most 5)"},
      {" 5", " 5", "every 60th field and scene changes, at most 600)"},
      {"+5", "+5", "every 60th field and scene changes, at most 600)"},
      {"5x", "5x", "every 60th field and scene changes, at most 600)"},
      {"abc", "abc", "every 60th field and scene changes, at most 600)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.max) + " " + c.every);
    EnvScope numbers({{"SWS_PPUDUMP_MAX", c.max}, {"SWS_PPUDUMP_EVERY", c.every}});
    // The reset makes the recorder read the numbers and print its line again; SWS_PPUDUMP still
    // comes from the outer scope.
    recorders_reset_for_test();
    titletest::StderrCapture line;
    fields(1, false);
    EXPECT_NE(line.text().find(c.line), std::string::npos) << line.text();
  }
}

TEST_F(RomRecorders, FlashLogCsvHasAColumnPerHeaderAndALinePerField) {
  const std::string dir = titletest::scratch_dir("flash");
  const std::string path = dir + "/flash.csv";
  EnvScope env({{"SWS_FLASH_LOG", path.c_str()}, {"SWS_LAYERS_THREAD", "0"}});
  layers_reset_for_test(1);
  titletest::StderrCapture err;
  fields(25, false);
  recorders_reset_for_test();
  EXPECT_NE(err.text().find("[sws_flashlog] recording flashes and shakes to " + path), std::string::npos);
  const std::string out = python(
      "import csv,sys\nrows=list(csv.DictReader(open(sys.argv[1])))\n"
      "print(len(rows), len(rows[0]), rows[-1]['mode'], rows[-1]['tm'], rows[-1]['battle'])\n",
      path);
  // 25 rows for 25 fields, and 23 keys in the first row. DictReader puts surplus values under one
  // more key, so a first line with too many values would make 24.
  EXPECT_EQ(out, "25 23 1 17 0\n");
}

TEST_F(RomRecorders, GlideLogHasALinePerFieldWithItsStatus) {
  const std::string dir = titletest::scratch_dir("glide");
  const std::string path = dir + "/glide.csv";
  EnvScope env({{"SWS_GLIDE_LOG", path.c_str()}, {"SWS_LAYERS_THREAD", "0"}, {"SWS_CALM_FLASH", "0"}});
  glide_log_reset_for_test();
  layers_reset_for_test(1);
  titletest::StderrCapture err;
  fields(40, false);
  glide_log_reset_for_test();
  const std::string out = python(
      "import csv,sys\nrows=list(csv.DictReader(open(sys.argv[1])))\n"
      "st=set(r['status'] for r in rows)\nprint(len(rows), len(rows[0]), sorted(st), rows[-1]['bg1_h'] != '0')\n",
      path);
  // 40 rows for 40 fields: the forced blank of the start-up gets its lines too, under its own
  // status. The True says that BG1 has scrolled by the last field.
  EXPECT_EQ(out, "40 15 ['forced blank', 'ok'] True\n") << err.text();
}

// With GPU layers off a field is captured only when a PPU dump is due, and the
// flash log gets exactly those fields from the field-done hook.
TEST_F(RomRecorders, FieldDoneHandsTheDumpedFieldsToTheFlashLog) {
  const std::string dir = titletest::scratch_dir("fielddone");
  const std::string csv = dir + "/flash.csv";
  EnvScope env({{"SWS_PPUDUMP", dir.c_str()}, {"SWS_PPUDUMP_EVERY", "10"}, {"SWS_PPUDUMP_MAX", nullptr},
                {"SWS_FLASH_LOG", csv.c_str()}});
  layers_reset_for_test(0);
  titletest::StderrCapture err;
  fields(45, false);
  recorders_reset_for_test();
  // The rows are compared in file order with the sorted dump frames, so a missing, extra or
  // misplaced row shows. Asking for more than 3 rows keeps two empty lists from passing as equal.
  const std::string out = python(
      "import csv,os,sys\nrows=list(csv.DictReader(open(sys.argv[1])))\n"
      "dumps=sorted(int(n[1:7]) for n in os.listdir(os.path.dirname(sys.argv[1])) if n.endswith('.ppu'))\n"
      "print(len(rows) > 3, [int(r['frame']) for r in rows] == dumps)\n",
      csv);
  EXPECT_EQ(out, "True True\n") << err.text();
}

// After writes fail for a while, the line files and the PPU dump go on; the
// files of fixed-size records (motion records, thumbnails) end at the failure.
TEST_F(RomRecorders, LineFilesAndDumpsWriteOnAfterAFailedWrite) {
  const std::string dir = titletest::scratch_dir("writefail");
  const std::string motion = dir + "/motion.bin", flash = dir + "/flash.csv";
  EnvScope env({{"SWS_MOTION", motion.c_str()}, {"SWS_FLASH_LOG", flash.c_str()}, {"SWS_PPUDUMP", dir.c_str()},
                {"SWS_PPUDUMP_EVERY", "1"}, {"SWS_PPUDUMP_MAX", nullptr}, {"SWS_ENCOUNTERS", nullptr}});
  layers_reset_for_test(0);
  fields(3, true);
  const uint32_t before = g_frame;
  {
    // Kept to this block because the limit holds for the whole process: the script files that
    // python() writes further down would fail as well.
    WritesFail full;
    fields(2, true);
  }
  fields(3, true);
  const uint32_t last = g_frame;
  recorders_reset_for_test();
  // Of the 8 fields, the 3 before the failure are in the file and the 3 after it are not: a record
  // cut short would shift the ones behind it off their 12380-byte places.
  EXPECT_EQ(titletest::read_text(motion).size(), 16u + 3u * 12380u);
  const std::string text = titletest::read_text(motion + ".txt");
  EXPECT_NE(text.find("\n" + std::to_string(last) + " "), std::string::npos) << text;
  const std::string rows = python("import csv,sys\nprint([int(r['frame']) for r in csv.DictReader(open(sys.argv[1]))][-1])\n", flash);
  EXPECT_EQ(rows, std::to_string(last) + "\n");
  const std::string dumps = ppu_files(dir);
  EXPECT_NE(dumps.find(std::to_string(before)), std::string::npos) << dumps;
  // The bracket closes the list, so this finds the last frame as its final entry.
  EXPECT_NE(dumps.find(std::to_string(last) + "]"), std::string::npos) << dumps;
}

// A recorder writes at the whole name it is given, however deep the folder:
// the file and its companion, with their headers.
TEST_F(RomRecorders, RecordersWriteAtTheWholeNameOfADeepPath) {
  std::string dir = titletest::scratch_dir("deep");
  // Seven folders of 200 characters make 7 * 201 = 1407 characters, past 1400 even without the
  // scratch folder, while each name stays under the usual limit of 255.
  for (int i = 0; i < 7; i++) dir += "/" + std::string(200, char('a' + i));
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  const std::string motion = dir + "/motion.bin", flash = dir + "/flash.csv", late = dir + "/late.csv";
  EnvScope env({{"SWS_MOTION", motion.c_str()}, {"SWS_FLASH_LOG", flash.c_str()}, {"SWS_LATE_LOG", late.c_str()},
                {"SWS_LAYERS_THREAD", "0"}, {"SWS_ENCOUNTERS", nullptr}});
  layers_reset_for_test(1);
  titletest::StderrCapture err;
  fields(3, true);
  // The late log is fed by shown pictures, not by fields, so it needs a call of its own to open
  // its file.
  late_log_picture();
  recorders_reset_for_test();
  struct Case {
    std::string path;
    std::string starts;
  } cases[] = {{motion, "VARNMOT1"},
               {motion + ".txt", "# frame ini mode tm"},
               {flash, "frame,battle,running"},
               {flash + ".thumbs", ""},
               {late, "time,seconds,what"}};
  for (const Case& c : cases) {
    ASSERT_GT(c.path.size(), 1400u);
    EXPECT_EQ(access(c.path.c_str(), F_OK), 0) << c.path.substr(c.path.size() - 12) << "\n" << err.text();
    EXPECT_EQ(titletest::read_text(c.path).compare(0, c.starts.size(), c.starts), 0) << c.path.substr(c.path.size() - 12);
  }
}

TEST(Recorders, ThumbnailsStopAt3000AndTheCsvGoesOn) {
  recorders_reset_for_test();
  const std::string dir = titletest::scratch_dir("thumbs");
  const std::string path = dir + "/flash.csv";
  EnvScope env({{"SWS_FLASH_LOG", path.c_str()}});
  std::unique_ptr<PpuFieldRecord> rec(new PpuFieldRecord);
  memset(rec.get(), 0, sizeof *rec);
  // Grey levels 16 and 224. Alternating them changes each pixel in each field after the first.
  std::vector<uint32_t> dark(256 * 240, 0x101010), light(256 * 240, 0xE0E0E0);
  rec->pitch = 1024;
  titletest::StderrCapture err;
  for (uint32_t f = 0; f < 3100; f++) {
    rec->frame = f;
    rec->picture = (f & 1) ? light.data() : dark.data();
    flash_log_field(rec.get());
  }
  recorders_reset_for_test();
  EXPECT_EQ(titletest::read_text(path + ".thumbs").size(), 3000u * 10756u);
  const std::string out = python(
      "import csv,sys\nrows=list(csv.DictReader(open(sys.argv[1])))\n"
      "print(len(rows), sum(int(r['thumb']) for r in rows), rows[1]['luma'], rows[1]['white'], rows[1]['changed'])\n",
      path);
  // Row 1 is the first light picture: luma 224.00 is 0xE0, and the two values of 1.000 say that
  // the whole picture is white and has changed. The CSV has its 3100 rows although the thumbnails
  // stopped.
  EXPECT_EQ(out, "3100 2999 224.00 1.000 1.000\n");
}

// The test's clock in seconds, moved by hand, so that the gaps are known and nothing waits.
double g_fake_now = 0;
double fake_clock() { return g_fake_now; }

TEST(Recorders, LatePicturesPausesAndTheReport) {
  recorders_reset_for_test();
  const std::string dir = titletest::scratch_dir("late");
  const std::string path = dir + "/late.csv";
  EnvScope env({{"SWS_LATE_LOG", path.c_str()}, {"SWS_PPS", "60"}, {"SWS_SCREEN", nullptr}});
  sws_screen_reset_for_test();
  late_log_set_clock_for_test(fake_clock);
  titletest::StderrCapture err;
  const double times[] = {0, 1.0, 2.1, 2.4, 2.9, 2.916, 2.946, 2.986};  // gaps: -, 1.0 and 1.1 (pauses), 0.3, 0.5, 0.016, 0.03, 0.04
  // At 60 pictures a second a period is 16.7 ms and 1.5 periods are 25 ms. The 16 ms gap is on
  // time, 30 and 40 ms are late, 300 ms is still late and 500 ms is a pause.
  for (double t : times) {
    g_fake_now = t;
    late_log_picture();
  }
  {
    WritesFail full;  // a failed line leaves the log going
    // The gap here is 3.1 - 2.986 = 114 ms. Its line is lost, but the report still counts it among
    // the late pictures.
    g_fake_now = 3.1;
    late_log_picture();
  }
  g_fake_now = 3.2;
  late_log_picture();
  late_log_report();
  const std::string text = err.text();
  late_log_set_clock_for_test(nullptr);
  // Late are the gaps of 300, 30, 40, 114 and 100 ms. Less one period of 16.7 ms, the four other
  // than the 30 are late by 16 ms or more.
  EXPECT_NE(text.find("[sws_late] world map: 8 pictures, 5 late (over 1.5 periods), 4 of them by 16 ms or more, 0 audio gaps\n"),
            std::string::npos)
      << text;
  // The pauses of 1100 and 500 ms are longer but are kept out of the longest gap.
  EXPECT_NE(text.find("[sws_late] longest gap between pictures 300.0 ms; pauses (menu, save states) 2\n"), std::string::npos) << text;
  const std::string out = python(
      "import csv,sys\nrows=list(csv.DictReader(open(sys.argv[1])))\nprint(' '.join(r['what']+':'+r['gap_ms'] for r in rows))\n", path);
  // Matched from the start and not as a whole, so that what the failed write left behind does not
  // matter.
  EXPECT_EQ(out.find("pause:1100.00 late:300.00 pause:500.00 late:30.00 late:40.00 "), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 12), "late:100.00\n") << out;  // the line after the failed one
  recorders_reset_for_test();
  sws_screen_reset_for_test();
}

}  // namespace
