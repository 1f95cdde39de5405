// Coverage capture: the capture decision, the site table and its journal, the
// checkpoint file, the table limits, name sanitizing and the proof bundle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "support/special_files.h"

namespace {

const char* const kEnv[] = {"LUMENFORGE_TIER2_CAPTURE", "LUMENFORGE_TIER2",          "LUMENFORGE_TIER2_JOURNAL",
                            "LUMENFORGE_TIER2_MANIFEST", "LUMENFORGE_COVERAGE_DIR",  "LUMENFORGE_COVERAGE_BUNDLE_DIR",
                            "LUMENFORGE_COVERAGE_PROOF_DIR"};

void clear_env() {
  for (const char* e : kEnv) unsetenv(e);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

bool exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0;
}

class Coverage : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    clear_env();
    char tmpl[] = "/tmp/coverage_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    tier2_set_mod_enabled(false);
    tier2_set_game_default(false);
    tier2_set_launch_options(false, -1, -1);
  }
  void TearDown() override {
    tier2_set_launch_options(false, -1, 0);
    tier2_journal_close();
    tier2_reset();
    clear_env();
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Capture on, files under the test folder, an identity set.
  void capture_into(const std::string& manifest) {
    setenv("LUMENFORGE_TIER2_MANIFEST", manifest.c_str(), 1);
    tier2_set_launch_options(true, -1, 1);
    tier2_set_identity("ab12", "main", "cd34", "lorom");
    tier2_reset();
  }
};

TEST_F(Coverage, Decision) {
  struct Case {
    const char* var;
    const char* value;
    int config, launch;
    bool mod;
    bool on;
    const char* source;
  };
  const Case cases[] = {
      {nullptr, nullptr, -1, -1, false, false, "default"},
      {nullptr, nullptr, -1, -1, true, true, "mod"},
      {nullptr, nullptr, 1, -1, false, true, "config"},
      {nullptr, nullptr, 0, -1, true, false, "config"},
      {"LUMENFORGE_TIER2", "YeS", -1, -1, false, true, "environment"},
      {"LUMENFORGE_TIER2", "Off", 1, -1, false, false, "environment"},
      {"LUMENFORGE_TIER2_CAPTURE", "true", -1, -1, false, true, "environment"},
      {"LUMENFORGE_TIER2", "maybe", -1, -1, true, true, "mod"},                 // not a boolean: ignored
      {"LUMENFORGE_TIER2", "definitely", -1, -1, false, false, "default"},      // too long: ignored silently
      {"LUMENFORGE_TIER2_JOURNAL", "0", -1, -1, false, false, "default"},
      {"LUMENFORGE_TIER2_JOURNAL", "/x/j.jsonl", -1, -1, false, true, "journal environment"},
      {"LUMENFORGE_TIER2", "1", -1, 0, false, false, "launch"},
      {nullptr, nullptr, 0, 1, false, true, "launch"},
  };
  for (const Case& c : cases) {
    clear_env();
    if (c.var) setenv(c.var, c.value, 1);
    testing::internal::CaptureStderr();
    tier2_set_mod_enabled(c.mod);
    tier2_set_launch_options(false, c.config, c.launch);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string what = std::string(c.var ? c.var : "-") + "=" + (c.value ? c.value : "-");
    EXPECT_EQ(tier2_capture_enabled(), c.on) << what;
    EXPECT_STREQ(tier2_decision_source(), c.source) << what;
    const bool warned = err.find("[coverage] invalid boolean 'maybe'; override ignored") != std::string::npos;
    EXPECT_EQ(warned, c.value && !strcmp(c.value, "maybe")) << what << ": " << err;
  }
}

