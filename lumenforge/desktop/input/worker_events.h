// Which queued events can wait while the guest worker runs fields: motion and
// status events change nothing the guest or the host's commands need at once,
// and an axis matters only when a trigger crosses its digital threshold.
#pragma once
#include <SDL3/SDL.h>

// A full peek of the queue: treated as one significant event of this type.
constexpr int kWorkerEventsPeek = 32;
constexpr int kWorkerEventsFullType = 0xFFFF;

bool worker_event_ignorable(const SDL_Event& event);
// The type of the first event the pass must not leave for later, or -1 when
// every one of the count peeked events can wait (a full peek counts as one
// event of type kWorkerEventsFullType).
int worker_events_significant_type(const SDL_Event* events, int count);
