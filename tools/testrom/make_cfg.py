#!/usr/bin/env python3
"""Write an ld65 memory map for a synthetic LoROM or HiROM test image."""
import argparse

def lorom(banks):
    mem = ["  ZP:    start = $0000, size = $0100, type = rw, file = \"\";",
           "  RAM:   start = $0100, size = $1D00, type = rw, file = \"\";",
           "  ROM0:  start = $008000, size = $7FC0, type = ro, fill = yes, fillval = $FF, file = %O;",
           "  HDR:   start = $00FFC0, size = $0020, type = ro, fill = yes, fillval = $00, file = %O;",
           "  VEC:   start = $00FFE0, size = $0020, type = ro, fill = yes, fillval = $00, file = %O;"]
    seg = ["  ZEROPAGE: load = ZP, type = zp, optional = yes;",
           "  BSS:      load = RAM, type = bss, optional = yes;",
           "  CODE:     load = ROM0, type = ro;",
           "  RODATA:   load = ROM0, type = ro, optional = yes;",
           "  HEADER:   load = HDR, type = ro, optional = yes;",
           "  VECTORS:  load = VEC, type = ro, optional = yes;"]
    for b in range(1, banks):
        mem.append(f"  ROM{b}:  start = ${b:02X}8000, size = $8000, type = ro, fill = yes, fillval = $FF, file = %O;")
        seg.append(f"  BANK{b}:   load = ROM{b}, type = ro, optional = yes;")
    return mem, seg

def hirom(banks):
    mem = ["  ZP:    start = $0000, size = $0100, type = rw, file = \"\";",
           "  RAM:   start = $0100, size = $1D00, type = rw, file = \"\";",
           "  LO0:   start = $C00000, size = $8000, type = ro, fill = yes, fillval = $FF, file = %O;",
           "  ROM0:  start = $008000, size = $7FC0, type = ro, fill = yes, fillval = $FF, file = %O;",
           "  HDR:   start = $00FFC0, size = $0020, type = ro, fill = yes, fillval = $00, file = %O;",
           "  VEC:   start = $00FFE0, size = $0020, type = ro, fill = yes, fillval = $00, file = %O;"]
    seg = ["  ZEROPAGE: load = ZP, type = zp, optional = yes;",
           "  BSS:      load = RAM, type = bss, optional = yes;",
           "  LODATA:   load = LO0, type = ro, optional = yes;",
           "  CODE:     load = ROM0, type = ro;",
           "  RODATA:   load = ROM0, type = ro, optional = yes;",
           "  HEADER:   load = HDR, type = ro, optional = yes;",
           "  VECTORS:  load = VEC, type = ro, optional = yes;"]
    for b in range(1, banks):
        mem.append(f"  ROM{b}:  start = ${0xC0 + b:02X}0000, size = $10000, type = ro, fill = yes, fillval = $FF, file = %O;")
        seg.append(f"  BANK{b}:   load = ROM{b}, type = ro, optional = yes;")
    return mem, seg

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["lorom", "hirom"], default="lorom")
    ap.add_argument("--banks", type=int, default=1)
    ap.add_argument("-o", required=True)
    a = ap.parse_args()
    mem, seg = (hirom if a.mode == "hirom" else lorom)(a.banks)
    with open(a.o, "w") as f:
        f.write("MEMORY {\n" + "\n".join(mem) + "\n}\nSEGMENTS {\n" + "\n".join(seg) + "\n}\n")

if __name__ == "__main__":
    main()
