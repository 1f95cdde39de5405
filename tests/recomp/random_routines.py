#!/usr/bin/env python3
"""Generates random but valid guest routines for the lockstep tests.

  random_routines.py --seed N --count K --out-dir DIR [--name NAME]

Writes NAME.s (ca65 source for banks 01 and 02 of a LoROM test image),
NAME.cfg.in (the recompiler configuration of the unit, its entries and records
named by label; gen_test_unit.py puts in their addresses from the table the
image holds at $02:C000) and NAME_manifest.txt (the top-level routines with
their entry modes and start-state seeds).

The routines keep to a memory discipline that lets any instruction sequence
run without damaging the stack or the code: data lives in work RAM from
$7E:2000 (DB = $7E), direct-page data operands stay below $C0 of a direct page
whose pointer cells are $E0-$FF, indexed direct-page operands are preceded by a
small index load, and every push is pulled again inside its block.
"""
import argparse
import os
import random

MODES = {0: "M0X0", 1: "M0X1", 2: "M1X0", 3: "M1X1"}


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.lines = []
        self.m = 1
        self.x = 0
        self.label_n = 0
        self.helpers = []       # (label, mode, kind 'rts'/'rtl', compiled)
        self.tails = []
        self.far_tails = []     # (label, mode) of the bank-02 routines reached by JML
        self.handovers = []     # labels of fixed hand-over instructions
        self.handover_sites = []  # labels of jumps the configuration hands over at

    def label(self, p="l"):
        self.label_n += 1
        return "%s%d" % (p, self.label_n)

    def emit(self, s):
        self.lines.append("  " + s)

    def mark(self, lab):
        self.lines.append(lab + ":")

    # A branch reaches 127 bytes at most. Where the code it jumps over (or back
    # across) might be longer (instructions are at most 4 bytes), the branch
    # becomes the opposite branch around a BRL.
    INVERSE = {"bne": "beq", "beq": "bne", "bcc": "bcs", "bcs": "bcc", "bpl": "bmi", "bmi": "bpl",
               "bvc": "bvs", "bvs": "bvc"}

    def branch_form(self, mnem, lab, first, last):
        insns = sum(1 for line in self.lines[first:last] if line.startswith("  "))
        if insns * 4 <= 120:
            return ["  %s %s" % (mnem, lab)]
        if mnem == "bra":
            return ["  brl %s" % lab]
        skip = self.label("s")
        return ["  %s %s" % (self.INVERSE[mnem], skip), "  brl %s" % lab, skip + ":"]

    def set_mode(self, m, x):
        self.m, self.x = m, x
        self.lines.append(".a8" if m else ".a16")
        self.lines.append(".i8" if x else ".i16")

    def imm(self, wide):
        return "#$%04X" % self.r.randrange(0x10000) if wide else "#$%02X" % self.r.randrange(0x100)

    # ---- operands ----
    def operand(self, mnem, write=False):
        """An addressing form for an accumulator/memory instruction."""
        r = self.r
        forms = ["dp", "abs", "absx", "absy", "long", "longx", "ind", "indy", "indx", "indl", "indly", "sr", "sry",
                 "dpx"]
        if not write and mnem not in ("STA",):
            forms += ["imm", "imm", "imm", "rom"]
        f = r.choice(forms)
        wide = self.m == 0
        top = 0xBE if wide else 0xBF
        if f == "imm":
            return self.imm(wide)
        if f == "dp":
            return "$%02X" % r.randrange(0, top + 1)
        if f == "dpx":
            self.small_x()
            return "$%02X,x" % r.randrange(0, 0xA0)
        if f == "abs":
            return "a:$%04X" % r.randrange(0x2000, 0xF000)
        if f == "absx":
            return "a:$%04X,x" % r.randrange(0x2000, 0xF000)
        if f == "absy":
            return "a:$%04X,y" % r.randrange(0x2000, 0xF000)
        if f == "long":
            return "f:$%02X%04X" % (r.choice((0x7E, 0x7F)), r.randrange(0x2000, 0xFFFF))
        if f == "rom":
            # A ROM table, in a slow bank or its fast mirror.
            return "f:$%02X%04X" % (r.choice((0x01, 0x81)), r.randrange(0x8000, 0xFFF0))
        if f == "longx":
            return "f:$%02X%04X,x" % (r.choice((0x7E, 0x7F)), r.randrange(0x2000, 0xF000))
        if f == "ind":
            return "($%02X)" % (0xE0 + 2 * r.randrange(8))
        if f == "indy":
            return "($%02X),y" % (0xE0 + 2 * r.randrange(8))
        if f == "indx":
            self.emit("ldx #$%02X" % (2 * r.randrange(4)))
            return "($E0,x)"
        if f == "indl":
            return "[$%02X]" % (0xF0 + 3 * r.randrange(5))
        if f == "indly":
            return "[$%02X],y" % (0xF0 + 3 * r.randrange(5))
        if f == "sr":
            # Stack-relative data: push a scratch word, use it, pull it again.
            return "SR"
        if f == "sry":
            return "SRY"
        raise AssertionError(f)

    def small_x(self):
        self.emit("ldx #$%02X" % self.r.randrange(0, 0x20))

    def with_operand(self, mnem, write=False):
        op = self.operand(mnem, write)
        if op in ("SR", "SRY"):
            # The pushed word is a pointer into work RAM for (sr,s),y.
            # Now and then the title's PEA $C2AE, which also clears Y: Y is kept
            # around it, since loops count with it.
            c2ae = self.r.randrange(16) == 0
            ptr = 0xC2AE if c2ae else self.r.randrange(0x2000, 0xE000)
            if ptr == 0xC2AE and not c2ae:
                ptr += 2  # drawn by chance: it would clear Y without Y being kept
            if c2ae:
                self.emit("phy")
            self.emit("pea $%04X" % ptr)
            self.emit("%s %s" % (mnem.lower(), "$01,s" if op == "SR" else "($01,s),y"))
            if self.x:
                self.emit("plx")
                self.emit("plx")
            else:
                self.emit("plx")
            if c2ae:
                self.emit("ply")
            return
        self.emit("%s %s" % (mnem.lower(), op))

    # ---- edge forms: words at $FFFF, the I/O window through DB = $00 ----
    def edge_block(self):
        r = self.r
        k = r.randrange(12)
        saved = (self.m, self.x)
        if k == 10:
            # A constant word at $FFFF: its high byte is $7F:0000 (hands over
            # under `guard wrap abs`, runs natively under the plain rules).
            self.emit("php")
            self.emit("rep #$20")
            self.set_mode(0, self.x)
            self.emit(r.choice(["lda a:$FFFF", "sta a:$FFFF", "adc a:$FFFF", "inc a:$FFFF"]))
            self.emit("plp")
            self.set_mode(*saved)
        elif k == 11:
            # A fixed hand-over: the next instruction always runs in the floor.
            lab = self.label("ho")
            self.handovers.append(lab)
            self.mark(lab)
            self.emit(r.choice(["nop", "clc", "sec", "lda $%02X" % r.randrange(0, 0xBE)]))
        elif k < 4:
            # A direct-page word at $FFFF (hands over under `guard wrap dp`) or
            # at $FFFE (runs natively): D = $FF00 for one access.
            self.emit("php")
            self.emit("rep #$20")
            self.set_mode(0, self.x)
            self.emit("phd")
            self.emit("pea $FF00")
            self.emit("pld")
            self.emit("%s $%02X" % (r.choice(["lda", "lda", "adc", "sta"]), r.choice((0xFE, 0xFF))))
            self.emit("pld")
            self.emit("plp")
            self.set_mode(*saved)
        elif k < 7:
            # An indexed word at effective offset $FFFF (hands over under
            # `guard wrap index`) or $FFFE, its high byte in the next bank.
            self.emit("php")
            self.emit("rep #$20")
            self.set_mode(0, self.x)
            off = r.choice((0x0E, 0x0F))
            self.emit("ldx #$%02X" % off)
            self.emit(r.choice(["lda a:$FFF0,x", "sta a:$FFF0,x", "lda f:$7EFFF0,x", "cmp a:$FFF0,x"]))
            self.emit("plp")
            self.set_mode(*saved)
        else:
            # DB = $00 for one access: a constant absolute register address or
            # an indexed one inside the I/O window hands over, one below it
            # runs natively; $5000 (guarded) and $6800 (no short way) leave a
            # folded run for the per-instruction form.
            self.emit("phb")
            self.emit("pea $0000")
            self.emit("plb")
            f = r.randrange(4)
            if f == 0:
                self.emit("lda a:$%04X" % r.choice((0x2140, 0x4216, 0x1FFF, 0x5000, 0x6800)))
            elif f == 1:
                self.emit("ldx #$%02X" % r.choice((0x40, 0x41)))
                self.emit("lda a:$2100,x")
            elif f == 2:
                self.emit("ldx #$%02X" % r.choice((0x02, 0x10)))
                self.emit("lda a:$1FF0,x")
            else:
                self.emit("sta a:$4202")
            self.emit("plb")
            self.emit("plb")

    def call_helper(self, helper):
        lab, mode, kind, _ = helper
        saved = (self.m, self.x)
        self.emit("phy")  # helpers may change Y, which a loop around the call counts
        self.emit("php")
        self.emit("rep #$30")
        self.emit("sep #$%02X" % ((0x20 if mode >> 1 else 0) | (0x10 if mode & 1 else 0)) if mode else "nop")
        self.emit("%s %s" % ("jsr" if kind == "rts" else "jsl", lab))
        self.emit("plp")
        self.emit("ply")
        self.set_mode(*saved)

    # ---- blocks ----
    def block(self, depth=0, allow_y=True):
        r = self.r
        if r.randrange(100) < 3:
            self.edge_block()
            return
        k = r.randrange(100)
        wide = self.m == 0
        if k < 30:
            self.with_operand(r.choice(["LDA", "ORA", "AND", "EOR", "ADC", "SBC", "CMP", "ADC", "SBC"]))
        elif k < 38:
            self.with_operand(r.choice(["STA", "STA"]), write=True)
        elif k < 44:
            mn = r.choice(["ASL", "LSR", "ROL", "ROR", "INC", "DEC", "TSB", "TRB"])
            f = r.randrange(5)
            top = 0xBE if wide else 0xBF
            if f == 0 and mn not in ("TSB", "TRB"):
                self.emit("%s a" % mn.lower())
            elif f == 1:
                self.emit("%s $%02X" % (mn.lower(), r.randrange(0, top + 1)))
            elif f == 2 and mn not in ("TSB", "TRB"):
                self.small_x()
                self.emit("%s $%02X,x" % (mn.lower(), r.randrange(0, 0xA0)))
            elif f == 3 and mn not in ("TSB", "TRB"):
                self.emit("%s a:$%04X,x" % (mn.lower(), r.randrange(0x2000, 0xF000)))
            else:
                self.emit("%s a:$%04X" % (mn.lower(), r.randrange(0x2000, 0xF000)))
        elif k < 48:
            mn = r.choice(["BIT", "BIT", "STZ"])
            if mn == "BIT":
                f = r.randrange(4)
                if f == 0:
                    self.emit("bit %s" % self.imm(wide))
                elif f == 1:
                    self.emit("bit $%02X" % r.randrange(0, 0xBE))
                elif f == 2:
                    self.emit("bit a:$%04X,x" % r.randrange(0x2000, 0xF000))
                else:
                    self.small_x()
                    self.emit("bit $%02X,x" % r.randrange(0, 0xA0))
            else:
                f = r.randrange(4)
                if f == 0:
                    self.emit("stz $%02X" % r.randrange(0, 0xBE))
                elif f == 1:
                    self.emit("stz a:$%04X" % r.randrange(0x2000, 0xF000))
                elif f == 2:
                    self.emit("stz a:$%04X,x" % r.randrange(0x2000, 0xF000))
                else:
                    self.small_x()
                    self.emit("stz $%02X,x" % r.randrange(0, 0xA0))
        elif k < 54 and allow_y:
            # Index register work, ending with small indexes again.
            choice = r.randrange(8)
            if choice == 0:
                self.emit("tax")
                self.emit("stx $%02X" % r.randrange(0, 0xBE))
            elif choice == 1:
                self.emit("tay")
                self.emit("sty a:$%04X" % r.randrange(0x2000, 0xF000))
            elif choice == 2:
                self.emit("ldy a:$%04X" % r.randrange(0x2000, 0xF000))
                self.emit("txa")
            elif choice == 3:
                self.emit("ldx $%02X" % r.randrange(0, 0xBE))
                self.emit("tya")
            elif choice == 4:
                self.emit("cpx %s" % self.imm(self.x == 0))
                self.emit("cpy $%02X" % r.randrange(0, 0xBE))
            elif choice == 5:
                self.emit("txy")
                self.emit("iny")
                self.emit("tyx")
                self.emit("dex")
            elif choice == 6:
                self.small_x()
                self.emit("ldy $%02X,x" % r.randrange(0, 0xA0))
                self.emit("stx $%02X" % r.randrange(0, 0xBE))
            else:
                self.emit("ldx a:$%04X,y" % r.randrange(0x2000, 0xF000))
                self.emit("stx a:$%04X" % r.randrange(0x2000, 0xF000))
            self.emit("ldx #$%02X" % r.randrange(0, 0x80))
            self.emit("ldy #$%02X" % r.randrange(0, 0x80))
        elif k < 58:
            self.emit(r.choice(["clc", "sec", "clv", "xba", "nop", "inc a", "dec a", "tsc\n  tcs", "tdc\n  tcd",
                                "clc\n  xce", "sei\n  cli"]))
        elif k < 63:
            # Stack traffic, balanced inside the block.
            c = r.randrange(7)
            if c == 0:
                self.emit("pha")
                self.block(depth + 1, allow_y)
                self.emit("pla")
            elif c == 1:
                self.emit("phx")
                self.emit("phy")
                self.emit("ply")
                self.emit("plx")
            elif c == 2:
                self.emit("phb")
                self.emit("pea $7E7F")
                self.emit("plb")
                self.with_operand("LDA")
                self.emit("plb")
                self.emit("plb")
            elif c == 3:
                self.emit("phd")
                self.emit("pea $%04X" % r.choice((0x0000, 0x0100, 0x0234, 0x1000)))
                self.emit("pld")
                self.emit("lda $%02X" % r.randrange(0, 0xBE))
                self.emit("pld")
            elif c == 4:
                self.emit("pei ($%02X)" % (0xE0 + 2 * r.randrange(8)))
                self.emit("per *+20")
                self.emit("pla")
                self.emit("pla")
                if self.m:
                    self.emit("pla")
                    self.emit("pla")
            elif c == 5:
                self.emit("phk")
                self.emit("plb")
                self.emit("lda a:$%04X" % r.randrange(0x8000, 0xFFFF))
                self.emit("pea $7E7E")
                self.emit("plb")
                self.emit("plb")
            else:
                self.emit("php")
                self.emit("sed")
                self.with_operand(r.choice(["ADC", "SBC"]))
                self.emit("plp")
        elif k < 70:
            # A mode change inside PHP/PLP (after PLP the mode is a run-time check).
            saved = (self.m, self.x)
            # Now and then with flag bits besides M and X (C, Z, D, V, N).
            bits = r.choice((0x10, 0x20, 0x30)) | r.choice((0, 0, 0, 0x01, 0x02, 0x08, 0x40, 0x80, 0xCB))
            self.emit("php")
            if r.randrange(2):
                self.emit("rep #$%02X" % bits)
                nm = 0 if bits & 0x20 else self.m
                nx = 0 if bits & 0x10 else self.x
            else:
                self.emit("sep #$%02X" % bits)
                nm = 1 if bits & 0x20 else self.m
                nx = 1 if bits & 0x10 else self.x
            self.set_mode(nm, nx)
            for _ in range(r.randrange(1, 4)):
                self.block(depth + 1, allow_y)
            self.emit("plp")
            self.set_mode(*saved)
        elif k < 74:
            # A mode change without PLP: REP/SEP there and back.
            saved = (self.m, self.x)
            self.emit("rep #$30" if saved[0] else "sep #$20")
            self.set_mode(0 if saved[0] else 1, 0 if saved[0] else saved[1])
            for _ in range(r.randrange(1, 3)):
                self.block(depth + 1, allow_y)
            self.emit("sep #$%02X" % ((0x20 if saved[0] else 0) | (0x10 if saved[1] else 0)) if saved[0] or saved[1]
                      else "rep #$30")
            if not saved[0]:
                self.emit("rep #$20")
            if not saved[1]:
                self.emit("rep #$10")
            self.set_mode(*saved)
        elif k < 82 and depth < 2:
            # A forward branch over mode-neutral code.
            lab = self.label("f")
            mnem = r.choice(["bne", "beq", "bcc", "bcs", "bpl", "bmi", "bvc", "bvs", "bra"])
            at = len(self.lines)
            self.lines.append(None)  # the branch, once the distance is known
            for _ in range(r.randrange(1, 3)):
                self.block(depth + 1, allow_y)
            self.lines[at:at + 1] = self.branch_form(mnem, lab, at + 1, len(self.lines))
            self.mark(lab)
        elif k < 87 and depth < 1 and allow_y:
            # A counted loop on Y.
            lab = self.label("loop")
            self.emit("ldy #$%02X" % r.randrange(1, 5))
            self.mark(lab)
            top = len(self.lines)
            for _ in range(r.randrange(1, 4)):
                self.block(depth + 1, allow_y=False)
            self.emit("dey")
            self.lines += self.branch_form("bne", lab, top, len(self.lines) + 1)
        elif k < 95 and self.helpers and depth < 2:
            self.call_helper(r.choice(self.helpers))
        elif k < 97:
            self.emit("brl *+3+%d" % 2)
            self.emit("nop")
            self.emit("nop")
        elif allow_y:
            # Block move (no compiled form: the floor runs it and the rest).
            saved = (self.m, self.x)
            self.emit("php")
            self.emit("rep #$30")
            self.set_mode(0, 0)
            self.emit("lda #$%04X" % r.randrange(0, 4))
            self.emit("ldx #$%04X" % r.randrange(0x2000, 0x8000))
            self.emit("ldy #$%04X" % r.randrange(0x8000, 0xE000))
            self.emit(r.choice(["mvn $7E,$7E", "mvp $7E,$7E"]))
            self.emit("ldx #$0010")
            self.emit("ldy #$0010")
            self.emit("plp")
            self.set_mode(*saved)

    def routine(self, label, mode, kind, size):
        self.lines.append("")
        self.mark(label)
        self.set_mode(mode >> 1, mode & 1)
        for _ in range(size):
            self.block(allow_y=kind != "runon_loop")  # the loop counts with Y
        if kind == "runon":
            # Jumps into the routine that follows when the carry is set, else
            # falls into it (from the NOP): under `jump local` the jump goes
            # on in the copy the fall-through makes (no tail jump, no new
            # prologue). The NOP keeps the labels of forward branches over the
            # last blocks inside this routine: a branch to the next routine's
            # start would be a jump into another entry, which needs the mode
            # known there.
            skip = self.label("j")
            self.emit("bcc %s" % skip)
            self.emit("jmp %s" % self.runon_to)
            self.mark(skip)
            self.emit("nop")
            return
        if kind == "runon_loop":
            # Branches back to the routine's own start (from 0 to $7F passes).
            # Its long form jumps (BRL) to that start, which is another entry's
            # start for the routine that runs on into this one: a tail jump
            # there, in a mode known only at run time, so that site is
            # configured to hand over.
            self.emit("dey")
            form = self.branch_form("bpl", label, self.lines.index(label + ":") + 1, len(self.lines) + 1)
            if len(form) > 1:
                site = self.label("tb")
                form.insert(1, site + ":")
                self.handover_sites.append(site)
            self.lines += form
            self.emit("rtl")
            return
        if kind == "backtail":
            # Ends in a shared tail that lies before the routine's start and
            # has no entry of its own: the entry carries a copy of it.
            self.emit("jmp %s" % self.back_tail)
            return
        if kind == "redirect":
            # Returns through an address pushed here: a dispatch into the
            # compiled entry there, entered with no call of its own.
            self.emit("phk")
            self.emit("pea %s-1" % self.redirect_to)
            self.emit("rtl")
            return
        if kind == "flip":
            # Returns in another mode than it was entered in: its callers'
            # sites hand over at their return address.
            bits = self.r.choice((0x20, 0x10, 0x30))
            self.emit("%s #$%02X" % ("rep" if self.m else "sep", bits))
            self.emit(self.flip_return)
            return
        if kind in ("tail", "fartail") and (self.far_tails if kind == "fartail" else self.tails):
            # A tail jump, by JMP within the bank or by JML into bank 02.
            t_lab, t_mode = self.r.choice(self.far_tails if kind == "fartail" else self.tails)
            self.emit("rep #$30")
            self.emit("sep #$%02X" % ((0x20 if t_mode >> 1 else 0) | (0x10 if t_mode & 1 else 0)) if t_mode
                      else "nop")
            self.set_mode(t_mode >> 1, t_mode & 1)
            # Now and then a call in that mode first: the mode is known again
            # once the callee is back, and the jump stays a tail jump.
            same = [h for h in self.helpers if h[1] == t_mode and not h[0].startswith("hf")]
            if same and self.r.randrange(2):
                lab, _, hkind, _ = self.r.choice(same)
                self.emit("%s %s" % ("jsr" if hkind == "rts" else "jsl", lab))
            self.emit("%s %s" % ("jml" if kind == "fartail" else "jmp", t_lab))
        else:
            self.emit("rts" if kind == "rts" else "rtl")


