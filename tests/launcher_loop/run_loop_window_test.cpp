// The launcher's real window and run loop under a private X server with
// Mesa's OpenGL 3.3 core, over a fake model and fake host tables: the frame
// hook pushes SDL events and looks at the items ImGui recorded; the effects
// are read from the model and the fakes' call logs.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/file_picker.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/binding_tables.h"
#include "kestrel-ui/screens/launcher_frame.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/memcard_service.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "kestrel-ui/screens/play_panel.h"
#include "kestrel-ui/model/identification.h"
#include "launcher_screens/fake_services.h"
#include "loop_driver.h"

#include <glad/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using loop_test::ItemBox;
using loop_test::LoopDriver;
using screens_test::make_model;

namespace {

// The window's size in pixels. DashboardInTheWindow also sizes its pixel buffer and its row
// arithmetic from these two, so the window and the read-back change together.
constexpr int kW = 1100, kH = 760;

// A mods provider whose background preparation runs until it is cancelled,
// or until the test lets it go when it ignores cancellation.
struct SlowMods {
  // Zero-initialised, so each callback the constructor does not set stays null.
  KestrelLauncherCModProvider table{};
  // Atomic because the test's step sets it on the loop's thread while commit_run polls it on the
  // worker.
  std::atomic<bool> release{false};
  std::atomic<bool> honours_cancel{true};
  std::atomic<int> job_calls{0}, commits{0};
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> job_running{false};

