// The background job: a host rebuild that blocks on a latch, progress through
// the job mutex, the poll's result texts, and the job threads a run waits for.
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/text_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A latch the host callbacks wait on, so a test decides when a job finishes.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  // Never set back to false: once released, later waits pass straight through. Each test gets a
  // closed latch with its own fixture.
  bool open = false;
  bool entered = false;
  // The flag changes under the mutex, so a waiter cannot miss it between its check and its sleep.
  // Calling it twice is harmless, which TearDown relies on.
  void release() {
    std::lock_guard<std::mutex> l(mu);
    open = true;
    cv.notify_all();
  }
  // Called on the job thread. It announces its arrival first, then blocks until release; both
  // kinds of waiter share one condition variable, hence notify_all everywhere.
  void wait() {
    std::unique_lock<std::mutex> l(mu);
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  // Called on the test thread. After it returns, everything the callback did before its wait has
  // happened.
  void wait_entered() {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return entered; });
  }
};
// Host callbacks are plain functions, so the running test's latch is reached through this pointer.
// It points into the fixture, which must therefore outlive the job thread.
Latch* g_latch;
// Set to 0 before starting a job to make rebuild fail; SetUp puts it back to 1.
int g_result = 1;
std::string g_source;

// Both progress reports come before the latch, so a test that has returned from wait_entered knows
// the second one, with no text and -0.5, is the latest.
int rebuild(const char* source, char* result, size_t cap, char* error, size_t ecap, KuiJobProgressFn progress,
            void* job) {
  g_source = source;
  progress(job, "Compiling…", 0.25f);
  progress(job, nullptr, -0.5f);
  g_latch->wait();
  if (!g_result) {
    // An empty error text on purpose: the poll then has to supply its own, "Rebuild failed."
    kui_copy_str(error, ecap, "");
    return 0;
  }
  kui_copy_str(result, cap, "/opt/build/starward");
  return 1;
}

// Reports once before the latch and once after it. It answers success even if a cancel came in
// between, so the cancel test shows that the request outweighs the callback's result.
int deferred_prepare(const char* source, char* result, size_t cap, char*, size_t, KuiJobProgressCancellableFn progress,
                     void* job) {
  progress(job, "Reading", -0.5f);
  g_latch->wait();
  progress(job, "after cancel", 0.5f);
  // Handing back the source itself is what the deferred mode demands of a successful result.
  kui_copy_str(result, cap, source);
  return 1;
}

