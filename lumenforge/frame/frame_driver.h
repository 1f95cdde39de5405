// The frame driver: a game-agnostic, frame-granular runner. Each frame the
// guest's main thread runs in the interpreter for one frame of master clocks,
// the NMI is delivered at the frame start and IRQs when the machine raises
// them; afterwards the 225 picture lines are produced in one pass with HDMA
// run by host-side walkers and the V-IRQ taken at its line. It boots from the
// reset vector, optionally after a BootPolicy of pokes and another entry.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameInfo;
struct Snes;

struct BootPoke {
  uint32_t address;  // 24-bit guest address
  uint8_t value;
  uint8_t spare[3];
};
struct BootPolicy {
  BootPoke pokes[8];
  uint32_t count;     // at most 8 are used
  uint32_t entry_pc;  // 0 = the reset vector
};
static_assert(sizeof(BootPolicy) == 72, "a boot policy is 72 bytes");

constexpr int FRAME_DRIVER_MAX_RESUMES = 64;
constexpr int FRAME_DRIVER_LINES = 225;

GameInfo* frame_driver_game_info(const char* name);
void frame_driver_set_boot_policy(const BootPolicy* policy);
const BootPolicy* frame_driver_boot_policy();
void frame_driver_reset();
void frame_driver_run_frame();
void frame_driver_hdma_pass();
uint16_t frame_driver_read16(uint32_t address24);
void frame_driver_interrupt(uint32_t handler, uint64_t deadline);
// The main thread's resume PC (0 = not booted yet).
uint32_t frame_driver_resume_pc();

// ---- Simple runner for test ROMs and the headless host ----
// Binds the frame driver's record (id "variant" when id is null), creates the
// machine from the ROM bytes with create (SnesInit when null; the program's
// own creation, coproc_machine_create, gives a board its chip) and attaches a
// 256 x 224 picture buffer. Null when the ROM is refused.
using MachineCreateFn = Snes* (*)(const uint8_t* rom, size_t length);
Snes* frame_driver_machine_create(const uint8_t* rom, size_t length, const char* id,
                                  MachineCreateFn create = nullptr);
// Runs count guest frames with the given pad word, each followed by the
// record's field pass. Returns the frames run.
uint32_t frame_driver_run_frames(uint32_t count, uint32_t pad_word);
// The picture of the last field: 224 rows of 256 pixels 0x00RRGGBB (row r is
// picture line r + 1). Width, height and pitch (in pixels) through the pointers.
const uint32_t* frame_driver_picture(int* width, int* height, int* pitch);