TEST_F(Coverage, SitesJournalOneRowPerOutcomeKind) {
  capture_into(dir + "/run.json");
  EXPECT_STREQ(tier2_journal_path("game"), (dir + "/run.jsonl").c_str());
  // Pending, completed twice, bail, observed, yielded, all at one site.
  const int outcomes[] = {-1, TIER2_COMPLETED, TIER2_COMPLETED, TIER2_BAIL, TIER2_OBSERVED, TIER2_YIELDED};
  for (int o : outcomes) {
    if (o < 0)
      ASSERT_EQ(tier2_site_note(0x00C123, 0x01D000, 2, TIER2_CALL_GAP, o), 0);
    else
      EXPECT_EQ(tier2_site_outcome(0x00C123, 0x01D000, 2, TIER2_CALL_GAP, o), 0);
  }
  // Another mode is another record.
  EXPECT_EQ(tier2_site_note(0x00C123, 0x01D000, 3, TIER2_CALL_GAP, 1), 1);
  ASSERT_EQ(tier2_site_count(), 2);
  const CoverageSiteRecord* r = tier2_site(0);
  EXPECT_EQ(r->completed, 2u);
  EXPECT_EQ(r->bail, 1u);
  EXPECT_EQ(r->observed, 1u);
  EXPECT_EQ(r->yielded, 1u);
  EXPECT_EQ(r->pending, 0u);
  EXPECT_STREQ(r->fallback_reason, "exact_entry_unavailable");
  // The bridge's totals over the sites.
  int sites = 0;
  uint64_t yielded = 0, sequences = 0;
  coverage_site_totals(&sites, &yielded, &sequences);
  EXPECT_EQ(sites, 2);
  EXPECT_EQ(yielded, 1u);
  EXPECT_EQ(sequences, r->sequence + tier2_site(1)->sequence);
  tier2_journal_flush();
  const std::string journal = slurp(dir + "/run.jsonl");
  EXPECT_EQ(count_lines(journal), 5) << journal;  // pending, completed, bail, observed, yielded
  EXPECT_NE(journal.find("\"schema\":\"lumenforge tier2 discovery v2\""), std::string::npos);
  EXPECT_NE(journal.find("\"site_pc24\":\"0x00C123\",\"target_pc24\":\"0x01D000\",\"entry_mx\":\"M1X0\""),
            std::string::npos);
  EXPECT_NE(journal.find("\"site_kind\":\"call_gap\""), std::string::npos);
  EXPECT_NE(journal.find("\"rom_sha256\":\"ab12\",\"module_id\":\"main\",\"program_digest\":\"cd34\""),
            std::string::npos);
}

// An outcome counts as completed but journals under bit outcome + 1, so the
// last outcome of the 32 bits and -1 (the pending bit) each write a row.
TEST_F(Coverage, OutcomesAtTheEndsOfTheBitsJournalUnderTheirOwnBit) {
  capture_into(dir + "/ends.json");
  EXPECT_EQ(tier2_site_outcome(0x00C200, 0x01D000, 2, TIER2_CALL_GAP, TIER2_COMPLETED), 0);
  EXPECT_EQ(tier2_site_outcome(0x00C200, 0x01D000, 2, TIER2_CALL_GAP, 30), 0);
  tier2_journal_flush();
  EXPECT_EQ(count_lines(slurp(dir + "/ends.jsonl")), 2) << "outcome 30 has a row of its own";
  EXPECT_EQ(tier2_site_outcome(0x00C300, 0x01D000, 2, TIER2_CALL_GAP, -1), 0);
  ASSERT_EQ(tier2_site_note(0x00C300, 0x01D000, 2, TIER2_CALL_GAP, -1), 1);
  EXPECT_EQ(tier2_site(0)->completed, 2u);
  EXPECT_EQ(tier2_site(1)->completed, 1u);
  EXPECT_EQ(tier2_site(1)->pending, 1u);
  tier2_journal_flush();
  EXPECT_EQ(count_lines(slurp(dir + "/ends.jsonl")), 3) << "-1 took the pending bit, so the later pending note adds no row";
}

