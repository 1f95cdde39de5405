// The airship log (SWS_AIR_LOG): one line per airship field.
#pragma once

struct BuildContext;
// Takes the file name from SWS_AIR_LOG (on the main thread, before the first
// build is posted); the file is opened at the first airship field.
void airship_log_choose();
void airship_log_field(const BuildContext* b);
void airship_log_reset_for_test();
