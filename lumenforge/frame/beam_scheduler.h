// The beam scheduler: runs one guest frame from the start of line 225 (V-blank
// and NMI) to the next start of line 225, treating the game's main program as a
// thread suspended at a resume PC between slices. The NMI is delivered first,
// then the thread resumes in the interpreter up to deadlines, IRQs are taken
// when the machine raises them, and the beam, HDMA, per-line PPU state and
// coprocessors follow the CPU's clock. Pixels are produced afterwards by
// replaying the field from the beam picture history.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;
struct StateStream;
struct GameInfo;

// "BFS1": the scheduler's block in save states (16 bytes, little-endian).
struct BeamFrameStateBlock {
  uint32_t magic;  // 0x31534642
  uint32_t size;   // 16
  uint32_t resume_pc;
  uint32_t waiting;
};
static_assert(sizeof(BeamFrameStateBlock) == 16, "BFS1 is 16 bytes");
constexpr uint32_t BEAM_STATE_MAGIC = 0x31534642u;

struct BeamSchedulerHooks {
  void (*frame_start)(uint64_t target, bool not_started);
  void (*interrupt_taken)(bool is_nmi);
  void (*nmi_entered)();
  bool (*nmi_veto)(uint64_t target);
  bool (*after_slice)();
};

typedef void (*BeamRerenderLineFn)(Ppu* ppu, int line, void* user);

void beam_run_frame();
void beam_scheduler_reset();
void beam_rerender_field(BeamRerenderLineFn callback, void* user);
void beam_rerender_field_plain();

const char* beam_state_envelope_name();
int beam_state_accept(const uint8_t* state, size_t size, uint32_t version);
void beam_state_save(StateStream* stream);
void beam_state_load(StateStream* stream);
void beam_state_after_load(uint32_t version);
void beam_state_get(uint32_t* resume_pc, uint8_t* waiting);
void beam_state_set(uint32_t resume_pc, bool waiting);
bool beam_state_block_valid(const BeamFrameStateBlock* block);

void beam_hooks_set(const BeamSchedulerHooks* hooks);
void beam_slice_deadlines(uint64_t* a, uint64_t* b);
uint32_t beam_last_trace_pc();
void beam_overclock_set_percent(uint32_t percent);
uint32_t beam_overclock_percent();
void beam_overclock_stats(uint64_t* frames, uint64_t* boosted_frames, uint64_t* total_gained);
GameInfo* beam_game_info_build(const char* id, const char* save_prefix);

// Switches (read once from the environment; tests may override).
bool beam_exact();
bool beam_reset_clock();
bool beam_irq_as_slice();
// -1 leaves a switch, -2 has it read again from the environment at its next use.
void beam_set_switches_for_test(int exact, int reset_clock, int irq_as_slice);
