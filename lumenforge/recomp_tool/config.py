"""The recompiler configuration: units, compiled entries, records, aliases and per-unit rules.

Format (one directive per line, '#' starts a comment, addresses as BB:AAAA, $BB:AAAA or BBAAAA):

  rom map=lorom|hirom [size=N] [crc32=X] [sha256=Y]
  module id=TEXT [name=TEXT]
  expect BB:AAAA XX XX ...              the image holds these bytes there (a routine's first
                                        instructions as the game has them): without digests
                                        to check, an image is taken as the title's by its size,
                                        its header and these bytes
  pea-clears-y $XXXX                    a PEA of this operand also clears Y (a title's rule the
                                        interpreter floor applies too); module-wide
  include FILE.cfg                      reads FILE.cfg (beside this one or below it) in place
  unit NAME BB:AAAA-BB:AAAA            starts a GeneratedUnit (one generated source file)
    guard stack LO-HI                   S in LO..HI at a stack instruction hands over
    guard dp LO-HI                      a direct-page address in LO..HI hands over
    guard abs LO-HI                     a constant absolute address through DB (bank bit 6 clear)
                                        in LO..HI hands over
    guard long LO-HI                    the same for a constant long address
    guard index LO-HI                   the same for the effective address of abs,X/Y, long,X and
                                        every indirect form (the index carries into the bank)
    guard wrap dp|index|abs             a 16-bit direct-page access at $FFFF, a 16-bit indexed
                                        access at effective offset $FFFF, or a 16-bit access
                                        through DB whose constant operand is $FFFF, hands over
    guard longx-sum                     long,X tested by its 16-bit sum alone against the index
                                        ranges, whatever the bank (a word also at a sum of $FFFF
                                        and by its second byte's 16-bit address); off by default
    guard ... set=NAME                  the same rule in the unit's rule set NAME instead of its
                                        own; an entry with guards=NAME is translated under that
                                        set alone (so one unit holds routines of two rule sets)
    runon tail|copy                     falling into another entry's start: a tail jump into that
                                        entry (tail, the default), or that routine copied into
                                        this one (copy; branches back to it stay in the copy)
    jump tail|local                     a JMP, BRA or BRL to another entry's start: a tail jump
                                        into that entry (tail, the default), or, when this entry
                                        carries a run-on copy of that routine, a jump inside the
                                        copy (local); a start it has no copy of stays a tail jump
    pstatus lazy|eager                  packed P rebuilt only where needed, or kept in step
    aftercall handover|copy             a callee back in another mode than the call's: the floor
                                        takes over at the return address (handover, the default),
                                        or, for each other mode the callee's own returns are known
                                        to leave, a copy of the code after the call made for that
                                        mode goes on until it meets the routine's own code in the
                                        same mode (copy); any other mode still hands over
    handover BB:AAAA                    the instruction there always runs in the interpreter floor:
                                        the walk ends there (nothing after it is translated) and
                                        the hand-over first makes the instruction's boundary steps,
                                        so a deadline due there yields at that address
    call BB:AAAA interp|compiled        the callee choice of the JSR/JSL at that site
    tail BB:AAAA entry|handover         a jump/fall-through site: tail jump, or hand over
    inline BB:AAAA-BB:AAAA              shared code that routines of the unit may copy inline
    order BB:AAAA [BB:AAAA ...]         the order of the unit's compiled entries in its source
                                        (unlisted entries follow by address)
  entry BB:AAAA MODE[,MODE...] [name=TEXT] [return_offset=N] [guards=NAME] [insns=N]
        [span=BB:AAAA-BB:AAAA]
                                        insns and span bound the walk: the routine translates
                                        exactly N instructions, the lowest at the span's start
                                        and the highest at its end; generation fails otherwise
  record BB:AAAA [return_offset=N] [bounce=N]     a record without compiled entries
  alias BB:AAAA                                   an alias wrapper for the routine
  alias-all                                       alias wrappers for every entry of the unit

MODE is M0X0, M0X1, M1X0 or M1X1. Every entry and record belongs to the unit whose range holds it.
"""
import os
import re


class ConfigError(Exception):
    def __init__(self, path, line, message):
        Exception.__init__(self, "%s:%d: %s" % (path, line, message))
        self.path = path
        self.line = line
        self.message = message


