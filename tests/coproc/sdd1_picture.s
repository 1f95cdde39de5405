; S-DD1 picture: 128 2-bpp tiles decompressed by DMA from $C0:8000, and 128
; more read one byte at a time from the fixed address $C0:A000; BG1 (mode 0)
; shows the 256 tiles row by row. The test puts the compressed blocks in.
.include "snes.inc"
.include "chip_picture.inc"

SDD1_DMA_ENABLE = $4800
SDD1_DECOMP_ENABLE = $4801

.segment "CODE"
reset:
  picture_start
  sta VMAIN
  ; Block A by DMA on channel 0: $C0:8000, 2,048 bytes, to VRAM word $0000.
  rep #$20
  .a16
  stz VMADDL
  sep #$20
  .a8
  lda #$01
  sta SDD1_DMA_ENABLE
  sta SDD1_DECOMP_ENABLE
  sta $4300
  lda #$18
  sta $4301
  stz $4302
  lda #$80
  sta $4303
  lda #$C0
  sta $4304
  stz $4305
  lda #$08
  sta $4306
  lda #$01
  sta MDMAEN
  ; Block B through channel 1's registers without a DMA: the CPU reads the
  ; block's address 2,048 times; VRAM word $0400 on.
  rep #$20
  .a16
  lda #$0400
  sta VMADDL
  sep #$20
  .a8
  stz $4312
  lda #$A0
  sta $4313
  lda #$C0
  sta $4314
  stz $4315
  lda #$08
  sta $4316
  lda #$02
  sta SDD1_DMA_ENABLE
  sta SDD1_DECOMP_ENABLE
  rep #$10
  .i16
  ldx #0
read_b:
  lda f:$C0A000
  sta VMDATAL
  lda f:$C0A000
  sta VMDATAH
  inx
  cpx #$0400
  bne read_b
  ; Tile map at word $1000: row r, column c < 16 shows tile r * 16 + c; the
  ; rest shows tile $3FF (blank VRAM).
  rep #$30
  .a16
  lda #$1000
  sta VMADDL
  ldy #0
map_row:
  ldx #0
map_col:
  lda #$03FF
  cpy #16
  bcs map_put
  cpx #16
  bcs map_put
  tya
  asl
  asl
  asl
  asl
  sta $00
  txa
  clc
  adc $00
map_put:
  sta VMDATAL
  inx
  cpx #32
  bne map_col
  iny
  cpy #32
  bne map_row
  sep #$20
  .a8
  show_bg1 palette
forever:
  bra forever

palette:
  .word $0000, $001F, $03E0, $7C00

vectors reset, reset, reset
