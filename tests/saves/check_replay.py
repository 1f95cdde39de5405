#!/usr/bin/env python3
"""Checks a format-2 replay file against its ".sav" sidecar: every "S" line's
offset follows the previous checkpoint, its length stays inside the sidecar,
and its FNV-1a 32 hash is the hash of those sidecar bytes. The sidecar holds
nothing else. Prints the count of checked lines; exit status 1 on a mismatch.

With --segment the file is read as a segment of a recorded session:
  - its name is "<folder>/<tag>-replay-<YYYYmmdd-HHMMSS or session>-<pid>-<6 digits>.replay";
  - its header is "<format> <version>", "BUILD <id>", "ROM <8 hex>", "MODS <8 hex>",
    "RECORDS <letters or ->" and the settings lines up to the first record;
    the MODS hash is the FNV-1a 32 of the ".mods.txt" sidecar, or 00000000 when
    that holds "(none)\\n"; with --rom FILE the ROM hash is that file's;
  - with --config FILE the ".config.ini" sidecar holds that file's bytes;
  - the records: a checkpoint ("S") is followed by an input; an input
    "I <frame> <8 hex>[ <settings>]" by its hashes "H <frame + 1>" and four
    8-digit hashes, then one line per record letter ("<letter> <frame + 1> ...");
    an input without a checkpoint before it continues the frames of the one
    before; the first record is a checkpoint;
  - the sidecars ".sav" and ".mods.txt" are there."""
import os
import re
import sys


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def fail(message):
    print(message)
    return 1


def check_checkpoints(path, lines, sidecar):
    expected_offset = 0
    checked = 0
    for number, line in enumerate(lines, 1):
        if not line.startswith("S "):
            continue
        fields = line.split()
        if len(fields) != 4:
            return None, f"line {number}: {line!r} is not 'S offset length hash'"
        offset, length, digest = int(fields[1]), int(fields[2]), int(fields[3], 16)
        if offset != expected_offset:
            return None, f"line {number}: offset {offset}, expected {expected_offset}"
        if offset + length > len(sidecar):
            return None, f"line {number}: {offset}+{length} is past the sidecar's {len(sidecar)} bytes"
        got = fnv1a32(sidecar[offset:offset + length])
        if got != digest:
            return None, f"line {number}: hash {digest:08x}, sidecar bytes hash to {got:08x}"
        expected_offset = offset + length
        checked += 1
    if expected_offset != len(sidecar):
        return None, f"the sidecar holds {len(sidecar)} bytes, the S lines {expected_offset}"
    return checked, None


HEX8 = r"[0-9a-f]{8}"


def check_segment(path, lines, rom, config):
    name = re.fullmatch(r"(.+)/([^/]+)-replay-(\d{8}-\d{6}|session)-(\d+)-(\d{6})\.replay", path)
    if not name:
        return f"{path}: not a segment name"
    for suffix in (".sav", ".mods.txt"):
        if not os.path.isfile(path + suffix):
            return f"{path}{suffix} is missing"
    if config is not None:
        with open(config, "rb") as a, open(path + ".config.ini", "rb") as b:
            if a.read() != b.read():
                return f"{path}.config.ini is not a copy of {config}"
    first_record = next((i for i, l in enumerate(lines) if l.startswith("S ")), None)
    if first_record is None or first_record < 5:
        return "no header of five lines before the first checkpoint"
    header = lines[:first_record]
    patterns = [r"\S+ \d+", r"BUILD \S+", r"ROM (" + HEX8 + ")", r"MODS (" + HEX8 + ")",
                r"RECORDS ([A-Za-z]{1,2}|-)"]
    found = []
    for i, pattern in enumerate(patterns):
        m = re.fullmatch(pattern, header[i])
        if not m:
            return f"header line {i}: {header[i]!r}"
        found.append(m)
    with open(path + ".mods.txt", "rb") as f:
        mods = f.read()
    want_mods = 0 if mods == b"(none)\n" else fnv1a32(mods)
    if int(found[3].group(1), 16) != want_mods:
        return f"MODS {found[3].group(1)}, the .mods.txt sidecar hashes to {want_mods:08x}"
    if rom is not None:
        with open(rom, "rb") as f:
            want_rom = fnv1a32(f.read())
        if int(found[2].group(1), 16) != want_rom:
            return f"ROM {found[2].group(1)}, the ROM hashes to {want_rom:08x}"
    letters = "" if found[4].group(1) == "-" else found[4].group(1)
    records = lines[first_record:]
    i = 0
    next_frame = None
    executions = 0
    while i < len(records):
        checkpoint = records[i].startswith("S ")
        if checkpoint:
            i += 1
        if i >= len(records):
            return "the file ends after a checkpoint"
        m = re.fullmatch(r"I (\d+) (" + HEX8 + r")( .+)?", records[i])
        if not m:
            return f"record {first_record + i}: {records[i]!r} is no input record"
        frame = int(m.group(1))
        if not checkpoint and frame != next_frame:
            return f"input of frame {frame} without a checkpoint after frame {next_frame - 1}"
        expect = [r"H " + str(frame + 1) + (" " + HEX8) * 4]
        expect += [re.escape(c) + " " + str(frame + 1) + "( .*)?" for c in letters]
        for k, pattern in enumerate(expect, 1):
            if i + k >= len(records) or not re.fullmatch(pattern, records[i + k]):
                got = records[i + k] if i + k < len(records) else "the end of the file"
                return f"after the input of frame {frame}: {got!r}, expected {pattern!r}"
        i += len(expect) + 1
        next_frame = frame + 1
        executions += 1
    if executions == 0:
        return "no executions"
    return None


def main(argv):
    segment = "--segment" in argv
    values = {}
    for option in ("--rom", "--config"):
        if option in argv:
            at = argv.index(option)
            values[option] = argv[at + 1]
            argv = argv[:at] + argv[at + 2:]
    path = [a for a in argv if a != "--segment"][0]
    with open(path + ".sav", "rb") as f:
        sidecar = f.read()
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\n"):
        return fail("the file does not end with a line end")
    lines = data.decode("ascii").split("\n")[:-1]
    checked, error = check_checkpoints(path, lines, sidecar)
    if error:
        return fail(error)
    if segment:
        error = check_segment(path, lines, values.get("--rom"), values.get("--config"))
        if error:
            return fail(error)
    print(checked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
