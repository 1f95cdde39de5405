/*
 * Sorts peeked SDL events into those that can wait and those that need attention now. The scan
 * stops at the first event that cannot wait and reports its type. Axis motion is judged against
 * the trigger bits already stored in the pad slot, so the answer depends on the slots being
 * current; nothing here changes them.
 */
#include "lumenforge/desktop/input/worker_events.h"

#include "lumenforge/desktop/input/gamepads.h"

namespace {
// A trigger (axis 4 or 5) changes its digital state at 16,000 going up and
// below 12,000 going down; bit 15 or 16 of the slot's buttons holds it.
bool trigger_crosses(const PadSlot* slot, int axis, int value) {
  if (axis != 4 && axis != 5) return false;
  const bool held = (slot->buttons >> (axis == 4 ? 15 : 16)) & 1u;
  // The gap stops a trigger resting near one threshold from flickering: at 14000 a held trigger
  // stays held and a released one stays released.
  return held ? value < 12000 : value >= 16000;
}
}  // namespace

bool worker_event_ignorable(const SDL_Event& e) {
  switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_JOYSTICK_BALL_MOTION:
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
    case SDL_EVENT_JOYSTICK_BATTERY_UPDATED:
    case SDL_EVENT_JOYSTICK_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION:
    case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
    case SDL_EVENT_GAMEPAD_UPDATE_COMPLETE:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_CLIPBOARD_UPDATE:
    case SDL_EVENT_SENSOR_UPDATE:
    case SDL_EVENT_PEN_MOTION:
    case SDL_EVENT_PEN_AXIS:
      return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      const PadSlot* s = gamepad_slot_by_id((int)e.gaxis.which);
      return !s || !trigger_crosses(s, e.gaxis.axis, e.gaxis.value);
    }
    case SDL_EVENT_JOYSTICK_AXIS_MOTION: {
      const PadSlot* s = gamepad_slot_by_id((int)e.jaxis.which);
      // Joystick axis events count only for raw slots; a mapped gamepad is judged by its gamepad
      // axis events above.
      return !s || !s->raw || !trigger_crosses(s, e.jaxis.axis, e.jaxis.value);
    }
    default:
      return false;
  }
}

int worker_events_significant_type(const SDL_Event* events, int count) {
  // A full buffer may have more events queued behind it, so it is reported without looking at its
  // contents.
  if (count >= kWorkerEventsPeek) return kWorkerEventsFullType;
  for (int i = 0; i < count; i++)
    if (!worker_event_ignorable(events[i])) return (int)events[i].type;
  return -1;
}
