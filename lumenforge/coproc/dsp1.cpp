// DSP-1 host interface: creation, reset, the clock against the master clock,
// the high-level byte protocol on DR and SR with its busy model, diagnostics.
#include "lumenforge/coproc/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Lowers RQM until progress() has run the countdown off. cycles must not be 0: progress() ignores
// an empty countdown, so RQM would stay down.
void set_busy(Dsp1* d, uint32_t cycles) {
  d->hle.busy = cycles;
  d->rqm = 0;
}

// Elapses DSP cycles against the busy countdown.
void progress(Dsp1* d, uint64_t elapsed) {
  if (d->hle.busy == 0) return;
  if (elapsed < d->hle.busy) {
    d->hle.busy -= uint32_t(elapsed);
  } else {
    d->hle.busy = 0;
    d->rqm = 1;
  }
}

// A second access at the same master cycle counts as 6 DSP cycles, enough to finish the 2- or
// 3-cycle waits between words though the clock has not moved. The valid flag keeps a first access
// at cycle 0 from matching the cleared field.
void same_cycle_rule(Dsp1* d) {
  Dsp1Hle& h = d->hle;
  if (h.last_access_valid && h.last_access == d->last_sync) progress(d, 6);
  h.last_access = d->last_sync;
  h.last_access_valid = 1;
}

// Keeps the last 32 data accesses. Writes are recorded before they take effect, reads afterwards,
// so the indices in a read's entry already include it.
void record_event(Dsp1* d, uint8_t byte, bool write) {
  Dsp1HostEvent& e = d->events[d->event_count % 32];
  e.master = d->last_sync;
  e.byte = byte;
  e.write = write ? 1 : 0;
  e.status = uint8_t((d->rqm ? 0x80 : 0) | (d->drs ? 0x10 : 0) | (d->drc ? 0x04 : 0));
  e.phase = d->hle.phase;
  e.command = d->hle.command;
  e.input_index = d->hle.input_index;
  e.output_index = d->hle.output_index;
  d->event_count++;
}

// In phase 3 hle_write ignores further bytes and hle_read answers 0.
void stop(Dsp1* d) {
  d->hle.phase = 3;
  d->hle.stopped_command = d->hle.command;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 0;
  // A countdown left from the command before would raise RQM once it ran out:
  // a stopped chip stays not ready until the next reset.
  d->hle.busy = 0;
  dsp1_dump_host_events(d);
  fprintf(stderr,
          "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with LUMENFORGE_DSP1_IMPL=LLE and "
          "provide firmware\n",
          d->hle.command);
}


// Runs the collected command; false when the chip stopped.
bool dsp1_hle_run_command(Dsp1* d) {
  Dsp1Hle& h = d->hle;
  // Kept because the busy time of a later 0x06 depends on the parameters of the last 0x02.
  if (h.command == 0x02) std::memcpy(h.saved_params, h.params, sizeof h.params);
  int count = 0;
  if (!dsp1_hle_command(&h.projection, h.command, h.params, h.param_words, h.results, 4, &count)) {
    stop(d);
    return false;
  }
  // The count returned by the command replaces the one from dsp1_command_shape; zero goes straight
  // back to awaiting a command.
  h.result_words = uint8_t(count);
  h.output_index = 0;
  h.wrote_during_results = 0;
  if (count) {
    h.phase = 2;
    d->drc = 0;
    d->drs = 0;
  } else {
    dsp1_hle_await_command(d);
  }
  d->rqm = 1;
  return true;
}

uint32_t busy_0x02(uint16_t fx, uint16_t aas) {
  if (fx == 0x0880) return 529;
  if (fx == 0x0800) return 483;
  if (fx == 0x0EE0) return aas == 0x8000 ? 505 : aas == 0x00C0 ? 517 : 521;
  return 503;
}