  SlowMods() {
    // The callbacks are captureless lambdas, as plain function pointers require, so they find
    // their object through this pointer. The object has to stay where it is while the table is in
    // use; its atomic members already rule out a copy.
    table.user_data = this;
    table.flags.background_commit = 1;
    table.commit = [](void* u, const char*) {
      ++of(u).commits;
      return 1;
    };
    // Zero lets the preparation go on to the worker; RefusingMods below answers 2 to refuse it.
    table.prepare_check = [](void*, const char*) { return 0; };
    // An unchanging token means the provider's state never looks new, which fits the test's
    // expectation of a single job. RefusingMods changes its token to get a second check.
    table.prepare_token = [](void*) -> uintptr_t { return 7; };
    table.last_error = [](void*) -> const char* { return "slow mods failed"; };
    // Runs until released or cancelled, about 5 ms a turn. A zero from report is the cancel
    // request; it is noted in saw_cancel even when honours_cancel is false and the loop goes on. A
    // released job returns 1 and a cancelled one 0.
    table.commit_run = [](void* u, const char*, KuiModProgressFn report, void* job) {
      SlowMods& s = of(u);
      ++s.job_calls;
      s.job_running = true;
      for (;;) {
        // Tested before report, so a worker that ignores cancellation still ends within one turn
        // of the release.
        if (s.release) break;
        if (!report(job, "Working", 0.5f)) {
          s.saw_cancel = true;
          if (s.honours_cancel) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Cleared as the last thing before the return, so a true value after the run would mean that
      // the loop left while the worker was still inside this function.
      s.job_running = false;
      return s.release ? 1 : 0;
    };
    // Both entries share one function, so job_calls counts preparations and commits together.
    table.prepare_run = table.commit_run;
  }
  static SlowMods& of(void* u) { return *static_cast<SlowMods*>(u); }
};

class LoopWindow : public loop_test::LoopWindowTest {
 protected:
  void SetUp() override { open_window(kW, kH, nullptr, true); }
  // The step is called on each pass with the pass number; when it returns false the driver ends
  // the run.
  int run(LauncherModel* m, LoopDriver::Step step) { return run_loop(m, std::move(step)); }
};

// Both ways out of the launcher are covered: a launcher opened on its own ends with 2, one opened
// from a running game ends with 1, and the model's exit_request matches the returned value.
TEST_F(LoopWindow, SmokeFramesPresentThatManyFramesThenLeave) {
  struct Case {
    bool in_game;
    int want;
  } cases[] = {{false, 2}, {true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_game);
    setenv("VEZ_SMOKE_FRAMES", "3", 1);
    auto m = make_model(nullptr, nullptr);
    m->ui.opened_in_game = c.in_game;
    // This step never asks to stop, so the frame limit is what ends the run.
    int r = run(m.get(), [](LoopDriver&, LauncherModel*, int) { return true; });
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(driver_.presents(), 3);
    EXPECT_EQ(m->exit_request, c.want);
    EXPECT_EQ(kui_mod_commit_job(), nullptr);  // the job pointers go with the run
  }
}

// Only a whole decimal number is a smoke-frame limit: blanks, a sign or text
// after the digits leave the loop running until it is closed.
TEST_F(LoopWindow, SmokeFramesCountOnlyAWholeDecimalNumber) {
  // The limits column says whether the value counts. When it does, the run stops at 3 presents;
  // when it does not, the step below closes it and more than 6 frames have been presented.
  struct Case {
    const char* value;
    bool limits;
  } cases[] = {{"3", true}, {"3x", false}, {" 3", false}, {"+3", false}, {"3 ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    setenv("VEZ_SMOKE_FRAMES", c.value, 1);
    auto m = make_model(nullptr, nullptr);
    // The cut-off lies beyond the limit of 3, so the present count tells a limited run from one
    // that ignored the value.
    int r = run(m.get(), [](LoopDriver&, LauncherModel*, int pass) { return pass < 6; });
    EXPECT_EQ(r, 2);
    if (c.limits)
      EXPECT_EQ(driver_.presents(), 3);
    else
      EXPECT_GT(driver_.presents(), 6);
  }
}

// A provider that only commits, logging the game paths it commits for.
struct CommitLog {
  // The background_commit flag stays 0 here, unlike in SlowMods, and commit_run stays null, so
  // commit is the one callback this provider offers.
  KestrelLauncherCModProvider table{};
  std::vector<std::string> commits;
  CommitLog() {
    table.user_data = this;
    table.commit = [](void* u, const char* path) {
      // A null path is logged as empty text, because building a std::string from null is
      // undefined.
      static_cast<CommitLog*>(u)->commits.push_back(path ? path : "");
      return 1;
    };
  }
};

TEST_F(LoopWindow, QuitLeavesOrGoesBackToTheGame) {
  struct Case {
    bool in_game;
    int want;
    size_t commits;  // an in-game launcher commits the mods before it goes back
  } cases[] = {{false, 2, 0}, {true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_game);
    CommitLog mods;
    auto m = make_model(nullptr, &mods.table);
    m->ui.opened_in_game = c.in_game;
    int r = run(m.get(), [](LoopDriver& d, LauncherModel*, int pass) {
      // One quit event is pushed. The bound of 50 passes below is a fallback, and the check for at
      // most 5 passes shows that the quit ended the run and not the bound.
      if (pass == 2) d.quit();
      return pass < 50;
    });
    EXPECT_EQ(r, c.want);
    EXPECT_LE(driver_.passes(), 5);
    // Fatal on a mismatch, so the index on the next line is reached only with the expected number
    // of entries.
    ASSERT_EQ(mods.commits.size(), c.commits);
    if (c.commits) EXPECT_EQ(mods.commits[0], "/games/starward.sfc");
  }
}

// Covers the variable being unset as well as its values: 1 and 10 turn the setting on, 0 and a
// word leave it off.
TEST_F(LoopWindow, NavigationCursorAlwaysShownOnRequest) {
  struct Case {
    const char* value;
    bool want;
  } cases[] = {{nullptr, false}, {"1", true}, {"10", true}, {"0", false}, {"yes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // A null value stands for the variable being absent; setenv needs a real string, so that case
    // removes it instead.
    if (c.value)
      setenv("VEZ_NAV_ALWAYS", c.value, 1);
    else
      unsetenv("VEZ_NAV_ALWAYS");
    auto m = make_model(nullptr, nullptr);
    // Starts as the opposite of the expected value, so a run whose step never sampled ImGui fails
    // instead of passing by chance.
    bool always = !c.want;
    run(m.get(), [&](LoopDriver&, LauncherModel*, int pass) {
      always = ImGui::GetIO().ConfigNavCursorVisibleAlways;
      return pass < 1;
    });
    EXPECT_EQ(always, c.want);
  }
  // The environment belongs to the whole process, so the last case's value is removed before other
  // tests run.
  unsetenv("VEZ_NAV_ALWAYS");
}

// Two workers are tried: one that stops when its report says so, and one that carries on until the
// test releases it. In both cases the loop has to keep drawing the modal, wait for the worker to
// return, and then leave with 2.
TEST_F(LoopWindow, ClosingDuringAModJobWaitsForTheWorker) {
  struct Case {
    bool honours_cancel;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.honours_cancel);
    SlowMods mods;
    mods.honours_cancel = c.honours_cancel;
    auto m = make_model(nullptr, &mods.table);
    bool modal_seen = false, closing_seen = false, cancel_button = false;
    // quit_pass is -1 until the quit is pushed, which makes the push happen once and separates the
    // passes before it from those after it.
    int quit_pass = -1, modal_passes_after_quit = 0;
    int r = run(m.get(), [&](LoopDriver& d, LauncherModel* model, int pass) {
      bool modal = d.window_open("Preparing game##launch_commit");
      if (modal) modal_seen = true;
      // Waits for the modal, its Cancel button and a worker that is really inside commit_run. A
      // quit pushed earlier could end the run before there was a job to wait for.
      if (modal && quit_pass < 0 && mods.job_running && d.item("Cancel")) {
        cancel_button = true;
        d.quit();
        quit_pass = pass;
        return true;
      }
      if (quit_pass >= 0 && modal) {
        ++modal_passes_after_quit;
        // The pending close cancels the job through its report.
        if (kui_mod_commit_job() && kui_mod_commit_job()->head.cancel_requested) closing_seen = true;
        // The worker that ignores cancellation is let go on the fifth modal pass after the quit.
        // Until then the modal has to stay up, which shows that the loop neither blocks on the
        // worker nor leaves without it.
        if (!c.honours_cancel && modal_passes_after_quit == 5) mods.release = true;
      }
      // Holds on every pass that gets this far: the launcher must not have decided to leave while
      // the job is still open.
      EXPECT_EQ(model->exit_request, 0);
      return pass < 600;
    });
    EXPECT_TRUE(modal_seen);
    EXPECT_TRUE(cancel_button);
    EXPECT_TRUE(closing_seen);
    EXPECT_GE(quit_pass, 0);
    // In the second case the released job returns 1, a success, yet the result is still 2: the
    // close takes precedence over the launch the job was preparing.
    EXPECT_EQ(r, 2);
    EXPECT_EQ(mods.job_calls.load(), 1);
    EXPECT_FALSE(mods.job_running.load());
    // Set by the worker itself, so the cancel request really crossed over to its thread in both
    // cases.
    EXPECT_TRUE(mods.saw_cancel.load());
    // The close skipped the job's outcome: no message, the view unchanged.
    EXPECT_STREQ(m->mods_status, "");
    EXPECT_EQ(m->view, 0);
    EXPECT_LT(driver_.passes(), 600);
  }
}

// A background-preparing provider whose preparation fails on its worker, and
// whose next check refuses with another text.
struct RefusingMods {
  KestrelLauncherCModProvider table{};
  std::atomic<uintptr_t> token{7};
  std::atomic<int> check_answer{0};
  // last_error hands out this buffer directly, so rewriting it changes what the next call reports.
  char error[64] = "stale worker error";
  RefusingMods() {
    table.user_data = this;
    table.flags.background_commit = 1;
    table.commit = [](void*, const char*) { return 1; };
    table.prepare_check = [](void* u, const char*) { return static_cast<RefusingMods*>(u)->check_answer.load(); };
    table.prepare_token = [](void* u) -> uintptr_t { return static_cast<RefusingMods*>(u)->token.load(); };
    table.last_error = [](void* u) -> const char* { return static_cast<RefusingMods*>(u)->error; };
    table.commit_run = [](void*, const char*, KuiModProgressFn, void*) { return 0; };
    table.prepare_run = table.commit_run;
  }
};

// A refused check shows its own reason on the Mods view, not what an earlier
// worker left behind.
TEST_F(LoopWindow, ARefusedPreparationShowsItsOwnReason) {
  RefusingMods mods;
  auto m = make_model(nullptr, &mods.table);
  std::string first, second;
  // An empty first marks the wait for the worker's failure, a filled one the wait for the refusal.
  // If either text never appears the run ends at 300 passes and the comparisons below fail.
  run(m.get(), [&](LoopDriver&, LauncherModel* model, int pass) {
    if (first.empty() && model->mods_status[0]) {
      first = model->mods_status;
      EXPECT_EQ(model->view, 4);
      // The new text and the refusing answer are in place before the token changes, so a check set
      // off by the new token finds both.
      snprintf(mods.error, sizeof mods.error, "fresh refusal");
      mods.check_answer = 2;
      mods.token = 8;  // the provider's state changed: check again
      // Clearing the shown text lets the next non-empty one be recognised as new; otherwise the
      // first message would be read again as the second.
      model->mods_status[0] = 0;
    } else if (!first.empty() && model->mods_status[0]) {
      second = model->mods_status;
      return false;
    }
    return pass < 300;
  });
  EXPECT_EQ(first, "stale worker error");
  EXPECT_EQ(second, "fresh refusal");
}

// A mods provider with one feature whose one option is a key binding; the
// values the launcher sets are logged.
struct BindingMods {
  KestrelLauncherCModProvider table{};
  // Copied into the option each time the launcher asks for it, so a test sets it before the run to
  // choose whether the wheel may be bound.
  bool wheel = false;
  std::string value = "none,none,none";
  std::vector<std::string> sets;
  BindingMods() {
    table.user_data = this;
    table.feature_count = [](void*) { return 1; };
    table.feature_get = [](void*, int i, KestrelLauncherCModFeature* f) {
      // Zero means there is no such feature; index 0 is the single one, in line with
      // feature_count.
      if (i != 0) return 0;
      strcpy(f->id, "controls");
      strcpy(f->package_id, "title.controls");
      strcpy(f->name, "Extra controls");
      f->enabled = 1;
      f->option_count = 1;
      return 1;
    };
    table.feature_enable = [](void*, const char*, const char*, int) { return 1; };
    table.feature_option_get = [](void* u, const char* pkg, const char* feature, int j, KestrelLauncherCModOption* o) {
      auto& b = *static_cast<BindingMods*>(u);
      // strcmp gives non-zero on a difference, so anything but option 0 of this package and
      // feature is refused.
      if (j != 0 || strcmp(pkg, "title.controls") || strcmp(feature, "controls")) return 0;
      strcpy(o->key, "jump");
      strcpy(o->label, "Jump");
      snprintf(o->value, sizeof o->value, "%s", b.value.c_str());
      o->type = 4;
      int32_t w = b.wheel ? 1 : 0;
      // The wheel flag is a 32-bit integer four bytes into the option's reserved area; memcpy
      // writes it there without needing alignment.
      memcpy(o->reserved + 4, &w, sizeof w);
      return 1;
    };
    table.feature_set_option = [](void* u, const char* pkg, const char* feature, const char* option,
                                  const char* value) {
      auto& b = *static_cast<BindingMods*>(u);
      // Logged as package/feature/option=value, for example title.controls/controls/jump=key:4
      // after the A key.
      b.sets.push_back(std::string(pkg) + "/" + feature + "/" + option + "=" + value);
      // Kept so that the launcher reads back what it stored the next time it fetches the option.
      b.value = value;
      return 1;
    };
  }
};

TEST_F(LoopWindow, BindingFieldCapturesKeysButtonsAndTheWheel) {
  // The stored text carries SDL's own numbers: SDL_SCANCODE_A is 4 and SDL_BUTTON_RIGHT is 3,
  // hence key:4 and mouse:3. Escape, a repeat and a refused wheel all store nothing; the stops
  // column separates escape, which ends the listening, from the other two.
  struct Case {
    const char* what;
    bool wheel_allowed;
    std::function<void(LoopDriver&)> input;
    const char* want;  // null: nothing stored, still listening
    bool stops;
  } cases[] = {
      {"escape", false, [](LoopDriver& d) { d.key(SDL_SCANCODE_ESCAPE, true); }, "", true},
      {"A key", false, [](LoopDriver& d) { d.key(SDL_SCANCODE_A, true); }, "key:4", true},
      {"repeat", false, [](LoopDriver& d) { d.key(SDL_SCANCODE_A, true, true); }, nullptr, false},
      {"right button", false, [](LoopDriver& d) { d.button(SDL_BUTTON_RIGHT, true); }, "mouse:3", true},
      {"wheel refused", false, [](LoopDriver& d) { d.wheel(1); }, nullptr, false},
      {"wheel allowed", true, [](LoopDriver& d) { d.wheel(-1); }, "wheel:down", true},
  };
  // Answers that the keyboard focus is held, so the capture does not depend on what the X server
  // reports for the window.
  KuiKeyboardFocus focus{nullptr, [](void*) { return true; }};
  kui_set_keyboard_focus_query(&focus);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BindingMods mods;
    mods.wheel = c.wheel_allowed;
    auto m = make_model(nullptr, &mods.table);
    m->view = KUI_VIEW_MODS;
    int stage = 0, wait = 0;
    bool listened = false;
    run(m.get(), [&](LoopDriver& d, LauncherModel*, int pass) {
      if (pass > 400) return false;
      const ItemBox* field = d.item("Add...");
      // Stage 0 clicks the field once it is drawn, stage 1 waits up to 20 passes for it to listen
      // and then sends the input, and stage 2 leaves a few passes for the input to be routed and
      // stored.
      if (stage == 0) {
        if (!field) return true;
        d.click(*field);
        stage = 1;
        return true;
      }
      if (stage == 1) {
        if (!kui_binding_field_capture.listening) return ++wait < 20;
        listened = true;
        c.input(d);
        stage = 2;
        wait = 0;
        return true;
      }
      return ++wait < 6;
    });
    EXPECT_TRUE(listened);
    if (c.want && c.want[0]) {
      // Exactly one entry: the captured input is stored once, even though the loop runs on for
      // several passes.
      ASSERT_EQ(mods.sets.size(), 1u);
      EXPECT_EQ(mods.sets[0], std::string("title.controls/controls/jump=") + c.want);
    } else {
      EXPECT_TRUE(mods.sets.empty());
    }
    // Escape and a result end the listening; a repeat or a refused wheel do not.
    EXPECT_EQ(kui_binding_field_capture.listening == 0, c.stops);
  }
  // The query object is local to this test, so it is withdrawn before it goes out of scope.
  kui_set_keyboard_focus_query(nullptr);
}

// A field that leaves the screens while it listens (the view changed with
// the gamepad) stops listening before the next events: a key pressed on the
// other view is not taken, and nothing is stored on the way back.
TEST_F(LoopWindow, ABindingFieldNoLongerDrawnTakesNoInput) {
  KuiKeyboardFocus focus{nullptr, [](void*) { return true; }};
  kui_set_keyboard_focus_query(&focus);
  BindingMods mods;
  auto m = make_model(nullptr, &mods.table);
  m->view = KUI_VIEW_MODS;
  int stage = 0, wait = 0;
  bool listened = false, key_reached_screens = false;
  run(m.get(), [&](LoopDriver& d, LauncherModel* model, int pass) {
    if (pass > 400) return false;
    if (stage == 0) {
      const ItemBox* field = d.item("Add...");
      if (!field) return true;
      d.click(*field);
      stage = 1;
      return true;
    }
    if (stage == 1) {
      if (!kui_binding_field_capture.listening) return ++wait < 20;
      listened = true;
      // The view is changed while the field is still listening, with no input event that could
      // itself end the capture.
      model->view = KUI_VIEW_CONTROLLER;
      stage = 2;
      wait = 0;
      return true;
    }
    if (stage == 2) {
      // Lets two passes go by without the field before the key is pressed, so the launcher has had
      // the chance to notice that it is gone.
      if (++wait < 3) return true;
      d.key(SDL_SCANCODE_A, true);
      stage = 3;
      wait = 0;
      return true;
    }
    if (stage == 3) {
      if (++wait < 3) return true;
      // Read three passes after the press. The key is never released, so ImGui still reports it as
      // down if the event got through to it.
      key_reached_screens = ImGui::IsKeyDown(ImGuiKey_A);
      // Going back draws the field again; a capture that had merely been paused would show up now
      // as a stored value or as a non-zero listening flag.
      model->view = KUI_VIEW_MODS;
      stage = 4;
      wait = 0;
      return true;
    }
    return ++wait < 6;
  });
  EXPECT_TRUE(listened);
  EXPECT_TRUE(key_reached_screens) << "the key went to the view shown";
  EXPECT_EQ(kui_binding_field_capture.listening, 0u);
  // GoogleTest evaluates the streamed message only when the check fails, so sets[0] is read only
  // when there is an entry.
  EXPECT_TRUE(mods.sets.empty()) << mods.sets[0];
  kui_set_keyboard_focus_query(nullptr);
}

// Escape while auto map listens cancels the capture and ends the whole
// sequence: no later control starts listening.
TEST_F(LoopWindow, EscapeStopsAutoMap) {
  // The auto map state is global to the process; it is reset here and again at the end so that
  // neither an earlier test nor a later one sees leftovers.
  kui_auto_map_reset();
  auto m = make_model(nullptr, nullptr);
  m->view = KUI_VIEW_CONTROLLER;
  m->settings.f.SourceP[0] = 1;
  int stage = 0, wait = 0;
  bool listened = false, relistened = false;
  run(m.get(), [&](LoopDriver& d, LauncherModel* model, int pass) {
    if (pass > 400) return false;
    if (stage == 0) {
      const ItemBox* start = d.item("Auto Map All");
      if (!start) return true;
      d.click(*start);
      stage = 1;
      return true;
    }
    if (stage == 1) {
      // Escape must not be sent before a capture is active, or it would be handled as an ordinary
      // key.
      if (!model->capture_active) return ++wait < 20;
      listened = true;
      d.key(SDL_SCANCODE_ESCAPE, true);
      stage = 2;
      wait = 0;
      return true;
    }
    if (stage == 2) {
      // The release follows one pass after the press, so Escape is not still held while the test
      // watches for another capture.
      d.key(SDL_SCANCODE_ESCAPE, false);
      stage = 3;
      return true;
    }
    // Accumulates over the remaining passes, so even a capture that was active for a single pass
    // is remembered.
    relistened = relistened || model->capture_active;
    return ++wait < 8;
  });
  EXPECT_TRUE(listened);
  EXPECT_FALSE(relistened);
  // Read before the reset below, so the -1 comes from the escape and not from the test's own
  // clean-up.
  EXPECT_EQ(kui_auto_map_state().step, -1);
  kui_auto_map_reset();
}

TEST_F(LoopWindow, GamepadButtonsReachNavigation) {
  SDL_VirtualJoystickDesc desc;
  // Clears the description and records its size for SDL, so it has to come before the fields are
  // filled in.
  SDL_INIT_INTERFACE(&desc);
  // Declares the device a gamepad, so that SDL maps its buttons to the standard gamepad layout.
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "Virtual pad";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  // The button setter works on an opened joystick, not on an instance id.
  SDL_Joystick* joy = SDL_OpenJoystick(id);
  ASSERT_NE(joy, nullptr);
  auto m = make_model(nullptr, nullptr);
  KuiGamepadInfo listed{};  // the pad's row the controller screens read
  int listed_count = 0;
  run(m.get(), [&](LoopDriver&, LauncherModel*, int pass) {
    // The button is held from pass 3 to pass 5, so at least one pass polls it while it is down.
    // SDL applies a virtual state at its next joystick update, not at this call.
    if (pass == 3) SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_SOUTH, true);
    if (pass == 5) SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_SOUTH, false);
    // The row is copied out on each pass, found by instance id because other pads could be listed
    // too. The checks after the run use that copy.
    const KuiGamepadInfo* rows = kui_connected_gamepads(&listed_count);
    for (int i = 0; i < listed_count; ++i)
      if (rows[i].instance_id == id) listed = rows[i];
    return pass < 10;
  });
  EXPECT_TRUE(kui_gamepad_navigation_seen());
  // Each pass hands the refreshed gamepad rows to the screens as they are.
  EXPECT_EQ(listed.instance_id, id);
  EXPECT_STREQ(listed.name, "Virtual pad");
  // A GUID of 16 bytes is written as 32 hexadecimal digits; strnlen keeps the count inside the
  // array even if no terminator follows.
  EXPECT_EQ(strnlen(listed.guid, sizeof listed.guid), 32u);
  // The handle is closed before the device behind it is detached.
  SDL_CloseJoystick(joy);
  SDL_DetachVirtualJoystick(id);
}

}  // namespace

