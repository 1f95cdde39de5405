#!/usr/bin/env python3
"""Give an assembled test image a valid internal header.

Writes the 21-byte title, map mode, cartridge type, ROM and SRAM size codes,
region, version and the checksum/complement pair at $FFC0 of bank 0 (file
offset $7FC0 for LoROM, $FFC0 for HiROM). Vectors at $FFE0-$FFFF are left as
the sources put them. Optionally prepends a 512-byte copier header.

The maker byte is $33, so the extended header before $FFC0 is read too: maker
and game code, expansion RAM size, special version and the chip sub-type at
$FFBF. --board writes the bytes a coprocessor board is recognised by.
"""
import argparse

# Board: map mode, cartridge type (coprocessor nibble << 4 | chips), sub-type.
BOARDS = {
    "superfx": (0x20, 0x15, 0x00),
    "sa1": (0x23, 0x35, 0x00),
    "cx4": (0x20, 0xF5, 0x10),
    "dsp1": (0x20, 0x03, 0x00),
    "sdd1": (0x32, 0x43, 0x00),
}

def size_code(nbytes):
    code, kb = 0, 1
    while kb * 1024 < nbytes:
        kb *= 2
        code += 1
    return code

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("raw")
    ap.add_argument("out")
    ap.add_argument("--title", default="TEST")
    ap.add_argument("--mode", choices=["lorom", "hirom"], default="lorom")
    ap.add_argument("--banks", type=int, default=1)
    ap.add_argument("--sram-kb", type=int, default=0)
    ap.add_argument("--map-mode", type=lambda s: int(s, 0))
    ap.add_argument("--cart-type", type=lambda s: int(s, 0))
    ap.add_argument("--copier-header", action="store_true")
    ap.add_argument("--board", choices=sorted(BOARDS))
    ap.add_argument("--sub-type", type=lambda s: int(s, 0))
    ap.add_argument("--exp-ram-kb", type=int, default=0)
    a = ap.parse_args()
    data = bytearray(open(a.raw, "rb").read())
    base = 0x7FC0 if a.mode == "lorom" else 0xFFC0
    if len(data) < base + 0x40:
        raise SystemExit(f"{a.raw}: image too small ({len(data)} bytes) for a header at {base:#x}")
    title = a.title.encode("ascii", "replace")[:21].ljust(21, b" ")
    data[base:base + 21] = title
    board = BOARDS.get(a.board, (None, None, 0x00))
    map_mode = a.map_mode if a.map_mode is not None else (
        board[0] if board[0] is not None else (0x20 if a.mode == "lorom" else 0x21))
    cart_type = a.cart_type if a.cart_type is not None else (
        board[1] if board[1] is not None else (0x02 if a.sram_kb else 0x00))
    sub_type = a.sub_type if a.sub_type is not None else board[2]
    if a.board or a.sub_type is not None or a.exp_ram_kb:
        # Extended header: maker code, game code, 6 reserved, expansion flash
        # and RAM sizes, special version, sub-type. Its 16 bytes must be free.
        if any(b != 0xFF for b in data[base - 16:base]):
            raise SystemExit(f"{a.raw}: code reaches the extended header at {base - 16:#x}")
        ext = bytearray(b"01" + b"TEST" + bytes(6))
        ext += bytes([0, size_code(a.exp_ram_kb * 1024) if a.exp_ram_kb else 0, 0, sub_type & 0xFF])
        data[base - 16:base] = ext
    data[base + 0x15] = map_mode
    data[base + 0x16] = cart_type
    data[base + 0x17] = size_code(len(data))
    data[base + 0x18] = size_code(a.sram_kb * 1024) if a.sram_kb else 0
    data[base + 0x19] = 0x01  # region: North America
    data[base + 0x1A] = 0x33
    data[base + 0x1B] = 0x00  # version
    # Checksum over the image with complement $FFFF / checksum $0000 in place.
    data[base + 0x1C:base + 0x20] = bytes([0xFF, 0xFF, 0x00, 0x00])
    total = sum(data) & 0xFFFF
    data[base + 0x1C] = (total ^ 0xFFFF) & 0xFF
    data[base + 0x1D] = (total ^ 0xFFFF) >> 8
    data[base + 0x1E] = total & 0xFF
    data[base + 0x1F] = total >> 8
    if a.copier_header:
        data = bytearray(512) + data
    open(a.out, "wb").write(data)

if __name__ == "__main__":
    main()