// fx and aas come from the saved 0x02, x and y from the 0x06 itself. With fx 0x0EE0, aas 0x00C0, x
// 0x0E60 and y 0x0080 the result is 351. Coordinates are compared unsigned, so -1 counts as 0xFFFF
// and misses the x <= 0x0430 branch.
uint32_t busy_0x06(uint16_t fx, uint16_t aas, uint16_t x, uint16_t y) {
  if (fx == 0x0800) return y < 0x0B10 ? 336 : 334;
  if (fx != 0x0EE0) return 338;
  if (x <= 0x0430) return aas == 0x00C0 ? 327 : aas == 0x8000 ? 339 : 334;
  if (x == 0x0E60) {
    if (aas == 0x00C0) return (y & 0x80) ? 351 : 353;
    return aas == 0x8000 ? 353 : 356;
  }
  if (x == 0x0EE0) {
    if (aas == 0x00C0) return (y == 0x0B10 || y == 0x0BD0) ? 346 : y == 0x0A50 ? 342 : 344;
    if (aas == 0x8000) return 321;
    return y == 0x0BD0 ? 298 : 338;
  }
  return 338;
}

uint32_t busy_time(const Dsp1Hle& h) {
  switch (h.command) {
    case 0x00:
    case 0x04:
    case 0x0C:
    case 0x20: return 4;
    case 0x08:
    case 0x18: return 6;
    case 0x10: return 40;
    case 0x28: return 65;
    case 0x0A: return 130;
    case 0x02: return busy_0x02(uint16_t(h.params[0]), uint16_t(h.params[5]));
    case 0x06:
      return busy_0x06(uint16_t(h.saved_params[0]), uint16_t(h.saved_params[5]), uint16_t(h.params[0]),
                       uint16_t(h.params[1]));
    default: return 2;
  }
}

// Phase 0 takes a command byte, phase 1 its parameter bytes, phase 2 skips through pending
// results. RQM is not consulted, so a byte sent while busy is still taken.
void hle_write(Dsp1* d, uint8_t value) {
  Dsp1Hle& h = d->hle;
  same_cycle_rule(d);
  record_event(d, value, true);
  switch (h.phase) {
    case 0: {
      d->command_count[value]++;
      h.command = value;
      int np = 0, nr = 0;
      if (!dsp1_command_shape(value, &np, &nr)) {
        stop(d);
        return;
      }
      h.param_words = uint8_t(np);
      h.result_words = uint8_t(nr);
      h.input_index = h.output_index = 0;
      h.wrote_during_results = 0;
      std::memset(h.params, 0, sizeof h.params);
      if (np) {
        h.phase = 1;
        d->drc = 0;
        d->drs = 0;
        set_busy(d, 2);
      } else if (dsp1_hle_run_command(d)) {
        set_busy(d, 2);
      }
      return;
    }
    case 1: {
      // Low byte first: 0x34 then 0x12 make 0x1234. No wait is set between the halves, where DRS
      // marks the half-done word; it comes after the full word.
      uint16_t& word = reinterpret_cast<uint16_t&>(h.params[h.input_index / 2]);
      if (!(h.input_index & 1)) {
        word = uint16_t((word & 0xFF00) | value);
        h.input_index++;
        d->drs = 1;
        return;
      }
      word = uint16_t((word & 0x00FF) | value << 8);
      h.input_index++;
      d->drs = 0;
      if (h.input_index == 2 * h.param_words) {
        if (dsp1_hle_run_command(d)) set_busy(d, busy_time(h));
      } else {
        set_busy(d, 2);
      }
      return;
    }
    case 2:
      // The value written is discarded, yet it uses up a result byte, and the flag stops 0x0A from
      // repeating in hle_read.
      h.wrote_during_results = 1;
      h.output_index++;
      d->drs = h.output_index & 1;
      if (!(h.output_index & 1)) {
        if (h.output_index == 2 * h.result_words) {
          dsp1_hle_await_command(d);
          set_busy(d, 3);
        } else {
          set_busy(d, 2);
        }
      }
      return;
    default: return;
  }
}

