#!/usr/bin/env python3
"""Writes the lines of unreached_arms.txt for the return-mode hand-overs that
cannot run: a call site hands over at its return address when the callee
comes back in another mode than the call's, which a callee cannot do when,
on every path of its walk and of the walks of what it calls and jumps to:

- M and X are known at every instruction (no run-time mode check, no PLP),
- it returns (RTS/RTL) only in the mode it was entered in,
- it never hands over or leaves for code outside the configured entries
  (the floor would then run code the walk did not see), and runs no RTI,
  XCE, BRK, COP or block move.

  mode_handover_arms.py ROM CFG_FILE > lines

The floor runs the same guest code as the compiled entry when a guard hands
over in between, so such a callee comes back in the call's mode either way.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "..", "lumenforge")))

from recomp_tool import config as cfgmod  # noqa: E402
from recomp_tool import isa  # noqa: E402
from recomp_tool import rom as rommod  # noqa: E402
from recomp_tool.config import MODE_NAMES  # noqa: E402
from recomp_tool.emit import entry_name  # noqa: E402
from recomp_tool.walk import walk  # noqa: E402

STOPPERS = isa.NO_COMPILED_FORM | {"PLP", "XCE"}
INDIRECT = (isa.ABSIND, isa.ABSINDX, isa.ABSINDL)


def a24(a):
    return "%02X:%04X" % (a >> 16, a & 0xFFFF)


class Analysis:
    def __init__(self, rom, cfg):
        self.rom, self.cfg = rom, cfg
        self.walks = {}
        self.memo = {}

    def routine(self, addr, mode):
        key = (addr, mode)
        if key not in self.walks:
            self.walks[key] = walk(self.rom, self.cfg, self.cfg.entries[addr], mode)
        return self.walks[key]

    def keeps_mode(self, addr, mode):
        """Whether the entry at addr, entered in mode, returns in mode on every path."""
        key = (addr, mode)
        if key in self.memo:
            return self.memo[key]
        e = self.cfg.entries.get(addr)
        if e is None or mode not in e.modes:
            return False
        self.memo[key] = True  # a call of itself keeps the mode if the rest does
        ok = self._keeps(addr, mode)
        self.memo[key] = ok
        return ok

    def _keeps(self, addr, mode):
        rt = self.routine(addr, mode)
        unit = self.cfg.entries[addr].unit
        for pc, ins in rt.insns.items():
            here = ins.m << 1 | ins.x
            if ins.check_m or ins.check_x or ins.mnem in STOPPERS or ins.mode in INDIRECT \
                    or ins.addr in unit.handover:
                return False
            if ins.mnem in ("RTS", "RTL") and here != mode:
                return False
            if ins.mnem == "JSR" and not self.keeps_mode((ins.addr & 0xFF0000) | ins.operand, here):
                return False
            if ins.mnem == "JSL" and not self.keeps_mode(ins.operand, here):
                return False
            if ins.mnem == "JML" and (ins.operand & 0xFF0000) != (ins.addr & 0xFF0000):
                if here != mode or not self.keeps_mode(ins.operand, here):
                    return False
        for a in rt.exits:
            st = rt.exit_states.get(a)
            if st is None or None in st[:2]:
                return False
            there = st[0] << 1 | st[1]
            if there != mode or not self.keeps_mode(a, there):
                return False
        return True


def main():
    rom_path, cfg_path = sys.argv[1:3]
    cfg = cfgmod.load(cfg_path)
    rom = rommod.load_rom(rom_path, cfg.mapping)
    an = Analysis(rom, cfg)
    lines = []
    for addr, e in sorted(cfg.entries.items()):
        for mode in e.modes:
            rt = an.routine(addr, mode)
            for pc in sorted(rt.insns):
                ins = rt.insns[pc]
                if ins.mode_after_call is None:
                    continue
                target = ins.operand if ins.mnem == "JSL" else (ins.addr & 0xFF0000) | ins.operand
                m, x = ins.mode_after_call
                if an.keeps_mode(target, m << 1 | x):
                    lines.append("%s %s mode-handover %s | the callee $%s comes back in %s on every path"
                                 % (entry_name(addr, mode), a24(ins.addr), a24(ins.succ[0]), a24(target),
                                    MODE_NAMES[m << 1 | x]))
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
