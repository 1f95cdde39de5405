"""65816 instruction set: mnemonics, addressing modes, lengths and base cycle counts."""

# Addressing modes.
IMP, ACC, IMM_M, IMM_X, IMM8, DP, DPX, DPY, DPIND, DPINDX, DPINDY, DPINDL, DPINDLY, \
    ABS, ABSX, ABSY, LONG, LONGX, SR, SRY, REL8, REL16, ABSIND, ABSINDX, ABSINDL, \
    BLOCK, IMM16, PEI, PER = range(29)

MODE_NAMES = {
    IMP: "imp", ACC: "acc", IMM_M: "#m", IMM_X: "#x", IMM8: "#8", DP: "dp", DPX: "dp,x",
    DPY: "dp,y", DPIND: "(dp)", DPINDX: "(dp,x)", DPINDY: "(dp),y", DPINDL: "[dp]",
    DPINDLY: "[dp],y", ABS: "abs", ABSX: "abs,x", ABSY: "abs,y", LONG: "long",
    LONGX: "long,x", SR: "sr,s", SRY: "(sr,s),y", REL8: "rel8", REL16: "rel16",
    ABSIND: "(abs)", ABSINDX: "(abs,x)", ABSINDL: "[abs]", BLOCK: "src,dst",
    IMM16: "#16", PEI: "(dp)", PER: "rel16",
}

# Fixed operand byte counts (IMM_M / IMM_X depend on the flags).
_OPERAND_BYTES = {
    IMP: 0, ACC: 0, IMM8: 1, DP: 1, DPX: 1, DPY: 1, DPIND: 1, DPINDX: 1, DPINDY: 1,
    DPINDL: 1, DPINDLY: 1, ABS: 2, ABSX: 2, ABSY: 2, LONG: 3, LONGX: 3, SR: 1, SRY: 1,
    REL8: 1, REL16: 2, ABSIND: 2, ABSINDX: 2, ABSINDL: 2, BLOCK: 2, IMM16: 2, PEI: 1,
    PER: 2,
}

# The ALU group: row of eight mnemonics, column of eight addressing modes.
_ALU = ["ORA", "AND", "EOR", "ADC", "STA", "LDA", "CMP", "SBC"]
_ALU_COLS = {0x01: DPINDX, 0x03: SR, 0x05: DP, 0x07: DPINDL, 0x09: IMM_M, 0x0D: ABS,
             0x0F: LONG, 0x11: DPINDY, 0x12: DPIND, 0x13: SRY, 0x15: DPX, 0x17: DPINDLY,
             0x19: ABSY, 0x1D: ABSX, 0x1F: LONGX}
# Base cycles of the ALU columns (8-bit accumulator, D low byte 0, no page crossing).
_ALU_CYC = {DPINDX: 6, SR: 4, DP: 3, DPINDL: 6, IMM_M: 2, ABS: 4, LONG: 5, DPINDY: 5,
            DPIND: 5, SRY: 7, DPX: 4, DPINDLY: 6, ABSY: 4, ABSX: 4, LONGX: 5}

OPCODES = {}


def _op(code, mnem, mode, cycles):
    OPCODES[code] = (mnem, mode, cycles)


for _row, _m in enumerate(_ALU):
    for _col, _mode in _ALU_COLS.items():
        _code = (_row << 5) | _col
        if _m == "STA" and _mode == IMM_M:
            _op(_code, "BIT", IMM_M, 2)       # $89
            continue
        _c = _ALU_CYC[_mode]
        if _m == "STA" and _mode in (ABSX, ABSY, DPINDY):
            _c += 1                            # stores always pay the index cycle
        _op(_code, _m, _mode, _c)

