"""The per-routine walk: decodes a routine from the ROM bytes with M/X tracking."""
from . import isa


class WalkError(Exception):
    pass


class Insn:
    __slots__ = ("pc", "addr", "opcode", "mnem", "mode", "length", "operand", "bytes", "m", "x",
                 "check_m", "check_x", "succ", "exits", "next_pc", "mode_after_call")

    def __init__(self):
        self.check_m = False
        self.check_x = False
        # A call site: the mode (m, x) the routine goes on with once the
        # callee has returned in that mode; any other mode hands over at the
        # return address.
        self.mode_after_call = None


class Routine:
    def __init__(self, entry, mode):
        self.entry = entry
        self.mode = mode
        self.insns = {}      # 24-bit address -> Insn
        self.exits = set()   # addresses control leaves the routine for
        self.states = {}     # address -> (m, x) with None for unknown
        self.exit_states = {}
        self.exit_sites = {}  # exit address -> the addresses of the instructions that leave for it
        # A copy of the code after call sites (walk_after_call): (site, target)
        # -> True where the copy goes on in the routine's own code instead.
        self.join_edges = {}


def _merge(old, new):
    """Merges a walk state (m, x, guess_m, guess_x, php_stack) arriving at an
    address with the one recorded there.

    A flag known on both paths with the same value stays known; otherwise it
    becomes a run-time check against a guess: the value first seen there. The
    recorded guess and PHP stack are kept, so a state only ever loses
    knowledge and the walk ends."""
    m = old[0] if old[0] == new[0] else None
    x = old[1] if old[1] == new[1] else None
    gm = old[0] if old[0] is not None else old[2]
    gx = old[1] if old[1] is not None else old[3]
    return (m, x, gm, gx, old[4])


def walk(rom, cfg, entry, mode):
    """Walks the routine at entry (a config Entry) for mode (0..3).

    Under the unit rule `runon copy`, falling through into another entry's
    start copies that routine into this one, and conditional branches to a
    copied start stay in the copy; a JMP, BRA or BRL to another entry's start
    is always a tail jump. A record without entries marks the start of a
    routine that only the interpreter floor runs: control reaching it by any
    path leaves the routine there and is never copied. The copied starts are
    found by walking again until none is added."""
    copied = set()
    while True:
        r = _walk(rom, cfg, entry, mode, copied)
        if r.fell_into <= copied:
            break
        copied |= r.fell_into
    _check_bound(entry, r)
    return r


def _check_bound(entry, r):
    """An entry's configured bound (insns=, span=) must be what the walk found."""
    count = getattr(entry, "insns", None)
    span = getattr(entry, "span", None)
    if count is None and span is None:
        return
    pcs = sorted(r.insns)
    got = (pcs[0], pcs[-1]) if pcs else None
    if (count is not None and len(pcs) != count) or (span is not None and got != tuple(span)):
        want = []
        if count is not None:
            want.append("%d instructions" % count)
        if span is not None:
            want.append("$%06X-$%06X" % span)
        raise WalkError("routine $%06X: the walk translates %d instructions%s, its bound is %s"
                        % (entry.addr, len(pcs), " $%06X-$%06X" % got if got else "", ", ".join(want)))


def walk_after_call(rom, cfg, entry, mode, main, starts, copied=frozenset()):
    """The copy of the code after call sites for one other mode: walked from
    each return address in starts with that mode known (m, x = the mode's
    flags), it goes on in the routine's own code (main, its walk) wherever it
    reaches an instruction that the main walk knows in the same mode. Its
    exits are the routine's exits for that mode."""
    st = ((mode >> 1) & 1, mode & 1)
    known = {pc: s[:2] for pc, s in main.states.items() if None not in s[:2]}

    def join(a, state):
        return a in main.insns and state[0] is not None and state[1] is not None and known.get(a) == state[:2]

    return _walk(rom, cfg, entry, mode, set(copied),
                 starts=[(pc, (st[0], st[1], st[0], st[1], ())) for pc in starts], join=join)


