// The battery save of the whole program under faults, run headless (or in a
// window) on the ROM with a counter in battery RAM: a short or unreadable
// save.srm, a backup that cannot be made, stores that fail, two copies on one
// save folder, the launcher's import and clear beside a running game, two ROMs
// that must not share a save (though a state of one, named, loads into the
// other), and the exit status of a windowed run. Each checks the files left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "program_runs.h"
#include "saves_support.h"

#ifdef STARWARD_EXE
#include <memory>

#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/model_init.h"

namespace {

using savetest::counter_bytes;
using savetest::CounterFile;
using savetest::file_exists;
using savetest::read_bytes;
using savetest::read_counter;
using savetest::ScratchDir;
using savetest::write_bytes;
using Bytes = std::vector<uint8_t>;

// The save folder (relative to the run's folder) that holds the counter ROM's
// save.srm: "saves", or a folder of the ROM's own below it.
std::string save_folder_of(const std::string& root) {
  if (file_exists(root + "/saves/save.srm")) return "saves";
  for (const std::string& n : savetest::list_dir(root + "/saves"))
    if (file_exists(root + "/saves/" + n + "/save.srm")) return "saves/" + n;
  return "saves";
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> n = savetest::list_dir(folder);
  std::sort(n.begin(), n.end());
  return n;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

Bytes bytes_of(const std::string& path) {
  Bytes b;
  EXPECT_TRUE(read_bytes(path, &b)) << path;
  return b;
}

// Two runs: save.srm and an older whole save.srm.bak.
std::string two_runs(const std::string& dir, uint32_t* older, uint32_t* newer) {
  EXPECT_EQ(savetest::run_program(dir, savetest::counter_rom(), 300), 0);
  EXPECT_EQ(savetest::run_program(dir, savetest::counter_rom(), 300), 0);
  std::string folder = save_folder_of(dir);
  CounterFile srm = read_counter(dir + "/" + folder + "/save.srm");
  CounterFile bak = read_counter(dir + "/" + folder + "/save.srm.bak");
  EXPECT_TRUE(srm.whole && bak.whole && bak.value < srm.value) << bak.value << " " << srm.value;
  *older = bak.value;
  *newer = srm.value;
  return folder;
}

TEST(BatterySaveFaults, ShortSaveBesideAWholeBackupIsKeptAsideAndTheBackupPlays) {
  for (size_t cut : {size_t(1000), size_t(1)}) {
    SCOPED_TRACE("save.srm cut to " + std::to_string(cut) + " bytes");
    ScratchDir dir;
    uint32_t older = 0, newer = 0;
    const std::string folder = two_runs(dir.path(), &older, &newer);
    const std::string f = dir.path() + "/" + folder;
    const Bytes bak = bytes_of(f + "/save.srm.bak");
    Bytes shortened = bytes_of(f + "/save.srm");
    shortened.resize(cut);
    write_bytes(f + "/save.srm", shortened);
    std::string out;
    ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300, {}, &out), 0) << out;
    EXPECT_NE(out.find("[saves] " + folder + "/save.srm is short (" + std::to_string(cut) + " of 8192 bytes); loaded " +
                       folder + "/save.srm.bak instead"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("kept as " + folder + "/save.srm.short-1"), std::string::npos) << out;
    // The whole backup stays, the short file is kept aside, and the run went
    // on from the backup.
    EXPECT_EQ(bytes_of(f + "/save.srm.bak"), bak);
    EXPECT_EQ(bytes_of(f + "/save.srm.short-1"), shortened);
    CounterFile srm = read_counter(f + "/save.srm");
    EXPECT_TRUE(srm.whole);
    EXPECT_GT(srm.value, older);
    const std::vector<std::string> left = names_in(f);
    EXPECT_EQ(left, (std::vector<std::string>{"save-folder.lock", "save.srm", "save.srm.bak", "save.srm.short-1"}));
    // A later run rotates the new save as usual and leaves the kept file alone.
    ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300), 0);
    EXPECT_EQ(read_counter(f + "/save.srm.bak").value, srm.value);
    EXPECT_EQ(bytes_of(f + "/save.srm.short-1"), shortened);
  }
}

