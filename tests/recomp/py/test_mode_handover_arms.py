"""Unit tests of coverage/mode_handover_arms.py: which callees it proves to
come back in the call's mode. Run from lumenforge/ (CTest does)."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "..", "lumenforge")))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "coverage")))

from recomp_tool import config as cfgmod  # noqa: E402
from recomp_tool import rom as rommod  # noqa: E402
import mode_handover_arms  # noqa: E402

ARM = "bank_01_8000_M1X0 01:8000 mode-handover 01:8003"


def verdict(callee, entry=True, more=None):
    """The verdict on the caller's JSR $8100 (M1X0) for the callee's bytes at
    $01:8100 (a compiled entry or not) and more code at other addresses."""
    data = bytearray(b"\xEA" * 0x10000)
    code = {0x8000: [0x20, 0x00, 0x81, 0x60], 0x8100: callee}
    code.update(more or {})
    for addr, bs in code.items():
        off = 0x8000 + addr - 0x8000
        data[off:off + len(bs)] = bytes(bs)
    text = "unit u 01:8000-01:8FFF\n  guard stack 1FFB-6004\nentry 01:8000 M1X0\n"
    if entry:
        text += "entry 01:8100 M1X0\n"
    cfg = cfgmod.finish(cfgmod.parse_text(text, "t.cfg"))
    return mode_handover_arms.verdicts_of(rommod.RomImage(bytes(data), False), cfg)[ARM]


class CalleeModes(unittest.TestCase):
    def test_table(self):
        rep20, sep20, rts = [0xC2, 0x20], [0xE2, 0x20], [0x60]
        cases = [
            # (what, callee bytes, compiled entry, more code, proven)
            ("SEP after a known mode", sep20 + rts, True, None, True),
            ("REP #$20 before the return", rep20 + rts, True, None, False),
            ("PHP; REP #$30; PLP", [0x08, 0xC2, 0x30, 0x28] + rts, True, None, True),
            ("PLP of a byte PHA pushed", rep20 + [0x48] + sep20 + [0x28, 0x68] + rts, True, None, False),
            ("STA 1,S over the saved P", [0x08, 0xA9, 0x00, 0x83, 0x01, 0x28] + rts, True, None, False),
            ("paths meeting in two modes", [0x90, 0x02] + rep20 + rts, True, None, False),
            ("a return at another depth", [0x48] + rts, True, None, False),
            ("a computed jump", [0x6C, 0x00, 0x02], True, None, False),
            ("a nested PHP/PLP callee", [0x20, 0x00, 0x82] + rts, True,
             {0x8200: [0x08, 0xC2, 0x20, 0x28] + rts}, True),
            ("a nested callee back in M0", [0x20, 0x00, 0x82] + rts, True, {0x8200: rep20 + rts}, False),
            ("no compiled entry", sep20 + rts, False, None, True),
            ("an infinite loop", [0x80, 0xFE], True, None, True),
        ]
        for what, callee, entry, more, proven in cases:
            with self.subTest(what):
                got, reason = verdict(callee, entry, more)
                self.assertEqual(got, proven, reason)

    def test_reasons(self):
        self.assertIn("PLP pulls back", verdict([0x08, 0xC2, 0x30, 0x28, 0x60])[1])
        self.assertIn("test images' code (the floor runs $01:8100 on", verdict([0xE2, 0x20, 0x60], False)[1])
        self.assertIn("never returns", verdict([0x80, 0xFE])[1])


if __name__ == "__main__":
    unittest.main()
