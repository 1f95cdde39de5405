"""C++ emission of compiled entries, alias wrappers, the entry table and the module."""
import hashlib
import os

from . import isa
from .config import MODE_NAMES
from .walk import WalkError, walk, walk_after_call

TOOL_VERSION = "lumenforge_cli 2"


def entry_name(addr, mode):
    return "bank_%02X_%04X_%s" % (addr >> 16, addr & 0xFFFF, MODE_NAMES[mode])


def alias_name(addr):
    return "bank_%02X_%04X" % (addr >> 16, addr & 0xFFFF)


def unit_flag_helpers():
    """UnitFlagHelpers: the pair that opens a unit's source, called only by the
    unit's own entries (PHP, REP, SEP, PLP and an eager P): flags_from_p splits
    the packed status byte into the CpuState's flag bytes (and cuts X and Y to
    8 bits when x is 1), p_from_flags packs the flag bytes back into P."""
    return ["// UnitFlagHelpers: packed status byte <-> flag bytes (bit 0 C, 1 Z, 2 I, 3 D, 4 X, 5 M, 6 V, 7 N).",
            "RC_INLINE void flags_from_p(CpuState* cpu) { rc_unpack_p(cpu, cpu->P); }",
            "RC_INLINE void p_from_flags(CpuState* cpu) { cpu->P = rc_pack_p(cpu); }",
            ""]


def long_call_trampoline(rt):
    """The near routine a LongCallTrampoline entry stands in front of, or None.

    A LongCallTrampoline is a routine of two instructions, JSR abs and then RTL
    at the JSR's return address: it lets code of another bank reach a near
    routine by JSL. The entry is translated like any other (the JSR by the call
    rule, the RTL by the return rules); the generator only names the shape."""
    if len(rt.insns) != 2:
        return None
    first = rt.insns.get(rt.entry.addr)
    if first is None or first.mnem != "JSR" or first.mode != isa.ABS:
        return None
    second = rt.insns.get(first.next_pc)
    if second is None or second.mnem != "RTL":
        return None
    return (rt.entry.addr & 0xFF0000) | first.operand


class _SetRef:
    """Stands for an entry of the named rule set."""
    def __init__(self, name):
        self.guard_set = name


def _h(v, digits=4):
    return "0x%0*X" % (digits, v)


