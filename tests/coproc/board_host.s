; The SNES side of the board tests: it only waits. After it stands an SA-1
; program that raises the SA-1's IRQ to the SNES and then counts in I-RAM.
.include "snes.inc"

.segment "CODE"
reset:
  sei
wait:
  bra wait
  .res 13, $EA

sa1_start:
  .assert sa1_start = $8010, error, "the test starts the SA-1 at $00:8010"
  .byte $18, $FB           ; clc / xce
  .byte $A9, $FF, $8D, $2A, $22  ; lda #$FF / sta $222A (I-RAM writable)
  .byte $A9, $80, $8D, $09, $22  ; lda #$80 / sta $2209 (IRQ to the SNES)
sa1_loop:
  .byte $EE, $00, $30      ; inc $3000
  .byte $80, $FB           ; bra sa1_loop

.segment "VECTORS"
  .res 28
  .word reset
  .word 0
