; The main program waits in loops that read nothing but work RAM above $2000
; (no read the idle detectors count as a poll) while the interrupt handlers
; change that RAM. With interrupts on it waits for the H/V-IRQ's handler,
; which moves the IRQ to another line and dot each time; every eighth wait is
; made with interrupts off, for the NMI handler.
; Work RAM: $00 IRQs taken, $02 NMIs taken, $04 waits done; $7E:2000 the
; IRQ handler's mark, $7E:2001 the NMI handler's mark.
.include "snes.inc"
.segment "CODE"
reset:
  native_start $40
  sep #$20
  .a8
  lda #0
  sta f:$7E2000
  sta f:$7E2001
  lda #120
  sta VTIMEL
  stz VTIMEH
  lda #40
  sta HTIMEL
  stz HTIMEH
  lda #$B0
  sta NMITIMEN
  cli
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

nmi:
  pha
  lda RDNMI
  lda #1
  sta f:$7E2001
  rep #$20
  inc $02
  sep #$20
  pla
  rti

irq:
  pha
  lda TIMEUP
  lda #1
  sta f:$7E2000
  rep #$20
  inc $00
  sep #$20
  ; the next IRQ on another line and dot
  lda $00
  asl
  asl
  asl
  clc
  adc #30
  sta VTIMEL
  lda $00
  eor #$5A
  sta HTIMEL
  pla
  rti

vectors reset, nmi, irq