def generate(seed, count, name):
    r = random.Random(seed)
    g = Gen(r)
    g.lines += ["; Generated by random_routines.py (seed %d): random guest routines." % seed,
                ".include \"snes.inc\"", ".segment \"BANK1\""]
    cfg = ["# Generated by random_routines.py (seed %d)." % seed, "rom map=lorom", "module id=%s" % name,
           "pea-clears-y $C2AE",  # the title's rule, which some routines use
           # The targets of the tail jumps by JML, a unit of their own in bank
           # 02 (declared first: the main unit's lines follow its own).
           "unit %s_far 02:E000-02:FFFF" % name, "  guard stack 1FFB-6004", "  guard dp 2000-5FFF",
           "  guard index 2000-5FFF", "  pstatus lazy",
           "unit %s 01:8000-01:FFFF" % name, "  guard stack 1FFB-6004", "  guard dp 2000-5FFF",
           "  guard abs 2000-5FFF", "  guard long 2000-5FFF", "  guard index 2000-5FFF", "  guard wrap dp index abs",
           "  runon copy", "  jump local", "  pstatus %s" % r.choice(("lazy", "eager")), "  alias-all",
           # A second rule set (no absolute or long I/O guard, no indexed word
           # wrap), which about half of the entries are translated under.
           "  guard stack 1FFB-6004 set=plain", "  guard dp 2000-5FFF set=plain",
           "  guard index 2000-5FFF set=plain", "  guard wrap dp set=plain",
           # and long,X tested by its 16-bit sum alone (the data lies in bank
           # $7E from $2000, so most long,X accesses there hand over).
           "  guard longx-sum set=plain"]
    entries = []
    records = []
    tops = []
    # Helpers first: some compiled, some floor-only (with or without a record).
    for k in range(max(2, count // 4)):
        lab = "h%d" % k
        mode = r.randrange(4)
        kind = r.choice(("rts", "rtl"))
        g.routine(lab, mode, kind, r.randrange(2, 6))
        comp = r.randrange(4)
        if comp:
            entries.append((lab, mode))
        elif r.randrange(2):
            records.append(lab)
        g.helpers.append((lab, mode, kind, comp))
    # Helpers that return in another mode (compiled, or floor-only).
    for k in range(2):
        lab = "hf%d" % k
        mode = r.randrange(4)
        hkind = r.choice(("rts", "rtl"))
        g.flip_return = hkind
        g.lines.append("")
        g.mark(lab)
        g.set_mode(mode >> 1, mode & 1)
        for _ in range(r.randrange(1, 3)):
            g.block(allow_y=True)
        g.routine(lab + "_end", mode, "flip", 0)
        if k == 0 or r.randrange(2):
            entries.append((lab, mode))
        g.helpers.append((lab, mode, hkind, 1))
    # Redirecting helpers: called by JSL, each returns into a compiled
    # entry of the same mode through a pushed address; that entry, entered by
    # dispatch, returns to the waiting call site.
    for k in range(2):
        mode = r.randrange(4)
        # No blocks of their own: a block that hands over would leave the
        # return to the floor, and the redirected return must reach dispatch.
        g.routine("dt%d" % k, mode, "rtl", 0)
        entries.append(("dt%d" % k, mode))
        g.redirect_to = "dt%d" % k
        g.routine("dj%d" % k, mode, "redirect", 0)
        entries.append(("dj%d" % k, mode))
        g.helpers.append(("dj%d" % k, mode, "rtl", 1))
    # Tail-jump targets: compiled, RTL-terminated.
    for k in range(2):
        lab = "t%d" % k
        mode = r.randrange(4)
        g.routine(lab, mode, "rtl", r.randrange(2, 6))
        entries.append((lab, mode))
        g.tails.append((lab, mode))
    # Tail-jump targets in bank 02 (compiled, RTL-terminated, reached by JML)
    # and one without an entry (the floor runs it as the rest of the routine).
    main_lines, g.lines = g.lines, []
    helpers, g.helpers = g.helpers, []  # their calls would leave bank 02
    for k in range(3):
        lab = "ft%d" % k
        mode = r.randrange(4)
        g.routine(lab, mode, "rtl", r.randrange(2, 6))
        if k < 2:
            entries.append((lab, mode))
        g.far_tails.append((lab, mode))
    far_lines, g.lines = g.lines, main_lines
    g.helpers = helpers
    # Top routines that call each redirecting helper first thing.
    for k, helper in enumerate([h for h in g.helpers if h[0].startswith("dj")]):
        lab = "rd%d" % k
        mode = r.randrange(4)
        g.lines.append("")
        g.mark(lab)
        g.set_mode(mode >> 1, mode & 1)
        g.call_helper(helper)
        g.routine(lab + "_rest", mode, "rtl", r.randrange(1, 4))
        entries.append((lab, mode))
        tops.append((lab, mode, r.randrange(1 << 30)))
    for k in range(count):
        lab = "r%d" % k
        mode = r.randrange(4)
        kind = r.choice(("rtl", "rtl", "tail", "rtl", "rtl", "tail", "runon", "backtail", "fartail"))
        if kind == "backtail":
            g.back_tail = "bt%d" % k
            g.routine(g.back_tail, mode, "rtl", r.randrange(1, 4))
        g.runon_to = "o%d" % k
        g.routine(lab, mode, kind, r.randrange(4, 24))
        entries.append((lab, mode))
        tops.append((lab, mode, r.randrange(1 << 30)))
        if kind == "runon":
            # The routine it runs on into: an entry of its own (a top routine
            # too) whose loop branches back to its start.
            lab = "o%d" % k
            g.routine(lab, mode, "runon_loop", r.randrange(1, 4))
            entries.append((lab, mode))
            tops.append((lab, mode, r.randrange(1 << 30)))
    # Two tables in bank 02 tell the later steps where the labels landed:
    # $02:8000 the top-level routines (count word, then address, mode, seed),
    # $02:C000 every entry, record and hand-over site address in configuration
    # order.
    g.lines += ["", ".segment \"BANK2\"", "tables:", "  .word %d" % len(tops)]
    for lab, mode, sd in tops:
        g.lines.append("  .faraddr %s" % lab)
        g.lines.append("  .byte %d" % mode)
        g.lines.append("  .dword %d" % sd)
    g.lines += ["  .res $4000 - (* - tables), 0"]
    for lab, _ in entries:
        g.lines.append("  .faraddr %s" % lab)
    for lab in records:
        g.lines.append("  .faraddr %s" % lab)
    for lab in g.handovers + g.handover_sites:
        g.lines.append("  .faraddr %s" % lab)
    g.lines += ["  .res $6000 - (* - tables), 0"] + far_lines
    src = "\n".join(g.lines) + "\n"
    return src, cfg, entries, records, tops, g.handovers, g.handover_sites


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--name", default="random")
    a = ap.parse_args()
    src, cfg, entries, records, tops, handovers, sites = generate(a.seed, a.count, a.name)
    os.makedirs(a.out_dir, exist_ok=True)
    with open(os.path.join(a.out_dir, a.name + ".s"), "w") as f:
        f.write(src)
    # Entry addresses are only known after assembly: gen_test_unit.py completes
    # the configuration from the address table the image holds at $02:C000.
    with open(os.path.join(a.out_dir, a.name + ".cfg.in"), "w") as f:
        f.write("\n".join(cfg) + "\n")
        # Its own random stream, so the routines stay those of the seed.
        sets = random.Random(a.seed * 7919 + 1)
        for lab, mode in entries:
            plain = sets.randrange(2) and not lab.startswith("ft")  # the bank-02 unit has one rule set
            f.write("entry @%s %s%s\n" % (lab, MODES[mode], " guards=plain" if plain else ""))
        for lab in records:
            f.write("record @%s\n" % lab)
        # Still the unit's rules: its fixed hand-overs, then the jumps it
        # hands over at.
        for lab in handovers:
            f.write("  handover @%s\n" % lab)
        for lab in sites:
            f.write("  tail @%s handover\n" % lab)
    with open(os.path.join(a.out_dir, a.name + "_manifest.txt"), "w") as f:
        for lab, mode, seed in tops:
            f.write("%s %d %d\n" % (lab, mode, seed))


if __name__ == "__main__":
    main()
