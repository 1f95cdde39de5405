#!/usr/bin/env python3
"""Seeded fuzz loop of the recompiler's configuration reader: mutated copies of
the project's own configurations (bytes, lines, words and include files) are each
read cleanly or refused with a ConfigError naming a file of the configuration and
a line of it that holds a directive; anything else is a fault. A configuration
read twice gives the same result.

    fuzz_recomp_config.py [--runs N] [--seed S] [--regressions DIR] CFG...

Each input is a folder: main.cfg plus two files it may include (inc.cfg and
sub/more.cfg). A regression input is one file: the three texts separated by
lines of "%%%%"."""
import argparse
import os
import random
import shutil
import sys
import tempfile
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "lumenforge"))
from recomp_tool import config  # noqa: E402

NAMES = ("main.cfg", "inc.cfg", os.path.join("sub", "more.cfg"))
WORDS = [b"rom", b"module", b"unit", b"guard", b"pstatus", b"handover", b"call", b"tail", b"inline",
         b"alias-all", b"order", b"entry", b"record", b"alias", b"include", b"map=lorom", b"map=hirom",
         b"size=0x100000", b"crc32=1234ABCD", b"id=x", b"name=y", b"04:8000", b"$04:$8000", b"04:8000-04:8FFF",
         b"04:8000-8FFF", b"stack", b"dp", b"abs", b"long", b"1FFB-6004", b"lazy", b"eager", b"interp",
         b"compiled", b"entry", b"handover", b"M1X0", b"M0X0,M1X1", b"inc.cfg", b"sub/more.cfg", b"../x.cfg",
         b"/etc/passwd", b"main.cfg", b"sub", b".", b"#", b"=", b"\xff", b"\xc3\x28", b"\x00", b"-", b"99999999999"]


def mutate(text, pool, rng):
    b = bytearray(text)
    for _ in range(1 + rng.randrange(4)):
        k = rng.randrange(8)
        lines = bytes(b).split(b"\n")
        if k == 0 and b:
            b[rng.randrange(len(b))] = rng.randrange(256)
        elif k == 1:
            at = rng.randrange(len(b) + 1)
            b[at:at] = rng.choice(WORDS) + rng.choice([b" ", b"\n", b""])
        elif k == 2 and lines:
            i = rng.randrange(len(lines))
            lines.insert(rng.randrange(len(lines) + 1), lines[i])
            b = bytearray(b"\n".join(lines))
        elif k == 3 and lines:
            del lines[rng.randrange(len(lines))]
            b = bytearray(b"\n".join(lines))
        elif k == 4 and lines:
            i = rng.randrange(len(lines))
            words = lines[i].split(b" ")
            words[rng.randrange(len(words))] = rng.choice(WORDS)
            lines[i] = b" ".join(words)
            b = bytearray(b"\n".join(lines))
        elif k == 5:
            b = b[:rng.randrange(len(b) + 1)]
        elif k == 6:
            other = rng.choice(pool)
            at = rng.randrange(len(other) + 1)
            b[rng.randrange(len(b) + 1):] = other[at:]
        else:
            b += b"\ninclude " + rng.choice([b"inc.cfg", b"sub/more.cfg", b"main.cfg", b"../main.cfg", b"sub"]) + b"\n"
    return bytes(b)


def directive_lines(path):
    """The line numbers of path that hold something other than a comment."""
    with open(path, "rb") as f:
        raw = f.read().decode("utf-8", "replace")
    return {n for n, line in enumerate(raw.splitlines(), 1) if line.split("#", 1)[0].strip()}


def run_one(texts, work):
    """Reads one input; returns None when the reader behaved, else the fault."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "sub"))
    for name, text in zip(NAMES, texts):
        if text is not None:
            with open(os.path.join(work, name), "wb") as f:
                f.write(text)
    main = os.path.join(work, NAMES[0])
    results = []
    for _ in range(2):
        try:
            cfg = config.load(main)
            results.append(("ok", len(cfg.units), sorted(cfg.entries), list(cfg.files)))
        except config.ConfigError as e:
            path = os.path.abspath(e.path)
            if not path.startswith(os.path.abspath(work) + os.sep):
                return "error names a file outside the configuration: %s" % e
            if not str(e).startswith("%s:%d: " % (e.path, e.line)) or not e.message:
                return "error without file:line: %s" % e
            # A byte that is not UTF-8 may stand in a comment; every other refusal
            # names the directive it refuses.
            if e.message.startswith("not UTF-8 text"):
                with open(path, "rb") as f:
                    if not 1 <= e.line <= f.read().count(b"\n") + 1:
                        return "error names a line beyond the file: %s" % e
            elif os.path.isfile(path) and e.line != 0 and e.line not in directive_lines(path):
                return "error names line %d, which holds no directive: %s" % (e.line, e)
            if e.line == 0 and os.path.isfile(path) and "cannot read" not in e.message:
                return "error at line 0: %s" % e
            results.append(("error", str(e)))
        except Exception:  # noqa: BLE001 - any other exception is the fault looked for
            return "not a ConfigError:\n" + traceback.format_exc()
    if results[0] != results[1]:
        return "two reads differ: %r / %r" % tuple(results)
    return None


def split_regression(data):
    parts = data.split(b"\n%%%%\n")
    parts += [None] * (3 - len(parts))
    return parts[:3]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--regressions")
    ap.add_argument("--save-faults", help="folder for the inputs of faults found (as regression files)")
    ap.add_argument("configs", nargs="+")
    a = ap.parse_args()
    pool = []
    for p in a.configs:
        with open(p, "rb") as f:
            pool.append(f.read())
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="fuzz-recomp-config-")
    faults = 0
    try:
        inputs = []
        if a.regressions and os.path.isdir(a.regressions):
            for name in sorted(os.listdir(a.regressions)):
                with open(os.path.join(a.regressions, name), "rb") as f:
                    inputs.append(("regression " + name, split_regression(f.read())))
        inputs += [("seed %d" % i, [p, None, None]) for i, p in enumerate(pool)]
        for label, texts in inputs:
            fault = run_one(texts, os.path.join(work, "in"))
            if fault:
                print("%s: %s" % (label, fault))
                faults += 1
        for r in range(a.runs):
            main_text = mutate(rng.choice(pool), pool, rng)
            inc = mutate(rng.choice(pool), pool, rng) if rng.randrange(3) == 0 else None
            more = mutate(b"entry 04:8000 M1X0\n", pool, rng) if rng.randrange(4) == 0 else None
            texts = [main_text, inc, more]
            fault = run_one(texts, os.path.join(work, "in"))
            if fault:
                faults += 1
                print("run %d: %s" % (r, fault))
                if a.save_faults:
                    os.makedirs(a.save_faults, exist_ok=True)
                    with open(os.path.join(a.save_faults, "run-%d" % r), "wb") as f:
                        f.write(b"\n%%%%\n".join(t if t is not None else b"" for t in texts))
                if faults >= 20:
                    break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ran %d mutated configuration(s), seed %d: %d fault(s)" % (a.runs, a.seed, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
