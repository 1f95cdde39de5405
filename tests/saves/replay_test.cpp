// Replay capture and playback with a test-only ReplayOptions on the busy ROM:
// a recorded session plays back to the end, one changed "H" line gives the
// divergence report, a loadable replay-divergence.sav and status 2, the header
// lines are checked, a checkpoint buffer that cannot grow fails the playback,
// a held-back disk thread stops recording with the full queue text, every "S"
// line is checked by the Python checker, the history size takes digits only,
// and the temporary replay folder must be the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../savestate/savestate_support.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/saves/machine_link.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/state/save_state.h"
#include "mods/mods_fixture.h"
#include "saves_support.h"

namespace {

using savetest::file_exists;
using savetest::ScratchDir;
using savetest::StderrCapture;

void hash_regions(ReplayRegion r[4]) {
  r[0] = {g_snes->ram, SNES_WRAM_SIZE};
  r[1] = {g_snes->ppu->cgram, sizeof g_snes->ppu->cgram};
  r[2] = {nullptr, 0};
  r[3] = {g_snes->ppu->vram, sizeof g_snes->ppu->vram};
}

ReplayOptions test_options() {
  ReplayOptions o{};
  o.log_tag = "test";
  o.format_name = "TESTREPLAY";
  o.format_version = 1;
  o.settings_text = "MODE plain\n";
  o.hash_regions = hash_regions;
  return o;
}
ReplayOptions g_options;

// The render records: the "render" is the frame's palette (the busy ROM's
// backdrop shows pad 1), recorded as its CRC-32 and compared when played.
uint32_t g_render_crc = 0, g_recorded_crc = 0;
bool g_have_record = false;  // a render record was read since the last render
bool write_render(char* out, size_t size) { return snprintf(out, size, "crc %08x", g_render_crc) > 0; }
const char* check_render_text(const char* text) {
  unsigned crc = 0;
  char extra;
  if (sscanf(text, "crc %8x %c", &crc, &extra) != 1) return "unreadable render record";
  g_recorded_crc = crc;
  g_have_record = true;
  return nullptr;
}
const char* check_render(const void* data, size_t length) {
  if (!g_have_record) return nullptr;  // nothing recorded to compare with
  g_have_record = false;
  return crc32_buffer(data, length) == g_recorded_crc ? nullptr : "render differs from the recording";
}
void render() {
  const uint16_t* cgram = g_snes->ppu->cgram;
  g_render_crc = crc32_buffer(cgram, sizeof g_snes->ppu->cgram);
  replay_render_record(cgram, sizeof g_snes->ppu->cgram);
}

uint32_t pad_at(int k) { return (k / 50) % 2 ? 0x100u : 0u; }

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void write_text(const std::string& path, const std::string& t) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << t;
}

// The Python reader of the replay format; with options ("--segment", "--rom
// FILE") it reads the file as a segment of a recorded session.
std::string python_check(const std::string& replay, const std::string& options = "") {
  std::string cmd = "python3 " STARWARD_SOURCE_DIR "/tests/saves/check_replay.py " + options + " '" + replay + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int status = p ? pclose(p) : -1;
  return status == 0 ? out : "FAILED: " + out;
}