TEST_F(Coverage, CheckpointReplacesTheManifestWhole) {
  const std::string manifest = dir + "/cp.json";
  capture_into(manifest);
  tier2_site_outcome(0x008000, 0x009000, 7, TIER2_INDIRECT_GOTO, TIER2_COMPLETED);
  tier2_cost_record_cpu(0x008010, 3, 0, 6);
  tier2_cost_record_cpu(0x008010, 3, 0, 8);
  tier2_checkpoint("game");
  std::string text = slurp(manifest);
  EXPECT_FALSE(exists(manifest + ".tmp"));
  EXPECT_EQ(count_lines(text), 2) << "the head, then the one site row with the rest after it";
  EXPECT_NE(text.find("\"schema\":\"lumenforge tier2 coverage v2\""), std::string::npos);
  EXPECT_NE(text.find("\"distinct_sites\":1"), std::string::npos);
  EXPECT_NE(text.find("\"entry_mx\":\"M1X1\",\"emulation\":1,\"site_kind\":\"indirect_goto\""), std::string::npos);
  EXPECT_NE(text.find("\"target_pc24\":\"0x008010\",\"entry_mx\":\"M1X1\",\"emulation\":0,"
                      "\"interpreted_instructions\":2,\"guest_cycles\":14}"),
            std::string::npos);
  const std::string tail = "],\"checkpoint_complete\":true}\n";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // A checkpoint that cannot be written keeps the previous one.
  ASSERT_EQ(mkdir((manifest + ".tmp").c_str(), 0700), 0);
  tier2_site_outcome(0x008100, 0x009100, 0, TIER2_BANK_MISS, TIER2_BAIL);
  testing::internal::CaptureStderr();
  tier2_checkpoint("game");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] cannot write checkpoint: " + manifest + ".tmp"), std::string::npos) << err;
  EXPECT_EQ(slurp(manifest), text);
  rmdir((manifest + ".tmp").c_str());
}

// A checkpoint whose write fails (its disk is full) is named as failed and
// leaves the previous manifest in place, and its temporary file as it stands.
TEST_F(Coverage, FailedCheckpointLeavesTheManifestAndItsTemporaryFile) {
  const std::string manifest = dir + "/full.json";
  capture_into(manifest);
  tier2_site_outcome(0x008000, 0x009000, 2, TIER2_INDIRECT_GOTO, TIER2_COMPLETED);
  tier2_checkpoint("game");
  const std::string before = slurp(manifest);
  ASSERT_GT(before.size(), 512u);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // 512 bytes per file: the new checkpoint does not fit.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit rl = {512, 512};
    setrlimit(RLIMIT_FSIZE, &rl);
    freopen((dir + "/child.err").c_str(), "w", stderr);
    tier2_site_outcome(0x008100, 0x009100, 2, TIER2_BANK_MISS, TIER2_BAIL);
    tier2_checkpoint("game");
    fflush(stderr);
    _exit(0);
  }
  int status = 1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(slurp(dir + "/child.err").find("[coverage] checkpoint failed; previous export retained: " + manifest),
            std::string::npos);
  EXPECT_EQ(slurp(manifest), before);
  ASSERT_TRUE(exists(manifest + ".tmp"));
  EXPECT_EQ(slurp(manifest + ".tmp").size(), 512u) << "what the write got to";
}

