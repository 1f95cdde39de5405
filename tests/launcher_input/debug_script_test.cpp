// The launcher debug script: parsing, stepping with and without a model, play and
// netplay hand-offs, the injected events, and under Xvfb a real window's
// screenshot.
#include <gtest/gtest.h>
#include <glad/gl.h>
#include <stb_image.h>

#include <new>

#include "../host_av/xvfb_display.h"
#include "kestrel-ui/input/debug_script.h"
#include "launcher_input_util.h"

using namespace launcher_input;

// An array of this size asked for without throwing is refused (0: none is).
size_t g_refused_array_size = 0;
// Replacing this operator affects the whole test program, so code under test that uses new
// (std::nothrow) T[n] comes through here as well. It forwards to the throwing array form, and
// because the function is noexcept a std::bad_alloc must be caught and turned into null; letting
// it escape would terminate the process.
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (n == g_refused_array_size) return nullptr;
  try {
    return ::operator new[](n);
  } catch (...) {
    return nullptr;
  }
}

namespace {
// Stands in for the launcher's model behind the opaque pointer the callbacks get. The tests see
// two values of result: 1 after an accepted play and 2 when the run closes without playing.
struct FakeModel {
  int result = 0;
  int play_requested = 0;
  int play_answer = 1;
  // Answers in call order: 0 makes the script ask again on the next frame, 1 lets it move on. The
  // first command is therefore sent three times.
  int netplay_answers[4] = {0, 0, 1, 1};
  int netplay_calls = 0;
  std::vector<std::string> commands;
};
int host_result(void*, void* m) { return ((FakeModel*)m)->result; }
void host_set_result(void*, void* m, int r) { ((FakeModel*)m)->result = r; }
int host_play_requested(void*, void* m) { return ((FakeModel*)m)->play_requested; }
const char* host_status(void*, void*) { return "mods not ready"; }
// Returns 1 for a command it took and -1 for one it does not know; the latter is what brings
// "bogus:1" into the log as unknown.
int host_command(void*, void* m, const char* c) {
  std::string s = c;
  if (s.rfind("view:", 0) == 0 || s.rfind("player:", 0) == 0) {
    ((FakeModel*)m)->commands.push_back(s);
    return 1;
  }
  return -1;
}
// Accepting sets result to 1 at once, so no preparation phase is seen. Refusing leaves result
// alone, so the 2 that a test finds afterwards was written by the script code through
// host_set_result.
int play_hook(void* m) {
  auto* f = (FakeModel*)m;
  if (f->play_answer) f->result = 1;
  return f->play_answer;
}
// The command is recorded before the answer is picked, so each retry shows up in commands.
int netplay_hook(void* m, const char* c) {
  auto* f = (FakeModel*)m;
  f->commands.push_back(std::string("netplay ") + c);
  return f->netplay_answers[f->netplay_calls++ % 4];
}
const KuiDebugScriptHost kHost = {nullptr, host_result, host_set_result, host_play_requested, host_status,
                                  nullptr, nullptr,     host_command};

// Empties the whole SDL queue but returns just keyboard, mouse and text events, in queue order.
// Window and other events are dropped, which keeps the exact counts and indexes in the tests
// independent of them.
std::vector<SDL_Event> drain() {
  std::vector<SDL_Event> out;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP || e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
        e.type == SDL_EVENT_MOUSE_BUTTON_UP || e.type == SDL_EVENT_TEXT_INPUT || e.type == SDL_EVENT_MOUSE_MOTION)
      out.push_back(e);
  return out;
}

class DebugScript : public testing::Test {
 protected:
  void SetUp() override {
    sdl_up();
    // Events left by an earlier test would shift the indexes that InjectedEvents checks.
    drain();
    kui_debug_script_set_host(&kHost);
    kui_debug_script_set_play_hook(play_hook);
    kui_debug_script_set_media_hook(netplay_hook);
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    // GoogleTest allows one stderr capture at a time, so the one still open must end here before
    // the next SetUp starts another.
    err += testing::internal::GetCapturedStderr();
    kui_debug_script_parse(nullptr);
    kui_debug_script_set_host(nullptr);
    kui_debug_script_set_play_hook(nullptr);
    kui_debug_script_set_media_hook(nullptr);
  }
  // Returns all stderr output since SetUp, not just the new part, so a search can also match a
  // message from an earlier step of the same test. The capture is restarted because TearDown
  // expects one to be open.
  std::string log() {
    err += testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return err;
  }
  std::string err;
  FakeModel model;
};
}  // namespace

