; The main program waits in loops that read nothing but work RAM above $2000
; (no read the idle detectors count as a poll) while the interrupt handlers
; change that RAM. With interrupts on it waits for the H/V-IRQ's handler,
; which moves the IRQ to another line and dot each time; every eighth wait is
; made with interrupts off, for the NMI handler.
; Work RAM: $00 IRQs taken, $02 NMIs taken, $04 waits done; $7E:2000 the
; IRQ handler's mark, $7E:2001 the NMI handler's mark.
.include "snes.inc"
.include "mark_waits.inc"
.segment "CODE"
reset:
  mark_waits_start
wait_irq:
  lda f:$7E2000
  beq wait_irq
  lda #0
  sta f:$7E2000
  rep #$20
  inc $04
  sep #$20
  lda $04
  and #$07
  bne wait_irq
  sei
  lda #0
  sta f:$7E2001
wait_nmi:
  nop
  lda f:$7E2001
  beq wait_nmi
  cli
  bra wait_irq

mark_waits_handlers

vectors reset, nmi, irq
