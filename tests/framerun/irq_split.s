; The backdrop colour is set red in the NMI handler and blue by the V-IRQ at
; line 100 (nothing else on screen), so the picture shows where the IRQ falls.
.include "snes.inc"
.segment "CODE"
reset:
  sei
  clc
  xce
  rep #$10
  .i16
  ldx #$1FFF
  txs
  sep #$20
  .a8
  stz TM
  lda #$0F
  sta INIDISP
  lda #100
  sta VTIMEL
  stz VTIMEH
  lda #$A0
  sta NMITIMEN
  cli
main:
  wai
  bra main

nmi:
  pha
  lda RDNMI
  stz CGADD
  lda #$1F             ; red
  sta CGDATA
  stz CGDATA
  pla
  rti

irq:
  pha
  lda TIMEUP
  stz CGADD
  stz CGDATA           ; blue ($7C00)
  lda #$7C
  sta CGDATA
  pla
  rti

vectors reset, nmi, irq