namespace {

// Replaces a file of the same name. The path is returned even if the file could not be opened, so
// such a failure shows up later, in what the launcher makes of the path.
std::string write_file(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

// One MiB in which byte i is i*7 + seed + i/2048, modulo 256. With seed 3, byte 0 is 3, byte 1 is
// 10 and byte 2048 is 4. Two different seeds differ in every byte, which gives the tests a
// matching and a non-matching ROM of the same size.
std::vector<uint8_t> pattern_rom(uint8_t seed) {
  std::vector<uint8_t> rom(1 << 20);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 11));
  return rom;
}

// A snes host whose build names one ROM by its CRC-32.
std::unique_ptr<LauncherModel> model_for_rom(uint32_t crc, KestrelLauncherCModProvider* mods = nullptr) {
  LauncherHostConfig host{};
  host.build_crc32 = crc;
  host.build_crc32_known = 1;
  host.mod_provider = mods;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  return m;
}

TEST_F(LoopWindow, RomChosenInTheBuiltInBrowserIsVerifiedAndPlayed) {
  std::string dir = screens_test::make_temp_dir("loop_rom");
  std::vector<uint8_t> rom = pattern_rom(3);
  std::string good = write_file(dir, "game.sfc", rom);
  // The hint names a file beside the good one, with other bytes than the expected CRC. Taking the
  // hint itself as the choice would therefore not verify, and the path check at the end would
  // fail.
  std::string hint = write_file(dir, "other.sfc", pattern_rom(9));
  // Zero is zlib's starting value, so this is the plain CRC-32 of the whole file.
  uint32_t crc = static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size())));
  setenv("KESTREL_UI_BUILTIN_FILE_PICKER", "1", 1);
  setenv("RECOMP_DISC_HINT", hint.c_str(), 1);
  auto m = model_for_rom(crc);
  // Neither the hint nor the files on disk may select a ROM on their own; the selection has to
  // come from the clicks below.
  ASSERT_FALSE(m->image_selected);
  // Each pass works on one stage and clicks at most one item, so the launcher gets a frame to
  // react before the next item is looked for.
  enum { kBrowse, kRow, kUse, kVerdict, kPlay, kDone } stage = kBrowse;
  bool play_was_disabled = false, play_enabled_after = false, verdict_drawn = false;
  int wait = 0;
  int r = run(m.get(), [&](LoopDriver& d, LauncherModel* model, int pass) {
    if (pass > 500) return false;
    switch (stage) {
      case kBrowse:
        // Rewritten on each browsing pass, so the value that counts is from the pass in which the
        // browse button was clicked.
        if (const ItemBox* play = d.item("##play")) play_was_disabled = (play->item_flags & ImGuiItemFlags_Disabled) != 0;
        if (const ItemBox* b = d.item("Browse For ROM")) {
          d.click(*b);
          stage = kRow;
        }
        return true;
      case kRow:
        if (const ItemBox* row = d.item("game.sfc")) {
          d.click(*row);
          stage = kUse;
        }
        return true;
      case kUse:
        if (const ItemBox* use = d.item("Use selected file")) {
          if (++wait < 3) return true;  // the row's choice shows in the name field first
          d.click(*use);
          stage = kVerdict;
          wait = 0;
        }
        return true;
      case kVerdict:
        // The wait counter is shared by both parts of this stage: the selection has to arrive
        // within 60 passes, and the verdict and an enabled PLAY before the counter reaches 120.
        if (!model->image_selected) return ++wait < 60;
        if (d.drew_text("ROM verified")) verdict_drawn = true;
        if (const ItemBox* play = d.item("##play")) {
          play_enabled_after = (play->item_flags & ImGuiItemFlags_Disabled) == 0;
          // PLAY is clicked only after the verdict text has also been seen, because the launch
          // ends the run and there would be no later frame to look at.
          if (play_enabled_after && verdict_drawn) {
            d.click(*play);
            stage = kPlay;
          }
        }
        return ++wait < 120;
      case kPlay:
      case kDone:
        // No more input is sent. Apart from the bound of 500 passes the launch alone ends the run,
        // and the result of 1 confirms that it did.
        return true;  // the launch ends the loop
    }
    return true;
  });
  unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  unsetenv("RECOMP_DISC_HINT");
  EXPECT_TRUE(play_was_disabled);
  EXPECT_TRUE(verdict_drawn);
  EXPECT_TRUE(play_enabled_after);
  EXPECT_STREQ(m->image_path, good.c_str());
  EXPECT_EQ(m->image_status, 1u);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(m->exit_request, 1);
}

