/*
 * Takes the mod commit job from Play to launch against a provider with scripted answers and a log
 * of its calls. A start either commits at once (1), arms or finds a running job (2) or refuses
 * with a text (3). An armed job needs its worker launched, and its end is then handled with the
 * model, where a launch, a failure text or a close is decided. Polling does the preparation ahead
 * of Play and returns 0 when there is nothing to do. The order of the logged calls is checked as
 * closely as the results.
 */
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/mod_commit_job.h"
#include "fake_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A Mods provider whose answers the test sets; it logs every call.
struct FakeMods {
  int commit_result = 1;
  std::vector<int> prepare_results{1};  // one answer per call, the last one repeats
  uintptr_t token = 7;
  std::string last_error;
  const char* throw_in = "";  // "commit", "prepare", "token", "job"
  bool throw_without_message = false;
  int job_result = 1;
  std::vector<float> job_fractions;
  std::vector<std::string> calls;
  KestrelLauncherCModProvider table{};

  static FakeMods& of(void* u) { return *static_cast<FakeMods*>(u); }
  // The callbacks log themselves before they come here, so a call that throws still appears in the
  // log.
  void maybe_throw(const char* where) {
    if (strcmp(throw_in, where) != 0) return;
    // An int is not a std::exception and carries no text, so the job has to fall back on its own
    // wording.
    if (throw_without_message) throw 42;
    throw std::runtime_error(std::string(where) + " broke");
  }
  static int commit(void* u, const char* path) {
    of(u).calls.push_back(std::string("commit ") + path);
    of(u).maybe_throw("commit");
    return of(u).commit_result;
  }
  static const char* error(void* u) { return of(u).last_error.c_str(); }
  static int prepare(void* u, const char* path) {
    FakeMods& f = of(u);
    f.calls.push_back(std::string("prepare ") + path);
    f.maybe_throw("prepare");
    int r = f.prepare_results.front();
    // Answers are used up from the front until one is left: {0, 1} gives 0 at Play and 1 from then
    // on.
    if (f.prepare_results.size() > 1) f.prepare_results.erase(f.prepare_results.begin());
    return r;
  }
  static uintptr_t state_token(void* u) {
    of(u).calls.push_back("token");
    of(u).maybe_throw("token");
    return of(u).token;
  }
  static int job(void* u, const char* path, KuiModProgressFn report, void* job) {
    FakeMods& f = of(u);
    f.calls.push_back(std::string("job ") + path);
    // The reports come before a possible throw, so progress has been stored even for a job that
    // then fails.
    for (float x : f.job_fractions) report(job, "working", x);
    f.maybe_throw("job");
    return f.job_result;
  }

  // Only commit and last_error: the table of this program's runtime.
  FakeMods() {
    table.user_data = this;
    table.commit = commit;
    table.last_error = error;
  }
  // Adds the check, the token and the background operation. With all three, Play asks for a check
  // first and can hand the work to a worker.
  FakeMods& with_background() {
    table.prepare_check = prepare;
    table.prepare_token = state_token;
    table.commit_run = job;
    return *this;
  }
};

void run_worker(LauncherModCommitJob& job) {
  kui_mod_job_launch_worker(&job, false);
  // The join makes sure the worker has finished before a test reads the job's fields or handles
  // its end.
  job.worker.join();
}

TEST(ModCommitJobTest, ReportClampsFractionsCutsTextsAndStopsOnceCancelled) {
  struct Case {
    // Fractions outside 0 to 1 are stored as -1, and both ends of the range are kept as they are.
    // NAN needs a row of its own because it fails every ordered comparison, so a check for too
    // small or too large alone would let it through.
    float given, stored;
  } cases[] = {{-0.5f, -1}, {1.5f, -1}, {NAN, -1}, {0, 0}, {1, 1}, {0.25f, 0.25f}, {-1, -1}};
  for (const Case& c : cases) {
    LauncherModCommitJob job;
    EXPECT_EQ(kui_mod_job_report(&job, "step", c.given), 1) << c.given;
    EXPECT_EQ(job.head.progress, c.stored) << c.given;
    EXPECT_STREQ(job.head.status, "step");
  }
  LauncherModCommitJob job;
  std::string longer(1024, 'x');
  kui_mod_job_report(&job, longer.c_str(), 0.5f);
  // The status block holds 1024 characters with the closing zero, so a text of 1024 loses its last
  // one.
  EXPECT_EQ(std::string(job.head.status), std::string(1023, 'x'));
  kui_mod_job_report(&job, nullptr, 0.5f);
  EXPECT_STREQ(job.head.status, "");
  job.head.cancel_requested = true;
  // The 0 tells the provider's operation to stop. The report returns before it writes, so progress
  // stays at 0.5 and not at the 0.9 given here.
  EXPECT_EQ(kui_mod_job_report(&job, "late", 0.9f), 0);
  EXPECT_EQ(job.head.progress, 0.5f);  // a cancelled job's block is left alone
}