struct ReplayFixture : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    unsetenv("LUMENFORGE_REPLAY_RECORD");
    unsetenv("LUMENFORGE_REPLAY_DIR");
    replay_reset_for_test();
    g_options = test_options();
    saves_install_machine_link();
  }
  void TearDown() override {
    replay_reset_for_test();
    unsetenv("LUMENFORGE_REPLAY_RECORD");
    unsetenv("LUMENFORGE_REPLAY_DIR");
    unsetenv("RECOMP_DIAGNOSTICS_TEST_WRITER_START_DELAY_US");
    unsetenv("LUMENFORGE_REPLAY_HISTORY_MIB");
  }
  // A fresh "process": options installed, the machine booted.
  void start() {
    replay_reset_for_test();
    replay_register_feature(&g_options);
    sstest::boot(sstest::busy_rom());
  }
  // Runs frames as a host that offers replays; returns the frames run.
  int run(int limit) {
    int k = 0;
    for (; k < limit; ++k) {
      uint32_t pad = pad_at(k);
      if (!replay_frame_begin(&pad)) break;
      machine_run_frame(pad);
      if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
      replay_frame_end();
      render();
    }
    return k;
  }
  std::string record(int frames) {
    write_text("config.ini", "[General]\nRunAhead = 0\n");  // copied beside each segment
    setenv("LUMENFORGE_REPLAY_RECORD", "1", 1);
    setenv("LUMENFORGE_REPLAY_DIR", (dir.path() + "/rec").c_str(), 1);
    start();
    EXPECT_TRUE(replay_recording_active());
    EXPECT_EQ(run(frames), frames);
    std::string base = replay_session_base();
    replay_capture_stop();
    EXPECT_FALSE(replay_failed());
    sstest::shutdown();
    unsetenv("LUMENFORGE_REPLAY_RECORD");
    return base;
  }
  // Plays a replay file; returns what was printed.
  std::string play(const std::string& path, int* frames = nullptr) {
    start();
    StderrCapture err;
    EXPECT_TRUE(replay_open(path.c_str()));
    int n = run(100000);
    if (frames) *frames = n;
    std::string text = err.text();
    sstest::shutdown();
    return text;
  }
};

TEST_F(ReplayFixture, RecordedSessionPlaysBackAndAChangedHashDiverges) {
  const std::string base = record(650);
  const std::string seg1 = base + "-000001.replay", seg2 = base + "-000002.replay";
  ASSERT_TRUE(file_exists(seg1));
  ASSERT_TRUE(file_exists(seg2)) << "the 601st execution starts the second segment";
  std::string text = read_text(seg1);
  char rom[32];
  snprintf(rom, sizeof rom, "ROM %08x\n", fnv1a32(sstest::busy_rom().data(), sstest::busy_rom().size()));
  EXPECT_EQ(text.rfind(std::string("TESTREPLAY 1\nBUILD dev\n") + rom + "MODS 00000000\nRECORDS -\nMODE plain\nS 0 ", 0), 0u)
      << text.substr(0, 200);
  EXPECT_EQ(read_text(seg1 + ".mods.txt"), "(none)\n");
  const std::vector<uint8_t>& rom_bytes = sstest::busy_rom();
  const std::string rom_file = dir.path() + "/busy.sfc";
  write_text(rom_file, std::string(rom_bytes.begin(), rom_bytes.end()));
  EXPECT_EQ(python_check(seg1, "--segment --config config.ini --rom '" + rom_file + "'"), "1\n");
  EXPECT_EQ(python_check(seg2, "--segment --config config.ini --rom '" + rom_file + "'"), "1\n");

  int frames = 0;
  std::string out = play(seg1, &frames);
  EXPECT_TRUE(replay_completed()) << out;
  EXPECT_NE(out.find("[test-replay] all recorded checkpoints matched (600 executions)"), std::string::npos) << out;
  EXPECT_EQ(frames, 600);
  EXPECT_EQ(replay_exit_status(0), 0);
  out = play(seg2);
  EXPECT_TRUE(replay_completed()) << out;
  EXPECT_NE(out.find("(50 executions)"), std::string::npos) << out;

  // One changed H line: the 50th execution's work-RAM hash.
  size_t at = 0;
  for (int i = 0; i < 50; ++i) at = text.find("\nH ", at + 1);
  size_t hash_at = text.find(' ', text.find(' ', at + 1) + 1) + 1;
  std::string changed = text;
  changed[hash_at] = changed[hash_at] == '0' ? '1' : '0';
  const std::string bad = dir.path() + "/bad.replay";
  write_text(bad, changed);
  write_text(bad + ".sav", read_text(seg1 + ".sav"));
  out = play(bad);
  EXPECT_TRUE(replay_failed());
  EXPECT_NE(out.find("[test-replay] FIRST DIVERGENCE execution=49 frame="), std::string::npos) << out;
  EXPECT_NE(out.find("[test-replay] saved replay-divergence.sav"), std::string::npos);
  EXPECT_NE(out.find("checkpoint mismatch"), std::string::npos);
  EXPECT_EQ(replay_exit_status(0), 2);
  sstest::boot(sstest::busy_rom());
  EXPECT_TRUE(save_state_read_file("replay-divergence.sav")) << save_state_last_error();
  sstest::shutdown();
}

