#!/usr/bin/env python3
"""Writes the lines of unreached_arms.txt for the return-mode hand-overs that
cannot run.

A call site of a compiled entry goes on at its return address only when the
callee came back (r == 0) in the mode of the call and in native mode;
otherwise it hands over there. The callee's mode at its return is the
guest's, whoever ran it: a compiled callee that hands over leaves the rest of
its routine to the interpreter floor, which runs the same guest code up to
the return to the call's frame (bridge_bail_scoped) and so comes back in the
mode the guest code leaves. So the question is one of the guest code alone,
answered by following it from the callee's start, through what it calls and
jumps to, whatever is compiled or configured as a hand-over, with M and X as
known flags or unknown and the bytes the routine pushed since its start
(each either unknown or a P saved by PHP with its M and X):

- PHP pushes the mode; PLP pulls it back when the byte it pulls is one the
  routine itself pushed with PHP at that depth and no STA sr,S reached it;
  any other PLP leaves M and X unknown. REP and SEP set what they name.
- A return (RTS for a JSR, RTL for a JSL) at the depth of the start is the
  return to the caller and must leave the call's mode; a return at another
  depth, a computed jump or call (JMP/JML/JSR through memory, but for the
  DISPATCH tables below), TCS/TXS, RTI, XCE, BRK, COP or WDM, an operand
  whose length needs an unknown flag, or two paths meeting at other stack
  depths: the callee is not proven.
- A call inside goes on after its return address in the modes that callee
  returns in; a callee that reaches below its own frame's bytes (pulls or
  STA sr,S there) makes the caller's pushed bytes unknown, and one that
  touches its return address goes on past its configured inline bytes only.

Stores other than STA sr,S are taken not to reach the stack bytes between a
PHP and its PLP (the stack holds the routines' frames, not their data), and
an interrupt's handler to return by RTI to the P it interrupted.

The mode at the call site itself is what the compiled entry can run there:
its walk's state, with the same stack tracking, each call going on in the
call's mode (another mode hands over or goes on in an after-call copy, whose
call sites count for the same arm) and each checked instruction leaving the
flag it checked as the walk guessed it (the check hands over otherwise). An
arm whose site has an after-call copy runs only for a mode without one.

Code that only the floor runs (callees without compiled entries, what
follows an instruction without compiled form) is read from the test image;
the reason says so, as the configuration does not fix that code.

  mode_handover_arms.py ROM CFG [--also ROM CFG ...] [--except XX:XXXX ...]
                        [--taken ARMS_FILE ...] [--why] [--update LIST]

--also: another program over the same code (the title's program over the
joypad image, the upper, engine and top programs): an arm it also has must
be proven there too;
--except: call sites whose tests change M or X with a step hook;
--taken: what coverage runs wrote (count, unit, arm): a proven arm a run
took is left out and told on stderr;
--update: writes the lines into the section of unreached_arms.txt (see
HEADER) instead of stdout. From the build folder:

  ../../tests/recomp/coverage/mode_handover_arms.py testroms/recomp_title.sfc \\
    ../../recomp/bank00.cfg \\
    --also testroms/recomp_title_pad.sfc ../../recomp/bank00.cfg \\
    --also testroms/recomp_upper.sfc tests/recomp_upper_cfg/bank02_upper_test.cfg \\
    --also testroms/recomp_engine.sfc tests/recomp_engine_cfg/engine_test.cfg \\
    --also testroms/recomp_top.sfc tests/recomp_top_cfg/top_test.cfg \\
    --except 00:88C3 01:D239 03:A5A3 03:B0F6 15:C898 \\
    --taken tests/recomp_coverage/arms_*.txt \\
    --update ../../tests/recomp/coverage/unreached_arms.txt
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "..", "lumenforge")))

from recomp_tool import config as cfgmod  # noqa: E402
from recomp_tool import isa  # noqa: E402
from recomp_tool import rom as rommod  # noqa: E402
from recomp_tool.config import MODE_NAMES  # noqa: E402
from recomp_tool.emit import UnitEmitter, entry_name  # noqa: E402
from recomp_tool.walk import walk  # noqa: E402

INDIRECT = (isa.ABSIND, isa.ABSINDX, isa.ABSINDL)
# No mode this analysis can follow after them.
UNFOLLOWED = {"RTI", "BRK", "COP", "WDM", "XCE", "TCS", "TXS"}
# Computed jumps whose targets the title's code fixes: the jump's site ->
# (the table of 16-bit targets in the site's bank, its count, what it is).
# The field-script executor's table commands: index = command byte - $D0
# (0-47), the word at $00:E2E6 + 2 x index stored in dp $3D/$3E with
# D = $0600, which the JMP ($063D) reads.
DISPATCH = {0x00E0D0: (0x00E2E6, 48, "the field-script command table $00:E2E6")}
PUSH = {"PHB": 1, "PHK": 1, "PHD": 2, "PEA": 2, "PEI": 2, "PER": 2}
PULL = {"PLB": 1, "PLD": 2}


def a24(a):
    return "%02X:%04X" % (a >> 16, a & 0xFFFF)


class Unproven(Exception):
    pass


def _merge_flag(a, b):
    return a if a == b else None


def _merge_cell(a, b):
    if a is None or b is None:
        return None
    return (_merge_flag(a[0], b[0]), _merge_flag(a[1], b[1]))


def merge(old, new, strict):
    """Two states (m, x, depth, cells) meeting at an address; depth None is a
    stack no longer followed (allowed only when not strict)."""
    m, x = _merge_flag(old[0], new[0]), _merge_flag(old[1], new[1])
    if old[2] != new[2]:
        if strict:
            raise Unproven("paths meet at other stack depths")
        return (m, x, None, ())
    return (m, x, old[2], tuple(_merge_cell(a, b) for a, b in zip(old[3], new[3])))


class Summary:
    """What a routine entered in one mode by a JSR or JSL leaves for its caller."""
    __slots__ = ("ok", "rets", "clobbers", "touches_return", "pulls_php", "outside", "tables", "why")

    def __init__(self, ok=True, rets=frozenset(), clobbers=False, touches_return=False, pulls_php=False,
                 outside=None, tables=frozenset(), why=""):
        self.ok, self.rets, self.clobbers = ok, rets, clobbers
        self.touches_return, self.pulls_php, self.why = touches_return, pulls_php, why
        self.outside = outside  # the lowest address it runs that no compiled entry translates
        self.tables = tables    # the DISPATCH sites it goes through

    def key(self):
        return (self.ok, self.rets, self.clobbers, self.touches_return, self.pulls_php, self.outside, self.tables)


class Frame:
    """The bookkeeping of one walk: the routine's return size (2 for a JSR, 3
    for a JSL; None for a compiled entry's own walk) and what it found."""

    def __init__(self, ret_size):
        self.ret_size = ret_size
        self.rets = set()
        self.clobbers = False
        self.touches_return = False
        self.pulls_php = False
        self.outside = None
        self.tables = set()

    def ran(self, pc):
        if pc is not None and (self.outside is None or pc < self.outside):
            self.outside = pc

    def below(self, pos):
        """A pull or store reaches the byte at pos (1 = the first the routine pushed)."""
        if pos <= 0:
            self.touches_return = True
        if self.ret_size is not None and pos <= -self.ret_size:
            self.clobbers = True