TEST(ModCommitJobTest, StartCommitsAtOnceWithoutABackgroundProvider) {
  struct Case {
    const char* what;
    int commit_result;
    const char* last_error;
    const char* throw_in;
    bool no_message;
    bool in_game_with_background;
    int expected;
    const char* refusal;
  } cases[] = {
      {"commit succeeds", 1, "", "", false, false, 1, ""},
      {"refused, no text", 0, "", "", false, false, 3, "The mod operation failed."},
      {"refused with text", 0, "Mod X needs a newer runtime.", "", false, false, 3, "Mod X needs a newer runtime."},
      {"commit throws", 1, "", "commit", false, false, 3, "commit broke"},
      {"commit throws bare", 1, "", "commit", true, false, 3, "The mod commit callback raised an exception."},
      {"opened in game", 1, "", "", false, true, 1, ""},
  };
  for (const Case& c : cases) {
    FakeMods mods;
    // Even with the full table, a start in game commits directly. The log holds the commit alone,
    // without a token or a check.
    if (c.in_game_with_background) mods.with_background();
    mods.commit_result = c.commit_result;
    mods.last_error = c.last_error;
    mods.throw_in = c.throw_in;
    mods.throw_without_message = c.no_message;
    LauncherModCommitJob job;
    EXPECT_EQ(job.start(&job, &mods.table, c.in_game_with_background, "/g/a.sfc"), c.expected) << c.what;
    EXPECT_STREQ(job.refusal, c.refusal) << c.what;
    EXPECT_EQ(mods.calls, std::vector<std::string>{"commit /g/a.sfc"}) << c.what;
    EXPECT_FALSE(job.head.running) << c.what;
    // Polling never reaches a provider that only commits, nor one opened in game.
    mods.calls.clear();
    EXPECT_EQ(job.poll(&mods.table, c.in_game_with_background, "/g/a.sfc"), 0) << c.what;
    EXPECT_TRUE(mods.calls.empty()) << c.what;
  }
  LauncherModCommitJob job;
  // A missing provider, or one without a commit, has nothing to refuse, so Play goes ahead.
  EXPECT_EQ(job.start(&job, nullptr, false, "/g/a.sfc"), 1);
  FakeMods no_commit;
  no_commit.table.commit = nullptr;
  EXPECT_EQ(job.start(&job, &no_commit.table, false, "/g/a.sfc"), 1);
  // A second Play during a running job returns 2, and the provider is not called.
  job.head.running = true;
  FakeMods mods;
  EXPECT_EQ(job.start(&job, &mods.table, false, "/g/a.sfc"), 2);
  EXPECT_TRUE(mods.calls.empty());
  job.head.running = false;
}

TEST(ModCommitJobTest, StartPreparesOnTheLauncherThreadAndCatchesExceptions) {
  struct Case {
    const char* what;
    // 1 means ready, so the commit follows at once. A 5 is neither ready nor 0, the answer that
    // asks for the background job, and is refused with the provider's text or the general one.
    int prepare_result;
    const char* throw_in;
    bool no_message;
    int expected;
    const char* refusal;
    // Set when the token or the check throws. A check that returns a failure, or a commit that
    // throws after a good check, leaves it false.
    bool prepare_failed;
    std::vector<std::string> calls;
  } cases[] = {
      {"ready: commit at once", 1, "", false, 1, "", false, {"token", "prepare /g/a.sfc", "commit /g/a.sfc"}},
      {"prepare fails", 5, "", false, 3, "The mod operation failed.", false, {"token", "prepare /g/a.sfc"}},
      {"token throws", 1, "token", false, 3, "token broke", true, {"token"}},
      {"token throws bare", 1, "token", true, 3, "The mod preparation callback raised an exception.", true,
       {"token"}},
      {"prepare throws", 1, "prepare", false, 3, "prepare broke", true, {"token", "prepare /g/a.sfc"}},
      {"commit after prepare throws bare", 1, "commit", true, 3, "The mod commit callback raised an exception.",
       false, {"token", "prepare /g/a.sfc", "commit /g/a.sfc"}},
  };
  for (const Case& c : cases) {
    FakeMods mods;
    mods.with_background();
    mods.prepare_results = {c.prepare_result};
    mods.throw_in = c.throw_in;
    mods.throw_without_message = c.no_message;
    LauncherModCommitJob job;
    EXPECT_EQ(job.start(&job, &mods.table, false, "/g/a.sfc"), c.expected) << c.what;
    EXPECT_STREQ(job.refusal, c.refusal) << c.what;
    EXPECT_EQ(job.prepare_failed, c.prepare_failed) << c.what;
    EXPECT_EQ(mods.calls, c.calls) << c.what;
    EXPECT_FALSE(job.head.running) << c.what;  // no worker for any of these
  }
}