def _walk(rom, cfg, entry, mode, copied, starts=None, join=None):
    unit = entry.unit
    bank = entry.addr & 0xFF0000
    guess = ((mode >> 1) & 1, mode & 1)
    r = Routine(entry, mode)
    r.fell_into = set()
    copy_runon = unit.runon == "copy"
    jump_local = unit.jump == "local"
    states = r.states
    if starts is None:
        starts = [(entry.addr, (guess[0], guess[1], guess[0], guess[1], ()))]
    for a, st0 in starts:
        states[a] = st0 if a not in states else _merge(states[a], st0)
    work = [a for a, _ in starts]

    def inside(a, how):
        if a == entry.addr:
            return True
        if a in cfg.records:
            return False
        if a in cfg.entries and a != entry.addr:
            if not copy_runon or (a & 0xFF0000) != bank:
                return False
            if how == "jump" and not jump_local:
                return False
            if how == "fall":
                r.fell_into.add(a)
            return a in copied
        if a in unit.handover:
            return False
        if (a & 0xFF0000) != bank:
            return False
        if unit.contains(a):
            return True
        return any(lo <= a <= hi for lo, hi in unit.inline)

    def reach(a, st, how, site):
        if join is not None:
            joined = inside(a, how) and join(a, st)
            r.join_edges[(site, a)] = joined
            if joined:
                return
        if not inside(a, how):
            r.exits.add(a)
            r.exit_sites.setdefault(a, set()).add(site)
            old = r.exit_states.get(a)
            r.exit_states[a] = st if old is None else _merge(old, st)
            return
        old = states.get(a)
        new = st if old is None else _merge(old, st)
        if old != new:
            states[a] = new
            work.append(a)

    while work:
        pc = work.pop()
        st = states[pc]
        m = st[0] if st[0] is not None else st[2]
        x = st[1] if st[1] is not None else st[3]
        try:
            op = rom.byte(pc)
        except Exception as e:
            raise WalkError("routine $%06X: %s" % (entry.addr, e))
        mnem, amode, _ = isa.OPCODES[op]
        n = isa.length(op, m, x)
        raw = []
        for k in range(n):
            a = bank | ((pc + k) & 0xFFFF)
            try:
                raw.append(rom.byte(a))
            except Exception as e:
                raise WalkError("routine $%06X: %s" % (entry.addr, e))
        ins = Insn()
        ins.pc = pc & 0xFFFF
        ins.addr = pc
        ins.opcode = op
        ins.mnem = mnem
        ins.mode = amode
        ins.length = n
        ins.bytes = raw
        ins.operand = 0
        for k in range(1, n):
            ins.operand |= raw[k] << (8 * (k - 1))
        ins.m = m
        ins.x = x
        ins.check_m = st[0] is None and (mnem in isa.M_WIDTH or amode == isa.IMM_M)
        ins.check_x = st[1] is None and (mnem in isa.X_WIDTH or amode == isa.IMM_X)
        after = (m if (st[0] is not None or ins.check_m) else None,
                 x if (st[1] is not None or ins.check_x) else None, m, x, st[4])
        nxt = bank | ((pc + n) & 0xFFFF)
        succ = []
        if mnem in isa.NO_COMPILED_FORM or amode in (isa.ABSIND, isa.ABSINDX, isa.ABSINDL) \
                or pc in unit.handover:
            pass  # hands over; nothing follows in compiled form
        elif mnem in isa.BRANCHES:
            t = bank | ((pc + 2 + (ins.operand - 256 if ins.operand & 0x80 else ins.operand)) & 0xFFFF)
            succ = [nxt, t]
        elif mnem == "BRA":
            succ = [bank | ((pc + 2 + (ins.operand - 256 if ins.operand & 0x80 else ins.operand)) & 0xFFFF)]
        elif mnem == "BRL":
            succ = [bank | ((pc + 3 + ins.operand) & 0xFFFF)]
        elif mnem == "JMP":
            succ = [bank | ins.operand]
        elif mnem == "JML":
            if (ins.operand & 0xFF0000) == bank:
                succ = [ins.operand]
        elif mnem in ("RTS", "RTL"):
            pass
        elif mnem in ("JSR", "JSL"):
            # A callee that skips inline bytes after its call site returns past them.
            skip = cfg.return_skip(ins.operand if mnem == "JSL" else bank | ins.operand)
            nxt = bank | ((pc + n + skip) & 0xFFFF)
            succ = [nxt]
            # The callee is expected back in the mode of the call; the site
            # checks that at run time, so the routine goes on with it known.
            after = (m, x, m, x, st[4])
            ins.mode_after_call = (m, x)
        elif mnem == "REP" or mnem == "SEP":
            bits = ins.operand
            nm, nx = after[0], after[1]
            gm, gx = m, x
            if bits & 0x20:
                nm = gm = 1 if mnem == "SEP" else 0
            if bits & 0x10:
                nx = gx = 1 if mnem == "SEP" else 0
            after = (nm, nx, gm, gx, st[4])
            succ = [nxt]
        elif mnem == "PHP":
            # The mode at the PHP is the best guess for the matching PLP.
            after = after[:4] + ((st[4] + ((m, x),))[-8:],)
            succ = [nxt]
        elif mnem == "PLP":
            if st[4]:
                gm, gx = st[4][-1]
                after = (None, None, gm, gx, st[4][:-1])
            else:
                after = (None, None, m, x, ())
            succ = [nxt]
        elif mnem == "XCE":
            succ = [nxt]
        else:
            succ = [nxt]
        ins.succ = succ
        ins.next_pc = nxt
        r.insns[pc] = ins
        for k, s in enumerate(succ):
            if mnem in isa.BRANCHES:
                how = "fall" if k == 0 else "branch"
            elif mnem in ("BRA", "BRL", "JMP", "JML"):
                how = "jump"
            else:
                how = "fall"
            reach(s, after, how, pc)
    # Final states: the decode of every instruction must agree with its merged state.
    for pc, ins in list(r.insns.items()):
        st = states[pc]
        m = st[0] if st[0] is not None else st[2]
        x = st[1] if st[1] is not None else st[3]
        if (m, x) != (ins.m, ins.x) or ins.check_m != (st[0] is None and (ins.mnem in isa.M_WIDTH or ins.mode == isa.IMM_M)) \
                or ins.check_x != (st[1] is None and (ins.mnem in isa.X_WIDTH or ins.mode == isa.IMM_X)):
            raise WalkError("routine $%06X: unstable decode at $%06X" % (entry.addr, pc))
    for pc in r.insns:
        for k in range(1, r.insns[pc].length):
            a = (pc & 0xFF0000) | ((pc + k) & 0xFFFF)
            if a in r.insns:
                raise WalkError("routine $%06X: instructions overlap at $%06X" % (entry.addr, a))
    return r
