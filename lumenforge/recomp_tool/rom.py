"""ROM image reading, copier-header removal, digests and address mapping."""
import hashlib
import zlib


class RomError(Exception):
    """A ROM problem; verification is True when the image itself is unusable
    (empty, too small, wrong digest) rather than unreadable."""

    def __init__(self, message, verification=False):
        Exception.__init__(self, message)
        self.verification = verification


class RomImage:
    def __init__(self, data, had_copier_header, mapping="lorom"):
        self.data = data
        self.had_copier_header = had_copier_header
        self.mapping = mapping
        self.crc32 = zlib.crc32(data) & 0xFFFFFFFF
        self.sha256 = hashlib.sha256(data).hexdigest()

    def offset_of(self, addr24):
        """File offset of a 24-bit address in ROM, or None when it maps no ROM byte."""
        bank = (addr24 >> 16) & 0xFF
        off = addr24 & 0xFFFF
        if self.mapping == "hirom":
            if (bank & 0x7F) >= 0x7E:
                return None
            if (bank & 0x40) or off >= 0x8000:
                pos = ((bank & 0x3F) << 16) | off
            else:
                return None
        else:
            if (bank & 0x7F) >= 0x7E or off < 0x8000:
                if (bank & 0x7F) >= 0x40 and (bank & 0x7F) < 0x70 and off < 0x8000:
                    pos = ((bank & 0x7F) << 15) | off  # lower half of banks $40-$6F mirrors
                else:
                    return None
            else:
                pos = ((bank & 0x7F) << 15) | (off - 0x8000)
        if not self.data:
            return None
        return pos % len(self.data)

    def byte(self, addr24):
        pos = self.offset_of(addr24)
        if pos is None:
            raise RomError("address $%02X:%04X is not ROM" % (addr24 >> 16, addr24 & 0xFFFF))
        return self.data[pos]

    def is_rom(self, addr24):
        return self.offset_of(addr24) is not None


def load_rom(path, mapping="lorom"):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise RomError("cannot read ROM '%s': %s" % (path, e.strerror or e))
    if len(raw) == 0:
        raise RomError("ROM '%s' is empty" % path, True)
    header = False
    if len(raw) % 1024 == 512:
        raw = raw[512:]
        header = True
    if len(raw) < 0x8000:
        raise RomError("ROM '%s' is too small (%d bytes)" % (path, len(raw)), True)
    return RomImage(raw, header, mapping)


def verify(rom, expected_crc32=None, expected_sha256=None):
    """Returns a list of mismatch messages (empty when the image matches)."""
    problems = []
    if expected_crc32:
        text = expected_crc32.strip().lower()
        if text.startswith("0x"):
            text = text[2:]
        try:
            want = int(text, 16)
        except ValueError:
            problems.append("expected CRC-32 '%s' is not hexadecimal" % expected_crc32)
        else:
            if want != rom.crc32:
                problems.append("CRC-32 is %08X, expected %08X" % (rom.crc32, want))
    if expected_sha256:
        want = expected_sha256.strip().lower()
        if want != rom.sha256:
            problems.append("SHA-256 is %s, expected %s" % (rom.sha256, want))
    return problems


def header_problems(rom):
    """What keeps the image's internal header from being the one its mapping
    puts at $00:FFC0: the map mode byte, and the checksum with its complement
    against the bytes of the image. Empty when the header holds."""
    at = 0x7FC0 if rom.mapping == "lorom" else 0xFFC0
    if len(rom.data) < at + 0x20:
        return ["no internal header at $%04X" % at]
    h = rom.data[at:at + 0x20]
    problems = []
    mode = h[21]
    want_low = 0 if rom.mapping == "lorom" else 1
    if mode & 0xE0 != 0x20 or mode & 0x0F != want_low:
        problems.append("map mode byte is $%02X, not a %s mode" % (mode, "LoROM" if want_low == 0 else "HiROM"))
    complement = h[28] | (h[29] << 8)
    checksum = h[30] | (h[31] << 8)
    if complement ^ checksum != 0xFFFF:
        problems.append("header checksum $%04X and complement $%04X do not pair" % (checksum, complement))
    else:
        total = sum(rom.data) & 0xFFFF
        if total != checksum:
            problems.append("header checksum is $%04X, the image sums to $%04X" % (checksum, total))
    return problems


def title_image_problems(rom, cfg):
    """Without digests to compare, what tells an image of the configured size
    from the title's: its header, and the bytes the configuration expects at
    its entries. Empty when every check holds."""
    problems = header_problems(rom)
    for addr, want, _path, _line in cfg.expects:
        got = bytearray()
        for i in range(len(want)):
            pos = rom.offset_of(addr + i)
            got.append(rom.data[pos] if pos is not None else 0)
        if bytes(got) != want:
            problems.append("$%02X:%04X holds %s, expected %s" % (addr >> 16, addr & 0xFFFF, got.hex(" ").upper(),
                                                                 want.hex(" ").upper()))
    return problems