MODES = {"M0X0": 0, "M0X1": 1, "M1X0": 2, "M1X1": 3}
MODE_NAMES = {v: k for k, v in MODES.items()}


class GeneratedUnit:
    """One generated unit: a run of ROM addresses of one bank translated into
    one source file (its flag-helper pair, its compiled entries, its alias
    wrappers), with the rules its routines are translated under."""

    def __init__(self, name, lo, hi, line):
        self.name = name
        self.lo = lo
        self.hi = hi
        self.line = line
        self.guards = _empty_guards()
        self.wrap = set()
        self.guard_sets = {}  # name -> (guards, wrap), chosen by an entry's guards=NAME
        self.runon = "tail"
        self.jump = "tail"
        self.pstatus = "lazy"
        self.aftercall = "handover"
        self.handover = set()
        self.calls = {}
        self.tails = {}
        self.inline = []
        self.aliases = []
        self.alias_all = False
        self.order = []

    def contains(self, addr):
        return self.lo <= addr <= self.hi

    def rules_of(self, entry):
        """The guards and wrap rules the entry's code is translated under."""
        if entry is not None and entry.guard_set is not None:
            return self.guard_sets[entry.guard_set]
        return self.guards, self.wrap


def _empty_guards():
    return {"stack": [], "dp": [], "abs": [], "long": [], "index": []}


class Entry:
    def __init__(self, addr, modes, name, return_offset, line):
        self.addr = addr
        self.modes = modes
        self.name = name
        self.return_offset = return_offset
        self.line = line
        self.unit = None
        self.guard_set = None
        self.path = None
        self.insns = None  # the walk's bound: instruction count, (lowest, highest) PC
        self.span = None


class Record:
    def __init__(self, addr, return_offset, bounce, line):
        self.addr = addr
        self.return_offset = return_offset
        self.bounce = bounce
        self.line = line


class Config:
    def __init__(self):
        self.mapping = "lorom"
        self.rom_size = None
        self.crc32 = None
        self.sha256 = None
        self.module_id = "main"
        self.module_name = ""
        self.units = []
        self.entries = {}
        self.records = {}
        self.pea_clears_y = set()
        self.expects = []  # (addr24, bytes, file, line)
        self.files = []

    def return_skip(self, target):
        """Inline bytes after a call site that the callee at target returns past."""
        e = self.entries.get(target)
        skip = e.return_offset if e is not None else 0
        if skip == 0:
            rec = self.records.get(target)
            skip = rec.return_offset if rec is not None else 0
        return skip

    def unit_of(self, addr):
        for u in self.units:
            if u.contains(addr):
                return u
        return None


_ADDR = re.compile(r"^\$?([0-9A-Fa-f]{2}):?\$?([0-9A-Fa-f]{4})$")


def parse_addr(text):
    m = _ADDR.match(text)
    if not m:
        return None
    return (int(m.group(1), 16) << 16) | int(m.group(2), 16)


def _parse_num(text):
    t = text.strip()
    try:
        if t.startswith("$"):
            return int(t[1:], 16)
        return int(t, 0)
    except ValueError:
        return None


def _parse_range16(text):
    parts = text.split("-")
    if len(parts) != 2:
        return None
    lo = _parse_num("0x" + parts[0].lstrip("$")) if parts[0] else None
    hi = _parse_num("0x" + parts[1].lstrip("$")) if parts[1] else None
    if lo is None or hi is None or lo > hi or hi > 0xFFFF:
        return None
    return (lo, hi)


def _parse_range24(text):
    parts = text.split("-")
    if len(parts) != 2:
        return None
    lo = parse_addr(parts[0])
    hi = parse_addr(parts[1])
    if lo is None:
        return None
    if hi is None:  # BB:AAAA-AAAA
        m = re.match(r"^\$?([0-9A-Fa-f]{4})$", parts[1])
        if not m:
            return None
        hi = (lo & 0xFF0000) | int(m.group(1), 16)
    if lo > hi:
        return None
    return (lo, hi)


