// The machine the state fuzz target, its seed writer and the save-state tests
// share: the busy test ROM
// booted under the beam scheduler with the title's operations record (with and
// without its state check), its save states and a digest of everything they hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzmachine {

// Boots the busy ROM (path from STARWARD_TEST_ROM_DIR) and runs frames frames;
// false when the ROM cannot be read or is refused.
bool boot_busy(int frames);
// The coprocessor boards (the coprocessor tests' host program built for each
// chip), booted the same way with the chips' operations tables installed.
constexpr int kBoardCount = 4;
const char* board_name(int board);  // "superfx", "sa1", "cx4", "dsp1"
bool boot_board(int board, int frames);
void run_frames(int n);
// with_check false binds the operations record without its state check, so the
// dry run and the rollback do all the refusing.
void bind_checked(bool with_check);
// A full save state of the machine now (enveloped as the title writes it).
std::vector<uint8_t> save();
// Everything a save state holds plus the CPU record's prefix, as one digest.
uint32_t fingerprint();
// The same digest of a state save() has just written.
uint32_t fingerprint_of(const std::vector<uint8_t>& state);
std::vector<uint8_t> payload_of(const std::vector<uint8_t>& state);
std::vector<uint8_t> wrap(const std::vector<uint8_t>& payload);
// The envelope name the title's states carry.
const char* envelope_name();

}  // namespace fuzzmachine
