; Town water: mode 1, BG2 added at half to the sub screen, which holds BG1
; alone (where BG1 is transparent the fixed colour is added); BG1 scrolls one
; pixel a field, BG2 two.
.include "snes.inc"
.include "layers.inc"
.segment "ZEROPAGE"
h1:     .res 2
h2:     .res 2
.segment "CODE"
reset:
  native_start $0100
  sep #$20
  .a8
  lda #$80
  sta INIDISP
  rep #$20
  .a16
  noise_vram $C0DE
  noise_cgram $F00D
  noise_oam $1234
  sep #$20
  .a8
  lda #$01
  sta BGMODE
  stz BG1SC
  lda #$0C
  sta BG2SC
  lda #$18
  sta BG3SC
  lda #$21
  sta BG12NBA
  lda #$03
  sta BG34NBA
  lda #$02
  sta OBSEL
  lda #$17
  sta TM
  lda #$01
  sta TS
  lda #$02
  sta CGWSEL
  lda #$42
  sta CGADSUB
  lda #$2A              ; fixed colour: red 10
  sta COLDATA
  lda #$0F
  sta INIDISP
  lda #$80
  sta NMITIMEN
main:
  wai
  bra main

nmi:
  rep #$20
  .a16
  pha
  sep #$20
  .a8
  lda RDNMI
  rep #$20
  .a16
  inc h1
  inc h2
  inc h2
  sep #$20
  .a8
  lda h1
  sta BG1HOFS
  lda h1+1
  sta BG1HOFS
  lda h2
  sta BG2HOFS
  lda h2+1
  sta BG2HOFS
  rep #$20
  .a16
  pla
  rti

irq:
  rti

vectors reset, nmi, irq