_TABLE = """
00 BRK IMM8 7|02 COP IMM8 7|04 TSB DP 5|06 ASL DP 5|08 PHP IMP 3|0A ASL ACC 2|0B PHD IMP 4
0C TSB ABS 6|0E ASL ABS 6|10 BPL REL8 2|14 TRB DP 5|16 ASL DPX 6|18 CLC IMP 2|1A INC ACC 2
1B TCS IMP 2|1C TRB ABS 6|1E ASL ABSX 7|20 JSR ABS 6|22 JSL LONG 8|24 BIT DP 3|26 ROL DP 5
28 PLP IMP 4|2A ROL ACC 2|2B PLD IMP 5|2C BIT ABS 4|2E ROL ABS 6|30 BMI REL8 2|34 BIT DPX 4
36 ROL DPX 6|38 SEC IMP 2|3A DEC ACC 2|3B TSC IMP 2|3C BIT ABSX 4|3E ROL ABSX 7|40 RTI IMP 7
42 WDM IMM8 2|44 MVP BLOCK 7|46 LSR DP 5|48 PHA IMP 3|4A LSR ACC 2|4B PHK IMP 3|4C JMP ABS 3
4E LSR ABS 6|50 BVC REL8 2|54 MVN BLOCK 7|56 LSR DPX 6|58 CLI IMP 2|5A PHY IMP 3|5B TCD IMP 2
5C JML LONG 4|5E LSR ABSX 7|60 RTS IMP 6|62 PER PER 6|64 STZ DP 3|66 ROR DP 5|68 PLA IMP 4
6A ROR ACC 2|6B RTL IMP 6|6C JMP ABSIND 5|6E ROR ABS 6|70 BVS REL8 2|74 STZ DPX 4|76 ROR DPX 6
78 SEI IMP 2|7A PLY IMP 4|7B TDC IMP 2|7C JMP ABSINDX 6|7E ROR ABSX 7|80 BRA REL8 3
82 BRL REL16 4|84 STY DP 3|86 STX DP 3|88 DEY IMP 2|8A TXA IMP 2|8B PHB IMP 3|8C STY ABS 4
8E STX ABS 4|90 BCC REL8 2|94 STY DPX 4|96 STX DPY 4|98 TYA IMP 2|9A TXS IMP 2|9B TXY IMP 2
9C STZ ABS 4|9E STZ ABSX 5|A0 LDY IMM_X 2|A2 LDX IMM_X 2|A4 LDY DP 3|A6 LDX DP 3|A8 TAY IMP 2
AA TAX IMP 2|AB PLB IMP 4|AC LDY ABS 4|AE LDX ABS 4|B0 BCS REL8 2|B4 LDY DPX 4|B6 LDX DPY 4
B8 CLV IMP 2|BA TSX IMP 2|BB TYX IMP 2|BC LDY ABSX 4|BE LDX ABSY 4|C0 CPY IMM_X 2|C2 REP IMM8 3
C4 CPY DP 3|C6 DEC DP 5|C8 INY IMP 2|CA DEX IMP 2|CB WAI IMP 3|CC CPY ABS 4|CE DEC ABS 6
D0 BNE REL8 2|D4 PEI PEI 6|D6 DEC DPX 6|D8 CLD IMP 2|DA PHX IMP 3|DB STP IMP 3|DC JML ABSINDL 6
DE DEC ABSX 7|E0 CPX IMM_X 2|E2 SEP IMM8 3|E4 CPX DP 3|E6 INC DP 5|E8 INX IMP 2|EA NOP IMP 2
EB XBA IMP 3|EC CPX ABS 4|EE INC ABS 6|F0 BEQ REL8 2|F4 PEA IMM16 5|F6 INC DPX 6|F8 SED IMP 2
FA PLX IMP 4|FB XCE IMP 2|FC JSR ABSINDX 8|FE INC ABSX 7
"""
for _item in _TABLE.replace("\n", "|").split("|"):
    _item = _item.strip()
    if not _item:
        continue
    _c, _m, _mode, _cy = _item.split()
    _op(int(_c, 16), _m, globals()[_mode], int(_cy))

assert len(OPCODES) == 256, len(OPCODES)

BRANCHES = {"BPL": ("n", 0), "BMI": ("n", 1), "BVC": ("v", 0), "BVS": ("v", 1),
            "BCC": ("c", 0), "BCS": ("c", 1), "BNE": ("z", 0), "BEQ": ("z", 1)}