TEST(ModCommitJobTest, WorkerEndsInALaunchOrAShownFailure) {
  struct Case {
    const char* what;
    // The check runs again after the worker has finished. {0, 1} is ready by then and commits; {0,
    // 0} still is not, so the job ends without a commit and asks for Play again.
    std::vector<int> prepare_results;  // at Play, then at the end
    int job_result;
    const char* throw_in;
    bool no_message;
    bool cancel;
    bool launched;
    const char* status;
    const char* last_call;
  } cases[] = {
      {"prepared", {0, 1}, 1, "", false, false, true, "", "commit /g/a.sfc"},
      {"media changed", {0, 0}, 1, "", false, false, false,
       "Selected media changed. Choose Play to prepare it again.", "prepare /g/a.sfc"},
      {"job refused", {0}, 0, "", false, false, false, "The mod operation failed.", "job /g/a.sfc"},
      {"job throws", {0}, 1, "job", false, false, false, "job broke", "job /g/a.sfc"},
      {"job throws bare", {0}, 1, "job", true, false, false, "The mod operation raised an exception.",
       "job /g/a.sfc"},
      {"cancelled", {0}, 1, "", false, true, false, "Preparation canceled.", "job /g/a.sfc"},
  };
  for (const Case& c : cases) {
    FakeMods mods;
    mods.with_background();
    mods.prepare_results = c.prepare_results;
    mods.job_result = c.job_result;
    mods.throw_in = c.throw_in;
    mods.throw_without_message = c.no_message;
    // None of the three is a usable fraction, so progress must still be -1 when the worker is
    // done.
    mods.job_fractions = {-0.5f, 1.5f, NAN};
    auto m = screens_test::make_model(nullptr, &mods.table);
    // Starts from a value other than 0, so that the check for a cleared request after a failure
    // means something.
    m->play_request = 3;
    LauncherModCommitJob job;
    ASSERT_EQ(job.start(&job, &mods.table, false, "/g/a.sfc"), 2) << c.what;
    EXPECT_TRUE(job.head.running && job.launch_pending && job.head.cancellable) << c.what;
    EXPECT_EQ(kui_mod_job_handle_end(&job, m.get(), false), KUI_MOD_JOB_NOT_ENDED) << c.what;
    // The flag is set before the worker runs. The fake's operation is called anyway and reports
    // success, yet the cancel wins: no second check, no commit and no launch.
    if (c.cancel) job.head.cancel_requested = true;
    run_worker(job);
    EXPECT_EQ(job.head.progress, -1.0f) << c.what;
    EXPECT_EQ(kui_mod_job_handle_end(&job, m.get(), false), KUI_MOD_JOB_ENDED) << c.what;
    EXPECT_FALSE(job.head.running) << c.what;
    EXPECT_EQ(m->exit_request == 1, c.launched) << c.what;
    EXPECT_STREQ(m->mods_status, c.status) << c.what;
    if (!c.launched) {
      EXPECT_EQ(m->view, 4) << c.what;
      EXPECT_EQ(m->play_request, 0) << c.what;
    }
    // The last call shows how far the job got: to the operation, to the second check or to the
    // commit.
    EXPECT_EQ(mods.calls.back(), c.last_call) << c.what;
  }
}