TEST_F(ReplayFixture, HeaderLinesAndBrokenFiles) {
  const std::string base = record(30);
  const std::string seg = base + "-000001.replay";
  const std::string text = read_text(seg), sav = read_text(seg + ".sav");
  auto replace_line = [&](int index, const std::string& with) {
    size_t s = 0;
    for (int i = 0; i < index; ++i) s = text.find('\n', s) + 1;
    size_t e = text.find('\n', s);
    return text.substr(0, s) + with + text.substr(e);
  };
  // The second input record stretched with settings text to a line of n
  // characters, its "\n" included: the reader takes lines of up to 511.
  auto long_input = [&](size_t n) {
    const size_t s = text.find("\nI ", text.find("\nI ") + 1) + 1, e = text.find('\n', s);
    return text.substr(0, s) + text.substr(s, e - s) + " " + std::string(n - (e - s) - 2, 'x') + text.substr(e);
  };
  struct Case {
    const char* name;
    std::string content;
    bool with_sidecar;
    const char* message;
  } cases[] = {
      {"format", replace_line(0, "TESTREPLAY 2"), true, "different replay format; use the recording's exact release"},
      {"build", replace_line(1, "BUILD other"), true, "different runtime build or target"},
      {"rom", replace_line(2, "ROM 00000000"), true, "different source ROM"},
      {"mods", replace_line(3, "MODS 12345678"), true, "different gameplay mods"},
      {"records", replace_line(4, "RECORDS X"), true, "different replay record layout"},
      {"settings", replace_line(5, "MODE fast"), true, "different execution mode in replay header"},
      {"no sidecar", text, false, "missing machine checkpoint sidecar"},
      {"ends after an input", text.substr(0, text.rfind("H ")), true,
       "incomplete checkpoint after input (the original frame may have hung/crashed)"},
      {"format 0 S line", [&] {
         std::string t = text;
         size_t s = t.find("\nS ") + 1, e = t.find('\n', s);
         return t.substr(0, e) + " K" + t.substr(e);
       }(), true, "missing, damaged or incompatible machine checkpoint"},
      {"a 511-character input record", long_input(511), true, "unexpected settings"},
      {"a 512-character input record", long_input(512), true, "truncated or oversized replay record"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/case.replay";
    write_text(path, c.content);
    remove((path + ".sav").c_str());
    if (c.with_sidecar) write_text(path + ".sav", sav);
    std::string out = play(path);
    EXPECT_TRUE(replay_failed()) << c.name;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(replay_exit_status(0), 2) << c.name;
  }
  replay_reset_for_test();
  StderrCapture err;
  EXPECT_FALSE(replay_open(seg.c_str()));  // no options
  EXPECT_NE(err.text().find("this build has no Gameplay Diagnostics replay"), std::string::npos);
}

// Running out of memory for the checkpoint buffer while a replay plays is a
// failed checkpoint like any other, never an exception out of the frame.
TEST_F(ReplayFixture, ACheckpointBufferThatCannotGrowFailsThePlayback) {
  const std::string seg = record(30) + "-000001.replay";
  start();
  ASSERT_TRUE(replay_open(seg.c_str()));
  StderrCapture err;
  uint32_t pad = 0;
  bool begun = true;
  modstest::fail_allocation(1);  // the first allocation of the frame: the buffer
  EXPECT_NO_THROW(begun = replay_frame_begin(&pad));
  const bool hit = modstest::allocation_failed();
  modstest::fail_allocation(0);
  EXPECT_TRUE(hit);
  EXPECT_FALSE(begun);
  EXPECT_TRUE(replay_failed());
  EXPECT_NE(err.text().find("missing, damaged or incompatible machine checkpoint"), std::string::npos) << err.text();
  EXPECT_EQ(replay_exit_status(0), 2);
  sstest::shutdown();
}

// With an execution and a render letter each execution records an "E" and an
// "R" line after its hashes; playback checks the recorded render text as it is
// read and the live render against it, and an execution counts once its
// render matched.
TEST_F(ReplayFixture, RenderRecordsAreWrittenAndCheckedPerExecution) {
  g_options.execution_record_letter = 'E';
  g_options.render_record_letter = 'R';
  g_options.write_render_record = write_render;
  g_options.check_render_record = check_render_text;
  g_options.check_render = check_render;
  const std::string seg = record(120) + "-000001.replay";
  const std::string text = read_text(seg), sav = read_text(seg + ".sav");
  EXPECT_NE(text.find("\nRECORDS ER\n"), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(python_check(seg, "--segment --config config.ini"), "1\n");
  // Each execution: its input, hashes, execution record and render record.
  size_t h = text.find("\nH 1 ");
  ASSERT_NE(h, std::string::npos);
  const size_t e = text.find('\n', h + 1) + 1, r = text.find('\n', e) + 1;
  EXPECT_EQ(text.compare(e, 4, "E 1 "), 0) << text.substr(h, 80);
  EXPECT_EQ(text.compare(r, 8, "R 1 crc "), 0) << text.substr(h, 80);
  const size_t last_r = text.rfind("\nR ") + 1;
  auto with_line_at = [&](size_t at, const std::string& line) {
    return text.substr(0, at) + line + text.substr(text.find('\n', at));
  };
  const std::string line = text.substr(last_r, text.find('\n', last_r) - last_r);
  std::string other_crc = line;
  other_crc.back() = other_crc.back() == '0' ? '1' : '0';
  std::string other_letter = line;
  other_letter[0] = 'Q';
  const size_t last_e = text.rfind("\nE ") + 1;
  const std::string e_rest = text.substr(last_e + 2, text.find('\n', last_e) - last_e - 2);
  const struct {
    const char* name;
    std::string content;
    const char* message;  // null: plays to the end
  } cases[] = {
      {"as recorded", text, nullptr},
      {"another render", with_line_at(last_r, other_crc), "render differs from the recording"},
      {"unreadable render text", with_line_at(last_r, line.substr(0, line.rfind(' ')) + " zz"),
       "unreadable render record"},
      {"another letter", with_line_at(last_r, other_letter), "invalid render record"},
      {"two blanks before the number", with_line_at(last_e, "E  " + e_rest), "invalid per-execution record"},
      {"a sign before the number", with_line_at(last_e, "E +" + e_rest), "invalid per-execution record"},
      {"ends before the render record", text.substr(0, last_r),
       "incomplete render record (the original raster may have hung/crashed)"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.path() + "/render.replay";
    write_text(path, c.content);
    write_text(path + ".sav", sav);
    const std::string out = play(path);
    if (!c.message) {
      EXPECT_TRUE(replay_completed()) << c.name << ": " << out;
      EXPECT_NE(out.find("all recorded checkpoints matched (120 executions)"), std::string::npos) << out;
      continue;
    }
    EXPECT_TRUE(replay_failed()) << c.name;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(replay_exit_status(0), 2) << c.name;
  }
}

// During a netplay session the time of each frame's two replay steps goes to
// the session's statistics.
std::vector<std::string> g_timings;
TEST_F(ReplayFixture, NetplayTimingsOfTheFrameSteps) {
  SavesHost h{};
  h.netplay_active = [](void*) { return true; };
  h.netplay_note_timing = [](void*, const char* name, int ms) {
    g_timings.push_back(std::string(name) + (ms >= 0 ? "" : " negative"));
  };
  saves_set_host(&h);
  g_timings.clear();
  start();
  EXPECT_EQ(run(2), 2);
  saves_set_host(nullptr);
  sstest::shutdown();
  const std::vector<std::string> want = {"replay_begin", "replay_end", "replay_begin", "replay_end"};
  EXPECT_EQ(g_timings, want);
}

TEST_F(ReplayFixture, AHeldBackDiskThreadStopsRecordingWithTheFullQueueText) {
  setenv("RECOMP_DIAGNOSTICS_TEST_WRITER_START_DELAY_US", "3000000", 1);
  setenv("LUMENFORGE_REPLAY_RECORD", "1", 1);
  setenv("LUMENFORGE_REPLAY_DIR", (dir.path() + "/rec").c_str(), 1);
  start();
  StderrCapture err;
  run(200);
  std::string text = err.text();
  EXPECT_TRUE(replay_failed());
  EXPECT_NE(text.find("replay disk writer fell behind; bounded queue full"), std::string::npos) << text;
  EXPECT_FALSE(replay_recording_active());
  sstest::shutdown();
}

TEST_F(ReplayFixture, SettingsTable) {
  struct Case {
    const char* record;
    bool wanted;
  } cases[] = {{"0", false}, {"00", false}, {"false", true}, {"1", true}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    replay_reset_for_test();
    if (c.record) setenv("LUMENFORGE_REPLAY_RECORD", c.record, 1);
    else unsetenv("LUMENFORGE_REPLAY_RECORD");
    replay_register_feature(&g_options);
    EXPECT_EQ(replay_recording_wanted(), c.wanted) << (c.record ? c.record : "(unset)");
  }
  replay_reset_for_test();
  EXPECT_FALSE(replay_recording_wanted()) << "no options";
  // The command line: a trailing --replay-diagnostic, and playback with --script.
  replay_register_feature(&g_options);
  char a0[] = "prog", a1[] = "--replay-diagnostic";
  char* argv1[] = {a0, a1, nullptr};
  int argc = 2;
  EXPECT_FALSE(replay_parse_args(&argc, argv1));
  write_text("r.replay", "x\n");
  char b1[] = "--replay-diagnostic", b2[] = "r.replay", b3[] = "--script", b4[] = "s.txt";
  char* argv2[] = {a0, b1, b2, b3, b4, nullptr};
  argc = 5;
  StderrCapture err;
  EXPECT_FALSE(replay_parse_args(&argc, argv2));
  EXPECT_NE(err.text().find("Replay playback cannot be combined with --resume-state or --script."), std::string::npos);
}

// The checkpoint history in MiB, as the recording's first line names it: a
// whole decimal number 2 to 256, anything else (a blank, a sign, a unit) keeps
// 256.
TEST_F(ReplayFixture, HistorySizeTakesDigitsOnly) {
  struct Case {
    const char* value;
    unsigned mib;
  } cases[] = {{"2", 2},     {"256", 256}, {"064", 64},  {"1", 256},   {"257", 256},
               {"64MB", 256}, {" 64", 256}, {"+64", 256}, {"64 ", 256}, {"", 256}};
  for (const Case& c : cases) {
    setenv("LUMENFORGE_REPLAY_HISTORY_MIB", c.value, 1);
    setenv("LUMENFORGE_REPLAY_RECORD", "1", 1);
    setenv("LUMENFORGE_REPLAY_DIR", (dir.path() + "/rec").c_str(), 1);
    start();
    StderrCapture err;
    EXPECT_EQ(run(1), 1) << c.value;
    const std::string text = err.text();
    replay_capture_stop();
    sstest::shutdown();
    char want[64];
    snprintf(want, sizeof want, "up to one hour / %u MiB checkpoints", c.mib);
    EXPECT_NE(text.find(want), std::string::npos) << "\"" << c.value << "\": " << text;
  }
  unsetenv("LUMENFORGE_REPLAY_HISTORY_MIB");
}

// The folder under the temporary directory is made with mode 0755, or kept
// when the user has one; a link planted in its place is refused.
TEST_F(ReplayFixture, TheTemporaryFolderMustBeTheUsersOwn) {
  struct Case {
    const char* name;
    int plant;  // 0 nothing, 1 a folder of mode 0700, 2 a link to another folder
    mode_t mode;  // of the folder taken
    bool ok;
  } cases[] = {{"created fresh", 0, 0755, true}, {"one of the user's own kept", 1, 0700, true}, {"a link", 2, 0, false}};
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    replay_reset_for_test();
    const std::string tmp = dir.path() + "/tmp-" + std::to_string(c.plant);
    mkdir(tmp.c_str(), 0755);
    if (c.plant == 1) mkdir((tmp + "/LumenForge").c_str(), 0700);
    if (c.plant == 2) {
      mkdir((tmp + "/elsewhere").c_str(), 0700);
      ASSERT_EQ(symlink((tmp + "/elsewhere").c_str(), (tmp + "/LumenForge").c_str()), 0);
    }
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("TEMP");
    replay_register_feature(&g_options);
    EXPECT_EQ(replay_prepare_dir(), c.ok) << c.name;
    if (c.ok) {
      struct stat st;
      ASSERT_EQ(lstat((tmp + "/LumenForge").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
      ASSERT_EQ(lstat((tmp + "/LumenForge/logs").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0755u) << c.name;
      EXPECT_EQ(std::string(replay_session_base()).rfind(tmp + "/LumenForge/logs/test-replay-", 0), 0u)
          << replay_session_base();
    }
  }
  umask(mask);
  // The folder is chosen once per process: one that could not be prepared is
  // not tried again when it has become usable.
  {
    replay_reset_for_test();
    const std::string tmp = dir.path() + "/tmp-again";
    mkdir(tmp.c_str(), 0755);
    mkdir((tmp + "/elsewhere").c_str(), 0700);
    ASSERT_EQ(symlink((tmp + "/elsewhere").c_str(), (tmp + "/LumenForge").c_str()), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    replay_register_feature(&g_options);
    EXPECT_FALSE(replay_prepare_dir());
    ASSERT_EQ(unlink((tmp + "/LumenForge").c_str()), 0);
    ASSERT_EQ(mkdir((tmp + "/LumenForge").c_str(), 0755), 0);
    EXPECT_FALSE(replay_prepare_dir()) << "tried again";
  }
  // A top folder that leaves no room for "/logs" is still made before the
  // folder is refused.
  {
    replay_reset_for_test();
    std::string tmp = dir.path() + "/deep";
    mkdir(tmp.c_str(), 0755);
    const size_t want = 1020 - strlen("/LumenForge");
    while (tmp.size() + 101 < want) {
      tmp += "/" + std::string(100, 'd');
      mkdir(tmp.c_str(), 0755);
    }
    tmp += "/" + std::string(want - tmp.size() - 1, 'e');
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    ASSERT_EQ(tmp.size() + strlen("/LumenForge"), 1020u);
    setenv("TMPDIR", tmp.c_str(), 1);
    replay_register_feature(&g_options);
    EXPECT_FALSE(replay_prepare_dir());
    struct stat st;
    EXPECT_EQ(lstat((tmp + "/LumenForge").c_str(), &st), 0) << "the top folder is made first";
  }
  unsetenv("TMPDIR");
  // Recording with no usable folder fails with its text.
  replay_reset_for_test();
  const std::string tmp = dir.path() + "/tmp-2";
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("LUMENFORGE_REPLAY_RECORD", "1", 1);
  replay_register_feature(&g_options);
  sstest::boot(sstest::busy_rom());
  StderrCapture err;
  run(1);
  EXPECT_NE(err.text().find("cannot create replay directory"), std::string::npos);
  sstest::shutdown();
  unsetenv("TMPDIR");
}

}  // namespace
