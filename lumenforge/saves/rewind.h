// Rewind: every few shown pictures a whole save state goes into a ring in
// memory with a thumbnail of the picture; the filmstrip (512 x 176) lets the
// player scrub back and restore one. The ring itself keeps its snapshots
// across a reset or a loaded state; the desktop host starts it over when the
// machine's reset count changes.
//
// Each slot holds its snapshot's whole state in a buffer of its own, allocated
// on the slot's first use and kept for the life of the ring.
#pragma once
#include <cstdint>

#include "lumenforge/saves/state_slots.h"

constexpr int REWIND_STRIP_W = 512;
constexpr int REWIND_STRIP_H = 176;
constexpr uint64_t REWIND_SCRATCH_BYTES = 2097152;

struct RewindSlot {
  uint32_t thumbnail[SLOT_THUMB_PIXELS];
  // The serialized state, as save_state_serialize writes it, in a buffer of
  // size + size / 8 + 4,096 bytes from the first measured size.
  uint8_t* buffer;
  uint64_t length;
  uint64_t capacity;
  uint32_t has_thumbnail;
  uint32_t valid;
};
static_assert(sizeof(RewindSlot) == 57376, "a ring slot record is 57,376 bytes");

void rewind_configure(bool enabled, int depth, int interval);
void snes_rewind_init();
void rewind_free();
bool rewind_enabled();
void rewind_tick();
void rewind_capture_thumbnail(const uint32_t* pixels, int width, int height);
bool rewind_menu_open();
bool rewind_menu_is_open();
void rewind_menu_step(int direction);
// Seconds back of the browse position: its snapshots times the passes between
// two of them, at 60 passes a second.
float rewind_menu_seconds();
void rewind_menu_commit();
void rewind_menu_cancel();
bool rewind_menu_picture(const uint32_t** pixels, int* width, int* height);
const RewindSlot* rewind_slot_at(int age);
void rewind_fill_rect(int x, int y, int w, int h, uint32_t colour);

// Read-outs for tests and reports.
int rewind_depth();
int rewind_interval();
int rewind_count();
int rewind_position();
uint64_t rewind_snapshot_size();
// Bytes held by the ring: the slot records and every allocated buffer.
uint64_t rewind_memory_bytes();
// The state of the snapshot of an age (0 = newest) into out, at most
// capacity bytes: its length, or 0 when it is not held or does not fit.
uint64_t rewind_state_at(int age, uint8_t* out, uint64_t capacity);