class Analysis:
    def __init__(self, rom, cfg, translated):
        self.rom, self.cfg = rom, cfg
        self.translated = translated  # the addresses of the compiled entries' instructions
        self.table = {}   # (target, mode, kind) -> Summary
        self.order = []

    # ---- decoding ----
    def decode(self, pc, m, x):
        try:
            op = self.rom.byte(pc)
        except Exception as e:
            raise Unproven("no code at $%s (%s)" % (a24(pc), e))
        mnem, amode, _ = isa.OPCODES[op]
        if (amode == isa.IMM_M and m is None) or (amode == isa.IMM_X and x is None):
            raise Unproven("the length of the instruction at $%s needs an unknown flag" % a24(pc))
        n = isa.length(op, 1 if m is None else m, 1 if x is None else x)
        operand = 0
        for k in range(1, n):
            try:
                operand |= self.rom.byte((pc & 0xFF0000) | ((pc + k) & 0xFFFF)) << (8 * (k - 1))
            except Exception as e:
                raise Unproven("no code at $%s (%s)" % (a24(pc), e))
        return mnem, amode, n, operand

    # ---- the stack ----
    @staticmethod
    def push(st, cells, frame):
        m, x, d, have = st
        if d is None:
            return st
        for k in range(len(cells)):
            if d + 1 + k <= 0:
                frame.below(d + 1 + k)
        nd = d + len(cells)
        have = (have + tuple(cells))[-nd:] if nd > 0 else ()
        return (m, x, nd, have)

    @staticmethod
    def pull(st, n, frame, strict):
        """The state after pulling n bytes, and the byte pulled first."""
        m, x, d, have = st
        if d is None:
            if strict:
                raise Unproven("a pull from a stack no longer followed")
            return st, None
        top = have[d - 1] if d >= 1 else None
        for k in range(n):
            if d - k <= 0:
                frame.below(d - k)
        nd = d - n
        return (m, x, nd, have[:max(nd, 0)]), top

    def width(self, flag):
        if flag is None:
            raise Unproven("a push or pull whose width needs an unknown flag")
        return 1 if flag else 2

    # ---- one instruction ----
    def step(self, pc, mnem, amode, n, operand, st, frame, strict, after_call=None):
        """The successors (address, state) of one instruction; strict: the
        guest's own semantics (a callee), else a compiled entry's walk."""
        m, x, d, have = st
        bank = pc & 0xFF0000
        nxt = bank | ((pc + n) & 0xFFFF)
        if amode in INDIRECT:
            if pc in DISPATCH and mnem == "JMP" and strict:
                table, count, _what = DISPATCH[pc]
                frame.tables.add(pc)
                return [(bank | self.rom.byte(table + 2 * k) | self.rom.byte(table + 2 * k + 1) << 8, st)
                        for k in range(count)]
            raise Unproven("a computed jump or call at $%s" % a24(pc))
        if mnem in UNFOLLOWED:
            if mnem in ("TCS", "TXS") and not strict:
                return [(nxt, (m, x, None, ()))]
            if mnem == "XCE" and not strict:
                return [(nxt, st)]  # compiled only with carry clear: native stays native
            raise Unproven("%s at $%s" % (mnem, a24(pc)))
        if mnem == "STP":
            return []
        if mnem in isa.BRANCHES:
            return [(nxt, st), (bank | ((pc + 2 + (operand - 256 if operand & 0x80 else operand)) & 0xFFFF), st)]
        if mnem == "BRA":
            return [(bank | ((pc + 2 + (operand - 256 if operand & 0x80 else operand)) & 0xFFFF), st)]
        if mnem == "BRL":
            return [(bank | ((pc + 3 + operand) & 0xFFFF), st)]
        if mnem == "JMP":
            return [(bank | operand, st)]
        if mnem == "JML":
            return [(operand, st)]
        if mnem in ("RTS", "RTL"):
            if strict:
                if d != 0:
                    raise Unproven("a return at another stack depth than the start's ($%s)" % a24(pc))
                if (mnem == "RTL") != (frame.ret_size == 3):
                    raise Unproven("%s at $%s returns from the other kind of call" % (mnem, a24(pc)))
                frame.rets.add((m, x))
            return []
        if mnem in ("JSR", "JSL"):
            return self.call(pc, mnem, n, operand, st, frame, strict, after_call)
        if mnem == "REP" or mnem == "SEP":
            v = 0 if mnem == "REP" else 1
            return [(nxt, (v if operand & 0x20 else m, v if operand & 0x10 else x, d, have))]
        if mnem == "PHP":
            return [(nxt, self.push(st, [(m, x)], frame))]
        if mnem == "PLP":
            st2, top = self.pull(st, 1, frame, strict)
            if top is not None and d is not None and d >= 1:
                frame.pulls_php = frame.pulls_php or None not in top
                return [(nxt, (top[0], top[1]) + st2[2:])]
            return [(nxt, (None, None) + st2[2:])]
        if mnem in ("PHA", "PHX", "PHY") or mnem in PUSH:
            k = PUSH.get(mnem) or self.width(m if mnem == "PHA" else x)
            return [(nxt, self.push(st, [None] * k, frame))]
        if mnem in ("PLA", "PLX", "PLY") or mnem in PULL:
            k = PULL.get(mnem) or self.width(m if mnem == "PLA" else x)
            return [(nxt, self.pull(st, k, frame, strict)[0])]
        if mnem == "STA" and amode == isa.SR:
            if d is None:
                if strict:
                    raise Unproven("a stack store on a stack no longer followed")
                return [(nxt, st)]
            pos = d - operand + 1
            cells = list(have)
            for p in (pos, pos - 1) if m != 1 else (pos,):
                if 1 <= p <= d:
                    cells[p - 1] = None
                else:
                    frame.below(p)
            return [(nxt, (m, x, d, tuple(cells)))]
        return [(nxt, st)]

    def call(self, pc, mnem, n, operand, st, frame, strict, after_call):
        m, x, d, have = st
        bank = pc & 0xFF0000
        target = operand if mnem == "JSL" else bank | operand
        kind = 3 if mnem == "JSL" else 2
        skip = self.cfg.return_skip(target)
        nxt = bank | ((pc + n + skip) & 0xFFFF)
        modes = [(mm, xx) for mm in ((m,) if m is not None else (0, 1)) for xx in ((x,) if x is not None else (0, 1))]
        sums = [self.summary(target, mm << 1 | xx, kind) for mm, xx in modes]
        ok = all(s.ok for s in sums) and all(not s.touches_return or skip for s in sums)
        if ok:
            frame.pulls_php = frame.pulls_php or any(s.pulls_php for s in sums)
            for s in sums:
                frame.ran(s.outside)
                frame.tables |= s.tables
        if not strict:
            # The compiled entry goes on here only with the callee back in the call's mode.
            if not ok or any(s.clobbers for s in sums):
                return [(nxt, after_call + (None, ()))]
            return [(nxt, after_call + (d, have))]
        if not ok:
            bad = next(s for s in sums if not s.ok) if not all(s.ok for s in sums) else None
            raise Unproven("the callee $%s: %s" % (a24(target), bad.why if bad else
                                                  "touches its return address and has no inline bytes configured"))
        rets = set().union(*(s.rets for s in sums))
        if not rets:
            return []
        if any(s.clobbers for s in sums):
            have = (None,) * len(have)
        out = []
        for rm, rx in sorted(rets, key=repr):
            out.append((nxt, (rm, rx, d, have)))
        return out

    # ---- a callee ----
    def summary(self, target, mode, kind):
        key = (target, mode, kind)
        s = self.table.get(key)
        if s is None:
            s = self.table[key] = Summary()
            self.order.append(key)
        return s

    def analyse(self, key):
        target, mode, kind = key
        frame = Frame(kind)
        start = (mode >> 1, mode & 1, 0, ())
        states = {target: start}
        work = [target]
        try:
            while work:
                pc = work.pop()
                st = states[pc]
                if pc not in self.translated:
                    frame.ran(pc)
                mnem, amode, n, operand = self.decode(pc, st[0], st[1])
                for a, s in self.step(pc, mnem, amode, n, operand, st, frame, True):
                    old = states.get(a)
                    new = s if old is None else merge(old, s, True)
                    if old != new:
                        states[a] = new
                        work.append(a)
        except Unproven as e:
            return Summary(ok=False, why=str(e))
        return Summary(True, frozenset(frame.rets), frame.clobbers, frame.touches_return, frame.pulls_php,
                       frame.outside, frozenset(frame.tables))

    def solve(self):
        """The summaries of every callee asked for, to their fixed point."""
        while True:
            changed = False
            k = 0
            while k < len(self.order):
                key = self.order[k]
                new = self.analyse(key)
                if new.key() != self.table[key].key():
                    changed = True
                self.table[key] = new
                k += 1
            if not changed:
                return

    # ---- a compiled entry's call sites ----
    def site_modes(self, rt, starts, copy_joins=None):
        """The modes (m, x) a compiled walk can run each of its call sites in,
        from starts [(pc, state)]; copy_joins collects the arrivals of a copy
        at the main walk's code."""
        frame = Frame(None)
        states = {}
        work = []
        for a, s in starts:
            old = states.get(a)
            states[a] = s if old is None else merge(old, s, False)
            work.append(a)
        at_call = {}
        while work:
            pc = work.pop()
            st = states[pc]
            ins = rt.insns[pc]
            m, x = st[0], st[1]
            if ins.check_m:
                m = ins.m
            if ins.check_x:
                x = ins.x
            st = (m, x) + st[2:]
            if ins.mode_after_call is not None:
                at_call[pc] = (m, x)
            if not ins.succ:
                continue
            try:
                nexts = self.step(pc, ins.mnem, ins.mode, ins.length, ins.operand, st, frame, False,
                                  after_call=ins.mode_after_call)
            except Unproven:
                nexts = [(a, (None, None, None, ())) for a in ins.succ]
            for a, s in nexts:
                if a not in ins.succ:
                    continue
                if copy_joins is not None and rt.join_edges.get((pc, a)):
                    copy_joins.append((a, s))
                    continue
                if a not in rt.insns:
                    continue
                old = states.get(a)
                new = s if old is None else merge(old, s, False)
                if old != new:
                    states[a] = new
                    work.append(a)
        return at_call