// LUMENFORGE_TIER2_VERBOSE names each checkpoint's manifest for any value that
// does not begin with "0", an empty one included (read once: in a child).
TEST_F(Coverage, VerboseSwitchNamesTheManifest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_TIER2_VERBOSE", "", 1);
        capture_into(dir + "/verbose.json");
        tier2_checkpoint("game");
        fflush(stderr);
        tier2_journal_close();
        _exit(system(("rm -rf '" + dir + "'").c_str()) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[tier2\\] per-run coverage manifest: /.*/verbose\\.json");
}

TEST_F(Coverage, PathsFromTheCoverageFolder) {
  setenv("LUMENFORGE_COVERAGE_DIR", (dir + "/base").c_str(), 1);
  tier2_set_launch_options(false, -1, 1);
  tier2_set_identity("ab12", nullptr, "cd34", nullptr);
  const std::string manifest = tier2_manifest_path("My Game!");
  EXPECT_EQ(manifest.rfind(dir + "/base/My_Game_/My_Game__", 0), 0u) << manifest;
  EXPECT_EQ(manifest.substr(manifest.size() - 5), ".json");
  EXPECT_TRUE(exists(dir + "/base/My_Game_"));
  const std::string journal = tier2_journal_path("My Game!");
  EXPECT_EQ(journal, manifest.substr(0, manifest.size() - 5) + ".jsonl");
}

// The base folder when no manifest is named: the coverage folder as it is,
// else under XDG_STATE_HOME, else under HOME; a variable set to an empty text
// is taken as it is, except an empty HOME, which gives "." as an unset one
// does. (Capture off: the folders are only named, never made.)
TEST_F(Coverage, BaseFolderFromTheEnvironment) {
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  } saved[] = {{"XDG_STATE_HOME", false, ""}, {"HOME", false, ""}};
  for (Saved& v : saved)
    if (const char* e = getenv(v.name)) v.set = true, v.value = e;
  struct Case {
    const char *coverage, *state, *home;  // null: unset
    std::string base;
  };
  const Case cases[] = {
      {"", "/state", "/home", ""},
      {nullptr, "", "/home", "/lumenforge-coverage"},
      {nullptr, "/state", "/home", "/state/lumenforge-coverage"},
      {nullptr, nullptr, "/home", "/home/.lumenforge-coverage"},
      {nullptr, nullptr, "", "./.lumenforge-coverage"},
      {nullptr, nullptr, nullptr, "./.lumenforge-coverage"},
  };
  tier2_set_launch_options(false, -1, 0);
  for (const Case& c : cases) {
    auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    put("LUMENFORGE_COVERAGE_DIR", c.coverage);
    put("XDG_STATE_HOME", c.state);
    put("HOME", c.home);
    tier2_set_identity("ab12", nullptr, "cd34", nullptr);
    const std::string manifest = tier2_manifest_path("Game");
    EXPECT_EQ(manifest.rfind(c.base + "/Game/Game_", 0), 0u) << manifest;
  }
  for (const Saved& v : saved) v.set ? setenv(v.name, v.value.c_str(), 1) : unsetenv(v.name);
}

TEST_F(Coverage, SiteTableLimit) {
  capture_into(dir + "/big.json");
  for (uint32_t k = 0; k < 65537; k++) tier2_site_note(k, 0x7E0000 + (k & 0xFFFF), 0, TIER2_GOTO_GAP, 1);
  EXPECT_EQ(tier2_site_count(), 65536);
  EXPECT_EQ(tier2_overflowed_tuples(), 1u);
  // Known sites are still found.
  EXPECT_EQ(tier2_site_note(12345, 0x7E0000 + 12345, 0, TIER2_GOTO_GAP, 1), 12345);
}

TEST_F(Coverage, Sanitize) {
  const struct {
    const char* in;
    int mode;
    size_t cap;
    const char* out;
  } cases[] = {
      {"a\"b\\c\nd", 0, 64, "a_b_c_d"},
      {"Game-1 v2.0", 1, 64, "Game-1_v2_0"},
      {"abcdef", 0, 4, "abc"},
      {nullptr, 0, 8, ""},
      {"\xC3\xA9t\xC3\xA9", 1, 64, "__t__"},
  };
  for (const auto& c : cases) {
    char out[64];
    tier2_sanitize(c.in, out, c.cap, c.mode);
    EXPECT_STREQ(out, c.out) << (c.in ? c.in : "(null)");
  }
}

std::string g_battery;
void save_paths(int slot, char* out, size_t cap) {
  snprintf(out, cap, "%s", slot == -1 ? g_battery.c_str() : "");
}

