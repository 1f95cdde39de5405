// The flash and shake log and the late-picture log (see recorders.h).
#pragma once

void field_logs_reset_for_test();
// Tests: the clock the late-picture log reads (null = the monotonic clock).
void late_log_set_clock_for_test(double (*now)());
