; NMI disabled, an H/V-IRQ at line 150, dot 100, and the auto-joypad read on; the main
; program waits on HVBJOY in the usual forms: LDA/BPL for V-blank, LDA/LSR/BCS
; while the auto-joypad read is busy, LDA/AND/BNE for the end of V-blank, and
; BIT/BVC and BIT/BVS for the start and end of H-blank on 40 lines.
; With HDMA defined, HDMA runs on two channels every line (hdma_tables.inc).
; Work RAM: $00 frames seen, $02 H-blanks seen, $04 IRQs taken.
.include "snes.inc"
.include "hdma_tables.inc"
.segment "CODE"
reset:
  native_start $40
  sep #$20
  .a8
  lda #150
  sta VTIMEL
  stz VTIMEH
.ifdef IRQ_DOT
  lda #IRQ_DOT
.else
  lda #100
.endif
  sta HTIMEL
  stz HTIMEH
.ifdef HDMA
  hdma_two_channels hofs_runs
.endif
  lda #$31
  sta NMITIMEN
.ifndef IRQS_OFF
  cli
.endif
frame:
vblank_wait:
  lda HVBJOY
  bpl vblank_wait
busy_wait:
  lda HVBJOY
  lsr
  bcs busy_wait
  rep #$20
  inc $00
  sep #$20
vblank_end:
  lda HVBJOY
  and #$80
  bne vblank_end
  ldy #40
lines:
hblank_wait:
  bit HVBJOY
  bvc hblank_wait
hblank_end:
  bit HVBJOY
  bvs hblank_end
  rep #$20
  inc $02
  sep #$20
  dey
  bne lines
  bra frame

nmi:
  rti
irq:
  pha
  lda TIMEUP
  rep #$20
  inc $04
  sep #$20
  pla
  rti

.ifdef HDMA
hdma_hofs_runs
.endif

vectors reset, nmi, irq
