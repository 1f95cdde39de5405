; SA-1 interrupts from the SNES, acknowledged and not. The SA-1 masks its
; interrupts, lets the SNES raise its IRQ, acknowledges it while still masked
; and unmasks: nothing is to be taken then. The SNES raises it once more with
; the SA-1 unmasked: that one is taken through CIV.
; I-RAM from both sides: $3000 the SA-1's phase (1 masked and waiting, 2
; unmasked after the acknowledged IRQ, 3 done), $3001 the CIV handler's count,
; $3002 the count of IRQs taken through the ROM's own vector.
.include "snes.inc"

.segment "CODE"
reset:
  native_start $0100
  sep #$20
  .a8
  put_pair $2203, sa1_start
  put_pair $2207, sa1_civ
  stz $2200               ; the SA-1 starts
  lda #1
  jsr wait_phase
  lda #$80
  sta $2200               ; IRQ to the SA-1 while it is masked
  lda #2
  jsr wait_phase
  lda #$80
  sta $2200               ; IRQ to the SA-1, unmasked now
forever:
  bra forever

wait_phase:
  cmp $3000
  bne wait_phase
  rts

; ---- The SA-1 program ----
sa1_start:
  clc
  xce
  sep #$20
  .a8
  sei
  lda #$FF
  sta $222A               ; I-RAM writable
  lda #$80
  sta $220A               ; CIE: the SNES's IRQ enabled
  lda #1
  sta $3000
wait_irq:
  bit $2301               ; CFR bit 7: the SNES's IRQ is pending
  bpl wait_irq
  .repeat 8
    nop                   ; pending and masked for a while
  .endrepeat
  lda #$80
  sta $220B               ; acknowledged while masked
  nop
  cli
  .repeat 16
    nop                   ; nothing to take here
  .endrepeat
  lda #2
  sta $3000
wait_civ:
  lda $3001
  beq wait_civ
  lda #3
  sta $3000
sa1_idle:
  bra sa1_idle

sa1_civ:
  pha
  inc $3001
  lda #$80
  sta $220B               ; acknowledged
  pla
  rti

; The ROM's own IRQ vector: never taken by the SA-1 here (the SNES keeps its
; interrupts off throughout).
rom_irq:
  inc $3002
  rti

vectors reset, rom_irq, rom_irq