TEST_F(Coverage, ProofBundle) {
  setenv("LUMENFORGE_COVERAGE_BUNDLE_DIR", (dir + "/bundles").c_str(), 1);
  setenv("LUMENFORGE_TIER2_JOURNAL", "/earlier/journal.jsonl", 1);
  tier2_set_launch_options(false, -1, -1);
  tier2_set_identity("ab12", "main", "cd34", "lorom");
  for (const char* bad : {"with blank", "dot.ted", ""}) EXPECT_FALSE(coverage_bundle_begin("game", bad)) << bad;
  EXPECT_FALSE(coverage_bundle_begin("ga/me", "save"));
  // A bundle root set to nothing names no folder that can be made.
  setenv("LUMENFORGE_COVERAGE_BUNDLE_DIR", "", 1);
  EXPECT_FALSE(coverage_bundle_begin("game", "save"));
  setenv("LUMENFORGE_COVERAGE_BUNDLE_DIR", (dir + "/bundles").c_str(), 1);
  g_battery = dir + "/game.srm";
  {
    std::ofstream(g_battery) << "battery";
  }
  coverage_bundle_set_save_paths(save_paths);
  ASSERT_TRUE(coverage_bundle_begin("game", "save"));
  EXPECT_FALSE(coverage_bundle_begin("game", "save")) << "one bundle at a time";
  EXPECT_TRUE(tier2_capture_enabled());
  const std::string folder = getenv("LUMENFORGE_COVERAGE_PROOF_DIR");
  EXPECT_EQ(folder.rfind(dir + "/bundles/save_", 0), 0u) << folder;
  tier2_site_outcome(0x00A000, 0x7E2000, 0, TIER2_INDIRECT_DISPATCH, TIER2_OBSERVED);
  coverage_bundle_finish(1234);
  const std::string summary = slurp(folder + "/coverage_proof_summary.json");
  EXPECT_EQ(summary,
            "{\"schema\":\"SNES coverage proof bundle v1\",\"proof_level\":\"coverage_bundle_v1\",\"frames\":1234,"
            "\"saves_copied\":1,\"manifest\":\"tier2_game.json\",\"journal\":\"tier2_game.jsonl\"}\n");
  EXPECT_TRUE(exists(folder + "/tier2_game.json"));
  EXPECT_EQ(slurp(folder + "/saves/game.srm"), "battery");
  EXPECT_STREQ(getenv("LUMENFORGE_TIER2_JOURNAL"), "/earlier/journal.jsonl");
  EXPECT_EQ(getenv("LUMENFORGE_TIER2_MANIFEST"), nullptr);
  EXPECT_EQ(getenv("LUMENFORGE_COVERAGE_PROOF_DIR"), nullptr);
  coverage_bundle_set_save_paths(nullptr);
}

// Finishing a bundle that turned capture on switches it off again; the
// switch-off checkpoint goes to the bundle's manifest, not to a new capture
// run of its own outside the bundle.
TEST_F(Coverage, BundleFinishCheckpointsIntoTheBundle) {
  setenv("LUMENFORGE_COVERAGE_BUNDLE_DIR", (dir + "/bundles").c_str(), 1);
  setenv("LUMENFORGE_COVERAGE_DIR", (dir + "/default").c_str(), 1);
  tier2_set_launch_options(false, -1, -1);
  tier2_set_identity("ab12", "main", "cd34", "lorom");
  tier2_set_flip_off_hook(tier2_checkpoint_bound);
  ASSERT_TRUE(coverage_bundle_begin("game", "save"));
  const std::string folder = getenv("LUMENFORGE_COVERAGE_PROOF_DIR");
  tier2_site_outcome(0x00A000, 0x7E2000, 0, TIER2_INDIRECT_DISPATCH, TIER2_OBSERVED);
  testing::internal::CaptureStderr();
  coverage_bundle_finish(10);
  const std::string err = testing::internal::GetCapturedStderr();
  tier2_set_flip_off_hook(nullptr);
  EXPECT_FALSE(tier2_capture_enabled());
  EXPECT_EQ(err.find("[coverage] enabled"), std::string::npos) << err;
  EXPECT_FALSE(exists(dir + "/default")) << "no capture run outside the bundle";
  const std::string manifest = slurp(folder + "/tier2_game.json");
  EXPECT_NE(manifest.find("\"site_pc24\":\"0x00A000\""), std::string::npos) << manifest;
}