TEST_F(DebugScript, ParsingKeepsSixtyFourCommands) {
  std::string text;
  for (int i = 0; i < 70; i++) text += "wait:0;";
  kui_debug_script_parse(text.c_str());
  EXPECT_EQ(kui_debug_script_state()->count, 64);
  EXPECT_NE(log().find("[dbg] script: 64 commands\n"), std::string::npos);
  // Blank pieces between semicolons make no commands, and a script with none is not active.
  kui_debug_script_parse(" ;;  ; ");
  EXPECT_FALSE(kui_debug_script_active());
  kui_debug_script_parse("  key:a ;quit");
  EXPECT_STREQ(kui_debug_script_state()->commands[0], "key:a ");  // leading blanks go, trailing stay
  setenv("VEZ_SCRIPT", "wait:1;quit", 1);
  kui_debug_script_load_env();
  EXPECT_EQ(kui_debug_script_state()->count, 2);
  unsetenv("VEZ_SCRIPT");
}

// "wait:3" ends the script on the fifth frame; a wait past the 32-bit field
// holds it as long as the field can (0: not within ten frames).
TEST_F(DebugScript, WaitThenQuitEndsOnTheFifthFrame) {
  // 4294967299 is 2^32 + 3: cut to 32 bits it would become 3 and quit on frame 5 like the first
  // case. 2147483648 is 2^31, one more than a signed 32-bit field holds, and would turn negative
  // if it wrapped.
  struct {
    const char* script;
    int quit_frame;
  } cases[] = {{"wait:3;quit", 5}, {"wait:4294967299;quit", 0}, {"wait:2147483648;quit", 0}};
  for (const auto& c : cases) {
    kui_debug_script_parse(c.script);
    int frame = 0, r = 0;
    while (!r && frame < 10) {
      frame++;
      r = kui_debug_script_poll(nullptr);
    }
    EXPECT_EQ(r ? frame : 0, c.quit_frame) << c.script;
  }
}

TEST_F(DebugScript, ModelCommandsWaitForTheModelAndRunInOrder) {
  kui_debug_script_parse("view:settings;size:640x480;player:2");
  // Polling passes no model, so "view:settings" cannot run and also holds back the "size" behind
  // it, although that one needs no model.
  for (int i = 0; i < 3; i++) EXPECT_EQ(kui_debug_script_poll(nullptr), 0);
  EXPECT_EQ(kui_debug_script_state()->next, 0);  // the view is first, so nothing ran
  kui_debug_script_frame(nullptr, &model);
  kui_debug_script_frame(nullptr, &model);
  kui_debug_script_frame(nullptr, &model);
  EXPECT_EQ(model.commands, (std::vector<std::string>{"view:settings", "player:2"}));
  kui_debug_script_frame(nullptr, &model);  // over: the launcher closes without playing
  EXPECT_EQ(model.result, 2);
  kui_debug_script_parse("bogus:1;wait:0");
  kui_debug_script_frame(nullptr, &model);
  model.result = 0;
  kui_debug_script_frame(nullptr, &model);
  EXPECT_NE(log().find("[dbg] unknown command: bogus:1\n"), std::string::npos);
}

