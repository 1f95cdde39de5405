// Where the S-DSP tells that a sample fell back from the sample model to the
// per-clock model (a coverage miss): the execution report's count of native
// services that ran the slow way. The runtime installs its counter when the
// game is bound; with none installed the misses are only in the S-DSP's own
// report.
#pragma once
#include <cstdint>

// note (what) counts one fallback and returns the total; null removes it.
void dsp_set_fallback_note(uint32_t (*note)(const char* what));
