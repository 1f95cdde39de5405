// Screen modes (monitor, 60 Hz TV, TV fill) and pictures per second, read once
// from the SWS_ switches at start-up and applied to the desktop host.
#pragma once

void sws_apply_screen();
int sws_pictures_per_second();
int sws_tv_mode();
int sws_tv_fill();
int sws_tv_layers_wanted();
// SWS_LAYERS as given (null when unset), read on the first call: the screen
// set-up and the layer builder's decision both ask it.
const char* sws_layers_switch();
int sws_second_core_choice();
double sws_glide_step();
double sws_display_rate_check(double display_hz);
// 59.94 when 240 pictures per second are shown, else the host's 60.098811862.
double sws_screen_field_rate();
void sws_screen_exit_report();
// Tests: forget every decision (as at process start).
void sws_screen_reset_for_test();
