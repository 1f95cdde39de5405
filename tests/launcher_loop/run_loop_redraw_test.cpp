// The run loop draws one frame on every pass: with no input it waits at most
// 16 ms for events and then draws, so an idle launcher keeps drawing (the frame
// hook sees a new ImGui frame between its two calls of each pass) and a screen
// that changes without an event (a lobby taking a started match) does its work.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/script_callback.h"
#include "launcher_screens/fake_services.h"
#include "loop_driver.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using screens_test::make_model;

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class LoopRedraw : public loop_test::LoopWindowTest {
 protected:
  void SetUp() override { open_window(1100, 760, nullptr, true); }
  // One run with the hook installed. A loop that stopped passing without
  // events is ended by a quit event after a minute, so the test fails, not hangs.
  int run(LauncherModel* m, KuiFrameHookFn hook, void* user) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      const auto until = Clock::now() + std::chrono::seconds(60);
      while (!done && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (done) return;
      SDL_Event q{};
      q.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&q);
    });
    kui_set_script_callback(hook, user);
    window_.close_requested = 0;
    int r = backend_run(&window_, m, &theme_);
    kui_set_script_callback(nullptr, nullptr);
    done = true;
    watchdog.join();
    return r;
  }
};

// Nothing is pushed: every pass the loop makes comes from its own wait ending.
// The run lasts well past the start-up's own events and the second after them.
struct Passes {
  static constexpr int kWanted = 40;
  static constexpr long kRunMs = 3000;
  Clock::time_point start = Clock::now();
  int passes = 0, drawn = 0;
  int frame_at_start = -1;    // ImGui's frame count at this pass's phase 0
  std::vector<long> waits_ms;  // from a frame's end (phase 1) to the next pass's phase 0
  Clock::time_point frame_end{};
  static void hook(void* user, LauncherModel*, LauncherWindow* w, int phase) {
    auto* p = static_cast<Passes*>(user);
    if (phase == 0) {
      if (p->drawn > 0) p->waits_ms.push_back(ms_since(p->frame_end));
      ++p->passes;
      p->frame_at_start = ImGui::GetFrameCount();
      if (p->passes > kWanted && ms_since(p->start) >= kRunMs) w->close_requested = 1;
      return;
    }
    if (ImGui::GetFrameCount() == p->frame_at_start + 1) ++p->drawn;  // one frame began since phase 0
    p->frame_end = Clock::now();
  }
};

TEST_F(LoopRedraw, EveryPassDrawsAFrameWithNoEvent) {
  auto m = make_model(nullptr, nullptr);
  Passes p;
  int r = run(m.get(), Passes::hook, &p);
  EXPECT_EQ(r, 2);
  ASSERT_GT(p.passes, Passes::kWanted) << "the loop keeps passing with no event";
  EXPECT_EQ(p.drawn, p.passes) << "every pass drew its frame between the hook's calls";
  // Between a frame and the next pass: the swap (vertical sync) and the wait
  // for an event that does not come, at most 16 ms.
  std::vector<long> waits = p.waits_ms;
  std::nth_element(waits.begin(), waits.begin() + waits.size() / 2, waits.end());
  EXPECT_LT(waits[waits.size() / 2], 100) << "median time from a frame to the next pass";
}

// A guest in a lobby takes the match its host started while nobody touches
// the launcher: the lobby's frame, drawn on every pass, does the service work.
struct Guest {
  screens_test::FakeNet net;
  Clock::time_point start = Clock::now();
  bool started = false;
  static void hook(void* user, LauncherModel*, LauncherWindow* w, int phase) {
    auto* g = static_cast<Guest*>(user);
    if (phase != 0) return;
    // Well after the start-up's own events have been routed.
    if (!g->started && ms_since(g->start) >= 2000) {
      // The host starts the match: the service has a launch record ready.
      g->net.launch.assign(248, 0);
      int one = 1;
      memcpy(&g->net.launch[0], &one, 4);
      g->net.launch_ready = 1;
      g->started = true;
    }
    if (ms_since(g->start) >= 30000) w->close_requested = 1;  // gives up without an event
  }
};

TEST_F(LoopRedraw, AnIdleGuestTakesTheMatchItsHostStarted) {
  Guest g;
  g.net.offer_all();
  auto m = make_model(&g.net.table, nullptr);
  m->view = KUI_VIEW_LOBBY;
  m->ui.net.local_room = 1;
  int r = run(m.get(), Guest::hook, &g);
  ASSERT_TRUE(g.started);
  EXPECT_EQ(g.net.launch_taken, 1);
  EXPECT_EQ(m->exit_request, 1);
  EXPECT_EQ(r, 1) << "the launcher plays the match";
}

}  // namespace
