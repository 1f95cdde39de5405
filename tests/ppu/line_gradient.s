; A colour gradient rewritten by HDMA on every visible line: channel 0 sets
; CGRAM colour 0 (the backdrop) and channel 1 colour 1 (a colour of BG1's
; tiles) once a line, both indirect from a gradient that the NMI handler moves
; by one line each field. BG1 (mode 1, 4 bpp, colours 0-3 of palette 0) covers
; the screen with tiles that leave the backdrop showing through.
; The main program only waits for interrupts.
; Work RAM: $00 fields, $10 and $20 the two channels' indirect tables.
.include "snes.inc"

BG1SC_   = $2107
W12SEL   = $2123
DMAP     = $4300
BBAD     = $4301
A1TL     = $4302
A1B      = $4304
DASB     = $4307

LINES    = 224
PHASES   = 64

.segment "ZEROPAGE"
fields:  .res 2

.segment "CODE"

; A 8: the headers of an indirect table at work RAM `table`: two 112-line
; runs, their data addresses set by gradient_phase.
.macro gradient_table table
  lda #$80 | 112
  sta table
  sta table + 3
  stz table + 6
.endmacro

; A 16, X 16: the table's two data addresses, `data` + phase X (bytes).
.macro gradient_phase table, data
  txa
  clc
  adc #.loword(data)
  sta table + 1
  clc
  adc #112 * 4
  sta table + 4
.endmacro

reset:
  native_start $0100
  sep #$20
  .a8
  lda #$80
  sta INIDISP
  sta VMAIN
  ; characters: 16 tiles of 2 planes at word $4000 (planes 2-3 zero)
  rep #$20
  .a16
  lda #$4000
  sta VMADDL
  ldx #0
chars:
  txa
  and #$00FF
  eor #$A55A
  sta f:$7E1000          ; scratch
  txa
  lsr
  lsr
  lsr
  lsr
  and #$000F             ; row in the tile 0-15 (8 plane words, 8 zero words)
  cmp #8
  bcs chars_zero
  txa
  asl
  eor f:$7E1000
  bra chars_put
chars_zero:
  lda #0
chars_put:
  sta VMDATAL
  inx
  cpx #16 * 16
  bne chars
  ; tilemap at word $7000: 32x32 entries, tile (x + y) & 15, palette 0
  lda #$7000
  sta VMADDL
  ldx #0
map:
  txa
  lsr
  lsr
  lsr
  lsr
  lsr
  sta f:$7E1000
  txa
  clc
  adc f:$7E1000
  and #$000F
  sta VMDATAL
  inx
  cpx #1024
  bne map
  ; colours 2 and 3
  sep #$20
  .a8
  lda #2
  sta CGADD
  lda #$E0
  sta CGDATA
  lda #$03
  sta CGDATA
  lda #$FF
  sta CGDATA
  lda #$7F
  sta CGDATA
  lda #$01
  sta BGMODE
  lda #$70
  sta BG1SC_
  lda #$04
  sta BG12NBA
  lda #$01
  sta TM
  ; channel 0: colour 0, channel 1: colour 1; mode 3 (CGADD twice, CGDATA
  ; twice), indirect from the gradient tables in bank 0
  gradient_table $10
  gradient_table $20
  rep #$30
  .a16
  ldx #0
  gradient_phase $10, gradient0
  gradient_phase $20, gradient1
  sep #$20
  .a8
  lda #$43
  sta DMAP
  sta DMAP + $10
  lda #<CGADD
  sta BBAD
  sta BBAD + $10
  rep #$20
  .a16
  lda #$0010
  sta A1TL
  lda #$0020
  sta A1TL + $10
  sep #$20
  .a8
  stz A1B
  stz A1B + $10
  lda #^gradient0
  sta DASB
  sta DASB + $10
  lda #$03
  sta HDMAEN
  lda #$0F
  sta INIDISP
  lda #$80
  sta NMITIMEN
main:
  wai
  bra main

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda RDNMI
  rep #$20
  .a16
  inc fields
  lda fields
  and #PHASES - 1
  asl
  asl
  tax
  gradient_phase $10, gradient0
  gradient_phase $20, gradient1
  plx
  pla
  rti

irq:
  rti

.segment "RODATA"
; CGADD, CGADD, colour low, colour high for each line: a blue-to-red ramp for
; the backdrop and a green ramp for colour 1, each repeating every 32 lines.
gradient0:
.repeat LINES + PHASES, i
  .byte 0, 0
  .word ((i & 31) << 10) | (31 - (i & 31))
.endrepeat
gradient1:
.repeat LINES + PHASES, i
  .byte 1, 1
  .word ((i * 3) & 31) << 5 | 4
.endrepeat

vectors reset, nmi, irq
