// The reference S-DSP image.
#include "lumenforge/audio/reference_dsp.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "lumenforge/audio/dsp.h"

namespace {

// Keeps a second S-DSP record with its own audio RAM in step with a main instance and mixes a
// subset of voices from it. Voices outside the mask are silenced through zero volume registers, so
// attach and resync copy the whole state and then apply the mask, and later register writes pass
// through the same filter. A sample refreshes the RAM before it mixes. The write and sample calls
// use main->reference without a test, so an image must be attached first.
bool is_volume(uint8_t address) { return (address & 0x0E) == 0x00; }  // VxVOLL, VxVOLR

// The image's value of a register: the main instance's, with the volumes of
// voices outside the mask at 0.
uint8_t image_value(const ReferenceDsp* r, uint8_t address, uint8_t value) {
  if (is_volume(address) && !(r->voice_mask & (1u << (address >> 4)))) return 0;
  return value;
}

// Reads the volumes from main's registers, not the image's, so a voice put back into the mask
// regains its current volume.
void apply_mask(ReferenceDsp* r, const Dsp* main) {
  for (int v = 0; v < 8; v++)
    for (uint8_t reg : {uint8_t(v << 4), uint8_t(v << 4 | 1)})
      dsp_write_quiet(r->image, reg, image_value(r, reg, main->registers[reg]));
}

// The image takes the main instance's whole state and audio RAM.
void copy_from(ReferenceDsp* r, const Dsp* main) {
  std::memcpy(r->image, main, sizeof(Dsp));
  // The memcpy also copied main's pointers; left in place, they would make the image work on
  // main's audio RAM.
  r->image->aram = r->aram;
  r->image->shadow = nullptr;
  r->image->reference = nullptr;
  r->image->suppressed = 1;
  if (main->aram) std::memcpy(r->aram, main->aram, APU_ARAM_SIZE);
  apply_mask(r, main);
}

// Audio RAM from the main instance, except the image's own echo window while
// it writes echo.
void take_aram(ReferenceDsp* r, const Dsp* main) {
  if (!main->aram) return;
  const Dsp* im = r->image;
  if (!im->echo_write) {
    std::memcpy(r->aram, main->aram, APU_ARAM_SIZE);
    return;
  }
  uint32_t start = im->echo_base, len = uint32_t(im->echo_length) * 4;
  if (len >= APU_ARAM_SIZE) return;
  uint32_t end = start + len;  // exclusive, may pass $FFFF
  if (end <= APU_ARAM_SIZE) {
    std::memcpy(r->aram, main->aram, start);
    std::memcpy(r->aram + end, main->aram + end, APU_ARAM_SIZE - end);
  } else {
    // With start $F000 and len $2000, end is $11000 and wrapped $1000: the window holds
    // $F000-$FFFF and $0000-$0FFF, so only $1000-$EFFF is copied.
    uint32_t wrapped = end - APU_ARAM_SIZE;
    std::memcpy(r->aram + wrapped, main->aram + wrapped, start - wrapped);
  }
}

}  // namespace

ReferenceDsp* reference_dsp_attach(Dsp* main, uint8_t voice_mask) {
  if (!main) return nullptr;
  if (main->reference) reference_dsp_detach(main);
  ReferenceDsp* r = static_cast<ReferenceDsp*>(std::calloc(1, sizeof(ReferenceDsp)));
  if (!r) return nullptr;
  r->image = static_cast<Dsp*>(std::calloc(1, sizeof(Dsp)));
  if (!r->image) {
    std::free(r);
    return nullptr;
  }
  r->voice_mask = voice_mask;
  r->enabled = true;
  copy_from(r, main);
  main->reference = r;
  return r;
}

void reference_dsp_detach(Dsp* main) {
  if (!main || !main->reference) return;
  std::free(main->reference->image);
  std::free(main->reference);
  main->reference = nullptr;
}

void reference_dsp_set_enabled(Dsp* main, bool on) {
  if (main && main->reference) main->reference->enabled = on;
}

void reference_dsp_set_mask(Dsp* main, uint8_t voice_mask) {
  if (!main || !main->reference) return;
  main->reference->voice_mask = voice_mask;
  apply_mask(main->reference, main);
}

void reference_dsp_resync(Dsp* main) {
  if (main && main->reference) copy_from(main->reference, main);
}

void reference_dsp_write(Dsp* main, uint8_t address, uint8_t value) {
  ReferenceDsp* r = main->reference;
  // Address $91 is tested as $11, voice 1; without the & 0x7F it would test bit 9 of an 8-bit mask
  // and be zeroed.
  dsp_write_quiet(r->image, address, image_value(r, address & 0x7F, value));
}

void reference_dsp_sample(Dsp* main, int* left, int* right) {
  ReferenceDsp* r = main->reference;
  take_aram(r, main);
  int l = 0, rr = 0;
  dsp_sample_mix(r->image, &l, &rr);
  // The image is mixed even while disabled, so enabling it later continues from a current state.
  if (r->enabled) {
    *left = l;
    *right = rr;
  }
}
