// The coprocessors' operations tables: each chip fills its own, and one call
// installs all five for the machine's cartridges.
#pragma once
#include <cstddef>
#include <cstdint>

struct GsuOps;
struct Cx4Ops;
struct Dsp1Ops;
struct Sa1Ops;
struct Sdd1Ops;
struct Snes;

void gsu_fill_ops(GsuOps* ops);
void cx4_fill_ops(Cx4Ops* ops);
void dsp1_fill_ops(Dsp1Ops* ops);
void sa1_fill_ops(Sa1Ops* ops);
void sdd1_fill_ops(Sdd1Ops* ops);

// Installs the five chips' tables (cart_set_coprocessor_ops); a cartridge
// loaded afterwards gets the chip its board names.
void coproc_install_tables();

// The program's machine on a cartridge: the five chips' tables installed, then
// the machine created on the ROM (SnesInit), so the board maps and runs the
// chip it names. Null when the ROM is refused.
Snes* coproc_machine_create(const uint8_t* rom, size_t length);
