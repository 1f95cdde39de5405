; NMI handler with a WAI main loop and a V-IRQ at line 100.
; Work RAM: $00 NMI count, $02 IRQ count, $04/$05 V counter seen by the IRQ,
; $06/$07 V counter seen by the NMI, $08 main-loop wake-ups,
; $0A HVBJOY in the NMI, $0B HVBJOY in the IRQ.
.include "snes.inc"
.segment "CODE"
forever:
  bra forever          ; $00:8000, an endless loop for the watchdog tests
reset:
  native_start $40
  sep #$20
  .a8
  lda #100
  sta VTIMEL
  stz VTIMEH
  lda #$A0             ; NMI and V-IRQ on
  sta NMITIMEN
  cli
main:
  wai
  rep #$20
  inc $08
  sep #$20
  bra main

nmi:
  rep #$30
  pha
  sep #$20
  lda RDNMI
  rep #$20
  inc $00
  sep #$20
  lda HVBJOY
  sta $0A
  lda STAT78
  lda SLHV
  lda OPVCT
  sta $06
  lda OPVCT
  .a8
  and #$01
  sta $07
  rep #$30
  pla
  rti

irq:
  rep #$30
  pha
  sep #$20
  lda TIMEUP
  rep #$20
  inc $02
  sep #$20
  lda HVBJOY
  sta $0B
  lda STAT78
  lda SLHV
  lda OPVCT
  sta $04
  lda OPVCT
  .a8
  and #$01
  sta $05
  rep #$30
  pla
  rti

vectors reset, nmi, irq
