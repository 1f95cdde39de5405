; The main program waits in loops of many instructions that read nothing but
; work RAM above $2000: one of 40 instructions a pass (the IRQ handler's mark
; read among NOPs, with interrupts on) and one of 70 (with interrupts off, for
; the NMI handler's mark, every fourth wait). The H/V-IRQ's handler sets its
; mark and moves the IRQ to another line and dot each time.
; Work RAM: $00 IRQs taken, $02 NMIs taken, $04 waits done; $7E:2000 the
; IRQ handler's mark, $7E:2001 the NMI handler's mark.
.include "snes.inc"
.include "mark_waits.inc"
.segment "CODE"
reset:
  mark_waits_start
wait_irq:
  .repeat 19
  nop
  .endrepeat
  lda f:$7E2000
  .repeat 19
  nop
  .endrepeat
  beq wait_irq
  lda #0
  sta f:$7E2000
  rep #$20
  inc $04
  sep #$20
  lda $04
  and #$03
  beq :+
  jmp wait_irq
: sei
  lda #0
  sta f:$7E2001
wait_nmi:
  .repeat 68
  nop
  .endrepeat
  lda f:$7E2001
  beq wait_nmi
  cli
  jmp wait_irq

mark_waits_handlers

vectors reset, nmi, irq
