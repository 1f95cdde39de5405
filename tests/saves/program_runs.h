// The whole program run from the save tests: headless (or windowed) runs of the
// ROM with a counter in battery RAM, in a scratch folder, with a preloaded shim that can
// kill it or fail its file calls, as another user when asked.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace savetest {

using Env = std::vector<std::pair<std::string, std::string>>;

// The test ROMs' folder and the battery counter ROM in it.
std::string test_rom(const char* name);
std::string counter_rom();

struct ProgramRun {
  pid_t pid = -1;
  std::string log;  // standard output and error
};

// Starts the program in dir, headless and without the launcher, running rom
// until frame exit_frame, with the extra arguments and environment. preload
// adds the kill shim; ordinary runs it with an ordinary user's file rights
// (see ordinary_rights).
ProgramRun start_program(const std::string& dir, const std::string& rom, int exit_frame, const Env& env = {},
                         bool preload = false, bool ordinary = false, const std::vector<std::string>& extra = {});
// Waits (killing it after timeout_ms) and returns the exit status, or 128 +
// the signal.
int finish_program(ProgramRun* run, int timeout_ms = 60000);
std::string program_output(const ProgramRun& run);
// start_program + finish_program.
int run_program(const std::string& dir, const std::string& rom, int exit_frame, const Env& env = {},
                std::string* output = nullptr, bool ordinary = false, const std::vector<std::string>& extra = {});

// run_program in a window (SDL's dummy video driver) instead of headless
// capture.
int run_windowed(const std::string& dir, const std::string& rom, int exit_frame, const Env& env = {},
                 bool preload = false, std::string* output = nullptr, const std::vector<std::string>& extra = {});

// A file the counter ROM left: 8,192 bytes whose first eight bytes (the counter
// and its complement) stand again at its end.
struct CounterFile {
  bool present = false;
  bool whole = false;
  uint32_t value = 0;
  size_t size = 0;
};
CounterFile read_counter(const std::string& path);
// The bytes of a whole counter file holding value.
std::vector<uint8_t> counter_bytes(uint32_t value);

// Whether a run can have an ordinary user's file rights, for the checks of an
// unreadable file: a caller that is not root has them; root drops the rights
// to pass over file permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from
// the run, and so reads a file of mode 000 no more than its owner would. False
// (with the reason) when root cannot drop them here.
bool ordinary_rights(std::string* why);

}  // namespace savetest
