#!/usr/bin/env python3
"""Checks a format-2 replay file against its ".sav" sidecar: every "S" line's
offset follows the previous checkpoint, its length stays inside the sidecar,
and its FNV-1a 32 hash is the hash of those sidecar bytes. The sidecar holds
nothing else. Prints the count of checked lines; exit status 1 on a mismatch."""
import sys


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def main(path):
    with open(path + ".sav", "rb") as f:
        sidecar = f.read()
    expected_offset = 0
    checked = 0
    with open(path, "r", encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            if not line.startswith("S "):
                continue
            fields = line.split()
            if len(fields) != 4:
                print(f"line {number}: {line!r} is not 'S offset length hash'")
                return 1
            offset, length, digest = int(fields[1]), int(fields[2]), int(fields[3], 16)
            if offset != expected_offset:
                print(f"line {number}: offset {offset}, expected {expected_offset}")
                return 1
            if offset + length > len(sidecar):
                print(f"line {number}: {offset}+{length} is past the sidecar's {len(sidecar)} bytes")
                return 1
            got = fnv1a32(sidecar[offset:offset + length])
            if got != digest:
                print(f"line {number}: hash {digest:08x}, sidecar bytes hash to {got:08x}")
                return 1
            expected_offset = offset + length
            checked += 1
    if expected_offset != len(sidecar):
        print(f"the sidecar holds {len(sidecar)} bytes, the S lines {expected_offset}")
        return 1
    print(checked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
