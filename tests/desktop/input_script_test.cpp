// The --script language: parsing, timing of presses and waits, pokes, conditions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/desktop/input/input_script.h"
#include "lumenforge/desktop/config/keymap.h"

using namespace desktoptest;

namespace {
uint8_t g_ram[0x20000];
unsigned g_frame = 0;
std::vector<std::string> g_events;

uint8_t* ram() { return g_ram; }
unsigned frame() { return g_frame; }
void hotkey(int c) { g_events.push_back("key " + std::to_string(c)); }
bool save_slot(int s) {
  g_events.push_back("save " + std::to_string(s));
  return s != 7;  // slot 7 fails to save
}
bool load_slot(int s) {
  g_events.push_back("load " + std::to_string(s));
  return s != 9;  // slot 9 fails to load
}
void reset() { g_events.push_back("reset"); }
void after_load() { g_events.push_back("after"); }
void turbo(bool on) { g_events.push_back(on ? "turbo on" : "turbo off"); }
int dump(const char* dir, const char* name) {
  g_events.push_back(std::string("dump ") + dir + ":" + name);
  return 0;
}

class Script : public testing::Test {
 protected:
  void SetUp() override {
    memset(g_ram, 0, sizeof g_ram);
    g_frame = 0;
    g_events.clear();
    ScriptHost h{};
    h.wram = ram;
    h.frame = frame;
    h.hotkey = hotkey;
    h.save_slot = save_slot;
    h.load_slot = load_slot;
    h.reset = reset;
    h.after_state_load = after_load;
    h.set_turbo = turbo;
    h.dump = dump;
    input_script_set_host(&h);
  }
  void TearDown() override {
    input_script_free();
    input_script_set_host(nullptr);
  }
  std::string load(const std::string& text) {
    write_text(dir.file("s.txt"), text);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(input_script_load(dir.file("s.txt").c_str()));
    return testing::internal::GetCapturedStderr();
  }
  // Runs n steps and returns the pad bits of each.
  std::vector<uint32_t> steps(int n) {
    std::vector<uint32_t> r;
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; i++) {
      g_frame++;
      r.push_back(input_script_step());
    }
    log += testing::internal::GetCapturedStderr();
    return r;
  }
  TempDir dir;
  std::string log;
};
}  // namespace

TEST(ScriptButtons, Names) {
  struct Case {
    const char* text;
    uint32_t bits;
  } cases[] = {{"a", 0x100},           {"p1:start+b", 0x9},   {"p2:start", 0x8000},
               {"up,down|left", 0x70}, {"a++b", 0},           {"", 0},
               {"START", 0},           {"x+zz", 0x200}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_buttons(c.text), c.bits) << c.text;
    testing::internal::GetCapturedStderr();
  }
}

TEST(ScriptButtons, HexBytes) {
  int n = 0;
  uint8_t* b = hex_bytes(0x100, "01fF", &n);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0xFF);
  free(b);
  EXPECT_EQ(hex_bytes(0x1FFFF, "0102", &n), nullptr);  // would pass the end of work RAM
  EXPECT_NE((b = hex_bytes(0x1FFFF, "01", &n)), nullptr);
  free(b);
  EXPECT_EQ(hex_bytes(0, "123", &n), nullptr);
  EXPECT_EQ(hex_bytes(0, "zz", &n), nullptr);
  EXPECT_EQ(hex_bytes(0, "", &n), nullptr);
}

TEST_F(Script, PressTimingAfterWait) {
  std::string err = load("press a 2\nwait 10\npress p2:start 3\n");
  EXPECT_EQ(err, "script: loaded 2 entries from '" + dir.file("s.txt") + "'\n");
  std::vector<uint32_t> r = steps(20);
  // a for 2 steps, the step that advances, 10 delay steps, start for 3, release.
  std::vector<uint32_t> want = {0x100, 0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0x8000, 0x8000, 0, 0, 0, 0};
  EXPECT_EQ(r, want);
  EXPECT_EQ(input_script_ports(), 3u);
}

