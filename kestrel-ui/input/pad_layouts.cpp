// The pad binding layouts.
#include "kestrel-ui/input/pad_layouts.h"

#include <cstdio>
#include <cstring>

namespace {

// Names and defaults are matched by index alone, so both arrays must keep the same order and
// length: entry 4, triangle, starts on y, and entry 9, l2, on lefttrigger. Callers address a
// control by that index too, so inserting a name in the middle changes what the later numbers
// mean. These 24 names already fill KUI_PAD_MAX_CONTROLS.
const char* const kPsxControls[] = {"up",    "down",   "left",  "right",   "triangle", "circle",
                                    "cross", "square", "l1",    "l2",      "r1",       "r2",
                                    "l3",    "r3",     "start", "select",  "ls_up",    "ls_down",
                                    "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
const char* const kPsxDefaults[] = {"dpup",          "dpdown",       "dpleft",     "dpright",    "y",      "b",
                                    "a",             "x",            "leftshoulder", "lefttrigger", "rightshoulder",
                                    "righttrigger",  "leftstick",    "rightstick", "start",      "back",   "lefty-",
                                    "lefty+",        "leftx-",       "leftx+",     "righty-",    "righty+", "rightx-",
                                    "rightx+"};
// The closing null ends the list, as the spec carries no count for it. The prefixes fit the eight
// stick controls, entries 16 to 23.
const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};
const char kPsxHeader[] =
    "; DiscForge input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const char* const kN64Controls[] = {"a",      "b",      "z",       "start",    "dpad_up",  "dpad_down",
                                    "dpad_left", "dpad_right", "l",   "r",        "c_up",     "c_down",
                                    "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
// SDL's vertical axes are negative upwards, so c_up takes righty- and stick_up takes lefty-.
const char* const kN64Defaults[] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                    "rightx-", "rightx+", "lefty-",  "lefty+",  "leftx-",  "leftx+"};
const char kN64Header[] =
    "; cobaltrun input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

const char* const kSnesControls[] = {"up", "down", "left", "right", "select", "start",
                                     "a",  "b",    "x",    "y",     "l",      "r"};
// SDL names the face buttons by their place on an Xbox pad, while the SNES has A on the right and
// X on top. So a starts on SDL's b and x on its y, and the other way round.
const char* const kSnesDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                     "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesHeader[] =
    "; lumenforge input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

const char* const kGbaControls[] = {"up",     "down",     "left",     "right",     "a",     "b",     "l",
                                    "r",      "start",    "select",   "up_alt",    "down_alt", "left_alt",
                                    "right_alt", "a_alt", "b_alt",    "l_alt",     "r_alt", "start_alt",
                                    "select_alt"};
// The alternates repeat the order of the first ten controls, so control c has its alternate at c +
// 10: a is 4 and a_alt is 14. The GBA code in platform_bindings.cpp relies on that distance.
const char* const kGbaDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder",
                                    "rightshoulder", "start", "back", "", "", "", "", "", "", "", "", "", ""};

}  // namespace

const PadBindSpec kui_psx_pad_spec = {kPsxControls, kPsxDefaults, 24, 4, 10, 9, kPsxHeader, kPsxMarkers, 0};
// The d-pad directions are entries 4 to 7 here, hence the repair start of 4. Width 0 means the
// longest name, stick_right with 11 letters.
const PadBindSpec kui_n64_pad_spec = {kN64Controls, kN64Defaults, 18, 4, 15, 0, kN64Header, nullptr, 4};
const PadBindSpec kui_snes_pad_spec = {kSnesControls, kSnesDefaults, 12, 4, 10, 0, kSnesHeader, nullptr, 0};
// KUI_PAD_MAX_STORES is 4, one for each spec here, so check that limit before adding a fifth
// layout.
const PadBindSpec kui_gba_pad_spec = {kGbaControls, kGbaDefaults, 20, 4, 20, 0, nullptr, nullptr, 0};

// "a/b/keys.ini" with "input.ini" gives "a/b/input.ini": the last slash is at 3, so 4 characters
// of path are kept. Without a slash the precision is 0 and "" stands in for path, which may be
// null. Since snprintf reads path while writing, out must not overlap it.
void kui_path_beside(const char* path, const char* name, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  const char* slash = path ? strrchr(path, '/') : nullptr;
  int dir = slash ? int(slash - path) + 1 : 0;
  snprintf(out, size_t(capacity), "%.*s%s", dir, dir ? path : "", name ? name : "");
}
