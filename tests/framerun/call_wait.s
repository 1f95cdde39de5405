; The main program's waits call a routine each pass: JSR to one that reads
; the IRQ handler's mark in work RAM above $2000, and JSL to one that reads
; it through a long address, each returning it in A; the H/V-IRQ's handler
; sets the mark and moves the IRQ to another line and dot. Every fourth wait
; is made with interrupts off, for the NMI handler's mark.
; Work RAM: $00 IRQs taken, $02 NMIs taken, $04 waits done; $7E:2000 the
; IRQ handler's mark, $7E:2001 the NMI handler's mark.
.include "snes.inc"
.include "mark_waits.inc"
.segment "CODE"
reset:
  mark_waits_start
wait_irq:
  jsr irq_mark
  beq wait_irq
  lda #0
  sta f:$7E2000
  rep #$20
  inc $04
  sep #$20
  lda $04
  and #$03
  bne wait_irq
  sei
  lda #0
  sta f:$7E2001
wait_nmi:
  jsl nmi_mark
  beq wait_nmi
  cli
  bra wait_irq

irq_mark:
  lda f:$7E2000
  rts
nmi_mark:
  nop
  lda f:$7E2001
  rtl

mark_waits_handlers

vectors reset, nmi, irq