def call_target(ins):
    return ins.operand if ins.mnem == "JSL" else (ins.addr & 0xFF0000) | ins.operand


def compiled_walks(rom, cfg):
    """Every compiled entry's walk with its after-call copies and their starts."""
    out = []
    for unit in cfg.units:
        em = UnitEmitter(rom, cfg, unit, {})
        for addr, e in sorted(cfg.entries.items()):
            if e.unit is not unit:
                continue
            for mode in e.modes:
                rt = walk(rom, cfg, e, mode)
                copies = em._after_call_copies(e, mode, rt)
                starts = {}
                for site_copies in em.after_copies.values():
                    for md, ret in site_copies:
                        starts.setdefault(md, set()).add(ret)
                gone_on = {site: {md for md, _ret in c} for site, c in em.after_copies.items()}
                out.append((addr, mode, rt, [(md, copies[md], sorted(starts[md])) for md in sorted(copies)], gone_on))
    return out


def call_sites(an, walks):
    """(entry name, site, return address, target, JSR/JSL, the site's check
    mode, the mode the compiled entry can run the call in or None when not
    known), for the main walk and each after-call copy."""
    sites = []
    for addr, mode, rt, copies, gone_on in walks:
        joins = []
        per_walk = []
        for md, crt, starts in copies:
            st = (md >> 1, md & 1, None, ())
            per_walk.append((crt, an.site_modes(crt, [(s, st) for s in starts], joins)))
        per_walk.insert(0, (rt, an.site_modes(rt, [(addr, (mode >> 1, mode & 1, 0, ()))] + joins)))
        for k, (w, at_call) in enumerate(per_walk):
            for pc in sorted(w.insns):
                ins = w.insns[pc]
                if ins.mode_after_call is None:
                    continue
                m, x = ins.mode_after_call
                # The main walk's site goes on in an after-call copy for the modes it has one for.
                others = gone_on.get(pc, set()) if k == 0 else set()
                sites.append((entry_name(addr, mode), pc, ins.succ[0], call_target(ins), ins.mnem,
                              m << 1 | x, at_call.get(pc), others))
    return sites