// A desktop dialog runs to its end inside the pass that opened it. The fake
// zenity below marks that it is open and waits for the test to send it the
// path to print: meanwhile the launcher draws no frame and takes nothing off
// its event queue, and the frame of that same pass already has the printed
// path picked. A file of a type the pick does not take gets the warning box,
// on the loop's own thread, and nothing is picked.
TEST_F(LoopWindow, ADesktopDialogHoldsTheLoopUntilItsProgramEnds) {
  std::string dir = screens_test::make_temp_dir("loop_dialog");
  std::vector<uint8_t> rom = pattern_rom(4);
  std::string good = write_file(dir, "game.sfc", rom);
  std::string notes = write_file(dir, "notes.txt", {1, 2, 3});
  std::string bin = dir + "/bin", open_mark = dir + "/open", answer = dir + "/answer";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // Opening a FIFO for reading blocks until a writer opens it. This is what keeps the fake dialog
  // open until the test answers.
  ASSERT_EQ(mkfifo(answer.c_str(), 0600), 0);
  {
    std::ofstream script(bin + "/zenity");
    // The script creates the mark file first, then blocks on reading one line from the FIFO, and
    // finally prints that line on its standard output, as the real program does with a chosen
    // path.
    script << "#!/bin/sh\n: > '" << open_mark << "'\nread path < '" << answer << "'\nprintf '%s\\n' \"$path\"\n";
  }
  ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // The directory with the fake comes first, so it is found before any installed zenity.
  setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  // With both variables gone nothing here names a desktop, whatever session the tests are started
  // from.
  unsetenv("XDG_SESSION_DESKTOP");
  unsetenv("XDG_CURRENT_DESKTOP");
  // Records how often the warning box was asked for and on which thread.
  struct Box {
    int count = 0;
    std::thread::id thread;
  } box;
  KuiPickerUi ui{&box, [](void* u, const char*, const char*) {
                   Box* b = static_cast<Box*>(u);
                   ++b->count;
                   b->thread = std::this_thread::get_id();
                 }};
  kui_picker_set_ui(&ui);
  // Reserves an event type of its own, so its presence in the queue can be tested without
  // confusing it with SDL's events.
  const Uint32 probe = SDL_RegisterEvents(1);
  uint32_t crc = static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size())));

  struct Case {
    const std::string* printed;
    bool picked;
  } cases[] = {{&notes, false}, {&good, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.printed);
    // Removes the previous case's mark; otherwise the helper thread would believe that this case's
    // dialog was already open.
    unlink(open_mark.c_str());
    box = Box();
    // The atomics are used by both threads while the run is going. The two plain variables below
    // are written by the helper thread and read only after it has been joined.
    std::atomic<int> frames{0};
    std::atomic<bool> dialog_seen{false}, answered{false}, loop_over{false};
    int frames_while_open = -1;
    bool probe_left_queued = false;
    // Plays the user: waits for the dialog's mark, measures for 300 ms whether the loop is still
    // moving, and then sends the path.
    std::thread dialog_user([&] {
      while (!loop_over && access(open_mark.c_str(), F_OK) != 0) SDL_Delay(5);
      // Returns without touching the FIFO, because opening it for writing with no reader would
      // block this thread and then the join.
      if (access(open_mark.c_str(), F_OK) != 0) return;  // the loop ended without a dialog
      dialog_seen = true;
      SDL_Event e{};
      e.type = probe;
      // A loop that was still running would take this event off the queue, so finding it there
      // afterwards shows that nothing was drained.
      SDL_PushEvent(&e);
      const int before = frames;
      SDL_Delay(300);  // a loop that went on would have drawn and drained by now
      frames_while_open = frames - before;
      probe_left_queued = SDL_HasEvent(probe);
      // Set before the path is sent, so the first step after the dialog returns already sees it.
      // Set afterwards, it could be missed by exactly the frame the test wants to examine.
      answered = true;
      // The temporary stream closes at the end of the statement, which flushes the line and lets
      // the script's read finish.
      std::ofstream(answer) << *c.printed << "\n";
    });
    auto m = model_for_rom(crc);
    std::thread::id loop_thread;
    bool clicked = false, picked_in_that_frame = false, after_seen = false;
    run(m.get(), [&](LoopDriver& d, LauncherModel* model, int pass) {
      loop_thread = std::this_thread::get_id();
      ++frames;
      // The first step after the answer looks at the model at once and ends the run, so a pick
      // that arrived a pass later would count as missing.
      if (answered && !after_seen) {
        after_seen = true;
        picked_in_that_frame = model->image_selected;
        return false;
      }
      if (pass > 300) return false;
      if (!clicked)
        if (const ItemBox* b = d.item("Browse For ROM")) {
          d.click(*b);
          clicked = true;
        }
      return true;
    });
    // Must come before the join: without a dialog the helper thread waits for this flag.
    loop_over = true;
    dialog_user.join();
    EXPECT_TRUE(clicked);
    ASSERT_TRUE(dialog_seen);
    EXPECT_EQ(frames_while_open, 0);
    EXPECT_TRUE(probe_left_queued);
    EXPECT_TRUE(after_seen);
    EXPECT_EQ(picked_in_that_frame, c.picked);
    EXPECT_EQ(m->image_selected, c.picked);
    if (c.picked) {
      EXPECT_EQ(std::string(m->image_path), good);
      EXPECT_EQ(box.count, 0);
    } else {
      EXPECT_EQ(box.count, 1);
      // The warning has to be raised on the thread that runs the loop, not on a helper thread that
      // watches the dialog.
      EXPECT_EQ(box.thread, loop_thread);
    }
  }
  // Takes back the pointer to the local ui object, then the original search path, as both would
  // outlive the test.
  kui_picker_set_ui(nullptr);
  setenv("PATH", old_path.c_str(), 1);
}