// Outside phase 2, or while RQM is down, the read returns 0 and uses up nothing, so a pending
// result byte is still there for a later read.
uint8_t hle_read(Dsp1* d) {
  Dsp1Hle& h = d->hle;
  same_cycle_rule(d);
  uint8_t value = 0;
  if (h.phase == 2 && d->rqm) {
    const uint16_t word = uint16_t(h.results[h.output_index / 2]);
    if (!(h.output_index & 1)) {
      value = uint8_t(word);
      h.output_index++;
      d->drs = 1;
    } else {
      value = uint8_t(word >> 8);
      h.output_index++;
      d->drs = 0;
      if (h.output_index == 2 * h.result_words) {
        // Command 0x0A goes on by itself: once its results are read it runs again with the first
        // parameter raised by 1, until a write during the results breaks the chain.
        if (h.command == 0x0A && !h.wrote_during_results) {
          h.params[0] = int16_t(h.params[0] + 1);
          if (dsp1_hle_run_command(d)) set_busy(d, 121);
        } else {
          dsp1_hle_await_command(d);
          set_busy(d, 3);
        }
      } else {
        set_busy(d, 2);
      }
    }
  }
  record_event(d, value, false);
  return value;
}

}  // namespace

Dsp1* dsp1_new() {
  Dsp1* d = static_cast<Dsp1*>(calloc(1, sizeof(Dsp1)));
  if (!d) return nullptr;
  d->high_level = 1;
  dsp1_reset(d);
  return d;
}

int dsp1_configure(Dsp1* d, int) {
  if (!d) return 0;
  d->firmware_loaded = 0;
  d->high_level = 1;
  fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", "HLE");
  dsp1_reset(d);
  fprintf(stderr, "[dsp1] firmware inputs ignored by HLE build; unverified commands stop execution.\n");
  return 0;
}

// RAM, counters and the event ring survive. In high-level mode the chip comes up ready for a
// command byte, which a status read shows as 0x84.
void dsp1_reset(Dsp1* d) {
  if (!d) return;
  std::memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = 0;
  d->si = d->so = d->k = d->l = d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->p0 = d->p1 = d->ei = d->sic = d->soc = d->drc = d->dma = d->drs = 0;
  d->usf0 = d->usf1 = d->rqm = d->siack = d->soack = d->spare = 0;
  d->fa = Dsp1Flags{};
  d->fb = Dsp1Flags{};
  d->cycle_balance = 0;
  d->clock_remainder = 0;
  d->last_sync = 0;
  if (d->high_level) {
    d->hle = Dsp1Hle{};
    d->drc = 1;
    d->drs = 0;
    d->rqm = 1;
  }
}

void dsp1_free(Dsp1* d) { free(d); }

// Carries the fraction of a DSP cycle in clock_remainder, so many short calls add up to the same
// as one long call. In high-level mode the elapsed cycles only run down the busy countdown. A time
// before last_sync just moves the reference point.
void dsp1_run_to(Dsp1* d, uint64_t t) {
  if (!d || d->run_guard) return;
  if (t <= d->last_sync) {
    d->last_sync = t;
    return;
  }
  const uint64_t delta = t - d->last_sync;
  d->last_sync = t;
  const unsigned __int128 n = (unsigned __int128)delta * DSP1_CLOCK_HZ + d->clock_remainder;
  const uint64_t elapsed = uint64_t(n / DSP1_MASTER_HZ);
  d->clock_remainder = uint32_t(n % DSP1_MASTER_HZ);
  if (d->high_level) {
    progress(d, elapsed);
    return;
  }
  d->cycle_balance += int64_t(elapsed);
  dsp1_core_run(d);
}

