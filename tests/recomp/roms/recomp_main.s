; Bank 0 of the recompiler test images: a reset vector and the JSL stub the
; tests return through.
.include "snes.inc"
.segment "CODE"
reset:
  sei
  clc
  xce
@idle:
  bra @idle
.segment "VECTORS"
  .res $1C, $00
  .word reset
  .res 2, $00