def verdicts(rom_path, cfg_path):
    """arm -> (proven, reason) for every return-mode hand-over of a program."""
    cfg = cfgmod.load(cfg_path)
    return verdicts_of(rommod.load_rom(rom_path, cfg.mapping), cfg)


def verdicts_of(rom, cfg):
    walks = compiled_walks(rom, cfg)
    translated = set()
    for _addr, _mode, rt, _copies, _gone in walks:
        translated |= set(rt.insns)
    an = Analysis(rom, cfg, translated)
    # The call sites' modes ask for callee summaries and use their stack
    # effects: walked again until no new summary is asked for.
    while True:
        an.solve()
        asked = len(an.order)
        sites = call_sites(an, walks)
        for name, pc, ret, target, mnem, want, got, others in sites:
            if got is not None and None not in got:
                an.summary(target, got[0] << 1 | got[1], 3 if mnem == "JSL" else 2)
        if len(an.order) == asked:
            break
    out = {}
    for name, pc, ret, target, mnem, want, got, others in sites:
        arm = "%s %s mode-handover %s" % (name, a24(pc), a24(ret))
        why = site_verdict(an, cfg, target, mnem, want, got, others)
        old = out.get(arm)
        if old is None or (old[0] and not why[0]):
            out[arm] = why
    return out