// A save folder that cannot be made (the run's folder takes no file): the
// store fails at its temporary file, which cannot be created there, and says
// so; the run ends with its own status.
TEST(BatterySaveFaults, ASaveFolderThatCannotBeMadeFailsTheStoreAtItsTemporaryFile) {
  std::string why;
  if (!savetest::ordinary_rights(&why)) GTEST_SKIP() << why;
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir.path() + "/cap").c_str(), 0755), 0);  // the capture's folder is there
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  std::string out;
  const int status = savetest::run_program(dir.path(), savetest::counter_rom(), 300, {}, &out, true);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(status, 0) << out;
  const size_t at = out.find("Unable to write saves/");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  EXPECT_EQ(line.substr(line.size() - 13), "/save.srm.tmp") << out;
}

TEST(BatterySaveFaults, UnreadableSaveIsKeptAsideBeforeTheFirstStore) {
  std::string why;
  if (!savetest::ordinary_rights(&why)) GTEST_SKIP() << why;
  ScratchDir dir;
  ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300, {}, nullptr, true), 0);
  ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300, {}, nullptr, true), 0);
  const std::string folder = save_folder_of(dir.path());
  const std::string f = dir.path() + "/" + folder;
  const Bytes newer = bytes_of(f + "/save.srm"), older = bytes_of(f + "/save.srm.bak");
  ASSERT_NE(newer, older);
  ASSERT_EQ(chmod((f + "/save.srm").c_str(), 0), 0);
  std::string out;
  ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300, {}, &out, true), 0) << out;
  EXPECT_NE(out.find(folder + "/save.srm is unreadable; loaded " + folder + "/save.srm.bak instead"), std::string::npos)
      << out;
  EXPECT_EQ(names_in(f),
            (std::vector<std::string>{"save-folder.lock", "save.srm", "save.srm.bak", "save.srm.unreadable-1"}));
  // The unreadable newer file is there as it was; the backup that played stays.
  struct stat st;
  ASSERT_EQ(stat((f + "/save.srm.unreadable-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0u);
  ASSERT_EQ(chmod((f + "/save.srm.unreadable-1").c_str(), 0600), 0);
  EXPECT_EQ(bytes_of(f + "/save.srm.unreadable-1"), newer);
  EXPECT_EQ(bytes_of(f + "/save.srm.bak"), older);
  CounterFile srm = read_counter(f + "/save.srm");
  EXPECT_TRUE(srm.whole);
  EXPECT_GT(srm.value, read_counter(f + "/save.srm.bak").value);
}

// A FIFO or a folder where save.srm should be: refused with the path and the
// reason (a FIFO is never waited on), the backup plays, and the thing found
// is kept aside before the first store.
TEST(BatterySaveFaults, FifoOrFolderAtTheSaveIsRefusedWithTheReason) {
  struct Case {
    const char* kind;
    mode_t type;
    const char* reason;
  } cases[] = {{"FIFO", S_IFIFO, "it is a FIFO, not a regular file"},
               {"folder", S_IFDIR, "it is a directory, not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScratchDir dir;
    uint32_t older = 0, newer = 0;
    const std::string folder = two_runs(dir.path(), &older, &newer);
    const std::string f = dir.path() + "/" + folder;
    const Bytes bak = bytes_of(f + "/save.srm.bak");
    ASSERT_EQ(unlink((f + "/save.srm").c_str()), 0);
    ASSERT_EQ(c.type == S_IFIFO ? mkfifo((f + "/save.srm").c_str(), 0644) : mkdir((f + "/save.srm").c_str(), 0755), 0);
    std::string out;
    ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300, {}, &out), 0) << out;
    EXPECT_NE(out.find("[saves] cannot read " + folder + "/save.srm: " + c.reason + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(folder + "/save.srm is unreadable; loaded " + folder + "/save.srm.bak instead"),
              std::string::npos)
        << out;
    EXPECT_EQ(names_in(f),
              (std::vector<std::string>{"save-folder.lock", "save.srm", "save.srm.bak", "save.srm.unreadable-1"}));
    struct stat st;
    ASSERT_EQ(lstat((f + "/save.srm.unreadable-1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_EQ(bytes_of(f + "/save.srm.bak"), bak);
    CounterFile srm = read_counter(f + "/save.srm");
    EXPECT_TRUE(srm.whole);
    EXPECT_GT(srm.value, older);
  }
}

// The old save cannot become the backup by a link: the link fails with EIO,
// and the old save is renamed to save.srm.bak instead, the stores go on. A
// folder at save.srm.bak, or renames to it that fail with EIO, leave it
// neither way: each store stops with "Unable to rotate", and save.srm and
// what stood at save.srm.bak stay as they were.
TEST(BatterySaveFaults, BackupThatCannotBeLinkedIsRenamedOrTheStoresStop) {
  struct Case {
    const char* name;
    bool folder_at_bak;
    savetest::Env env;
    bool stored;
  } cases[] = {
      {"link fails", false, {{"SAVES_FAIL_OP", "link"}, {"SAVES_FAIL_NAME", "save.srm"}}, true},
      {"a folder at save.srm.bak", true, {}, false},
      {"renames to .bak fail", false, {{"SAVES_FAIL_OP", "rename"}, {"SAVES_FAIL_NAME", ".bak"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300), 0);
    const std::string folder = save_folder_of(dir.path());
    const std::string f = dir.path() + "/" + folder;
    const Bytes before = bytes_of(f + "/save.srm");
    const uint32_t first = read_counter(f + "/save.srm").value;
    if (c.folder_at_bak) ASSERT_EQ(mkdir((f + "/save.srm.bak").c_str(), 0755), 0);
    savetest::ProgramRun run = savetest::start_program(dir.path(), savetest::counter_rom(), 1300, c.env, true);
    const int status = savetest::finish_program(&run);
    const std::string out = savetest::program_output(run);
    unlink(run.log.c_str());
    EXPECT_EQ(status, 0) << out;
    const std::string rotate = "Unable to rotate " + folder + "/save.srm to " + folder + "/save.srm.bak\n";
    struct stat st;
    if (c.stored) {
      CounterFile srm = read_counter(f + "/save.srm");
      EXPECT_TRUE(srm.whole);
      EXPECT_GE(srm.value, first + 15) << out;  // 1,300 fields: about 20 steps, each stored
      EXPECT_EQ(read_counter(f + "/save.srm.bak").value, first);
      EXPECT_EQ(out.find(rotate), std::string::npos) << out;
    } else {
      EXPECT_EQ(bytes_of(f + "/save.srm"), before);
      EXPECT_NE(out.find(rotate), std::string::npos) << out;
      if (c.folder_at_bak) EXPECT_TRUE(stat((f + "/save.srm.bak").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
      else EXPECT_FALSE(file_exists(f + "/save.srm.bak"));
    }
    EXPECT_TRUE(savetest::temporaries(f).empty());
  }
}

// Battery RAM that cannot be stored is told where the store fails, and the
// host adds nothing of its own; the run's status is its own (the store's
// result is not the run's), also when the battery RAM has not changed since
// the load (a run shorter than the ROM's 64 fields): the store at the end is
// made all the same.
TEST(BatterySaveFaults, BatteryRamLeftUnsavedIsToldAndTheRunEndsWithItsOwnStatus) {
  ScratchDir dir;
  ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300), 0);
  const std::string folder = save_folder_of(dir.path());
  const Bytes before = bytes_of(dir.path() + "/" + folder + "/save.srm");
  // Every store fails: the new contents cannot be synced.
  savetest::ProgramRun run = savetest::start_program(
      dir.path(), savetest::counter_rom(), 300, {{"SAVES_FAIL_OP", "fsync"}, {"SAVES_FAIL_NAME", "save.srm"}}, true);
  const int status = savetest::finish_program(&run);
  const std::string out = savetest::program_output(run);
  unlink(run.log.c_str());
  EXPECT_EQ(status, 0) << out;
  const std::string failed = "Unable to write " + folder + "/save.srm.tmp\n";
  EXPECT_NE(out.find(failed), std::string::npos) << out;
  EXPECT_EQ(out.find("battery save failed"), std::string::npos) << "the host adds nothing\n" << out;
  EXPECT_EQ(out.find("this run's battery RAM"), std::string::npos) << "the host adds nothing\n" << out;
  EXPECT_EQ(bytes_of(dir.path() + "/" + folder + "/save.srm"), before);
  savetest::ProgramRun idle = savetest::start_program(
      dir.path(), savetest::counter_rom(), 30, {{"SAVES_FAIL_OP", "fsync"}, {"SAVES_FAIL_NAME", "save.srm"}}, true);
  EXPECT_EQ(savetest::finish_program(&idle), 0) << savetest::program_output(idle);
  EXPECT_NE(savetest::program_output(idle).find(failed), std::string::npos) << savetest::program_output(idle);
  EXPECT_EQ(bytes_of(dir.path() + "/" + folder + "/save.srm"), before);
  unlink(idle.log.c_str());
}

bool wait_for(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

// Two copies on one save folder: the second is told at start and stores
// nothing while the first runs (the save never goes back). Paused while the
// first plays on and resumed once the first has died, it takes the folder
// over but never stores its older battery RAM over the newer save: that is
// kept as save.srm.conflict-1 and told, and the run ends with its own status.
TEST(BatterySaveFaults, SecondCopyNeverStoresItsOlderSaveOverTheFirstsNewerOne) {
  ScratchDir dir;
  savetest::ProgramRun first = savetest::start_program(dir.path(), savetest::counter_rom(), 4000000);
  ASSERT_TRUE(wait_for([&] { return read_counter(dir.path() + "/" + save_folder_of(dir.path()) + "/save.srm").whole; },
                       20000));
  const std::string f = dir.path() + "/" + save_folder_of(dir.path());
  savetest::ProgramRun second = savetest::start_program(dir.path(), savetest::counter_rom(), 4000000);
  const std::string told = "this save folder is in use by another running copy (pid " + std::to_string(first.pid) + ")";
  // While both run the save only goes forward, and the second copy is told.
  bool was_told = false;
  uint32_t last = 0;
  int went_back = 0;
  for (int i = 0; i < 30 || (!was_told && i < 2000); ++i) {
    CounterFile c = read_counter(f + "/save.srm");
    if (c.present) {
      EXPECT_TRUE(c.whole);
      if (c.value < last) ++went_back;
      last = std::max(last, c.value);
    }
    was_told = was_told || savetest::program_output(second).find(told) != std::string::npos;
    usleep(10000);
  }
  ASSERT_TRUE(was_told) << savetest::program_output(second);
  EXPECT_EQ(went_back, 0);
  // The second copy pauses while the first plays on well past it.
  kill(second.pid, SIGSTOP);
  const uint32_t paused_at = read_counter(f + "/save.srm").value;
  EXPECT_TRUE(wait_for([&] { return read_counter(f + "/save.srm").value >= paused_at + 100; }, 120000));
  // The first copy stops (still holding the folder), its last save is taken,
  // and it dies.
  kill(first.pid, SIGSTOP);
  const Bytes first_last = bytes_of(f + "/save.srm");
  const bool had_bak = file_exists(f + "/save.srm.bak");
  const Bytes first_bak = had_bak ? bytes_of(f + "/save.srm.bak") : Bytes{};
  kill(first.pid, SIGKILL);
  savetest::finish_program(&first);
  unlink(first.log.c_str());
  kill(second.pid, SIGCONT);
  const std::string kept = f + "/save.srm.conflict-1", named = save_folder_of(dir.path()) + "/save.srm.conflict-1";
  EXPECT_TRUE(wait_for([&] { return savetest::program_output(second).find("is kept as " + named) != std::string::npos; },
                       60000))
      << savetest::program_output(second);
  kill(second.pid, SIGTERM);
  EXPECT_EQ(savetest::finish_program(&second), 0) << savetest::program_output(second);
  const std::string out2 = savetest::program_output(second);
  unlink(second.log.c_str());
  EXPECT_NE(out2.find("; this copy's battery RAM is kept as " + named + ", and " + save_folder_of(dir.path()) +
                      "/save.srm is not stored over\n"),
            std::string::npos)
      << out2;
  EXPECT_EQ(out2.find("this run's battery RAM"), std::string::npos) << "the host adds nothing\n" << out2;
  // The newer save survives, with its backup as the first copy left it; the
  // older progress is kept aside.
  EXPECT_EQ(bytes_of(f + "/save.srm"), first_last);
  EXPECT_EQ(file_exists(f + "/save.srm.bak"), had_bak);
  if (had_bak) EXPECT_EQ(bytes_of(f + "/save.srm.bak"), first_bak);
  CounterFile aside = read_counter(kept), newer = read_counter(f + "/save.srm");
  EXPECT_TRUE(aside.whole);
  EXPECT_LT(aside.value, newer.value);
  EXPECT_FALSE(file_exists(f + "/save.srm.conflict-2"));
  // The next run goes on from the newer save.
  std::string out;
  EXPECT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 30, {}, &out), 0);
  EXPECT_EQ(out.find("in use by another running copy"), std::string::npos) << out;
  EXPECT_EQ(bytes_of(f + "/save.srm"), first_last);
}

// A copy that ends while another holds the folder keeps the progress it made
// beside the save instead of losing it; the holder's save is not touched.
TEST(BatterySaveFaults, CopyEndingWhileAnotherHoldsTheFolderKeepsItsProgressAside) {
  ScratchDir dir;
  savetest::ProgramRun first = savetest::start_program(dir.path(), savetest::counter_rom(), 4000000);
  ASSERT_TRUE(wait_for([&] { return read_counter(dir.path() + "/" + save_folder_of(dir.path()) + "/save.srm").whole; },
                       20000));
  const std::string f = dir.path() + "/" + save_folder_of(dir.path());
  std::string out;
  EXPECT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 400, {}, &out), 0) << out;
  kill(first.pid, SIGSTOP);
  const CounterFile kept = read_counter(f + "/save.srm.conflict-1"), srm = read_counter(f + "/save.srm");
  kill(first.pid, SIGKILL);
  savetest::finish_program(&first);
  unlink(first.log.c_str());
  EXPECT_NE(out.find("this save folder is in use by another running copy"), std::string::npos) << out;
  const std::string folder = save_folder_of(dir.path());
  EXPECT_NE(out.find("; this copy's battery RAM is kept as " + folder + "/save.srm.conflict-1, and " + folder +
                     "/save.srm is not stored over\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(kept.whole);
  EXPECT_TRUE(srm.whole);
}

// The launcher's import and clear of the save that a running game plays on:
// refused, saying so, while the game runs (its store at exit would put its own
// battery RAM over them); once it has ended the import goes through and the
// next run plays on from it.
TEST(BatterySaveFaults, LauncherLeavesTheSaveOfARunningGameAlone) {
  ScratchDir dir;
  savetest::ProgramRun game = savetest::start_program(dir.path(), savetest::counter_rom(), 4000000);
  ASSERT_TRUE(wait_for([&] { return read_counter(dir.path() + "/" + save_folder_of(dir.path()) + "/save.srm").whole; },
                       20000));
  const std::string f = dir.path() + "/" + save_folder_of(dir.path()), srm = f + "/save.srm";
  const std::string picked = dir.path() + "/picked.srm";
  write_bytes(picked, counter_bytes(7000000));
  LauncherHostConfig host{};
  host.no_remembered_files = 1;
  host.native_save_path = srm.c_str();
  host.native_save_size = 8192;
  auto launcher = std::make_unique<LauncherModel>();
  kui_model_init(launcher.get(), nullptr, &host, nullptr);
  const std::string running =
      "The game is running on this save (pid " + std::to_string(game.pid) + "). Close it first, then ";
  kui_import_native_save(launcher.get(), picked.c_str());
  EXPECT_EQ(launcher->save_status, running + "import the save.");
  kui_delete_native_save(launcher.get());
  EXPECT_EQ(launcher->save_status, running + "clear the save.");
  kill(game.pid, SIGTERM);
  EXPECT_EQ(savetest::finish_program(&game), 0) << savetest::program_output(game);
  unlink(game.log.c_str());
  CounterFile own = read_counter(srm);
  EXPECT_TRUE(own.whole);
  EXPECT_LT(own.value, 7000000u);
  EXPECT_FALSE(file_exists(srm + ".bak"));  // the refused clear wrote no backup
  // With the game gone the import is made over the game's own save, which
  // becomes the backup, and the next run starts from it.
  const Bytes game_save = bytes_of(srm);
  kui_import_native_save(launcher.get(), picked.c_str());
  EXPECT_STREQ(launcher->save_status, "Imported 8192 native save bytes.");
  EXPECT_EQ(bytes_of(srm + ".bak"), game_save);
  std::string out;
  ASSERT_EQ(savetest::run_program(dir.path(), savetest::counter_rom(), 300, {}, &out), 0) << out;
  EXPECT_GT(read_counter(srm).value, 7000000u) << out;
}

// Hangup and quit end the run as terminate and interrupt do: through the
// program's shutdown, which stores the battery RAM, with status 0.
TEST(BatterySaveFaults, EachEndingSignalStoresTheBatteryRam) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDir dir;
    savetest::ProgramRun run = savetest::start_program(dir.path(), savetest::counter_rom(), 4000000);
    ASSERT_TRUE(wait_for([&] { return read_counter(dir.path() + "/" + save_folder_of(dir.path()) + "/save.srm").whole; },
                         20000));
    const std::string srm = dir.path() + "/" + save_folder_of(dir.path()) + "/save.srm";
    const uint32_t before = read_counter(srm).value;
    kill(run.pid, sig);
    EXPECT_EQ(savetest::finish_program(&run), 0) << savetest::program_output(run);
    const std::string out = savetest::program_output(run);
    unlink(run.log.c_str());
    EXPECT_NE(out.find("SDL_QUIT event"), std::string::npos) << out;
    CounterFile c = read_counter(srm);
    EXPECT_TRUE(c.whole);
    EXPECT_GE(c.value, before);
  }
}

uint32_t file_crc(const std::string& path) {
  Bytes b = bytes_of(path);
  return (uint32_t)crc32(0L, b.data(), (uInt)b.size());
}

// Two ROMs with battery RAM, neither of them the title's: each keeps its
// battery save and slots in a folder of its own named by its CRC-32; the
// title's files are never written and one ROM never sees the other's.
TEST(BatterySaveFaults, EachRomThatIsNotTheTitlesKeepsItsOwnSaveFolder) {
  ScratchDir dir;
  const std::string a = savetest::counter_rom(), b = savetest::test_rom("saves_sram_counter_b");
  char fa[32], fb[32];
  snprintf(fa, sizeof fa, "saves/%08x", file_crc(a));
  snprintf(fb, sizeof fb, "saves/%08x", file_crc(b));
  const std::string script = dir.path() + "/script.txt";
  const std::string text = "wait 200\nsavestate 1\n";
  write_bytes(script, Bytes(text.begin(), text.end()));
  std::string out;
  ASSERT_EQ(savetest::run_program(dir.path(), a, 640, {}, &out, false, {"--script", script}), 0) << out;
  EXPECT_NE(out.find(std::string("[saves] not the title's ROM: its battery save and slots are kept in ") + fa),
            std::string::npos)
      << out;
  const uint32_t a_count = read_counter(dir.path() + "/" + fa + "/save.srm").value;
  EXPECT_GE(a_count, 9u);
  EXPECT_TRUE(file_exists(dir.path() + "/" + fa + "/save1.sav"));
  const std::string load = dir.path() + "/load.txt";
  const std::string load_text = "wait 10\nloadstate 1\n";
  write_bytes(load, Bytes(load_text.begin(), load_text.end()));
  // The slot is the other ROM's: the load fails, which ends the scripted run as failed.
  ASSERT_EQ(savetest::run_program(dir.path(), b, 200, {}, &out, false, {"--script", load}), 3) << out;
  CounterFile b_save = read_counter(dir.path() + "/" + fb + "/save.srm");
  EXPECT_TRUE(b_save.whole);
  EXPECT_LT(b_save.value, a_count);  // counted from nothing, not from the first ROM's save
  EXPECT_NE(out.find(std::string("*** Loading slot 1: ") + fb + "/save1.sav"), std::string::npos) << out;
  EXPECT_NE(out.find("loadstate 1 failed"), std::string::npos) << out;
  // Nothing of the title's.
  for (const char* name : {"save.srm", "save.srm.bak", "save1.sav", "save1.sav.thumb"})
    EXPECT_FALSE(file_exists(dir.path() + "/saves/" + name)) << name;
  EXPECT_EQ(read_counter(dir.path() + "/" + fa + "/save.srm").value, a_count);
}

// What a writer killed with its process left (a temporary file of the battery
// save, of a slot and of its thumbnail) stays where it is: the run's load and
// its saves neither remove it nor stumble on it.
TEST(BatterySaveFaults, DeadWritersTemporariesAreLeftAlone) {
  ScratchDir dir;
  const std::string rom = savetest::counter_rom();
  char folder[32];
  snprintf(folder, sizeof folder, "saves/%08x", file_crc(rom));
  const std::string f = dir.path() + "/" + folder;
  ASSERT_EQ(mkdir((dir.path() + "/saves").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(f.c_str(), 0755), 0);
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string tail = ".tmp-" + std::to_string(dead) + "-0x5555deadbeef-0";
  const std::vector<std::string> left = {"save.srm" + tail, "save1.sav" + tail, "save1.sav.thumb" + tail};
  for (const std::string& n : left) write_bytes(f + "/" + n, {1, 2, 3});
  const std::string script = dir.path() + "/script.txt";
  const std::string text = "wait 100\nsavestate 1\n";
  write_bytes(script, Bytes(text.begin(), text.end()));
  std::string out;
  ASSERT_EQ(savetest::run_program(dir.path(), rom, 300, {}, &out, false, {"--script", script}), 0) << out;
  EXPECT_TRUE(read_counter(f + "/save.srm").whole) << out;
  EXPECT_TRUE(file_exists(f + "/save1.sav")) << out;
  for (const std::string& n : left) EXPECT_EQ(bytes_of(f + "/" + n), (Bytes{1, 2, 3})) << n;
}

// A save state of another ROM, named by --load-state, loads as any state
// does: the user chose it, and nothing in a state ties it to one image.
TEST(BatterySaveFaults, StateOfAnotherRomNamedOnTheCommandLineLoads) {
  ScratchDir dir;
  const std::string a = savetest::counter_rom(), b = savetest::test_rom("saves_sram_counter_b");
  char fa[32];
  snprintf(fa, sizeof fa, "saves/%08x", file_crc(a));
  const std::string script = dir.path() + "/script.txt";
  const std::string text = "wait 200\nsavestate 1\n";
  write_bytes(script, Bytes(text.begin(), text.end()));
  std::string out;
  ASSERT_EQ(savetest::run_program(dir.path(), a, 640, {}, &out, false, {"--script", script}), 0) << out;
  const std::string state = dir.path() + "/" + fa + "/save1.sav";
  ASSERT_TRUE(file_exists(state)) << out;
  const Bytes head = bytes_of(state);
  EXPECT_EQ(std::string(head.begin(), head.begin() + std::min<size_t>(8, head.size())), std::string("RSGUARD\x01", 8));
  for (const std::string& rom : {b, a}) {
    EXPECT_EQ(savetest::run_program(dir.path(), rom, 300, {}, &out, false, {"--load-state", state}), 0) << out;
    EXPECT_NE(out.find("load state " + state + ": loaded"), std::string::npos) << out;
  }
}

// In a window a --load-state that fails is told on its line and the game
// goes on from its start to a normal end (status 0; headless it is 3).
// Battery RAM that cannot be stored is told there too, where the store
// fails, and the run still ends with status 0.
TEST(BatterySaveFaults, WindowedRunGoesOnPastAFailedStateOrAFailedSave) {
  ScratchDir dir;
  // Unpaced, so that the windowed runs take no longer than headless ones.
  const std::string config = "[General]\nDisableFrameDelay = 1\n";
  write_bytes(dir.path() + "/config.ini", Bytes(config.begin(), config.end()));
  std::string out;
  ASSERT_EQ(savetest::run_windowed(dir.path(), savetest::counter_rom(), 300, {}, false, &out), 0) << out;
  const std::string f = dir.path() + "/" + save_folder_of(dir.path());
  write_bytes(dir.path() + "/empty.sav", {});
  for (const std::string& name : {std::string("missing.sav"), std::string("empty.sav")}) {
    SCOPED_TRACE(name);
    const std::string state = dir.path() + "/" + name;
    const std::vector<std::string> load = {"--load-state", state};
    EXPECT_EQ(savetest::run_windowed(dir.path(), savetest::counter_rom(), 300, {}, false, &out, load), 0) << out;
    EXPECT_NE(out.find("load state " + state + ": FAILED to load"), std::string::npos) << out;
    // The game went on: it played and stored its progress.
    EXPECT_GT(read_counter(f + "/save.srm").value, read_counter(f + "/save.srm.bak").value) << out;
  }
  const Bytes before = bytes_of(f + "/save.srm");
  EXPECT_EQ(savetest::run_windowed(dir.path(), savetest::counter_rom(), 300,
                                   {{"SAVES_FAIL_OP", "fsync"}, {"SAVES_FAIL_NAME", "save.srm"}}, true, &out),
            0)
      << out;
  EXPECT_NE(out.find("Unable to write " + save_folder_of(dir.path()) + "/save.srm.tmp\n"), std::string::npos) << out;
  EXPECT_EQ(bytes_of(f + "/save.srm"), before);
}

}  // namespace

#endif  // STARWARD_EXE
