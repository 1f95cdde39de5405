// A second S-DSP image beside the machine's: its own copy of the S-DSP record
// and of the 64 KB audio RAM, fed every register write of the main instance,
// that mixes only the voices of a chosen mask. While enabled its mix replaces
// the main instance's output frame (ring, history and statistics); the main
// instance's own state and the SPC700's view of the S-DSP are untouched.
//
// Audio RAM is taken from the main instance before each sample, except the
// image's own echo window while its echo writes are on (the echo it hears is
// the echo of its own voices).
#pragma once
#include <cstdint>

#include "lumenforge/audio/apu.h"

struct Dsp;

struct ReferenceDsp {
  Dsp* image;
  uint8_t voice_mask;  // bit v: voice v is mixed
  bool enabled;
  uint8_t aram[APU_ARAM_SIZE];
};

// Creates the image from the main instance's current state and attaches it
// (enabled). A previous image is replaced.
ReferenceDsp* reference_dsp_attach(Dsp* main, uint8_t voice_mask);
void reference_dsp_detach(Dsp* main);
void reference_dsp_set_enabled(Dsp* main, bool on);
void reference_dsp_set_mask(Dsp* main, uint8_t voice_mask);

// Called by the main instance (dsp.cpp).
void reference_dsp_resync(Dsp* main);                        // after a reset
void reference_dsp_write(Dsp* main, uint8_t address, uint8_t value);
// One sample of the image; when enabled its frame replaces *left / *right.
void reference_dsp_sample(Dsp* main, int* left, int* right);
