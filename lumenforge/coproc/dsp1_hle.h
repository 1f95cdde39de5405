// The DSP-1's command set computed directly: fixed-point arithmetic on 16-bit
// two's-complement words, with closed forms in place of the chip's tables.
#pragma once
#include <cstdint>

// Declares what is needed to compute the DSP-1's commands in software: the projection words that
// one command leaves for later ones, command functions that work with or without that record, and
// the arithmetic helpers. The caller owns the record and passes it in.
struct Dsp1ProjectionState {
  int16_t sin_aas, cos_aas, sin_azs, cos_azs;
  int16_t nx, ny, nz;
  int16_t gx, gy, gz;
  int16_t c_les, e_les, g_les;
  int16_t vplane_c, vplane_e, voffset;
  int16_t sec_azs_c, sec_azs_e;
  uint8_t valid;
  // Not carried by the saved state, which writes a pad byte in its place.
  uint8_t spare;
};
// Eighteen 16-bit words take 36 bytes and the two single bytes bring that to 38, leaving no hidden
// padding.
static_assert(sizeof(Dsp1ProjectionState) == 38, "projection state is 38 bytes");

bool dsp1_command_shape(uint8_t command, int* out_params, int* out_results);
bool dsp1_hle_command(Dsp1ProjectionState* state, uint8_t command, const int16_t* params, int param_count,
                      int16_t* results, int result_room, int* out_result_count);
bool dsp1_hle_command_stateless(uint8_t command, const int16_t* params, int param_count, int16_t* results,
                                int result_room, int* out_result_count);
void dsp1_projection_clear(Dsp1ProjectionState* state);

// Arithmetic helpers.
void dsp1_normalize(int16_t v, int16_t* c, int16_t* e);
int dsp1_normalize_double(int32_t v, int16_t* c);
int16_t dsp1_truncate(int16_t c, int e);
void dsp1_inverse(int16_t c, int16_t e, int16_t* ic, int16_t* ie);
int16_t dsp1_sin_coarse(int16_t a);
int16_t dsp1_sin(int16_t a);
int16_t dsp1_cos(int16_t a);
uint64_t dsp1_isqrt(uint64_t x);
