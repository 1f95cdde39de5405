#!/usr/bin/env python3
"""lumenforge_cli: generates the compiled entries of the title from the user's ROM image.

  lumenforge_cli.py generate --project-root R --rom F --cfg-dir D --out-dir O
                             [--funcs-h H] [--cfg-roots] [--expected-crc32 X]
                             [--expected-sha256 Y] [--json-progress] [--manifest F]

Exit status: 0 success, 1 generation failure, 2 bad command line or configuration,
3 the ROM image failed its verification (wrong dump).
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from recomp_tool import config as cfgmod  # noqa: E402
from recomp_tool import emit  # noqa: E402
from recomp_tool import rom as rommod  # noqa: E402
from recomp_tool.walk import WalkError  # noqa: E402

EXIT_OK, EXIT_FAIL, EXIT_USAGE, EXIT_VERIFY = 0, 1, 2, 3

# The runtime's compiled-code interface: CpuState, the entry table and module
# types, the call stack and latches, the paced bus, the bridges, deadlines and
# the watchdog.
DEFAULT_RUNTIME_HEADERS = [
    "lumenforge/runtime/cpu_state.h",
    "lumenforge/runtime/compiled_entries.h",
    "lumenforge/runtime/recomp_runtime.h",
    "lumenforge/runtime/paced_bus.h",
    "lumenforge/runtime/interp_bridge.h",
    "lumenforge/runtime/deadlines.h",
    "lumenforge/frame/frame_run.h",
    "lumenforge/runtime/compiled_entry_template.h",
]


class Progress:
    def __init__(self, json_mode):
        self.json_mode = json_mode

    def _emit(self, obj, text):
        if self.json_mode:
            sys.stdout.write(json.dumps(obj, sort_keys=True, separators=(",", ":")) + "\n")
        else:
            sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def phase(self, phase, message, pct):
        self._emit({"event": "phase", "phase": phase, "message": message, "pct": round(pct, 3)},
                   "[%3d%%] %s" % (int(pct * 100), message))

    def log(self, message):
        self._emit({"event": "log", "message": message}, message)

    def error(self, message):
        sys.stderr.write("lumenforge_cli: error: %s\n" % message)
        sys.stderr.flush()
        if self.json_mode:
            self._emit({"event": "error", "message": message}, message)


def _resolve(root, p):
    if p is None:
        return None
    return p if os.path.isabs(p) else os.path.join(root, p)


def _write_if_changed(path, text):
    """Writes text to path unless it already holds it (keeps build times down)."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return False
    except OSError:
        pass
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)
    return True


