// The airship log (SWS_AIR_LOG): one line per airship field.
#pragma once

struct BuildContext;
void airship_log_field(const BuildContext* b);
void airship_log_reset_for_test();
