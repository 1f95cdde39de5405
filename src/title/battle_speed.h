// Battle fast-forward: two or three guest fields per shown picture while a
// battle scene is on screen (SWS_BATTLE_SPEED; SWS_FF_MENUS=0 keeps the battle
// menus at normal speed).
#pragma once

int sws_battle_fields_per_picture();
void sws_ff_exit_report();
void sws_ff_reset_for_test();
