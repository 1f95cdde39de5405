// The pad self-tests of the save-state browser and the rewind filmstrip,
// switched on by OVERLAY_SELFTEST_PAD = n (the frame they start at): the
// self-test pad is driven once per frame and once per menu pump, and a
// failure makes the run end with status 4.
//   Without pad save-state actions (the gesture test): Select+R must open the
//   browser and Select+R3 the rewind filmstrip, and each must close again from
//   the pad.
//   With them (the binding test): an ordinary Select+R must reach the game and
//   open nothing; the SAVE STATES binding must open the browser (or, with
//   STATE_MENU_PAD_EXPECT_REWIND, the filmstrip) once.
#pragma once
#include <cstdint>

// Each pass, before its menus and fields: the frame number (frames run so
// far) and the pad word the last fields got; each frame is driven once.
void pad_selftest_frame(uint32_t frame, uint32_t guest_pad);
// Inside a menu loop (kind 0 the browser, 1 the filmstrip), at each pump.
void pad_selftest_pump(int kind, unsigned pump);
// Back to the start (tests).
void pad_selftest_reset(void);
