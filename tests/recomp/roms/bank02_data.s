; Synthetic ROM data of the bank 02 subprogram in banks of its own, with
; chosen contents: the tiles it sends to VRAM ($09:8000, $0A:F000,
; $0C:F9C0-$FFFF). Its colour windows of bank $1C are bank02_data1c.inc.
.include "snes.inc"

.segment "BANK9"
.org $8000
  .repeat 40 * 24, i
    .byte (i * 17 + 5) & $FF
  .endrepeat

.segment "BANK10"
.org $8000
  .res $F000 - *, $FF
  .repeat $1000, i
    .byte (i * 11 + (i >> 8)) & $FF
  .endrepeat

.segment "BANK12"
.org $8000
  .res $F9C0 - *, $FF
  .repeat $10000 - $F9C0, i
    .byte (i * 19 + 2) & $FF
  .endrepeat