// Content imports the host reports as running or under review.
struct ContentState {
  KestrelLauncherCContentProvider table{};
  // As the steps below use it, 4 is a review waiting for an answer, 1 a running import and 0
  // nothing in progress.
  int state = 0;
  ContentState() {
    table.user_data = this;
    table.installed_count = [](void*) { return 0; };
    table.installed_get = [](void*, int, KestrelLauncherCInstalledContent*) { return 0; };
    table.status = [](void* u, ContentImportStatus* s) {
      s->state = static_cast<ContentState*>(u)->state;
      return 1;
    };
  }
};

TEST_F(LoopWindow, PlayTooltipNamesTheFirstBlockerInOrder) {
  std::vector<uint8_t> rom = pattern_rom(5);
  uint32_t crc = static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size())));
  std::string dir = screens_test::make_temp_dir("loop_blockers");
  // Made with seed 6 while the model expects the CRC of seed 5, so selecting it gives the last
  // blocker, a ROM that is not recognised.
  std::string wrong = write_file(dir, "wrong.sfc", pattern_rom(6));
  ContentState content;
  // Every blocker at once, then each removed in turn: the tooltip follows the order.
  struct Step {
    // The text expected while this blocker is the first one left; clear then removes the blocker,
    // or swaps it for the next one. The last step has no clear, as nothing follows it.
    const char* want;
    std::function<void(LauncherModel*)> clear;
  } steps[] = {
      {"Select the common key in Settings first.", [](LauncherModel* m) { m->console_key_needed = false; }},
      {"Complete or cancel the content review first.", [&](LauncherModel*) { content.state = 1; }},
      {"Wait for the current import to finish.", [&](LauncherModel*) { content.state = 0; }},
      {"Select a valid ROM first", [&](LauncherModel* m) { kui_select_rom(m, wrong.c_str()); }},
      {"ROM not recognized", nullptr},
  };
  auto m = model_for_rom(crc);
  m->host.content_provider = &content.table;
  // Every blocker is active from the start: the key is missing, the review is pending and no ROM
  // is selected.
  m->console_key_needed = true;
  content.state = 4;
  size_t step = 0;
  int hovered_frames = 0;
  std::vector<std::string> seen;
  run(m.get(), [&](LoopDriver& d, LauncherModel* model, int pass) {
    if (pass > 400 || step >= std::size(steps)) return false;
    const ItemBox* play = d.item("##play");
    if (!play) return true;
    ImVec2 c = play->centre();
    // The pointer is put back over the button on each pass, because a finished step moves it away.
    d.move(c.x, c.y);
    // This is the name ImGui gives its first tooltip window.
    if (!d.window_open("##Tooltip_00")) return true;
    // The budget of 200 passes is shared by all the steps, so a text that never appears ends the
    // run and leaves seen too short.
    if (!d.drew_text(steps[step].want)) return ++hovered_frames < 200;
    seen.push_back(steps[step].want);
    EXPECT_NE(play->item_flags & ImGuiItemFlags_Disabled, 0);
    // An empty std::function throws when it is called, hence the test before the call.
    if (steps[step].clear) steps[step].clear(model);
    ++step;
    d.move(-50, -50);  // leave so the next tooltip is drawn anew
    return true;
  });
  ASSERT_EQ(seen.size(), std::size(steps));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], steps[i].want);
}

