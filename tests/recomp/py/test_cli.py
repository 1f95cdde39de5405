"""Unit tests of the generator: configuration, ROM checks, decoding, the walk,
the progress protocol and the exit codes. Run from lumenforge/ (CTest does)."""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LUMENFORGE = os.path.normpath(os.path.join(HERE, "..", "..", "..", "lumenforge"))
sys.path.insert(0, LUMENFORGE)

from recomp_tool import config as cfgmod  # noqa: E402
from recomp_tool import emit  # noqa: E402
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
        self.assertEqual(c.units[0].runon, "tail")
        self.assertEqual(c.units[0].jump, "tail")
        self.assertEqual(c.units[0].wrap, set())

    def test_unit_rules_of_the_later_units(self):
        c = parse(UNIT + "  guard index 2000-5FFF\n  guard wrap dp\n  guard wrap index\n  runon copy\n")
        u = c.units[0]
        self.assertEqual(u.guards["index"], [(0x2000, 0x5FFF)])
        self.assertEqual(u.wrap, {"dp", "index"})
        self.assertEqual(u.runon, "copy")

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
            (UNIT + "  guard wrap long\n", 4, "guard wrap takes dp, index or abs"),
            (UNIT + "  guard abs 2000-5FFF set=1o\n", 4, "bad rule set name"),
            (UNIT + "  guard abs 2000-5FFF 6000-7FFF\n", 4, "after the guard range"),
            (UNIT + "  guard abs 2000-5FFF set=io\nentry 01:8000 M1X0 guards=oi\n", 5, "rule set 'oi'"),
            (UNIT + "  runon always\n", 4, "runon must be"),
            (UNIT + "  jump copy\n", 4, "jump must be tail or local"),
            (UNIT + "  aftercall always\n", 4, "aftercall must be handover or copy"),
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
            ("expect 04:8004\n", 1, "needs an address and the bytes"),
            ("expect 04:8004 20 0G\n", 1, "bytes in hexadecimal"),
            ("expect 04:8004 2007\n", 1, "bytes in hexadecimal"),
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
        self.assertEqual([os.path.basename(f) for f in c.files], ["bank00.cfg", "bank00_field.cfg", "bank00_battle.cfg",
                                                                   "bank01.cfg", "bank02.cfg", "bank02_upper.cfg",
                                                                   "bank03_engine.cfg", "bank03_top.cfg",
                                                                   "bank04.cfg", "bank15.cfg", "bank14.cfg", "bank1E.cfg"])
        self.assertEqual(c.pea_clears_y, {0xC2AE})
        addrs = sorted(a for a in c.entries if a >> 16 == 0x04)
        self.assertEqual(addrs, [0x048000, 0x048004, 0x048008, 0x048107, 0x04816F, 0x0485E1, 0x048608,
                                 0x04861E, 0x04864E])
        # Every entry is compiled for M = 1, X = 0 alone but the battle
        # program's arithmetic kernel and colour copy (both modes), its 16-bit
        # front end, its four digit cells and the frame units' decimal digits, and the engine's multiply and two
        # of its shifts (both modes) and its 16-bit shift by four.
        for a, e in c.entries.items():
            want = {0x0181D6: [0, 2], 0x018749: [0, 2], 0x018383: [0], 0x018A2C: [0], 0x0383B9: [0, 2],
                    0x038484: [0, 2], 0x038486: [0, 2], 0x03847D: [0], 0x019AD5: [0],
                    0x14FD09: [0, 2], 0x02FF06: [0]}.get(a, [2])
            self.assertEqual(e.modes, want, hex(a))
        # The bank-03 engine: five units, their fixed hand-overs, the search
        # loop copied into the pair lookup, the word wraps by unit.
        engine = {u.name: u for u in c.units
                  if u.name in ("bank03_engine", "bank03_entities", "bank03_import", "bank03_slots", "bank13_engine")}
        self.assertEqual(len(engine), 5)
        self.assertEqual(engine["bank03_engine"].handover, {0x03869C})
        self.assertEqual(engine["bank03_slots"].handover, {0x039E6C})
        self.assertEqual(engine["bank03_engine"].inline, [(0x0387E4, 0x038802)])
        for n in ("bank03_engine", "bank03_entities", "bank13_engine"):
            self.assertEqual(engine[n].wrap, {"dp", "index", "abs"}, n)
        for n in ("bank03_import", "bank03_slots"):
            self.assertEqual(engine[n].wrap, {"dp"}, n)
        self.assertEqual(sum(len(u.aliases) for u in engine.values()), 59)
        # The engine's units from $A101 and its top units: ten units, every
        # entry M1X0 with a wrapper, the fixed hand-overs (two of them at
        # their entries' own addresses), the word wraps by subsystem.
        top = [u for u in c.units if u.name in ("bank03_marks", "bank03_commands", "bank03_queues", "bank03_draws",
                                                "bank03_tests", "bank03_values", "bank03_masks", "bank03_factors",
                                                "bank03_top", "bank03_uploads")]
        self.assertEqual(len(top), 10)
        mine = {a: e for a, e in c.entries.items() if any(u.contains(a) for u in top)}
        self.assertEqual(len(mine), 82)
        self.assertTrue(all(e.modes == [2] for e in mine.values()))
        self.assertEqual(sum(len(u.aliases) for u in top), 82)
        self.assertEqual(len([a for a in c.records if any(u.contains(a) for u in top)]), 11)
        self.assertEqual(set().union(*(u.handover for u in top)),
                         {0x03B170, 0x03BCF5, 0x03BF43, 0x03D2B9, 0x03FB9C, 0x03FD48, 0x03FC57, 0x03FD2D,
                          0x03FD3C, 0x03FDE0})
        for u in top:
            self.assertEqual(u.wrap, {"dp"} if u.name in ("bank03_marks", "bank03_commands", "bank03_queues")
                             else {"dp", "index"}, u.name)
        battle = [u for u in c.units if u.name == "bank00_battle"][0]
        self.assertEqual(len(battle.aliases), 17)
        self.assertEqual(battle.inline, [(0x00A3ED, 0x00A4C3), (0x00A53C, 0x00A652)])
        text = [u for u in c.units if u.name == "bank00_text"][0]
        self.assertEqual(len(text.aliases), 19)
        # Bank 01's service unit: 35 entries under the unit's second rule set,
        # 41 under its own, seven records without entries, four fixed
        # hand-overs, a wrapper for each entry.
        gateway = [u for u in c.units if u.name == "bank01_gateway"][0]
        ones = [e for a, e in c.entries.items() if e.unit is gateway]
        self.assertEqual(len(ones), 76)
        self.assertEqual(len([e for e in ones if e.guard_set == "services"]), 35)
        self.assertEqual(len([e for e in ones if e.guard_set is None]), 41)
        self.assertEqual(gateway.guard_sets["services"][0]["abs"], [(0x2000, 0x5FFF)])
        self.assertEqual(gateway.guards["abs"], [])
        self.assertEqual(sorted(a for a in c.records if gateway.contains(a)),
                         [0x018000, 0x018008, 0x01800C, 0x01802C, 0x018045, 0x0184D0, 0x0187FB])
        self.assertEqual(gateway.handover, {0x0180B9, 0x0181A5, 0x018257, 0x018366})
        self.assertEqual(len(gateway.aliases), 76)
        # The display unit: 38 routines under rules that guard constant
        # addresses too, one fixed hand-over; the main unit: 22, BattleMain
        # and the main loop under its second rule set, the sprite-hiding code
        # carried inline.
        display = [u for u in c.units if u.name == "bank01_display"][0]
        self.assertEqual(len([e for e in c.entries.values() if e.unit is display]), 38)
        self.assertEqual((display.handover, display.guards["abs"], display.guards["long"]),
                         ({0x018CF7}, [(0x2000, 0x5FFF)], [(0x2000, 0x5FFF)]))
        main = [u for u in c.units if u.name == "bank01_battle_main"][0]
        mains = [e for e in c.entries.values() if e.unit is main]
        self.assertEqual(len(mains), 22)
        self.assertEqual(sorted(e.addr for e in mains if e.guard_set == "battle"), [0x01D44F, 0x01D4AF])
        self.assertEqual((main.inline, main.guards["abs"]), ([(0x01A2B7, 0x01A2C9)], []))
        # The battle frame units: 41 and 12 entries with a wrapper each, the
        # entries in callees-first order, four records without entries and
        # the fixed hand-overs at the waits, the block moves and the uploads.
        frame = [u for u in c.units if u.name == "bank01_frame"][0]
        saves = [u for u in c.units if u.name == "bank01_saves"][0]
        self.assertEqual((len(frame.order), len(frame.aliases), len(saves.order), len(saves.aliases)), (41, 41, 12, 12))
        self.assertEqual(saves.order[9], 0x019AD5)
        self.assertEqual(sorted(a for a in c.records if frame.contains(a) or saves.contains(a)),
                         [0x019598, 0x0195FE, 0x0196E4, 0x019A39])
        self.assertEqual(sorted(frame.handover | saves.handover),
                         [0x0192AF, 0x019361, 0x019471, 0x01948B, 0x0194D7, 0x0194E8, 0x0194F9, 0x01950A, 0x019671,
                          0x01979A, 0x0197AD, 0x0198C4, 0x0199A7, 0x019B3F])
        for u in (frame, saves):
            self.assertEqual((u.runon, u.pstatus, u.wrap), ("copy", "lazy", {"dp", "index"}))
            self.assertTrue(all(u.guards[k] == [(0x2000, 0x5FFF)] for k in ("dp", "abs", "long", "index")))
        # The battle program's extensions and the bank 02 subprogram up to
        # $9F15: 96 routines (97 entries), 96 wrappers, 20 records without
        # entries.
        ext = [u for u in c.units if u.name in ("bank02_library", "bank02_window", "bank02_tables", "bank02_boxes",
                                                "bank14_services", "bank1E_extensions")]
        self.assertEqual(len([a for a in c.entries if c.entries[a].unit in ext]), 96)
        self.assertEqual(sum(len(u.aliases) for u in ext), 96)
        self.assertEqual(len([a for a in c.records if any(u.contains(a) for u in ext)]), 20)
        # The bank 02 upper units: 79 routines (78 for M = 1, X = 0, $FF06
        # for M = 0, X = 0), 79 wrappers, 20 records without entries; the
        # fixed hand-overs, the run-on copy of $D6E9 in $D6E3, the placement
        # code $F4D3 carries, and the two rule sets.
        names = ["bank02_slots", "bank02_figures", "bank02_from01", "bank02_lines", "bank02_colours",
                 "bank02_display"]
        upper = {u.name: u for u in c.units if u.name in names}
        self.assertEqual(sorted(upper), sorted(names))
        self.assertEqual(len([a for a in c.entries if c.entries[a].unit.name in names]), 79)
        self.assertEqual(sum(len(u.aliases) for u in upper.values()), 79)
        self.assertEqual(len([a for a in c.records if 0x02D066 <= a <= 0x02FF5E]), 20)
        self.assertEqual([sorted(upper[n].handover) for n in names],
                         [[0x02D184], [], [], [0x02EB57], [], [0x02FA8B]])
        self.assertEqual(upper["bank02_slots"].runon, "copy")
        self.assertEqual(upper["bank02_colours"].inline, [(0x02F91B, 0x02F998)])
        for n in names[:3]:
            self.assertEqual((upper[n].wrap, upper[n].guards["abs"]), ({"dp", "index"}, [(0x2000, 0x5FFF)]), n)
        for n in names[3:]:
            self.assertEqual((upper[n].wrap, upper[n].guards["abs"], upper[n].guards["long"]), ({"dp"}, [], []), n)
        window = [u for u in c.units if u.name == "bank02_window"][0]
        self.assertEqual(window.inline, [(0x02F91B, 0x02F936)])
        self.assertEqual([u.runon for u in ext], ["tail", "tail", "tail", "tail", "tail", "copy"])
        # The bank 02 logic units test long,X by the 16-bit sum alone, the
        # end of the unit from $9989 with them.
        cells = [u for u in c.units if u.name == "bank02_cells"][0]
        self.assertEqual((len(cells.aliases), cells.handover), (6, {0x02A632}))
        boxes = [u for u in c.units if u.name == "bank02_boxes"][0]
        self.assertTrue(all("longx-sum" in u.wrap for u in (cells, boxes)))
        self.assertEqual([a for a in sorted(c.records) if 0x029F16 <= a < 0x02A200],
                         [0x029FAC, 0x02A078, 0x02A096, 0x02A134, 0x02A1DF])
        # Between $9AFC and $CDBE: 61 entries (56 of the logic units), 29
        # records without, and the eight dispatches as the only fixed
        # hand-overs (the pick's JMP to $AE58 hands over as its exit).
        logic = [u for u in c.units if u.name in ("bank02_cells", "bank02_states", "bank02_sprites",
                                                  "bank02_stream", "bank02_commands")]
        self.assertEqual(len([a for a in c.entries if 0x029AFC <= a <= 0x02CDBE]), 61)
        self.assertEqual(len([a for a in c.records if 0x029AFC <= a <= 0x02CDBE]), 29)
        self.assertEqual(sum(len(u.aliases) for u in logic), 53)
        self.assertEqual(sorted(a for u in logic for a in u.handover),
                         [0x02A632, 0x02A81F, 0x02AC12, 0x02AC4F, 0x02BA92, 0x02C048, 0x02C8B6])
        states = [u for u in logic if u.name == "bank02_states"][0]
        self.assertEqual(states.tails, {0x02AE55: "handover"})
        self.assertTrue(all("longx-sum" in u.wrap and u.guards["long"] == [] for u in logic))
        sound = [u for u in c.units if u.name == "bank04_sound"][0]
        self.assertEqual(len(sound.aliases), 9)
        # Bank 0's field code: 16 routines and five records without entries.
        screen = [u for u in c.units if u.name == "bank00_screen"][0]
        self.assertEqual(len(screen.aliases), 16)
        self.assertEqual(sorted(a for a in c.records if a >> 16 == 0), [0x0204, 0x81F4, 0x86CB, 0x86F8, 0x8739])
        # Bank 15 comes from its own file: 48 routines, none at the shared tails.
        scene = [u for u in c.units if u.name == "bank15_scene"][0]
        self.assertEqual(len([a for a in c.entries if a >> 16 == 0x15]), 48)
        self.assertEqual(len(scene.aliases), 48)
        self.assertNotIn(0x15B4B7, c.entries)
        self.assertNotIn(0x15BBEA, c.entries)
        self.assertEqual((scene.runon, scene.wrap, scene.guards["long"]), ("copy", {"dp", "index"}, []))
        self.assertEqual(sound.order, [0x048008, 0x048000, 0x0485E1, 0x048608, 0x04861E, 0x04864E, 0x04816F,
                                            0x048107, 0x048004])


