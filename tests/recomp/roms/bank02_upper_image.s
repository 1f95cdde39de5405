; The synthetic image of the bank 02 upper units' tests: the units
; $02:D104-$FF5E (bank02_upper.inc) at their addresses, interpreted
; stand-ins with the contracts their callers rely on for the routines of
; other units they call (the bank 02 library's multiplies, division, VRAM
; upload and colour row, the mirror $02:BB09 and the record fill $02:BCC0;
; bank 01's sequence start $EEB5, number set $EAAE with its division $EA7D
; and sound request taker $F112; bank 03's piece placer $F4D8 and row
; copies $F541, $F555, $F56A; the sound driver's request entry $04:8004),
; and the ROM tables the routines read in banks $0C-$1C with chosen
; contents: a pattern that differs from byte to byte, with the tables that
; choose paths (home positions, step counts, masks) set to values in range.
.include "snes.inc"
.include "layout.inc"

; The units' own image: the cue request waits for its taker.
UPPER_IMAGE = 1

; Fills up to addr with bytes that differ from place to place.
.macro PATTERN_TO addr, seed
  .assert * <= addr, error, "table overruns the next one"
  .repeat addr - *, i
    .byte (i * 29 + seed + (i >> 7)) & $FF
  .endrepeat
.endmacro
; The same pattern from addr, going on from where a PATTERN_TO at from began.
.macro PATTERN_ON addr, seed, from
  .repeat addr - *, i
    .byte ((* - from) * 29 + seed + ((* - from) >> 7)) & $FF
  .endrepeat
.endmacro

.segment "BANK1"
.org $8000
.a8
.i16
  PAD_TO $EA7D
r01_EA7D:
; $01:EA7D: dp $20/$21 = dp $1C/$1D / dp $1E/$1F, dp $22/$23 the remainder,
; by sixteen restoring steps (nothing when either is 0); A and X kept.
  phx
  rep #$20
.a16
  pha
  stz $20
  stz $22
  lda $1C
  beq @done
  lda $1E
  beq @done
  ldx #$0010
@step:
  asl $1C
  rol $22
  lda $22
  sec
  sbc $1E
  bcc @restore
  sta $22
  bra @bit
@restore:
  clc
@bit:
  rol $20
  dex
  bne @step
@done:
  pla
  sep #$20
.a8
  plx
  rts
  PAD_TO $EAAE
r01_EAAE:
  phx
  lda $47
  tax
  lda $0DFD17,x
  tax
  lda a:$2A16,x
  tax
  stx $1C
  ldx #$000A
  stx $1E
  jsr $EA7D
  lda $22
  clc
  adc #$70
  sta a:$F07A
  lda $20
  clc
  adc #$70
  sta a:$F079
  plx
  lda #$04
  sta a:$EFD0,x
  lda #$09
  sta a:$F078
  rtl
  PAD_TO $EEB5
r01_EEB5:
  lda #$60
  bra @store
  .res $EEC7 - *, $EA
@store:
  AT $EEC7
  sta a:$EF88
  lda #$1F
  sta a:$F433
  sta a:$F435
  sta a:$F434
  lda #$01
  sta a:$EF87
  stz a:$EF89
  stz a:$EF8A
  rtl
  PAD_TO $F112
r01_F112:
; $01:F112: a pending request $7E:F412-$F415 goes to $1E00-$1E03 (the second
; argument inverted while $7E:6CC0 is set), the sound driver takes it, and
; $7E:F412 is cleared.
  lda a:$F412
  beq @none
  rep #$20
.a16
  lda a:$F412
  sta a:$1E00
  lda a:$F414
  sta a:$1E02
  sep #$20
.a8
  lda a:$6CC0
  beq :+
  lda a:$1E02
  eor #$FF
  sta a:$1E02
:
  jsl $048004
  stz a:$F412
@none:
  rtl

.segment "BANK2"
.org $8000
.a8
.i16
  PAD_TO $852B
r02_852B:
; $02:852B: dp $2A/$2B = dp $26/$27 / dp $28/$29, dp $2C/$2D the remainder.
  phx
  rep #$20
.a16
  pha
  stz $2A
  stz $2C
  lda $26
  beq @done
  lda $28
  beq @done
  ldx #$0010
@step:
  asl $26
  rol $2C
  lda $2C
  sec
  sbc $28
  sta $2C
  bcs @bit
  adc $28
  sta $2C
  clc
@bit:
  rol $2A
  dex
  bne @step
@done:
  pla
  sep #$20
.a8
  plx
  rts
  PAD_TO $8560
r02_8560:
; $02:8560: dp $2A/$2B = dp $26 x dp $28 (eight rotations of dp $28).
  phx
  stz $2A
  stz $2B
  ldx #$0008
@step:
  ror $28
  bcc :+
  lda $2B
  clc
  adc $26
  sta $2B
:
  ror $2B
  ror $2A
  dex
  bne @step
  plx
  rts
  PAD_TO $857C
r02_857C:
; $02:857C: dp $2A-$2D = dp $26/$27 x dp $28/$29.
  phx
  rep #$20
.a16
  pha
  tdc
  sta $2E
  sta $2A
  sta $2C
  ldx #$0010
@step:
  lsr $26
  bcc :+
  clc
  lda $2A
  adc $28
  sta $2A
  lda $2C
  adc $2E
  sta $2C
:
  asl $28
  rol $2E
  dex
  bne @step
  pla
  sep #$20
.a8
  plx
  rts
  PAD_TO $85D2
r02_85D2:
; $02:85D2: dp $20/$21 = dp $1C x dp $1E by shift and add; A, X, Y and the
; mode kept.
  phx
  lda $1C
  php
  rep #$20
.a16
  pha
  phy
  stz $20
  lda $1E
  and #$00FF
  tay
  lda $1C
  and #$00FF
  pha
@bit:
  tya
  beq @done
  lsr a
  tay
  bcc @shift
  lda $01,s
  clc
  adc $20
  sta $20
@shift:
  lda $01,s
  asl a
  sta $01,s
  bra @bit
@done:
  pla
  ply
  pla
  plp
.a8
  plx
  rts
  PAD_TO $8675
r02_8675:
; $02:8675: DMA channel 5, dp $00/$01 bytes from A:X to VRAM word Y.
  phb
  pha
  tdc
  pha
  plb
  pla
  sty $2116
  stx $4352
  sta $4354
  lda #$01
  sta $4350
  lda #$18
  sta $4351
  ldx $00
  stx $4355
  lda #$20
  sta $420B
  plb
  rts
  PAD_TO $9179
r02_9179:
; $02:9179: colour set A ($0E:CB00 + 16A) into both halves of row X.
  sta $26
  lda #$10
  sta $28
  jsr $8560
  rep #$20
.a16
  txa
  asl a
  asl a
  asl a
  asl a
  asl a
  tay
  tdc
  sep #$20
.a8
  ldx $2A
  lda #$10
  sta $00
:
  lda $0ECB00,x
  sta a:$ED50,y
  sta a:$ED60,y
  inx
  iny
  dec $00
  bne :-
  rts
  PAD_TO $BB09
r02_BB09:
; $02:BB09: A = $F7 - A while $7E:6CC0 is set.
  pha
  lda a:$6CC0
  beq @plain
  pla
  eor #$FF
  sec
  sbc #$08
  rts
@plain:
  pla
  rts
  PAD_TO $BCC0
r02_BCC0:
; $02:BCC0: A into byte 1 of the 140 records from $7E:7612.
  ldx #$0000
:
  sta a:$7613,x
  inx
  inx
  inx
  inx
  cpx #$0230
  bne :-
  rts
  .include "bank02_upper.inc"

.segment "BANK3"
.org $8000
.a8
.i16
  PAD_TO $F4D8
; $03:F4D8: one cell of the figure grid into the SpritePieceList at
; $7E:EBE6 + Y (tile from $16:FCCB, position dp $12/$13, attribute from the
; code's flip bits, $0F and dp $1A; a right-to-left row while $7E:F261 is
; set), then the next grid position; carry clear once the grid is full.
r03_F4D8:
  pha
  and #$1F
  cmp #$1F
  beq @advance
  tax
  lda $16FCCB,x
  sta a:$EBE8,y
  lda $12
  sta a:$EBE6,y
  lda $13
  sta a:$EBE7,y
  pla
  pha
  asl a
  and #$C0
  ora #$0F
  ora $1A
  sta a:$EBE9,y
  lda a:$F261
  beq @next
  lda a:$EBE9,y
  eor #$40
  sta a:$EBE9,y
  lda $10
  dec a
  asl a
  asl a
  asl a
  asl a
  clc
  adc $14
  sta a:$EBE6,y
@next:
  iny
  iny
  iny
  iny
@advance:
  pla
  lda $12
  clc
  adc #$10
  sta $12
  dec $10
  bne @more
  lda $14
  sta $12
  lda $13
  clc
  adc #$10
  sta $13
  lda a:$F24D
  sta $10
  dec $11
  bne @more
  clc
  rtl
@more:
  sec
  rtl
  PAD_TO $F541
r03_F541:
; $03:F541: dp $4E = 0; $0E:CB50-$CB6F to $7E:EE30-$EE4F.
  stz $4E
  tdc
  tax
  tay
:
  lda $0ECB50,x
  sta a:$EE30,y
  inx
  iny
  cpy #$0020
  bne :-
  rtl
  PAD_TO $F555
r03_F555:
; $03:F555: the live row $7E:29B5 saved to $F12B, the stand-by set $F123 in.
  tdc
  tax
:
  lda a:$29B5,x
  sta a:$F12B,x
  lda a:$F123,x
  sta a:$29B5,x
  inx
  cpx #$0008
  bne :-
  rtl
  PAD_TO $F56A
r03_F56A:
; $03:F56A: the live row to the stand-by set, the saved set back.
  tdc
  tax
:
  lda a:$29B5,x
  sta a:$F123,x
  lda a:$F12B,x
  sta a:$29B5,x
  inx
  cpx #$0008
  bne :-
  rtl

.segment "BANK4"
.org $8000
  rtl
  .res 3, $FF
  AT $8004
  rtl

; ROM tables (only the areas the routines read carry the pattern).
.segment "BANK12"
.org $8000
  .res $F3C0 - *, $00
; TileRefTable: the first word names tile 5 with upper bits set.
  .word $4C05
  PATTERN_TO $F500, 12
  .res $FF00 - *, $00
  PATTERN_TO $10000, 13
.segment "BANK13"
.org $8000
  .res $F83C - *, $00
  PATTERN_TO $FA41, 21
; HighTableSetBits and HighTableClearMasks: entry n's pair set to %10
; (size bit) and cleared.
  .byte $02, $08, $20, $80
  .byte $FC, $F3, $CF, $3F
  PATTERN_TO $FA89, 24
; SpriteLayoutTable: 256 words, word n naming layout n mod 16 at $0D:FD40 +
; 8 (n mod 16).
  .repeat 256, n
    .word $FD40 + 8 * (n .mod 16)
  .endrepeat
  .res $FD00 - *, $00
  PATTERN_TO $FD40, 23
; Sixteen layouts of up to three cells (column, row; tile offset), each
; ended by $FF; layout 0 is empty.
  .repeat 16, n
    .if n = 0
      .byte $FF
      .res 7, $00
    .else
      .byte (n * $35) & $EE, n, ((n * $17) & $EE) | 1, n + 1
      .if n .mod 3 = 0
        .byte $FF, $00, $00, $00
      .else
        .byte (n * $53) & $EE, n + 2, $FF, $00
      .endif
    .endif
  .endrepeat
  PATTERN_TO $FE61, 31
; MarkerShape: two entries (x offset, y offset, tile, attribute).
  .byte $00, $F8, $40, $31, $08, $F8, $41, $71
  PATTERN_TO $10000, 27
.segment "BANK14"
.org $8000
  .res $CB00 - *, $00
  PATTERN_TO $DB00, 14
.segment "BANK15"
.org $8000
  .res $A350 - *, $00
  PATTERN_TO $A550, 15
  .res $DDE0 - *, $00
; FigurePointerTable: figure n's stream at $0F:E000 + 32 (n mod 8), but for
; figure 8, whose stream crosses a page: a run's count byte at $E1FF.
  .repeat 64, n
    .if n = 8
      .word $E1FC
    .else
      .word $E000 + 32 * (n .mod 8)
    .endif
  .endrepeat
  .res $E000 - *, $00
; Eight streams of single cells, runs (a count of 0 among them) and empty
; cells, each ended by $FF.
  .byte $05, $83, $02, $1F, $FF
  .res 27, $FF
  .byte $81, $05, $FF
  .res 29, $FF
  .byte $21, $42, $63, $04, $85, $03, $FF
  .res 25, $FF
  .byte $FF
  .res 31, $FF
  .byte $8A, $00, $FF
  .res 29, $FF
  .byte $01, $02, $03, $04, $05, $06, $07, $08, $09, $0A, $FF
  .res 21, $FF
  .byte $3F, $7F, $9F, $04, $10, $FF
  .res 26, $FF
  .byte $C6, $03, $46, $26, $FF
  .res 27, $FF
; Figure 8 at $E1FC: two cells, then a run of two (code at $E1FE, count at
; $E1FF), a cell and the end byte in the next page.
  .res $E1FC - *, $FF
  .byte $01, $02, $83, $02, $04, $FF
.segment "BANK19"
.org $8000
  .res $FAE1 - *, $00
  PATTERN_TO $FF90, 19
.segment "BANK22"
.org $8000
  .res $FC7E - *, $00
  PATTERN_TO $FCEE, 22
; StepCountTables (selector zero, then non-zero): counts of $10-$30, $18
; among them (the home move halves every other count from x $C0).
  .byte $18, $20, $28, $18, $30
  .byte $20, $18, $30, $28, $18
  PATTERN_ON $FD1F, 22, $FC7E
; HomePositionTables: homes at $D0 and $E0 (where the figure may stand) and
; elsewhere.
  .byte $D0, $E0, $C8, $D0, $B8
  .byte $E0, $D0, $B8, $C8, $D0
  PATTERN_ON $10000, 22, $FC7E
.segment "BANK23"
.org $8000
  PATTERN_TO $8200, 23
.segment "BANK28"
.org $8000
  .res $FD00 - *, $00
  PATTERN_TO $FF00, 28
; The signed table at $1C:FF00: every byte value once (p XOR $5A).
  .repeat 256, p
    .byte p ^ $5A
  .endrepeat
.segment "BANK29"
.org $8000
  PATTERN_TO $A000, 29