def _options(err, words):
    opts = {}
    for w in words:
        if "=" not in w:
            err("expected key=value, found '%s'" % w)
        k, v = w.split("=", 1)
        if k in opts:
            err("option '%s' given twice" % k)
        opts[k] = v
    return opts


def parse_text(text, path, cfg=None):
    cfg = cfg or Config()
    cfg.files.append(path)
    unit = None
    for lineno, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        d = words[0].lower()
        args = words[1:]

        def err(msg, _l=lineno):
            raise ConfigError(path, _l, msg)

        def need(n, usage):
            if len(args) < n:
                err("'%s' needs %s" % (d, usage))

        def addr_arg(i):
            a = parse_addr(args[i])
            if a is None:
                err("bad address '%s' (expected BB:AAAA)" % args[i])
            return a

        if d == "rom":
            opts = _options(err, args)
            for k, v in opts.items():
                if k == "map":
                    if v not in ("lorom", "hirom"):
                        err("map must be lorom or hirom, not '%s'" % v)
                    cfg.mapping = v
                elif k == "size":
                    n = _parse_num(v)
                    if n is None or n <= 0:
                        err("bad ROM size '%s'" % v)
                    cfg.rom_size = n
                elif k == "crc32":
                    if not re.match(r"^(0x)?[0-9A-Fa-f]{1,8}$", v):
                        err("bad CRC-32 '%s'" % v)
                    cfg.crc32 = v
                elif k == "sha256":
                    if not re.match(r"^[0-9A-Fa-f]{64}$", v):
                        err("bad SHA-256 '%s'" % v)
                    cfg.sha256 = v.lower()
                else:
                    err("unknown rom option '%s'" % k)
        elif d == "module":
            opts = _options(err, args)
            for k, v in opts.items():
                if k == "id":
                    if not re.match(r"^[A-Za-z0-9_.-]+$", v):
                        err("bad module id '%s'" % v)
                    cfg.module_id = v
                elif k == "name":
                    cfg.module_name = v
                else:
                    err("unknown module option '%s'" % k)
        elif d == "expect":
            need(2, "an address and the bytes there")
            a = addr_arg(0)
            try:
                want = bytes(int(b.lstrip("$"), 16) for b in args[1:])
            except ValueError:
                err("expect needs bytes in hexadecimal, such as 20 07 81 6B")
            if any(len(b.lstrip("$")) > 2 for b in args[1:]):
                err("expect needs bytes in hexadecimal, such as 20 07 81 6B")
            cfg.expects.append((a, want, path, lineno))
        elif d == "pea-clears-y":
            need(1, "a 16-bit operand")
            v = _parse_num("0x" + args[0].lstrip("$"))
            if v is None or not 0 <= v <= 0xFFFF or len(args) > 1:
                err("pea-clears-y needs one 16-bit operand in hexadecimal, such as $1234")
            cfg.pea_clears_y.add(v)
        elif d == "unit":
            need(2, "a name and an address range")
            if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", args[0]):
                err("bad unit name '%s'" % args[0])
            r = _parse_range24(args[1])
            if r is None:
                err("bad address range '%s' (expected BB:AAAA-BB:AAAA)" % args[1])
            if (r[0] >> 16) != (r[1] >> 16):
                err("a unit's range must lie in one bank")
            for u in cfg.units:
                if u.name == args[0]:
                    err("unit '%s' already defined at line %d" % (args[0], u.line))
                if not (r[1] < u.lo or r[0] > u.hi):
                    err("unit range overlaps unit '%s' (line %d)" % (u.name, u.line))
            if len(args) > 2:
                err("unexpected '%s' after the unit range" % args[2])
            unit = GeneratedUnit(args[0], r[0], r[1], lineno)
            cfg.units.append(unit)
        elif d in ("guard", "runon", "jump", "pstatus", "aftercall", "handover", "call", "tail", "inline", "alias-all", "order"):
            if unit is None:
                err("'%s' outside a unit" % d)
            if d == "guard":
                need(1, "a kind and a range")
                kind = args[0].lower()
                if kind != "longx-sum":
                    need(2, "a kind and a range")
                guards, wrap = unit.guards, unit.wrap
                if args[-1].startswith("set="):
                    name = args[-1][4:]
                    if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", name):
                        err("bad rule set name '%s'" % name)
                    guards, wrap = unit.guard_sets.setdefault(name, (_empty_guards(), set()))
                    args = args[:-1]
                    if kind != "longx-sum":
                        need(2, "a kind and a range")
                if kind == "longx-sum":
                    if len(args) > 1:
                        err("guard longx-sum takes no range (it uses the index ranges)")
                    wrap.add("longx-sum")
                    continue
                if kind == "wrap":
                    for w in args[1:]:
                        if w.lower() not in ("dp", "index", "abs"):
                            err("guard wrap takes dp, index or abs, not '%s'" % w)
                        wrap.add(w.lower())
                    continue
                if kind not in guards:
                    err("unknown guard kind '%s' (stack, dp, abs, long, index, wrap, longx-sum)" % args[0])
                if len(args) > 2:
                    err("unexpected '%s' after the guard range" % args[2])
                r = _parse_range16(args[1])
                if r is None:
                    err("bad 16-bit range '%s' (expected LO-HI in hexadecimal)" % args[1])
                guards[kind].append(r)
            elif d == "runon":
                need(1, "tail or copy")
                if args[0] not in ("tail", "copy"):
                    err("runon must be tail or copy, not '%s'" % args[0])
                unit.runon = args[0]
            elif d == "jump":
                need(1, "tail or local")
                if args[0] not in ("tail", "local"):
                    err("jump must be tail or local, not '%s'" % args[0])
                unit.jump = args[0]
            elif d == "pstatus":
                need(1, "lazy or eager")
                if args[0] not in ("lazy", "eager"):
                    err("pstatus must be lazy or eager, not '%s'" % args[0])
                unit.pstatus = args[0]
            elif d == "aftercall":
                need(1, "handover or copy")
                if args[0] not in ("handover", "copy"):
                    err("aftercall must be handover or copy, not '%s'" % args[0])
                unit.aftercall = args[0]
            elif d == "handover":
                need(1, "an address")
                a = addr_arg(0)
                if not unit.contains(a):
                    err("handover address outside unit '%s'" % unit.name)
                unit.handover.add(a)
            elif d == "call":
                need(2, "a site address and interp or compiled")
                a = addr_arg(0)
                if args[1] not in ("interp", "compiled"):
                    err("call choice must be interp or compiled, not '%s'" % args[1])
                unit.calls[a] = args[1]
            elif d == "tail":
                need(2, "a site address and entry or handover")
                a = addr_arg(0)
                if args[1] not in ("entry", "handover"):
                    err("tail choice must be entry or handover, not '%s'" % args[1])
                unit.tails[a] = args[1]
            elif d == "inline":
                need(1, "an address range")
                r = _parse_range24(args[0])
                if r is None:
                    err("bad address range '%s'" % args[0])
                unit.inline.append(r)
            elif d == "alias-all":
                unit.alias_all = True
            elif d == "order":
                need(1, "one or more addresses")
                for i in range(len(args)):
                    a = addr_arg(i)
                    if a in [o for o, _, _ in unit.order]:
                        err("address $%02X:%04X ordered twice" % (a >> 16, a & 0xFFFF))
                    unit.order.append((a, path, lineno))
        elif d == "entry":
            need(2, "an address and its modes")
            a = addr_arg(0)
            modes = []
            for m in args[1].upper().split(","):
                if m not in MODES:
                    err("bad mode '%s' (M0X0, M0X1, M1X0 or M1X1)" % m)
                if MODES[m] in modes:
                    err("mode %s given twice" % m)
                modes.append(MODES[m])
            opts = _options(err, args[2:])
            name = None
            ro = 0
            gset = None
            count = None
            span = None
            for k, v in opts.items():
                if k == "guards":
                    gset = v
                elif k == "insns":
                    count = _parse_num(v)
                    if count is None or count <= 0:
                        err("bad instruction count '%s'" % v)
                elif k == "span":
                    span = _parse_range24(v)
                    if span is None or (span[0] >> 16) != (a >> 16) or (span[1] >> 16) != (a >> 16):
                        err("bad span '%s' (expected BB:AAAA-BB:AAAA in the entry's bank)" % v)
                elif k == "name":
                    if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", v):
                        err("bad entry name '%s'" % v)
                    name = v
                elif k == "return_offset":
                    ro = _parse_num(v)
                    if ro is None or not 0 <= ro <= 255:
                        err("bad return_offset '%s'" % v)
                else:
                    err("unknown entry option '%s'" % k)
            if a in cfg.entries or a in cfg.records:
                err("address $%02X:%04X listed twice" % (a >> 16, a & 0xFFFF))
            u = cfg.unit_of(a)
            if u is None:
                err("entry $%02X:%04X lies in no unit" % (a >> 16, a & 0xFFFF))
            e = Entry(a, sorted(modes), name, ro, lineno)
            e.unit = u
            e.guard_set = gset
            e.path = path
            e.insns = count
            e.span = span
            cfg.entries[a] = e
        elif d == "record":
            need(1, "an address")
            a = addr_arg(0)
            opts = _options(err, args[1:])
            ro = 0
            bounce = 0
            for k, v in opts.items():
                n = _parse_num(v)
                if n is None or not 0 <= n <= 255:
                    err("bad value '%s' for %s" % (v, k))
                if k == "return_offset":
                    ro = n
                elif k == "bounce":
                    bounce = n
                else:
                    err("unknown record option '%s'" % k)
            if a in cfg.entries or a in cfg.records:
                err("address $%02X:%04X listed twice" % (a >> 16, a & 0xFFFF))
            cfg.records[a] = Record(a, ro, bounce, lineno)
        elif d == "alias":
            need(1, "an address")
            a = addr_arg(0)
            if unit is None:
                err("'alias' outside a unit")
            unit.aliases.append((a, path, lineno))
        elif d == "include":
            need(1, "a file name")
            if "\0" in args[0]:
                err("include names no file (a NUL character in the name)")
            base = os.path.dirname(path)
            sub = os.path.normpath(os.path.join(base, args[0]))
            if os.path.isabs(args[0]) or os.path.relpath(sub, base).startswith(".."):
                err("include must name a file inside the configuration directory")
            if not args[0].endswith(".cfg"):
                # The builds watch the configuration directory's *.cfg files.
                err("an included file's name must end in .cfg")
            if sub in cfg.files:
                err("'%s' included twice" % args[0])
            try:
                with open(sub, "rb") as f:
                    t = f.read()
            except OSError as e:
                err("cannot read '%s': %s" % (args[0], e.strerror))
            parse_text(_decode(t, sub), sub, cfg)
        else:
            err("unknown directive '%s'" % words[0])
    return cfg


