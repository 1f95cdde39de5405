#!/usr/bin/env python3
"""The generator's output, checked on a whole configuration.

  check_generation.py CLI ROM CFG_DIR CFG_FILE WORK_DIR

1. Deterministic: two runs on the same image and configuration, under other
   string-hash seeds and into other folders, write byte-identical sources.
2. The coverage switch only adds: the sources made with --coverage-arms, with
   their counters and their arm table taken out, are byte for byte the plain
   ones (the module's program digest aside, a digest of the sources), and
   every counter has its name in the table.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import zlib


def generate(cli, rom, cfg_dir, cfg_file, out, seed, *extra):
    data = open(rom, "rb").read()
    if len(data) % 1024 == 512:
        data = data[512:]
    if os.path.isdir(out):
        shutil.rmtree(out)
    cmd = [sys.executable, cli, "generate", "--project-root", "/", "--rom", rom, "--cfg-dir", cfg_dir,
           "--cfg-file", cfg_file, "--out-dir", out, "--cfg-roots",
           "--expected-crc32", "%08X" % (zlib.crc32(data) & 0xFFFFFFFF),
           "--expected-sha256", hashlib.sha256(data).hexdigest(),
           "--manifest", os.path.join(out, "manifest.txt")] + list(extra)
    env = dict(os.environ, PYTHONHASHSEED=str(seed))
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    if p.returncode != 0:
        raise SystemExit("generation failed (%d):\n%s" % (p.returncode, p.stdout))
    files = {}
    for name in sorted(os.listdir(out)):
        with open(os.path.join(out, name), "rb") as f:
            files[name] = f.read()
    return files


def first_difference(a, b):
    al, bl = a.splitlines(), b.splitlines()
    for k, (x, y) in enumerate(zip(al, bl)):
        if x != y:
            return "line %d:\n  %r\n  %r" % (k + 1, x, y)
    return "lengths %d and %d lines" % (len(al), len(bl))


# A folded form's way out with its counter: "{ RC_ARM(k); goto S_X; }" is
# the plain "goto S_X".
FOLD_LEAVE = re.compile(rb"\{ RC_ARM\(\d+\); (goto S_[0-9A-F]{4}); \}")
COUNTER_LINE = re.compile(rb"^[ \t]*RC_ARM\(\d+\);\n", re.M)
COUNTER = re.compile(rb"RC_ARM\(\d+\); ")
# A check's hand-over that counts its arm, and the plain form it stands for.
GUARD = re.compile(rb"(RC_HANDOVER_NOW|RC_STACK_GUARD|RC_RUN)_ARM\(\d+, ")
TABLE = re.compile(rb"// Arm counters \(a coverage build of the tests\).*?\n}  // namespace\n\n", re.S)
DIGEST = re.compile(rb'^    "[0-9a-f]{64}",\n', re.M)


def main():
    cli, rom, cfg_dir, cfg_file, work = sys.argv[1:6]
    cfg_dir, work = os.path.abspath(cfg_dir), os.path.abspath(work)
    faults = []
    a = generate(cli, rom, cfg_dir, cfg_file, os.path.join(work, "plain_a"), 0)
    b = generate(cli, rom, cfg_dir, cfg_file, os.path.join(work, "other", "plain_b"), 4711)
    if sorted(a) != sorted(b):
        faults.append("the two runs wrote other files: %s / %s" % (sorted(a), sorted(b)))
    for name in sorted(set(a) & set(b)):
        if a[name] != b[name]:
            faults.append("%s differs between two runs: %s" % (name, first_difference(a[name], b[name])))
    c = generate(cli, rom, cfg_dir, cfg_file, os.path.join(work, "coverage"), 0, "--coverage-arms")
    if sorted(a) != sorted(c):
        faults.append("the coverage run wrote other files: %s / %s" % (sorted(a), sorted(c)))
    arms = 0
    for name in sorted(set(a) & set(c)):
        text = c[name]
        if name.endswith(".cpp"):
            used = [int(a or b) for a, b in re.findall(rb"RC_ARM\((\d+)\);|_ARM\((\d+), ", text)]
            names = len(re.findall(rb'^    "bank_[0-9A-F]{2}_[0-9A-F]{4}_M[01]X[01] ', text, re.M))
            if sorted(used) != list(range(len(used))) or names != len(used):
                faults.append("%s: %d counters, %d arm names" % (name, len(used), names))
            arms += len(used)
            text = FOLD_LEAVE.sub(rb"\1", text)
            text = GUARD.sub(rb"\1(", COUNTER.sub(b"", COUNTER_LINE.sub(b"", TABLE.sub(b"", text))))
        plain = a[name]
        if name == "dispatch_v2.c":
            text, plain = DIGEST.sub(b"", text, count=1), DIGEST.sub(b"", plain, count=1)
        if text != plain:
            faults.append("%s: the coverage sources are not the plain ones plus counters: %s" % (
                name, first_difference(plain, text)))
    print("%d files, %d arms" % (len(a), arms))
    for f in faults:
        print(f)
    return 1 if faults or not arms else 0


if __name__ == "__main__":
    sys.exit(main())
