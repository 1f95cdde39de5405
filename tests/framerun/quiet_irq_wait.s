; The main program waits in a loop that reads nothing but work RAM above
; $2000 (no read the idle detectors count as a poll) for the V-IRQ at line
; 230, whose handler notes the line it was entered on and sets its mark; the
; main program then shows the IRQ count as the backdrop colour (still in
; V-blank) and waits again. The NMI handler counts too. The IRQ's line lies
; below the picture, where the frame driver's pass over the lines after the
; frame takes no IRQ.
; Work RAM: $00 IRQs taken, $02 NMIs taken, $04/$05 the V counter the IRQ
; handler saw; $7E:2000 the IRQ handler's mark.
.include "snes.inc"
.include "mark_waits.inc"
.segment "CODE"
reset:
  mark_waits_start 230, 0, $A0   ; NMI and the V-IRQ
  lda #$0F
  sta INIDISP                    ; screen on, full brightness: the backdrop
wait:
  lda f:$7E2000
  beq wait
  lda #0
  sta f:$7E2000
  stz CGADD
  lda $00
  sta CGDATA
  lda $01
  and #$7F
  sta CGDATA
  bra wait

mark_waits_handlers stay

vectors reset, nmi, irq
