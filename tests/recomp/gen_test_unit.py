#!/usr/bin/env python3
"""Test-build step: recompiles a synthetic test image with its own digests.

  gen_test_unit.py CLI ROM CFG_DIR CFG_FILE OUT_DIR STAMP NAMESPACE|real:NAMESPACE|- [GENERATOR FLAGS...]

Runs the generator the way the rebuild job does (expected CRC-32 and SHA-256
given, JSON progress), but binds the output to the lockstep test runtime.
"""
import hashlib
import os
import re
import subprocess
import sys
import zlib


def main():
    cli, rom, cfg_dir, cfg_file, out_dir, stamp, ns = sys.argv[1:8]
    extra = sys.argv[8:]  # say --coverage-arms for the coverage build
    out_dir = os.path.abspath(out_dir)
    cfg_dir = os.path.abspath(cfg_dir)
    data = open(rom, "rb").read()
    if len(data) % 1024 == 512:
        data = data[512:]
    if cfg_file.endswith(".in"):
        # Entry labels of generated routines: their addresses come from the
        # table the image holds at $02:C000 (LoROM file offset $14000).
        lines = open(os.path.join(cfg_dir, cfg_file)).read().splitlines()
        out, k = [], 0
        for line in lines:
            if "@" in line:
                pos = 0x14000 + 3 * k
                addr = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16
                line = re.sub(r"@\w+", "%02X:%04X" % (addr >> 16, addr & 0xFFFF), line)
                k += 1
            out.append(line)
        cfg_file = cfg_file[:-3]
        os.makedirs(out_dir, exist_ok=True)
        cfg_dir = out_dir
        with open(os.path.join(out_dir, cfg_file), "w") as f:
            f.write("\n".join(out) + "\n")
    cmd = [sys.executable, cli, "generate", "--project-root", "/", "--rom", rom, "--cfg-dir", cfg_dir,
           "--cfg-file", cfg_file, "--out-dir", out_dir, "--cfg-roots",
           "--expected-crc32", "%08X" % (zlib.crc32(data) & 0xFFFFFFFF),
           "--expected-sha256", hashlib.sha256(data).hexdigest(),
           "--json-progress", "--manifest", os.path.join(out_dir, "recomp_manifest.txt")]
    if ns.startswith("real:"):
        # The runtime's own interface inside a namespace of its own (a second
        # program of the real runtime linked beside the title's).
        cmd += ["--namespace", ns[5:]]
    elif ns != "-":
        # Bound to the lockstep runtime; "-" keeps the runtime's own interface.
        cmd += ["--namespace", ns, "--runtime-header", "lockstep_runtime.h"]
    cmd += extra
    p = subprocess.run(cmd, stdout=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.stdout.write(p.stdout)
        return p.returncode
    open(stamp, "w").write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
