// PS1 start points: save-state names and headers, game keys, replay names and
// chunks, the 24-per-kind limit and the launch variables.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <iterator>

#include "kestrel-ui/input/psx_start_points.h"
#include "launcher_input_util.h"

using namespace launcher_input;

namespace {
// Appends v as four bytes, lowest first, whatever the byte order of the machine running the test:
// 0x306 becomes 06 03 00 00. The char cast drops all but the low eight bits of each shift.
void le(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += char(v >> (8 * i));
}
// A chunk is its tag, the length of its body and the body, then zero bytes up to a multiple of
// four. The length leaves the padding out: "My run" is recorded as 6 and takes 8 bytes. Padding
// goes by the size of the whole metadata, so meta must already be a multiple of four long when a
// chunk is added.
void chunk(std::string& meta, uint32_t tag, const std::string& body) {
  le(meta, tag);
  le(meta, uint32_t(body.size()));
  meta += body;
  while (meta.size() % 4) meta += '\0';
}
// Builds a whole replay: 8 bytes of magic, five little-endian words, the metadata, then 12 zero
// bytes per frame. The explicit length 8 is needed because the magic ends in a NUL, which the
// plain string constructor would leave out. The fifth word is the metadata's length, so the frames
// start at 28 + meta.size().
std::string replay(const std::string& meta, uint32_t frames = 2) {
  std::string s("PSXRTI3\0", 8);
  le(s, 3);
  le(s, 12);
  le(s, frames);
  le(s, 0);
  le(s, uint32_t(meta.size()));
  s += meta;
  s += std::string(frames * 12, '\0');
  return s;
}
// Builds a 36-byte state header with the build hash at offset 16, after the 4-byte magic and 12
// zero bytes.
std::string state(uint32_t build) {
  std::string s = "BXSP";
  s += std::string(12, '\0');
  le(s, build);
  s += std::string(16, '\0');
  return s;
}
// Sets access and modification time to a whole second. The scan lists newer files first, so tests
// fix the times instead of relying on how quickly the files were written.
void at_time(const std::string& path, long seconds) {
  struct timeval t[2] = {{seconds, 0}, {seconds, 0}};
  utimes(path.c_str(), t);
}
}  // namespace

TEST(StartPoints, StatesAndTheirKeys) {
  TempDir dir;
  std::string saves = dir.file("saves");
  mkdir(saves.c_str(), 0755);
  mkdir((saves + "/scph1001").c_str(), 0755);
  mkdir((saves + "/openbios").c_str(), 0755);
  write_bytes(dir.file("overlay_codegen_hash.h"), "#define PSX_OVERLAY_CODEGEN_HASH 0xABCD1234\n");
  // Two of these six are offered, slot03 and disc2 slot01. The last two are counted as skipped;
  // slot12 and disc0 have names outside the accepted ranges and appear in neither number.
  struct File {
    const char* name;
    long time;
    uint32_t build;
  } files[] = {
      {"scph1001/state_1234ABCD_slot03.pst", 100, 0xABCD1234}, {"scph1001/state_1234ABCD_disc2_slot01.pst", 90, 7},
      {"scph1001/state_1234ABCD_slot12.pst", 80, 0},           {"scph1001/state_1234ABCD_disc0_slot01.pst", 80, 0},
      {"scph1001/state_99999999_slot01.pst", 50, 0},           {"openbios/state_1234ABCD_slot02.pst", 40, 0},
  };
  for (const File& f : files) {
    write_bytes(saves + "/" + f.name, state(f.build));
    at_time(saves + "/" + f.name, f.time);
  }
  // The thumbnail starts with a 4-byte magic and two words, so its payload begins at offset 12,
  // the thumb_offset expected below. The first word, 2, comes back as thumb_width.
  std::string thumb = "PSTH";
  le(thumb, 2);
  le(thumb, 1);
  thumb += std::string(8, 'x');
  write_bytes(saves + "/scph1001/state_1234ABCD_slot03.thumb", thumb);
  // This file keeps its current time and so is the newest in the folder, yet it must not take
  // first place: without a valid header it is neither offered nor counted as skipped.
  write_bytes(saves + "/scph1001/state_1234ABCD_slot05.pst", "XXXX short");
  StartPoint points[48];
  StartPointScanInfo info;
  int n = kui_scan_start_points(saves.c_str(), dir.path().c_str(), points, 48, &info);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(info.build_hash_known, 1);
  EXPECT_EQ(info.states_skipped, 2);  // another key, another BIOS folder
  EXPECT_EQ(points[0].slot, 3);
  // Labels count slots from one while the slot field counts from zero, so slot 3 reads "Slot 4".
  EXPECT_STREQ(points[0].label, "Slot 4");
  // build_match is 1 when the state's hash equals the one in overlay_codegen_hash.h and 2 when it
  // differs, as for the disc 2 state, whose build is 7.
  EXPECT_EQ(points[0].build_match, 1);
  EXPECT_EQ(points[0].thumb_width, 2u);
  EXPECT_EQ(points[0].thumb_offset, 12u);
  EXPECT_EQ(points[1].disc, 2);
  EXPECT_EQ(points[1].build_match, 2);
  // With no saves folder there is nothing to offer, but the build hash is still looked up under
  // the second argument.
  EXPECT_EQ(kui_scan_start_points("", dir.path().c_str(), points, 48, &info), 0);
  EXPECT_EQ(info.build_hash_known, 1);
}

