// The run loop draws only when something asks for it: an idle launcher keeps
// passing (events, devices and jobs are looked at every 16 ms) but presents
// no new frame until an event or a screen's timer asks for one.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/script_callback.h"
#include "launcher_screens/fake_services.h"
#include "loop_driver.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using screens_test::make_model;

namespace {

struct Counts {
  std::atomic<int> passes{0}, presents{0};
  std::atomic<bool> ask{false};  // the screens' timer: ask for every pass
};

void count(void* user, LauncherModel*, LauncherWindow*, int phase) {
  auto* c = static_cast<Counts*>(user);
  if (phase == 0) {
    ++c->passes;
    if (c->ask) kui_request_frame();
  } else {
    ++c->presents;
  }
}

class LoopRedraw : public loop_test::LoopWindowTest {
 protected:
  void SetUp() override { open_window(1100, 760, nullptr, true); }
};

TEST_F(LoopRedraw, AnIdleLauncherDrawsAgainOnlyWhenAsked) {
  auto m = make_model(nullptr, nullptr);
  Counts c;
  struct Seen {
    int passes, presents;
  };
  Seen idle_start{}, idle_end{}, after_event{}, asked_start{}, asked_end{};
  auto snap = [&] { return Seen{c.passes.load(), c.presents.load()}; };
  auto wait_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  std::thread script([&] {
    wait_ms(1600);  // the start's frames and the second after the last event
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
    wait_ms(1500);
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
  EXPECT_GT(after_event.presents, idle_end.presents) << "an event draws again";
  EXPECT_GE(asked_end.presents - asked_start.presents, 3) << "a screen's request draws every pass";
}

}  // namespace