// A press whose frame count is not a number holds for the default one frame.
TEST_F(Script, PressWithoutANumberHoldsOneFrame) {
  load("press a x\npress b 2\n");
  EXPECT_EQ(steps(6), (std::vector<uint32_t>{0x100, 0, 0x1, 0x1, 0, 0}));
}

TEST_F(Script, ImmediateEntriesRunInTheSameStep) {
  load("screenshot\nturbo on\nrenderer toggle\nquit\npress a\n");
  std::vector<uint32_t> r = steps(2);
  EXPECT_EQ(r, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"key " + std::to_string(CMD_SCREENSHOT), "turbo on",
                                                "key " + std::to_string(CMD_TOGGLE_RENDERER)}));
  EXPECT_TRUE(input_script_quit_requested());
  EXPECT_FALSE(input_script_failed());
  EXPECT_NE(log.find("script f=1 screenshot requested\n"), std::string::npos);
  EXPECT_NE(log.find("script f=1 turbo on\n"), std::string::npos);
  EXPECT_NE(log.find("script f=1 quit\n"), std::string::npos);
}

TEST_F(Script, UntilWaitsAndTimesOut) {
  load("until 100 == 5 3\npress b\nuntil16 200 != 0 2\n");
  std::vector<uint32_t> r = steps(2);
  EXPECT_EQ(r, (std::vector<uint32_t>{0, 0}));
  g_ram[0x100] = 5;
  r = steps(2);
  EXPECT_EQ(r, (std::vector<uint32_t>{0x1, 0}));
  EXPECT_NE(log.find("script f=3 until 00100 ok after 2 frames\n"), std::string::npos);
  r = steps(3);
  EXPECT_TRUE(input_script_quit_requested());
  EXPECT_TRUE(input_script_failed());
  EXPECT_NE(log.find("until 00200 timed out after 2 frames\n"), std::string::npos);
}

// A dump name is taken whole unless it has a '/', which could lead the dump
// out of its folder: such a line is told and skipped.
TEST_F(Script, DumpNamesAreRefusedOnlyForASlash) {
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {
      {"boss-1_a", true}, {"boss.1", true}, {"..", true},    {".", true},     {"x\\y", true},  {"b\xC3\xB6ss~+:", true},
      {"", true},         {"../x", false},  {"a/b", false}, {"/abs", false}, {"x/", false},
  };
  for (const Case& c : cases) {
    input_script_free();
    g_events.clear();
    log.clear();
    const std::string line = std::string("dump ") + c.name;
    const std::string err = load(line + "\nquit\n");
    steps(1);
    const std::vector<std::string> dumped = c.taken ? std::vector<std::string>{std::string("dump :") + c.name}
                                                    : std::vector<std::string>{};
    EXPECT_EQ(g_events, dumped) << line;
    EXPECT_EQ(err.find("script: bad dump line: " + line + "\n") != std::string::npos, !c.taken) << line << "\n" << err;
    EXPECT_EQ(script_dump_name_valid(c.name), c.taken) << line;
  }
}

TEST_F(Script, BadLinesAreReported) {
  std::string err = load(
      "until 7E0100 == 1\n"
      "until16 1FFFF == 1\n"
      "until 10 <> 1\n"
      "until 10\n"
      "fly away\n"
      "poke 1FFFF 0102\n"
      "dump ../../etc\n"
      "press a\n");
  EXPECT_NE(err.find("script: bad until line: until 7E0100 == 1\n"), std::string::npos);
  EXPECT_NE(err.find("script: bad until16 line: until16 1FFFF == 1\n"), std::string::npos);
  EXPECT_NE(err.find("script: bad until line: until 10 <> 1\n"), std::string::npos);
  EXPECT_NE(err.find("script: bad until line: until 10\n"), std::string::npos);
  EXPECT_NE(err.find("script: unknown command 'fly'\n"), std::string::npos);
  EXPECT_NE(err.find("script: bad dump line: dump ../../etc\n"), std::string::npos);
  EXPECT_EQ(input_script_entry_count(), 1);
  EXPECT_FALSE(input_script_failed());
}

