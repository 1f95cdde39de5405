// The content-preparation window under a private X server: on request or at
// once, closed by the player, hidden by the setting.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_av/xvfb_display.h"
#include "lumenforge/desktop/app/content_prepare.h"
#include "lumenforge/desktop/config/host_settings.h"

namespace {

// What the code under test prints on standard error.
class StderrCapture {
 public:
  StderrCapture() {
    fflush(stderr);
    char name[] = "/tmp/lf-content-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    saved_ = dup(2);
    dup2(fd, 2);
    close(fd);
  }
  std::string text() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string out;
    if (FILE* f = fopen(path_.c_str(), "r")) {
      char buf[512];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      fclose(f);
    }
    unlink(path_.c_str());
    return out;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

std::atomic<int> g_work_done{0};
std::atomic<int> g_ask{0};
std::atomic<int> g_close{0};

// The work: optionally asks for the window, optionally sends the close, and
// takes a little while either way.
void work(const char* rom) {
  EXPECT_STREQ(rom, "/roms/game.sfc");
  if (g_ask) content_prepare_request_window();
  SDL_Delay(250);
  if (g_close) {
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
    SDL_Delay(250);
  }
  g_work_done = 1;
}

class ContentPrepare : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
};

TEST_F(ContentPrepare, WindowCases) {
  struct Case {
    const char* name;
    int on_request;
    int ask;
    int close;
    const char* hidden;  // LUMENFORGE_WINDOW_HIDDEN
    int result;
    const char* printed;
    const char* not_printed;
  } cases[] = {
      {"on request, never asked", 1, 0, 0, nullptr, 1, "[content] preparation completed without a window\n",
       "showing"},
      {"on request, asked", 1, 1, 0, nullptr, 1, "[content] showing preparation window: Unpacking\n", "without"},
      {"at once", 0, 0, 0, nullptr, 1, "[content] showing preparation window: Unpacking\n", "without"},
      {"closed by the player", 0, 0, 1, nullptr, 0, "[content] showing preparation window: Unpacking\n", "without"},
      {"hidden cannot be closed", 0, 0, 1, "1", 1, "[content] showing preparation window: Unpacking\n", "without"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hidden)
      setenv("LUMENFORGE_WINDOW_HIDDEN", c.hidden, 1);
    else
      unsetenv("LUMENFORGE_WINDOW_HIDDEN");
    host_switches_reread();
    g_work_done = 0;
    g_ask = c.ask;
    g_close = c.close;
    StderrCapture out;
    int r = content_prepare_run("Unpacking", "/roms/game.sfc", work, c.on_request);
    std::string text = out.text();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(g_work_done.load(), 1);  // the work always finishes first
    EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    EXPECT_EQ(text.find(c.not_printed), std::string::npos) << text;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  }
  unsetenv("LUMENFORGE_WINDOW_HIDDEN");
  host_switches_reread();

  // A window whose renderer cannot be made is still the window: shown, and
  // the player's close still counts.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "no-such-renderer");
  {
    g_work_done = 0;
    g_ask = 0;
    g_close = 1;
    StderrCapture out;
    EXPECT_EQ(content_prepare_run("Unpacking", "/roms/game.sfc", work, 0), 0);
    std::string text = out.text();
    EXPECT_NE(text.find("[content] showing preparation window: Unpacking\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("unavailable"), std::string::npos) << text;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  }
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);

  // The default text, no work, and a request outside any job.
  content_prepare_request_window();
  EXPECT_EQ(content_prepare_run(nullptr, "/roms/game.sfc", nullptr, 0), 1);
  g_ask = 0;
  g_close = 0;
  StderrCapture out;
  EXPECT_EQ(content_prepare_run("", "/roms/game.sfc", work, 0), 1);
  EXPECT_NE(out.text().find("[content] showing preparation window: Preparing content\n"), std::string::npos);
}

}  // namespace
