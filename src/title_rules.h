// Starward Saga's own rules inside the machine core: what its code relies on
// the interpreter doing (a PEA #$C2AE that also clears Y), its two idle loops
// the bridge may skip through, and the code window the "[c2w]" trace watches.
// They are installed only while the title's ROM is bound; any other ROM runs
// on a plain 65816.
#pragma once

// Installs or removes every rule.
void starward_rules_bind();
void starward_rules_unbind();
bool starward_rules_bound();

// True when the machine's cartridge holds the title: the generated program
// module's image digest when there is one, else the title's NMI wait loop at
// $C0:84B2 (the code the idle rule skips through).
bool starward_rom_loaded();
// Binds the rules for the title's ROM and removes them for any other
// (the descriptor runs it once the machine is created).
void starward_rules_follow_rom();