TEST_F(LoopWindow, ShoulderButtonsStepThePlayerTabs) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "Shoulder pad";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* joy = SDL_OpenJoystick(id);
  ASSERT_NE(joy, nullptr);
  auto m = make_model(nullptr, nullptr);
  // Bits 0 and 1 stand for two players; the check below confirms that they give two tabs.
  m->host.player_mask = 0x3;  // two player tabs
  ASSERT_EQ(kui_player_tab_count(m.get()), 2);
  // Starting from tab 0, right goes to 1 and right again wraps to 0; left then wraps to 1 and left
  // again returns to 0. Each result depends on the press before it.
  struct Press {
    SDL_GamepadButton button;
    int want_tab;
  } presses[] = {{SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 1},
                 {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0},
                 {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 1},
                 {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0}};
  size_t next = 0;
  // held is -1 while no button is down and 0 while one is; wait counts the passes since the press.
  int held = -1, wait = 0;
  std::vector<int> tabs;
  run(m.get(), [&](LoopDriver& d, LauncherModel* model, int pass) {
    if (pass > 600 || next >= std::size(presses)) return false;
    if (pass < 3 || !d.item("##tab")) return true;
    if (held < 0) {
      SDL_SetJoystickVirtualButton(joy, presses[next].button, true);
      held = 0;
      wait = 0;
      return true;
    }
    // The button stays down until the wanted tab shows or 30 passes have gone by. The tab is
    // recorded either way, so a missing step is reported with the tab that was really selected.
    if (kui_selected_player_tab(model) == presses[next].want_tab || ++wait > 30) {
      tabs.push_back(kui_selected_player_tab(model));
      SDL_SetJoystickVirtualButton(joy, presses[next].button, false);
      ++next;
      held = -1;
      // Applies the release now. Set and replaced between two updates, a release followed by a
      // press of the same button would never be seen, and the second press would have no edge.
      for (int i = 0; i < 3; ++i) SDL_UpdateJoysticks();
    }
    return true;
  });
  SDL_CloseJoystick(joy);
  SDL_DetachVirtualJoystick(id);
  ASSERT_EQ(tabs.size(), std::size(presses));
  for (size_t i = 0; i < tabs.size(); ++i) EXPECT_EQ(tabs[i], presses[i].want_tab) << i;
}

}  // namespace

