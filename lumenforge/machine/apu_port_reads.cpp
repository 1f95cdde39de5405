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
constexpr ApuPortReadsRecord& g_ahead = g_machine.port_reads;
// Where the SPC700 met a port on the first read's way (it talks with the CPU
// through the ports every few cycles), no run is tried for the next
// kPortBusyCycles APU cycles (up to g_ahead.port_busy_until): each read is
// made as the machine makes it, which costs less than working out a read that
// meets a port.
constexpr uint64_t kPortBusyCycles = 64;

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
  if (!g_ahead.on || r.count == 0 || !s || !s->apu || s->apu != apu_timing_apu()) return false;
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

void apu_port_reads_ahead_enable(bool on) { g_ahead.on = on; }

bool apu_port_reads_ahead_may_run() {
  if (!g_ahead.on || !g_snes || !g_snes->apu) return false;
  const uint64_t now = g_snes->apu->cycle_counter;
  return !(now < g_ahead.port_busy_until && now + kPortBusyCycles >= g_ahead.port_busy_until);
}
bool apu_port_reads_ahead_enabled() { return g_ahead.on; }
void apu_port_reads_ahead_stats(uint64_t* reads, uint64_t* caught_up) {
  if (reads) *reads = g_ahead.reads;
  if (caught_up) *caught_up = g_ahead.caught_up;
}

namespace {
// The sum of the reads so far: where the APU stands after them (x), what is
// owed, the target the last catch-up set and their statistics.
struct ReadSum {
  uint64_t x;
  double owed;
  uint64_t target;
  bool targeted;
  uint64_t settles, settle_cycles, caught_up;
};

// One read added to the sum: owe master clocks settled, then the catch-up to
// frame position pos. *xs is where its settle ends. True when the read has a
// catch-up target.
inline bool add_read(const Apu* apu, ReadSum* sum, uint64_t owe, double owed_per_owe, bool settles, uint64_t pos,
                     uint64_t* xs) {
  uint64_t w = 0;
  if (owe > 0 && settles) {
    sum->owed += owed_per_owe;
    w = snes_apu_settle_take(&sum->owed);
  }
  *xs = sum->x + w;
  sum->x = *xs;
  if (w) sum->settles++, sum->settle_cycles += w;
  uint64_t t;
  if (catch_up_target(apu, pos, &t)) {
    sum->target = t;
    sum->targeted = true;
    if (t > sum->x) {
      sum->caught_up += t - sum->x;
      sum->x = t;
    }
    return true;
  }
  return false;
}
}  // namespace

