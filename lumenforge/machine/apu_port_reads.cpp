// CPU reads of an APU port worked out ahead (see apu_port_reads.h).
//
// One read at master clock m, owed o master clocks, makes (guest-clock form,
// inside a frame, no frame scaling):
//   settle:   owed += o in APU cycles; the whole cycles of it (w) are run;
//   catch-up: to the frame position of m mapped through the timing bases
//             (t), with the port-boundary stop;
//   read:     the port's latch.
// While no instruction that touches a port starts, nothing can stop and the
// latch stands, so the APU after read i is at x_i = max(x_(i-1) + w_i, t_i)
// whichever way it got there. The reads are worked through in that sum; the
// APU is run to each x_i, stopping in front of an instruction that touches a
// port. There the read on whose way it lies is made as the machine makes it:
// the rest of its settle, then its catch-up (which may stop in front of it).
#include "lumenforge/machine/apu_port_reads.h"

#include <cstdio>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/snes.h"

namespace {
bool g_on = true;
uint64_t g_reads = 0, g_caught_up = 0;

// The catch-up target of a read at frame position pos, as
// apu_catch_up_settled and apu_catch_up_chunk work it out (false: no bases
// yet, or a position before them: the catch-up runs nothing).
inline bool catch_up_target(const Apu* apu, uint64_t pos, uint64_t* target) {
  if (!apu->bases_valid || int64_t(pos) < apu->cpu_base) return false;
  const int64_t mapped = int64_t(pos) + apu->apu_base - apu->cpu_base;
  uint64_t t = mapped > 0 ? uint64_t(mapped) : 0;
  if (apu->latest_event_time > t) t = apu->latest_event_time;
  *target = t;
  return true;
}

// Whether the machine makes port reads in the form worked out here.
bool reads_in_form(const ApuPortReads& r, Snes* s) {
  if (!g_on || r.count == 0 || !s || !s->apu || s->apu != apu_timing_apu()) return false;
  if (r.address < 0x2140 || r.address > 0x217F) return false;
  if (apu_master_clock_mode() || !frame_in_progress() || !apu_frame_position_plain()) return false;
  if (apu_port_read_hooks_active() || apu_port_log_enabled() || machine_cpu_master() != r.now) return false;
  const Cart* c = s->cart;
  if (c && c->type == CART_SA1) return false;
  const Apu* apu = s->apu;
  if (apu->port_queue.read_index != apu->port_queue.write_index || apu->catching_up) return false;
  const int port = r.address & 3;
  return apu_output_port(apu, port) == r.value && audio_stats_cpu_port_read_quiet(port, r.value);
}
}  // namespace

void apu_port_reads_ahead_enable(bool on) { g_on = on; }
bool apu_port_reads_ahead_enabled() { return g_on; }
void apu_port_reads_ahead_stats(uint64_t* reads, uint64_t* caught_up) {
  if (reads) *reads = g_reads;
  if (caught_up) *caught_up = g_caught_up;
}

ApuPortReadsDone apu_port_reads_ahead(const ApuPortReads& r) {
  ApuPortReadsDone done{0, false};
  Snes* s = g_snes;
  if (!reads_in_form(r, s)) return done;
  Apu* apu = s->apu;
  // With frame scaling and timing bases a read only catches up.
  const bool settles = !(apu_frame_scaling_enabled() && apu->bases_valid);
  machine_lock();
  const int tag = audio_stats_producer();
  audio_stats_set_producer(1);
  uint64_t settle_count = 0, settle_cycles = 0, caught_up = 0;
  // The reads are worked out a chunk at a time, then the APU is run once to
  // where the chunk's last read leaves it. The first chunks are short: where
  // the SPC700 touches a port every few cycles the first read meets it.
  constexpr uint64_t kChunk = 64;
  uint64_t chunk = 1;
  struct Planned {
    uint64_t pos, t, w, xs, xn;
    double owed;
    bool has_target;
    // The statistics of the chunk's reads up to this one.
    uint64_t settle_count, settle_cycles, caught_up;
  } plan[kChunk];
  const ApuFramePositionMap frame = apu_frame_position_map();
  for (uint64_t first = 0; first < r.count;) {
    const uint64_t want = r.count - first < chunk ? r.count - first : chunk;
    chunk = chunk == 1 ? 15 : kChunk;
    const uint64_t start = apu->cycle_counter;
    uint64_t x = start, planned = 0, counted = 0, counted_cycles = 0, caught = 0;
    double owed = s->apu_owed_cycles;
    for (; planned < want; planned++) {
      const uint64_t i = first + planned;
      Planned& p = plan[planned];
      const uint64_t owe = i == 0 ? r.first_owed : r.period;
      p.w = 0;
      if (owe > 0 && settles) {
        owed += snes_apu_owed_for(owe);
        p.w = snes_apu_settle_take(&owed);
      }
      p.owed = owed;
      p.pos = apu_frame_position_mapped(frame, r.first_at + i * r.period);
      p.has_target = catch_up_target(apu, p.pos, &p.t);
      p.xs = x + p.w;
      p.xn = p.has_target && p.t > p.xs ? p.t : p.xs;
      // A long catch-up (a chunk of its own) is left to the read itself.
      if (p.xn - x > APU_CYCLES_PER_FRAME) break;
      x = p.xn;
      if (p.w) counted++, counted_cycles += p.w;
      caught += p.xn - p.xs;
      p.settle_count = counted;
      p.settle_cycles = counted_cycles;
      p.caught_up = caught;
    }
    if (planned == 0) break;
    const uint64_t end = plan[planned - 1].xn;
    const uint64_t at = start + (end > start ? apu_run_to_port_access(apu, end - start) : 0);
    // The reads the run went past; the one on whose way it stopped, if any.
    uint64_t made = planned;
    if (at < end) {
      made = 0;
      while (plan[made].xn <= at) made++;
    }
    if (made > 0) {
      const Planned& last = plan[made - 1];
      settle_count += last.settle_count;
      settle_cycles += last.settle_cycles;
      caught_up += last.caught_up;
      s->apu_owed_cycles = last.owed;
      // The last of them that caught up set the target.
      for (uint64_t j = made; j-- > 0;)
        if (plan[j].has_target) {
          apu->catch_up_target = plan[j].t;
          break;
        }
    }
    done.reads += made;
    if (made < planned) {
      // An instruction that touches a port lies on this read's way: the rest
      // of its settle, then its catch-up, whose statistics count from where
      // the settle ended.
      const Planned& p = plan[made];
      if (p.xs > at) apu_run_cycles(apu, p.xs - at);
      s->apu_owed_cycles = p.owed;
      if (p.w) settle_count++, settle_cycles += p.w;
      if (p.has_target) {
        if (at > p.xs) caught_up += at - p.xs;
        if (!apu_catch_up(p.pos)) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
      }
      done.next_caught_up = true;
      break;
    }
    if (planned < want) break;
    first += planned;
  }
  g_reads += done.reads;
  g_caught_up += done.next_caught_up ? 1 : 0;
  snes_apu_settles_count(settle_count, settle_cycles);
  audio_stats_add_apu_cycles(false, caught_up);
  audio_stats_set_producer(tag);
  machine_unlock();
  return done;
}
