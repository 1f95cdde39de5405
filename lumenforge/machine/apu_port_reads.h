// CPU reads of an APU port worked out ahead. Inside a frame, in the
// guest-clock form, a CPU read of $2140-$217F first settles the APU cycles
// owed for the CPU time since the last catch-up, then catches the APU up to
// the CPU's frame position, and answers the port's latch. What the latch
// shows changes only when the SPC700 writes the port, and a catch-up can stop
// short only in front of an instruction that touches a port; an SPC700 that
// runs code touching no port leaves every read of a polling loop answering
// the same. For a run of such reads at known times the APU is run once, up
// to the first instruction that would touch a port, and the reads before it
// are made at once: the APU, the cycles owed and the statistics are left as
// reading them one by one leaves them.
#pragma once
#include <cstdint>

struct ApuPortReads {
  uint64_t now;         // the CPU's master clock (the machine's, checked)
  uint64_t first_at;    // master clock of the first read
  uint64_t first_owed;  // master clocks of CPU time owed to the APU before it
  uint64_t period;      // master clocks from one read to the next, all owed before the next
  uint64_t count;       // reads at most
  uint16_t address;     // the port read ($2140-$217F)
  uint8_t value;        // what the last read of it answered
};

struct ApuPortReadsDone {
  uint64_t reads;       // reads made, from the first on, each answering the value
  // The read after them has had its settle and catch-up made too (the
  // SPC700 touches a port on its way): its own read owes the APU nothing.
  bool next_caught_up;
};

// Makes the reads (up to the first whose answer may differ) or none where the
// machine is not in that form (master-clock timing, outside a frame, a clock
// hook or overclock, port hooks or logs, a CPU write still queued, an SA-1
// board) or the value does not stand.
ApuPortReadsDone apu_port_reads_ahead(const ApuPortReads& reads);

// False where apu_port_reads_ahead would make no read: off, or the SPC700 met
// a port on the first read's way a few cycles ago (it is talking with the
// CPU through the ports; each read is then made as the machine makes it).
bool apu_port_reads_ahead_may_run();

// Off: no reads are made ahead (the tests compare both ways).
void apu_port_reads_ahead_enable(bool on);
bool apu_port_reads_ahead_enabled();
// Reads made ahead so far, and the reads whose catch-up was made for them.
void apu_port_reads_ahead_stats(uint64_t* reads, uint64_t* caught_up);
