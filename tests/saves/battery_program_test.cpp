// The battery save of the whole program, run headless on the ROM with a
// counter in battery RAM: killed at random moments and at each file call of a
// store, the save and its backup stay whole and never go back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>

#include "program_runs.h"
#include "saves_support.h"

#ifdef STARWARD_EXE

namespace {

using savetest::CounterFile;
using savetest::read_counter;
using savetest::ScratchDir;

// The save folder of the counter ROM: "saves", or the folder of its own below
// it that a ROM other than the title's keeps.
std::string counter_save_folder(const std::string& root) {
  if (savetest::file_exists(root + "/saves/save.srm")) return root + "/saves";
  for (const std::string& n : savetest::list_dir(root + "/saves"))
    if (savetest::file_exists(root + "/saves/" + n + "/save.srm")) return root + "/saves/" + n;
  return root + "/saves";
}

TEST(BatterySaveProgram, KilledRunsLeaveWholeSavesThatNeverGoBack) {
  ScratchDir dir;
  std::mt19937 rng(57);
  struct Kill {
    const char* op;
    int at;
    const char* when;
  };
  std::vector<Kill> kills;
  for (const char* when : {"before", "after"}) {
    for (int at = 1; at <= 4; ++at) kills.push_back({"fsync", at, when});
    for (int at = 1; at <= 3; ++at) kills.push_back({"rename", at, when});
    kills.push_back({"link", 1, when});
  }
  uint32_t last_srm = 0, last_bak = 0;
  int with_bak = 0, shim_deaths = 0;
  bool srm_seen = false;
  const int rounds = int(kills.size()) * 2 + 60;
  for (int round = 0; round < rounds; ++round) {
    savetest::Env env;
    const bool shim = round < int(kills.size()) * 2;
    if (shim) {
      const Kill& k = kills[size_t(round) % kills.size()];
      env = {{"SAVES_KILL_OP", k.op}, {"SAVES_KILL_AT", std::to_string(k.at)}, {"SAVES_KILL_WHEN", k.when}};
    }
    savetest::ProgramRun run = savetest::start_program(dir.path(), savetest::counter_rom(), 2000, env, true);
    ASSERT_GT(run.pid, 0);
    if (!shim) {
      usleep(useconds_t(rng() % 700000));
      kill(run.pid, SIGKILL);
    }
    int status = savetest::finish_program(&run);
    if (shim && status == 128 + SIGKILL) ++shim_deaths;
    std::string folder = counter_save_folder(dir.path());
    SCOPED_TRACE("round " + std::to_string(round) + (shim ? " (" + std::string(env[0].second) + " " +
                                                                env[1].second + " " + env[2].second + ")"
                                                          : " (random moment)"));
    CounterFile srm = read_counter(folder + "/save.srm"), bak = read_counter(folder + "/save.srm.bak");
    // Once a store has published a save.srm, no killed run leaves the folder
    // without one.
    if (srm_seen) {
      ASSERT_TRUE(srm.present) << savetest::program_output(run);
    }
    srm_seen = srm_seen || srm.present;
    if (srm.present) {
      ASSERT_TRUE(srm.whole) << srm.size << " bytes";
      ASSERT_GE(srm.value, last_srm);
      last_srm = srm.value;
    }
    if (bak.present) {
      ++with_bak;
      ASSERT_TRUE(bak.whole) << bak.size << " bytes";
      ASSERT_GE(bak.value, last_bak);
      ASSERT_LE(bak.value, srm.value);
      last_bak = bak.value;
    }
    unlink(run.log.c_str());
  }
  EXPECT_GT(shim_deaths, int(kills.size()));  // the calls were reached
  EXPECT_GT(last_srm, 40u);                   // the runs went on from each other's saves
  EXPECT_GT(with_bak, rounds / 2);
}

// The game's own save reaches save.srm while the run plays, about a second
// after the game wrote it, as on the cartridge: a run killed without its exit
// store keeps every save its game made until then. Through all those stores
// save.srm.bak stays the save the run started from (not the store of a moment
// ago), so that a bad turn taken in the run can still be undone.
TEST(BatterySaveProgram, KilledRunKeepsTheSavesItsGameMadeWhilePlaying) {
  ScratchDir dir;
  ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300), 0);
  const CounterFile start = read_counter(counter_save_folder(dir.path()) + "/save.srm");
  ASSERT_TRUE(start.present && start.whole);
  savetest::ProgramRun run = savetest::start_program(dir.path(), savetest::counter_rom(), 1000000);
  ASSERT_GT(run.pid, 0);
  CounterFile seen;
  for (int waited = 0; waited < 30000 && !(seen.whole && seen.value >= start.value + 3); waited += 20) {
    usleep(20000);
    seen = read_counter(counter_save_folder(dir.path()) + "/save.srm");
  }
  kill(run.pid, SIGKILL);
  EXPECT_EQ(savetest::finish_program(&run), 128 + SIGKILL);
  unlink(run.log.c_str());
  const std::string folder = counter_save_folder(dir.path());
  const CounterFile srm = read_counter(folder + "/save.srm"), bak = read_counter(folder + "/save.srm.bak");
  ASSERT_TRUE(srm.whole);
  EXPECT_GE(srm.value, start.value + 3) << "the game's saves were not stored while the run played";
  ASSERT_TRUE(bak.whole);
  EXPECT_EQ(bak.value, start.value);
}

}  // namespace

#endif  // STARWARD_EXE
