// Where a read of HVBJOY ($4212) takes the beam position from.
#pragma once

// True when the read takes it at the read's own place inside the instruction
// (its H-blank flag edges at dots 4 and 1097, V-blank and the auto-joypad
// busy flag from that time too); false when it takes the beam as the catch-up
// before the read leaves it (H-blank from dot 1024, V-blank from line starts).
bool snes_hvbjoy_read_in_instruction();
