; NMI disabled; the main program polls RDNMI for the start of V-blank and
; HVBJOY for its end.
; Work RAM: $00 V-blank starts seen, $02 second RDNMI read, $03 HVBJOY inside
; V-blank, $04 V-blank ends seen, $10 NMI handler runs (must stay 0).
.include "snes.inc"
.segment "CODE"
forever:
  bra forever
reset:
  native_start $40
  sep #$20
  .a8
.ifdef IRQ_DOT
  ; H/V IRQ on, interrupts left off: the IRQ is never taken.
  lda #150
  sta VTIMEL
  stz VTIMEH
  lda #IRQ_DOT
  sta HTIMEL
  stz HTIMEH
  lda #$30
  sta NMITIMEN
.else
  stz NMITIMEN
.endif
poll:
  lda RDNMI
  bpl poll
  rep #$20
  inc $00
  sep #$20
  lda RDNMI
  sta $02
  lda HVBJOY
  sta $03
wait_end:
  lda HVBJOY
  bmi wait_end
  rep #$20
  inc $04
  sep #$20
  bra poll

nmi:
  rep #$20
  inc $10
  sep #$20
  rti
irq:
  rti

vectors reset, nmi, irq
