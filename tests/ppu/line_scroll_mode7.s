; Scroll and mode 7 registers rewritten by HDMA on every visible line: BGMODE
; is 1 on lines 1-64 and 7 below; BG1HOFS/M7HOFS takes a wave that the NMI
; handler moves by one line each field, BG1VOFS/M7VOFS a ramp, and M7A and
; M7D fall line by line below line 64 (a perspective). BG1 is a 4 bpp tile
; pattern on the mode 1 lines and a 128x128 map of four patterned tiles on
; the mode 7 lines. The main program only waits for interrupts.
; Work RAM: $00 fields, $10 the wave channel's indirect table.
.include "snes.inc"

BG1SC_   = $2107
M7HOFS   = $210D
M7VOFS   = $210E
M7SEL    = $211A
M7A      = $211B
M7B      = $211C
M7C      = $211D
M7D      = $211E
M7X      = $211F
M7Y      = $2120
DMAP     = $4300
BBAD     = $4301
A1TL     = $4302
A1B      = $4304
DAS      = $4305
DASB     = $4307

LINES    = 224
PHASES   = 64
FLAT     = 64                ; mode 1 lines at the top

.segment "ZEROPAGE"
fields:  .res 2

.segment "CODE"

; A 8: HDMA channel `ch` in `mode` to B-bus register `reg` from the bank 0
; table at `table`.
.macro hdma ch, mode, reg, table
  lda #mode
  sta DMAP + ch * $10
  lda #<(reg)
  sta BBAD + ch * $10
  rep #$20
  .a16
  lda #.loword(table)
  sta A1TL + ch * $10
  sep #$20
  .a8
  stz A1B + ch * $10
.endmacro

; A 16, X 16: the wave table's two data addresses, the wave + phase X (bytes).
.macro wave_phase
  txa
  clc
  adc #.loword(wave)
  sta $11
  clc
  adc #112 * 2
  sta $14
.endmacro

reset:
  native_start $0100
  sep #$20
  .a8
  lda #$80
  sta INIDISP
  ; mode 7 map: low bytes of words $0000-$3FFF, tile ((x / 8) ^ (y / 8)) & 3,
  ; a row at a time by DMA from the four rows it takes
  stz VMAIN
  rep #$20
  .a16
  stz VMADDL
  sep #$20
  .a8
  stz DMAP               ; one byte at a time to VMDATAL
  lda #<VMDATAL
  sta BBAD
  stz A1B
  ldy #0
m7map:
  rep #$20
  .a16
  tya
  and #$0018             ; (y / 8) & 3, times 8
  asl
  asl
  asl
  asl
  clc
  adc #.loword(m7rows)   ; + 128 x ((y / 8) & 3)
  sta A1TL
  lda #128
  sta DAS
  sep #$20
  .a8
  lda #$01
  sta MDMAEN
  iny
  cpy #128
  bne m7map
  ; mode 7 characters: high bytes of words $0000-$00FF, pixel
  ; 1 + 16 x tile + ((column ^ row) & 15)
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  stz VMADDL
  ldx #0
m7chars:
  txa
  lsr
  lsr
  lsr
  sta f:$7E1000          ; row (and tile in bits 3-4)
  txa
  eor f:$7E1000
  and #$0007
  sta f:$7E1002
  txa
  lsr
  lsr
  and #$0030             ; 16 x tile
  ora f:$7E1002
  inc a
  sep #$20
  .a8
  sta VMDATAH
  rep #$20
  .a16
  inx
  cpx #4 * 64
  bne m7chars
  ; mode 1 characters: 16 tiles of 4 bpp at word $4000
  lda #$4000
  sta VMADDL
  ldx #0
chars:
  txa
  and #$00FF
  eor #$3CC3
  sta f:$7E1000
  txa
  asl
  asl
  eor f:$7E1000
  sta VMDATAL
  inx
  cpx #16 * 16
  bne chars
  ; mode 1 tilemap at word $7000: tile (x + 2y) & 15, palettes 0-3
  lda #$7000
  sta VMADDL
  ldx #0
map:
  txa
  lsr
  lsr
  lsr
  lsr
  sta f:$7E1000          ; 2y (and more)
  txa
  clc
  adc f:$7E1000
  and #$000F
  sta f:$7E1002
  txa
  and #$0003
  xba
  asl
  asl
  ora f:$7E1002
  sta VMDATAL
  inx
  cpx #1024
  bne map
  ; 256 colours
  sep #$20
  .a8
  stz CGADD
  rep #$20
  .a16
  ldx #0
colours:
  txa
  asl
  asl
  asl
  eor #$5A5A
  sta f:$7E1000
  txa
  xba
  ora f:$7E1000
  and #$7FFF
  sep #$20
  .a8
  sta CGDATA
  xba
  sta CGDATA
  rep #$20
  .a16
  inx
  cpx #256
  bne colours
  sep #$20
  .a8
  lda #$01
  sta BGMODE
  lda #$70
  sta BG1SC_
  lda #$04
  sta BG12NBA
  stz M7SEL
  put2 M7B, 0
  put2 M7C, 0
  put2 M7X, 128
  put2 M7Y, 128
  lda #$01
  sta TM
  ; the wave: indirect, two 112-line runs
  lda #$80 | 112
  sta $10
  sta $13
  stz $16
  rep #$30
  .a16
  ldx #0
  wave_phase
  sep #$20
  .a8
  hdma 0, $42, M7HOFS, $0010
  lda #^wave
  sta DASB
  hdma 1, $00, BGMODE, mode_table
  hdma 2, $02, M7A, scale_table
  hdma 3, $02, M7D, scale_table
  hdma 4, $02, M7VOFS, vofs_table
  lda #$1F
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
  tax
  wave_phase
  plx
  pla
  rti

irq:
  rti

.segment "RODATA"
; The four rows of the mode 7 map: row k holds ((x / 8) ^ k) & 3.
m7rows:
.repeat 4, row
.repeat 128, col
  .byte ((col / 8) ^ row) & 3
.endrepeat
.endrepeat
; BG1HOFS/M7HOFS for each line: a wave of period 32 lines.
wave:
.repeat LINES + PHASES, i
  .word ((i & 15) * (16 - (i & 15))) / 2 + (((i >> 4) & 1) * 8)
.endrepeat
mode_table:
  .byte FLAT
  .byte $01
  .byte 1
  .byte $07
  .byte 0
; M7A and M7D: 1.0 on the mode 1 lines, then falling as 32 / (32 + n).
scale_table:
  .byte FLAT
  .word $0100
  .byte $80 | 80
.repeat 80, i
  .word (256 * 32) / (32 + i)
.endrepeat
  .byte $80 | 80
.repeat 80, i
  .word (256 * 32) / (112 + i)
.endrepeat
  .byte 0
; BG1VOFS/M7VOFS: one more each line.
vofs_table:
  .byte $80 | 112
.repeat 112, i
  .word i
.endrepeat
  .byte $80 | 112
.repeat 112, i
  .word 112 + i
.endrepeat
  .byte 0

vectors reset, nmi, irq
