/*
 * Feeds scripted input to a running launcher loop and keeps a searchable snapshot of the last
 * finished frame. While a frame is built, ImGui's item hooks fill the frame_ containers and its
 * log gathers rendered text; the hook's later phase copies both into items_, texts_ and log_, then
 * calls the script step. Lookups therefore read a complete frame, while the input methods queue
 * SDL events for the loop to route. The fixture at the end prepares the window and brackets a run
 * with install and uninstall.
 */
#include "loop_driver.h"

#include "host_av/xvfb_display.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/run_loop.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace loop_test {

void LoopDriver::install(Step step) {
  step_ = std::move(step);
  stopped_ = false;
  presents_ = passes_ = 0;
  kui_set_script_callback(&LoopDriver::hook, this);
  KuiItemRecorder rec{this, &LoopDriver::item_add, &LoopDriver::item_info};
  kui_set_item_recorder(&rec);
}

// Counters and the last snapshot survive this, so a test can still query them after the run.
void LoopDriver::uninstall() {
  kui_set_script_callback(nullptr, nullptr);
  kui_set_item_recorder(nullptr);
}

void LoopDriver::item_add(void* user, ImGuiContext*, uint32_t id, const float box[4], int flags) {
  auto* d = static_cast<LoopDriver*>(user);
  d->boxes_[id] = ItemBox{box[0], box[1], box[2], box[3], flags, 0};
}

void LoopDriver::item_info(void* user, ImGuiContext*, uint32_t id, const char* label, int flags) {
  auto* d = static_cast<LoopDriver*>(user);
  if (!label) return;
  auto it = d->boxes_.find(id);
  // A label is attached by id to the box item_add stored earlier in the frame; without that box
  // there is no position to click, so the label is dropped.
  if (it == d->boxes_.end()) return;
  ItemBox b = it->second;
  b.status_flags = flags;
  std::string whole = label;
  d->frame_items_.emplace(whole, b);  // the first item drawn with a label
  size_t hash = whole.find("##");
  // "Play##main" is found as "Play##main" and as "Play"; a label that starts with "##" also gets
  // the empty key.
  if (hash != std::string::npos) d->frame_items_.emplace(whole.substr(0, hash), b);
  d->frame_texts_.push_back(whole);
}

void LoopDriver::hook(void* user, LauncherModel* m, LauncherWindow*, int phase) {
  auto* d = static_cast<LoopDriver*>(user);
  if (phase == 0) {
    if (ImGuiContext* g = GImGui) {
      g->TestEngineHookItems = true;
      // Every text the frame renders goes to ImGui's log buffer.
      g->LogBuffer.clear();
      g->LogEnabled = true;
      g->LogFlags = ImGuiLogFlags_OutputBuffer;
      g->LogWindow = nullptr;
      g->LogLineFirstItem = true;
      // No text can lie below FLT_MAX, so the first one logged does not start with a line break.
      g->LogLinePosY = FLT_MAX;
      g->LogDepthRef = 0;
      g->LogDepthToExpand = 64;
    }
    d->boxes_.clear();
    d->frame_items_.clear();
    d->frame_texts_.clear();
    return;
  }
  ++d->presents_;
  d->items_ = d->frame_items_;
  d->texts_ = d->frame_texts_;
  if (ImGuiContext* g = GImGui) {
    d->log_ = g->LogBuffer.c_str();
    g->LogEnabled = false;
    g->LogBuffer.clear();
  }
  if (d->stopped_ || !d->step_) return;
  // The step receives 0 on its first call, when passes() already returns 1. After it returns
  // false, stopped_ keeps further passes from calling it or queuing a second quit, though
  // presents_ still counts them.
  if (!d->step_(*d, m, d->passes_++)) {
    d->stopped_ = true;
    d->quit();
  }
}

// The pointer refers into items_, which the next finished frame replaces, so copy the box to keep
// it longer.
const ItemBox* LoopDriver::item(const std::string& label) const {
  auto it = items_.find(label);
  return it == items_.end() ? nullptr : &it->second;
}

