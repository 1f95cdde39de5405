; SA-1 picture: the SA-1 moves four tiles from ROM to I-RAM by DMA, builds two
; tiles from pixel rows by character conversion 2, and arms conversion 1 over a
; BW-RAM bitmap that the SNES then reads as two more tiles. The SNES copies all
; eight tiles into VRAM and shows them in the top row.
.include "snes.inc"
.include "chip_picture.inc"

.segment "CODE"
reset:
  picture_start
  put_pair $2203, sa1_start
  stz $2200               ; the SA-1 starts
wait_sa1:
  lda $3000
  cmp #$55
  bne wait_sa1
  lda #$80
  sta VMAIN
  ; Tiles 0-3 from I-RAM $3100, 4-5 from $3200, 6-7 from BW-RAM $40:1000
  ; through conversion 1; all on DMA channel 0 to VRAM.
  rep #$20
  .a16
  stz VMADDL
  sep #$20
  .a8
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ldx #0
copy:
  lda sources,x
  sta $4302
  lda sources+1,x
  sta $4303
  lda sources+2,x
  sta $4304
  lda sources+3,x
  sta $4305
  stz $4306
  lda #$01
  sta MDMAEN
  inx
  inx
  inx
  inx
  cpx #12
  bne copy
  lda #$82
  sta $2231               ; conversion 1 ends
  ; Map at word $1000: tiles 0-7 in the top row, tile 8 (blank) elsewhere.
  rep #$30
  .a16
  .i16
  lda #$1000
  sta VMADDL
  ldx #0
map:
  lda #8
  cpx #8
  bcs :+
  txa
: sta VMDATAL
  inx
  cpx #1024
  bne map
  sep #$20
  .a8
  show_bg1 palette
forever:
  bra forever

sources:                  ; address (3 bytes), length (1 byte)
  .faraddr $003100
  .byte 64
  .faraddr $003200
  .byte 32
  .faraddr $401000
  .byte 32

palette:
  .word $0000, $001F, $03E0, $7C00

; ---- The SA-1 program ----
sa1_start:
  clc
  xce
  sep #$20
  .a8
  rep #$10
  .i16
  lda #$FF
  sta $222A               ; I-RAM writable
  lda #$80
  sta $2227               ; BW-RAM writable
  ; Normal DMA, ROM to I-RAM $0100, 64 bytes.
  lda #$80
  sta $2230
  put_pair $2232, rom_tiles
  lda #^rom_tiles
  sta $2234
  lda #64
  sta $2238
  stz $2239
  stz $2235
  lda #$01
  sta $2236               ; runs now
  ; Conversion 2, 2 bits per pixel, into I-RAM $0200: 16 rows of 8 pixels.
  lda #$02
  sta $2231
  lda #$A0
  sta $2230
  stz $2235
  lda #$02
  sta $2236
  ldx #0
rows:
  rep #$20
  .a16
  txa
  and #$000F
  tay
  sep #$20
  .a8
  lda type2_pixels,x
  sta $2240,y
  inx
  cpx #128
  bne rows
  ; The bitmap for conversion 1 into BW-RAM $1000: two characters.
  ldx #0
bitmap_copy:
  lda bitmap,x
  sta f:$401000,x
  inx
  cpx #32
  bne bitmap_copy
  lda #$02
  sta $2231               ; 2 bits per pixel, one character wide
  stz $2232
  lda #$10
  sta $2233
  stz $2234               ; SDA = BW-RAM $001000
  lda #$B0
  sta $2230               ; conversion 1
  stz $2235
  lda #$03
  sta $2236               ; DDA = I-RAM $0300: conversion 1 is armed
  lda #$55
  sta $3000
sa1_idle:
  bra sa1_idle

rom_tiles:
  .repeat 64, i
    .byte (i * 37 + 11) & $FF
  .endrepeat
type2_pixels:
  .repeat 128, i
    .byte (i * 5 + (i >> 3)) & 3
  .endrepeat
bitmap:
  .repeat 32, i
    .byte (i * 73 + 5) & $FF
  .endrepeat

vectors reset, reset, reset