class CycleTableTest(unittest.TestCase):
    """The generator's cycle and internal-cycle counts (static part plus the
    index cycle the generated code adds with 16-bit index registers) against
    the battle program's instruction tables, M = 1 X = 0 unless a row says
    otherwise, D's low byte 0, branches not taken."""

    @staticmethod
    def counts(code, m=1, x=0):
        mnem, mode, _ = isa.OPCODES[code]
        n = isa.length(code, m, x)
        cyc = isa.static_cycles(code, m, x)
        internal = isa.internal_cycles(code, m, x, n)
        reads_indexed = (mode in (isa.ABSX, isa.ABSY) and mnem not in ("STA", "STZ") and mnem not in isa.RMW) or \
            (mode == isa.DPINDY and mnem != "STA")
        if reads_indexed and not x:
            cyc += 1
            internal += 1
        return n, cyc, internal

    def test_instruction_tables(self):
        rows = [
            # (opcode, m, x, bytes, cycles, internal)
            (0xA9, 1, 0, 2, 2, 0), (0xC9, 1, 0, 2, 2, 0), (0x29, 1, 0, 2, 2, 0),       # LDA/CMP/AND #8
            (0xA2, 1, 0, 3, 3, 0), (0xA0, 1, 0, 3, 3, 0), (0x69, 0, 0, 3, 3, 0),       # LDX/LDY #16, ADC #16
            (0xA5, 1, 0, 2, 3, 0), (0x85, 1, 0, 2, 3, 0), (0xA5, 0, 0, 2, 4, 0),       # dp 8 / 16
            (0x86, 1, 0, 2, 4, 0), (0xA6, 1, 0, 2, 4, 0),                              # STX/LDX dp, X = 0
            (0xE6, 1, 0, 2, 5, 1), (0xE6, 0, 0, 2, 7, 1), (0xC6, 0, 0, 2, 7, 1),       # INC/DEC dp 8 / 16
            (0xAD, 1, 0, 3, 4, 0), (0x8D, 1, 0, 3, 4, 0),                              # abs 8
            (0xBD, 1, 0, 3, 5, 1), (0x9D, 1, 0, 3, 5, 1), (0xB9, 1, 0, 3, 5, 1),       # abs,X / abs,Y 8
            (0xBD, 0, 0, 3, 6, 1), (0x9D, 0, 0, 3, 6, 1),                              # abs,X 16
            (0xBF, 1, 0, 4, 5, 0), (0x7F, 1, 0, 4, 5, 0),                              # long,X 8
            (0xB2, 1, 0, 2, 5, 0), (0x92, 1, 0, 2, 5, 0),                              # (dp) 8
            (0xB1, 1, 0, 2, 6, 1), (0x91, 1, 0, 2, 6, 1),                              # (dp),Y 8
            (0xC8, 1, 0, 1, 2, 1), (0xCA, 1, 0, 1, 2, 1), (0xA8, 1, 0, 1, 2, 1),       # INY DEX TAY
            (0x0A, 1, 0, 1, 2, 1), (0x4A, 1, 0, 1, 2, 1), (0x1A, 1, 0, 1, 2, 1),       # ASL LSR INC A
            (0x18, 1, 0, 1, 2, 1), (0xAA, 1, 0, 1, 2, 1),                              # CLC TAX
            (0xEB, 1, 0, 1, 3, 2),                                                     # XBA
            (0xC2, 1, 0, 2, 3, 1), (0xE2, 1, 0, 2, 3, 1),                              # REP SEP
            (0x48, 1, 0, 1, 3, 1), (0x8B, 1, 0, 1, 3, 1), (0x4B, 1, 0, 1, 3, 1),       # PHA PHB PHK
            (0x08, 1, 0, 1, 3, 1), (0xDA, 1, 0, 1, 4, 1), (0x5A, 1, 0, 1, 4, 1),       # PHP PHX PHY
            (0x68, 1, 0, 1, 4, 2), (0xAB, 1, 0, 1, 4, 2),                              # PLA PLB
            (0xFA, 1, 0, 1, 5, 2), (0x7A, 1, 0, 1, 5, 2),                              # PLX PLY
            (0xD0, 1, 0, 2, 2, 0), (0x30, 1, 0, 2, 2, 0),                              # BNE BMI not taken
            (0x80, 1, 0, 2, 3, 1), (0x4C, 1, 0, 3, 3, 0),                              # BRA, JMP abs
            (0x20, 1, 0, 3, 6, 1), (0x22, 1, 0, 4, 8, 1),                              # JSR, JSL
            (0x60, 1, 0, 1, 6, 3), (0x6B, 1, 0, 1, 6, 2),                              # RTS, RTL
            (0x95, 1, 0, 2, 4, 1),                                                     # STA dp,X
            # The forms the service and display units add.
            (0x95, 0, 0, 2, 5, 1), (0xB5, 0, 0, 2, 5, 1),                              # dp,X 16
            (0xF6, 1, 0, 2, 6, 2),                                                     # INC dp,X 8
            (0xEE, 1, 0, 3, 6, 1), (0x0E, 1, 0, 3, 6, 1),                              # INC/ASL abs 8
            (0xAD, 0, 0, 3, 5, 0), (0x8D, 0, 0, 3, 5, 0),                              # abs 16
            (0xAF, 1, 0, 4, 5, 0), (0x8F, 0, 0, 4, 6, 0), (0xBF, 0, 0, 4, 6, 0),       # long 8 / 16, long,X 16
            (0x78, 1, 0, 1, 2, 1), (0xE8, 1, 0, 1, 2, 1), (0x9B, 1, 0, 1, 2, 1),       # SEI INX TXY
            (0x28, 1, 0, 1, 4, 2), (0x2B, 1, 0, 1, 5, 2),                              # PLP, PLD
            (0x5C, 1, 0, 4, 4, 0),                                                     # JML long
            # The forms the list, group and grid units add.
            (0x8A, 1, 0, 1, 2, 1), (0x98, 1, 0, 1, 2, 1), (0x7B, 1, 0, 1, 2, 1),       # TXA TYA TDC
            (0x3A, 1, 0, 1, 2, 1), (0x2A, 1, 0, 1, 2, 1), (0x38, 1, 0, 1, 2, 1),       # DEC A, ROL A, SEC
            (0x89, 1, 0, 2, 2, 0), (0x29, 0, 0, 3, 3, 0),                              # BIT #8, AND #16
            (0x64, 1, 0, 2, 3, 0), (0x9C, 1, 0, 3, 4, 0), (0x9E, 1, 0, 3, 5, 1),       # STZ dp, abs, abs,X
            (0x05, 1, 0, 2, 3, 0), (0xED, 1, 0, 3, 4, 0), (0x65, 0, 0, 2, 4, 0),       # ORA dp, SBC abs, ADC dp 16
            (0xF9, 0, 0, 3, 6, 1), (0xB9, 0, 0, 3, 6, 1),                              # SBC/LDA abs,Y 16
            (0x72, 1, 0, 2, 5, 0), (0xD1, 1, 0, 2, 6, 1), (0x9F, 1, 0, 4, 5, 0),       # ADC (dp), CMP (dp),Y, STA long,X
            (0xA4, 1, 0, 2, 4, 0), (0x84, 1, 0, 2, 4, 0), (0xE4, 1, 0, 2, 4, 0),       # LDY/STY/CPX dp, X = 0
            (0xCE, 1, 0, 3, 6, 1), (0xC6, 1, 0, 2, 5, 1),                              # DEC abs, dp 8
        ]
        for code, m, x, n, cyc, internal in rows:
            with self.subTest("%s %s m%d" % (isa.OPCODES[code][0], isa.MODE_NAMES[isa.OPCODES[code][1]], m)):
                self.assertEqual(self.counts(code, m, x), (n, cyc, internal))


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

    def test_title_image_by_header_and_entry_bytes(self):
        """With no digest pinned, the header and the configured entry bytes tell the image."""
        cfg = parse("rom map=lorom size=65536\nexpect 01:8004 20 07 81 6B\n")
        self.assertEqual(cfg.expects[0][:2], (0x018004, bytes([0x20, 0x07, 0x81, 0x6B])))

        def image(entry=(0x20, 0x07, 0x81, 0x6B), mode=0x20, checksum=True):
            data = bytearray(lorom(2, {0x018004: list(entry)}))
            data[0x7FC0 + 21] = mode
            data[0x7FDC:0x7FE0] = bytes([0xFF, 0xFF, 0, 0])
            total = sum(data) & 0xFFFF
            if not checksum:
                total ^= 1
            data[0x7FDC:0x7FE0] = bytes([~total & 0xFF, (~total >> 8) & 0xFF, total & 0xFF, total >> 8])
            return rommod.RomImage(bytes(data), False)

        self.assertEqual(rommod.title_image_problems(image(), cfg), [])
        self.assertEqual(rommod.title_image_problems(image(mode=0x30), cfg), [])
        cases = [(image(mode=0x21), "map mode byte is $21"),
                 (image(checksum=False), "header checksum is"),
                 (image(entry=(0x20, 0x07, 0x81, 0x60)), "$01:8004 holds 20 07 81 60, expected 20 07 81 6B")]
        for img, msg in cases:
            with self.subTest(msg=msg):
                problems = rommod.title_image_problems(img, cfg)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(msg, problems[0])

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

    def test_a_call_site_checks_the_mode_the_callee_returns_in(self):
        # JSR $9000; LDA #$01; RTS: the call site tests the mode once, so
        # the LDA after it is built for the known mode without a check of
        # its own; after a PLP the guess at the call is what is tested.
        cases = [
            ("known", [0x20, 0x00, 0x90, 0xA9, 0x01, 0x60], 0x018000, 0x018003, (1, 0)),
            ("after PLP", [0x08, 0x28, 0x20, 0x00, 0x90, 0xA9, 0x01, 0x60], 0x018002, 0x018005, (1, 0)),
            ("after REP", [0xC2, 0x20, 0x22, 0x00, 0x90, 0x01, 0xA9, 0x01, 0x00, 0x60], 0x018002, 0x018006, (0, 0)),
        ]
        for name, code, site, after, mode in cases:
            with self.subTest(name):
                r = self.routine({0x018000: code})
                self.assertEqual(r.insns[site].mode_after_call, mode)
                self.assertFalse(r.insns[after].check_m)
                self.assertEqual(r.states[after][:2], mode)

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

    def test_handover_at_the_entry_itself_decodes_nothing_after_it(self):
        r = self.routine({0x018000: [0xEA, 0xEA, 0x60]}, "  handover 01:8000\n")
        self.assertEqual(sorted(r.insns), [0x018000])
        self.assertEqual(r.insns[0x018000].succ, [])

    def test_overlapping_decode_is_refused(self):
        # A branch into the middle of LDA #$EAEA (16-bit).
        with self.assertRaises(WalkError):
            self.routine({0x018000: [0xC2, 0x20, 0xF0, 0x01, 0xA9, 0xEA, 0xEA, 0x60]})