TEST(StartPoints, ReplaysNamesChunksAndLimits) {
  TempDir dir;
  std::string saves = dir.file("saves");
  std::string folder = saves + "/replays";
  mkdir(saves.c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  std::string boot;
  // The empty 0x306 chunk opens the metadata of each replay made here. On its own it gives
  // power_on 1 and the label "Replay from power-on"; a 0x80000305 chunk replaces that label with
  // its text.
  chunk(boot, 0x306, "");
  std::string labelled = boot;
  chunk(labelled, 0x80000305, "My run");
  chunk(labelled, 0x80000308, "codegen=beef\n");
  // The name needs a game part without a dot, "-boot-", eight date digits, a time ending in Z and
  // the .psxrpl extension. A trailing "-7" is accepted, while "-0" and "-123" are refused. Two of
  // the eight names qualify.
  struct Name {
    const char* name;
    bool offered;
  } names[] = {
      {"game-boot-20240101-120000Z.psxrpl", true},    {"game_2-boot-20240101-120000Z-7.psxrpl", true},
      {"game-boot-20240101-120000Z-0.psxrpl", false}, {"game-boot-20240101-120000Z-123.psxrpl", false},
      {"-boot-20240101-120000Z.psxrpl", false},       {"ga.me-boot-20240101-120000Z.psxrpl", false},
      {"game-boot-2024011-120000Z.psxrpl", false},    {"game-boot-20240101-120000Z.rpl", false},
  };
  // Contents and times are the same for each name, so only the name can decide, and the checks on
  // points[0] hold whichever of the two accepted files comes first.
  for (const Name& n : names) {
    write_bytes(folder + "/" + n.name, replay(labelled));
    at_time(folder + "/" + n.name, 10);
  }
  // Both chunks are well formed; it is 0x301 next to 0x306 that gets the file refused.
  std::string two_boots = boot;
  chunk(two_boots, 0x301, "");
  write_bytes(folder + "/two-boot-20240101-120000Z.psxrpl", replay(two_boots));
  std::string past = boot;
  // Written without chunk(), which would record the true length. Here 400 bytes are announced and
  // none follow.
  le(past, 0x80000200);
  le(past, 400);  // runs past the metadata
  write_bytes(folder + "/past-boot-20240101-120000Z.psxrpl", replay(past));
  // This tag gets the replay refused although its chunk is well formed, unlike 0x80000305 and
  // 0x80000308 above.
  std::string bad_tag = boot;
  chunk(bad_tag, 0x80000150, "");
  write_bytes(folder + "/tag-boot-20240101-120000Z.psxrpl", replay(bad_tag));
  StartPoint points[48];
  StartPointScanInfo info;
  int n = kui_scan_start_points(saves.c_str(), dir.path().c_str(), points, 48, &info);
  int expected = 0;
  for (const Name& nm : names) expected += nm.offered;
  ASSERT_EQ(n, expected);
  EXPECT_EQ(points[0].kind, 2);
  EXPECT_EQ(points[0].slot, -1);
  EXPECT_STREQ(points[0].label, "My run");
  EXPECT_EQ(points[0].power_on, 1);
  EXPECT_EQ(points[0].frame_count, 2);
  EXPECT_EQ(points[0].build_match, 0) << "no build hash known";
  // Thirty valid replays: the 24 newest, 6 left out.
  for (int i = 0; i < 30; i++) {
    char name[64];
    snprintf(name, sizeof name, "/r%02d-boot-20240101-120000Z.psxrpl", i);
    write_bytes(folder + name, replay(boot));
    // Times from 1000 up make these newer than the earlier replays at 10, with r29 the newest of
    // them.
    at_time(folder + name, 1000 + i);
  }
  n = kui_scan_start_points(saves.c_str(), dir.path().c_str(), points, 48, &info);
  EXPECT_EQ(n, 24);
  // The two accepted replays from above still count: 30 + 2 - 24 = 8. Those left out are r00 to
  // r05 and the two at time 10.
  EXPECT_EQ(info.replays_left_out, 30 + expected - 24);
  EXPECT_STREQ(points[0].label, "Replay from power-on");
  EXPECT_NE(strstr(points[0].path, "r29-"), nullptr);
}

TEST(StartPoints, LaunchVariables) {
  // Static so that the lambdas below can use it without a capture; a lambda that captures does not
  // convert to the plain function pointers the host table holds.
  static StartPoint current;
  KuiStartPointHost host = {nullptr, [](void*, void*) { return true; }, nullptr,
                            [](void*, void*, int* slot, const char** path) -> int {
                              *slot = current.kind == 1 ? current.slot : -1;
                              *path = current.kind == 2 ? current.path : nullptr;
                              return current.kind;
                            }};
  kui_start_points_set_host(&host);
  memset(&current, 0, sizeof current);
  current.kind = 1;
  current.slot = 4;
  PsxLaunchEnv env;
  kui_psx_launch_env(nullptr, 0, &env);
  EXPECT_STREQ(env.values[0], "4");
  EXPECT_STREQ(env.values[1], "");
  kui_psx_launch_env_apply(nullptr, 0);
  EXPECT_STREQ(getenv("PSX_LOAD_SLOT"), "4");
  current.kind = 2;
  std::string long_path(511, 'p');  // the longest path a start point holds fits the value
  snprintf(current.path, sizeof current.path, "%s", long_path.c_str());
  kui_psx_launch_env(nullptr, 0, &env);
  EXPECT_EQ(std::string(env.values[1]), long_path);
  snprintf(current.path, sizeof current.path, "/r.psxrpl");
  kui_psx_launch_env_apply(nullptr, 0);
  EXPECT_EQ(getenv("PSX_LOAD_SLOT"), nullptr) << "set here before, now removed";
  EXPECT_STREQ(getenv("PSX_REPLAY_FILE"), "/r.psxrpl");
  // A second argument of 1 clears the variable even though the host still reports a replay as the
  // current start point.
  kui_psx_launch_env_apply(nullptr, 1);
  EXPECT_EQ(getenv("PSX_REPLAY_FILE"), nullptr);
  // The table is a local of this test, so it is withdrawn before the test returns.
  kui_start_points_set_host(nullptr);
}

TEST(StartPoints, ReplayBuildHashOnlyFromALineStartingWithCodegen) {
  TempDir dir;
  std::string saves = dir.file("saves");
  std::string folder = saves + "/replays";
  mkdir(saves.c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  write_bytes(dir.file("overlay_codegen_hash.h"), "#define PSX_OVERLAY_CODEGEN_HASH 0xBEEF\n");
  // The hash to match is 0xBEEF; match is 1 for equal, 2 for different and 0 when no hash was
  // read. "signed" would match if the minus were honoured, since -0xffff4111 is 0xbeef in 32 bits.
  // "prefixed" reads the digit 0 and stops at x, giving 0, which differs. "long" keeps its last
  // eight digits, 0000beef, and matches.
  struct Case {
    const char* id;
    const char* text;
    int match;
  } cases[] = {
      {"first", "codegen=beef\n", 1},
      {"later", "tool=x\ncodegen=dead\n", 2},
      {"inside", "tool=x nocodegen=beef\n", 0},
      // Only the digits right after '=' count, and a longer number gives its low 32 bits.
      {"blank", "codegen= beef\n", 0},
      {"signed", "codegen=-ffff4111\n", 0},
      {"prefixed", "codegen=0xbeef\n", 2},
      {"long", "codegen=1234567890abcdef0000beef\n", 1},
  };
  for (const Case& c : cases) {
    std::string meta;
    chunk(meta, 0x306, "");
    chunk(meta, 0x80000308, c.text);
    write_bytes(folder + "/" + c.id + "-boot-20240101-120000Z.psxrpl", replay(meta));
  }
  StartPoint points[48];
  StartPointScanInfo info;
  // A missing or different hash does not keep a replay off the list. The count must be asserted
  // first, because the loop below would silently pass over a case that was not offered.
  ASSERT_EQ(kui_scan_start_points(saves.c_str(), dir.path().c_str(), points, 48, &info), int(std::size(cases)));
  // Points are found by the id in their path, as no times were set and their order is not fixed.
  for (const Case& c : cases)
    for (const StartPoint& p : points)
      if (strstr(p.path, (std::string("/") + c.id + "-boot-").c_str())) EXPECT_EQ(p.build_match, c.match) << c.id;
}

// The build hash is read from the first 2,047 bytes of its header, however long
// the header is, under the base folder: the working directory when the base is empty.
TEST(StartPoints, BuildHashHeader) {
  TempDir dir;
  write_bytes(dir.file("overlay_codegen_hash.h"),
              "#define PSX_OVERLAY_CODEGEN_HASH 0x1234\n" + std::string(2u << 20, '/'));
  uint32_t hash = 0;
  EXPECT_TRUE(kui_find_codegen_hash(dir.path().c_str(), &hash));
  EXPECT_EQ(hash, 0x1234u);
  std::string sub = dir.file("work");
  mkdir(sub.c_str(), 0755);
  write_bytes(sub + "/overlay_codegen_hash.h", "#define PSX_OVERLAY_CODEGEN_HASH 0x77\n");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(sub.c_str()), 0);
  hash = 0;
  // The result is kept and checked only after the old working directory is back, so a failed check
  // cannot leave later tests in the temporary folder.
  bool found = kui_find_codegen_hash("", &hash);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(hash, 0x77u);
  // After the blank: white space and an optional 0x, then hex digits only; the
  // low 32 bits of any length; a number must end more than two characters on.
  struct {
    const char* text;
    bool found;
    uint32_t hash;
  } cases[] = {{"PSX_OVERLAY_CODEGEN_HASH \t 0XabCD\n", true, 0xABCDu},
               {"PSX_OVERLAY_CODEGEN_HASH 0x1234567890ABCDEF12345678\n", true, 0x12345678u},
               {"PSX_OVERLAY_CODEGEN_HASH -1\n", false, 0},
               {"PSX_OVERLAY_CODEGEN_HASH +ff\n", false, 0},
               {"PSX_OVERLAY_CODEGEN_HASH 7\nPSX_OVERLAY_CODEGEN_HASH 0x\n", false, 0},
               {"PSX_OVERLAY_CODEGEN_HASH 0xg\n", false, 0},
               {"PSX_OVERLAY_CODEGEN_HASH  0xg\n", true, 0}};
  for (const auto& c : cases) {
    write_bytes(dir.file("overlay_codegen_hash.h"), c.text);
    // Starts at 1 so that the last case, which expects 0, proves that a value was written.
    hash = 1;
    EXPECT_EQ(kui_find_codegen_hash(dir.path().c_str(), &hash), c.found) << c.text;
    if (c.found) EXPECT_EQ(hash, c.hash) << c.text;
  }
}

// The listing ends at the first entry that cannot be looked at (a link that
// loops): files and looping links made in turn, so some file comes after a link
// in any order the folder lists them.
TEST(StartPoints, AnEntryThatCannotBeLookedAtEndsTheListing) {
  TempDir dir;
  const int n = 12;
  for (int i = 0; i < n; i++) {
    write_bytes(dir.file("file" + std::to_string(i)), "x");
    const std::string loop = dir.file("loop" + std::to_string(i));
    // The link points to itself, so following it fails with a loop error, whoever runs the test.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  }
  const std::vector<std::string> names = kui_list_file_names(dir.path().c_str());
  EXPECT_LT(names.size(), size_t(n));
  for (const std::string& name : names) EXPECT_EQ(name.rfind("file", 0), 0u) << name;
}
