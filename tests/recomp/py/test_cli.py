"""Unit tests of the generator: configuration, ROM checks, decoding, the walk,
the progress protocol and the exit codes. Run from lumenforge/ (CTest does)."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LUMENFORGE = os.path.normpath(os.path.join(HERE, "..", "..", "..", "lumenforge"))
sys.path.insert(0, LUMENFORGE)

from recomp_tool import config as cfgmod  # noqa: E402
from recomp_tool import isa  # noqa: E402
from recomp_tool import rom as rommod  # noqa: E402
from recomp_tool.walk import WalkError, walk  # noqa: E402

CLI = os.path.join(LUMENFORGE, "lumenforge_cli.py")


def lorom(banks=2, code=None):
    """A LoROM image; code maps 24-bit addresses to byte lists."""
    data = bytearray(b"\xEA" * (0x8000 * banks))
    for addr, bs in (code or {}).items():
        off = ((addr >> 16) & 0x7F) * 0x8000 + (addr & 0xFFFF) - 0x8000
        data[off:off + len(bs)] = bytes(bs)
    return bytes(data)


def parse(text, path="t.cfg"):
    return cfgmod.finish(cfgmod.parse_text(text, path))


UNIT = "unit u 01:8000-01:8FFF\n  guard stack 1FFB-6004\n  guard abs 2000-5FFF\n"


class ConfigTest(unittest.TestCase):
    def test_good_file(self):
        c = parse("rom map=lorom crc32=1234ABCD\nmodule id=main\n" + UNIT +
                  "  alias-all\nentry 01:8000 M1X0,M0X0 return_offset=2\nrecord $01:8100 bounce=1\n")
        self.assertEqual(c.crc32, "1234ABCD")
        e = c.entries[0x018000]
        self.assertEqual(e.modes, [0, 2])
        self.assertEqual(e.return_offset, 2)
        self.assertEqual(c.records[0x018100].bounce, 1)
        self.assertEqual(c.units[0].aliases, [(0x018000, 3)])  # the unit's line
        self.assertEqual(c.units[0].guards["stack"], [(0x1FFB, 0x6004)])

    def test_errors_name_file_and_line(self):
        cases = [
            ("frobnicate 1\n", 1, "unknown directive 'frobnicate'"),
            (UNIT + "entry 01:8000 M2X0\n", 4, "bad mode 'M2X0'"),
            (UNIT + "entry 01:80\n", 4, "needs"),
            (UNIT + "entry 01:800G M1X0\n", 4, "bad address '01:800G'"),
            (UNIT + "entry 01:8000 M1X0\nentry 01:8000 M1X1\n", 5, "listed twice"),
            ("entry 02:8000 M1X0\n", 1, "lies in no unit"),
            ("guard dp 2000-5FFF\n", 1, "outside a unit"),
            (UNIT + "  guard io 2000-5FFF\n", 4, "unknown guard kind"),
            (UNIT + "  guard dp 5FFF-2000\n", 4, "bad 16-bit range"),
            (UNIT + "unit v 01:8800-01:9000\n", 4, "overlaps"),
            ("unit u 01:8000-02:8000\n", 1, "one bank"),
            (UNIT + "  pstatus sometimes\n", 4, "pstatus must be"),
            (UNIT + "  call 01:8000 maybe\n", 4, "call choice"),
            ("rom map=exhirom\n", 1, "map must be"),
            ("rom sha256=abc\n", 1, "bad SHA-256"),
            (UNIT + "entry 01:8000 M1X0 colour=red\n", 4, "unknown entry option"),
            (UNIT + "  handover 01:9000\n", 4, "outside unit"),
            (UNIT + "  order 01:8000 01:8000\n", 4, "ordered twice"),
            ("include ../../etc/passwd\n", 1, "inside the configuration directory"),
            ("include bank04.inc\n", 1, "must end in .cfg"),
            ("pea-clears-y\n", 1, "needs a 16-bit operand"),
            ("pea-clears-y $1C2AE\n", 1, "one 16-bit operand"),
            ("pea-clears-y $C2AE $C2AF\n", 1, "one 16-bit operand"),
        ]
        for text, line, msg in cases:
            with self.subTest(text=text):
                with self.assertRaises(cfgmod.ConfigError) as cm:
                    parse(text, "dir/x.cfg")
                self.assertEqual(cm.exception.line, line)
                self.assertIn(msg, str(cm.exception))
                self.assertTrue(str(cm.exception).startswith("dir/x.cfg:%d: " % line))

    def test_order_must_name_entries_of_the_unit(self):
        with self.assertRaises(cfgmod.ConfigError) as cm:
            parse(UNIT + "  order 01:8100\nentry 01:8000 M1X0\n")
        self.assertEqual(cm.exception.line, 4)

    def test_alias_without_entry(self):
        with self.assertRaises(cfgmod.ConfigError) as cm:
            parse(UNIT + "  alias 01:8000\n")
        self.assertIn("has no entry", str(cm.exception))

    def test_included_files_report_their_own_lines(self):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "banks"))
            open(os.path.join(d, "root.cfg"), "w").write("rom map=lorom\n\ninclude banks/b01.cfg\n")
            cases = [
                (UNIT + "entry 01:8000 M1X0\nentry 01:8000 M1X1\n", 5, "listed twice"),
                (UNIT + "  order 01:8100\nentry 01:8000 M1X0\n", 4, "no entry of unit"),
                (UNIT + "  alias 01:8000\n", 4, "has no entry"),
            ]
            for text, line, msg in cases:
                with self.subTest(msg=msg):
                    open(os.path.join(d, "banks", "b01.cfg"), "w").write(text)
                    with self.assertRaises(cfgmod.ConfigError) as cm:
                        cfgmod.load(os.path.join(d, "root.cfg"))
                    self.assertEqual((os.path.basename(cm.exception.path), cm.exception.line), ("b01.cfg", line))
                    self.assertIn(msg, cm.exception.message)

    def test_title_configuration(self):
        c = cfgmod.load(os.path.join(HERE, "..", "..", "..", "recomp", "bank00.cfg"))
        self.assertEqual([os.path.basename(f) for f in c.files], ["bank00.cfg", "bank04.cfg"])
        self.assertEqual(c.pea_clears_y, {0xC2AE})
        addrs = sorted(c.entries)
        self.assertEqual(addrs, [0x048000, 0x048004, 0x048008, 0x048107, 0x04816F, 0x0485E1, 0x048608,
                                 0x04861E, 0x04864E])
        for e in c.entries.values():
            self.assertEqual(e.modes, [2])
        self.assertEqual(len(c.units[0].aliases), 9)
        self.assertEqual(c.units[0].order, [0x048008, 0x048000, 0x0485E1, 0x048608, 0x04861E, 0x04864E, 0x04816F,
                                            0x048107, 0x048004])


class RomTest(unittest.TestCase):
    def test_copier_header_and_digests(self):
        body = lorom(1)
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "a.smc")
            open(p, "wb").write(b"\0" * 512 + body)
            r = rommod.load_rom(p)
            self.assertTrue(r.had_copier_header)
            self.assertEqual(r.data, body)
            self.assertEqual(r.crc32, zlib.crc32(body) & 0xFFFFFFFF)
            self.assertEqual(rommod.verify(r, "%08x" % r.crc32, r.sha256.upper()), [])
            self.assertEqual(len(rommod.verify(r, "0x00000000", "0" * 64)), 2)
            self.assertIn("not hexadecimal", rommod.verify(r, "xyz")[0])

    def test_lorom_mapping(self):
        r = rommod.RomImage(lorom(4), False)
        self.assertEqual(r.offset_of(0x008000), 0)
        self.assertEqual(r.offset_of(0x038123), 3 * 0x8000 + 0x123)
        self.assertEqual(r.offset_of(0x838123), 3 * 0x8000 + 0x123)
        self.assertIsNone(r.offset_of(0x001234))
        self.assertIsNone(r.offset_of(0x7E8000))


class DecodeTest(unittest.TestCase):
    def test_lengths_follow_the_flags(self):
        cases = [(0xA9, 1, 1, 2), (0xA9, 0, 1, 3), (0xA2, 1, 1, 2), (0xA2, 1, 0, 3), (0xC2, 0, 0, 2),
                 (0x22, 1, 1, 4), (0xF4, 1, 1, 3), (0x89, 0, 0, 3), (0x54, 1, 1, 3), (0x82, 1, 1, 3)]
        for op, m, x, n in cases:
            with self.subTest(op=hex(op)):
                self.assertEqual(isa.length(op, m, x), n)

    def test_cycle_counts(self):
        # (opcode, m, x, cycles known at translation time)
        cases = [(0xAD, 1, 1, 4), (0xAD, 0, 1, 5), (0xEE, 0, 1, 8), (0xFE, 1, 1, 7), (0x20, 1, 0, 6),
                 (0x22, 1, 0, 8), (0x60, 1, 0, 6), (0x6B, 1, 0, 6), (0xA2, 1, 0, 3), (0x48, 0, 0, 4),
                 (0xDA, 1, 0, 4), (0x9D, 1, 1, 5), (0x80, 1, 1, 3), (0xF4, 1, 1, 5)]
        for op, m, x, c in cases:
            with self.subTest(op=hex(op)):
                self.assertEqual(isa.static_cycles(op, m, x), c)
        # The cycle count is bus bytes plus internal cycles.
        self.assertEqual(isa.internal_cycles(0x20, 1, 0, 3), 1)
        self.assertEqual(isa.internal_cycles(0x60, 1, 0, 1), 3)
        self.assertEqual(isa.internal_cycles(0x6B, 1, 0, 1), 2)


class WalkTest(unittest.TestCase):
    def routine(self, code, extra="", mode=2):
        rom = rommod.RomImage(lorom(2, code), False)
        c = parse(UNIT + extra + "entry 01:8000 %s\n" % cfgmod.MODE_NAMES[mode])
        return walk(rom, c, c.entries[0x018000], mode)

    def test_rep_sep_change_immediate_lengths(self):
        r = self.routine({0x018000: [0xC2, 0x20, 0xA9, 0x34, 0x12, 0xE2, 0x30, 0xA2, 0x01, 0x60]})
        self.assertEqual(sorted(r.insns), [0x018000, 0x018002, 0x018005, 0x018007, 0x018009])
        self.assertEqual(r.insns[0x018002].length, 3)
        self.assertEqual(r.insns[0x018007].length, 2)

    def test_plp_makes_the_mode_a_runtime_check(self):
        r = self.routine({0x018000: [0x08, 0xC2, 0x20, 0x28, 0xA9, 0x01, 0x60]})
        lda = r.insns[0x018004]
        self.assertTrue(lda.check_m)
        self.assertEqual(lda.length, 2)  # decoded for the entry's own mode

    def test_merge_of_two_modes_checks_at_the_join(self):
        # BEQ over a REP #$20: the join sees M = 0 and M = 1.
        r = self.routine({0x018000: [0xF0, 0x02, 0xC2, 0x20, 0xEA, 0xA9, 0x01, 0x60]})
        self.assertTrue(r.insns[0x018005].check_m)
        self.assertFalse(r.insns[0x018004].check_m)  # NOP does not depend on M

    def test_call_return_checks_the_mode(self):
        r = self.routine({0x018000: [0x20, 0x00, 0x90, 0xA9, 0x01, 0x60]})
        self.assertTrue(r.insns[0x018003].check_m)

    def test_exits_into_other_entries_and_outside(self):
        r = self.routine({0x018000: [0xF0, 0x03, 0x4C, 0x00, 0x81, 0x80, 0xFE]},
                         "entry 01:8100 M1X0\n")
        self.assertIn(0x018100, r.exits)
        self.assertNotIn(0x018100, r.insns)
        r = self.routine({0x018000: [0x4C, 0x00, 0x90]})
        self.assertEqual(r.exits, {0x019000})

    def test_call_of_a_routine_that_skips_inline_bytes(self):
        # JSR $9000 followed by two inline bytes the callee skips on return.
        r = self.routine({0x018000: [0x20, 0x00, 0x90, 0x11, 0x22, 0x60]},
                         "record 01:9000 return_offset=2\n")
        self.assertIn(0x018005, r.insns)
        self.assertNotIn(0x018003, r.insns)

    def test_fixed_handover_ends_the_compiled_form(self):
        r = self.routine({0x018000: [0xEA, 0xEA, 0xA9, 0x01, 0x60]}, "  handover 01:8001\n")
        self.assertEqual(sorted(r.insns), [0x018000])
        self.assertEqual(r.exits, {0x018001})

    def test_overlapping_decode_is_refused(self):
        # A branch into the middle of LDA #$EAEA (16-bit).
        with self.assertRaises(WalkError):
            self.routine({0x018000: [0xC2, 0x20, 0xF0, 0x01, 0xA9, 0xEA, 0xEA, 0x60]})


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        d = self.tmp.name
        os.makedirs(os.path.join(d, "recomp"))
        self.rom = os.path.join(d, "game.sfc")
        self.body = lorom(2, {0x018000: [0xE2, 0x20, 0xA9, 0x05, 0x8D, 0x00, 0x10, 0x6B]})
        open(self.rom, "wb").write(self.body)
        open(os.path.join(d, "recomp", "bank00.cfg"), "w").write(UNIT + "  alias-all\nentry 01:8000 M1X0\n")

    def tearDown(self):
        self.tmp.cleanup()

    def run_cli(self, *extra):
        d = self.tmp.name
        cmd = [sys.executable, CLI, "generate", "--project-root", d, "--rom", self.rom, "--cfg-dir", "recomp",
               "--out-dir", "src/gen", "--funcs-h", "recomp/funcs.h", "--cfg-roots", "--json-progress"] + list(extra)
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def digests(self):
        return ["--expected-crc32", "%08X" % (zlib.crc32(self.body) & 0xFFFFFFFF),
                "--expected-sha256", hashlib.sha256(self.body).hexdigest()]

    def test_generate_writes_the_table_and_reports_progress(self):
        p = self.run_cli(*self.digests())
        self.assertEqual(p.returncode, 0, p.stderr)
        events = [json.loads(line) for line in p.stdout.splitlines()]
        self.assertTrue(all("event" in e for e in events))
        phases = [e for e in events if e["event"] == "phase"]
        self.assertTrue(all(isinstance(e["pct"], float) and e["message"] and e["phase"] for e in phases))
        self.assertEqual(phases[-1]["pct"], 1.0)
        pcts = [e["pct"] for e in phases]
        self.assertEqual(pcts, sorted(pcts))
        out = os.path.join(self.tmp.name, "src", "gen")
        table = open(os.path.join(out, "dispatch_v2.cpp")).read()
        self.assertIn("0x018000u", table)
        self.assertIn("bank_01_8000_M1X0", table)
        sha = hashlib.sha256(self.body).digest()
        self.assertIn(", ".join("0x%02X" % b for b in sha), table)
        self.assertTrue(os.path.isfile(os.path.join(self.tmp.name, "recomp", "funcs.h")))
        unit = open(os.path.join(out, "u.cpp")).read()
        self.assertIn("int bank_01_8000_M1X0(CpuState* cpu)", unit)
        self.assertIn("int bank_01_8000(CpuState* cpu)", unit)

    def test_pea_clears_y_only_under_the_configuration_rule(self):
        # PEA $C2AE; PEA $C2AF; PLA x4; RTL
        self.body = lorom(2, {0x018000: [0xF4, 0xAE, 0xC2, 0xF4, 0xAF, 0xC2, 0x68, 0x68, 0x68, 0x68, 0x6B]})
        open(self.rom, "wb").write(self.body)
        cfg = os.path.join(self.tmp.name, "recomp", "bank00.cfg")
        base = open(cfg).read()
        for rule, clears in (("", 0), ("pea-clears-y $C2AE\n", 1)):
            with self.subTest(rule=rule):
                open(cfg, "w").write(rule + base)
                self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
                unit = open(os.path.join(self.tmp.name, "src", "gen", "u.cpp")).read()
                self.assertEqual(unit.count("cpu->Y = 0;"), clears)
                self.assertEqual(unit.count("rc_push16(cpu, 0xC2AE"), 1)

    def test_xce_into_emulation_mode_hands_over(self):
        # CLC; XCE; RTL: compiled for native mode, XCE leaves to the floor when carry is set.
        self.body = lorom(2, {0x018000: [0x18, 0xFB, 0x6B]})
        open(self.rom, "wb").write(self.body)
        self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
        unit = open(os.path.join(self.tmp.name, "src", "gen", "u.cpp")).read()
        xce = unit[unit.index("/* XCE"):]
        self.assertIn("if (cpu->c) RC_BAIL(0x8001);", xce[:xce.index("RC_BEGIN")])

    def test_output_is_deterministic(self):
        self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
        out = os.path.join(self.tmp.name, "src", "gen")
        first = {n: open(os.path.join(out, n)).read() for n in os.listdir(out)}
        self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
        second = {n: open(os.path.join(out, n)).read() for n in os.listdir(out)}
        self.assertEqual(first, second)

    def test_wrong_dump_exits_3(self):
        cases = [["--expected-crc32", "DEADBEEF"], ["--expected-sha256", "0" * 64]]
        for extra in cases:
            with self.subTest(extra=extra[0]):
                p = self.run_cli(*extra)
                self.assertEqual(p.returncode, 3)
                self.assertIn("ROM verification failed", p.stderr)
                err = [json.loads(x) for x in p.stdout.splitlines() if '"error"' in x]
                self.assertTrue(err and "expected" in err[0]["message"])
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "src", "gen", "dispatch_v2.cpp")))

    def test_bad_configuration_and_missing_rom(self):
        open(os.path.join(self.tmp.name, "recomp", "bank00.cfg"), "a").write("entry 01:8000 M1X1\n")
        p = self.run_cli()
        self.assertEqual(p.returncode, 2)
        self.assertIn("bank00.cfg:6: address $01:8000 listed twice", p.stderr)
        os.remove(os.path.join(self.tmp.name, "recomp", "bank00.cfg"))
        p = self.run_cli()
        self.assertEqual(p.returncode, 2)
        self.assertIn("cannot read configuration", p.stderr)

    def test_unreadable_rom_is_not_a_wrong_dump(self):
        self.rom = os.path.join(self.tmp.name, "missing.sfc")
        p = self.run_cli()
        self.assertEqual(p.returncode, 1)
        self.assertIn("cannot read ROM", p.stderr)

    def test_empty_rom_fails_verification(self):
        open(self.rom, "wb").close()
        self.assertEqual(self.run_cli().returncode, 3)


if __name__ == "__main__":
    unittest.main()