TEST(ModCommitJobTest, ClosingDuringAJobClosesWithoutCommitting) {
  FakeMods mods;
  mods.with_background();
  // The second answer would allow a commit. The log ends with the job, so it is the close that
  // skips both the second check and the commit.
  mods.prepare_results = {0, 1};
  auto m = screens_test::make_model(nullptr, &mods.table);
  LauncherModCommitJob job;
  ASSERT_EQ(job.start(&job, &mods.table, false, "/g/a.sfc"), 2);
  kui_mod_job_launch_worker(&job, true);
  job.worker.join();
  EXPECT_EQ(kui_mod_job_handle_end(&job, m.get(), false), KUI_MOD_JOB_CLOSE_LAUNCHER);
  EXPECT_EQ(mods.calls.back(), "job /g/a.sfc");
  EXPECT_EQ(m->exit_request, 0);
}

TEST(ModCommitJobTest, PollPreparesOncePerChangeAndNotAfterAFailure) {
  FakeMods mods;
  mods.with_background();
  LauncherModCommitJob job;
  EXPECT_EQ(job.poll(&mods.table, false, ""), 0);
  // The check is made once for a pair of path and token; the same pair again returns 0, and a
  // change of either one asks anew.
  EXPECT_EQ(job.poll(&mods.table, false, "/g/a.sfc"), 1);
  EXPECT_EQ(job.poll(&mods.table, false, "/g/a.sfc"), 0);  // same token
  mods.token = 8;
  EXPECT_EQ(job.poll(&mods.table, false, "/g/a.sfc"), 1);
  mods.prepare_results = {9};
  mods.last_error = "Broken pack.";
  EXPECT_EQ(job.poll(&mods.table, false, "/g/b.sfc"), 3);
  EXPECT_STREQ(job.refusal, "Broken pack.");
  mods.throw_in = "token";
  EXPECT_EQ(job.poll(&mods.table, false, "/g/c.sfc"), 3);
  EXPECT_TRUE(job.prepare_failed);
  size_t calls = mods.calls.size();
  // After a failed preparation not even the token is read for this path, so a provider that throws
  // is not called on every poll.
  EXPECT_EQ(job.poll(&mods.table, false, "/g/c.sfc"), 0);  // not retried
  EXPECT_EQ(mods.calls.size(), calls);
  mods.throw_in = "";
  mods.prepare_results = {0};
  EXPECT_EQ(job.poll(&mods.table, false, "/g/d.sfc"), 2);  // a new path prepares again
  // The look-ahead arms a worker just as Play does, but without a launch to follow, so its end
  // leaves exit_request at 0.
  EXPECT_FALSE(job.launch_after);
  run_worker(job);
  auto m = screens_test::make_model(nullptr, &mods.table);
  EXPECT_EQ(kui_mod_job_handle_end(&job, m.get(), false), KUI_MOD_JOB_ENDED);
  EXPECT_EQ(m->exit_request, 0);  // a background preparation does not launch
}

// The background flag alone, without the background commit or the state token: the
// start arms the job without asking for a check first, and the look-ahead, which
// needs a background operation and the token, asks nothing; a table with a check and
// a token but no background operation commits at Play and is never checked ahead.
TEST(ModCommitJobTest, ChecksNeedTheBackgroundOperationAndTheToken) {
  {
    FakeMods mods;
    mods.table.flags.background_commit = 1;
    mods.table.prepare_check = FakeMods::prepare;
    LauncherModCommitJob job;
    EXPECT_EQ(job.start(&job, &mods.table, false, "/g/a.sfc"), 2);
    EXPECT_TRUE(mods.calls.empty());
    EXPECT_TRUE(job.head.running && job.launch_pending);
    run_worker(job);
    // With no background operation in the table, the worker runs the plain commit instead.
    EXPECT_EQ(mods.calls, std::vector<std::string>{"commit /g/a.sfc"});
  }
  FakeMods mods;
  mods.table.prepare_check = FakeMods::prepare;
  mods.table.prepare_token = FakeMods::state_token;
  LauncherModCommitJob job;
  EXPECT_EQ(job.poll(&mods.table, false, "/g/a.sfc"), 0);
  EXPECT_TRUE(mods.calls.empty());
  EXPECT_EQ(job.start(&job, &mods.table, false, "/g/a.sfc"), 1);
  EXPECT_EQ(mods.calls, std::vector<std::string>{"commit /g/a.sfc"});
}

}  // namespace