class RunOnTest(unittest.TestCase):
    """Falling into another entry's start: a tail jump, or under `runon copy`
    that routine copied in, branches back to it included."""
    # $8000: NOP NOP NOP; $8003 (an entry): DEX, BNE $8003, RTL.
    RUNON = {0x018000: [0xEA, 0xEA, 0xEA, 0xCA, 0xD0, 0xFD, 0x6B]}

    def routine(self, code, rule, extra=""):
        rom = rommod.RomImage(lorom(2, code), False)
        c = parse(UNIT + "  runon %s\n" % rule + extra + "entry 01:8000 M1X0\n")
        return walk(rom, c, c.entries[0x018000], 2)

    def test_fall_through_into_another_entry(self):
        for rule, inside in (("tail", False), ("copy", True)):
            with self.subTest(rule=rule):
                r = self.routine(self.RUNON, rule, "entry 01:8003 M1X0\n")
                self.assertEqual(0x018003 in r.insns, inside)
                self.assertEqual(0x018003 in r.exits, not inside)
                if inside:
                    self.assertEqual(r.exits, set())  # the branch back stays in the copy
                    self.assertEqual(r.insns[0x018004].succ, [0x018006, 0x018003])

    def test_jumps_to_an_entry_stay_tail_jumps(self):
        cases = [
            ("JMP", [0x4C, 0x03, 0x80]),
            ("BRA", [0x80, 0x01, 0xEA]),
            ("BRL", [0x82, 0x00, 0x00]),
        ]
        for name, jump in cases:
            with self.subTest(name):
                r = self.routine({0x018000: jump + [0xCA, 0x6B]}, "copy", "entry 01:8003 M1X0\n")
                self.assertEqual(r.exits, {0x018003})
                self.assertNotIn(0x018003, r.insns)

    def test_a_jump_into_the_own_copy_is_local_under_jump_local(self):
        # $8000: a jump to $8007 (an entry), then code that falls into $8007:
        # DEX, BNE $8007, RTL. Under `jump local` the jump goes on in the copy
        # the fall-through made; under the default it is a tail jump, the
        # copy is made all the same.
        cases = [
            ("JMP", [0x4C, 0x07, 0x80, 0xEA]),
            ("BRA", [0x80, 0x03, 0xEA, 0xEA]),
            ("BRL", [0x82, 0x02, 0x00, 0xEA]),
        ]
        for name, jump in cases:
            for rule, local in (("  jump local\n", True), ("", False)):
                with self.subTest(name, local=local):
                    code = {0x018000: [0xB0, 0x04] + jump + [0xEA, 0xCA, 0xD0, 0xFD, 0x6B]}
                    r = self.routine(code, "copy", rule + "entry 01:8007 M1X0\n")
                    self.assertIn(0x018007, r.insns)  # the copy
                    self.assertEqual(r.exits, set() if local else {0x018007})
                    jumped = r.insns[0x018002]
                    self.assertEqual(jumped.succ, [0x018007])

    def test_a_jump_to_a_start_without_a_copy_stays_a_tail_jump(self):
        # The jump alone reaches $8003: nothing falls into it, so there is no
        # copy to go on in, whatever the rule; without `runon copy` no jump
        # is ever local.
        for runon, rule in (("copy", "  jump local\n"), ("tail", "  jump local\n"), ("copy", "")):
            with self.subTest(runon=runon, rule=rule):
                r = self.routine({0x018000: [0x4C, 0x03, 0x80, 0xCA, 0x6B]}, runon, rule + "entry 01:8003 M1X0\n")
                self.assertEqual(r.exits, {0x018003})
                self.assertNotIn(0x018003, r.insns)
        # Falling in without `runon copy` is a tail jump too, so a jump
        # there is one as well.
        r = self.routine({0x018000: [0xB0, 0x03, 0x4C, 0x06, 0x80, 0xEA, 0xCA, 0x6B]}, "tail",
                         "  jump local\nentry 01:8006 M1X0\n")
        self.assertEqual(r.exits, {0x018006})

    def test_a_record_without_entries_is_never_copied(self):
        # Falling into, branching to and jumping to $8003 (a record) all leave
        # the routine there, whatever the run-on rule; the code there is not
        # decoded into this routine.
        cases = [
            ("fall", self.RUNON),
            ("branch", {0x018000: [0xF0, 0x01, 0x6B, 0xCA, 0x6B]}),
            ("jump", {0x018000: [0x4C, 0x03, 0x80, 0xCA, 0x6B]}),
        ]
        for name, code in cases:
            for rule in ("tail", "copy"):
                with self.subTest(name, rule=rule):
                    r = self.routine(code, rule, "record 01:8003\n")
                    self.assertEqual(r.exits, {0x018003})
                    self.assertFalse(any(a >= 0x018003 for a in r.insns))

    def test_a_branch_alone_copies_nothing(self):
        # BEQ $8005 (an entry); the fall-through path returns.
        r = self.routine({0x018000: [0xF0, 0x03, 0x6B, 0xEA, 0xEA, 0xCA, 0x6B]}, "copy", "entry 01:8005 M1X0\n")
        self.assertEqual(r.exits, {0x018005})


class BranchTailTest(unittest.TestCase):
    """Under `runon copy` a routine runs on into a copy of the entry it falls
    into, while its BRA and its taken conditional branches to other entries
    stay tail jumps: the branch's cycles, the taken cycle, then the target."""
    # $8000 DEC A; BMI $8010; NOP; then $8004 (an entry) INX; BRA $8010;
    # $8010 (an entry) DEX; RTS.
    CODE = {0x018000: [0x3A, 0x30, 0x0D, 0xEA, 0xE8, 0x80, 0x09], 0x018010: [0xCA, 0x60]}

    def config(self):
        return parse("unit u 01:8000-01:8FFF\n  guard stack 1FFB-6004\n  runon copy\n"
                     "entry 01:8000 M1X0\nentry 01:8004 M1X0\nentry 01:8010 M1X0\n")

    def test_walk_copies_the_run_on_and_leaves_by_the_branches(self):
        c = self.config()
        rom = rommod.RomImage(lorom(2, self.CODE), False)
        r = walk(rom, c, c.entries[0x018000], 2)
        self.assertEqual(sorted(r.insns), [0x018000, 0x018001, 0x018003, 0x018004, 0x018005])
        self.assertEqual(r.exits, {0x018010})
        r = walk(rom, c, c.entries[0x018004], 2)
        self.assertEqual(sorted(r.insns), [0x018004, 0x018005])
        self.assertEqual(r.exits, {0x018010})

    def test_emitted_branches_are_tail_calls_with_the_taken_cycle(self):
        c = self.config()
        rom = rommod.RomImage(lorom(2, self.CODE), False)
        text, _ = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"}).unit_source("f.h")
        start = text.index("int bank_01_8000_M1X0(")
        src = text[start:text.index("\n}\n", start)]
        self.assertIn("if (cpu->n) { rc_extra(cpu); goto X_8010; }", src)
        self.assertIn("X_8010:\n  return ce_tail(cpu, &f_, bank_01_8010_M1X0);", src)
        self.assertIn("RC_BEGIN(0x8004); /* INX", src)  # the run-on copy is this routine's own code
        self.assertNotIn("bank_01_8004_M1X0(cpu)", src)
        self.assertEqual(src.count("RC_HANDOVER_NOW(0x8010)"), 0)