std::vector<std::string> LoopDriver::labels() const { return texts_; }

bool LoopDriver::window_open(const char* name) const {
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  // ImGui still finds a window by name after it stops being drawn; Active tells whether it is in
  // use now.
  return w && w->Active;
}

bool LoopDriver::drew_text(const std::string& part) const {
  if (log_.find(part) != std::string::npos) return true;
  // Labels are searched too because rendering hides what follows "##", which the log therefore
  // lacks.
  for (const std::string& t : texts_)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// SDL copies the event into its queue, so callers may pass a local one.
void LoopDriver::push(SDL_Event& e) { SDL_PushEvent(&e); }

void LoopDriver::move(float x, float y) {
  mouse_x_ = x;
  mouse_y_ = y;
  SDL_WarpMouseInWindow(window_->window, x, y);
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = SDL_GetWindowID(window_->window);
  e.motion.x = x;
  e.motion.y = y;
  push(e);
}

// Uses the position of the last move, which is -1, -1 until there has been one.
void LoopDriver::button(int b, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = SDL_GetWindowID(window_->window);
  e.button.button = static_cast<Uint8>(b);
  e.button.down = down;
  e.button.clicks = 1;
  e.button.x = mouse_x_;
  e.button.y = mouse_y_;
  push(e);
}

void LoopDriver::click(const ItemBox& box) {
  ImVec2 c = box.centre();
  move(c.x, c.y);
  button(SDL_BUTTON_LEFT, true);
  button(SDL_BUTTON_LEFT, false);
}

void LoopDriver::key(SDL_Scancode code, bool down, bool repeat) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = SDL_GetWindowID(window_->window);
  e.key.scancode = code;
  e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false);
  e.key.down = down;
  e.key.repeat = repeat;
  push(e);
}

void LoopDriver::wheel(float dy) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_WHEEL;
  e.wheel.windowID = SDL_GetWindowID(window_->window);
  e.wheel.y = dy;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  e.wheel.mouse_x = mouse_x_;
  e.wheel.mouse_y = mouse_y_;
  push(e);
}

void LoopDriver::drop(const char* path) {
  // The caller keeps the path alive until the next pass has routed it.
  SDL_Event e{};
  e.type = SDL_EVENT_DROP_FILE;
  e.drop.windowID = SDL_GetWindowID(window_->window);
  e.drop.data = path;
  push(e);
}

void LoopDriver::quit() {
  SDL_Event e{};
  e.type = SDL_EVENT_QUIT;
  push(e);
}

void LoopWindowTest::open_window(int width, int height, const char* smoke_frames, bool exact_size) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  ASSERT_TRUE(kui_window_open(&window_, "Launcher", width, height));
  if (exact_size) {
    SDL_SetWindowSize(window_.window, width, height);
    SDL_SyncWindow(window_.window);
  }
  // Comes after the resize has been synced, so the scale is taken from the settled window.
  kui_window_update_scale(&window_);
  kui_set_assets_root(KESTREL_ASSETS_DIR);
  kui_install_launcher_screens();
  kui_theme_defaults(&theme_);
  // Unsetting it keeps a value inherited from the environment out of the runs.
  if (smoke_frames)
    setenv("VEZ_SMOKE_FRAMES", smoke_frames, 1);
  else
    unsetenv("VEZ_SMOKE_FRAMES");
  if (exact_size) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
}

void LoopWindowTest::TearDown() {
  // Also covers a test that called install directly; the hook must not outlive driver_, whose
  // address it holds.
  driver_.uninstall();
  unsetenv("VEZ_SMOKE_FRAMES");
  kui_set_assets_root(nullptr);
  kui_window_close(&window_);
}

int LoopWindowTest::run_loop(LauncherModel* m, LoopDriver::Step step) {
  driver_.install(std::move(step));
  window_.close_requested = 0;  // each run starts with the window open
  int r = backend_run(&window_, m, &theme_);
  driver_.uninstall();
  return r;
}

}  // namespace loop_test
