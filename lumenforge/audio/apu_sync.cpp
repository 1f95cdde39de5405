// The APU side of CPU-APU clocking: the port event queue through which CPU
// writes reach the SPC700 at the right cycle, the catch-up of a bounded number
// of cycles, and the queue's snapshot block. How CPU time maps to APU time is
// the machine's (machine/apu_clock.cpp).
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"

namespace {

// One machine's APU frame number.
uint32_t g_apu_frame = 0;

// Entries waiting in the queue. Both indices only count up and are reduced modulo the queue size
// when a slot is addressed, so the unsigned difference stays right when they wrap; equal indices
// mean empty.
inline uint32_t pending(const Apu* apu) { return apu->port_queue.write_index - apu->port_queue.read_index; }

}  // namespace

uint32_t apu_frame_number() { return g_apu_frame; }
void apu_set_frame_number(uint32_t frame) { g_apu_frame = frame; }

// ---- Queue ----
bool apu_queue_port_write(Apu* apu, int port, uint8_t value, uint64_t cpu_time) {
  // A full queue refuses the write before any base or time changes, so after false the same write
  // can be tried again.
  if (pending(apu) >= APU_PORT_QUEUE_SIZE) return false;
  int64_t ct = int64_t(cpu_time);
  int64_t cc = int64_t(apu->cycle_counter);
  int64_t t;
  // APU time is the CPU time shifted by the two bases: with cpu_base 1000 and apu_base 400, CPU
  // time 1050 maps to cycle 450. A CPU time earlier than the last write's cannot use that mapping
  // and sets new bases below.
  if (apu->bases_valid && cpu_time >= apu->last_cpu_time) {
    t = ct + apu->apu_base - apu->cpu_base;
    if (t < cc) {
      // The APU already ran past the mapped time.
      if (!apu_spc_access_cycles() || cc - t > 64) {
        // Moving the bases makes this CPU time equal the APU's present cycle for later writes too.
        // When access cycles are on, an overrun of up to 64 cycles leaves the bases alone and only
        // this write is delayed; 65 moves them.
        apu->cpu_base = ct;
        apu->apu_base = cc;
      }
      t = cc;
    }
  } else {
    apu->cpu_base = ct;
    apu->apu_base = cc;
    apu->bases_valid = 1;
    t = cc;
  }
  // Entries are appended here, so a timestamp may not fall below the latest one or the queue would
  // lose its order. With the latest at 500, a write mapped to 450 is stamped 500.
  uint64_t ts = uint64_t(t) > apu->latest_event_time ? uint64_t(t) : apu->latest_event_time;
  PortEvent& e = apu->port_queue.entries[apu->port_queue.write_index % APU_PORT_QUEUE_SIZE];
  e.timestamp = ts;
  e.port = uint8_t(port & 3);
  e.value = value;
  apu->port_queue.write_index++;
  apu->last_cpu_time = cpu_time;
  apu->latest_event_time = ts;
  audio_stats_port_write(port & 3, value);
  return true;
}

bool apu_queue_port_write_at(Apu* apu, int port, uint8_t value, uint64_t apu_time) {
  if (pending(apu) >= APU_PORT_QUEUE_SIZE) return false;
  // A time already passed becomes the present cycle.
  uint64_t t = apu_time > apu->cycle_counter ? apu_time : apu->cycle_counter;
  PortEventQueue* q = &apu->port_queue;
  // Insert in timestamp order, after entries with an equal timestamp.
  uint32_t k = q->write_index;
  // Later entries move up one slot until the place is found. Inserting 20 into 10, 20, 30 moves
  // only 30, and the new entry lands behind the older 20, so equal times keep their order of
  // arrival.
  while (k != q->read_index) {
    PortEvent& prev = q->entries[(k - 1) % APU_PORT_QUEUE_SIZE];
    if (prev.timestamp <= t) break;
    q->entries[k % APU_PORT_QUEUE_SIZE] = prev;
    k--;
  }
  PortEvent& e = q->entries[k % APU_PORT_QUEUE_SIZE];
  e.timestamp = t;
  e.port = uint8_t(port & 3);
  e.value = value;
  q->write_index++;
  // Catch-up uses this as a lower limit for its target, so it has to cover the inserted event. The
  // bases and last_cpu_time stay untouched, as no CPU time is involved.
  if (t > apu->latest_event_time) apu->latest_event_time = t;
  audio_stats_port_write(port & 3, value);
  return true;
}

uint32_t apu_port_queue_pending(const Apu* apu) { return pending(apu); }

// ---- Catch-up ----
bool apu_catch_up_settled(Apu* apu, uint64_t cpu_time) {
  // Without bases, or for a time before them, there is nothing to run and the answer is "settled".
  if (!apu->bases_valid || int64_t(cpu_time) < apu->cpu_base) return true;
  int64_t mapped = int64_t(cpu_time) + apu->apu_base - apu->cpu_base;
  uint64_t target = mapped > 0 ? uint64_t(mapped) : 0;
  if (apu->latest_event_time > target) target = apu->latest_event_time;
  if (apu->cycle_counter < target) return false;
  const PortEventQueue* q = &apu->port_queue;
  // An event due at or before the present cycle still has to be applied, so a clock that has
  // reached the target is not enough.
  if (q->read_index != q->write_index && q->entries[q->read_index % APU_PORT_QUEUE_SIZE].timestamp <= apu->cycle_counter)
    return false;
  // What a chunk leaves when it has nothing to run or apply.
  apu->catch_up_target = target;
  apu->catching_up = 0;
  apu->stopped = 0;
  return true;
}