// The capture's files at a name where something else stands: the journal
// and the summary are written where the name leads (through a link, into a
// FIFO that has a reader, a device as it is: the full device, whose writes
// fail); a FIFO nobody reads is never waited on. A refused file stays what it
// was and the capture says only its own line for it. The checkpoint's
// temporary file, renamed into place afterwards, takes a regular file only and
// no link. The manifest is what the rename replaces: whatever stands there is
// replaced by the checkpoint (whatever a link led to is left alone).
TEST_F(Coverage, FilesGoWhereTheirNamesLeadUnlessRenamedIntoPlace) {
  enum File { kJournal, kCheckpointTemporary, kManifest, kSummary };
  const struct {
    File file;
    const char* name;
    const char* refused;  // the capture's line for a FIFO nobody reads ("%s": the path)
    const char* device;   // its line for the full device ("%s": the manifest)
  } files[] = {{kJournal, "journal", "[coverage] cannot open journal: %s\n", "[coverage] journal flush failed\n"},
               // Renamed into place: a device there is refused as well.
               {kCheckpointTemporary, "checkpoint temporary", "[coverage] cannot write checkpoint: %s\n",
                "[coverage] cannot write checkpoint: %s\n"},
               {kManifest, "manifest", "[coverage] checkpoint failed; previous export retained: %s\n",
                "[coverage] checkpoint failed; previous export retained: %s\n"},
               {kSummary, "summary", "[coverage] unable to write summary: %s\n",
                "[coverage] unable to write summary: %s\n"}};
  for (const auto& f : files) {
    for (const std::string kind : {"fifo", "reader", "link", "device"}) {
      SCOPED_TRACE(std::string(f.name) + " at a " + kind);
      clear_env();
      const std::string sub = dir + "/" + f.name + "_" + kind;
      ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
      const std::string victim = sub + "/victim";
      std::ofstream(victim) << testsupport::kVictimText;
      std::string path = sub + (f.file == kCheckpointTemporary ? "/cp.json.tmp" : "/planted");
      std::string manifest = f.file == kManifest ? path : sub + "/cp.json";
      const bool replaced = f.file == kManifest;
      if (f.file == kSummary) {
        setenv("LUMENFORGE_COVERAGE_BUNDLE_DIR", (sub + "/bundles").c_str(), 1);
        tier2_set_identity("ab12", "main", "cd34", "lorom");
        ASSERT_TRUE(coverage_bundle_begin("game", "save"));
        path = std::string(getenv("LUMENFORGE_COVERAGE_PROOF_DIR")) + "/coverage_proof_summary.json";
        manifest = path;
      }
      ASSERT_TRUE(testsupport::plant_output_target(kind, path, victim));
      testsupport::FifoReader reader(kind == "reader" ? path : "");
      testing::internal::CaptureStderr();
      if (f.file == kJournal) {
        setenv("LUMENFORGE_TIER2_JOURNAL", path.c_str(), 1);
        capture_into(sub + "/cp.json");
        tier2_site_outcome(0x008000, 0x009000, 3, TIER2_CALL_GAP, TIER2_COMPLETED);
        tier2_journal_flush();
        EXPECT_EQ(tier2_journal_failed(), kind == "fifo" || kind == "device");
      } else if (f.file == kCheckpointTemporary) {
        capture_into(sub + "/cp.json");
        tier2_checkpoint("game");
      } else if (f.file == kManifest) {
        capture_into(path);
        tier2_checkpoint("game");
      } else {
        coverage_bundle_finish(5);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      tier2_journal_close();
      // Written through: a link or a FIFO read, except where the file is renamed into place.
      const bool through = (kind == "link" || kind == "reader") && f.file != kCheckpointTemporary && !replaced;
      char then[1200];
      snprintf(then, sizeof then, kind == "device" ? f.device : f.refused,
               (kind == "device" && f.file != kCheckpointTemporary ? manifest : path).c_str());
      EXPECT_EQ(err.find(then) != std::string::npos, !replaced && !through) << err;
      EXPECT_EQ(err.find(": cannot write '"), std::string::npos) << err;
      std::string got = kind == "link" ? slurp(victim) : reader.written();
      // The journal adds to the file it finds.
      if (kind == "link" && f.file == kJournal && got.rfind(testsupport::kVictimText, 0) == 0)
        got.erase(0, sizeof testsupport::kVictimText - 1);
      if (through)
        EXPECT_EQ(got.rfind("{\"", 0), 0u) << got.substr(0, 200);
      else
        EXPECT_EQ(slurp(victim), testsupport::kVictimText);
      if (!through) EXPECT_EQ(reader.written(), "");
      struct stat st;
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, replaced ? S_IFREG : testsupport::output_target_type(kind));
      if (replaced) EXPECT_NE(slurp(path).find("\"checkpoint_complete\":true}"), std::string::npos);
    }
  }
}

}  // namespace

