// The content-preparation job and its window.
#include "lumenforge/desktop/app/content_prepare.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "lumenforge/desktop/config/host_settings.h"

namespace {

// Runs the preparation work on its own thread while the calling thread shows a small window,
// handles its close and waits. The two share a PrepareJob on the caller's stack: the worker sets
// done, and the work can raise window_wanted through the thread-local t_job. Closing only hides
// the window; the call returns after the work has ended, with 0 if the player closed the window
// and 1 otherwise.
struct PrepareJob {
  const char* rom_path;
  ContentPrepareWork work;
  SDL_AtomicInt done;
  SDL_AtomicInt window_wanted;
};

thread_local PrepareJob* t_job = nullptr;

int prepare_thread(void* data) {
  auto* job = static_cast<PrepareJob*>(data);
  t_job = job;
  job->work(job->rom_path);
  t_job = nullptr;
  SDL_SetAtomicInt(&job->done, 1);
  return 0;
}

void draw(SDL_Renderer* r, const char* text) {
  SDL_SetRenderDrawColor(r, 22, 22, 30, 255);
  SDL_RenderClear(r);
  SDL_SetRenderDrawColor(r, 235, 235, 245, 255);
  SDL_RenderDebugText(r, 24, 48, text);
  SDL_RenderDebugText(r, 24, 80, "Closing hides this window; work finishes before exit.");
  SDL_RenderPresent(r);
}

}  // namespace

void content_prepare_request_window(void) {
  // t_job is set only on the worker thread while the work runs; a call from another thread, even
  // one the work started, does nothing.
  if (t_job) SDL_SetAtomicInt(&t_job->window_wanted, 1);
}

int content_prepare_run(const char* title, const char* rom_path, ContentPrepareWork work, int window_on_request) {
  if (!work) return 1;
  const char* text = title && *title ? title : "Preparing content";
  const bool hidden = host_switches().window_hidden;
  PrepareJob job;
  job.rom_path = rom_path;
  job.work = work;
  SDL_SetAtomicInt(&job.done, 0);
  SDL_SetAtomicInt(&job.window_wanted, window_on_request ? 0 : 1);
  SDL_Thread* thread = SDL_CreateThread(prepare_thread, "content-preparation", &job);
  if (!thread) {
    fprintf(stderr, "[content] preparation window unavailable (%s); preparing without it\n", SDL_GetError());
    fprintf(stderr, "[content] %s\n", text);
    // Without a thread the work runs right here, with no window, and the call blocks until it is
    // done.
    work(rom_path);
    return 1;
  }
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool tried = false, shown = false, closed = false, ever_shown = false;
  while (!SDL_GetAtomicInt(&job.done)) {
    if (!tried && SDL_GetAtomicInt(&job.window_wanted)) {
      // Set before the attempt, so a failed creation is not repeated on each pass of the loop.
      tried = true;
      char caption[512];
      snprintf(caption, sizeof caption, "%s - work finishes before exit if closed", text);
      window = SDL_CreateWindow(caption, 480, 112, hidden ? SDL_WINDOW_HIDDEN : 0);
      renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
      if (window) {
        // A window without a renderer still takes the player's close; it only
        // cannot draw its text.
        fprintf(stderr, "[content] showing preparation window: %s\n", text);
        // A window hidden by the host switch still counts as ever shown, but it is not drawn and
        // its close events are ignored, so the result stays 1.
        shown = !hidden;
        ever_shown = true;
      } else {
        fprintf(stderr, "[content] preparation window unavailable (%s); continuing without it\n", SDL_GetError());
      }
    }
    if (window) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if ((e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) && shown) {
          SDL_HideWindow(window);
          shown = false;
          closed = true;
        }
      }
      if (shown && renderer) draw(renderer, text);
    }
    SDL_Delay(16);
  }
  // The job lives in this stack frame, so the thread must have ended before the function returns.
  SDL_WaitThread(thread, nullptr);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  if (!ever_shown) fprintf(stderr, "[content] preparation completed without a window\n");
  return closed ? 0 : 1;
}
