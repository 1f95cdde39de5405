// The run loop draws only when something asks for it: an idle launcher keeps
// passing (events, devices and jobs are looked at every 16 ms) but presents
// no new frame until an event or a screen's timer asks for one. Drawing on
// every pass kept a core busy for a window that shows nothing new; these tests
// pin the cheaper schedule and that nothing a player sees goes undrawn.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/script_callback.h"
#include "launcher_screens/fake_services.h"
#include "loop_driver.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using screens_test::make_model;

namespace {

struct Counts {
  std::atomic<int> passes{0}, presents{0}, ends{0};  // ends: the hook's phase 1
  std::atomic<bool> ask{false};  // the screens' timer: ask for every pass
  int last_frame = -1;
};

void count(void* user, LauncherModel*, LauncherWindow*, int phase) {
  auto* c = static_cast<Counts*>(user);
  if (phase == 0) {
    ++c->passes;
    if (c->ask) kui_request_frame();
    return;
  }
  ++c->ends;
  if (ImGui::GetFrameCount() != c->last_frame) ++c->presents;  // this pass drew a frame
  c->last_frame = ImGui::GetFrameCount();
}

class LoopRedraw : public loop_test::LoopWindowTest {
 protected:
  void SetUp() override { open_window(1100, 760, nullptr, true); }
};

TEST_F(LoopRedraw, AnIdleLauncherDrawsAgainOnlyWhenAsked) {
  auto m = make_model(nullptr, nullptr);
  Counts c;
  struct Seen {
    int passes, presents, ends;
  };
  Seen idle_start{}, idle_end{}, after_event{}, asked_start{}, asked_end{};
  auto snap = [&] { return Seen{c.passes.load(), c.presents.load(), c.ends.load()}; };
  auto wait_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // The start's frames and the second after the last event are over once no
  // frame came for well over a second, however slow the machine is today.
  auto wait_until_idle = [&] {
    int seen = c.presents.load();
    auto quiet_from = std::chrono::steady_clock::now();
    const auto give_up = quiet_from + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      wait_ms(50);
      if (c.presents.load() != seen) {
        seen = c.presents.load();
        quiet_from = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quiet_from >= std::chrono::milliseconds(1300)) {
        return;
      }
    }
  };
  std::thread script([&] {
    wait_until_idle();
    idle_start = snap();
    wait_ms(600);
    idle_end = snap();
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = SDL_GetWindowID(window_.window);
    e.motion.x = 40;
    e.motion.y = 40;
    SDL_PushEvent(&e);
    wait_ms(300);
    after_event = snap();
    wait_until_idle();
    c.ask = true;
    wait_ms(100);
    asked_start = snap();
    wait_ms(400);
    asked_end = snap();
    SDL_Event q{};
    q.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&q);
  });
  kui_set_script_callback(count, &c);
  window_.close_requested = 0;
  int r = backend_run(&window_, m.get(), &theme_);
  kui_set_script_callback(nullptr, nullptr);
  script.join();
  EXPECT_EQ(r, 2);
  EXPECT_GT(idle_start.presents, 0);
  EXPECT_GE(idle_end.passes - idle_start.passes, 3) << "the loop keeps passing while idle";
  EXPECT_EQ(idle_end.presents, idle_start.presents) << "nothing asked for a frame";
  EXPECT_GE(idle_end.ends - idle_start.ends, 3) << "the hook's phase 1 comes on every pass, drawn or not";
  EXPECT_GT(after_event.presents, idle_end.presents) << "an event draws again";
  EXPECT_GE(asked_end.presents - asked_start.presents, 3) << "a screen's request draws every pass";
}

// An idle guest in a lobby takes the match its host started: the lobby's work
// with the netplay service goes on while the launcher draws nothing.
// The lobby counts as idle once no frame came for well over a second (the
// start's frames and the second after the last event are over), however slow
// the machine is today.
struct Guest {
  using Clock = std::chrono::steady_clock;
  screens_test::FakeNet net;
  Clock::time_point start = Clock::now(), last_present = Clock::now(), idle_at{};
  int last_frame = -1;
  int presents = 0, presents_idle_from = -1, presents_at_start = -1;
  bool started = false;
  static long ms_since(Clock::time_point t) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  }
  static void hook(void* user, LauncherModel*, LauncherWindow* w, int phase) {
    auto* g = static_cast<Guest*>(user);
    if (phase == 1) {
      if (ImGui::GetFrameCount() != g->last_frame) ++g->presents, g->last_present = Clock::now();
      g->last_frame = ImGui::GetFrameCount();
      return;
    }
    if (g->presents_idle_from < 0 && ms_since(g->last_present) >= 1300) {
      g->presents_idle_from = g->presents;
      g->idle_at = Clock::now();
    }
    if (g->presents_idle_from >= 0 && ms_since(g->idle_at) >= 500 && !g->started) {
      // The host starts the match: the service has a launch record ready.
      g->net.launch.assign(248, 0);
      int one = 1;
      memcpy(&g->net.launch[0], &one, 4);
      g->net.launch_ready = 1;
      g->started = true;
      g->presents_at_start = g->presents;
    }
    // Gives up without an event (an event would draw).
    if ((g->started && ms_since(g->idle_at) >= 3500) || ms_since(g->start) >= 30000) w->close_requested = 1;
  }
};

TEST_F(LoopRedraw, AnIdleGuestTakesTheMatchItsHostStarted) {
  Guest g;
  g.net.offer_all();
  auto m = make_model(&g.net.table, nullptr);
  m->view = 7;
  m->ui.net.local_room = 1;
  kui_set_script_callback(Guest::hook, &g);
  window_.close_requested = 0;
  int r = backend_run(&window_, m.get(), &theme_);
  kui_set_script_callback(nullptr, nullptr);
  ASSERT_TRUE(g.started);
  EXPECT_EQ(g.presents_at_start, g.presents_idle_from) << "the lobby was idle when the match started";
  EXPECT_EQ(g.net.launch_taken, 1);
  EXPECT_EQ(m->exit_request, 1);
  EXPECT_EQ(r, 1) << "the launcher plays the match";
}

}  // namespace