def finish(cfg):
    """Cross-checks after all files are read; raises ConfigError."""
    for a, e in sorted(cfg.entries.items()):
        if e.guard_set is not None and e.guard_set not in e.unit.guard_sets:
            raise ConfigError(e.path, e.line, "entry $%02X:%04X names rule set '%s', which unit '%s' has not"
                              % (a >> 16, a & 0xFFFF, e.guard_set, e.unit.name))
    for u in cfg.units:
        for a, path, line in u.order:
            e = cfg.entries.get(a)
            if e is None or e.unit is not u:
                raise ConfigError(path, line, "order names $%02X:%04X, which is no entry of unit '%s'"
                                  % (a >> 16, a & 0xFFFF, u.name))
        u.order = [a for a, _, _ in u.order]
        for a, path, line in u.aliases:
            if a not in cfg.entries:
                raise ConfigError(path, line, "alias $%02X:%04X has no entry" % (a >> 16, a & 0xFFFF))
        u.aliases = [(a, line) for a, _, line in u.aliases]
        if u.alias_all:
            have = {a for a, _ in u.aliases}
            for a, e in sorted(cfg.entries.items()):
                if e.unit is u and a not in have:
                    u.aliases.append((a, u.line))
        u.aliases.sort()
    return cfg


def _decode(data, path):
    """The text of a configuration file; ConfigError at the line of the first
    byte that is not UTF-8."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ConfigError(path, data.count(b"\n", 0, e.start) + 1,
                          "not UTF-8 text (byte $%02X)" % data[e.start]) from None


def load(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ConfigError(path, 0, "cannot read configuration: %s" % (e.strerror or e))
    return finish(parse_text(_decode(data, path), path))