class WalkBoundTest(unittest.TestCase):
    """An entry's instruction count and span bind its walk."""
    # $8000 LDA #1; BEQ $8005; INX; RTS; $8005 DEX; RTS: 6 instructions.
    CODE = {0x018000: [0xA9, 0x01, 0xF0, 0x02, 0xE8, 0x60, 0xCA, 0x60]}

    def walk_with(self, opts):
        rom = rommod.RomImage(lorom(2, self.CODE), False)
        c = parse(UNIT + "entry 01:8000 M1X0 %s\n" % opts)
        return walk(rom, c, c.entries[0x018000], 2)

    def test_bounds(self):
        cases = [
            ("insns=6 span=01:8000-01:8007", None),
            ("insns=6", None),
            ("span=01:8000-8007", None),
            ("insns=5 span=01:8000-01:8007", "6 instructions $018000-$018007, its bound is 5 instructions"),
            ("insns=6 span=01:8000-01:8006", "its bound is 6 instructions, $018000-$018006"),
            ("span=01:7FFF-01:8007", "its bound is $017FFF-$018007"),
        ]
        for opts, err in cases:
            with self.subTest(opts):
                if err is None:
                    self.assertEqual(len(self.walk_with(opts).insns), 6)
                else:
                    with self.assertRaises(WalkError) as cm:
                        self.walk_with(opts)
                    self.assertIn(err, str(cm.exception))
                    self.assertIn("routine $018000", str(cm.exception))

    def test_bad_bounds_are_configuration_errors(self):
        for opts, msg in (("insns=0", "bad instruction count"), ("insns=x", "bad instruction count"),
                          ("span=02:8000-02:8007", "bad span"), ("span=01:8007-01:8000", "bad span")):
            with self.subTest(opts):
                with self.assertRaises(cfgmod.ConfigError) as cm:
                    parse(UNIT + "entry 01:8000 M1X0 %s\n" % opts)
                self.assertIn(msg, cm.exception.message)


class AfterCallCopyTest(unittest.TestCase):
    """Under `aftercall copy` a callee known to return in another mode is
    followed by a copy of the code after the call made for that mode, which
    joins the routine's own code where the two agree on the mode."""

    def source(self, callee, rule):
        # $8000: JSR $9000; SEP #$20; LDA #$01; RTS
        code = {0x018000: [0x20, 0x00, 0x90, 0xE2, 0x20, 0xA9, 0x01, 0x60], 0x019000: callee}
        rom = rommod.RomImage(lorom(2, code), False)
        c = parse("unit u 01:8000-01:9FFF\n  guard stack 1FFB-6004\n" + rule +
                  "entry 01:8000 M1X0\nentry 01:9000 M1X0\n")
        em = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"})
        text, _ = em.unit_source("f.h")
        start = text.index("int bank_01_8000_M1X0")
        return text[start:text.index("\n}\n", start)], em.manifest

    def test_copies_follow_the_modes_the_callee_returns_in(self):
        cases = [
            # (what, callee, rule, copy made)
            ("16-bit accumulator back", [0xC2, 0x20, 0x60], "  aftercall copy\n", True),
            ("either mode back, by two RTS", [0xF0, 0x03, 0xC2, 0x20, 0x60, 0x60], "  aftercall copy\n", True),
            ("one RTS reached in either mode", [0xF0, 0x02, 0xC2, 0x20, 0x60], "  aftercall copy\n", False),
            ("the call's own mode back", [0x60], "  aftercall copy\n", False),
            ("a mode not known at its RTS", [0x08, 0xC2, 0x20, 0x28, 0x60], "  aftercall copy\n", False),
            ("the default rule", [0xC2, 0x20, 0x60], "", False),
        ]
        for what, callee, rule, copied in cases:
            with self.subTest(what):
                src, manifest = self.source(callee, rule)
                self.assertIn("RC_HANDOVER(0x8003)", src)  # any other mode still hands over
                self.assertEqual("case 0: goto C0_8003;" in src, copied, src)
                self.assertEqual("  after-call 01:8003 M0X0" in manifest, copied, manifest)
                if copied:
                    copy = src[src.index("C0_8003:"):]
                    # SEP #$20 made for M = 0, then on in the routine's own LDA.
                    self.assertIn("SEP #8 E2 20", copy)
                    self.assertIn("goto L_8005;", copy)
                    self.assertIn("L_8005:", src)