// Addresses and values are hexadecimal digits and nothing else (no sign, no
// "0x"), as many as are written; a value wider than 16 bits counts as 0xFFFF
// and an address past work RAM makes a bad line. Each script ends in a press,
// and its until has no frames to wait, so one that does not hold fails the run.
TEST_F(Script, HexadecimalWordsAreDigitsOnly) {
  struct Case {
    const char* script;
    int entries;
    bool failed;
  } cases[] = {
      {"until 0x100 == FF 0\n", 1, false},
      {"until +100 == FF 0\n", 1, false},
      {"until 100 == +FF 0\n", 1, false},
      {"until 100 == -0 0\n", 1, false},
      {"until 100 == 0xFF 0\n", 1, false},
      {"until 1FFFFFFFFFFFFFFFFFFFF == 0 0\n", 1, false},
      {"until 0000000100 == 00000FF 0\n", 2, false},
      {"until16 100 == 1000000 0\n", 2, false},
      {"until 100 != 123456789ABCDEF0 0\n", 2, false},
      {"until 100 == 1000000 0\n", 2, true},
      {"poke +1F 01\n", 1, false},
      {"poke 0x1F 01\n", 1, false},
      {"poke -0 01\n", 1, false},
      {"poke 0001F 01\n", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TearDown();
    SetUp();
    g_ram[0x100] = g_ram[0x101] = 0xFF;
    load(std::string(c.script) + "press a\n");
    EXPECT_EQ(input_script_entry_count(), c.entries);
    steps(3);
    EXPECT_EQ(input_script_failed(), c.failed);
    EXPECT_EQ(g_ram[0x1F], c.entries == 2 && c.script[0] == 'p' ? 1 : 0);
  }
}

TEST_F(Script, MalformedTurboEndsTheRunWithError) {
  load("turbo maybe\npress a\n");
  EXPECT_TRUE(input_script_quit_requested());
  EXPECT_TRUE(input_script_failed());
  EXPECT_EQ(steps(1), (std::vector<uint32_t>{0}));
}

TEST_F(Script, PokesStatesResetAndDump) {
  setenv("LUMENFORGE_DUMP_DIR", "/d", 1);
  load("poke 10 AABB\npokefor 20 01 0\nforcepoke 30 77\nsavestate 1\nloadstate\nreset\ndump boss_1\n");
  // Each duration entry takes its step and one more to advance: the dump runs in step 13.
  steps(12);
  EXPECT_EQ(g_events.size(), 5u);
  steps(1);
  unsetenv("LUMENFORGE_DUMP_DIR");
  EXPECT_EQ(g_ram[0x10], 0xAA);
  EXPECT_EQ(g_ram[0x11], 0xBB);
  EXPECT_EQ(g_ram[0x20], 0x01);
  EXPECT_EQ(g_ram[0x30], 0x77);
  g_ram[0x30] = 0;
  forced_pokes_apply();
  EXPECT_EQ(g_ram[0x30], 0x77);  // permanent pokes are applied again
  EXPECT_EQ(g_events, (std::vector<std::string>{"save 1", "load 0", "after", "reset", "after", "dump /d:boss_1"}));
  EXPECT_NE(log.find("dump boss_1 ok"), std::string::npos);
}

TEST_F(Script, MissingFile) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(input_script_load(dir.file("none").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: cannot open '" + dir.file("none") + "'\n");
}

// A load that fails is followed by the after-load steps, as every load is,
// and ends the run as failed: the rest of the script was written for the
// state it did not get.
TEST_F(Script, AFailedLoadEndsTheRunAsFailed) {
  load("loadstate 9\nloadstate 2\n");
  steps(6);
  EXPECT_EQ(g_events, (std::vector<std::string>{"load 9", "after"}));
  EXPECT_TRUE(input_script_quit_requested());
  EXPECT_TRUE(input_script_failed());
  EXPECT_STREQ(input_script_failure(), "script loadstate failed");
  EXPECT_NE(log.find("loadstate 9 failed\n"), std::string::npos) << log;
}

// So does a save that fails: what follows relied on the state being kept.
TEST_F(Script, AFailedSaveEndsTheRunAsFailed) {
  load("savestate 7\nsavestate 2\n");
  steps(6);
  EXPECT_EQ(g_events, (std::vector<std::string>{"save 7"}));
  EXPECT_TRUE(input_script_quit_requested());
  EXPECT_TRUE(input_script_failed());
  EXPECT_STREQ(input_script_failure(), "script savestate failed");
  EXPECT_NE(log.find("savestate 7 failed\n"), std::string::npos) << log;
}

// Slot numbers name the twelve slots and the quick slot (0..12) and nothing
// else: any other text is refused with its line, never folded onto a slot.
// A slot is a decimal number, 0 when none is given, of which the low four
// bits name the slot.
TEST_F(Script, SlotsKeepTheLowFourBitsOfTheirNumber) {
  std::string err = load("savestate 12\nsavestate 17\nwait 1\nloadstate -1\nsavestate 15\nloadstate x\nsavestate\n");
  EXPECT_EQ(err.find("slot"), std::string::npos) << err;
  EXPECT_EQ(input_script_entry_count(), 6);
  steps(12);
  EXPECT_EQ(g_events, (std::vector<std::string>{"save 12", "save 1", "load 15", "after", "save 15", "load 0", "after",
                                                "save 0"}));
}

// The numbers of wait, loadstate/savestate, pokefor and until count only as
// whole decimal numbers; any other word ("+3", "3x", and for until also "abc")
// is their default: no delay, slot 0, one frame, a timeout of 36,000 frames.
TEST_F(Script, NumbersAreWholeDecimalsOrTheirDefault) {
  struct Case {
    std::string script;
    std::vector<uint32_t> pads;  // of six steps
    std::vector<std::string> events;
    bool failed;
  };
  const std::vector<uint32_t> pressed_at_once = {0x100, 0, 0, 0, 0, 0};
  const std::vector<uint32_t> poked_one_frame = {0, 0, 0x100, 0, 0, 0};
  std::vector<Case> cases = {
      {"wait 3\npress a\n", {0, 0, 0, 0x100, 0, 0}, {}, false},
      {"pokefor 20 01 3\npress a\n", {0, 0, 0, 0, 0x100, 0}, {}, false},
      {"savestate 3\n", {0, 0, 0, 0, 0, 0}, {"save 3"}, false},
      {"until 100 == 5 3\n", {0, 0, 0, 0, 0, 0}, {}, true},
      {"until 100 == 5 abc\n", {0, 0, 0, 0, 0, 0}, {}, false},
  };
  for (const char* word : {"+3", "3x"}) {
    const std::string w = word;
    cases.push_back({"wait " + w + "\npress a\n", pressed_at_once, {}, false});
    cases.push_back({"pokefor 20 01 " + w + "\npress a\n", poked_one_frame, {}, false});
    cases.push_back({"savestate " + w + "\n", {0, 0, 0, 0, 0, 0}, {"save 0"}, false});
    cases.push_back({"loadstate " + w + "\n", {0, 0, 0, 0, 0, 0}, {"load 0", "after"}, false});
    cases.push_back({"until 100 == 5 " + w + "\n", {0, 0, 0, 0, 0, 0}, {}, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TearDown();
    SetUp();
    load(c.script);
    EXPECT_EQ(steps(6), c.pads);
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(input_script_failed(), c.failed);
  }
}