#include "lumenforge/machine/snes.h"
#include "savestate_support.h"

namespace {

// A work-RAM routine whose bytes change between hits is marked
// nondeterministic only when it is captured again: on each of the first 64
// hits, and then on every 256th.
TEST_F(Coverage, WorkRamRoutineRecapture) {
  sstest::boot(sstest::busy_rom());
  capture_into(dir + "/ram.json");
  uint8_t* routine = g_snes->ram + 0x8000;
  memset(routine, 0xEA, 16);
  routine[16] = 0x6B;
  auto hit = [] { tier2_site_outcome(0x00C000, 0x7E8000, 0, TIER2_INDIRECT_DISPATCH, TIER2_COMPLETED); };
  for (int k = 0; k < 100; k++) hit();
  ASSERT_EQ(tier2_ram_routine_count(), 1);
  const CoverageRamRoutine* r = tier2_ram_routine(0);
  EXPECT_EQ(r->hits, 100u);
  EXPECT_EQ(r->first_caller, 0x00C000u);
  EXPECT_EQ(r->bytes[16], 0x6B);
  EXPECT_FALSE(r->nondeterministic);
  routine[3] = 0x00;
  while (r->hits < 256) hit();
  EXPECT_FALSE(r->nondeterministic) << "no capture between hit 64 and hit 256";
  hit();
  EXPECT_TRUE(r->nondeterministic);
  EXPECT_EQ(r->hits, 257u) << "the hit that marked it counts";
  for (int k = 0; k < 10; k++) hit();
  EXPECT_EQ(r->hits, 257u) << "a marked row is left as it is";
  // Routines outside work RAM are not kept.
  tier2_site_outcome(0x00C000, 0x018000, 0, TIER2_INDIRECT_DISPATCH, TIER2_COMPLETED);
  EXPECT_EQ(tier2_ram_routine_count(), 1);
  sstest::shutdown();
}

}  // namespace

// With capture on, the machine itself feeds it: every interpreted instruction's
// cost lands in the checkpoint, with the identity SnesInit gave it.
TEST_F(Coverage, TheRunningMachineRecordsInterpretedCode) {
  const std::string manifest = dir + "/machine.json";
  setenv("LUMENFORGE_TIER2_MANIFEST", manifest.c_str(), 1);
  tier2_set_launch_options(true, -1, 1);
  std::vector<uint8_t> rom = sstest::busy_rom();
  sstest::boot_frame_driver(rom);
  sstest::run_frames(5);
  tier2_checkpoint("game");
  sstest::shutdown();
  const std::string text = slurp(manifest);
  EXPECT_NE(text.find("\"interpreted_instructions\":"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("\"target_pc24\":\"0x00"), std::string::npos) << text.substr(0, 400);
}
