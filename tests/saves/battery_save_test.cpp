// The battery save and the atomic writer: loads, stores, migration, the change
// watch, every failing file-system step, and stores killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "fault_ops.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/saves/atomic_file_writer.h"
#include "lumenforge/saves/battery_save.h"
#include "lumenforge/saves/save_folder_lock.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"
#include "saves_support.h"

namespace {

using savetest::file_exists;
using savetest::read_bytes;
using savetest::ScratchDir;
using savetest::StderrCapture;
using savetest::temporaries;
using savetest::write_bytes;
using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

Bytes file(const std::string& path) {
  Bytes b;
  EXPECT_TRUE(read_bytes(path, &b)) << path;
  return b;
}

struct TitleInfo {
  GameInfo info{};
  TitleInfo() {
    info.id = "starwardsaga";
    info.save_prefix = "save";
    game_info_bind(&info);
  }
  ~TitleInfo() { game_info_bind(nullptr); }
};

TEST(AtomicWriter, EdgeCases) {
  ScratchDir dir;
  write_bytes("exists", {1, 2, 3});
  EXPECT_FALSE(atomic_file_create("exists", pattern(4, 9).data(), 4));
  EXPECT_EQ(file("exists"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(atomic_file_create("fresh", pattern(4, 9).data(), 4));
  EXPECT_EQ(file("fresh"), pattern(4, 9));
  EXPECT_TRUE(atomic_file_write("exists", pattern(5, 1).data(), 5));
  EXPECT_EQ(file("exists"), pattern(5, 1));
  EXPECT_TRUE(atomic_file_create_direct("direct", pattern(6, 2).data(), 6));
  EXPECT_FALSE(atomic_file_create_direct("direct", pattern(6, 3).data(), 6));
  EXPECT_EQ(file("direct"), pattern(6, 2));

  AtomicFileWriter* w = atomic_writer_open_replace("capped", 10);
  ASSERT_NE(w, nullptr);
  Bytes eleven = pattern(11, 4);
  EXPECT_FALSE(atomic_writer_write(w, eleven.data(), 11));
  EXPECT_FALSE(atomic_writer_write(w, eleven.data(), 1));  // stays failed
  EXPECT_FALSE(atomic_writer_commit(w));
  EXPECT_FALSE(file_exists("capped"));

  // A relative path belongs to the working directory of the open.
  mkdir("elsewhere", 0755);
  w = atomic_writer_open_replace("rel", 3);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(chdir("elsewhere"), 0);
  EXPECT_TRUE(atomic_writer_write(w, "abc", 3));
  EXPECT_TRUE(atomic_writer_commit(w));
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(file("rel"), (Bytes{'a', 'b', 'c'}));
  EXPECT_FALSE(file_exists("elsewhere/rel"));

  // An abandoned writer leaves nothing.
  w = atomic_writer_open_new("abandoned", 8);
  ASSERT_NE(w, nullptr);
  atomic_writer_write(w, "abc", 3);
  atomic_writer_destroy(w);
  EXPECT_FALSE(file_exists("abandoned"));
  EXPECT_TRUE(temporaries(".").empty());
}

TEST(BatterySave, StoreTable) {
  ScratchDir dir;
  const Bytes a = pattern(8192, 1), b = pattern(8192, 2), c = pattern(8192, 3);
  // No battery RAM: success, nothing on disk.
  EXPECT_TRUE(battery_save_write_from(nullptr, 0));
  EXPECT_FALSE(file_exists("saves"));
  // First store in an empty folder: no ".bak".
  ASSERT_TRUE(battery_save_write_from(a.data(), 8192));
  EXPECT_EQ(file("saves/save.srm"), a);
  EXPECT_FALSE(file_exists("saves/save.srm.bak"));
  // Later stores of the same run keep ".bak" as the save the run started from:
  // the save is stored during play too, and rotating at each store would leave
  // ".bak" no older than a minute.
  // A crashed run's leftover "save.srm.tmp", a file or a link, is replaced and
  // never written through.
  write_bytes("saves/save.srm.tmp", {9});
  write_bytes("saves/save.srm.kept-20260101", {7, 7});
  ASSERT_TRUE(battery_save_write_from(b.data(), 8192));
  EXPECT_EQ(file("saves/save.srm"), b);
  EXPECT_FALSE(file_exists("saves/save.srm.bak"));
  EXPECT_FALSE(file_exists("saves/save.srm.tmp"));
  ASSERT_EQ(symlink("save.srm.kept-20260101", "saves/save.srm.tmp"), 0);
  ASSERT_TRUE(battery_save_write_from(b.data(), 8192));
  EXPECT_EQ(file("saves/save.srm"), b);
  EXPECT_FALSE(file_exists("saves/save.srm.tmp"));
  // A new run's first store rotates the file the run started from.
  battery_save_reset_run();
  ASSERT_TRUE(battery_save_write_from(c.data(), 8192));
  EXPECT_EQ(file("saves/save.srm"), c);
  EXPECT_EQ(file("saves/save.srm.bak"), b);
  ASSERT_TRUE(battery_save_write_from(a.data(), 8192));
  EXPECT_EQ(file("saves/save.srm.bak"), b);
  EXPECT_EQ(file("saves/save.srm.kept-20260101"), (Bytes{7, 7}));
  // file_replace_with_backup rotates on every call.
  ASSERT_TRUE(file_replace_with_backup("saves/other", a.data(), 100));
  ASSERT_TRUE(file_replace_with_backup("saves/other", b.data(), 100));
  EXPECT_EQ(file("saves/other.bak"), Bytes(a.begin(), a.begin() + 100));
  EXPECT_FALSE(file_replace_with_backup("", a.data(), 1));
  EXPECT_FALSE(file_replace_with_backup("x", nullptr, 1));
}

TEST(BatterySave, LoadTable) {
  struct Case {
    const char* name;
    int srm;  // -1 missing, -2 a folder (unreadable), -3 a file whose read fails, else its length
    int bak;  // -1 missing, else its length
    int loaded_from;  // 0 nothing, 1 save.srm, 2 ".bak"
    const char* message;
  } cases[] = {
      {"new game", -1, -1, 0, ""},
      {"missing file keeps a lone backup unused", -1, 64, 0, ""},
      {"whole file", 64, -1, 1, ""},
      {"short file beside a whole backup", 40, 64, 2,
       "Error reading saves/save.srm\n[saves] saves/save.srm is short (40 of 64 bytes); loaded saves/save.srm.bak instead"},
      {"short file, short backup", 40, 30, 1, "Error reading saves/save.srm\n"},
      {"short file, no backup", 40, -1, 1, "Error reading saves/save.srm\n"},
      {"longer file", 80, -1, 1, ""},
      {"empty file", 0, 64, 2, "Error reading saves/save.srm\n[saves] saves/save.srm is empty; loaded saves/save.srm.bak instead"},
      {"unreadable file", -2, 64, 2, "saves/save.srm is unreadable; loaded saves/save.srm.bak instead"},
      {"read error", -3, 64, 2,
       "Error reading saves/save.srm\n[saves] saves/save.srm is unreadable; loaded saves/save.srm.bak instead"},
      {"empty file, no backup", 0, -1, 0,
       "Error reading saves/save.srm\n[saves] saves/save.srm is empty and saves/save.srm.bak cannot be loaded"},
  };
  const Bytes srm = pattern(80, 0x40), bak = pattern(64, 0x90), before = pattern(64, 0x11);
  for (const Case& c : cases) {
    ScratchDir dir;
    mkdir("saves", 0755);
    if (c.srm == -2) mkdir("saves/save.srm", 0755);
    // The process's own memory: a regular file whose first page is never
    // mapped, so its read fails.
    if (c.srm == -3) ASSERT_EQ(symlink("/proc/self/mem", "saves/save.srm"), 0);
    if (c.srm >= 0) write_bytes("saves/save.srm", Bytes(srm.begin(), srm.begin() + c.srm));
    if (c.bak >= 0) write_bytes("saves/save.srm.bak", Bytes(bak.begin(), bak.begin() + c.bak));
    Bytes ram = before;
    StderrCapture err;
    battery_save_load_into(ram.data(), 64);
    std::string text = err.text();
    Bytes want = before;
    if (c.loaded_from == 2) want = bak;
    if (c.loaded_from == 1) std::copy(srm.begin(), srm.begin() + std::min(c.srm, 64), want.begin());
    EXPECT_EQ(ram, want) << c.name;
    if (c.message[0]) EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    else EXPECT_EQ(text, "") << c.name;
    if (c.loaded_from == 2) {
      // The backup that served this run survives its first store, and a short
      // or unreadable file is kept under a name of its own.
      ASSERT_TRUE(battery_save_write_from(ram.data(), 64)) << c.name;
      EXPECT_EQ(file("saves/save.srm"), bak) << c.name;
      EXPECT_EQ(file("saves/save.srm.bak"), bak) << c.name;
      const std::string kept = c.srm > 0 ? "saves/save.srm.short-1" : c.srm < -1 ? "saves/save.srm.unreadable-1" : "";
      EXPECT_EQ(savetest::list_dir("saves").size(), kept.empty() ? 2u : 3u) << c.name;
      if (!kept.empty()) {
        EXPECT_TRUE(file_exists(kept)) << c.name;
      }
      if (c.srm > 0) {
        EXPECT_EQ(file(kept), Bytes(srm.begin(), srm.begin() + c.srm)) << c.name;
      }
    }
  }
}

TEST(BatterySave, LegacyMigrationTable) {
  TitleInfo title;
  const Bytes legacy = pattern(10000, 5);  // more than one copy block
  {
    ScratchDir dir;
    mkdir("saves", 0755);
    write_bytes("saves/starwardsaga.srm", legacy);
    Bytes ram(8192, 0);
    StderrCapture err;
    battery_save_load_into(ram.data(), 8192);
    EXPECT_NE(err.text().find("[saves] migrated legacy saves/starwardsaga.srm -> saves/save.srm"),
              std::string::npos);
    EXPECT_EQ(file("saves/save.srm"), legacy);
    EXPECT_EQ(file("saves/starwardsaga.srm"), legacy);
    EXPECT_EQ(ram, Bytes(legacy.begin(), legacy.begin() + 8192));
    // A second start copies nothing again.
    write_bytes("saves/starwardsaga.srm", pattern(100, 6));
    StderrCapture again;
    battery_save_load_into(ram.data(), 8192);
    EXPECT_EQ(again.text().find("migrated"), std::string::npos);
    EXPECT_EQ(file("saves/save.srm"), legacy);
  }
  {
    ScratchDir dir;  // another current folder never migrates
    mkdir("saves", 0755);
    write_bytes("saves/starwardsaga.srm", legacy);
    ASSERT_TRUE(save_set_application_folder("profile"));
    Bytes ram(8192, 0);
    battery_save_load_into(ram.data(), 8192);
    EXPECT_FALSE(file_exists("profile/save.srm"));
    EXPECT_EQ(ram, Bytes(8192, 0));
  }
  {
    ScratchDir dir;  // a failed copy is not reported as migrated and leaves no file
    mkdir("saves", 0755);
    write_bytes("saves/starwardsaga.srm", legacy);
    savetest::FaultPlan plan;
    plan.only = "write";
    plan.fail_at = 2;
    savetest::install_faults(&plan);
    StderrCapture err;
    battery_save_migrate_legacy("starwardsaga");
    std::string text = err.text();
    EXPECT_EQ(text.find("migrated legacy"), std::string::npos);
    EXPECT_NE(text.find("not migrated"), std::string::npos);
    EXPECT_FALSE(file_exists("saves/save.srm"));
    EXPECT_TRUE(temporaries("saves").empty());
  }
}

// The game's save is stored while the run plays, once its bytes settle, so a
// crash or a kill does not lose the whole run's saves.
TEST(BatterySave, StoresAfterSixtyUnchangedFields) {
  ScratchDir dir;
  Bytes ram = pattern(256, 1);
  battery_save_load_into(ram.data(), 256);  // nothing on disk yet: the baseline
  battery_save_tick_over(ram.data(), 256, 1);
  for (int i = 0; i < 100; ++i) battery_save_tick_over(ram.data(), 256, 1);
  EXPECT_FALSE(file_exists("saves/save.srm"));  // unchanged since the load
  ram[3] ^= 0xFF;
  battery_save_tick_over(ram.data(), 256, 1);  // the change is seen
  for (int i = 0; i < 30; ++i) battery_save_tick_over(ram.data(), 256, 1);
  ram[4] ^= 0xFF;  // still changing: the count starts over
  battery_save_tick_over(ram.data(), 256, 1);
  for (int i = 0; i < 59; ++i) battery_save_tick_over(ram.data(), 256, 1);
  EXPECT_FALSE(file_exists("saves/save.srm"));
  battery_save_tick_over(ram.data(), 256, 1);
  EXPECT_EQ(file("saves/save.srm"), ram);
  // Four fields per pass under fast-forward: 15 passes.
  ram[5] ^= 0xFF;
  battery_save_tick_over(ram.data(), 256, 4);
  for (int i = 0; i < 14; ++i) battery_save_tick_over(ram.data(), 256, 4);
  EXPECT_NE(file("saves/save.srm"), ram);
  battery_save_tick_over(ram.data(), 256, 4);
  EXPECT_EQ(file("saves/save.srm"), ram);
}

// Fails each file-system step of a store in turn. Every failure is reported and
// leaves no temporary file. A ".bak" that cannot be refreshed by a link is made
// by renaming the old "save.srm" to it; any other failure keeps the old
// "save.srm", except a folder sync, which
// comes after a file is in place: save.srm.tmp whole (the store goes on) or the
// new save.srm (the store has happened), and the next store of the run leaves
// ".bak" alone.
TEST(BatterySave, EveryFailingStepKeepsTheOldFiles) {
  const Bytes old_srm = pattern(4096, 1), old_bak = pattern(4096, 2), fresh = pattern(4096, 3);
  for (bool rotate : {true, false}) {
    int succeeded_at = 0;
    for (int k = 1; k < 40 && !succeeded_at; ++k) {
      ScratchDir dir;
      mkdir("saves", 0755);
      write_bytes("saves/save.srm", old_srm);
      write_bytes("saves/save.srm.bak", old_bak);
      if (!rotate) {
        Bytes same = old_srm;  // this run has rotated already
        ASSERT_TRUE(battery_save_write_from(same.data(), 4096));
        write_bytes("saves/save.srm.bak", old_bak);
      }
      savetest::FaultPlan plan;
      plan.fail_at = k;
      savetest::install_faults(&plan);
      StderrCapture err;
      bool ok = battery_save_write_from(fresh.data(), 4096);
      std::string text = err.text();
      savetest::install_faults(nullptr);
      if (plan.failed_op.empty()) {
        EXPECT_TRUE(ok);
        succeeded_at = k;
        EXPECT_EQ(file("saves/save.srm"), fresh);
        EXPECT_EQ(file("saves/save.srm.bak"), rotate ? old_srm : old_bak);
        break;
      }
      SCOPED_TRACE("rotate " + std::to_string(rotate) + ", call " + std::to_string(k) + " (" + plan.failed_op + ")");
      EXPECT_TRUE(temporaries("saves").empty());
      if (text.empty() && plan.failed_op != "dir_sync") {
        // The backup's link could not be made: the old save was renamed to it.
        EXPECT_TRUE(rotate);
        EXPECT_TRUE(ok);
        EXPECT_EQ(file("saves/save.srm"), fresh);
        EXPECT_EQ(file("saves/save.srm.bak"), old_srm);
        continue;
      }
      if (plan.failed_op == "dir_sync") {  // each folder sync comes after a rename
        EXPECT_TRUE(ok);
        EXPECT_EQ(file("saves/save.srm"), fresh);
        const Bytes bak = file("saves/save.srm.bak");
        EXPECT_EQ(bak, rotate ? old_srm : old_bak);
        Bytes later = pattern(4096, 4);
        ASSERT_TRUE(battery_save_write_from(later.data(), 4096));
        EXPECT_EQ(file("saves/save.srm.bak"), bak);
        continue;
      }
      EXPECT_FALSE(ok);
      EXPECT_EQ(file("saves/save.srm"), old_srm);
      // The backup is either untouched or already the old save.
      Bytes bak = file("saves/save.srm.bak");
      EXPECT_TRUE(bak == old_bak || (rotate && bak == old_srm));
    }
    EXPECT_GT(succeeded_at, 5) << "a store makes at least open, write, fsync, rename and a folder sync";
  }
}

std::vector<std::string> g_toasts;
void record_toast(void*, const char* text, int) { g_toasts.push_back(text); }

// The battery save's troubles are told on standard error, each as it happens,
// and nothing of them on screen: a damaged save at the load, a store that
// fails, a backup that could not be made, another running copy on the folder
// and that copy gone.
TEST(BatterySave, TroublesAreToldOnStandardError) {
  ScratchDir dir;
  SavesHost host{};
  host.toast = record_toast;
  saves_set_host(&host);
  g_toasts.clear();
  const Bytes whole = pattern(4096, 1), fresh = pattern(4096, 2);
  mkdir("saves", 0755);
  write_bytes("saves/save.srm", Bytes(whole.begin(), whole.begin() + 100));
  write_bytes("saves/save.srm.bak", whole);
  Bytes ram(4096, 0);
  std::string text;
  {
    StderrCapture err;
    battery_save_load_into(ram.data(), 4096);
    text = err.text();
  }
  EXPECT_EQ(ram, whole);
  EXPECT_NE(text.find("Error reading saves/save.srm\n"), std::string::npos) << text;
  savetest::FaultPlan plan;
  plan.only = "fsync";
  plan.fail_at = 1;
  savetest::install_faults(&plan);
  {
    StderrCapture err;
    EXPECT_FALSE(battery_save_write_from(fresh.data(), 4096));
    text = err.text();
  }
  savetest::install_faults(nullptr);
  EXPECT_NE(text.find("Unable to write saves/save.srm.tmp\n"), std::string::npos) << text;
  // A folder where the backup goes: the store stops, and save.srm stays.
  ASSERT_EQ(unlink("saves/save.srm.bak"), 0);
  ASSERT_EQ(mkdir("saves/save.srm.bak", 0755), 0);
  write_bytes("saves/save.srm", whole);
  battery_save_reset_run();
  {
    StderrCapture err;
    EXPECT_FALSE(battery_save_write_from(fresh.data(), 4096));
    text = err.text();
  }
  EXPECT_NE(text.find("Unable to rotate saves/save.srm to saves/save.srm.bak\n"), std::string::npos) << text;
  EXPECT_EQ(file("saves/save.srm"), whole);
  // Another running copy holds the folder, and then is gone.
  const pid_t other = savetest::another_copy_holds_the_folder();
  ASSERT_GT(other, 0);
  {
    StderrCapture err;
    save_folder_lock_take();
    text = err.text();
  }
  EXPECT_NE(text.find("[saves] this save folder is in use by another running copy (pid " + std::to_string(other) + ")"),
            std::string::npos)
      << text;
  savetest::another_copy_ends(other);
  {
    StderrCapture err;
    EXPECT_TRUE(save_folder_lock_owned());
    text = err.text();
  }
  EXPECT_NE(text.find("[saves] saves is now this copy's own"), std::string::npos) << text;
  save_folder_lock_release();
  EXPECT_EQ(g_toasts, std::vector<std::string>{});
  saves_set_host(nullptr);
  battery_save_reset_run();
}

// The old save becomes the backup by a link; where the link cannot be made,
// by a rename, undone when the publish then fails. When neither can be made
// the store stops: save.srm and the old backup stay, and no temporary is left.
TEST(BatterySave, BackupNotLinkedIsRenamedOrTheStoreStops) {
  const Bytes old_srm = pattern(2048, 1), old_bak = pattern(2048, 3), fresh = pattern(2048, 2);
  // Renames of a rotating store: 1 the new contents to save.srm.tmp, 2 the
  // link's name to save.srm.bak (or the old save to it when the link failed),
  // 3 on.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> fail;
    bool stored;
    const char* told;  // "" for nothing
    bool bak_left;     // ".bak" after a failed store (the old one)
  } cases[] = {
      {"link fails", {{"link", 1}}, true, "", false},
      {"renaming the link fails", {{"rename", 2}}, true, "", false},
      {"link and rename fail", {{"link", 1}, {"rename", 2}}, false, "Unable to rotate saves/save.srm to saves/save.srm.bak\n",
       true},
      {"renamed, then the publish fails", {{"link", 1}, {"rename", 3}}, false, "Unable to publish saves/save.srm\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    mkdir("saves", 0755);
    write_bytes("saves/save.srm", old_srm);
    write_bytes("saves/save.srm.bak", old_bak);
    battery_save_reset_run();
    savetest::FaultPlan plan;
    plan.fail_calls = c.fail;
    plan.err = EACCES;
    savetest::install_faults(&plan);
    std::string text;
    bool ok;
    {
      StderrCapture err;
      ok = battery_save_write_from(fresh.data(), 2048);
      text = err.text();
    }
    savetest::install_faults(nullptr);
    EXPECT_EQ(ok, c.stored);
    EXPECT_EQ(text, c.told);
    EXPECT_EQ(file("saves/save.srm"), c.stored ? fresh : old_srm);
    if (c.stored) EXPECT_EQ(file("saves/save.srm.bak"), old_srm);
    else if (c.bak_left) EXPECT_EQ(file("saves/save.srm.bak"), old_bak);
    else EXPECT_FALSE(file_exists("saves/save.srm.bak"));
    EXPECT_TRUE(temporaries("saves").empty());
  }
  battery_save_reset_run();
}

// Another copy on the folder (one whose folder lock cannot be used) stores at
// the same moment and is killed half way through writing its new save, while
// this copy is writing its own: what this copy publishes is its own whole
// save, never the other's half-written file.
struct SecondWriter {
  Bytes theirs;
  bool started = false;
  bool in_other = false;
  int other_status = -1;
};
SecondWriter* g_second = nullptr;
ssize_t write_beside_a_second_writer(void*, int fd, const void* data, size_t length) {
  if (g_second->in_other) {
    if (write(fd, data, length / 2) < 0) _exit(3);
    _exit(0);
  }
  if (!g_second->started) {
    g_second->started = true;
    fflush(nullptr);
    const pid_t other = fork();
    if (other == 0) {
      g_second->in_other = true;
      battery_save_write_from(g_second->theirs.data(), uint32_t(g_second->theirs.size()));
      _exit(2);  // never reached its write
    }
    waitpid(other, &g_second->other_status, 0);
  }
  return write(fd, data, length);
}

TEST(BatterySave, ASecondWriterCannotPublishHalfASave) {
  ScratchDir dir;
  const Bytes old_srm = pattern(4096, 1), mine = pattern(4096, 2);
  mkdir("saves", 0755);
  write_bytes("saves/save.srm", old_srm);
  battery_save_reset_run();
  SecondWriter second;
  second.theirs = pattern(4096, 3);
  g_second = &second;
  SaveFsOps ops{};
  ops.write = write_beside_a_second_writer;
  save_fs_set_ops(&ops);
  const bool stored = battery_save_write_from(mine.data(), 4096);
  save_fs_set_ops(nullptr);
  g_second = nullptr;
  ASSERT_TRUE(second.started);
  ASSERT_TRUE(WIFEXITED(second.other_status) && WEXITSTATUS(second.other_status) == 0) << second.other_status;
  EXPECT_TRUE(stored);
  EXPECT_EQ(file("saves/save.srm"), mine);
  EXPECT_EQ(file("saves/save.srm.bak"), old_srm);
  battery_save_reset_run();
}

TEST(BatterySave, BackupIsCopiedWhereLinksAreRefused) {
  ScratchDir dir;
  const Bytes a = pattern(3000, 1), b = pattern(3000, 2);
  mkdir("saves", 0755);
  write_bytes("saves/save.srm", a);
  savetest::FaultPlan plan;
  plan.only = "link";
  plan.fail_at = 1;
  plan.err = EXDEV;
  savetest::install_faults(&plan);
  ASSERT_TRUE(battery_save_write_from(b.data(), 3000));
  EXPECT_EQ(plan.failed_op, "link");
  EXPECT_EQ(file("saves/save.srm"), b);
  EXPECT_EQ(file("saves/save.srm.bak"), a);
  EXPECT_TRUE(temporaries("saves").empty());
}

// A lock file that cannot be used (a folder or a link where it goes) guards
// the save as a refused lock does: a save.srm that changed since the load is
// never stored over nor rotated into ".bak"; the battery RAM goes to
// save.srm.conflict-1 for the rest of the run. The same bytes stored again
// elsewhere lose nothing and are stored over.
TEST(BatterySave, UnusableLockNeverStoresOverAChangedSave) {
  const Bytes loaded = pattern(4096, 1), other = pattern(4096, 2), mine = pattern(4096, 3), later = pattern(4096, 4);
  struct Case {
    const char* what;
    void (*plant)();
    bool changed;
  } cases[] = {
      {"lock is a folder, save changed", [] { mkdir("saves/save-folder.lock", 0755); }, true},
      {"lock is a link, save changed", [] { (void)!symlink("/nonexistent", "saves/save-folder.lock"); }, true},
      {"lock is a folder, same bytes stored again", [] { mkdir("saves/save-folder.lock", 0755); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    mkdir("saves", 0755);
    c.plant();
    write_bytes("saves/save.srm", loaded);
    battery_save_reset_run();
    Bytes ram(4096, 0);
    {
      StderrCapture quiet;
      save_folder_lock_take();
      battery_save_load_into(ram.data(), 4096);
    }
    ASSERT_EQ(ram, loaded);
    EXPECT_TRUE(save_folder_lock_owned());
    EXPECT_TRUE(save_folder_lock_contested());
    usleep(20000);  // another mtime
    write_bytes("saves/save.srm.new", c.changed ? other : loaded);
    ASSERT_EQ(rename("saves/save.srm.new", "saves/save.srm"), 0);  // another copy's store
    StderrCapture told;
    EXPECT_TRUE(battery_save_write_from(mine.data(), 4096));
    if (c.changed) {
      EXPECT_EQ(file("saves/save.srm"), other);
      EXPECT_FALSE(file_exists("saves/save.srm.bak"));
      EXPECT_EQ(file("saves/save.srm.conflict-1"), mine);
      EXPECT_TRUE(battery_save_write_from(later.data(), 4096));
      EXPECT_EQ(file("saves/save.srm"), other);
      EXPECT_EQ(file("saves/save.srm.conflict-1"), later);
      EXPECT_FALSE(file_exists("saves/save.srm.conflict-2"));
    } else {
      EXPECT_EQ(file("saves/save.srm"), mine);
      EXPECT_EQ(file("saves/save.srm.bak"), loaded);
      EXPECT_FALSE(file_exists("saves/save.srm.conflict-1"));
      // What this copy stored is what it now expects to find.
      EXPECT_TRUE(battery_save_write_from(later.data(), 4096));
      EXPECT_EQ(file("saves/save.srm"), later);
    }
    save_folder_lock_release();
  }
  battery_save_reset_run();
}

// A helper process stores battery contents A and B alternately (a new run now
// and then, so that ".bak" is refreshed) and migrates a legacy file, and is
// killed at random moments. Each time the files are whole: old or new bytes.
TEST(BatterySave, KilledStoresLeaveWholeFiles) {
  TitleInfo title;
  ScratchDir dir;
  const Bytes a = pattern(8192, 0x11), b = pattern(8192, 0x77), legacy = pattern(5000, 0x33);
  mkdir("mig", 0755);
  mkdir("mig/saves", 0755);
  write_bytes("mig/saves/starwardsaga.srm", legacy);
  std::mt19937 rng(1234);
  int seen_srm = 0, seen_bak = 0, seen_mig = 0;
  for (int round = 0; round < 300; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (unsigned i = 0;; ++i) {
        if (i % 5 == 0) battery_save_reset_run();
        battery_save_write_from((i & 1) ? b.data() : a.data(), 8192);
        if (chdir("mig") == 0) {
          unlink("saves/save.srm");
          battery_save_migrate_legacy("starwardsaga");
          if (chdir("..") != 0) _exit(1);
        }
      }
    }
    // Mostly within the first writes; every tenth round later, so that a loaded
    // machine still reaches the migration before the kill.
    usleep(rng() % 4000 + (round % 10 == 9 ? 60000 : 0));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    Bytes got;
    if (read_bytes("saves/save.srm", &got)) {
      ++seen_srm;
      ASSERT_TRUE(got == a || got == b) << "round " << round << ": save.srm of " << got.size() << " bytes";
    }
    if (read_bytes("saves/save.srm.bak", &got)) {
      ++seen_bak;
      ASSERT_TRUE(got == a || got == b) << "round " << round << ": .bak of " << got.size() << " bytes";
    }
    if (read_bytes("mig/saves/save.srm", &got)) {
      ++seen_mig;
      ASSERT_EQ(got, legacy) << "round " << round;
    }
    // The next start loads cleanly.
    Bytes ram(8192, 0);
    Bytes on_disk;
    bool have = read_bytes("saves/save.srm", &on_disk);
    battery_save_reset_run();
    battery_save_load_into(ram.data(), 8192);
    if (have) {
      ASSERT_EQ(ram, on_disk);
    }
  }
  EXPECT_GT(seen_srm, 200);
  EXPECT_GT(seen_bak, 100);
  EXPECT_GT(seen_mig, 0);
}

}  // namespace