// Tests add their callbacks and switches to h and then call kui_model_init, since SetUp only
// prepares the files and the common settings.
struct Fixture : testing::Test {
  Latch latch;
  std::string dir, rom;
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  LauncherHostConfig h{};
  void SetUp() override {
    g_latch = &latch;
    g_result = 1;
    char t[] = "/tmp/kui_job_XXXXXX";
    dir = mkdtemp(t);
    rom = dir + "/game.sfc";
    std::ofstream(rom) << std::string(4096, 'x');
    h.system_display_name = "SUPER NINTENDO";
    h.no_remembered_files = 1;
  }
  // The order matters: a job still blocked on the latch would keep kui_job_wait_idle waiting
  // forever, and the folder and the latch may go only after the job thread has ended.
  void TearDown() override {
    latch.release();
    kui_job_wait_idle(m.get());
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  // Gives the job 2000 polls with a pause of 1 ms between them, so at least about two seconds. The
  // final assertion leaves only this helper; the calling test carries on after a failure.
  void poll_until_idle() {
    for (int i = 0; i < 2000 && m->job_busy; ++i) {
      kui_poll_job(m.get());
      if (m->job_busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m->job_busy);
  }
};

// The first start, with a rebuild callback but without bios_prepare_offered, must do nothing; the
// second differs only in that switch.
TEST_F(Fixture, RebuildReachesTheModelOnlyWithTheHostsSetupStep) {
  h.rebuild_fn = rebuild;
  kui_model_init(m.get(), nullptr, &h, rom.c_str());
  kui_start_rebuild_checked(m.get());
  EXPECT_FALSE(m->job_busy);
  h.bios_prepare_offered = 1;
  kui_model_init(m.get(), nullptr, &h, rom.c_str());
  kui_start_rebuild_checked(m.get());
  // Certain at this point, because the latch is closed and the job cannot have finished.
  EXPECT_TRUE(m->job_busy);
  EXPECT_STREQ(m->status_text, "Building game…");
  latch.release();
  poll_until_idle();
  // Written on the job thread, so it is read only after the model has gone idle.
  EXPECT_EQ(g_source, rom);
  EXPECT_STREQ(m->status_text, "Build complete.");
  EXPECT_STREQ(m->built_program_path, "/opt/build/starward");
  EXPECT_TRUE(m->prepared);
  // No restart_after_rebuild here; with that switch set, the next test expects 3.
  EXPECT_EQ(m->exit_request, 0);
}

TEST_F(Fixture, ARunningJobRefusesEveryStarterAndReportsProgress) {
  h.bios_prepare_offered = 1;
  h.rebuild_fn = rebuild;
  h.restart_after_rebuild = 1;
  h.rebuild_status_text = "Rebuilding with your ROM";
  kui_model_init(m.get(), nullptr, &h, rom.c_str());
  kui_start_rebuild_checked(m.get());
  // Without this the poll below could run before the job has reported anything.
  latch.wait_entered();
  // Still the host's starting text: the job's own "Compiling…" reaches the model only with the
  // poll that follows.
  EXPECT_STREQ(m->status_text, "Rebuilding with your ROM");
  kui_poll_job(m.get());
  EXPECT_STREQ(m->status_text, "Compiling…");
  // -0.5 from a job outside deferred mode leaves the progress alone.
  EXPECT_FLOAT_EQ(m->progress, -1);
  EXPECT_TRUE(kui_job_thread_alive());
  // A second start does nothing, not even a message; nor does a second model.
  m->error_text[0] = 0;
  kui_start_rebuild(m.get());
  // A fresh model that is not busy itself is refused as well, so the limit of one job holds across
  // models.
  auto other = std::make_unique<LauncherModel>();
  kui_model_init(other.get(), nullptr, &h, rom.c_str());
  kui_start_rebuild_checked(other.get());
  EXPECT_FALSE(other->job_busy);
  EXPECT_STREQ(m->error_text, "");
  latch.release();
  poll_until_idle();
  EXPECT_STREQ(m->status_text, "Build complete — restarting…");
  EXPECT_EQ(m->exit_request, 3);
}

TEST_F(Fixture, FailedRebuildReopensTheSetupStep) {
  h.bios_prepare_offered = 1;
  h.rebuild_fn = rebuild;
  kui_model_init(m.get(), nullptr, &h, nullptr);
  kui_start_rebuild_checked(m.get());
  // No job was started for want of an image, so the latch is still untouched when the rebuild is
  // tried again below.
  EXPECT_STREQ(m->error_text, "Select a ROM before rebuilding.");
  kui_select_rom(m.get(), rom.c_str());
  // Set before the start, because the job thread reads it as soon as the latch opens.
  g_result = 0;
  // Started from the first-run setup, which asked to come back on failure.
  m->first_run_open = false;
  m->bios_undo_on_failure = true;
  kui_start_rebuild_checked(m.get());
  latch.release();
  poll_until_idle();
  EXPECT_STREQ(m->error_text, "Rebuild failed.");
  EXPECT_STREQ(m->status_text, "");
  EXPECT_TRUE(m->first_run_open);
  // The request to come back is used up by the one failure.
  EXPECT_FALSE(m->bios_undo_on_failure);
}

TEST_F(Fixture, DeferredPrepareCancelsAndAWaitingRunSeesItEnd) {
  h.deferred_prepare = 1;
  h.deferred_prepare_fn = deferred_prepare;
  kui_model_init(m.get(), nullptr, &h, nullptr);
  ASSERT_TRUE(m->deferred_mode);
  kui_select_rom(m.get(), rom.c_str());
  // In deferred mode picking a file only marks it as pending; it does not count as selected before
  // its preparation.
  EXPECT_TRUE(m->deferred_pending);
  EXPECT_FALSE(m->image_selected);
  kui_start_deferred_prepare(m.get());
  ASSERT_TRUE(m->job_busy);
  EXPECT_STREQ(m->job_title, "Preparing game image");
  latch.wait_entered();
  kui_poll_job(m.get());
  // Out of range through the cancellable function shows as unknown.
  EXPECT_FLOAT_EQ(m->progress, -1);
  EXPECT_TRUE(kui_job_cancellable(m.get()));
  // This only raises a request: the callback stays blocked on the latch, and the thread runs until
  // the callback returns.
  kui_job_request_cancel(m.get());
  EXPECT_TRUE(kui_job_cancel_requested(m.get()));
  // The end of a run: the wait returns only once the thread is gone.
  std::thread release([&] {
    // The delay lets the wait below begin while the job is still blocked, which is the situation
    // under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    latch.release();
  });
  kui_job_wait_idle(m.get());
  // Destroying a std::thread that was not joined would terminate the program.
  release.join();
  EXPECT_FALSE(kui_job_thread_alive());
  // No poll came after the wait, so the wait itself has also brought the job's end into the model.
  EXPECT_FALSE(m->job_busy);
  EXPECT_STREQ(m->status_text, "Game image preparation canceled.");
  // The callback's later report, "after cancel" with 0.5, must not replace the last text from
  // before the request.
  EXPECT_STREQ(kui_job_record()->status, "Reading");
}

TEST_F(Fixture, DeferredPrepareAcceptsOnlyTheImageItWasGiven) {
  h.deferred_prepare = 1;
  // Claims success but names another file than the chosen one, which must end as an error.
  h.deferred_prepare_fn = [](const char*, char* result, size_t cap, char*, size_t, KuiJobProgressCancellableFn,
                             void*) {
    kui_copy_str(result, cap, "/elsewhere.sfc");
    return 1;
  };
  kui_model_init(m.get(), nullptr, &h, nullptr);
  kui_select_rom(m.get(), rom.c_str());
  kui_start_deferred_prepare(m.get());
  poll_until_idle();
  EXPECT_STREQ(m->error_text, "The prepared game image did not retain its original source.");
  h.deferred_prepare_fn = [](const char* source, char* result, size_t cap, char*, size_t,
                             KuiJobProgressCancellableFn, void*) {
    kui_copy_str(result, cap, source);
    return 1;
  };
  kui_model_init(m.get(), nullptr, &h, nullptr);
  kui_select_rom(m.get(), rom.c_str());
  kui_start_deferred_prepare(m.get());
  poll_until_idle();
  EXPECT_STREQ(m->status_text, "Game image ready.");
  EXPECT_TRUE(m->prepared);
  EXPECT_EQ(std::string(m->image_path), rom);
}

// Preparing the chosen image remembers it even when it already was the chosen
// one; the host hears of the prepared result before it is picked, and the
// model then takes the DLC texts the host set for it. The BIOS job is titled
// by the BIOS offer.
TEST_F(Fixture, PrepareRemembersItsSourceAndTellsTheHostItsResult) {
  // Static, so that the callbacks without captures can reach them. The assignments below reset
  // them, since they keep their values if the test runs again in the same process.
  static int g_saved;
  static std::string g_prepared;
  static char g_dlc_folder[64], g_dlc_title[64];
  g_saved = 0;
  g_prepared.clear();
  snprintf(g_dlc_folder, sizeof g_dlc_folder, "/dlc/before");
  snprintf(g_dlc_title, sizeof g_dlc_title, "No packs yet");
  // The host config holds pointers to these buffers, so text that a callback writes later is there
  // when the model looks again.
  h.dlc_folder = g_dlc_folder;
  h.dlc_title = g_dlc_title;
  h.bios_prepare_offered = 1;
  h.selection_saved_fn = [](void*, const char*, const char*) { ++g_saved; };
  h.console_key_done_fn = [](const char* path) {
    g_prepared = path;
    snprintf(g_dlc_folder, sizeof g_dlc_folder, "/dlc/prepared");
    snprintf(g_dlc_title, sizeof g_dlc_title, "Packs of the prepared disc");
  };
  // The comma expression copies the source into the result and then answers 1 for success.
  h.prepare_fn = [](const char* source, char* result, size_t cap, char*, size_t) {
    return snprintf(result, cap, "%s", source), 1;
  };
  h.bios_prepare_fn = [](const char*, char*, size_t, KuiJobProgressFn, void*) { return 1; };
  kui_model_init(m.get(), nullptr, &h, rom.c_str());
  ASSERT_EQ(std::string(m->image_path), rom);
  EXPECT_STREQ(m->dlc_path, "/dlc/before");
  EXPECT_STREQ(m->dlc_summary, "No packs yet");
  kui_start_disc_prepare(m.get(), rom.c_str());
  // Checked before any poll: the choice is remembered when the job starts, not when it ends.
  EXPECT_EQ(g_saved, 1);
  poll_until_idle();
  EXPECT_EQ(g_prepared, rom);
  EXPECT_STREQ(m->dlc_path, "/dlc/prepared");
  EXPECT_STREQ(m->dlc_summary, "Packs of the prepared disc");
  EXPECT_STREQ(m->status_text, "Disc ready.");
  kui_copy_str(m->settings.f.BiosPath, sizeof m->settings.f.BiosPath, "/bios/scph.bin");
  kui_start_bios_prepare_job(m.get());
  EXPECT_STREQ(m->job_title, "Prepare this BIOS");
  poll_until_idle();
}

// With no error text the call answers false. One text is then due for two calls, and the third
// gets false again.
TEST_F(Fixture, ErrorNoticeIsDueTwice) {
  kui_model_init(m.get(), nullptr, &h, nullptr);
  EXPECT_FALSE(kui_error_notice_due(m.get()));
  kui_copy_str(m->error_text, sizeof m->error_text, "Oops");
  EXPECT_TRUE(kui_error_notice_due(m.get()));
  EXPECT_TRUE(kui_error_notice_due(m.get()));
  EXPECT_FALSE(kui_error_notice_due(m.get()));
}

// The generate step of a build that needs it before Play: its success starts
// the build, and the build's success ends the launcher with the restart.
TEST_F(Fixture, RequiredPreparationStartsTheBuildAndTheRestart) {
  h.bios_prepare_offered = 1;
  h.prepare_required = 1;
  h.prepare_progress_fn = [](const char* source, char* result, size_t cap, char*, size_t, KuiJobProgressFn, void*) {
    return snprintf(result, cap, "%s", source), 1;
  };
  h.prepare_done_text = "Sources ready \xe2\x80\x94 building\xe2\x80\xa6";
  h.rebuild_fn = rebuild;
  h.rebuild_after_prepare = 1;
  h.restart_after_rebuild = 1;
  kui_model_init(m.get(), nullptr, &h, rom.c_str());
  EXPECT_FALSE(kui_rebuild_available(m.get()));  // no plain rebuild action
  kui_start_disc_prepare(m.get(), rom.c_str());
  // entered is written on the job thread, so it is read under the latch's own mutex.
  auto building = [&] {
    std::lock_guard<std::mutex> l(latch.mu);
    return latch.entered;
  };
  // wait_entered would hang here: the build starts only when a poll on this thread takes in the
  // finished preparation, so the loop has to keep polling while it watches.
  for (int i = 0; i < 2000 && !building(); ++i) {
    kui_poll_job(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(m->job_busy) << "the build did not start after the preparation";
  latch.release();
  poll_until_idle();
  EXPECT_EQ(g_source, rom);
  EXPECT_STREQ(m->built_program_path, "/opt/build/starward");
  EXPECT_STREQ(m->status_text, "Build complete \xe2\x80\x94 restarting\xe2\x80\xa6");
  EXPECT_EQ(m->exit_request, 3);
}

// The wizard's rebuild path needs the host's jobs and one of its preparations,
// and is not offered while a preparation is required; a rebuild callback
// alone does not make it.
TEST_F(Fixture, RebuildPathFollowsThePreparationCallbacks) {
  // These are only handed over to see which slots are filled, and no case starts a job.
  auto progress_prepare = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 1; };
  auto plain_prepare = [](const char*, char*, size_t, char*, size_t) { return 1; };
  // offers sets bios_prepare_offered, rebuild_cb the rebuild callback and required the
  // prepare_required switch. Rows four to six each lack one condition: a preparation callback,
  // freedom from a required preparation, and the offered jobs.
  struct Case {
    const char* name;
    bool offers, progress, plain, rebuild_cb, required;
    bool available;
  } cases[] = {
      {"generate only", true, true, false, false, false, true},
      {"generate and rebuild", true, true, false, true, false, true},
      {"plain prepare", true, false, true, false, false, true},
      {"rebuild callback alone", true, false, false, true, false, false},
      {"preparation required", true, true, false, true, true, false},
      {"no jobs offered", false, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    // A fresh config for each row, so no callback carries over from the row before.
    LauncherHostConfig host{};
    host.bios_prepare_offered = c.offers;
    if (c.progress) host.prepare_progress_fn = progress_prepare;
    if (c.plain) host.prepare_fn = plain_prepare;
    if (c.rebuild_cb) host.rebuild_fn = rebuild;
    host.prepare_required = c.required;
    auto model = std::make_unique<LauncherModel>();
    kui_model_init(model.get(), nullptr, &host, nullptr);
    EXPECT_EQ(kui_rebuild_available(model.get()), c.available) << c.name;
  }
}

}  // namespace
