; DSP-1 picture: command $00 multiplies (i * 128) by (i * 128) for i = 0 .. 255;
; the SNES shows bits 3-4 of each product as solid tiles.
.include "snes.inc"
.include "chip_picture.inc"

DSP_DR = $6000
DSP_SR = $7000
RESULTS = $0200

.segment "CODE"
reset:
  picture_start
  rep #$10
  .i16
  ldx #0
command:
  jsr wait_rqm
  stz DSP_DR            ; command $00
  rep #$20
  .a16
  txa
  asl
  asl
  asl
  asl
  asl
  asl
  asl
  sta $04               ; i * 128
  sep #$20
  .a8
  ldy #2                ; K, then I
param:
  jsr wait_rqm
  lda $04
  sta DSP_DR
  jsr wait_rqm
  lda $05
  sta DSP_DR
  dey
  bne param
  jsr wait_rqm
  lda DSP_DR
  sta $00
  jsr wait_rqm
  lda DSP_DR
  sta $01
  rep #$20
  .a16
  lda $00
  lsr
  lsr
  lsr
  and #3
  sep #$20
  .a8
  sta RESULTS,x
  inx
  cpx #256
  bne command
  tile_picture_setup RESULTS
forever:
  bra forever

wait_rqm:
  lda DSP_SR
  bpl wait_rqm
  rts

tile_palette:
  .word $0000, $001F, $03E0, $7C00

vectors reset, reset, reset