// Answers false only when the budget ran out before the target; calling again with the same
// cpu_time goes on from there. It needs the same target calculation as apu_catch_up_settled.
bool apu_catch_up_chunk(Apu* apu, uint64_t cpu_time, uint64_t budget) {
  if (!apu->bases_valid || int64_t(cpu_time) < apu->cpu_base) return true;
  int64_t mapped = int64_t(cpu_time) + apu->apu_base - apu->cpu_base;
  // A negative mapping becomes 0 instead of a huge unsigned target.
  uint64_t target = mapped > 0 ? uint64_t(mapped) : 0;
  if (apu->latest_event_time > target) target = apu->latest_event_time;
  apu->stopped = 0;
  apu->catching_up = apu_spc_access_cycles() ? 1 : 0;
  apu->catch_up_target = target;
  for (;;) {
    // Events are applied before the target is tested, so one stamped exactly at the target takes
    // effect even with no budget left.
    apu_apply_due_port_events(apu);
    if (apu->cycle_counter >= target) break;
    if (budget == 0) {
      apu->catching_up = 0;
      return false;
    }
    uint64_t n = target - apu->cycle_counter;
    if (budget < n) n = budget;
    apu_run(apu, n);
    budget -= n;
    // A stop raised during this call ends the catch-up early and still counts as done.
    if (apu->stopped) break;
  }
  apu->catching_up = 0;
  apu->stopped = 0;
  return true;
}

bool apu_drain_port_queue(Apu* apu, uint64_t budget) {
  for (;;) {
    if (pending(apu) == 0) return true;
    if (budget == 0) return false;
    uint64_t ts = apu->port_queue.entries[apu->port_queue.read_index % APU_PORT_QUEUE_SIZE].timestamp;
    // The run goes one cycle past the timestamp: an event at 120 with the clock at 100 asks for 21
    // cycles. An overdue event still asks for 1, so the budget keeps shrinking and the loop ends.
    uint64_t n = ts >= apu->cycle_counter ? ts - apu->cycle_counter + 1 : 1;
    if (budget < n) n = budget;
    apu_run(apu, n);
    budget -= n;
  }
}

void apu_queue_capture(const Apu* apu, ApuQueueSnapshot* b) {
  if (!apu || !b) return;
  std::memset(b, 0, sizeof *b);
  // Each slot takes 16 bytes: timestamp at 0, port at 8, value at 9, the rest zero from the
  // memset. All slots are stored, pending or not.
  for (uint32_t k = 0; k < APU_PORT_QUEUE_SIZE; k++) {
    const PortEvent& e = apu->port_queue.entries[k];
    std::memcpy(&b->entries[k * 16], &e.timestamp, 8);
    b->entries[k * 16 + 8] = e.port;
    b->entries[k * 16 + 9] = e.value;
  }
  b->read_index = apu->port_queue.read_index;
  b->write_index = apu->port_queue.write_index;
  b->cycle_counter = apu->cycle_counter;
  b->cpu_base = apu->cpu_base;
  b->apu_base = apu->apu_base;
  b->last_cpu_time = apu->last_cpu_time;
  b->latest_event_time = apu->latest_event_time;
  b->bases_valid = apu->bases_valid;
}

void apu_queue_restore(Apu* apu, const ApuQueueSnapshot* b) {
  if (!apu || !b) return;
  for (uint32_t k = 0; k < APU_PORT_QUEUE_SIZE; k++) {
    PortEvent& e = apu->port_queue.entries[k];
    std::memcpy(&e.timestamp, &b->entries[k * 16], 8);
    e.port = b->entries[k * 16 + 8] & 3;
    e.value = b->entries[k * 16 + 9];
  }
  // The timers stay exact relative to the restored APU clock.
  apu_timers_sync(apu);
  // The distance between timer time and APU clock is kept and added to the restored clock, so
  // timers neither jump nor lose cycles. Unsigned wrapping cancels out even if the timers are
  // behind.
  uint64_t ahead = apu->timer_time - apu->cycle_counter;
  apu->port_queue.read_index = b->read_index;
  apu->port_queue.write_index = b->write_index;
  // A corrupt block must not leave more entries pending than the queue holds.
  if (apu->port_queue.write_index - apu->port_queue.read_index > APU_PORT_QUEUE_SIZE)
    apu->port_queue.read_index = apu->port_queue.write_index;
  apu->cycle_counter = b->cycle_counter;
  apu->timer_time = apu->cycle_counter + ahead;
  apu->cpu_base = b->cpu_base;
  apu->apu_base = b->apu_base;
  apu->last_cpu_time = b->last_cpu_time;
  apu->latest_event_time = b->latest_event_time;
  apu->bases_valid = b->bases_valid ? 1 : 0;
}
