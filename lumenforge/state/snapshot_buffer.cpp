// Snapshot buffers: a save state, the game's snapshot block and the machine
// snapshot, back to back in one caller-owned buffer.
#include "lumenforge/state/snapshot_buffer.h"

#include <cstring>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/machine/snes.h"

// Packs a save state of a bytes, the game's block of b bytes, a 32-bit b and the machine record
// into one buffer, and unpacks it again. Only b is stored, so loading works backwards from the
// exact total length to find the rest. The snapshot flags are raised just around the save-state
// calls, and are down again when the game's own block is handled.
uint64_t snapshot_buffer_save(uint8_t* buffer, uint64_t capacity) {
  if (!buffer || !g_snes) return 0;
  save_state_set_snapshot_save(true);
  const uint64_t a = save_state_serialize(buffer, capacity);
  save_state_set_snapshot_save(false);
  if (a == 0 || capacity < a || capacity - a < SNAPSHOT_BUFFER_TAIL) return 0;
  uint64_t b = 0;
  GameInfo* gi = g_game_info;
  if (gi && gi->snapshot_extra_save) {
    b = gi->snapshot_extra_save(buffer + a, size_t(capacity - a - SNAPSHOT_BUFFER_TAIL));
    // Zero from the game means failure, and b must fit the 32-bit length field.
    if (b == 0 || b > capacity - a - SNAPSHOT_BUFFER_TAIL || b > UINT32_MAX) return 0;
  }
  put_u32_le(buffer + a + b, uint32_t(b));
  static MachineSnapshot rec;
  machine_lock();
  machine_snapshot_capture(&rec);
  machine_unlock();
  memcpy(buffer + a + b + 4, rec.bytes, MACHINE_SNAPSHOT_BYTES);
  return a + b + SNAPSHOT_BUFFER_TAIL;
}

bool snapshot_buffer_load(const uint8_t* buffer, uint64_t length) {
  if (!buffer || !g_snes || length < SNAPSHOT_BUFFER_TAIL + 1) return false;
  const uint8_t* rec = buffer + length - MACHINE_SNAPSHOT_BYTES;
  if (get_u32_le(rec) != MACHINE_SNAPSHOT_MAGIC || get_u32_le(rec + 4) != MACHINE_SNAPSHOT_VERSION) return false;
  const uint64_t b = get_u32_le(rec - 4);
  // Keeps the next subtraction from wrapping: with length 100,000 and b 500, a is 100,000 - 18,612
  // - 500 = 80,888.
  if (b > length - SNAPSHOT_BUFFER_TAIL) return false;
  const uint64_t a = length - SNAPSHOT_BUFFER_TAIL - b;
  GameInfo* gi = g_game_info;
  // Checked before anything is applied, so that a refusal changes nothing.
  if (b > 0 && !(gi && gi->snapshot_extra_load)) return false;
  // A successful deserialize raises the reset count by one; putting it back keeps a snapshot load
  // from counting as a reset.
  const uint64_t resets = machine_reset_count();
  save_state_set_snapshot_load(true);
  bool ok = save_state_deserialize(buffer, a);
  save_state_set_snapshot_load(false);
  machine_reset_count_set(resets);
  if (!ok) return false;
  if (b > 0 && gi->snapshot_extra_load(buffer + a, size_t(b)) == 0) return false;
  static MachineSnapshot snap;
  memcpy(snap.bytes, rec, MACHINE_SNAPSHOT_BYTES);
  machine_lock();
  // Comes last so that the record's clocks override what the state load set, such as the master
  // clock.
  machine_snapshot_restore(&snap);
  machine_unlock();
  return true;
}

uint64_t snapshot_buffer_capacity_for(uint64_t size) {
  // Sizes below the record's give 0 instead of wrapping; 20,000 gives 1,392.
  return size < MACHINE_SNAPSHOT_BYTES ? 0 : size - MACHINE_SNAPSHOT_BYTES;
}

uint64_t snapshot_buffer_save_keep_audio(uint8_t* buffer, uint64_t capacity) {
  // Serializing first runs deferred APU cycles, so the ring is stashed around it, and unstashed on
  // failure too.
  audio_ring_stash();
  uint64_t n = snapshot_buffer_save(buffer, capacity);
  audio_ring_unstash();
  return n;
}

bool save_state_write_file_keep_audio(const char* path) {
  audio_ring_stash();
  bool ok = save_state_write_file(path);
  audio_ring_unstash();
  return ok;
}

// Also true while a load captures its rollback image, which sets the same flag.
bool snapshot_save_in_progress() { return save_state_snapshot_saving(); }
bool snapshot_load_in_progress() { return save_state_snapshot_loading(); }
