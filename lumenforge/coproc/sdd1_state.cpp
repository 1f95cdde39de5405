// S-DD1 state: the 118-byte chunk (registers and each DMA channel's arming),
// then a fixed tail with what a channel or a CPU stream in the middle of a
// block needs; on load the held blocks are decoded again from ROM.
#include <cstdlib>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/sdd1.h"

namespace {

// Decodes length bytes from source again into a fresh buffer; null when the
// length is 0, the ROM is missing or memory is short.
uint8_t* redecode(Sdd1* s, uint32_t source, uint32_t length) {
  if (!length || length > 65536u || !s->rom || !s->rom_size) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(calloc(1, length));
  if (buffer) sdd1_decode_from_rom(s, source, buffer, length);
  return buffer;
}

}  // namespace

void sdd1_transfer_state(Sdd1* s, StateStream* stream) {
  if (!s) return;
  state_transfer_value(stream, &s->dma_enable);
  state_transfer_value(stream, &s->decomp_enable);
  state_transfer(stream, s->mmc, 4);
  for (Sdd1DmaChannel& c : s->channel) {
    state_transfer_value(stream, &c.armed);
    state_transfer_value(stream, &c.source);
    state_transfer_value(stream, &c.position);
    state_transfer_value(stream, &c.remaining);
    state_transfer_value(stream, &c.block_decoded);
  }
  for (Sdd1DmaChannel& c : s->channel) {
    state_transfer_value(stream, &c.block_source);
    state_transfer_value(stream, &c.buffer_length);
    state_transfer_value(stream, &c.buffer_position);
  }
  for (Sdd1CpuStream& st : s->stream) {
    state_transfer_value(stream, &st.block_source);
    state_transfer_value(stream, &st.buffer_length);
    state_transfer_value(stream, &st.buffer_position);
    state_transfer_value(stream, &st.shadow_source);
    state_transfer_value(stream, &st.shadow_size);
    state_transfer_value(stream, &st.active);
  }
  if (!state_stream_loading(stream) || (stream && stream->failed)) return;
  for (Sdd1DmaChannel& c : s->channel) {
    free(c.buffer);
    c.buffer = c.block_decoded ? redecode(s, c.block_source, c.buffer_length) : nullptr;
    if (!c.buffer) c.buffer_length = c.buffer_position = 0;
    if (c.buffer_position > c.buffer_length) c.buffer_position = c.buffer_length;
  }
  for (Sdd1CpuStream& st : s->stream) {
    free(st.buffer);
    st.buffer = redecode(s, st.block_source, st.buffer_length);
    if (!st.buffer) st.buffer_length = st.buffer_position = 0;
    if (st.buffer_position > st.buffer_length) st.buffer_position = st.buffer_length;
  }
}
