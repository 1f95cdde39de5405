#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: raw DEFLATE streams for fuzz_inflate
and small ZIP archives for fuzz_zip, made with Python's zlib and zipfile.

    make_seeds.py OUT_DIR        writes OUT_DIR/inflate/* and OUT_DIR/zip/*
"""
import io
import os
import random
import sys
import zipfile
import zlib


def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15, flush=None):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, 8, strategy)
    out = c.compress(data[: len(data) // 2])
    if flush is not None:
        out += c.flush(flush)
    return out + c.compress(data[len(data) // 2:]) + c.flush()


def main():
    out = sys.argv[1]
    rng = random.Random(7)
    text = b"".join(rng.choice([b"star ", b"ship ", b"orbit\n", b"ring ", b"42 "]) for _ in range(800))
    binary = bytes(rng.randrange(16) for _ in range(3000))
    noise = bytes(rng.randrange(256) for _ in range(600))
    runs = b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 300) for _ in range(40))
    inflate = {
        "empty-stored": raw(b"", 0),
        "text-6": raw(text),
        "text-9-filtered": raw(text, 9, zlib.Z_FILTERED),
        "binary-1-rle": raw(binary, 1, zlib.Z_RLE),
        "noise-huffman": raw(noise, 6, zlib.Z_HUFFMAN_ONLY),
        "runs-fixed": raw(runs, 6, zlib.Z_FIXED),
        "text-stored": raw(text[:500], 0),
        "text-sync": raw(text, 6, flush=zlib.Z_SYNC_FLUSH),
        "binary-full-w9": raw(binary, 9, wbits=9, flush=zlib.Z_FULL_FLUSH),
    }
    zips = {}
    for name, method, level in [("stored", zipfile.ZIP_STORED, None), ("deflated", zipfile.ZIP_DEFLATED, 6)]:
        b = io.BytesIO()
        with zipfile.ZipFile(b, "w", method, compresslevel=level) as z:
            z.writestr(zipfile.ZipInfo("dir/"), b"")
            z.writestr("dir/notes.txt", text[:700])
            z.writestr("manifest.toml", b'id = "demo"\n')
            z.writestr("empty", b"")
            z.writestr("bin/data.bin", binary[:900])
        zips[name] = b.getvalue()
    # Coprocessor inputs: the first byte picks the chip (GSU, SA-1, CX4, DSP-1,
    # S-DD1), then a program image and an access script of random bytes.
    coproc = {f"chip{c}-{n}": bytes([c]) + bytes(rng.randrange(256) for _ in range(n))
              for c in range(5) for n in (64, 700)}
    for kind, items in (("inflate", inflate), ("zip", zips), ("coproc", coproc)):
        d = os.path.join(out, kind)
        os.makedirs(d, exist_ok=True)
        for name, data in items.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
