// The self-test pad: an SDL virtual gamepad "lumenforge self-test pad" (6 axes,
// 15 buttons) that automated runs drive instead of a physical controller.
#pragma once
#include <cstdint>

// OVERLAY_SELFTEST_PAD (any base; -1 when unset): the pad is asked for when it
// is 0 or more.
long selftest_pad_setting(void);
// Attaches the pad when the setting asks for it ("FAILED to attach" marks the
// run failed). Returns whether a pad is attached afterwards.
bool selftest_pad_attach(void);
// Attaches without the setting (tests and scenarios); the scenario value is kept.
bool selftest_pad_attach_value(long scenario);
void selftest_pad_detach(void);
bool selftest_pad_attached(void);
int selftest_pad_id(void);       // SDL joystick id, 0 when none
long selftest_pad_scenario(void);  // -1 when none
void selftest_pad_set_button(int button, bool down);
void selftest_pad_set_axis(int axis, int value);
// Set when attaching failed or a scenario failed; the run then exits with status 4.
bool selftest_pad_failed(void);
void selftest_pad_set_failed(void);
// Save and rewind menus opened while the pad was attached.
void selftest_pad_count_modal(bool rewind);
int selftest_pad_modals(bool rewind);
