/*
 * Fills five static operations tables and installs them before SnesInit runs, since a cartridge
 * gets its chip only if it is loaded after the install.
 */
#include "lumenforge/coproc/coproc_tables.h"

#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/coprocessor_ops.h"

void coproc_install_tables() {
  // Static, so the pointers handed on outlive this call.
  static GsuOps gsu;
  static Cx4Ops cx4;
  static Dsp1Ops dsp1;
  static Sa1Ops sa1;
  static Sdd1Ops sdd1;
  gsu_fill_ops(&gsu);
  cx4_fill_ops(&cx4);
  dsp1_fill_ops(&dsp1);
  sa1_fill_ops(&sa1);
  sdd1_fill_ops(&sdd1);
  const CoprocessorOps all = {&gsu, &cx4, &dsp1, &sa1, &sdd1};
  cart_set_coprocessor_ops(&all);
}

Snes* coproc_machine_create(const uint8_t* rom, size_t length) {
  coproc_install_tables();
  return SnesInit(rom, length);
}