class UnitEmitter:
    def __init__(self, rom, cfg, unit, opts):
        self.cur_guards = set()
        self.manifest = []
        self.rom = rom
        self.cfg = cfg
        self.unit = unit
        self.opts = opts
        self.bank = unit.lo >> 16
        self._callee_walks = {}
        self._copy_tag = None
        self._cur_site = None
        self._same_bank = False
        # Test builds only (opts["coverage"]): a counter at each arm of every
        # conditional branch, each call and run-time tail target and each
        # hand-over site; the arms of the unit in emission order.
        self.coverage = bool(opts.get("coverage"))
        self.arms = []
        self.cur_name = None
        # While a straight run's folded form is emitted: the label of the
        # instruction's per-instruction form, the open bus its predecessor
        # left unstored (None: stored) and the bytes its accesses move.
        self._fast = None
        # Runs shorter than this keep the per-instruction form alone.
        self.fold_min = int(opts.get("fold_min", 2))
        # A run's pieces owe at most this many clocks before their last
        # instruction.
        self.fold_most = int(opts.get("fold_most", 96))
        self._use_rules(None)

    def _arm(self, pc24, kind, target=None):
        """The counter line of one arm ("" without coverage; inside a run's
        folded form only its own arms count, the fold-* kinds: the
        per-instruction form counts the routine's)."""
        if not self.coverage or (self._fast is not None and not kind.startswith("fold-")):
            return ""
        self.arms.append("%s %02X:%04X %s %s" % (
            self.cur_name, pc24 >> 16, pc24 & 0xFFFF, kind,
            "-" if target is None else "%02X:%04X" % (target >> 16, target & 0xFFFF)))
        return "RC_ARM(%d); " % (len(self.arms) - 1)

    def _guarded(self, pc, cond, pc24=None):
        """A run-time check that hands the instruction at pc over to the floor;
        in coverage builds the hand-over also counts as an arm ("guard").
        In a run's folded form the check leaves for the per-instruction form,
        which makes it again."""
        if self._fast is not None:
            return "  if (%s) %s;" % (cond, self._leave("fold-guard"))
        if self.coverage:
            return "  if (%s) RC_HANDOVER_NOW_ARM(%d, %s);" % (cond, self._guard_arm(pc, pc24), _h(pc))
        return "  if (%s) RC_HANDOVER_NOW(%s);" % (cond, _h(pc))

    def _guard_arm(self, pc, pc24=None):
        self._arm(pc24 if pc24 is not None else (self.bank << 16 | pc), "guard")
        return len(self.arms) - 1

    def _use_rules(self, entry):
        """The guards of the entry's rule set (the unit's own without one)."""
        self.guards, self.wrap = self.unit.rules_of(entry)
        g = self.guards
        self.stack_guard = g["stack"][0] if g["stack"] else (0x1FFB, 0x6004)
        self.rules_name = "kUnitRules" if entry is None or entry.guard_set is None \
            else "kUnitRules_" + entry.guard_set

    def _rules_line(self, name):
        return "static const CeUnitRules %s = {0x%02X, 0x%04X, 0x%04X, 1, 0, 1, 1};" % (
            name, self.bank, self.stack_guard[0], self.stack_guard[1])

    # ---- guards ----
    def _range_test(self, var, ranges):
        return " || ".join("RC_RANGE(%s, %s, %s)" % (var, _h(lo), _h(hi)) for lo, hi in ranges)

    # exprs: the addresses of the bytes the access touches (one for an 8-bit
    # access, two for a 16-bit one); wide: a 16-bit access, which the unit's
    # `guard wrap` rule may also hand over at $FFFF.
    def _guard_dp(self, pc, exprs, wide=False):
        r = self.guards["dp"]
        tests = ["(%s)" % self._range_test(e, r) for e in exprs] if r else []
        if wide and "dp" in self.wrap:
            tests.append("((uint16_t)(%s) == 0xFFFF)" % exprs[0])
        if not tests:
            return []
        self.cur_guards.add("dp")
        return [self._guarded(pc, " || ".join(tests))]

    def _guard_abs(self, pc, exprs, kind="abs", wide=False, const=None):
        """const: the 16-bit operand of a plain absolute access, or the
        24-bit address of a plain long one. A constant address whose bytes
        all lie outside the guarded offsets (or, for a long one, in a bank
        with bit 6 set) needs no test at all."""
        if wide and kind == "abs" and "abs" in self.wrap and const == 0xFFFF:
            # A constant word at $FFFF: its high byte would lie in the next
            # bank, so the instruction always runs in the floor.
            if self._fast is not None:
                raise AssertionError("a folded word at $FFFF")
            self.cur_guards.add("abs")
            return ["  RC_HANDOVER_NOW(%s); /* word at $FFFF */" % _h(pc)]
        r = self.guards[kind]
        if r and const is not None:
            if kind == "abs":
                offs = [const & 0xFFFF] + ([(const + 1) & 0xFFFF] if wide and (const & 0xFFFF) != 0xFFFF else [])
                hit = any(lo <= o <= hi for o in offs for lo, hi in r)
            else:
                addrs = [const & 0xFFFFFF] + ([(const + 1) & 0xFFFFFF] if wide else [])
                hit = any(not (a & 0x400000) and lo <= (a & 0xFFFF) <= hi for a in addrs for lo, hi in r)
            if not hit:
                return []
        tests = ["(RC_SYS(%s) && (%s))" % (e, self._range_test("(uint16_t)(%s)" % e, r)) for e in exprs] if r else []
        if wide and kind == "index" and "index" in self.wrap:
            tests.append("((uint16_t)(%s) == 0xFFFF)" % exprs[0])
        if not tests:
            return []
        self.cur_guards.add(kind)
        return [self._guarded(pc, " || ".join(tests))]

    def _guard_sum(self, pc, exprs, wide):
        """long,X under `guard longx-sum`: the 16-bit sums alone against the
        index ranges, whatever bank the sum reaches; a word also hands over
        at a sum of $FFFF."""
        r = self.guards["index"]
        tests = ["(%s)" % self._range_test("(uint16_t)(%s)" % e, r) for e in exprs] if r else []
        if wide:
            tests.append("((uint16_t)(%s) == 0xFFFF)" % exprs[0])
        if not tests:
            return []
        self.cur_guards.add("index")
        return [self._guarded(pc, " || ".join(tests))]

    def _guard_stack(self, pc):
        lo, hi = self.stack_guard
        self.cur_guards.add("stack")
        if self._fast is not None:
            return ["  if (RC_RANGE(cpu->S, %s, %s)) %s;" % (_h(lo), _h(hi), self._leave("fold-guard"))]
        if self.coverage:
            return ["  RC_STACK_GUARD_ARM(%d, %s, %s, %s);" % (self._guard_arm(pc), _h(pc), _h(lo), _h(hi))]
        return ["  RC_STACK_GUARD(%s, %s, %s);" % (_h(pc), _h(lo), _h(hi))]

    # ---- one routine ----
    def routine(self, entry, mode):
        rt = walk(self.rom, self.cfg, entry, mode)
        self._use_rules(entry)
        name = entry_name(entry.addr, mode)
        self.cur_name = name
        self.cur_mode = mode
        self.targets = set()
        self.guard_sites = {}
        self.fixed_handovers = []
        self.call_sites = []
        self.return_checks = []
        self.const_accesses = []
        self.far_tails = []
        self.copy_targets = set()
        copies = self._after_call_copies(entry, mode, rt)
        body = self._body(rt)
        copy_bodies = []
        for md in sorted(copies):
            self._copy_tag = md
            copy_bodies.append((md, copies[md], self._body(copies[md])))
            self._copy_tag = None
        # Every jump is known now: the straight runs get their folded forms.
        body = self._fold_runs(body, rt, entry)
        order = sorted(rt.insns)
        out = []
        near = long_call_trampoline(rt)
        if near is not None:
            out.append("// LongCallTrampoline: JSR $%04X, then RTL to the far caller." % (near & 0xFFFF))
        out.append("int %s(CpuState* cpu) {" % name)
        if self.rules_name == "kUnitRules":
            out.append("  RC_PROLOGUE(\"%s\", %s);" % (name, _h(entry.addr & 0xFFFF)))
        else:
            out.append("  RC_PROLOGUE_RULES(\"%s\", %s, %s);" % (name, _h(entry.addr & 0xFFFF), self.rules_name))
        out.append("  int r = 0;")
        out.append("  uint32_t ea = 0, hi = 0, base = 0;")
        out.append("  (void)r; (void)ea; (void)hi; (void)base;")
        if order and order[0] != entry.addr:
            # Code the routine reaches below its own start (a shared tail it
            # jumps to) comes first in address order: begin at the start.
            out.append("  goto %s;" % self._label(entry.addr, rt))
        for pc, lines in body:
            if pc in self.targets and pc != entry.addr or (pc == entry.addr and pc in self.targets):
                out.append("L_%04X:" % (pc & 0xFFFF))
            out.extend(lines)
        for md, crt, cbody in copy_bodies:
            out.append("  // The code after the call sites for a callee back in %s." % MODE_NAMES[md])
            for pc, lines in cbody:
                if (md, pc) in self.copy_targets:
                    out.append("C%d_%04X:" % (md, pc & 0xFFFF))
                out.extend(lines)
        for a in sorted(rt.exits):
            if a in self.exit_used:
                out.append("X_%04X:" % (a & 0xFFFF))
                stub = self.exit_stub(a, rt)
                arm = self._arm(a, "tail" if "ce_tail(" in stub[0] else "exit")
                if arm:
                    out.append("  " + arm.rstrip())
                out.extend(stub)
        for md, crt, cbody in copy_bodies:
            for a in sorted(crt.exits):
                if (md, a) in self.exit_used:
                    out.append("Y%d_%04X:" % (md, a & 0xFFFF))
                    try:
                        out.extend(self.exit_stub(a, crt))
                    except WalkError:
                        # No tail jump fits this mode: the floor goes on there.
                        out.append("  RC_HANDOVER(%s);" % _h(a & 0xFFFF))
        out.append("}")
        self.last_manifest = self._manifest(entry, mode, rt)
        return out, rt

    def _body(self, rt):
        """The translated instructions of a walk in address order, each with
        a jump to its fall-through successor when that is not the next one."""
        body = []
        order = sorted(rt.insns)
        for idx, pc in enumerate(order):
            ins = rt.insns[pc]
            self._cur_site = pc
            lines = self.insn(ins, rt)
            body.append((pc, lines))
            nxt = order[idx + 1] if idx + 1 < len(order) else None
            ft = self._falls_through(ins)
            if ft is not None and ft != nxt:
                body[-1][1].append("  goto %s;" % self._label(ft, rt))
        return body

    # ---- straight runs ----
    # Instructions a run's folded form takes: no call, return, stack access,
    # hand-over or exit; every access one the work-RAM short ways may make.
    _FOLD_NEVER = isa.STACK_OPS | isa.NO_COMPILED_FORM | {"JML", "XCE"}
    _IO_REGISTERS = ((0x2100, 0x21FF), (0x4000, 0x43FF))

    def _foldable(self, ins, rt):
        if ins.mnem in self._FOLD_NEVER or ins.mode in (isa.ABSIND, isa.ABSINDX, isa.ABSINDL, isa.BLOCK):
            return False
        if ins.addr in self.unit.handover:
            return False
        if self._word_at_ffff(ins):
            return False
        # An operand the short ways never take would only leave: an absolute
        # one at the system banks' I/O registers ($2100-$21FF, $4000-$43FF),
        # a long one outside work RAM below $8000, a long store into ROM's
        # range. Other absolute operands fold: the data bank decides at run
        # time (work RAM through $7E/$7F, ROM tables, I/O through a system
        # bank, where the guard or the short way leaves).
        if ins.mnem not in ("JMP", "BRA", "BRL") and ins.mnem not in isa.BRANCHES:
            off = ins.operand & 0xFFFF
            reads = ins.mnem in self._READS
            if ins.mode in (isa.ABS, isa.ABSX, isa.ABSY) and any(lo <= off <= hi for lo, hi in self._IO_REGISTERS):
                return False
            if ins.mode in (isa.LONG, isa.LONGX) and not self._wram24(ins.operand) and not (reads and off >= 0x8000):
                return False
        # The instruction bytes are timed at 8 clocks each in $8000-$FFFF.
        if ins.pc < 0x8000 or ins.pc + ins.length > 0x10000:
            return False
        # Every way on stays in the routine (an exit settles and calls out).
        ft = self._falls_through(ins)
        return all(a in rt.insns for a in ins.succ) and (ft is None or ft in rt.insns)

    @staticmethod
    def _wram24(a):
        bank, off = (a >> 16) & 0xFF, a & 0xFFFF
        return bank in (0x7E, 0x7F) or (not bank & 0x40 and off <= 0x1FFF)

    def _word_at_ffff(self, ins):
        """A plain absolute word at $FFFF under `guard wrap abs`: always handed over."""
        wide = (ins.mnem in isa.M_WIDTH and not ins.m) or (ins.mnem in isa.X_WIDTH and not ins.x)
        return ins.mode == isa.ABS and wide and "abs" in self.wrap and (ins.operand & 0xFFFF) == 0xFFFF

    def _runs(self, rt, entry):
        """The straight runs of the routine's own code: foldable instructions
        one after the other, each falling through to the next (a conditional
        branch's taken arm leaves the run), none but the first a jump target.
        A jump, or an instruction that does not fold, ends a run."""
        runs = []
        cur = []
        ft = None
        for pc in sorted(rt.insns):
            ins = rt.insns[pc]
            if cur and (pc in self.targets or pc == entry.addr or ft != pc):
                runs.append(cur)
                cur = []
            if not self._foldable(ins, rt):
                if cur:
                    runs.append(cur)
                cur = []
                continue
            cur.append(pc)
            ft = self._falls_through(ins)
            if ft is None:
                runs.append(cur)
                cur = []
        if cur:
            runs.append(cur)
        return [r for r in runs if len(r) >= self.fold_min]

    def _chunks(self, parts):
        """A run cut into pieces of at most fold_most owed clocks before
        their last instruction (a long run's one gate test would fail
        whenever anything falls due inside it); none shorter than fold_min."""
        chunks = [[]]
        for k, part in enumerate(parts):
            cur = chunks[-1]
            # With this instruction the piece would count all of cur's.
            if (len(cur) >= self.fold_min and sum(p[2] for p in cur) > self.fold_most and
                    len(parts) - k >= self.fold_min):
                chunks.append([])
            chunks[-1].append(part)
        return chunks

    def _fold_runs(self, body, rt, entry):
        """Each straight run as its folded form followed by its
        per-instruction form (labels S_ at the instructions the folded form
        leaves for); the folded form runs when RC_RUN finds the step gate open
        for the whole run, or piece by piece (R_ labels at each further
        piece's gate test, which the per-instruction form falls into too)."""
        lines_of = dict(body)
        used = set()
        runs = self._runs(rt, entry)
        folded = {}
        for run in runs:
            # Each instruction's folded lines, the most it adds to the owed
            # clocks and the open bus its predecessor left unstored.
            parts = []
            ob = None
            for pc in run:
                ins = rt.insns[pc]
                self._fast = {"slow": "S_%04X" % ins.pc, "ob": ob, "bytes": 0, "used": used, "pc24": ins.addr}
                try:
                    parts.append((pc, self.insn(ins, rt), self._fast["most"], ob))
                finally:
                    self._fast = None
                # An instruction with accesses leaves the open bus stored
                # (its last access's); one without leaves its last byte.
                ob = None if isa.data_bytes(ins.opcode, ins.m, ins.x) else ins.bytes[-1]
            chunks = self._chunks(parts)
            for k, chunk in enumerate(chunks):
                slow0 = "S_%04X" % rt.insns[chunk[0][0]].pc
                used.add(slow0)
                out = [ln for _, lines, _, _ in chunk for ln in lines]
                if k + 1 < len(chunks):
                    # On into the next piece's gate test.
                    after = chunks[k + 1][0][3]
                    ft_label = "R_%04X" % rt.insns[chunks[k + 1][0][0]].pc
                else:
                    after = ob
                    ft = self._falls_through(rt.insns[run[-1]])
                    ft_label = None if ft is None else self._label(ft, rt)
                if ft_label is not None:
                    if after is not None:
                        out.append("  cpu->open_bus = 0x%02X;" % after)
                    out.append("  goto %s;" % ft_label)
                # One gate test for the piece: open for the most its
                # instructions before the last can add.
                most = sum(m for _, _, m, _ in chunk[:-1])
                head = ["R_%04X:" % rt.insns[chunk[0][0]].pc] if k > 0 else []
                # Coverage builds count the piece's closed gate (fold-gate)
                # and its folded form entered (fold-run).
                gate = ["  RC_RUN(%d, %s);" % (most, slow0)]
                if self.coverage:
                    pc24 = rt.insns[chunk[0][0]].addr
                    shut = self._arm(pc24, "fold-gate")
                    gate = ["  RC_RUN_ARM(%s, %d, %s);" % (shut[len("RC_ARM("):-len("); ")], most, slow0),
                            "  " + self._arm(pc24, "fold-run").rstrip()]
                folded[chunk[0][0]] = head + gate + out
        for run in runs:
            for pc in run[1:]:
                if pc in self.targets:
                    raise AssertionError("a jump into the straight run at $%06X" % pc)
        result = []
        for pc, lines in body:
            lab = "S_%04X" % rt.insns[pc].pc
            head = folded.get(pc, [])
            if lab in used:
                head = head + [lab + ":"]
            result.append((pc, head + lines_of[pc]))
        return result

    def _return_pc(self, ins):
        """The 24-bit return address of a JSR or JSL site (past the callee's inline bytes)."""
        if ins.mnem == "JSL":
            return (ins.addr & 0xFF0000) | ((ins.pc + 4 + self.cfg.return_skip(ins.operand)) & 0xFFFF)
        return (ins.addr & 0xFF0000) | ((ins.pc + 3 + self.cfg.return_skip((ins.addr & 0xFF0000) | ins.operand)) & 0xFFFF)

    def _callee_return_modes(self, ins):
        """The modes in which the compiled callee of a call site is known to
        return: the modes its walk knows at its own RTS (JSR) or RTL (JSL)."""
        target = ins.operand if ins.mnem == "JSL" else (ins.addr & 0xFF0000) | ins.operand
        e = self.cfg.entries.get(target)
        m, x = ins.mode_after_call
        md = m << 1 | x
        if self.unit.calls.get(ins.addr, "compiled") == "interp" or e is None or md not in e.modes:
            return []
        key = (target, md)
        if key not in self._callee_walks:
            try:
                self._callee_walks[key] = walk(self.rom, self.cfg, e, md)
            except WalkError:
                self._callee_walks[key] = None
        crt = self._callee_walks[key]
        if crt is None:
            return []
        ret = "RTL" if ins.mnem == "JSL" else "RTS"
        modes = set()
        for a, c in crt.insns.items():
            st = crt.states[a]
            if c.mnem == ret and None not in st[:2]:
                modes.add(st[0] << 1 | st[1])
        return sorted(modes - {md})

    def _after_call_copies(self, entry, mode, rt):
        """Under `aftercall copy`: the walks of the code after the call sites,
        one per other mode a callee is known to return in."""
        self.after_copies = {}
        if self.unit.aftercall != "copy":
            return {}
        starts = {}
        for a, ins in sorted(rt.insns.items()):
            if ins.mode_after_call is None:
                continue
            ret = self._return_pc(ins)
            for md in self._callee_return_modes(ins):
                starts.setdefault(md, set()).add(ret)
                self.after_copies.setdefault(a, []).append((md, ret))
        copies = {}
        for md, st in sorted(starts.items()):
            try:
                copies[md] = walk_after_call(self.rom, self.cfg, entry, md, rt, sorted(st), rt.fell_into)
            except WalkError:
                # Code that cannot be translated for that mode: it hands over as before.
                for a in self.after_copies:
                    self.after_copies[a] = [c for c in self.after_copies[a] if c[0] != md]
        return copies

    def _manifest(self, entry, mode, rt):
        """What the walk made of one entry, for the tests: one line each."""
        def a24(a):
            return "%02X:%04X" % (a >> 16, a & 0xFFFF)
        out = ["entry %s %s %s unit=%s" % (entry_name(entry.addr, mode), a24(entry.addr), MODE_NAMES[mode],
                                            self.unit.name),
               "  pcs " + " ".join(a24(a) for a in sorted(rt.insns))]
        for pc, kinds in sorted(self.guard_sites.items()):
            out.append("  guard %s %s" % (a24(pc), ",".join(kinds)))
        for site, target, how in self.call_sites:
            out.append("  call %s %s %s" % (a24(site), a24(target), how))
        for ret in self.return_checks:
            out.append("  return-mode %s" % a24(ret))
        for site, copies in sorted(self.after_copies.items()):
            for md, ret in copies:
                out.append("  after-call %s %s" % (a24(ret), MODE_NAMES[md]))
        for pc, kind, operand in self.const_accesses:
            out.append("  const %s %s %s" % (a24(pc), kind, "%04X" % operand if kind == "abs" else a24(operand)))
        for pc, why in self.fixed_handovers:
            out.append("  handover %s %s" % (a24(pc), why))
        for site, target in self.far_tails:
            out.append("  tail %s %s run-time" % (a24(site), a24(target)))
        for a in sorted(rt.exits):
            kind, arg = self.exit_kind(a, rt)
            for site in sorted(rt.exit_sites.get(a, ())):
                if kind == "tail":
                    out.append("  tail %s %s %s" % (a24(site), a24(a), MODE_NAMES[arg]))
                else:
                    out.append("  exit %s %s %s" % (a24(site), a24(a), arg))
        for pc in sorted(rt.insns):
            ins = rt.insns[pc]
            jumps = ins.succ[1:] if ins.mnem in isa.BRANCHES else \
                ins.succ if ins.mnem in ("BRA", "BRL", "JMP", "JML") else []
            if entry.addr in jumps:
                out.append("  loop %s" % a24(pc))
        return out

    def _falls_through(self, ins):
        if ins.mnem in ("BRA", "BRL", "JMP", "JML", "RTS", "RTL") or ins.mnem in isa.NO_COMPILED_FORM:
            return None
        if ins.mode in (isa.ABSIND, isa.ABSINDX, isa.ABSINDL) or ins.addr in self.unit.handover:
            return None
        return ins.next_pc

    def _label(self, a, rt):
        if self._copy_tag is not None:
            # In a copy of the code after calls: on in the routine's own code
            # where the walk joined it, else within the copy or out of it.
            md = self._copy_tag
            if rt.join_edges.get((self._cur_site, a)):
                self.targets.add(a)
                return "L_%04X" % (a & 0xFFFF)
            if a in rt.insns:
                self.copy_targets.add((md, a))
                return "C%d_%04X" % (md, a & 0xFFFF)
            self.exit_used.add((md, a))
            return "Y%d_%04X" % (md, a & 0xFFFF)
        if a in rt.insns:
            self.targets.add(a)
            return "L_%04X" % (a & 0xFFFF)
        self.exit_used.add(a)
        return "X_%04X" % (a & 0xFFFF)

    def exit_kind(self, a, rt):
        """How control leaves the routine for address a: ("tail", mode) into
        another compiled entry for the mode known there, or ("handover",
        why) with why one of configured (a `handover` address, or `tail ...
        handover` for the target or a site), record (a record without
        entries), outside (no configured unit holds a). Anything else would
        hand over without being asked to: a WalkError names the routine, the
        sites and the target."""
        st = rt.exit_states.get(a)
        sites = sorted(rt.exit_sites.get(a, ()))
        choices = {self.unit.tails.get(a)} | {self.unit.tails.get(p) for p in sites}
        e = self.cfg.entries.get(a)
        if "handover" in choices:
            return ("handover", "configured")
        if e is not None and st is not None and None not in st[:2]:
            mode = st[0] << 1 | st[1]
            if mode in e.modes:
                return ("tail", mode)
        if a in self.cfg.records:
            return ("handover", "record")
        if any(a in u.handover for u in self.cfg.units):
            return ("handover", "configured")
        u = self.cfg.unit_of(a)
        if u is None:
            return ("handover", "outside")
        if e is None:
            why = "no entry or record starts there"
        elif st is None or None in st[:2]:
            why = "the mode there is not known"
        else:
            why = "%s has no %s entry" % (alias_name(a), MODE_NAMES[st[0] << 1 | st[1]])
        raise WalkError("routine %s: the exit at %s into $%02X:%04X (unit %s) would hand over unasked: %s; "
                        "configure a tail jump, a record or a hand-over there" % (
                            self.cur_name, ", ".join("$%02X:%04X" % (p >> 16, p & 0xFFFF) for p in sites),
                            a >> 16, a & 0xFFFF, u.name, why))

    def exit_stub(self, a, rt):
        """Control leaves the routine for address a: a tail jump into another
        compiled entry when the mode is known statically, else a hand-over
        after the target instruction's own steps up to its guards."""
        kind, arg = self.exit_kind(a, rt)
        if kind == "tail":
            return ["  return ce_tail(cpu, &f_, %s);" % entry_name(a, arg)]
        return ["  RC_HANDOVER(%s);" % _h(a & 0xFFFF)]

    # ---- one instruction ----
    def insn(self, ins, rt):
        pc = ins.pc
        mn = ins.mnem
        am = ins.mode
        op = ins.operand
        m, x = ins.m, ins.x
        L = ins.length
        last = ins.bytes[-1]
        fast = self._fast is not None
        if fast:
            # The hook's second argument: the open bus the predecessor left
            # unstored (-1: the stored one is right).
            ob = self._fast["ob"]
            out = ["  /* folded %s: %s */" % (_h(pc), self._disasm(ins)),
                   "  RC_FOLDED_STEP(%s, %s);" % (_h(pc), "-1" if ob is None else "0x%02X" % ob)]
        else:
            out = ["  RC_BEGIN(%s); /* %s */" % (_h(pc), self._disasm(ins))]
        self.cur_guards = set()
        if ins.addr in self.unit.handover or mn in isa.NO_COMPILED_FORM or am in (isa.ABSIND, isa.ABSINDX, isa.ABSINDL):
            self.fixed_handovers.append((ins.addr, "configured" if ins.addr in self.unit.handover else "untranslated"))
            out.append("  %sRC_HANDOVER_NOW(%s);" % (self._arm(ins.addr, "handover"), _h(pc)))
            return out
        if mn == "JML" and (op & 0xFF0000) != (ins.addr & 0xFF0000):
            out += self._far_tail(ins)
            return out
        if not fast:
            out.append("  if (RC_FORCE_HANDOVER(RC_PC24(%s))) RC_HANDOVER_NOW(%s);" % (_h(pc), _h(pc)))
        if ins.check_m:
            out.append(self._guarded(pc, "cpu->m != %d" % m, ins.addr))
        if ins.check_x:
            out.append(self._guarded(pc, "cpu->x != %d" % x, ins.addr))
        if ins.check_m or ins.check_x:
            self.cur_guards.add("mode")
        if mn == "XCE":
            # Compiled code runs in native mode only: an XCE with carry set
            # (into emulation mode) runs in the floor.
            out.append(self._guarded(pc, "cpu->c", ins.addr))
            self.cur_guards.add("xce")
        cyc = isa.static_cycles(ins.opcode, m, x)
        internal = isa.internal_cycles(ins.opcode, m, x, L)
        wide = (mn in isa.M_WIDTH and not m) or (mn in isa.X_WIDTH and not x)
        bits = 16 if wide else 8
        charge = "  rc_charge(cpu, %s, 0x%02X, %d, %d, %d);" % (_h(pc), last, L, cyc, internal)
        if fast:
            # The folded form owes the whole instruction at once, its
            # accesses' bus time (the short ways': 8 clocks a byte) included.
            charge = "  RC_OWE(%d, %d);" % (cyc, 8 * L + 6 * internal + 8 * isa.data_bytes(ins.opcode, m, x))
        eager = self.unit.pstatus == "eager"

        # Effective address of memory operands.
        mem = am not in (isa.IMP, isa.ACC, isa.IMM_M, isa.IMM_X, isa.IMM8, isa.IMM16, isa.REL8, isa.REL16,
                         isa.BLOCK, isa.PER)
        if mn in ("JMP", "JML", "JSR", "JSL", "PEI"):
            mem = False
        pre = []
        self._same_bank = False
        dp_extra = am in (isa.DP, isa.DPX, isa.DPY, isa.DPIND, isa.DPINDX, isa.DPINDY, isa.DPINDL, isa.DPINDLY)
        index_extra = False
        ptr_read = []
        if mem:
            if am in (isa.DP, isa.DPX, isa.DPY):
                idx = {isa.DP: "", isa.DPX: " + cpu->X", isa.DPY: " + cpu->Y"}[am]
                pre.append("  ea = rc_dp(cpu, 0x%02X%s); hi = rc_next16(ea);" % (op, idx))
                pre += self._guard_dp(pc, ["ea", "hi"] if wide else ["ea"], wide)
            elif am in (isa.ABS, isa.ABSX, isa.ABSY):
                idx = {isa.ABS: "", isa.ABSX: "cpu->X", isa.ABSY: "cpu->Y"}[am]
                if idx:
                    pre.append("  base = (uint32_t)cpu->DB << 16 | %s; ea = (base + %s) & 0xFFFFFF; hi = rc_next24(ea);"
                               % (_h(op), idx))
                    index_extra = mn not in ("STA", "STZ") and mn not in isa.RMW
                elif wide and (op & 0xFFFF) != 0xFFFF:
                    # The word's high byte follows in the same bank: its
                    # address and accesses say so (rc_rd16b and the like).
                    pre.append("  ea = (uint32_t)cpu->DB << 16 | %s; hi = (uint32_t)cpu->DB << 16 | %s;"
                               % (_h(op), _h(op + 1)))
                    self._note_const((ins.addr, "abs", op & 0xFFFF))
                    self._same_bank = True
                else:
                    pre.append("  ea = (uint32_t)cpu->DB << 16 | %s; hi = rc_next24(ea);" % _h(op))
                    self._note_const((ins.addr, "abs", op & 0xFFFF))
                pre += self._guard_abs(pc, ["ea", "hi"] if wide else ["ea"], "index" if idx else "abs", wide,
                                       None if idx else op)
            elif am in (isa.LONG, isa.LONGX):
                if am == isa.LONGX:
                    pre.append("  ea = (%s + cpu->X) & 0xFFFFFF; hi = rc_next24(ea);" % _h(op, 6))
                else:
                    pre.append("  ea = %s; hi = rc_next24(ea);" % _h(op, 6))
                    self._note_const((ins.addr, "long", op & 0xFFFFFF))
                if am == isa.LONGX and "longx-sum" in self.wrap:
                    pre += self._guard_sum(pc, ["ea", "hi"] if wide else ["ea"], wide)
                else:
                    pre += self._guard_abs(pc, ["ea", "hi"] if wide else ["ea"], "index" if am == isa.LONGX else "long",
                                           wide, None if am == isa.LONGX else op)
            elif am in (isa.SR, isa.SRY):
                pre += self._guard_stack(pc)
                if am == isa.SR:
                    pre.append("  ea = (uint16_t)(cpu->S + 0x%02X); hi = rc_next16(ea);" % op)
                else:
                    pre.append("  base = (uint16_t)(cpu->S + 0x%02X);" % op)
                    pre.append(self._guarded(pc, "!rc_peek_ok(base) || (base & 0xFFFF) > 0x1FFD"))
                    self.cur_guards.add("pointer")
                    pre.append("  ea = (((uint32_t)cpu->DB << 16 | rc_peek16(cpu, base)) + cpu->Y) & 0xFFFFFF; hi = rc_next24(ea);")
                    pre += self._guard_abs(pc, ["ea", "hi"] if wide else ["ea"], "index", wide)
                    ptr_read = [self._ptr_read(2)]
            else:  # direct-page indirect forms
                idx = " + cpu->X" if am == isa.DPINDX else ""
                pre.append("  base = rc_dp(cpu, 0x%02X%s);" % (op, idx))
                pre += self._guard_dp(pc, ["base"])
                # Both pointer bytes of (dp), (dp),Y and (dp,X), all three of
                # [dp] and [dp],Y, must lie in the first 8 KiB.
                bound = 0x1FFD if am in (isa.DPINDL, isa.DPINDLY) else 0x1FFE
                pre.append(self._guarded(pc, "!rc_peek_ok(base) || base > 0x%04X" % bound))
                self.cur_guards.add("pointer")
                if am in (isa.DPINDL, isa.DPINDLY):
                    yidx = " + cpu->Y" if am == isa.DPINDLY else ""
                    pre.append("  ea = (rc_peek24(cpu, base)%s) & 0xFFFFFF; hi = rc_next24(ea);" % yidx)
                    pre += self._guard_abs(pc, ["ea", "hi"] if wide else ["ea"], "index", wide)
                    ptr_read = [self._ptr_read(3)]
                else:
                    yidx = " + cpu->Y" if am == isa.DPINDY else ""
                    if am == isa.DPINDY:
                        pre.append("  { uint32_t b_ = (uint32_t)cpu->DB << 16 | rc_peek16(cpu, base); ea = (b_%s) & 0xFFFFFF; hi = rc_next24(ea);"
                                   " index_base_ = b_; }" % yidx)
                        index_extra = mn not in ("STA",)
                    else:
                        pre.append("  ea = (uint32_t)cpu->DB << 16 | rc_peek16(cpu, base); hi = rc_next24(ea);")
                    pre += self._guard_abs(pc, ["ea", "hi"] if wide else ["ea"], "index", wide)
                    ptr_read = [self._ptr_read(2)]
        if mn == "PEI":
            # The pointer word is a 16-bit direct-page read.
            pre.append("  ea = rc_dp(cpu, 0x%02X); hi = rc_next16(ea);" % op)
            pre += self._guard_dp(pc, ["ea", "hi"], True)
        if mn in isa.STACK_OPS or mn in ("JSR", "JSL"):
            pre = self._guard_stack(pc) + pre
        out += pre
        extras = []
        if dp_extra or mn == "PEI":
            extras.append("  RC_DP_EXTRA();")
        # Every internal cycle goes on the clock before the first data access.
        if index_extra:
            if am == isa.DPINDY:
                extras.append("  rc_index_extra(cpu, index_base_, ea);")
            else:
                extras.append("  rc_index_extra(cpu, base, ea);")
        if fast and isa.data_bytes(ins.opcode, m, x):
            # Folded: the accesses first (each may still leave), then the
            # time, which nothing inside the run looks at.
            out += ptr_read
            out += self.body(ins, rt, bits)
            out.append(charge)
            out += extras
            if self._fast["bytes"] != isa.data_bytes(ins.opcode, m, x):
                raise AssertionError("folded %s at $%06X moves %d bytes, not %d" % (
                    self._disasm(ins), ins.addr, self._fast["bytes"], isa.data_bytes(ins.opcode, m, x)))
        else:
            if mn not in ("RTS", "RTL"):  # ce_return times the return itself
                out.append(charge)
            out += extras
            out += ptr_read
            out += self.body(ins, rt, bits)
        if fast:
            # The most this instruction adds to the owed clocks: its own and
            # each extra cycle it may pay (a taken branch leaves the run).
            self._fast["most"] = 8 * L + 6 * internal + 8 * isa.data_bytes(ins.opcode, m, x) + 6 * len(extras)
        if eager and mn not in ("STA", "STX", "STY", "STZ", "JMP", "JML", "BRA", "BRL", "RTS", "RTL", "JSR", "JSL",
                                "PHA", "PHX", "PHY", "PHB", "PHD", "PHK", "PEA", "PEI", "PER", "NOP") \
                and mn not in isa.BRANCHES:
            out.append("  p_from_flags(cpu);")
        if "index_base_" in "\n".join(out):
            out.insert(1, "  { uint32_t index_base_ = 0; (void)index_base_;")
            out.append("  }")
        if self.cur_guards and not fast:
            self.guard_sites[ins.addr] = sorted(self.cur_guards)
        return out

    def _note_const(self, rec):
        """A constant operand for the manifest (once: not again for a folded form)."""
        if self._fast is None:
            self.const_accesses.append(rec)

    def _leave(self, kind="fold-leave"):
        """The folded form's way out to the instruction's per-instruction
        form: the open bus its predecessor left stored first. In coverage
        builds each way out counts as an arm: fold-guard where a run-time
        check fires, fold-leave where an access the short ways do not take."""
        f = self._fast
        f["used"].add(f["slow"])
        arm = self._arm(f["pc24"], kind)
        if f["ob"] is None:
            return "{ %sgoto %s; }" % (arm, f["slow"]) if arm else "goto %s" % f["slow"]
        return "{ %scpu->open_bus = 0x%02X; goto %s; }" % (arm, f["ob"], f["slow"])

    def _moves(self, n):
        self._fast["bytes"] += n

    def _ptr_read(self, n):
        """The read of an indirect operand's pointer (2 or 3 bytes)."""
        if self._fast is None:
            if n == 2:
                return "  rc_rd16(cpu, base, rc_next16(base));"
            return "  rc_rd16(cpu, base, rc_next16(base)); rc_rd8(cpu, (uint16_t)(base + 2));"
        self._moves(n)
        line = "  (void)RCF_RD16(base, rc_next16(base), %s);" % self._leave()
        if n == 3:
            line += " (void)RCF_RD8((uint16_t)(base + 2), %s);" % self._leave()
        return line

    def _far_tail(self, ins):
        """A JML into another bank: a tail jump into the target's compiled
        entry (PB = the target's bank, the latch carries this frame, the
        run-time mode picks the entry; a mode without one runs the target in
        the floor as the rest of this routine). A target without compiled
        entries, or a site configured `tail ... handover`, hands over."""
        pc = ins.pc
        target = ins.operand
        e = self.cfg.entries.get(target)
        if e is None or "handover" in (self.unit.tails.get(target), self.unit.tails.get(ins.addr)):
            self.fixed_handovers.append((ins.addr, "untranslated" if e is None else "configured"))
            return ["  %sRC_HANDOVER_NOW(%s);" % (self._arm(ins.addr, "handover"), _h(pc))]
        self.far_tails.append((ins.addr, target))
        out = ["  if (RC_FORCE_HANDOVER(RC_PC24(%s))) RC_HANDOVER_NOW(%s);" % (_h(pc), _h(pc)),
               "  rc_charge(cpu, %s, 0x%02X, %d, %d, 0);" % (_h(pc), ins.bytes[-1], ins.length,
                                                            isa.static_cycles(ins.opcode, ins.m, ins.x))]
        ptrs = ["nullptr"] * 4
        for md in e.modes:
            ptrs[md] = entry_name(target, md)
        out.append("  %s{ static const CompiledEntryFn t_[4] = {%s};" % (self._arm(ins.addr, "far-tail", target),
                                                                    ", ".join(ptrs)))
        out.append("    return ce_tail_mode(cpu, &f_, %s, %s, t_); }" % (_h(pc), _h(target, 6)))
        return out

    def _rd(self, bits):
        if self._fast is not None:
            self._moves(bits // 8)
            if bits == 8:
                return "RCF_RD8(ea, %s)" % self._leave()
            if self._same_bank:
                return "RCF_RD16B(ea, %s)" % self._leave()
            return "RCF_RD16(ea, hi, %s)" % self._leave()
        if bits == 8:
            return "rc_rd8(cpu, ea)"
        return "rc_rd16b(cpu, ea)" if self._same_bank else "rc_rd16(cpu, ea, hi)"

    def _wr(self, bits, v):
        if self._fast is not None:
            self._moves(bits // 8)
            if bits == 8:
                return "RCF_WR8(ea, (uint8_t)(%s), %s);" % (v, self._leave())
            if self._same_bank:
                return "RCF_WR16B(ea, (uint16_t)(%s), %s);" % (v, self._leave())
            return "RCF_WR16(ea, hi, (uint16_t)(%s), %s);" % (v, self._leave())
        if bits == 8:
            return "rc_wr8(cpu, ea, (uint8_t)(%s));" % v
        if self._same_bank:
            return "rc_wr16b(cpu, ea, (uint16_t)(%s));" % v
        return "rc_wr16(cpu, ea, hi, (uint16_t)(%s));" % v

    # The mnemonics whose operand is read (the value body() names val).
    _READS = {"LDA", "LDX", "LDY", "ORA", "AND", "EOR", "ADC", "SBC", "CMP", "CPX", "CPY", "BIT"}

    def body(self, ins, rt, bits):
        mn = ins.mnem
        am = ins.mode
        op = ins.operand
        pc = ins.pc
        o = []
        mask = "0xFF" if bits == 8 else "0xFFFF"
        if am in (isa.IMM_M, isa.IMM_X):
            val = _h(op, 2 if bits == 8 else 4)
        elif am == isa.ACC or mn not in self._READS:
            val = None
        else:
            val = self._rd(bits)
        acc = "(cpu->A & 0xFF)" if bits == 8 else "cpu->A"

        def set_a(expr):
            if bits == 8:
                return "rc_setA8(cpu, (uint8_t)(%s));" % expr
            return "cpu->A = (uint16_t)(%s);" % expr

        nz = "rc_nz8" if bits == 8 else "rc_nz16"
        sfx = "8" if bits == 8 else "16"
        if mn == "LDA":
            o.append("  { uint32_t v_ = %s; %s %s(cpu, v_); }" % (val, set_a("v_"), nz))
        elif mn in ("LDX", "LDY"):
            reg = mn[2]
            o.append("  { uint32_t v_ = %s; cpu->%s = (uint16_t)v_; %s(cpu, v_); }" % (val, reg, nz))
        elif mn in ("STA", "STX", "STY", "STZ"):
            src = {"STA": "cpu->A", "STX": "cpu->X", "STY": "cpu->Y", "STZ": "0"}[mn]
            o.append("  " + self._wr(bits, src))
        elif mn in ("ORA", "AND", "EOR"):
            c = {"ORA": "|", "AND": "&", "EOR": "^"}[mn]
            o.append("  { uint32_t v_ = %s %s %s; %s %s(cpu, v_); }" % (acc, c, val, set_a("v_"), nz))
        elif mn in ("ADC", "SBC"):
            fn = "rc_" + mn.lower() + sfx
            t = "uint8_t" if bits == 8 else "uint16_t"
            o.append("  { %s v_ = %s(cpu, (%s)%s, (%s)%s); %s }" % (t, fn, t, acc, t, val, set_a("v_")))
        elif mn in ("CMP", "CPX", "CPY"):
            reg = {"CMP": acc, "CPX": "cpu->X", "CPY": "cpu->Y"}[mn]
            t = "uint8_t" if bits == 8 else "uint16_t"
            o.append("  rc_cmp%s(cpu, (%s)%s, (%s)%s);" % (sfx, t, reg, t, val))
        elif mn == "BIT":
            t = "uint8_t" if bits == 8 else "uint16_t"
            if am == isa.IMM_M:
                o.append("  cpu->z = (uint8_t)((%s & %s) == 0);" % (acc, val))
            else:
                o.append("  rc_bit%s(cpu, (%s)%s, (%s)%s);" % (sfx, t, acc, t, val))
        elif mn in isa.RMW:
            if am == isa.ACC:
                src = acc
            else:
                src = "v0_"
            if mn in ("ASL", "LSR", "ROL", "ROR"):
                expr = "rc_%s(cpu, %s, %d)" % (mn.lower(), src, bits)
                post = "rc_nzw(cpu, v_, %d);" % bits
            elif mn == "INC":
                expr = "(%s + 1) & %s" % (src, mask)
                post = "rc_nzw(cpu, v_, %d);" % bits
            elif mn == "DEC":
                expr = "(%s - 1) & %s" % (src, mask)
                post = "rc_nzw(cpu, v_, %d);" % bits
            elif mn == "TSB":
                expr = "%s | %s" % (src, acc)
                post = "cpu->z = (uint8_t)((%s & %s) == 0);" % (src, acc)
            else:  # TRB
                expr = "%s & ~%s & %s" % (src, acc, mask)
                post = "cpu->z = (uint8_t)((%s & %s) == 0);" % (src, acc)
            if am == isa.ACC:
                o.append("  { uint32_t v_ = %s; %s %s }" % (expr, set_a("v_"), post))
            else:
                # The read and the store of work RAM as one (rc_rmw*_read/store).
                if self._fast is not None:
                    self._moves(2 * bits // 8)
                    if bits == 8:
                        rd = "uint8_t* w_ = RCF_RMW8(ea, &v0_, %s);" % self._leave()
                        w = "rc_rmw8_short_store(cpu, w_, (uint8_t)v_);"
                    else:
                        rd = "RcRmwWord w_ = RCF_RMW16(ea, hi, &v0_, %s);" % self._leave()
                        w = "rc_rmw16_short_store(cpu, w_, (uint16_t)v_);"
                elif bits == 8:
                    rd = "uint8_t* w_ = rc_rmw8_read(cpu, ea, &v0_);"
                    w = "rc_rmw8_store(cpu, w_, ea, (uint8_t)v_);"
                else:
                    rd = "RcRmwWord w_ = %s;" % ("rc_rmw16b_read(cpu, ea, &v0_)" if self._same_bank else
                                                   "rc_rmw16_read(cpu, ea, hi, &v0_)")
                    w = "rc_rmw16_store(cpu, w_, ea, hi, (uint16_t)v_);"
                o.append("  { uint32_t v0_; %s uint32_t v_ = %s; %s %s }" % (rd, expr, post, w))
        elif mn in ("INX", "INY", "DEX", "DEY"):
            reg = mn[2]
            d = "+ 1" if mn[0] == "I" else "- 1"
            o.append("  cpu->%s = (uint16_t)((cpu->%s %s) & %s); %s(cpu, cpu->%s);" % (reg, reg, d, mask, nz, reg))
        elif mn in ("TAX", "TAY"):
            reg = mn[2]
            o.append("  cpu->%s = (uint16_t)(cpu->A & %s); %s(cpu, cpu->%s);" % (reg, mask, nz, reg))
        elif mn in ("TXA", "TYA"):
            reg = mn[1]
            o.append("  %s %s(cpu, cpu->A);" % (set_a("cpu->%s & %s" % (reg, mask)), nz))
        elif mn == "TXY":
            o.append("  cpu->Y = (uint16_t)(cpu->X & %s); %s(cpu, cpu->Y);" % (mask, nz))
        elif mn == "TYX":
            o.append("  cpu->X = (uint16_t)(cpu->Y & %s); %s(cpu, cpu->X);" % (mask, nz))
        elif mn == "TSX":
            o.append("  cpu->X = (uint16_t)(cpu->S & %s); %s(cpu, cpu->X);" % (mask, nz))
        elif mn == "TXS":
            o.append("  cpu->S = cpu->X;")
        elif mn == "TCS":
            o.append("  cpu->S = cpu->A;")
        elif mn == "TSC":
            o.append("  cpu->A = cpu->S; rc_nz16(cpu, cpu->A);")
        elif mn == "TCD":
            o.append("  cpu->D = cpu->A; rc_nz16(cpu, cpu->D);")
        elif mn == "TDC":
            o.append("  cpu->A = cpu->D; rc_nz16(cpu, cpu->A);")
        elif mn == "XBA":
            o.append("  cpu->A = (uint16_t)(cpu->A << 8 | cpu->A >> 8); rc_nz8(cpu, cpu->A);")
        elif mn in ("CLC", "SEC", "CLI", "SEI", "CLD", "SED", "CLV"):
            f = {"C": "c", "I": "i", "D": "d", "V": "v"}[mn[2]]
            o.append("  cpu->%s = %d;" % (f, 1 if mn[0] == "S" else 0))
        elif mn in ("REP", "SEP"):
            # P from the flag bytes, its bits of the mask changed; unpacking it
            # again changes only the flag bytes of those bits.
            o.append("  p_from_flags(cpu);")
            o.append("  rc_%s_bits(cpu, 0x%02X);" % (mn.lower(), op))
        elif mn == "XCE":
            # e is 0 in compiled code and carry is clear here: XCE changes nothing.
            o.insert(0, "  /* native mode stays */")
        elif mn == "NOP":
            pass
        elif mn == "PHP":
            o.append("  p_from_flags(cpu); rc_push8(cpu, cpu->P);")
        elif mn == "PLP":
            o.append("  cpu->P = rc_pull8(cpu); flags_from_p(cpu);")
        elif mn == "PHA":
            o.append("  rc_push8(cpu, (uint8_t)cpu->A);" if bits == 8 else "  rc_push16(cpu, cpu->A);")
        elif mn in ("PHX", "PHY"):
            o.append(("  rc_push8(cpu, (uint8_t)cpu->%s);" if bits == 8 else "  rc_push16(cpu, cpu->%s);") % mn[2])
        elif mn == "PLA":
            if bits == 8:
                o.append("  { uint8_t v_ = rc_pull8(cpu); rc_setA8(cpu, v_); rc_nz8(cpu, v_); }")
            else:
                o.append("  cpu->A = rc_pull16(cpu); rc_nz16(cpu, cpu->A);")
        elif mn in ("PLX", "PLY"):
            r = mn[2]
            if bits == 8:
                o.append("  cpu->%s = rc_pull8(cpu); rc_nz8(cpu, cpu->%s);" % (r, r))
            else:
                o.append("  cpu->%s = rc_pull16(cpu); rc_nz16(cpu, cpu->%s);" % (r, r))
        elif mn == "PHB":
            o.append("  rc_push8(cpu, cpu->DB);")
        elif mn == "PHK":
            o.append("  rc_push8(cpu, cpu->PB);")
        elif mn == "PHD":
            o.append("  rc_push16(cpu, cpu->D);")
        elif mn == "PLB":
            o.append("  cpu->DB = rc_pull8(cpu); rc_nz8(cpu, cpu->DB);")
        elif mn == "PLD":
            o.append("  cpu->D = rc_pull16(cpu); rc_nz16(cpu, cpu->D);")
        elif mn == "PEA":
            if op in self.cfg.pea_clears_y:
                # The configuration's rule: this PEA also clears Y, as the floor does under it.
                o.append("  cpu->Y = 0;")
            o.append("  rc_push16(cpu, %s);" % _h(op))
        elif mn == "PEI":
            o.append("  { uint32_t p_ = rc_dp(cpu, 0x%02X); rc_push16(cpu, rc_rd16(cpu, p_, rc_next16(p_))); }" % op)
        elif mn == "PER":
            o.append("  rc_push16(cpu, (uint16_t)%s);" % _h((pc + 3 + op) & 0xFFFF))
        elif mn in isa.BRANCHES:
            f, want = isa.BRANCHES[mn]
            t = (ins.addr & 0xFF0000) | ((pc + 2 + (op - 256 if op & 0x80 else op)) & 0xFFFF)
            # Folded, the taken arm leaves the run: the branch's open bus is stored.
            ob = "cpu->open_bus = 0x%02X; " % ins.bytes[-1] if self._fast is not None else ""
            o.append("  if (%scpu->%s) { %s%src_extra(cpu); goto %s; }" % ("" if want else "!", f, ob,
                                                                       self._arm(ins.addr, "taken", t), self._label(t, rt)))
            arm = self._arm(ins.addr, "not-taken", ins.next_pc)
            if arm:
                o.append("  " + arm.rstrip())
        elif mn in ("BRA", "BRL", "JMP", "JML"):
            if mn == "BRA":
                t = (pc + 2 + (op - 256 if op & 0x80 else op)) & 0xFFFF
            elif mn == "BRL":
                t = (pc + 3 + op) & 0xFFFF
            else:
                t = op & 0xFFFF
            t |= ins.addr & 0xFF0000
            if self._fast is not None:
                o.append("  cpu->open_bus = 0x%02X;" % ins.bytes[-1])
            o.append("  goto %s;" % self._label(t, rt))
        elif mn == "JSR":
            target = (ins.addr & 0xFF0000) | op
            o.append("  rc_push_return16(cpu, %s);" % _h((pc + 2) & 0xFFFF))
            o.append("  cpu->host_return_valid = 2;")
            # The site's continuation, recorded around the call, tells a
            # computed transfer to exactly this place from any other.
            o.append("  call_continuation_push(RC_PC24(%s), (uint16_t)(cpu->S + 2));"
                     % _h((pc + 3 + self.cfg.return_skip(target)) & 0xFFFF))
            o += self._call(target, ins, 2)
            o.append("  call_continuation_pop();")
            o.append("  if (r != 0) { recomp_stack_pop(); return r - 1; }")
            o += self._mode_after_call(ins, (pc + 3 + self.cfg.return_skip(target)) & 0xFFFF)
        elif mn == "JSL":
            o.append("  rc_push_return24(cpu, cpu->PB, %s);" % _h((pc + 3) & 0xFFFF))
            o.append("  cpu->host_return_valid = 3;")
            o.append("  { uint8_t pb_ = cpu->PB; cpu->PB = 0x%02X;" % (op >> 16))
            o.append("    call_continuation_push((uint32_t)pb_ << 16 | %s, (uint16_t)(cpu->S + 3));"
                     % _h((pc + 4 + self.cfg.return_skip(op)) & 0xFFFF))
            o += ["  " + line for line in self._call(op, ins, 3)]
            o.append("    call_continuation_pop();")
            o.append("    if (r == 0) cpu->PB = pb_;")
            o.append("    else { if (!unwind_flag()) cpu->PB = pb_; recomp_stack_pop(); return r - 1; } }")
            o += self._mode_after_call(ins, (pc + 4 + self.cfg.return_skip(op)) & 0xFFFF)
        elif mn == "RTS":
            o.append("  return ce_return(cpu, &f_, %s, 2);" % _h(pc))
        elif mn == "RTL":
            o.append("  return ce_return(cpu, &f_, %s, 3);" % _h(pc))
        else:
            raise AssertionError("no emission for %s" % mn)
        return o

    def _mode_after_call(self, ins, ret_pc):
        """The callee came back with a normal return: the routine goes on in
        the mode of the call only when the callee left that mode (and native
        mode); otherwise the floor takes over at the return address, after
        that instruction's own steps up to its guards."""
        if ins.mode_after_call is None:
            return []
        m, x = ins.mode_after_call
        self.return_checks.append((ins.addr & 0xFF0000) | ret_pc)
        copies = self.after_copies.get(ins.addr) if self._copy_tag is None else None
        if not copies:
            return ["  if (RC_MODE() != %d || cpu->e) { %sRC_HANDOVER(%s); }" % (
                m << 1 | x, self._arm(ins.addr, "mode-handover", (ins.addr & 0xFF0000) | ret_pc), _h(ret_pc))]
        # A mode the callee is known to leave goes on in that mode's copy.
        out = ["  if (RC_MODE() != %d || cpu->e) {" % (m << 1 | x),
               "    if (!cpu->e) switch (RC_MODE()) {"]
        for md, ret in copies:
            self.copy_targets.add((md, ret))
            out.append("      case %d: goto C%d_%04X;" % (md, md, ret & 0xFFFF))
        out += ["      default: break;", "    }",
                "    %sRC_HANDOVER(%s);" % (self._arm(ins.addr, "mode-handover", (ins.addr & 0xFF0000) | ret_pc), _h(ret_pc)),
                "  }"]
        return out

    def _call(self, target, ins, delta):
        choice = self.unit.calls.get(ins.addr, "compiled")
        e = self.cfg.entries.get(target)
        self.call_sites.append((ins.addr, target, "bridge" if choice == "interp" or e is None else
                                "compiled:" + ",".join(MODE_NAMES[md] for md in e.modes)))
        # A JSR's callee lies in the bank the routine runs in (PB, a mirror's
        # too); a JSL names its own.
        callee = "RC_PC24(%s)" % _h(target & 0xFFFF) if ins.mnem == "JSR" else _h(target, 6)
        fallback = "r = bridge_call_delta(cpu, %s, RC_SITE(%s), %d, nullptr);" % (callee, _h(ins.pc), delta)
        arm = self._arm(ins.addr, "call", target)
        if choice == "interp" or e is None:
            return ["  " + arm + fallback]
        if arm:
            return ["  " + arm.rstrip()] + self._call_modes(target, e, fallback)
        return self._call_modes(target, e, fallback)

    def _call_modes(self, target, e, fallback):
        if len(e.modes) == 1:
            md = e.modes[0]
            return ["  if (RC_MODE() == %d) r = RC_CALL(%s(cpu));" % (md, entry_name(target, md)), "  else " + fallback]
        out = ["  switch (RC_MODE()) {"]
        for md in e.modes:
            out.append("    case %d: r = RC_CALL(%s(cpu)); break;" % (md, entry_name(target, md)))
        out.append("    default: " + fallback)
        out.append("  }")
        return out

    def _coverage_table(self):
        """The unit's arm counters and their names, handed to the test
        build's collector (recomp_coverage_register) before main runs."""
        n = max(1, len(self.arms))
        tag = "%s/%s" % (self.opts.get("ns_name", "-"), self.unit.name)
        out = ["// Arm counters (a coverage build of the tests): one per arm, named",
               "// \"entry site kind target\".",
               "extern \"C\" void recomp_coverage_register(const char* unit, const char* const* arms,",
               "                                         const unsigned long long* counts, unsigned n);",
               "static unsigned long long rc_cov_counts_[%d];" % n,
               "static const char* const rc_cov_arms_[%d] = {" % n]
        out += ["    \"%s\"," % a for a in self.arms] or ["    \"\","]
        out += ["};",
                "#define RC_ARM(k) (++rc_cov_counts_[k])",
                "namespace {",
                "struct RcCoverageRegistrar {",
                "  RcCoverageRegistrar() { recomp_coverage_register(\"%s\", rc_cov_arms_, rc_cov_counts_, %du); }"
                % (tag, len(self.arms)),
                "} g_rc_coverage_registrar;",
                "}  // namespace",
                ""]
        return out

    def _disasm(self, ins):
        return "%s %s %s" % (ins.mnem, isa.MODE_NAMES[ins.mode], " ".join("%02X" % b for b in ins.bytes))

    # ---- the unit file ----
    def unit_source(self, header_name):
        out = ["// Generated by lumenforge_cli from the ROM image: unit %s, $%02X:%04X-$%04X." %
               (self.unit.name, self.bank, self.unit.lo & 0xFFFF, self.unit.hi & 0xFFFF),
               "// Do not edit: regenerate from the ROM instead.",
               "#include <cstdio>",
               "#include <cstdlib>",
               "#include \"recomp_ops.h\"",
               "#include \"%s\"" % header_name,
               "",
               "#define RC_BANK 0x%02X" % self.bank,
               self.opts.get("ns_open", ""),
               "",
               "// The unit's template rules: its bank, the stack guard, emulation mode hands",
               "// over, operand guards are the translated instructions' own.",
               self._rules_line("kUnitRules"),
               ""]
        for gname in sorted(self.unit.guard_sets):
            self._use_rules(_SetRef(gname))
            out += ["// The rules of the entries translated under the rule set '%s'." % gname,
                    self._rules_line(self.rules_name), ""]
        self._use_rules(None)
        out += unit_flag_helpers()
        entries = [self.cfg.entries[a] for a in self.unit.order]
        entries += [e for a, e in sorted(self.cfg.entries.items()) if e.unit is self.unit and a not in self.unit.order]
        routines = []
        self.manifest = []
        for e in entries:
            for md in e.modes:
                self.exit_used = set()
                # Two passes: the first collects exit modes, the second emits stubs with them.
                arms_before = len(self.arms)
                self.routine(e, md)
                del self.arms[arms_before:]
                used = self.exit_used
                self.exit_used = set()
                lines, rt = self.routine(e, md)
                self.exit_used |= used
                routines.append((e, md, lines, rt))
                self.manifest += self.last_manifest
        if self.coverage:
            out += self._coverage_table()
        for e, md, lines, rt in routines:
            out.extend(lines)
            out.append("")
        for a, _line in self.unit.aliases:
            e = self.cfg.entries[a]
            n = alias_name(a)
            out.append("int %s(CpuState* cpu) {" % n)
            out.append("  int r;")
            out.append("  switch (RC_MODE()) {")
            for md in e.modes:
                out.append("    case %d: r = %s(cpu); break;" % (md, entry_name(a, md)))
            out.append("    default: r = bridge_call(cpu, %s); break;" % _h(a, 6))
            out.append("  }")
            out.append("  if (r != 0) {")
            out.append("    // The caller of a wrapper takes no result: a non-local return or a yield")
            out.append("    // that reaches it stops the program.")
            out.append("    fprintf(stderr, \"[recomp] non-local-return SKIP_%%d leaked past void alias %%s\\n\", r, \"%s\");" % n)
            out.append("    abort();")
            out.append("  }")
            out.append("  return 0;")
            out.append("}")
            out.append("")
        out.append(self.opts.get("ns_close", ""))
        return "\n".join(out) + "\n", routines


def funcs_header(cfg, opts):
    out = ["// Generated by lumenforge_cli: the compiled entries and alias wrappers.",
           "#pragma once",
           "#include \"recomp_ops.h\"",
           opts.get("ns_open", "")]
    for a, e in sorted(cfg.entries.items()):
        for md in e.modes:
            out.append("int %s(CpuState* cpu);" % entry_name(a, md))
    for u in cfg.units:
        for a, _ in u.aliases:
            out.append("int %s(CpuState* cpu);" % alias_name(a))
    out.append(opts.get("ns_close", ""))
    return "\n".join(out) + "\n"


def dispatch_source(cfg, rom, header_name, program_digest, generation_digest, opts):
    recs = {}
    for a, e in cfg.entries.items():
        recs[a] = ("entry", e)
    for a, r in cfg.records.items():
        recs[a] = ("record", r)
    out = ["// Generated by lumenforge_cli: the compiled-entry table and the program module.",
           "#include \"recomp_ops.h\"",
           "#include \"%s\"" % header_name,
           opts.get("ns_open", ""),
           "",
           "static const CompiledEntryRecord CompiledEntryTable[] = {"]
    for a in sorted(recs):
        kind, r = recs[a]
        ptrs = ["nullptr"] * 4
        if kind == "entry":
            for md in r.modes:
                ptrs[md] = entry_name(a, md)
            bounce = 0
        else:
            bounce = r.bounce
        out.append("  {0x%06Xu, 0u, {%s}, %d, %d, {0}}," % (a, ", ".join(ptrs), r.return_offset, bounce))
    if not recs:
        out.append("  {0xFFFFFFFFu, 0u, {nullptr, nullptr, nullptr, nullptr}, 0, 0},")
    out.append("};")
    out.append("static const RamGuardRecord kGuards[] = {{0xFFFFFFFFu, 0u, 0u}};")
    out.append("static const AotResumeRecord kCompiled[] = {{0xFFFFFFFFu, 0, {0, 0, 0}, nullptr}};")
    dig = ", ".join("0x%02X" % b for b in bytes.fromhex(rom.sha256))
    out.append("static ProgramModule kModule = {")
    out.append("    \"%s\", \"%s\", CompiledEntryTable, %du, kGuards, 1u, 0x%Xu," %
               (cfg.module_id, cfg.module_name.replace("\\", "\\\\").replace("\"", "\\\""),
                len(recs) if recs else 0, len(rom.data)))
    out.append("    {%s}," % dig)
    out.append("    \"%s\"," % program_digest)
    out.append("    \"%s\"," % generation_digest)
    out.append("    kCompiled, 0u};")
    out.append("// The image's digests as text, for the title's expected-ROM check.")
    out.append("static const char kImageSha256[] = \"%s\";" % rom.sha256.lower())
    out.append("static const char kImageCrc32[] = \"%08x\";" % (rom.crc32 & 0xFFFFFFFF))
    out.append("")
    out.append("// Registers the generated program before main runs.")
    body = ("{ program_module_register(&kModule); "
            "program_module_set_image_text(&kModule, kImageSha256, kImageCrc32); }")
    if cfg.module_id == "main":
        reg = "generated_module_register"
        out.append("void %s() %s" % (reg, body))
    else:
        # A further module (a variant): its registration stays private to it.
        reg = "register_module_%s" % "".join(ch if ch.isalnum() else "_" for ch in cfg.module_id)
        out.append("static void %s() %s" % (reg, body))
    out.append("namespace {")
    out.append("struct ModuleRegistrar {")
    out.append("  ModuleRegistrar() { %s(); }" % reg)
    out.append("} g_module_registrar;")
    out.append("}  // namespace")
    out.append(opts.get("ns_close", ""))
    return "\n".join(out) + "\n"


def ops_header(opts):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "recomp_ops.h.in"), "r", encoding="utf-8") as f:
        t = f.read()
    incs = "\n".join('#include "%s"' % h.strip() for h in opts["runtime_header"].split(",") if h.strip())
    t = t.replace('#include "@RUNTIME_HEADER@"', incs)
    t = t.replace("@NAMESPACE_OPEN@", opts.get("ns_open", ""))
    t = t.replace("@NAMESPACE_CLOSE@", opts.get("ns_close", ""))
    return t


def digest_text(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(p.encode("utf-8") if isinstance(p, str) else p)
        h.update(b"\0")
    return h.hexdigest()
