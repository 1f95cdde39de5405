// Starts a ROM under either frame runner, the frame driver or the beam
// scheduler, and stops it again: the ROM's bytes from its file, the machine
// created by the frame driver as the program creates it (a board gets the
// chip it names), the beam scheduler's record bound over the frame driver's
// and the scheduler reset, and at the end the machine destroyed, the record
// unbound and the chip tables removed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Snes;

namespace testsupport {

// <shared>/testdata/snes-test-roms/<rel>, the public test ROMs (a missing one
// fails the test, as shared_path does).
std::string shared_rom_path(const std::string& rel);

// The bytes of a ROM file; false, with rom left empty, when it cannot be read.
bool read_rom(const std::string& path, std::vector<uint8_t>* rom);

// A test case's ROM: a public test ROM (shared, by its path under the test
// ROMs) or one the build assembles (by its name). Its path goes to path for
// the failure message; false when it cannot be read.
bool read_case_rom(bool shared, const std::string& name, std::string* path, std::vector<uint8_t>* rom);

// Creates the machine on rom through the frame driver, with the program's
// creation (coproc_machine_create), the frame driver's record bound
// under id (null: the frame driver's own "variant"); with beam set, the beam
// scheduler's record ("testrom", saves "save") is bound in its place and the
// scheduler reset. Returns the machine, or null when the ROM is refused.
Snes* rom_start(const std::vector<uint8_t>& rom, bool beam, const char* id = "testrom");

// Destroys the machine, unbinds the record and removes the chip tables.
void rom_stop();

}  // namespace testsupport