namespace {

TEST_F(LoopWindow, DashboardInTheWindow) {
  std::string dir = screens_test::make_temp_dir("loop_dash");
  std::vector<uint8_t> rom = pattern_rom(11);
  std::string path = write_file(dir, "Starward Saga.sfc", rom);
  uint32_t crc = static_cast<uint32_t>(crc32(0, rom.data(), static_cast<uInt>(rom.size())));
  // A provider with every callback null: the model has a mods table, but one that offers nothing.
  static KestrelLauncherCModProvider mods{};
  auto m = model_for_rom(crc, &mods);
  snprintf(m->title, sizeof m->title, "Starward Saga");
  // The file matches the CRC given to the model, so its status is 1 and PLAY is drawn enabled,
  // which the colour check at the end relies on.
  kui_select_rom(m.get(), path.c_str());
  ASSERT_EQ(m->image_status, 1u);
  std::vector<uint8_t> pixels;
  ItemBox play{}, settings{};
  bool have = false;
  run(m.get(), [&](LoopDriver& d, LauncherModel*, int pass) {
    // Leaves the first passes for the window and the layout to settle before anything is measured.
    if (pass < 6) return true;
    const ItemBox* p = d.item("##play");
    const ItemBox* s = d.item("Settings");
    if (!p || !s) return pass < 60;
    // Copied, because the boxes are examined after the run has ended.
    play = *p;
    settings = *s;
    pixels.assign(static_cast<size_t>(kW) * kH * 4, 0);
    glReadBuffer(GL_BACK);
    // Rows are packed with no padding, which matches the tight buffer of kW * kH * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    have = true;
    return false;
  });
  ASSERT_TRUE(have);
  // Top row first.
  std::vector<uint8_t> flipped(pixels.size());
  // OpenGL returns the bottom row first, while ImGui's coordinates start at the top: row 0 of the
  // copy comes from row 759 of the read-back.
  for (int y = 0; y < kH; ++y) memcpy(&flipped[y * kW * 4], &pixels[(kH - 1 - y) * kW * 4], kW * 4);
  // Optional: the frame is saved as a PNG only when the variable names a file, and the checks run
  // regardless.
  if (const char* out = getenv("LOOP_SCREENSHOT")) stbi_write_png(out, kW, kH, 4, flipped.data(), kW * 4);
  EXPECT_FLOAT_EQ(play.width(), 210);
  EXPECT_FLOAT_EQ(play.height(), 46);
  EXPECT_GT(play.x1, kW - 40);  // right-aligned in the window's content
  EXPECT_LT(settings.y0, 60);   // the navigation sits in the header
  // The enabled PLAY button is filled in the theme's accent colour.
  auto at = [&](float x, float y) {
    // Four bytes per pixel. The coordinates are cut to whole pixels before the multiplication, so
    // a fractional position cannot shift the byte offset.
    const uint8_t* p = &flipped[(static_cast<int>(y) * kW + static_cast<int>(x)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Sampled a little way in from the button's top left corner, past its edge.
  std::array<int, 3> fill = at(play.x0 + 12, play.y0 + 6);
  const LauncherColor& a = theme_.accent;
  // The theme's channels run from 0 to 1 and the pixels from 0 to 255; a difference of up to 24
  // levels is accepted.
  EXPECT_NEAR(fill[0], a.r * 255, 24);
  EXPECT_NEAR(fill[1], a.g * 255, 24);
  EXPECT_NEAR(fill[2], a.b * 255, 24);
}

}  // namespace

namespace {

// The host's netplay hooks, logging the saves that reach them.
struct ShareLog {
  std::vector<std::string> shared;
  // The first two are reported to the launcher as the host's state; answer is what the share hook
  // returns, 0 being a refusal.
  int transfer = 0, busy = 0, answer = 1;
  // Filled in member order: the user pointer, then the transfer, busy and share hooks. The table
  // points back at this object, so a copied ShareLog would still log into the original.
  KestrelLauncherCNetplayHooks table{this, [](void* u) { return of(u).transfer; },
                                     [](void* u) { return of(u).busy; },
                                     [](void* u, const char* path) {
                                       of(u).shared.push_back(path);
                                       return of(u).answer;
                                     }};
  static ShareLog& of(void* u) { return *static_cast<ShareLog*>(u); }
};

TEST_F(LoopWindow, SaveDroppedOnTheLobbyGoesStraightToTheHostsHooks) {
  struct Case {
    const char* what;
    int view;
    const char* file;
    bool in_room, hooks;
    int transfer, busy, answer;
    // Whether the path is expected to reach the share hook. A refusal by the host still counts,
    // because the hook was called.
    bool shared;
  } cases[] = {
      {"lobby, upper-case .SRM", 7, "/saves/Starward Saga.SRM", true, true, 0, 0, 1, true},
      {"lobby, .sav the host refuses", 7, "/saves/slot.Sav", true, true, 0, 0, 0, true},
      {"lobby, not a save", 7, "/saves/notes.txt", true, true, 0, 0, 1, false},
      {"lobby, a transfer running", 7, "/saves/slot.srm", true, true, 1, 0, 1, false},
      {"lobby, hooks busy", 7, "/saves/slot.srm", true, true, 0, 1, 1, false},
      {"lobby, no hook table from the host", 7, "/saves/slot.srm", true, false, 0, 0, 1, false},
      {"lobby, not in a room", 7, "/saves/slot.srm", false, true, 0, 0, 1, false},
      {"dashboard", 0, "/saves/Starward Saga.srm", true, true, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::FakeNet net;
    net.offer_all();
    net.connected = 1;
    // The unary plus turns each lambda into a function pointer. The two lambdas have different
    // types, and without it the conditional would have no common type.
    net.set(16, c.in_room ? +[](void*) { return 1; } : +[](void*) { return 0; });
    ShareLog log;
    log.transfer = c.transfer;
    log.busy = c.busy;
    log.answer = c.answer;
    auto m = make_model(&net.table, nullptr, true, c.hooks ? &log.table : nullptr);
    // Owns the text for the whole run, longer than the pass that pushes the drop.
    std::string path = c.file;
    bool asked = false;
    int dropped_at = -1;
    size_t shared_next_pass = 0;
    run(m.get(), [&](LoopDriver& d, LauncherModel* lm, int pass) {
      if (d.window_open("Share this save?")) asked = true;
      if (pass == 3) {
        // The frame keeps the lobby view exactly while in a room; the view is
        // set here so that the next pass routes the drop in the case's view.
        lm->view = LauncherView(c.view);
        d.drop(path.c_str());
        dropped_at = pass;
      } else if (dropped_at >= 0 && pass == dropped_at + 1) {
        // Taken exactly one pass after the drop, to show that the hook was called while the event
        // was being routed and not some frames later.
        shared_next_pass = log.shared.size();
      }
      return pass < 12;
    });
    EXPECT_FALSE(asked) << "no question comes between the drop and the hooks";
    EXPECT_EQ(shared_next_pass, c.shared ? 1u : 0u);
    // Checked again after the remaining passes: the path must not be sent a second time, not even
    // after the host has refused it.
    EXPECT_EQ(log.shared.size(), c.shared ? 1u : 0u);
    if (c.shared && !log.shared.empty()) EXPECT_EQ(log.shared[0], path);
  }
}

}  // namespace

namespace {

// A card service with card 1 changed and not saved; its requests are logged.
struct UnsavedCards {
  MemcardService table{};
  MemcardCardInfo info[2]{};
  bool changed = true;
  std::vector<MemcardOp> requests;
  // The service's open callback takes no argument, so it finds the object through this static
  // pointer. That allows one UnsavedCards at a time.
  static UnsavedCards* self;
  UnsavedCards() {
    self = this;
    table.version = 1;
    table.open = []() -> void* { return self; };
    table.close = [](void*) {};
    // Rebuilds the slot's entry on each call and returns a pointer into info, so the result lives
    // as long as this object but is rewritten by the next call for the same slot.
    table.card_info = [](void* h, int32_t slot) -> const MemcardCardInfo* {
      auto* s = static_cast<UnsavedCards*>(h);
      MemcardCardInfo& in = s->info[slot];
      in = MemcardCardInfo{};
      in.image_path = slot ? "/cards/two.mcd" : "/cards/one.mcd";
      in.status = "";
      in.notes = "";
      in.loaded = in.valid = in.structure_ok = in.writable = 1;
      // Only slot 0 can be changed, and only until a discard has been run.
      in.changed = slot == 0 && s->changed;
      in.free_blocks = 15;
      in.revision = 1;
      return &in;
    };
    // Every request is logged and reported as successful; discard is the one that has an effect,
    // and it makes the next card_info show the card as unchanged.
    table.run_operation = [](void* h, const MemcardRequest* r, char*, uint64_t) {
      auto* s = static_cast<UnsavedCards*>(h);
      s->requests.push_back(r->kind);
      if (r->kind == MemcardOp::discard) s->changed = false;
      return 1;
    };
  }
  ~UnsavedCards() { self = nullptr; }
};
UnsavedCards* UnsavedCards::self = nullptr;

TEST_F(LoopWindow, ClosingWithAnUnsavedCardAsksFirst) {
  UnsavedCards cards;
  auto m = make_model(nullptr, nullptr);
  m->host.memcard_service = &cards.table;
  ASSERT_TRUE(card_manager_ui::open_manager(m.get()));
  // A precondition: without a card the manager sees as unsaved, the quit would have nothing to ask
  // about.
  ASSERT_TRUE(card_manager_ui::has_unsaved(0));
  int quit_pass = -1, asked_pass = -1;
  int r = run(m.get(), [&](LoopDriver& d, LauncherModel*, int pass) {
    if (pass > 300) return false;
    if (pass == 3) {
      d.quit();
      quit_pass = pass;
      return true;
    }
    if (quit_pass >= 0 && d.window_open("Unsaved card changes")) {
      if (asked_pass < 0) asked_pass = pass;
      // Waits until the question has been up for more than two further passes. First seen on pass
      // 5, it is clicked from pass 8 on, and again on later passes until it closes.
      if (pass > asked_pass + 2)
        if (const ItemBox* b = d.item("Discard Changes")) d.click(*b);
    }
    return true;
  });
  EXPECT_GE(asked_pass, 0);  // the quit did not end the run: the question came first
  // The quit is pushed once, so the launcher has to remember the pending close and finish it after
  // the discard.
  EXPECT_EQ(r, 2);
  // Fatal if nothing was requested, because back() on an empty vector is undefined.
  ASSERT_FALSE(cards.requests.empty());
  EXPECT_EQ(cards.requests.back(), MemcardOp::discard);
  EXPECT_FALSE(cards.changed);
  // The run ended through the answered question and not through the bound of 300 passes.
  EXPECT_LT(driver_.passes(), 300);
}

}  // namespace