def generate(args, progress):
    root = os.path.abspath(args.project_root)
    if not os.path.isdir(root):
        progress.error("project root '%s' is not a directory" % args.project_root)
        return EXIT_USAGE
    cfg_dir = _resolve(root, args.cfg_dir)
    cfg_path = os.path.join(cfg_dir, args.cfg_file)
    out_dir = _resolve(root, args.out_dir)
    progress.phase("config", "Reading %s" % cfg_path, 0.02)
    try:
        cfg = cfgmod.load(cfg_path)
    except cfgmod.ConfigError as e:
        progress.error(str(e))
        return EXIT_USAGE

    progress.phase("rom", "Reading ROM", 0.05)
    try:
        rom = rommod.load_rom(_resolve(os.getcwd(), args.rom), cfg.mapping)
    except rommod.RomError as e:
        progress.error(str(e))
        return EXIT_VERIFY if e.verification else EXIT_FAIL
    progress.phase("verify", "Verifying ROM (CRC-32 %08X)" % rom.crc32, 0.08)
    want_crc = args.expected_crc32 or cfg.crc32
    want_sha = args.expected_sha256 or cfg.sha256
    problems = rommod.verify(rom, want_crc, want_sha)
    if cfg.rom_size is not None and len(rom.data) != cfg.rom_size:
        problems.append("size is %d bytes, expected %d" % (len(rom.data), cfg.rom_size))
    elif not want_crc and not want_sha and cfg.expects:
        # No digest to compare: the image's header and the configuration's
        # expected entry bytes decide.
        problems += rommod.title_image_problems(rom, cfg)
    if problems:
        progress.error("ROM verification failed: " + "; ".join(problems))
        return EXIT_VERIFY
    if not want_crc and not want_sha and cfg.expects:
        progress.log("no expected digest given: the image is taken by its size, header and entry bytes "
                     "(CRC-32 %08X, SHA-256 %s recorded in the module)" % (rom.crc32, rom.sha256))
    elif not want_crc and not want_sha:
        progress.log("warning: no expected digest given; the ROM is not verified")
    if args.test_change_operand:
        try:
            bank, addr = args.test_change_operand.split(":")
            at = rom.offset_of(((int(bank, 16) << 16) | int(addr, 16)) + 1)
        except ValueError:
            at = None
        if at is None:
            progress.error("--test-change-operand: '%s' is not a ROM address" % args.test_change_operand)
            return EXIT_USAGE
        changed = bytearray(rom.data)
        changed[at] = (changed[at] + 1) & 0xFF
        rom.data = bytes(changed)
        progress.log("test change: the operand of the instruction at %s is generated one higher"
                     % args.test_change_operand)

    opts = {"runtime_header": args.runtime_header, "coverage": args.coverage_arms}
    if args.namespace:
        opts["ns_name"] = args.namespace
        opts["ns_open"] = "namespace %s {" % args.namespace
        opts["ns_close"] = "}  // namespace %s" % args.namespace
    header_name = "recomp_funcs.h"
    files = {}
    manifest = ["# What the walk made of each compiled entry: its translated PCs, the",
                "# guarded instructions, call sites, return-mode checks, fixed hand-overs,",
                "# tail jumps and other exits, and the jumps back to its own start."]
    try:
        total = max(1, len(cfg.units))
        for i, unit in enumerate(cfg.units):
            progress.phase("unit", "Translating unit %s" % unit.name, 0.1 + 0.7 * i / total)
            em = emit.UnitEmitter(rom, cfg, unit, opts)
            text, _ = em.unit_source(header_name)
            files["%s.cpp" % unit.name] = text
            manifest += em.manifest
    except (WalkError, rommod.RomError) as e:
        progress.error(str(e))
        return EXIT_FAIL
    files["recomp_ops.h"] = emit.ops_header(opts)
    funcs = emit.funcs_header(cfg, opts)
    files[header_name] = funcs
    program_digest = emit.digest_text(*[files[k] for k in sorted(files)])
    cfg_texts = []
    for p in cfg.files:
        with open(p, "rb") as f:
            cfg_texts.append(f.read())
    generation_digest = emit.digest_text(emit.TOOL_VERSION, rom.sha256, *cfg_texts)
    # The table's source keeps the ".c" name the rebuild looks for; it is
    # C++ like the units, and the builds compile it as such.
    files["dispatch_v2.c"] = emit.dispatch_source(cfg, rom, header_name, program_digest, generation_digest, opts)
    progress.phase("write", "Writing sources to %s" % out_dir, 0.85)
    try:
        written = 0
        for name in sorted(files):
            target = os.path.join(out_dir, name)
            if _write_if_changed(target, files[name]):
                written += 1
        if args.funcs_h:
            if _write_if_changed(_resolve(root, args.funcs_h), funcs):
                written += 1
        # Stale units of an earlier configuration would otherwise stay in the build.
        with open(os.path.join(out_dir, "units.txt"), "w", encoding="utf-8") as f:
            for n in sorted(files):
                if n.endswith(".cpp") or n.endswith(".c"):
                    f.write(n + "\n")
        if args.manifest:
            _write_if_changed(_resolve(os.getcwd(), args.manifest), "\n".join(manifest) + "\n")
    except OSError as e:
        progress.error("cannot write generated sources: %s" % e)
        return EXIT_FAIL
    progress.log("%d units, %d compiled entries, %d records; %d files updated" %
                 (len(cfg.units), sum(len(e.modes) for e in cfg.entries.values()),
                  len(cfg.entries) + len(cfg.records), written))
    progress.phase("done", "Generation complete", 1.0)
    return EXIT_OK


def main(argv=None):
    ap = argparse.ArgumentParser(prog="lumenforge_cli", description="Generates compiled entries from a ROM image.")
    sub = ap.add_subparsers(dest="command")
    g = sub.add_parser("generate", help="translate the configured routines of the ROM into C++ sources")
    g.add_argument("--project-root", required=True)
    g.add_argument("--rom", required=True)
    g.add_argument("--cfg-dir", required=True)
    g.add_argument("--out-dir", required=True)
    g.add_argument("--funcs-h")
    g.add_argument("--cfg-roots", action="store_true",
                   help="compile exactly the entries the configuration lists (the generator's only mode)")
    g.add_argument("--expected-crc32")
    g.add_argument("--expected-sha256")
    g.add_argument("--json-progress", action="store_true")
    g.add_argument("--manifest", help="also write what the walk made of each entry into this file")
    g.add_argument("--cfg-file", default="bank00.cfg", help=argparse.SUPPRESS)
    g.add_argument("--runtime-header", default=",".join(DEFAULT_RUNTIME_HEADERS),
                   help="comma-separated headers that declare the runtime interface of compiled code")
    g.add_argument("--namespace", help="wrap the generated code in this C++ namespace")
    # Tests only: the instruction at BB:AAAA is generated with its first operand
    # byte one higher than the image holds (the module keeps the image's
    # digests), so a compare of the built program with the floor must fail.
    g.add_argument("--test-change-operand", metavar="BB:AAAA", help=argparse.SUPPRESS)
    g.add_argument("--coverage-arms", action="store_true",
                   help="test builds only: count every branch arm, call, tail and hand-over site of each "
                        "compiled entry (the units then need recomp_coverage_register)")
    try:
        args = ap.parse_args(argv)
    except SystemExit as e:
        return EXIT_USAGE if e.code else EXIT_OK
    if args.command != "generate":
        ap.print_usage(sys.stderr)
        return EXIT_USAGE
    if args.namespace and not all(p and p.replace("_", "a").isalnum() and not p[0].isdigit()
                                  for p in args.namespace.split("::")):
        sys.stderr.write("lumenforge_cli: error: bad namespace '%s'\n" % args.namespace)
        return EXIT_USAGE
    progress = Progress(args.json_progress)
    try:
        return generate(args, progress)
    except KeyboardInterrupt:
        return EXIT_FAIL


if __name__ == "__main__":
    sys.exit(main())