ApuPortReadsDone apu_port_reads_ahead(const ApuPortReads& r) {
  ApuPortReadsDone done{0, false};
  Snes* s = g_snes;
  if (!apu_port_reads_ahead_may_run() || !reads_in_form(r, s)) return done;
  Apu* apu = s->apu;
  // With frame scaling and timing bases a read only catches up.
  const bool settles = !(apu_frame_scaling_enabled() && apu->bases_valid);
  machine_lock();
  const int tag = audio_stats_producer();
  audio_stats_set_producer(1);
  const ApuFramePositionMap frame = apu_frame_position_map();
  const double per_period = snes_apu_owed_for(r.period), per_first = snes_apu_owed_for(r.first_owed);
  ReadSum sum{apu->cycle_counter, s->apu_owed_cycles, 0, false, 0, 0, 0};
  // The reads are summed a chunk at a time, then the APU is run once to where
  // the chunk's last read leaves it. The first chunks are short: where the
  // SPC700 touches a port every few cycles the first read meets it.
  constexpr uint64_t kChunk = 64;
  uint64_t ends[kChunk];  // where the APU stands after each read of the chunk
  // Where the reads only catch up, the targets grow with the reads' times:
  // after a read with a target, each later one leaves the APU at the larger
  // of where it stood and its own target, and moves it by no more than the
  // frame position moves in a period. Where that is under a frame (no read
  // of them is a long catch-up) the rest of a chunk is summed at once: the
  // APU ends at the larger of where it stood and the last read's target.
  const bool summed_at_once = !settles && r.period * APU_CYCLES_PER_FRAME / SNES_CLOCKS_PER_FRAME + 1 <= APU_CYCLES_PER_FRAME;
  const auto target_of = [&](uint64_t i, uint64_t* t) {
    return catch_up_target(apu, apu_frame_position_mapped(frame, r.first_at + i * r.period), t);
  };
  // (Summed at once, a chunk costs the same whatever its length, and a run
  // that meets a port at the first read stops there all the same.)
  uint64_t chunk = summed_at_once ? kChunk : 1;
  for (uint64_t first = 0; first < r.count;) {
    const uint64_t want = r.count - first < chunk ? r.count - first : chunk;
    chunk = chunk == 1 ? 15 : kChunk;
    const ReadSum before = sum;
    uint64_t planned = 0, xs;
    // From read first + at_once on, ends[j] is the larger of from_x and the
    // read's target (worked out when needed).
    uint64_t at_once = want, from_x = 0;
    for (; planned < want; planned++) {
      const uint64_t i = first + planned;
      const uint64_t x = sum.x;
      const ReadSum kept = sum;
      const bool targeted = add_read(apu, &sum, i == 0 ? r.first_owed : r.period, i == 0 ? per_first : per_period,
                                     settles, apu_frame_position_mapped(frame, r.first_at + i * r.period), &xs);
      // A long catch-up (a chunk of its own) is left to the read itself.
      if (sum.x - x > APU_CYCLES_PER_FRAME) {
        sum = kept;
        break;
      }
      ends[planned] = sum.x;
      uint64_t t;
      if (summed_at_once && targeted && planned + 1 < want && target_of(first + want - 1, &t)) {
        at_once = planned + 1;
        from_x = sum.x;
        sum.target = t;
        if (t > sum.x) {
          sum.caught_up += t - sum.x;
          sum.x = t;
        }
        planned = want;
        break;
      }
    }
    if (planned == 0) break;
    const uint64_t end = sum.x;
    const uint64_t at = before.x + (end > before.x ? apu_run_to_port_access(apu, end - before.x) : 0);
    if (at == end) {
      done.reads += planned;
      if (planned < want) break;
      first += planned;
      continue;
    }
    // The reads the run went past, summed again; the one on whose way it
    // stopped is made as the machine makes it: the rest of its settle, then
    // its catch-up, whose statistics count from where the settle ended.
    const auto end_of = [&](uint64_t j) {
      uint64_t t = 0;
      if (j < at_once) return ends[j];
      target_of(first + j, &t);
      return t > from_x ? t : from_x;
    };
    uint64_t made = 0;
    while (end_of(made) <= at) made++;
    sum = before;
    for (uint64_t j = 0; j < made; j++) {
      const uint64_t i = first + j;
      add_read(apu, &sum, i == 0 ? r.first_owed : r.period, i == 0 ? per_first : per_period, settles,
               apu_frame_position_mapped(frame, r.first_at + i * r.period), &xs);
    }
    done.reads += made;
    const uint64_t i = first + made;
    const uint64_t pos = apu_frame_position_mapped(frame, r.first_at + i * r.period);
    ReadSum crossing = sum;
    add_read(apu, &crossing, i == 0 ? r.first_owed : r.period, i == 0 ? per_first : per_period, settles, pos, &xs);
    if (xs > at) apu_run_cycles(apu, xs - at);
    sum.owed = crossing.owed;
    sum.settles = crossing.settles;
    sum.settle_cycles = crossing.settle_cycles;
    uint64_t t;
    if (catch_up_target(apu, pos, &t)) {
      if (at > xs) sum.caught_up += at - xs;
      if (!apu_catch_up(pos)) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
      sum.targeted = false;  // the catch-up set it
    }
    done.next_caught_up = true;
    if (done.reads == 0) g_ahead.port_busy_until = apu->cycle_counter + kPortBusyCycles;
    break;
  }
  s->apu_owed_cycles = sum.owed;
  if (sum.targeted) apu->catch_up_target = sum.target;
  g_ahead.reads += done.reads;
  g_ahead.caught_up += done.next_caught_up ? 1 : 0;
  snes_apu_settles_count(sum.settles, sum.settle_cycles);
  audio_stats_add_apu_cycles(false, sum.caught_up);
  audio_stats_set_producer(tag);
  machine_unlock();
  return done;
}
