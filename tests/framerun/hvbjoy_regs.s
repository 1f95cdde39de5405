; Waits on HVBJOY that pass the same H-blank edges from different registers
; with nothing written in between: each field the main program waits for
; V-blank (LDA/BPL) and for its end (LDA/BMI), the H-blank bit turning over
; under both waits on every line, and counts the fields in Y; it writes the
; count only every eighth field. A wait that went on from another field's
; registers would lose the count.
; Work RAM: $00 eighth fields seen, $02 the count.
.include "snes.inc"
.segment "CODE"
reset:
  native_start $40
  sep #$20
  .a8
  stz NMITIMEN
  ldy #0
frame:
vblank_wait:
  lda HVBJOY
  bpl vblank_wait
vblank_end:
  lda HVBJOY
  bmi vblank_end
  iny
  tya
  and #$07
  bne frame
  sty $02
  rep #$20
  inc $00
  sep #$20
  bra frame

nmi:
  rti
irq:
  rti

vectors reset, nmi, irq