def site_verdict(an, cfg, target, mnem, want, got, others):
    if got is None:
        return (False, "the compiled entry does not reach the call")
    if None in got or (got[0] << 1 | got[1]) != want:
        return (False, "the call may run in another mode than %s" % MODE_NAMES[want])
    s = an.table[(target, want, 3 if mnem == "JSL" else 2)]
    if not s.ok:
        return (False, "the callee $%s: %s" % (a24(target), s.why))
    if s.touches_return and not cfg.return_skip(target):
        return (False, "the callee $%s touches its return address" % a24(target))
    goes_on = {(md >> 1, md & 1) for md in others | {want}}
    if s.rets - goes_on:
        return (False, "the callee $%s may come back in %s" % (a24(target), ", ".join(
            "M%sX%s" % ("?" if rm is None else rm, "?" if rx is None else rx)
            for rm, rx in sorted(s.rets - goes_on, key=repr))))
    if not s.rets:
        why = "the callee $%s never returns to the call" % a24(target)
    else:
        why = "the callee $%s comes back in %s on every path" % (
            a24(target), " or ".join(MODE_NAMES[r[0] << 1 | r[1]] for r in sorted(s.rets)))
    if s.outside is not None:
        why += " of the test images' code (the floor runs $%s on, which no compiled entry translates)" \
            % a24(s.outside)
    for site in sorted(s.tables):
        why += "; the jump at $%s goes to a word of %s" % (a24(site), DISPATCH[site][2])
    if s.rets - {(want >> 1, want & 1)}:
        why += "; the code after the call has a copy for %s" % " and ".join(MODE_NAMES[md] for md in sorted(others))
    if s.pulls_php:
        why += "; each PLP pulls back the P a PHP of its routine saved"
    return (True, why)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rom")
    ap.add_argument("cfg")
    ap.add_argument("--also", nargs=2, action="append", default=[], metavar=("ROM", "CFG"),
                    help="another program over the same code: an arm it has must be proven there too")
    ap.add_argument("--except", dest="excepted", nargs="*", default=[])
    ap.add_argument("--taken", nargs="*", default=[])
    ap.add_argument("--why", action="store_true", help="tell on stderr why each arm left out is left out")
    ap.add_argument("--update", metavar="LIST", help="write the lines into the section of LIST instead of stdout")
    a = ap.parse_args()
    excepted = {int(s.replace(":", ""), 16) for s in a.excepted}
    taken = set()
    for path in a.taken:
        for line in open(path, encoding="utf-8"):
            count, _unit, arm = line.rstrip("\n").split("\t")
            if int(count):
                taken.add(arm)
    title = verdicts(a.rom, a.cfg)
    others = [verdicts(rom, cfg) for rom, cfg in a.also]
    lines = []
    for arm, (proven, reason) in sorted(title.items()):
        site = int(arm.split()[1].replace(":", ""), 16)
        for other in others:
            if proven and arm in other and not other[arm][0]:
                proven, reason = other[arm][0], "in another program: " + other[arm][1]
        if not proven:
            if a.why:
                sys.stderr.write("not listed: %s | %s\n" % (arm, reason))
            continue
        if site in excepted:
            continue
        if arm in taken:
            sys.stderr.write("proven but taken by a run, left out: %s\n" % arm)
            continue
        lines.append("%s | %s" % (arm, reason))
    lines.sort(key=_order)
    if a.update:
        update(a.update, lines)
    else:
        sys.stdout.write("\n".join(lines) + "\n")
    return 0