class EmitTest(unittest.TestCase):
    """The operand guards by kind, the wrap rule, the call-site records and the
    alias wrapper, in the emitted source of one-routine units."""

    def source(self, code, rules, entry_mode=2):
        rom = rommod.RomImage(lorom(2, {**code, 0x019000: [0x6B]}), False)
        c = parse("unit u 01:8000-01:9FFF\n  guard stack 1FFB-6004\n" + rules +
                  "  alias-all\nentry 01:8000 %s\nentry 01:9000 M1X0\n" % cfgmod.MODE_NAMES[entry_mode])
        text, _ = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"}).unit_source("f.h")
        start = text.index("int bank_01_8000_")
        return text[start:text.index("\n}\n", start)]

    @staticmethod
    def guard_lines(src):
        return [ln for ln in src.splitlines() if "RC_HANDOVER_NOW" in ln and "RC_FORCE_HANDOVER" not in ln and
                "cpu->m" not in ln and "cpu->x" not in ln]

    def test_guard_kinds_by_addressing_form(self):
        # (instruction bytes, 16-bit A, the unit rule that guards it)
        forms = [
            ("LDA abs", [0xAD, 0x00, 0x21], "abs"),
            ("LDA abs,X", [0xBD, 0x00, 0x21], "index"),
            ("LDA abs,Y", [0xB9, 0x00, 0x21], "index"),
            ("LDA long", [0xAF, 0x00, 0x21, 0x00], "long"),
            ("LDA long,X", [0xBF, 0x00, 0x21, 0x00], "index"),
            ("LDA (dp),Y", [0xB1, 0x10], "index"),
            ("LDA [dp]", [0xA7, 0x10], "index"),
            ("LDA (sr,S),Y", [0xB3, 0x01], "index"),
        ]
        for name, bs, kind in forms:
            for given in ("abs", "long", "index"):
                with self.subTest(form=name, guard=given):
                    src = self.source({0x018000: bs + [0x6B]}, "  guard %s 2000-5FFF\n" % given)
                    io = [ln for ln in self.guard_lines(src) if "RC_SYS" in ln]
                    self.assertEqual(len(io), 1 if given == kind else 0, src)

    def test_pointer_bounds_and_constant_addresses(self):
        # The pointer bytes must lie in the first 8 KiB: two of them for the
        # (dp) forms, three for the [dp] forms. A plain absolute or long
        # operand outside the guarded window carries no test at all.
        cases = [
            ("(dp)", [0xB2, 0x10], "", "base > 0x1FFE"),
            ("(dp),Y", [0xB1, 0x10], "", "base > 0x1FFE"),
            ("(dp,X)", [0xA1, 0x10], "", "base > 0x1FFE"),
            ("[dp]", [0xA7, 0x10], "", "base > 0x1FFD"),
            ("[dp],Y", [0xB7, 0x10], "", "base > 0x1FFD"),
            ("abs below", [0xAD, 0xFF, 0x1F], "  guard abs 2000-5FFF\n", None),
            ("abs inside", [0xAD, 0x00, 0x20], "  guard abs 2000-5FFF\n", "RC_SYS(ea)"),
            ("16-bit abs at $1FFF", [0xC2, 0x20, 0xAD, 0xFF, 0x1F], "  guard abs 2000-5FFF\n", "RC_SYS(hi)"),
            ("abs above", [0xAD, 0x00, 0x60], "  guard abs 2000-5FFF\n", None),
            ("long into bank $7E", [0xAF, 0x00, 0x21, 0x7E], "  guard long 2000-5FFF\n", None),
            ("long below", [0xAF, 0x44, 0x01, 0x00], "  guard long 2000-5FFF\n", None),
            ("long into bank $80", [0xAF, 0x00, 0x21, 0x80], "  guard long 2000-5FFF\n", "RC_SYS(ea)"),
        ]
        for name, bs, rules, want in cases:
            with self.subTest(name):
                src = self.source({0x018000: bs + [0x6B]}, rules)
                lines = [ln for ln in self.guard_lines(src) if "RC_STACK_GUARD" not in ln]
                if want is None:
                    self.assertEqual(lines, [], src)
                else:
                    self.assertTrue(any(want in ln for ln in lines), src)

    def test_word_guards_and_the_wrap_rule(self):
        rep = [0xC2, 0x20]
        cases = [
            # (bytes, rules, bail tests expected in the one guard line)
            ("8-bit dp", [0xA5, 0x10], "  guard dp 2000-5FFF\n  guard wrap dp\n", ["RC_RANGE(ea,"]),
            ("8-bit dp RMW", [0xE6, 0x10], "  guard dp 2000-5FFF\n", ["RC_RANGE(ea,"]),
            ("16-bit dp", rep + [0xA5, 0x10], "  guard dp 2000-5FFF\n", ["RC_RANGE(ea,", "RC_RANGE(hi,"]),
            ("16-bit dp, wrap", rep + [0xA5, 0x10], "  guard dp 2000-5FFF\n  guard wrap dp\n",
             ["RC_RANGE(ea,", "RC_RANGE(hi,", "(uint16_t)(ea) == 0xFFFF"]),
            ("16-bit abs,X, wrap", rep + [0xBD, 0x00, 0x21], "  guard index 2000-5FFF\n  guard wrap index\n",
             ["(uint16_t)(ea)", "(uint16_t)(hi)", "(uint16_t)(ea) == 0xFFFF"]),
            ("16-bit abs, wrap index", rep + [0xAD, 0xFF, 0xFF], "  guard wrap index\n", []),
            # long,X from a bank with bit 6 set: the 24-bit effective address is
            # tested, so $7F:FFF0 + $2010 (reaching $80:2000) hands over.
            ("long,X from bank $7F", [0xBF, 0xF0, 0xFF, 0x7F], "  guard index 2000-5FFF\n",
             ["RC_SYS(ea) && (RC_RANGE((uint16_t)(ea)"]),
            # A 16-bit abs,X store tests its second byte too ($1FFF + 1 = $2000).
            ("16-bit abs,X store", rep + [0x9D, 0xFF, 0x1F], "  guard index 2000-5FFF\n",
             ["(uint16_t)(ea)", "RC_SYS(hi) && (RC_RANGE((uint16_t)(hi)"]),
            ("PEI", [0xD4, 0x10], "  guard dp 2000-5FFF\n  guard wrap dp\n",
             ["RC_RANGE(ea,", "RC_RANGE(hi,", "(uint16_t)(ea) == 0xFFFF"]),
        ]
        for name, bs, rules, tests in cases:
            with self.subTest(name):
                src = self.source({0x018000: bs + [0x6B]}, rules)
                lines = [ln for ln in self.guard_lines(src) if "RC_STACK_GUARD" not in ln and "if (" in ln]
                if not tests:
                    self.assertEqual(lines, [], src)
                    continue
                self.assertEqual(len(lines), 1, src)
                for t in tests:
                    self.assertIn(t, lines[0])
                self.assertEqual(lines[0].count("||") + 1, len(tests), lines[0])

    def test_plain_absolute_words_in_one_bank(self):
        # A 16-bit plain absolute operand below $FFFF has its high byte in the
        # same bank: the same-bank accessors, with hi the next offset of DB's
        # bank. A word at $FFFF goes on in the next bank and an indexed word
        # may cross: both keep the general word accessors.
        rep = [0xC2, 0x20]
        cases = [
            ("LDA abs", rep + [0xAD, 0x10, 0x21], "rc_rd16b(cpu, ea)", "hi = (uint32_t)cpu->DB << 16 | 0x2111;"),
            ("STA abs", rep + [0x8D, 0xFE, 0xFF], "rc_wr16b(cpu, ea,", "hi = (uint32_t)cpu->DB << 16 | 0xFFFF;"),
            ("INC abs", rep + [0xEE, 0x10, 0x21], "rc_rmw16b_read(cpu, ea, &v0_)", None),
            ("LDA abs at $FFFF", rep + [0xAD, 0xFF, 0xFF], "rc_rd16(cpu, ea, hi)", "hi = rc_next24(ea);"),
            ("STA abs at $FFFF", rep + [0x8D, 0xFF, 0xFF], "rc_wr16(cpu, ea, hi,", "hi = rc_next24(ea);"),
            ("INC abs at $FFFF", rep + [0xEE, 0xFF, 0xFF], "rc_rmw16_read(cpu, ea, hi, &v0_)", None),
            ("LDA abs,X", rep + [0xBD, 0x10, 0x21], "rc_rd16(cpu, ea, hi)", None),
            ("8-bit LDA abs", [0xAD, 0x10, 0x21], "rc_rd8(cpu, ea)", "hi = rc_next24(ea);"),
        ]
        for name, bs, access, hi in cases:
            with self.subTest(name):
                src = self.source({0x018000: bs + [0x6B]}, "")
                self.assertIn(access, src)
                if hi:
                    self.assertIn(hi, src)
                if "at $FFFF" in name or "," in name.split()[-1] or name.startswith("8-bit"):
                    self.assertNotIn("16b", src)

    @staticmethod
    def guard_fires(line, ea):
        """Evaluates an emitted `if (...) RC_HANDOVER_NOW(...)` guard for the effective
        address ea (hi is the next byte's 24-bit address)."""
        cond = line.strip()[len("if ("):line.strip().index(") RC_HANDOVER_NOW(")]
        cond = re.sub(r"RC_RANGE\(", "rc_range(", cond)
        cond = re.sub(r"RC_SYS\(", "rc_sys(", cond)
        cond = cond.replace("(uint16_t)", "u16").replace("||", " or ").replace("&&", " and ")
        env = {"rc_range": lambda v, lo, hi: ((v - lo) & 0xFFFF) <= ((hi - lo) & 0xFFFF),
               "rc_sys": lambda a: (a & 0x400000) == 0, "u16": lambda v: v & 0xFFFF,
               "ea": ea, "hi": (ea + 1) & 0xFFFFFF}
        return bool(eval(cond, env))

    def test_long_x_by_its_sum_alone(self):
        # LDA long,X with the operand and X of each case: under `guard
        # longx-sum` the 16-bit sum decides, whatever bank the sum lies in;
        # without it a bank with bit 6 set never hands over.
        rep = [0xC2, 0x20]
        cases = [
            # (name, 16-bit A, operand, X, hands over with the option, without it)
            ("bank $7E into the window", False, 0x7E1FF0, 0x0010, True, False),
            ("bank $7E below the window", False, 0x7E1FF0, 0x000F, False, False),
            ("bank $7E above the window", False, 0x7E5FF0, 0x0010, False, False),
            ("bank $7E at the window's top", False, 0x7E5FF0, 0x000F, True, False),
            ("bank $00 into the window", False, 0x001FF0, 0x0010, True, True),
            ("bank $C0 into the window", False, 0xC04000, 0x0000, True, False),
            ("sum carries into bank $7F at $0000", False, 0x7EFFFF, 0x0001, False, False),
            ("sum carries into bank $7F's window", False, 0x7EF000, 0x3000, True, False),
            ("word whose second byte enters the window", True, 0x7E1FFF, 0x0000, True, False),
            ("word at a sum of $FFFF", True, 0x7EFFF0, 0x000F, True, False),
            ("word at a sum of $FFFE", True, 0x7EFFF0, 0x000E, False, False),
            ("word below the window", True, 0x7E1FF0, 0x000D, False, False),
        ]
        for name, wide, op, x, with_opt, without in cases:
            for rules, want in (("  guard index 2000-5FFF\n  guard longx-sum\n", with_opt),
                                ("  guard index 2000-5FFF\n", without)):
                with self.subTest(name, rules=rules):
                    ins = [0xBF, op & 0xFF, (op >> 8) & 0xFF, op >> 16]
                    src = self.source({0x018000: (rep if wide else []) + ins + [0x6B]}, rules)
                    lines = [ln for ln in self.guard_lines(src) if "RC_STACK_GUARD" not in ln and "if (" in ln]
                    self.assertEqual(len(lines), 1, src)
                    self.assertEqual(self.guard_fires(lines[0], (op + x) & 0xFFFFFF), want, lines[0])

    def test_long_x_sum_rule_in_a_rule_set_only(self):
        c = parse("unit u 01:8000-01:9FFF\n  guard index 2000-5FFF\n  guard index 2000-5FFF set=s\n"
                  "  guard longx-sum set=s\n")
        self.assertNotIn("longx-sum", c.units[0].wrap)
        self.assertIn("longx-sum", c.units[0].guard_sets["s"][1])
        for bad in ("  guard longx-sum 2000-5FFF\n", "  guard longx-sum 2000-5FFF set=s\n"):
            with self.subTest(bad):
                with self.assertRaises(cfgmod.ConfigError) as e:
                    parse("unit u 01:8000-01:9FFF\n" + bad)
                self.assertIn("takes no range", e.exception.message)

    def test_constant_word_at_ffff_under_the_abs_wrap_rule(self):
        # (bytes, rules, whether the instruction always hands over)
        rep = [0xC2, 0x20]
        cases = [
            ("16-bit LDA $FFFF", rep + [0xAD, 0xFF, 0xFF], "  guard wrap abs\n", True),
            ("16-bit STA $FFFF", rep + [0x8D, 0xFF, 0xFF], "  guard wrap abs\n", True),
            ("16-bit STZ $FFFF", rep + [0x9C, 0xFF, 0xFF], "  guard wrap abs\n", True),
            ("16-bit LDA $FFFE", rep + [0xAD, 0xFE, 0xFF], "  guard wrap abs\n", False),
            ("8-bit LDA $FFFF", [0xAD, 0xFF, 0xFF], "  guard wrap abs\n", False),
            ("16-bit LDA $FFFF, no rule", rep + [0xAD, 0xFF, 0xFF], "  guard wrap index\n", False),
            ("16-bit LDA $FFF0,X", rep + [0xBD, 0xF0, 0xFF], "  guard wrap abs\n", False),
            ("16-bit LDA long $7EFFFF", rep + [0xAF, 0xFF, 0xFF, 0x7E], "  guard wrap abs\n", False),
        ]
        for name, bs, rules, handovers in cases:
            with self.subTest(name):
                src = self.source({0x018000: bs + [0x6B]}, rules)
                fixed = [ln for ln in src.splitlines() if "word at $FFFF" in ln]
                self.assertEqual(len(fixed), 1 if handovers else 0, src)
                if handovers:
                    self.assertEqual(fixed[0].strip(), "RC_HANDOVER_NOW(0x%04X); /* word at $FFFF */" % (0x8000 + len(bs) - 3))

    def test_call_sites_record_their_continuation(self):
        # JSL $01:9000 at $8000 (compiled callee); JSR $9000 at $8004 (no entry for M0X0 there).
        src = self.source({0x018000: [0x22, 0x00, 0x90, 0x01, 0x20, 0x00, 0x90, 0x6B]}, "")
        lines = [ln.strip() for ln in src.splitlines()]
        jsl = lines.index("call_continuation_push((uint32_t)pb_ << 16 | 0x8004, (uint16_t)(cpu->S + 3));")
        self.assertIn("bank_01_9000_M1X0(cpu)", lines[jsl + 1])
        self.assertEqual(lines[jsl + 3], "call_continuation_pop();")
        jsr = lines.index("call_continuation_push(RC_PC24(0x8007), (uint16_t)(cpu->S + 2));")
        self.assertEqual(lines[jsr + 3], "call_continuation_pop();")
        self.assertLess(jsl, jsr)

    def test_a_tail_jump_after_a_call_stays_one(self):
        # JSR $9000; JMP $9000 (an M1X0 entry): the call site tests the mode
        # the callee came back in and hands over at the JMP unless it is the
        # call's; the JMP is a tail jump into the entry for that mode.
        src = self.source({0x018000: [0x20, 0x00, 0x90, 0x4C, 0x00, 0x90]}, "")
        lines = [ln.strip() for ln in src.splitlines()]
        pop = lines.index("call_continuation_pop();")
        self.assertEqual(lines[pop + 2], "if (RC_MODE() != 2 || cpu->e) { RC_HANDOVER(0x8003); }")
        self.assertIn("return ce_tail(cpu, &f_, bank_01_9000_M1X0);", lines)
        self.assertFalse([ln for ln in lines if ln.startswith("RC_HANDOVER_NOW(0x9000)")], src)

    def test_exits_into_configured_units_hand_over_only_when_asked(self):
        # Unit u holds $01:8000-$8FFF, unit v $01:9000-$9FFF (an M1X0 entry at
        # $9000, a record at $9100, a fixed hand-over at $9200); $A000 lies in
        # no unit. The routine at $8000 (built for M1X0, or M0X0) leaves by
        # one JMP, after a PLP where the case says so.
        jmp = {"v entry": [0x4C, 0x00, 0x90], "v record": [0x4C, 0x00, 0x91],
               "v hand-over": [0x4C, 0x00, 0x92], "v middle": [0x4C, 0x50, 0x90], "outside": [0x4C, 0x00, 0xA0]}
        plp = [0x08, 0x28]
        cases = [
            # name, jump, before it, mode, extra rules, result (a stub line or the error's words)
            ("tail jump", "v entry", [], 2, "", "return ce_tail(cpu, &f_, bank_01_9000_M1X0);"),
            ("record", "v record", [], 2, "", "RC_HANDOVER(0x9100);"),
            ("fixed hand-over", "v hand-over", [], 2, "", "RC_HANDOVER(0x9200);"),
            ("outside the units", "outside", [], 2, "", "RC_HANDOVER(0xA000);"),
            ("mode not known", "v entry", plp, 2, "", ["$01:8002", "$01:9000", "the mode there is not known"]),
            ("no entry for the mode", "v entry", [], 0, "", ["$01:8000", "bank_01_9000 has no M0X0 entry"]),
            ("into a routine's middle", "v middle", [], 2, "", ["$01:8000", "$01:9050", "unit v",
                                                                 "no entry or record starts there"]),
            ("asked by target", "v entry", plp, 2, "  tail 01:9000 handover\n", "RC_HANDOVER(0x9000);"),
            ("asked by site", "v middle", [], 2, "  tail 01:8000 handover\n", "RC_HANDOVER(0x9050);"),
        ]
        for name, target, before, mode, extra, want in cases:
            with self.subTest(name):
                rom = rommod.RomImage(lorom(2, {0x018000: before + jmp[target], 0x019000: [0x6B]}), False)
                c = parse("unit u 01:8000-01:8FFF\n  guard stack 1FFB-6004\n" + extra +
                          "unit v 01:9000-01:9FFF\n  handover 01:9200\n"
                          "entry 01:8000 %s\nentry 01:9000 M1X0\nrecord 01:9100\n" % cfgmod.MODE_NAMES[mode])
                em = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"})
                if isinstance(want, list):
                    with self.assertRaises(WalkError) as ctx:
                        em.unit_source("f.h")
                    msg = str(ctx.exception)
                    self.assertIn("routine bank_01_8000_%s" % cfgmod.MODE_NAMES[mode], msg)
                    for words in want:
                        self.assertIn(words, msg)
                    continue
                text, _ = em.unit_source("f.h")
                self.assertIn(want, [ln.strip() for ln in text.splitlines()])

    def test_code_below_the_start_is_entered_at_the_start(self):
        # $8000: a shared tail (DEX, RTL); the entry $8002 jumps back to it.
        rom = rommod.RomImage(lorom(2, {0x018000: [0xCA, 0x6B, 0xE8, 0x4C, 0x00, 0x80]}), False)
        c = parse(UNIT + "entry 01:8002 M1X0\n")
        text, _ = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"}).unit_source("f.h")
        fn = text[text.index("int bank_01_8002_M1X0("):]
        body = [ln.strip() for ln in fn.splitlines()]
        first_step = next(i for i, ln in enumerate(body) if ln.startswith("RC_BEGIN("))
        self.assertIn("goto L_8002;", body[:first_step])
        self.assertEqual(body[first_step], "RC_BEGIN(0x8000); /* DEX imp CA */")
        self.assertIn("L_8002:", body)

    def test_entries_of_one_unit_under_two_rule_sets(self):
        # LDA $2100; PHA; REP #$20; LDA $10; SEP #$20 at $8000, running on into
        # the same code and an RTL at $800A, which $8000 carries a copy of.
        code = [0xAD, 0x00, 0x21, 0x48, 0xC2, 0x20, 0xA5, 0x10, 0xE2, 0x20]
        rom = rommod.RomImage(lorom(2, {0x018000: code + code + [0x6B]}), False)
        c = parse("unit u 01:8000-01:9FFF\n  guard stack 1FFB-6004\n  guard dp 2000-5FFF\n  runon copy\n"
                  "  guard stack 1F00-6004 set=io\n  guard abs 2000-5FFF set=io\n  guard wrap dp set=io\n"
                  "entry 01:8000 M1X0 guards=io\nentry 01:800A M1X0\n")
        text, _ = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"}).unit_source("f.h")
        self.assertIn("static const CeUnitRules kUnitRules = {0x01, 0x1FFB, 0x6004,", text)
        self.assertIn("static const CeUnitRules kUnitRules_io = {0x01, 0x1F00, 0x6004,", text)

        def body(name):
            start = text.index("int %s(" % name)
            return text[start:text.index("\n}\n", start)]
        io, plain = per_instruction(body("bank_01_8000_M1X0")), per_instruction(body("bank_01_800A_M1X0"))
        self.assertIn('RC_PROLOGUE_RULES("bank_01_8000_M1X0", 0x8000, kUnitRules_io);', io)
        self.assertIn('RC_PROLOGUE("bank_01_800A_M1X0", 0x800A);', plain)
        # The io set guards both copies of LDA $2100 and wraps the word at $FFFF,
        # but has no dp range; the unit's own set guards the dp range alone.
        self.assertEqual(io.count("RC_SYS("), 2, io)
        self.assertEqual(io.count("(uint16_t)(ea) == 0xFFFF"), 2, io)
        self.assertEqual(io.count("RC_STACK_GUARD(0x8003, 0x1F00, 0x6004)"), 1, io)
        self.assertEqual(io.count("RC_STACK_GUARD(0x800D, 0x1F00, 0x6004)"), 1, io)
        self.assertEqual(io.count("RC_RANGE(ea, 0x2000"), 0, io)
        self.assertNotIn("RC_SYS(", plain)
        self.assertNotIn("== 0xFFFF", plain)
        self.assertIn("RC_STACK_GUARD(0x800D, 0x1FFB, 0x6004)", plain)
        self.assertEqual(plain.count("RC_RANGE(ea, 0x2000"), 1, plain)

    def test_manifest_of_an_entry(self):
        # $8000 LDA $10 / BEQ $8000 (a loop) / JSR $9000 / MVN / (never reached)
        # and at $8020 a JMP $9000 (tail jump) after a BNE $8030 (a record).
        code = {0x018000: [0xA5, 0x10, 0xF0, 0xFC, 0x20, 0x00, 0x90, 0xD0, 0x17, 0x4C, 0x00, 0x90],
                0x018020: [0x54, 0x7E, 0x7E]}
        code[0x018000][7:9] = [0xD0, 0x27]  # BNE $8030
        rom = rommod.RomImage(lorom(2, {**code, 0x019000: [0x60]}), False)
        c = parse("unit u 01:8000-01:9FFF\n  guard stack 1FFB-6004\n  guard dp 2000-5FFF\n"
                  "entry 01:8000 M1X0\nentry 01:9000 M1X0\nrecord 01:8030\n")
        em = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"})
        em.unit_source("f.h")
        start = em.manifest.index("entry bank_01_8000_M1X0 01:8000 M1X0 unit=u")
        lines = em.manifest[start + 1:em.manifest.index("entry bank_01_9000_M1X0 01:9000 M1X0 unit=u")]
        self.assertEqual(lines, [
            "  pcs 01:8000 01:8002 01:8004 01:8007 01:8009",
            "  guard 01:8000 dp",
            "  guard 01:8004 stack",
            "  call 01:8004 01:9000 compiled:M1X0",
            "  return-mode 01:8007",
            "  exit 01:8007 01:8030 record",
            "  tail 01:8009 01:9000 M1X0",
            "  loop 01:8002",
        ])
        # Constant operands: LDA $2100 (absolute) and STA $7E:1234 (long).
        rom2 = rommod.RomImage(lorom(2, {0x018000: [0xAD, 0x00, 0x21, 0x8F, 0x34, 0x12, 0x7E, 0x60],
                                         0x019000: [0x60]}), False)
        em2 = emit.UnitEmitter(rom2, c, c.units[0], {"runtime_header": "x.h"})
        em2.unit_source("f.h")
        self.assertIn("  const 01:8000 abs 2100", em2.manifest)
        self.assertIn("  const 01:8003 long 7E:1234", em2.manifest)
        code[0x018000][9:12] = [0x4C, 0x20, 0x80]  # JMP $8020: the block move
        rom = rommod.RomImage(lorom(2, {**code, 0x019000: [0x60]}), False)
        em = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"})
        em.unit_source("f.h")
        self.assertIn("  handover 01:8020 untranslated", em.manifest)

    def test_jml_into_another_bank(self):
        # JML $02:8000 at $01:8000: a tail jump when $02:8000 has compiled
        # entries (the run-time mode picks one of them), a hand-over when it
        # has none, or when the site is configured to hand over.
        rom = rommod.RomImage(lorom(3, {0x018000: [0x5C, 0x00, 0x80, 0x02], 0x028000: [0x6B]}), False)
        cases = [
            ("entry 02:8000 M1X0,M0X0\n", "",
             "{bank_02_8000_M0X0, nullptr, bank_02_8000_M1X0, nullptr}"),
            ("record 02:8000\n", "", None),
            ("", "", None),
            ("entry 02:8000 M1X0\n", "  tail 01:8000 handover\n", None),
        ]
        for far, site, table in cases:
            with self.subTest(far=far, site=site):
                c = parse("unit u 01:8000-01:8FFF\n  guard stack 1FFB-6004\n" + site +
                          "unit v 02:8000-02:8FFF\n  guard stack 1FFB-6004\nentry 01:8000 M1X0\n" + far)
                em = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"})
                text, _ = em.unit_source("f.h")
                body = [ln.strip() for ln in text[text.index("int bank_01_8000_M1X0("):].splitlines()]
                step = body.index("RC_BEGIN(0x8000); /* JML long 5C 00 80 02 */")
                if table is None:
                    self.assertEqual(body[step + 1], "RC_HANDOVER_NOW(0x8000);")
                    self.assertIn("  handover 01:8000 %s" % ("configured" if site else "untranslated"), em.manifest)
                    continue
                self.assertIn("  tail 01:8000 02:8000 run-time", em.manifest)
                # Four bytes, four cycles and no internal cycle; open bus the bank byte.
                self.assertEqual(body[step + 2], "rc_charge(cpu, 0x8000, 0x02, 4, 4, 0);")
                self.assertEqual(body[step + 3], "{ static const CompiledEntryFn t_[4] = %s;" % table)
                self.assertEqual(body[step + 4], "return ce_tail_mode(cpu, &f_, 0x8000, 0x028000, t_); }")

    def test_long_call_trampolines_are_named(self):
        # (the routine at $01:8000, the near routine named, or None)
        cases = [
            ([0x20, 0x00, 0x90, 0x6B], 0x9000),        # JSR $9000; RTL
            ([0x20, 0x00, 0x90, 0x60], None),          # JSR $9000; RTS
            ([0x20, 0x00, 0x90, 0xEA, 0x6B], None),    # JSR $9000; NOP; RTL
            ([0x22, 0x00, 0x90, 0x01, 0x6B], None),    # JSL $01:9000; RTL
            ([0xEA, 0x20, 0x00, 0x90, 0x6B], None),    # NOP; JSR $9000; RTL
        ]
        for code, near in cases:
            rom = rommod.RomImage(lorom(2, {0x018000: code, 0x019000: [0x60]}), False)
            c = parse("unit u 01:8000-01:9FFF\nentry 01:8000 M1X0\nentry 01:9000 M1X0\n")
            text, _ = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"}).unit_source("f.h")
            named = re.findall(r"// LongCallTrampoline: JSR \$([0-9A-F]{4}), then RTL to the far caller\.\n"
                               r"int (\w+)\(", text)
            with self.subTest(code=code):
                self.assertEqual(named, [("%04X" % near, "bank_01_8000_M1X0")] if near else [])

    def test_alias_wrapper_stops_on_any_result_but_zero(self):
        rom = rommod.RomImage(lorom(2, {0x018000: [0x6B]}), False)
        c = parse(UNIT + "  alias-all\nentry 01:8000 M1X0\n")
        text, _ = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h"}).unit_source("f.h")
        alias = text[text.index("int bank_01_8000(CpuState* cpu)"):]
        alias = alias[:alias.index("\n}\n")]
        self.assertNotIn("YIELD_UNWIND", alias)
        self.assertNotIn("unwind_flag", alias)
        self.assertLess(alias.index("if (r != 0) {"), alias.index("abort();"))


