; Bank 0 of the recompiler test images: a reset vector and the JSL stub the
; tests return through.
;
; Started as a whole program, the image keeps calling two compiled entries
; from interpreted code (M = 1, X = 0): $00:8302 on a counter that changes
; every pass (its table read lands in dp $AC) and the sound dispatcher
; through the driver at $8010, so a program built from the image runs
; compiled code in every field.
.include "snes.inc"
.segment "CODE"
reset:
  sei
  clc
  xce
  rep #$10
@loop:
  inc $1704
  jsr $8302
  jsr $8010
  bra @loop
; $00:8010 and $00:8020: interpreted drivers that call the sound unit the way
; the game's requesters do (JSL, M = 1 / X = 0 as the caller left them).
  .res $10 - (* - reset), $EA
  jsl $048004
  rts
  .res $20 - (* - reset), $EA
  jsl $048000
  rts
; The field code of bank 0 (field_unit.s) follows from $8040 on.
  .res $40 - (* - reset), $EA
.segment "VECTORS"
; NMI and IRQ (native) lead to the trampolines in work RAM at $0200/$0204.
  .res $0A, $00
  .word $0200
  .res 2, $00
  .word $0204
  .res $0C, $00
  .word reset
  .res 2, $00
