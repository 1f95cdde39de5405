// Drives the launcher's real run loop from its frame hook: every item ImGui
// adds is recorded with its label and box (through ImGui's item hooks), and a
// script step runs after each rendered frame to look at the model and push
// SDL events (mouse, keys, drops, quit) that the next pass routes.
#pragma once
#include "kestrel-ui/item_hooks/item_hooks.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/launcher_window.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct LauncherModel;

namespace loop_test {

struct ItemBox {
  float x0, y0, x1, y1;
  int item_flags;
  int status_flags;
  ImVec2 centre() const { return ImVec2((x0 + x1) / 2, (y0 + y1) / 2); }
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

class LoopDriver {
 public:
  // The step sees the pass number (from 0) and returns false to stop
  // (the driver then pushes a quit event).
  using Step = std::function<bool(LoopDriver& d, LauncherModel* m, int pass)>;

  explicit LoopDriver(LauncherWindow* w) : window_(w) {}
  void install(Step step);
  void uninstall();

  // The items of the last rendered frame, by the label they were drawn with
  // (the part before "##" and the whole label both find an item).
  const ItemBox* item(const std::string& label) const;
  std::vector<std::string> labels() const;
  bool window_open(const char* name) const;
  // Whether the last frame drew a text containing part (item labels and
  // every rendered text, through ImGui's log).
  bool drew_text(const std::string& part) const;

  // Events for the next pass.
  void move(float x, float y);
  void button(int sdl_button, bool down);
  void click(const ItemBox& box);  // move, press and release in one pass
  void key(SDL_Scancode code, bool down, bool repeat = false);
  void wheel(float dy);
  void drop(const char* path);
  void quit();

  int presents() const { return presents_; }
  int passes() const { return passes_; }

 private:
  static void hook(void* user, LauncherModel* m, LauncherWindow* w, int phase);
  static void item_add(void* user, ImGuiContext*, uint32_t id, const float box[4], int flags);
  static void item_info(void* user, ImGuiContext*, uint32_t id, const char* label, int flags);
  void push(SDL_Event& e);

  LauncherWindow* window_;
  Step step_;
  bool stopped_ = false;
  int presents_ = 0, passes_ = 0;
  std::map<uint32_t, ItemBox> boxes_;
  std::map<std::string, ItemBox> items_, frame_items_;
  std::vector<std::pair<uint32_t, std::string>> pending_labels_;
  std::vector<std::string> texts_, frame_texts_;
  std::string log_;
  float mouse_x_ = -1, mouse_y_ = -1;
};

// A launcher window under the private X server with the launcher's assets,
// screens and theme, its run loop driven by driver_. open_window makes it
// (exact_size: the window is given that size and its events drained first,
// for tests that click by position); smoke_frames is VEZ_SMOKE_FRAMES for the
// runs (null: unset). TearDown closes it all.
class LoopWindowTest : public ::testing::Test {
 protected:
  void open_window(int width, int height, const char* smoke_frames, bool exact_size = false);
  void TearDown() override;
  // One run of the loop driven by step, the window open again first.
  int run_loop(LauncherModel* m, LoopDriver::Step step);

  LauncherWindow window_{};
  LauncherTheme theme_{};
  LoopDriver driver_{&window_};
};

}  // namespace loop_test
