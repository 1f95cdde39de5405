// The installed coprocessor tables (see coprocessor_ops.h).
#include "lumenforge/machine/coprocessor_ops.h"

#include <type_traits>

#include "lumenforge/machine/machine_record.h"

namespace {

// The stand-in of an empty slot: does nothing, returns 0 / false / null.
template <class R, class... A>
R nothing(A...) {
  // A slot that returns void gets no return statement; for the others R{} is zero, false or null
  // by type.
  if constexpr (!std::is_void_v<R>) return R{};
}
template <class R, class... A>
void fill(R (*&slot)(A...)) {
  // R and A come from the slot's own type, so an empty irq_line slot of type bool(GsuState*) gets
  // nothing<bool, GsuState*> and reads low.
  if (!slot) slot = nothing<R, A...>;
}
// An S-DD1 mapping that maps nothing.
template <class... A>
int64_t unmapped(A...) {
  // Zero could pass for a real ROM offset, so "not mapped" has to be negative.
  return -1;
}

constexpr CoprocessorTables& g_installed = g_machine.seams.coprocessors;

}  // namespace

void cart_set_coprocessor_ops(const CoprocessorOps* ops) {
  // Clearing first drops every earlier table: installing only a GSU after an SA-1 leaves the SA-1
  // uninstalled. The tables are copied, so the caller's structs need not outlive the call.
  g_installed = {};
  if (!ops) return;
  if (ops->gsu && ops->gsu->create) {
    GsuOps& t = g_installed.gsu = *ops->gsu;
    fill(t.free), fill(t.reset), fill(t.run_to), fill(t.read_register), fill(t.write_register);
    fill(t.rom_read), fill(t.ram_read), fill(t.ram_write), fill(t.transfer_state), fill(t.irq_line);
    fill(t.recent_runs), fill(t.clock_outside);
    g_installed.has_gsu = true;
  }
  if (ops->cx4 && ops->cx4->create) {
    Cx4Ops& t = g_installed.cx4 = *ops->cx4;
    fill(t.load_firmware), fill(t.free), fill(t.reset), fill(t.execute), fill(t.read), fill(t.write);
    fill(t.ram_pointer), fill(t.busy), fill(t.read_vector), fill(t.transfer_state), fill(t.transfer_clock);
    fill(t.irq_line), fill(t.clock_outside);
    g_installed.has_cx4 = true;
  }
  if (ops->dsp1 && ops->dsp1->create) {
    Dsp1Ops& t = g_installed.dsp1 = *ops->dsp1;
    fill(t.configure), fill(t.free), fill(t.reset), fill(t.run_to), fill(t.read), fill(t.write);
    fill(t.transfer_state), fill(t.transfer_clock);
    g_installed.has_dsp1 = true;
  }
  if (ops->sa1 && ops->sa1->create) {
    Sa1Ops& t = g_installed.sa1 = *ops->sa1;
    // The optional slots (read_synced, write_synced, rom_read_synced, sync, rom_read_now,
    // sync_later, settle) are left as they came, because callers test them for null to choose
    // another path. A no-op sync_later would keep cart_sync_after_instruction from ever running
    // the chip, and a no-op rom_read_now would answer each ROM read with a valid byte 0.
    fill(t.free), fill(t.reset), fill(t.note_cpu_address), fill(t.run_to), fill(t.read), fill(t.write);
    fill(t.rom_pointer), fill(t.transfer_state), fill(t.irq_line), fill(t.clock_outside);
    g_installed.has_sa1 = true;
  }
  if (ops->sdd1 && ops->sdd1->create) {
    Sdd1Ops& t = g_installed.sdd1 = *ops->sdd1;
    fill(t.free), fill(t.reset), fill(t.run_to), fill(t.read_register), fill(t.write_register);
    if (!t.map_address) t.map_address = unmapped<Sdd1*, uint32_t>;
    if (!t.map_lorom) t.map_lorom = unmapped<Sdd1*, uint8_t, uint16_t>;
    fill(t.rom_read), fill(t.note_dma_register), fill(t.arm_dma), fill(t.dma_armed), fill(t.dma_byte);
    fill(t.cpu_read), fill(t.transfer_state);
    g_installed.has_sdd1 = true;
  }
}

// The pointer leads into g_installed, so a later install changes what it shows.
const GsuOps* coprocessor_gsu_ops() { return g_installed.has_gsu ? &g_installed.gsu : nullptr; }
const Cx4Ops* coprocessor_cx4_ops() { return g_installed.has_cx4 ? &g_installed.cx4 : nullptr; }
const Dsp1Ops* coprocessor_dsp1_ops() { return g_installed.has_dsp1 ? &g_installed.dsp1 : nullptr; }
const Sa1Ops* coprocessor_sa1_ops() { return g_installed.has_sa1 ? &g_installed.sa1 : nullptr; }
const Sdd1Ops* coprocessor_sdd1_ops() { return g_installed.has_sdd1 ? &g_installed.sdd1 : nullptr; }
