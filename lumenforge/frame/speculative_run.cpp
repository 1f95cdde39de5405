// The speculative runner: capture, run under the step budget, put back.
#include "lumenforge/frame/speculative_run.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/state/machine_snapshot.h"

namespace {

// One machine's speculative run: whether one is open.
bool g_active = false;

// The machine's sections (snes_transfer_state) in a fresh buffer.
struct MachineChunk {
  // Owned by this struct and freed in the destructor, so the early return of speculative_run needs
  // no free for it.
  uint8_t* data = nullptr;
  uint64_t length = 0;
  ~MachineChunk() { free(data); }
  // Two passes over the same sections: the first has no buffer and only moves the cursor to learn
  // the size, the second writes. The lengths must agree, otherwise the capture counts as failed
  // and the run is refused.
  bool capture(Snes* snes) {
    StateStream measure;
    state_stream_init_mem(&measure, nullptr, 0, true);
    snes_transfer_state(snes, &measure);
    if (measure.failed || measure.cursor == 0) return false;
    data = static_cast<uint8_t*>(malloc(size_t(measure.cursor)));
    if (!data) return false;
    StateStream out;
    state_stream_init_mem(&out, data, measure.cursor, true);
    snes_transfer_state(snes, &out);
    length = out.cursor;
    return !out.failed && length == measure.cursor;
  }
  void restore(Snes* snes) const {
    StateStream in;
    state_stream_init_mem(&in, data, length, false);
    snes_transfer_state(snes, &in);
  }
};

}  // namespace

int speculative_run(SpeculativeFn fn, void* data, int32_t step_budget) {
  Snes* snes = g_snes;
  if (!fn || step_budget <= 0 || !snes || !snes->ppu || !snes->dma) return 0;
  // Nesting is refused because there is one step budget and one static jump buffer; an inner run
  // would overwrite the outer one's way back.
  if (!machine_on_guest_thread() || g_active || recomp_stack_depth() != 0 || !bridge_idle()) return 0;

  machine_lock();
  MachineChunk chunk;
  Ppu* ppu_copy = static_cast<Ppu*>(malloc(sizeof(Ppu)));
  auto* snapshot = static_cast<MachineSnapshot*>(malloc(sizeof(MachineSnapshot)));
  // Nothing of the run has been set up yet at this point, so giving up only needs the buffers
  // freed and the mutex released.
  if (!ppu_copy || !snapshot || !chunk.capture(snes)) {
    free(ppu_copy);
    free(snapshot);
    machine_unlock();
    return 0;
  }
  machine_snapshot_capture(snapshot);
  // Plain copies of the whole records, pointers included; they cover fields that the section
  // transfer may not carry.
  const Snes snes_copy = *snes;
  const Dma dma_copy = *snes->dma;
  memcpy(static_cast<void*>(ppu_copy), snes->ppu, sizeof(Ppu));
  const char* function = g_current_function;
  const bool was_suppressed = audio_suppressed();

  g_active = true;
  machine_set_speculative_run(true);
  ppu_set_speculative(1);
  audio_set_suppressed(true);
  // volatile: read after a long jump back into this frame.
  volatile int result = 0;
  static jmp_buf jump_back;
  if (setjmp(jump_back) == 0) {
    step_budget_arm(step_budget, &jump_back);
    result = fn(data);
  } else {
    result = 0;
  }
  // A normal return of fn leaves the budget armed; without this, later ticks of the real run would
  // count down and jump into a frame that has ended.
  step_budget_disarm();

  // A cut-short run may leave bridge levels and compiled frames behind (a
  // level under a bounce into compiled code included); the run started with
  // none.
  if (recomp_stack_depth() != 0 || !bridge_idle() || machine_interpreter_running()) bridge_clear_levels();
  recomp_stack_clear();
  g_current_function = function;
  // Goes back to the earlier setting, not to false, since audio may already have been suppressed
  // by someone else.
  audio_set_suppressed(was_suppressed);
  ppu_set_speculative(0);
  machine_set_speculative_run(false);
  g_active = false;

  // The order matters: the sections are loaded first, then the raw copies overwrite whatever the
  // loading changed in the Snes, DMA and PPU records, and the snapshot comes last.
  chunk.restore(snes);
  *snes = snes_copy;
  *snes->dma = dma_copy;
  memcpy(static_cast<void*>(snes->ppu), ppu_copy, sizeof(Ppu));
  machine_snapshot_restore(snapshot);
  free(ppu_copy);
  free(snapshot);
  machine_unlock();
  return result;
}
