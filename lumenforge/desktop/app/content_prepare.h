// Content preparation before the ROM is loaded: a title's work on a thread of
// its own ("content-preparation") while a small window on the main thread says
// what is happening. Closing the window hides it; the work still finishes and
// the program then exits instead of starting the game.
#pragma once

typedef void (*ContentPrepareWork)(const char* rom_path);

// 1 to go on with the start-up, 0 when the player closed the window. Without
// work, 1 at once. window_on_request: show the window only when the work asks.
int content_prepare_run(const char* title, const char* rom_path, ContentPrepareWork work, int window_on_request);
// From inside the work: show the window. Does nothing outside a job.
void content_prepare_request_window(void);
