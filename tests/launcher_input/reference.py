#!/usr/bin/env python3
"""Independent references for the launcher input tests: digests through hashlib
and zlib, and IPS, IPS32 and BPS patches written by encoders that follow the
public formats.

  reference.py digests FILE MAXPREFIX   one line per prefix 0..MAXPREFIX and the
                                        whole file: length sha1 sha256 crc32
  reference.py sha256 FILE              hex SHA-256 of the file
  reference.py ips|ips32 SOURCE TARGET PATCH
  reference.py bps SOURCE TARGET PATCH  (prints the action kinds it used)
  reference.py fnv1a32 CODE...          FNV-1a over each code's four bytes, low first
"""
import hashlib
import struct
import sys
import zlib


def digests(path, maxprefix):
    data = open(path, "rb").read()
    out = []
    for n in list(range(0, min(maxprefix, len(data)) + 1)) + [len(data)]:
        m = data[:n]
        out.append("%d %s %s %08x" % (n, hashlib.sha1(m).hexdigest(), hashlib.sha256(m).hexdigest(),
                                      zlib.crc32(m) & 0xFFFFFFFF))
    print("\n".join(out))


def ips(source, target, wide):
    width = 4 if wide else 3
    out = bytearray(b"IPS32" if wide else b"PATCH")
    i = 0
    n = len(target)
    while i < n:
        if i < len(source) and source[i] == target[i]:
            i += 1
            continue
        j = i
        while j < n and (j >= len(source) or source[j] != target[j]) and j - i < 0xFFFF:
            j += 1
        chunk = target[i:j]
        if len(chunk) >= 8 and chunk.count(chunk[0]) == len(chunk):
            out += i.to_bytes(width, "big") + b"\0\0" + len(chunk).to_bytes(2, "big") + chunk[:1]
        else:
            out += i.to_bytes(width, "big") + len(chunk).to_bytes(2, "big") + chunk
        i = j
    out += b"EEOF" if wide else b"EOF"
    return bytes(out)


def bps_number(n):
    out = bytearray()
    while True:
        x = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | x)
            return out
        out.append(x)
        n -= 1


def bps_offset(delta):
    return bps_number((abs(delta) << 1) | (1 if delta < 0 else 0))


def bps(source, target):
    """Greedy encoder: source reads where the bytes stand still, source copies of
    moved blocks, target copies of runs and repeats, target reads for the rest."""
    index = {}
    for k in range(0, len(source) - 7):
        index.setdefault(source[k:k + 8], k)
    body = bytearray(b"BPS1")
    body += bps_number(len(source)) + bps_number(len(target))
    meta = b'{"made by":"reference.py"}'
    body += bps_number(len(meta)) + meta
    used = set()
    literal = bytearray()
    src_rel = 0
    tgt_rel = 0

    def flush():
        nonlocal literal
        if literal:
            body.extend(bps_number(((len(literal) - 1) << 2) | 1))
            body.extend(literal)
            used.add("target-read")
            literal = bytearray()

    i = 0
    n = len(target)
    while i < n:
        run = 0
        while i + run < n and i + run < len(source) and source[i + run] == target[i + run]:
            run += 1
        if run >= 8:
            flush()
            body += bps_number(((run - 1) << 2) | 0)
            used.add("source-read")
            i += run
            continue
        if i >= 1 and i + 8 <= n and target[i:i + 8] == bytes([target[i - 1]]) * 8:
            length = 8
            while i + length < n and target[i + length] == target[i - 1]:
                length += 1
            flush()
            body += bps_number(((length - 1) << 2) | 3) + bps_offset((i - 1) - tgt_rel)
            tgt_rel = i - 1 + length
            used.add("target-copy")
            i += length
            continue
        k = index.get(bytes(target[i:i + 8]))
        if k is not None and k != i:
            length = 8
            while i + length < n and k + length < len(source) and source[k + length] == target[i + length]:
                length += 1
            flush()
            body += bps_number(((length - 1) << 2) | 2) + bps_offset(k - src_rel)
            src_rel = k + length
            used.add("source-copy")
            i += length
            continue
        literal.append(target[i])
        i += 1
    flush()
    body += struct.pack("<II", zlib.crc32(source) & 0xFFFFFFFF, zlib.crc32(target) & 0xFFFFFFFF)
    body += struct.pack("<I", zlib.crc32(bytes(body)) & 0xFFFFFFFF)
    return bytes(body), sorted(used)


def main():
    cmd = sys.argv[1]
    if cmd == "digests":
        digests(sys.argv[2], int(sys.argv[3]))
    elif cmd == "sha256":
        print(hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest())
    elif cmd in ("ips", "ips32", "bps"):
        source = open(sys.argv[2], "rb").read()
        target = open(sys.argv[3], "rb").read()
        if cmd == "bps":
            patch, used = bps(source, target)
            print(" ".join(used))
        else:
            patch = ips(source, target, cmd == "ips32")
        open(sys.argv[4], "wb").write(patch)
    elif cmd == "fnv1a32":
        h = 0x811C9DC5
        for code in sys.argv[2:]:
            for b in struct.pack("<i", int(code)):
                h = ((h ^ b) * 16777619) & 0xFFFFFFFF
        print("%08x" % h)
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
