#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: raw DEFLATE streams for fuzz_inflate
and small ZIP archives for fuzz_zip, made with Python's zlib and zipfile; cartridge
headers of every board for fuzz_rom; IPS and BPS patches for fuzz_patch (CRC-32s from
Python's zlib); chip programs and access scripts for fuzz_coproc; scripts, command
lines and host files for the desktop targets.

    make_seeds.py OUT_DIR        writes OUT_DIR/<kind>/* for every kind above
"""
import io
import os
import random
import sys
import struct
import zipfile
import zlib

# The BPS number and offset encoders of the launcher's patch references.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher_input"))
from reference import bps_number, bps_offset  # noqa: E402


def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15, flush=None):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, 8, strategy)
    out = c.compress(data[: len(data) // 2])
    if flush is not None:
        out += c.flush(flush)
    return out + c.compress(data[len(data) // 2:]) + c.flush()


def rom_header(title, map_mode, cart_type, rom_code, sram_code, maker=0x01, sub_type=0, region=1):
    """80 bytes laid over a header place from 16 bytes before it: the extended
    header, the header, the vectors (reset $8000)."""
    ext = bytearray(16)
    ext[0:2] = b"SW"
    ext[2:6] = b"STWD"
    ext[15] = sub_type
    head = bytearray(title.encode().ljust(21)[:21])
    head += bytes([map_mode, cart_type, rom_code, sram_code, region, maker, 0])
    head += bytes([0x34, 0x12, 0xCB, 0xED])  # complement + checksum = $FFFF
    vectors = bytearray(32)
    vectors[28:30] = b"\x00\x80"  # reset vector $8000
    return bytes(ext + head + vectors)[:80]


def rom_seeds():
    # The reset vector points at image offset 0 of the body: start the fill with
    # SEI CLC XCE, then a loop.
    fill = bytes([0x78, 0x18, 0xFB, 0x4C, 0x03, 0x80]) + bytes(range(256)) * 4
    boards = [
        ("lorom", 0x20, 0x00, 0x08, 0x00, {}),
        ("lorom-sram", 0x20, 0x02, 0x09, 0x03, {}),
        ("hirom", 0x21, 0x02, 0x0A, 0x03, {}),
        ("fastrom-hirom", 0x31, 0x00, 0x0B, 0x00, {}),
        ("superfx", 0x20, 0x15, 0x0A, 0x05, {}),
        ("superfx-ext", 0x20, 0x1A, 0x0A, 0x00, {"maker": 0x33}),
        ("sa1", 0x23, 0x35, 0x0A, 0x03, {}),
        ("dsp1", 0x20, 0x03, 0x09, 0x00, {}),
        ("dsp1-hirom", 0x31, 0x05, 0x09, 0x01, {}),
        ("cx4", 0x20, 0xF3, 0x0A, 0x00, {"maker": 0x33, "sub_type": 0x10}),
        ("sdd1", 0x32, 0x43, 0x0C, 0x00, {"maker": 0x33}),
        ("custom", 0x20, 0xF5, 0x09, 0x00, {"sub_type": 0x02}),
        ("exhirom", 0x35, 0x00, 0x0D, 0x00, {}),
        ("pal", 0x20, 0x00, 0x08, 0x00, {"region": 2}),
    ]
    seeds = {}
    for name, map_mode, cart_type, rom_code, sram_code, extra in boards:
        hirom = map_mode & 1 and map_mode != 0x23
        for copier in (0, 1):
            place = (2 if hirom else 0) + copier
            length_class = {0x08: 0, 0x09: 2, 0x0A: 3, 0x0B: 4, 0x0C: 6, 0x0D: 7}[rom_code]
            head = rom_header(name.upper(), map_mode, cart_type, rom_code, sram_code, **extra)
            seeds["%s%s" % (name, "-copier" if copier else "")] = bytes([place | length_class << 2, 0]) + head + fill
    seeds["short"] = bytes([0, 0xFF]) + rom_header("SHORT", 0x20, 0, 8, 0) + fill
    return seeds


def source_rom(n):
    """The source ROM of fuzz_patch: the same generator the target uses."""
    out = bytearray(n)
    x = 0x1234567
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def bps(source, target, actions, meta=b""):
    """A BPS patch from actions: ("src", n), ("tgt", bytes), ("scopy", delta, n),
    ("tcopy", delta, n)."""
    body = bytearray(b"BPS1" + bps_number(len(source)) + bps_number(len(target)) + bps_number(len(meta)) + meta)
    for a in actions:
        kind = {"src": 0, "tgt": 1, "scopy": 2, "tcopy": 3}[a[0]]
        n = a[-1] if kind != 1 else len(a[1])
        body += bps_number((n - 1) << 2 | kind)
        if kind == 1:
            body += a[1]
        elif kind >= 2:
            body += bps_offset(a[1])
    body += zlib.crc32(source).to_bytes(4, "little") + zlib.crc32(target).to_bytes(4, "little")
    body += zlib.crc32(bytes(body)).to_bytes(4, "little")
    return bytes(body)


def bps_target(source, actions):
    out = bytearray()
    srel = trel = 0
    for a in actions:
        if a[0] == "src":
            out += source[len(out):len(out) + a[1]]
        elif a[0] == "tgt":
            out += a[1]
        elif a[0] == "scopy":
            srel += a[1]
            out += source[srel:srel + a[2]]
            srel += a[2]
        else:
            trel += a[1]
            for _ in range(a[2]):
                out.append(out[trel])
                trel += 1
    return bytes(out)


def patch_seeds():
    seeds = {}
    units = 8  # mode bits 0-5: source length 8 * 1,021
    src = source_rom(units * 1021)

    def ips(records, truncate=None):
        body = bytearray(b"PATCH")
        for offset, data in records:
            if isinstance(data, tuple):  # run: (count, value)
                body += offset.to_bytes(3, "big") + b"\0\0" + data[0].to_bytes(2, "big") + bytes([data[1]])
            else:
                body += offset.to_bytes(3, "big") + len(data).to_bytes(2, "big") + data
        body += b"EOF"
        if truncate is not None:
            body += truncate.to_bytes(3, "big")
        return bytes(body)

    seeds["ips-records"] = bytes([units]) + ips([(0x10, b"STAR"), (0x1FF0, (40, 0xEA)), (0x7FC0, b"WARD" * 4)])
    seeds["ips-grow"] = bytes([units]) + ips([(len(src) + 100, b"tail"), (0x20000, (300, 1))])
    seeds["ips-truncate"] = bytes([units]) + ips([(4, b"x")], truncate=4000)
    seeds["ips-limit"] = bytes([units | 0x80]) + ips([(0xC000, (0x10, 0xFF))])
    seeds["ips-empty-source"] = bytes([0]) + ips([(0, b"new")])
    actions = [("src", 100), ("tgt", b"starward"), ("scopy", 500, 64), ("scopy", -300, 32), ("tcopy", 0, 40),
               ("src", 2000), ("tcopy", 7, 900)]
    target = bps_target(src, actions)
    seeds["bps-mixed"] = bytes([units]) + bps(src, target, actions, meta=b"<meta/>")
    seeds["bps-mixed-mend"] = bytes([units | 0x40]) + bps(src, target, actions)
    small = [("tgt", b"ab"), ("tcopy", 0, 30)]
    seeds["bps-no-source"] = bytes([0x40]) + bps(b"", bps_target(b"", small), small)
    return seeds


def text_seeds():
    """Seeds of the text targets: both input scripts, command lines, logging.ini
    and rom.cfg (one mode byte each where the target wants one)."""
    script = (b"# a --script\nwait 30\npress A+START 4\npress 2:B 2\npoke 7E0010 A5FF\n"
              b"pokefor 7E0100 0102 5\nforcepoke 1FFFE 0001\nuntil 7E0010 == A5 100\nuntil16 0012 != 0\n"
              b"savestate 3\nloadstate 3\nturbo on\nturbo off\nscreenshot\nrenderer toggle\n"
              b"hotkey Screenshot\ndump frame_1\nreset\nquit\n")
    inputs = b"# frame-indexed pads\n0 -\n10 A+B\n12 2:start\n12 1:up left\n40 4:R + L\n60 -\n"
    args = [
        [b"game.sfc"],
        [b"--rom", b"game.smc", b"--config", b"my.ini", b"--paused", b"--no-launcher"],
        [b"--capture-out", b"shots", b"--capture-size", b"512x448", b"--capture-from", b"10", b"--capture-to",
         b"20", b"--capture-every", b"2", b"--capture-wav", b"a.wav", b"--exit-at-frame", b"300"],
        [b"--script", b"s.txt", b"--input-script", b"pads.txt", b"--coverage-capture=on", b"--unknown"],
        [b"--load-state", b"a.state", b"--resume-state", b"b.state", b"--framedump", b"dump", b"--help"],
    ]
    return {
        "script": {"script": b"\0" + script, "script-short": b"\0press A\nquit\n", "input-file": b"\1" + inputs},
        "command_line": {"args-%d" % i: b"\0".join(a) for i, a in enumerate(args)},
        "host_files": {
            "logging-on": b"\0[Log]\nConsole = 1\n",
            "logging-off": b"\0Console=0\r\nOther=1\n",
            "rom-cfg": b"\1/home/user/roms/game.sfc\r\n",
            "rom-cfg-lines": b"\1game.smc\nsecond line\n",
        },
    }


MANIFEST = (b'format_version = 1\nid = "demo"\nversion = "1.0"\nname = "Demo" # comment\n'
            b'[[target]]\ngame_id = "starward"\nrom_sha256 = "' + b"a" * 64 + b'"\n'
            b'[[feature]]\nid = "f"\nname = "F"\nrequires = "demo/g, other/x"\ndistinct_options = "a,b"\n'
            b'[[feature]]\nid = "g"\nname = "G"\ndefault_enabled = true\n'
            b'[[option]]\nfeature = "f"\nid = "a"\nlabel = "A"\ntype = "choice"\ndefault = "x"\n'
            b'[[option.choice]]\nvalue = "x"\nlabel = "X"\n'
            b'[[option]]\nfeature = "f"\nid = "b"\nlabel = "B"\ntype = "choice"\ndefault = "x"\n'
            b'[[option.choice]]\nvalue = "x"\nlabel = "X"\n'
            b'[[option]]\nfeature = "g"\nid = "n"\nlabel = "N"\ntype = "integer"\nmin = -4\nmax = 8\nstep = 4\ndefault = 0\n'
            b'[[plugin]]\nfeature = "g"\nid = "p"\n'
            b'[[external_rom]]\nfeature = "f"\nid = "src"\nlabel = "Src"\nsize = 1048576\nformat = "n64"\n'
            b'[[variant]]\nfeature = "f"\nid = "v"\nmodule = "m"\nsource_rom = "src"\n'
            b'selector_wram = "0x1FFFF=255"\nboot_pokes = "0x7E0000=1,,2=0b11"\nboot_entry = 0x808000\n')
STATE = (b'format_version = 1\n\n[[shared_resource]]\nid = "rom"\npath = "/r\\t\\"q\\""\n\n'
         b'[[package]]\nid = "demo"\nversion = "1.0"\n\n[[feature]]\npackage_id = "demo"\nid = "f"\nenabled = true\n\n'
         b'[feature.values]\na = "x # y"\n\n[[resource]]\npackage_id = "demo"\nfeature_id = "f"\nid = "src"\npath = "/s"\n')
XLATE = (b'default_lang = "en"\nfallback_fr = "en"\n[[glyph]]\nchar = "\xc3\xa9"\nhex = "e9"\n'
         b'[[rom_patch]]\naddr = 0x10\nsource_hex = "00 01"\nfr = "\xc3\xa9!"\n[[entry]]\naddress = 0x7E0100\n'
         b'src_hex = "41"\nen = "B"\n[[vram_patch]]\naddr = 0x20\nsource_hex = "0102"\nen_hex = "0304"\n'
         b'guard_address = 0x40\nguard_hex = "aa"\n')


def mesh_blob():
    """A one-triangle mesh: a texture, a material, a display list, two limbs, a pose."""
    def f32(*v):
        return struct.pack("<%df" % len(v), *v)
    tex = struct.pack("<HHBBBBI", 2, 2, 0, 1, 0, 3, 0)
    mat = struct.pack("<Ii", 0x1 | 0x2 | 0x4 | 0x800, 0) + bytes([255, 128, 64, 255, 10, 20, 30, 255])
    vert = lambda x, y, z: f32(x, y, z, 0.5, 1.5) + bytes([0, 0, 0x81, 0, 255, 255, 255, 200])
    tri = struct.pack("<I", 0) + vert(-1, -1, 4) + vert(1, -1, 4) + vert(0, 1, 4)
    dl = b"body".ljust(32, b"\0") + struct.pack("<II", 0, 1)
    limbs = struct.pack("<ii", -1, 0) + f32(0, 0, 1, 0, 0, 10) + struct.pack("<ii", 0, 0) + f32(1, 0, 0, 0, 45, 0)
    pose = b"wave".ljust(32, b"\0") + f32(1, 2, 3) + struct.pack("<I", 0)
    texels = struct.pack("<4I", 0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF)
    rot = f32(0, 0, 30, 0, 90, 0)
    sections = [tex, mat, tri, dl, limbs, pose, texels, rot]
    offsets, at = [], 84
    for s in sections:
        offsets.append(at)
        at += len(s)
    head = b"N64MESHB" + struct.pack("<7I", 1, 1, 1, 1, 1, 2, 1) + f32(1.0)
    head += struct.pack("<6I", *offsets[:6]) + struct.pack("<4I", offsets[6], len(texels), offsets[7], len(rot))
    head += struct.pack("<I", at)
    return head + b"".join(sections)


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
    archives = {}
    for name, method in [("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED)]:
        b = io.BytesIO()
        with zipfile.ZipFile(b, "w", method) as z:
            z.writestr("manifest.toml", MANIFEST)
            z.writestr("data/level.bin", binary[:300])
            z.writestr(zipfile.ZipInfo("empty/"), b"")
        archives[name] = b.getvalue()
    mod_files = {"manifest": b"\0" + MANIFEST, "state": b"\1" + STATE,
                 "state-crlf": b"\1" + STATE.replace(b"\n", b"\r\n")}
    mod_layers = {"xlate": b"\0" + XLATE, "mesh": b"\1" + mesh_blob()}
    kinds = [("inflate", inflate), ("zip", zips), ("mod_files", mod_files), ("mod_archive", archives),
             ("mod_layers", mod_layers), ("coproc", coproc), ("rom", rom_seeds()), ("patch", patch_seeds())]
    kinds += list(text_seeds().items())
    for kind, items in kinds:
        d = os.path.join(out, kind)
        os.makedirs(d, exist_ok=True)
        for name, data in items.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