TEST_F(DebugScript, InjectedEvents) {
  kui_debug_script_parse("click:10,20,6;click:30.5,40;key:escape;key:Return;key:nosuchkey;text:hello");
  // One poll per command, six in all.
  for (int i = 0; i < 6; i++) kui_debug_script_poll(nullptr);
  std::vector<SDL_Event> ev = drain();
  // One motion, two button, four key and one text event. The click with three numbers and the
  // unknown key add nothing, so the motion at 30.5 comes first.
  ASSERT_EQ(ev.size(), 1u + 2 + 4 + 1);
  EXPECT_EQ(ev[0].type, (Uint32)SDL_EVENT_MOUSE_MOTION);
  EXPECT_FLOAT_EQ(ev[0].motion.x, 30.5f);
  EXPECT_EQ(ev[1].type, (Uint32)SDL_EVENT_MOUSE_BUTTON_DOWN);
  EXPECT_EQ(ev[1].button.button, 1);
  EXPECT_EQ(ev[1].button.clicks, 1);
  EXPECT_EQ(ev[2].type, (Uint32)SDL_EVENT_MOUSE_BUTTON_UP);
  EXPECT_EQ(ev[3].key.key, SDLK_ESCAPE);
  EXPECT_TRUE(ev[3].key.down);
  EXPECT_EQ(ev[3].key.scancode, SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(ev[4].key.down);
  EXPECT_EQ(ev[5].key.key, SDLK_RETURN);
  EXPECT_EQ(ev[7].type, (Uint32)SDL_EVENT_TEXT_INPUT);
  EXPECT_STREQ(ev[7].text.text, "hello");
  EXPECT_NE(log().find("[dbg] unknown key: nosuchkey\n"), std::string::npos);
}

TEST_F(DebugScript, PlayHandsOverAndResumesOnTheNextRun) {
  kui_debug_script_parse("player:1;play;netplay:wait-start;player:5");
  kui_debug_script_frame(nullptr, &model);
  kui_debug_script_frame(nullptr, &model);  // play: accepted, result 1
  EXPECT_EQ(model.result, 1);
  EXPECT_EQ(kui_debug_script_state()->finished, 1);
  EXPECT_NE(log().find("[dbg] Play requested through the normal button action\n"), std::string::npos);
  // The launcher opens again in the same process: the script goes on after play.
  kui_debug_script_load_env();
  // Loading clears finished but keeps the position in the script, so the next frame continues
  // behind "play".
  EXPECT_EQ(kui_debug_script_state()->finished, 0);
  model.result = 0;
  kui_debug_script_frame(nullptr, &model);
  EXPECT_EQ(model.commands.back(), "player:5");  // "netplay:wait-start" was skipped
  // Refused play ends the launcher run.
  FakeModel other;
  other.play_answer = 0;
  kui_debug_script_parse("play;player:3");
  kui_debug_script_frame(nullptr, &other);
  EXPECT_EQ(other.result, 2);
  EXPECT_NE(log().find("[dbg] Play refused by the normal launch gate\n"), std::string::npos);
  // A play that is still preparing waits; a failed preparation ends the run.
  FakeModel slow;
  slow.play_answer = 1;
  kui_debug_script_parse("play");
  // Unlike play_hook, this one accepts without setting result, which leaves the play pending. Step
  // then depends on play_requested: 1 means keep waiting, and back to 0 with result still 0 means
  // the preparation failed.
  kui_debug_script_set_play_hook([](void*) { return 1; });
  kui_debug_script_frame(nullptr, &slow);
  slow.play_requested = 1;
  EXPECT_EQ(kui_debug_script_step(nullptr, &slow), 0);
  slow.play_requested = 0;
  EXPECT_EQ(kui_debug_script_step(nullptr, &slow), 1);
  EXPECT_NE(log().find("[dbg] Play preparation refused: mods not ready\n"), std::string::npos);
}

TEST_F(DebugScript, NetplayCommandsRepeatUntilAnswered) {
  kui_debug_script_parse("netplay:join;player:1");
  // Answers 0, 0, 1 use up three frames on "join"; the fourth frame reaches "player:1".
  for (int i = 0; i < 4; i++) kui_debug_script_frame(nullptr, &model);
  EXPECT_EQ(model.commands, (std::vector<std::string>{"netplay join", "netplay join", "netplay join", "player:1"}));
  // With no hook to ask, the command counts as refused and ends the run with result 2.
  kui_debug_script_set_media_hook(nullptr);
  kui_debug_script_parse("netplay:host");
  kui_debug_script_frame(nullptr, &model);
  EXPECT_EQ(model.result, 2);
  EXPECT_NE(log().find("[dbg] netplay command refused: host\n"), std::string::npos);
}

TEST(DebugScriptWindow, CommandsOnARealWindowAndItsScreenshot) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  sdl_up();
  // SDL picks its video driver when the subsystem starts, so video has to be down while the driver
  // is changed.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // SDL keeps its own copy of the environment: the display and driver go there.
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "DISPLAY", getenv("DISPLAY"), true);
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_VIDEODRIVER", "x11", true);
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* w = SDL_CreateWindow("launcher", 320, 200, SDL_WINDOW_OPENGL);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  SDL_GLContext gl = SDL_GL_CreateContext(w);
  ASSERT_NE(gl, nullptr) << SDL_GetError();
  ASSERT_NE(gladLoadGL((GLADloadfunc)SDL_GL_GetProcAddress), 0);
  TempDir dir;
  std::string shot = dir.file("shot.png");
  std::string script = "size:300x180;wait:1;key:a;click:5,6;text:ok;shot:" + shot + ";quit";
  // Red over green: the screenshot must be turned right side up.
  auto paint = [&] {
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(w, &pw, &ph);
    // OpenGL counts rows from the bottom, so this rectangle is the lower half of the window.
    glScissor(0, 0, pw, ph / 2);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  };
  testing::internal::CaptureStderr();
  kui_debug_script_parse(script.c_str());
  int r = 0, frames = 0;
  std::vector<SDL_Event> seen;
  while (!r && frames < 200) {
    frames++;
    // Painting comes before the poll because the shot is read from the framebuffer inside it, and
    // swapping comes last because the back buffer's content is undefined after a swap.
    paint();
    r = kui_debug_script_poll(w);
    std::vector<SDL_Event> ev = drain();
    seen.insert(seen.end(), ev.begin(), ev.end());
    SDL_GL_SwapWindow(w);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 1);
  int pw = 0, ph = 0;
  SDL_GetWindowSizeInPixels(w, &pw, &ph);
  EXPECT_EQ(pw, 300);
  EXPECT_EQ(ph, 180);
  char line[128];
  snprintf(line, sizeof line, " (%dx%d)\n", pw, ph);
  EXPECT_NE(err.find("[dbg] shot -> " + shot + line), std::string::npos) << err;
  int kx = 0, mouse = 0, text = 0;
  for (const SDL_Event& e : seen) {
    if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_A && e.key.windowID == SDL_GetWindowID(w)) kx++;
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN && e.button.windowID == SDL_GetWindowID(w)) mouse++;
    if (e.type == SDL_EVENT_TEXT_INPUT && std::string(e.text.text) == "ok") text++;
  }
  EXPECT_EQ(kx, 1);
  EXPECT_EQ(mouse, 1);
  EXPECT_EQ(text, 1);
  int x = 0, y = 0, n = 0;
  // The last argument forces three channels in memory, while n reports what the file itself holds.
  unsigned char* px = stbi_load(shot.c_str(), &x, &y, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(x, pw);
  EXPECT_EQ(y, ph);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(px[0], 255);  // top left: red
  EXPECT_EQ(px[1], 0);
  // Offset of the last row's first pixel: for 300x180 it is 179 * 300 * 3 = 161100.
  size_t last = (size_t(y - 1) * size_t(x)) * 3;
  EXPECT_EQ(px[last], 0);  // bottom left: green
  EXPECT_EQ(px[last + 1], 255);
  stbi_image_free(px);
  // Without room for the row buffer the picture is still written, upside down.
  paint();
  // One RGB row, 300 * 3 = 900 bytes. Just a nothrow array request of exactly this size fails;
  // others still succeed.
  g_refused_array_size = size_t(pw) * 3;
  std::string flipped = dir.file("flipped.png");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kui_debug_script_screenshot(flipped.c_str(), pw, ph), 1);
  testing::internal::GetCapturedStderr();
  g_refused_array_size = 0;
  px = stbi_load(flipped.c_str(), &x, &y, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[1], 255);  // top left: green
  EXPECT_EQ(px[last], 255);  // bottom left: red
  stbi_image_free(px);
  SDL_GL_DestroyContext(gl);
  SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The driver choice is process-wide, so it is moved off the X display before video starts for
  // any later test.
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_VIDEODRIVER", "dummy", true);
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  SDL_InitSubSystem(SDL_INIT_VIDEO);
}