// A nonzero select reads the status high byte and leaves the protocol alone; 0 reads the data
// register and may advance it.
uint8_t dsp1_read(Dsp1* d, int select) {
  if (!d) return 0;
  d->read_count++;
  if (select) return uint8_t(dsp1_status_word(d) >> 8);
  if (!d->high_level) return dsp1_core_host_read(d);
  return hle_read(d);
}

void dsp1_write(Dsp1* d, int select, uint8_t value) {
  if (!d || select) return;
  if (!d->high_level) {
    dsp1_core_host_write(d, value);
    return;
  }
  d->write_count++;
  hle_write(d, value);
}

// DRS shows only while DRC is 0, since it marks the middle of a 16-bit transfer.
uint16_t dsp1_status_word(const Dsp1* d) {
  if (!d) return 0;
  return uint16_t((d->rqm ? 0x8000 : 0) | (d->usf1 ? 0x4000 : 0) | (d->usf0 ? 0x2000 : 0) |
                  (d->drs && !d->drc ? 0x1000 : 0) | (d->dma ? 0x0800 : 0) | (d->drc ? 0x0400 : 0) |
                  (d->soc ? 0x0200 : 0) | (d->sic ? 0x0100 : 0) | (d->ei ? 0x0080 : 0) | (d->p1 ? 0x0002 : 0) |
                  (d->p0 ? 0x0001 : 0));
}

// Prints oldest first: with 40 events recorded, numbers 8 to 39.
void dsp1_dump_host_events(const Dsp1* d) {
  if (!d) return;
  const uint64_t n = d->event_count < 32 ? d->event_count : 32;
  for (uint64_t i = d->event_count - n; i < d->event_count; i++) {
    const Dsp1HostEvent& e = d->events[i % 32];
    fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
            (unsigned long long)e.master, e.write ? 'W' : 'R', e.byte, e.status, e.phase, e.command, e.input_index,
            e.output_index);
  }
}

const char* dsp1_implementation_name(const Dsp1* d) { return d ? "HLE" : nullptr; }
uint32_t dsp1_firmware_loaded(const Dsp1* d) { return d ? d->firmware_loaded : 0; }
uint32_t dsp1_is_hle(const Dsp1* d) { return d ? d->high_level : 0; }
bool dsp1_is_stopped(const Dsp1* d) { return d && d->hle.phase == 3; }
uint8_t dsp1_stopped_command(const Dsp1* d) { return d ? d->hle.stopped_command : 0; }
uint64_t dsp1_cycles_executed(const Dsp1* d) { return d ? d->cycles_executed : 0; }
uint64_t dsp1_read_count(const Dsp1* d) { return d ? d->read_count : 0; }
uint64_t dsp1_write_count(const Dsp1* d) { return d ? d->write_count : 0; }
uint64_t dsp1_command_count(const Dsp1* d, uint8_t byte) { return d ? d->command_count[byte] : 0; }

// The address wraps at 512 bytes, low byte at the even address: 0x0203 is the high byte of word 1.
uint8_t dsp1_ram_read_byte(const Dsp1* d, uint16_t address) {
  if (!d) return 0;
  const uint16_t word = d->ram[(address >> 1) & 0xFF];
  return uint8_t(address & 1 ? word >> 8 : word);
}

void dsp1_ram_write_byte(Dsp1* d, uint16_t address, uint8_t value) {
  if (!d) return;
  uint16_t& word = d->ram[(address >> 1) & 0xFF];
  word = address & 1 ? uint16_t((word & 0x00FF) | value << 8) : uint16_t((word & 0xFF00) | value);
}

// DRC goes up because a command is one byte. The parameters, RQM and the busy countdown are left
// alone, so the caller sets readiness or a wait itself.
void dsp1_hle_await_command(Dsp1* d) {
  if (!d) return;
  Dsp1Hle& h = d->hle;
  h.phase = 0;
  h.command = 0;
  h.param_words = h.result_words = 0;
  h.input_index = h.output_index = 0;
  h.wrote_during_results = 0;
  d->drc = 1;
  d->drs = 0;
}