HEADER = """\
# Return-mode hand-overs after callees that come back in the call's mode on
# every path, written by mode_handover_arms.py --update from the title's
# configuration and image (an arm the joypad image, the upper, engine or top
# program also has proven there too): REP/SEP, PHP/PLP at the routine's own
# stack depth, what the floor runs of a compiled callee after a hand-over,
# and callees without compiled entries. A reason naming the test images'
# code rests on code that only the floor runs, which the configuration does
# not fix. Less the five sites whose tests change M or X just before the
# call or inside the callee with a step hook ($00:88C3, $01:D239, $03:A5A3,
# $03:B0F6, $15:C898) and any arm a run takes: those arms run.
"""


def update(path, lines):
    """Replaces the section's written lines (the header above and the arm
    lines up to the first blank or comment line), leaving out the arms the
    rest of the file names."""
    text = open(path, encoding="utf-8").read().split("\n")
    first = HEADER.splitlines()[0]
    at = text.index(first)
    end = at
    while end < len(text) and text[end].startswith("#"):
        end += 1
    while end < len(text) and text[end].strip() and not text[end].startswith("#"):
        end += 1
    elsewhere = {" ".join(t.split("|")[0].split()) for t in text[:at] + text[end:]
                 if t.strip() and not t.startswith("#")}
    keep = [x for x in lines if " ".join(x.split("|")[0].split()) not in elsewhere]
    text[at:end] = HEADER.splitlines() + keep
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(text))


def _order(line):
    arm = line.split("|")[0].split()
    return (arm[0], arm[1])


if __name__ == "__main__":
    sys.exit(main())
