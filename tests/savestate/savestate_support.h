// Shared helpers of the save-state tests: the busy test ROM under this title's
// runner (the beam scheduler with its save block and envelope), machine
// fingerprints and per-frame probes of everything a divergence would show in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lumenforge/machine/game_info.h"

namespace sstest {

std::vector<uint8_t> busy_rom();
// Boots the ROM under the beam scheduler with the title's operations record.
// With plain = true the record has no state check (the dry run and the
// rollback do all the refusing).
void boot(const std::vector<uint8_t>& rom, bool plain = false);
// Boots the ROM under the generic frame driver instead (runs any ROM before a
// title binds its own operations).
void boot_frame_driver(const std::vector<uint8_t>& rom);
void shutdown();
// Runs n frames, each followed by the field pass and a drain of the audio
// output ring (whose samples go into the next probe).
void run_frames(int n);
// Stereo frames drained after the last frame.
uint32_t audio_frames_last();

// A full save state of the machine now (enveloped as the title writes it).
std::vector<uint8_t> save();
// Everything a save state holds, as one digest (the machine is not changed).
uint32_t fingerprint();

// The envelope's payload / a payload wrapped again with a valid CRC.
std::vector<uint8_t> payload_of(const std::vector<uint8_t>& state);
std::vector<uint8_t> wrap(const std::vector<uint8_t>& payload);

struct Probe {
  uint32_t wram, vram, cgram;
  uint32_t aram;        // the sound CPU's RAM
  uint32_t audio;       // the samples drained after the frame
  uint32_t ring;        // the ring's memory
  uint32_t ring_write;  // its free-running write index
  uint64_t cpu_master, machine_master;
  uint32_t frame;
  bool operator==(const Probe& o) const {
    return same_except_ring(o) && ring == o.ring && ring_write == o.ring_write;
  }
  // Loads that keep the host's audio ring (snapshot buffers) compare the sound
  // produced, not where it lands in the ring.
  bool same_except_ring(const Probe& o) const {
    return wram == o.wram && vram == o.vram && cgram == o.cgram && aram == o.aram && audio == o.audio && cpu_master == o.cpu_master &&
           machine_master == o.machine_master && frame == o.frame;
  }
};
Probe probe();
std::string describe(const Probe& p);

// Runs n frames and records a probe after each.
std::vector<Probe> record(int n);

extern GameInfo g_plain_info;

}  // namespace sstest