# Mnemonics whose data width follows M (accumulator/memory) and X (index).
M_WIDTH = {"ORA", "AND", "EOR", "ADC", "STA", "LDA", "CMP", "SBC", "BIT", "STZ", "TSB", "TRB",
           "ASL", "LSR", "ROL", "ROR", "INC", "DEC", "PHA", "PLA", "TXA", "TYA"}
X_WIDTH = {"LDX", "LDY", "STX", "STY", "CPX", "CPY", "PHX", "PHY", "PLX", "PLY", "INX", "INY",
           "DEX", "DEY", "TAX", "TAY", "TSX", "TXY", "TYX"}
RMW = {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "TSB", "TRB"}
STACK_OPS = {"PHA", "PHX", "PHY", "PHP", "PHB", "PHD", "PHK", "PLA", "PLX", "PLY", "PLP", "PLB",
             "PLD", "PEA", "PEI", "PER", "JSR", "JSL", "RTS", "RTL", "RTI", "BRK", "COP"}
# Instructions with no compiled form: the entry hands over to the interpreter floor there.
NO_COMPILED_FORM = {"BRK", "COP", "RTI", "WAI", "STP", "MVN", "MVP", "WDM"}


def length(opcode, m, x):
    """Instruction length in bytes for the given M and X flag values (1 = 8-bit)."""
    mnem, mode, _ = OPCODES[opcode]
    if mode == IMM_M:
        return 2 if m else 3
    if mode == IMM_X:
        return 2 if x else 3
    return 1 + _OPERAND_BYTES[mode]


def static_cycles(opcode, m, x):
    """Cycles known at translation time: base plus the 16-bit width extras.

    Extras that depend on run-time values (D low byte, index page crossing,
    taken branches) are added by the generated code."""
    mnem, mode, cyc = OPCODES[opcode]
    if mnem in M_WIDTH and not m and mode != IMP or mnem in ("PHA", "PLA") and not m:
        if mode in (ACC,) or mnem in ("PHA", "PLA"):
            cyc += 1 if mnem in ("PHA", "PLA") else 0
        elif mnem in RMW:
            cyc += 2
        else:
            cyc += 1
    if mnem in ("LDX", "LDY", "STX", "STY", "CPX", "CPY", "PHX", "PHY", "PLX", "PLY") and not x:
        cyc += 1
    return cyc


def internal_cycles(opcode, m, x, length_bytes):
    """Internal (non-bus) cycles of the instruction in its static form.

    The rest of the cycle count is bus time: the instruction bytes plus the data
    accesses. Run-time extras are all internal cycles and are added separately."""
    mnem, mode, _ = OPCODES[opcode]
    total = static_cycles(opcode, m, x)
    return total - length_bytes - data_bytes(opcode, m, x)


def data_bytes(opcode, m, x):
    """Number of data bus accesses (bytes) the instruction makes, pointers included."""
    mnem, mode, _ = OPCODES[opcode]
    wm = 1 if m else 2
    wx = 1 if x else 2
    ptr = {DPIND: 2, DPINDX: 2, DPINDY: 2, SRY: 2, DPINDL: 3, DPINDLY: 3}.get(mode, 0)
    if mnem in ("JSR",):
        return 2 if mode == ABS else 4
    if mnem == "JSL":
        return 3
    if mnem == "RTS":
        return 2
    if mnem == "RTL":
        return 3
    if mnem in ("PHA", "PLA"):
        return wm
    if mnem in ("PHX", "PHY", "PLX", "PLY"):
        return wx
    if mnem in ("PHP", "PLP", "PHB", "PLB", "PHK"):
        return 1
    if mnem in ("PHD", "PLD", "PEA", "PER"):
        return 2
    if mnem == "PEI":
        return 4
    if mnem in ("JMP", "JML"):
        return {ABSIND: 2, ABSINDX: 2, ABSINDL: 3}.get(mode, 0)
    if mode in (IMP, ACC, IMM_M, IMM_X, IMM8, IMM16, REL8, REL16, BLOCK):
        return 0
    if mnem in M_WIDTH:
        w = wm
        if mnem in RMW:
            return ptr + 2 * w
        return ptr + w
    if mnem in X_WIDTH:
        return ptr + wx
    return ptr