def per_instruction(src):
    """The emitted source without the straight runs' folded forms (each from
    its RC_RUN line to its per-instruction label): the per-instruction form
    of every instruction, as it reads on its own."""
    out = []
    skip = None
    for ln in src.splitlines():
        m = re.match(r"\s*RC_RUN\(\d+, (S_[0-9A-F]{4})\);$", ln)
        if m:
            skip = m.group(1) + ":"
        elif skip is not None and ln.strip() == skip:
            skip = None
        elif skip is None:
            out.append(ln)
    return "\n".join(out)


class FoldedRunTest(unittest.TestCase):
    """A straight run's folded form: where runs begin and end, the time its
    one gate test counts, its ways out to the per-instruction form (every
    guard the instruction has, with the open bus its predecessor left) and
    the open bus it leaves behind."""

    DP_RULES = "  guard dp 2000-5FFF\n  guard index 2000-5FFF\n  guard wrap dp\n"

    def source(self, code, rules="", entries="", most=10000):
        """most: the owed clocks a run's piece may count (the fixtures'
        runs stay whole unless a test asks)."""
        rom = rommod.RomImage(lorom(2, {**code, 0x019000: [0x6B]}), False)
        c = parse("unit u 01:8000-01:9FFF\n  guard stack 1FFB-6004\n" + rules +
                  "entry 01:8000 M1X0\nentry 01:9000 M1X0\n" + entries)
        text, _ = emit.UnitEmitter(rom, c, c.units[0], {"runtime_header": "x.h", "fold_most": most}).unit_source("f.h")
        start = text.index("int bank_01_8000_M1X0(")
        return text[start:text.index("\n}\n", start)]

    @staticmethod
    def runs(src):
        """Each folded form: (most, slow label, [(pc, lines)] of its
        instructions, the lines after its last instruction's own)."""
        lines = [ln.strip() for ln in src.splitlines()]
        out = []
        for i, ln in enumerate(lines):
            m = re.match(r"RC_RUN\((\d+), (S_[0-9A-F]{4})\);$", ln)
            if not m:
                continue
            end = lines.index(m.group(2) + ":", i)
            insns = []
            for ln2 in lines[i + 1:end]:
                c = re.match(r"/\* folded 0x([0-9A-F]{4}): ", ln2)
                if c:
                    insns.append((int(c.group(1), 16), []))
                else:
                    insns[-1][1].append(ln2)
            out.append((int(m.group(1)), m.group(2), insns))
        return out

    @staticmethod
    def slow_form(src, pc):
        """The per-instruction form of the instruction at pc: its lines from
        its RC_BEGIN to the next instruction's."""
        lines = [ln.strip() for ln in per_instruction(src).splitlines()]
        at = next(i for i, ln in enumerate(lines) if ln.startswith("RC_BEGIN(0x%04X);" % pc))
        end = next((i for i in range(at + 1, len(lines)) if lines[i].startswith("RC_BEGIN(")), len(lines))
        return lines[at:end]

    def test_where_runs_begin_and_end(self):
        cases = [
            # (what, code at $8000, the runs' instructions)
            ("a jump target inside splits the run",
             [0xA9, 0x01, 0x18, 0xE8, 0xCA, 0xD0, 0xFC, 0x6B], [[0x8000, 0x8002], [0x8003, 0x8004, 0x8005]]),
            ("a conditional branch runs on, its target starts a run",
             [0xA9, 0x01, 0xF0, 0x02, 0xE8, 0xCA, 0xC8, 0x88, 0x6B], [[0x8000, 0x8002, 0x8004, 0x8005], [0x8006, 0x8007]]),
            ("a call ends the run",
             [0xA9, 0x01, 0x18, 0x20, 0x00, 0x90, 0xE8, 0xCA, 0x6B], [[0x8000, 0x8002], [0x8006, 0x8007]]),
            ("a stack access is not folded",
             [0xA9, 0x01, 0x18, 0x48, 0xE8, 0xCA, 0x68, 0x6B], [[0x8000, 0x8002], [0x8004, 0x8005]]),
            ("a jump ends the run, its target starts one",
             [0xA9, 0x01, 0x80, 0x01, 0xEA, 0xE8, 0xCA, 0x6B], [[0x8000, 0x8002], [0x8005, 0x8006]]),
            ("a branch out of the routine (into the entry at $8010) is not folded",
             [0xA9, 0x01, 0x18, 0xD0, 0x0B, 0xE8, 0xCA, 0x6B], [[0x8000, 0x8002], [0x8005, 0x8006]]),
            ("an I/O operand is not folded",
             [0xA9, 0x01, 0x18, 0x8D, 0x00, 0x21, 0xE8, 0xCA, 0x6B], [[0x8000, 0x8002], [0x8006, 0x8007]]),
            ("an I/O read is not folded",
             [0xA9, 0x01, 0x18, 0xAD, 0x37, 0x21, 0xE8, 0xCA, 0x6B], [[0x8000, 0x8002], [0x8006, 0x8007]]),
            ("ROM table reads fold, long and absolute",
             [0xA9, 0x01, 0x18, 0xBF, 0x00, 0x80, 0x01, 0xAD, 0x00, 0x90, 0xE8, 0xCA, 0x6B],
             [[0x8000, 0x8002, 0x8003, 0x8007, 0x800A, 0x800B]]),
            ("absolute operands above $2000 fold but at the I/O registers",
             [0xAD, 0x41, 0x39, 0x8D, 0x00, 0x60, 0x9D, 0x00, 0x90, 0x8D, 0x00, 0x42, 0xE8, 0xCA, 0x6B],
             [[0x8000, 0x8003, 0x8006], [0x800C, 0x800D]]),
            ("a store into ROM's range is not folded",
             [0xA9, 0x01, 0x18, 0x8F, 0x00, 0x80, 0x01, 0xE8, 0xCA, 0x6B], [[0x8000, 0x8002], [0x8007, 0x8008]]),
            ("a pointer access begins a run",
             [0xB7, 0x10, 0xE8, 0xB7, 0x10, 0xCA, 0x6B], [[0x8000, 0x8002, 0x8003, 0x8005]]),
            ("one instruction alone keeps its own form",
             [0xA9, 0x01, 0x48, 0xE8, 0x48, 0x6B], []),
        ]
        for what, code, want in cases:
            with self.subTest(what):
                src = self.source({0x018000: code}, self.DP_RULES, "entry 01:8010 M1X0\n")
                self.assertEqual([[pc for pc, _ in insns] for _, _, insns in self.runs(src)], want, src)

    # LDA dp; STA (dp),Y; REP #$20; LDA dp (16-bit, wrapping); ASL dp; LDA sr,S; INC; LDA abs,X;
    # TAX; BEQ; STZ abs; SEP #$20; LDA [dp],Y; CMP #; BNE; RTL.
    GUARDED = [0xA5, 0x10, 0x91, 0x20, 0xC2, 0x20, 0xA5, 0x30, 0x06, 0x40, 0xA3, 0x03, 0x1A, 0xBD, 0x00, 0x10,
               0xAA, 0xF0, 0x0B, 0x9C, 0x00, 0x12, 0xE2, 0x20, 0xB7, 0x50, 0xC9, 0x07, 0xD0, 0xE2, 0x6B]

    # Absolute operands above $2000, the data bank known at run time only:
    # LDA #; STA abs; ROR abs; REP #$20; LDA abs (a word); ADC abs (its high
    # byte at $6000); STA abs,X; SEP #$20; RTL.
    ABS_ABOVE = [0xA9, 0x01, 0x8D, 0x41, 0x39, 0x6E, 0x41, 0x39, 0xC2, 0x20, 0xAD, 0x3D, 0x39, 0x6D, 0xFF, 0x5F,
                 0x9D, 0x00, 0x70, 0xE2, 0x20, 0x6B]
    ABS_RULES = DP_RULES + "  guard abs 2000-5FFF\n"

    def test_guards_leave_for_the_instruction_with_the_open_bus_before_it(self):
        for what, code, rules, count in (("guarded", self.GUARDED, self.DP_RULES, 15),
                                         ("absolute above $2000", self.ABS_ABOVE, self.ABS_RULES, 8)):
            with self.subTest(what):
                self.check_leaves(self.source({0x018000: code}, rules), count)

    def check_leaves(self, src, count):
        runs = self.runs(src)
        self.assertEqual(len(runs), 1, src)
        _, slow0, insns = runs[0]
        self.assertEqual(slow0, "S_8000")
        self.assertEqual(len(insns), count)
        prev_ob = None
        for pc, lines in insns:
            slow = self.slow_form(src, pc)
            text = "\n".join(lines)
            # The same guard conditions as the per-instruction form's, each
            # leaving for this instruction's per-instruction form (the
            # on-demand hand-over of a test runtime never meets a folded form).
            want = [c for c in re.findall(r"^if \((.*)\) RC_HANDOVER_NOW\(0x%04X\);$" % pc, "\n".join(slow), re.M)
                    if not c.startswith("RC_FORCE_HANDOVER(")]
            want += ["RC_RANGE(cpu->S, 0x1FFB, 0x6004)"] * sum("RC_STACK_GUARD(" in ln for ln in slow)
            leave = ("{ cpu->open_bus = 0x%02X; goto S_%04X; }" % (prev_ob, pc) if prev_ob is not None
                     else "goto S_%04X" % pc)
            got = re.findall(r"^if \((.*)\) (?:\{ cpu->open_bus = 0x[0-9A-F]{2}; )?goto S_[0-9A-F]{4};(?: \})?;?$",
                             text, re.M)
            self.assertEqual(sorted(got), sorted(want), (hex(pc), text, slow))
            ways = re.findall(r"(\{ cpu->open_bus = 0x[0-9A-F]{2}; goto S_[0-9A-F]{4}; \}|goto S_[0-9A-F]{4})", text)
            self.assertTrue(ways or not want, text)
            for w in ways:
                self.assertEqual(w, leave, (hex(pc), text))
            self.assertIn("S_%04X:" % pc, [ln.strip() for ln in src.splitlines()] if ways or pc == 0x8000 else
                          ["S_%04X:" % pc])
            # The instruction's accesses leave the open bus stored; without
            # one, its last byte is what the next way out stores.
            accesses = [ln for ln in slow if re.search(r"\brc_(rd|wr|rmw|push|pull)", ln)]
            prev_ob = None if accesses else int(re.search(r"rc_charge\(cpu, 0x[0-9A-F]{4}, 0x([0-9A-F]{2}),",
                                                          "\n".join(slow)).group(1), 16)

    def test_a_run_owes_what_the_per_instruction_form_charges(self):
        """Each folded instruction owes the cycles of its per-instruction
        charge and its clocks (bytes, internal cycles) plus 8 for each byte
        its short ways move; RC_RUN counts those of all but the last and
        every extra cycle they may add."""
        for what, code, rules in (("guarded", self.GUARDED, self.DP_RULES),
                                  ("absolute above $2000", self.ABS_ABOVE, self.ABS_RULES),
                                  ("dp words", [0xC2, 0x30, 0xA5, 0x10, 0xE6, 0x12, 0x96, 0x14, 0xB9, 0x00, 0x10,
                                                0x26, 0x16, 0x1E, 0x00, 0x11, 0x6B], "")):
            with self.subTest(what):
                src = self.source({0x018000: code}, rules)
                runs = self.runs(src)
                self.assertTrue(runs, src)
                for most, _, insns in runs:
                    total = 0
                    for pc, lines in insns[:-1] if len(insns) > 1 else []:
                        slow = "\n".join(self.slow_form(src, pc))
                        charge = re.search(r"rc_charge\(cpu, 0x[0-9A-F]{4}, 0x[0-9A-F]{2}, (\d+), (\d+), (\d+)\);", slow)
                        length, cyc, internal = (int(g) for g in charge.groups())
                        moved = (len(re.findall(r"\brc_(?:rd8|wr8|push8|pull8)\(", slow)) +
                                 2 * len(re.findall(r"\brc_(?:rd16b?|wr16b?|rmw8_read|push16|pull16)\(", slow)) +
                                 4 * len(re.findall(r"\brc_rmw16b?_read\(", slow)))
                        owe = re.findall(r"RC_OWE\((\d+), (\d+)\);", "\n".join(lines))
                        self.assertEqual(owe, [(str(cyc), str(8 * length + 6 * internal + 8 * moved))], (hex(pc), lines))
                        extras = sum(ln.startswith(("RC_DP_EXTRA();", "rc_index_extra(")) for ln in lines)
                        self.assertEqual(extras, slow.count("RC_DP_EXTRA();") + slow.count("rc_index_extra("))
                        total += 8 * length + 6 * internal + 8 * moved + 6 * extras
                    self.assertEqual(most, total, insns)
        # By hand: LDA dp is 2 bytes, 1 read, 0 internal cycles, a direct-page
        # extra: 16 + 8 + 6; INX after it is the last and not counted.
        src = self.source({0x018000: [0xA5, 0x10, 0xE8, 0x6B]})
        self.assertEqual([r[0] for r in self.runs(src)], [30])

    def test_a_long_run_is_cut_into_pieces_each_with_its_gate_test(self):
        # The guarded fixture (15 instructions, 386 clocks before its last)
        # at 100 clocks a piece: every piece counts no more (its last
        # instruction aside), none is a single instruction, the folded form
        # of each goes on into the next piece's head with the open bus its
        # last instruction left, and the per-instruction form of each piece
        # falls into that head too (the gate is asked again there).
        src = self.source({0x018000: self.GUARDED}, self.DP_RULES, most=100)
        whole = self.runs(self.source({0x018000: self.GUARDED}, self.DP_RULES))
        pieces = self.runs(src)
        self.assertGreater(len(pieces), 2, src)
        self.assertEqual([pc for _, _, insns in pieces for pc, _ in insns], [pc for pc, _ in whole[0][2]])
        lines = [ln.strip() for ln in src.splitlines()]
        for k, (most, slow, insns) in enumerate(pieces):
            self.assertGreaterEqual(len(insns), 2)
            self.assertLessEqual(most, 100 + 60, insns)  # one instruction past the bound at most
            self.assertEqual(slow, "S_%04X" % insns[0][0])
            if k + 1 < len(pieces):
                nxt = "R_%04X" % pieces[k + 1][2][0][0]
                tail = insns[-1][1]
                self.assertEqual(tail[-1], "goto %s;" % nxt, tail)
                # The per-instruction form of this piece ends in the head.
                at = lines.index(nxt + ":")
                self.assertTrue(lines[at + 1].startswith("RC_RUN("), lines[at:at + 2])
                self.assertFalse(lines[at - 1].startswith("goto "), lines[at - 2:at])

    def test_the_open_bus_where_control_leaves_the_run(self):
        # LDA #1; BEQ +2; INX; DEX; INY; DEY; RTL: the taken arm stores the
        # branch's last byte, the run falling through into $8006 the DEX's.
        # LDA $10; STA $11; BRA +0; RTL: no store after an access, the BRA's own.
        cases = [
            ([0xA9, 0x01, 0xF0, 0x02, 0xE8, 0xCA, 0xC8, 0x88, 0x6B],
             ["if (cpu->z) { cpu->open_bus = 0x02; rc_extra(cpu); goto L_8006; }"],
             ["cpu->open_bus = 0xCA;", "goto L_8006;"]),
            ([0xA5, 0x10, 0x85, 0x11, 0x80, 0x00, 0x6B], [], ["cpu->open_bus = 0x00;", "goto L_8006;"]),
            ([0xA5, 0x10, 0x85, 0x11, 0x6B], [], ["goto L_8004;"]),
        ]
        for code, inside, tail in cases:
            with self.subTest(code=code):
                src = self.source({0x018000: code})
                runs = self.runs(src)
                self.assertTrue(runs, src)
                lines = [ln for _, ls in runs[0][2] for ln in ls]
                for ln in inside:
                    self.assertIn(ln, lines)
                stores = [ln for ln in lines if ln.startswith("cpu->open_bus =")]
                self.assertEqual(lines[-len(tail):], tail, lines)
                self.assertEqual(stores, [ln for ln in tail if ln.startswith("cpu->open_bus =")], lines)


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

    def test_a_walk_outside_its_bound_fails_generation(self):
        # The routine is SEP, LDA, STA, RTL: four instructions, not three.
        open(os.path.join(self.tmp.name, "recomp", "bank00.cfg"), "w").write(
            UNIT + "entry 01:8000 M1X0 insns=3 span=01:8000-01:8007\n")
        p = self.run_cli(*self.digests())
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("routine $018000: the walk translates 4 instructions $018000-$018007, its bound is 3",
                      p.stdout + p.stderr)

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
        table = open(os.path.join(out, "dispatch_v2.c")).read()
        self.assertIn("0x018000u", table)
        self.assertIn("bank_01_8000_M1X0", table)
        sha = hashlib.sha256(self.body).digest()
        self.assertIn(", ".join("0x%02X" % b for b in sha), table)
        self.assertTrue(os.path.isfile(os.path.join(self.tmp.name, "recomp", "funcs.h")))
        unit = open(os.path.join(out, "u.cpp")).read()
        self.assertIn("int bank_01_8000_M1X0(CpuState* cpu)", unit)
        self.assertIn("int bank_01_8000(CpuState* cpu)", unit)

    def test_manifest_file_only_when_asked_and_no_silent_hand_over(self):
        out = os.path.join(self.tmp.name, "src", "gen")
        p = self.run_cli(*self.digests())
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertFalse([n for n in os.listdir(out) if "manifest" in n])
        man = os.path.join(self.tmp.name, "walk.txt")
        p = self.run_cli(*(self.digests() + ["--manifest", man]))
        self.assertEqual(p.returncode, 0, p.stderr)
        text = open(man).read()
        self.assertIn("entry bank_01_8000_M1X0 01:8000 M1X0 unit=u\n  pcs 01:8000 01:8002 01:8004 01:8007\n", text)
        # A jump into the middle of another unit's routine fails the generation.
        cfg = os.path.join(self.tmp.name, "recomp", "bank00.cfg")
        open(cfg, "a").write("unit v 01:9000-01:9FFF\n")
        self.body = lorom(2, {0x018000: [0x4C, 0x10, 0x90]})
        open(self.rom, "wb").write(self.body)
        p = self.run_cli(*self.digests())
        self.assertEqual(p.returncode, 1)
        self.assertIn("routine bank_01_8000_M1X0: the exit at $01:8000 into $01:9010 (unit v)", p.stderr)

    def test_the_module_registers_the_image_digests_as_text(self):
        # With and without a copier header: the digests are the image's, read by hashlib and zlib.
        for header in (b"", b"\0" * 512):
            with self.subTest(header=len(header)):
                open(self.rom, "wb").write(header + self.body)
                p = self.run_cli()
                self.assertEqual(p.returncode, 0, p.stderr)
                table = open(os.path.join(self.tmp.name, "src", "gen", "dispatch_v2.c")).read()
                sha = hashlib.sha256(self.body).hexdigest()
                crc = "%08x" % (zlib.crc32(self.body) & 0xFFFFFFFF)
                self.assertIn('static const char kImageSha256[] = "%s";' % sha, table)
                self.assertIn('static const char kImageCrc32[] = "%s";' % crc, table)
                self.assertIn("program_module_set_image_text(&kModule, kImageSha256, kImageCrc32);", table)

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
        self.assertIn("if (cpu->c) RC_HANDOVER_NOW(0x8001);", xce[:xce.index("RC_BEGIN")])

    def test_output_is_deterministic(self):
        self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
        out = os.path.join(self.tmp.name, "src", "gen")
        first = {n: open(os.path.join(out, n)).read() for n in os.listdir(out)}
        self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
        second = {n: open(os.path.join(out, n)).read() for n in os.listdir(out)}
        self.assertEqual(first, second)

    def test_coverage_arms_only_with_the_switch(self):
        # SEP #$20; LDA #$05; BEQ +2; STA $1000; RTL: one branch, two arms,
        # and the RTL's stack guard.
        body = lorom(2, {0x018000: [0xE2, 0x20, 0xA9, 0x05, 0xF0, 0x03, 0x8D, 0x00, 0x10, 0x6B]})
        open(self.rom, "wb").write(body)
        self.body = body
        out = os.path.join(self.tmp.name, "src", "gen")
        self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
        plain = open(os.path.join(out, "u.cpp")).read()
        self.assertNotIn("RC_ARM", plain)
        self.assertNotIn("recomp_coverage_register", plain)
        self.assertEqual(self.run_cli(*(self.digests() + ["--coverage-arms"])).returncode, 0)
        cov = open(os.path.join(out, "u.cpp")).read()
        self.assertIn('"bank_01_8000_M1X0 01:8004 taken 01:8009",', cov)
        self.assertIn('"bank_01_8000_M1X0 01:8004 not-taken 01:8006",', cov)
        self.assertIn("if (cpu->z) { RC_ARM(0); rc_extra(cpu); goto", cov)
        self.assertIn("  RC_ARM(1);\n", cov)
        self.assertIn('"bank_01_8000_M1X0 01:8009 guard -",', cov)
        self.assertIn("  RC_STACK_GUARD_ARM(2, 0x8009, 0x1FFB, 0x6004);\n", cov)
        # The folded form's own arms: the run's gate closed, its folded form
        # entered, and the store's way out to its per-instruction form.
        self.assertIn('"bank_01_8000_M1X0 01:8000 fold-gate -",', cov)
        self.assertIn('"bank_01_8000_M1X0 01:8000 fold-run -",', cov)
        self.assertIn('"bank_01_8000_M1X0 01:8006 fold-leave -",', cov)
        self.assertIn("  RC_RUN_ARM(4, 54, S_8000);\n  RC_ARM(5);\n", cov)
        self.assertIn("{ RC_ARM(3); cpu->open_bus = 0x03; goto S_8006; }", cov)
        self.assertIn('recomp_coverage_register("-/u", rc_cov_arms_, rc_cov_counts_, 6u);', cov)
        # Taken out again, the counters leave the plain unit.
        stripped = re.sub(r"// Arm counters.*?\n}  // namespace\n\n", "", cov, flags=re.S)
        stripped = re.sub(r"RC_ARM\(\d+\); ", "", re.sub(r"(?m)^  RC_ARM\(\d+\);\n", "", stripped))
        stripped = re.sub(r"(RC_HANDOVER_NOW|RC_STACK_GUARD|RC_RUN)_ARM\(\d+, ", r"\1(", stripped)
        self.assertEqual(stripped, plain)

    def test_wrong_dump_exits_3(self):
        cases = [["--expected-crc32", "DEADBEEF"], ["--expected-sha256", "0" * 64]]
        for extra in cases:
            with self.subTest(extra=extra[0]):
                p = self.run_cli(*extra)
                self.assertEqual(p.returncode, 3)
                self.assertIn("ROM verification failed", p.stderr)
                err = [json.loads(x) for x in p.stdout.splitlines() if '"error"' in x]
                self.assertTrue(err and "expected" in err[0]["message"])
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "src", "gen", "dispatch_v2.c")))

    def test_without_digests_the_expected_entry_bytes_decide(self):
        cfg = os.path.join(self.tmp.name, "recomp", "bank00.cfg")
        open(cfg, "a").write("expect 01:8000 E2 20 A9 05\n")
        p = self.run_cli()
        self.assertEqual(p.returncode, 3)
        self.assertIn("map mode byte is $EA", p.stderr)
        # A pinned digest is checked instead of the header and the bytes.
        self.assertEqual(self.run_cli(*self.digests()).returncode, 0)
        open(cfg, "a").write("expect 01:8004 8D 00 11\n")
        p = self.run_cli()
        self.assertEqual(p.returncode, 3)
        self.assertIn("$01:8004 holds 8D 00 10, expected 8D 00 11", p.stderr)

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
