; Synthetic ROM data of the bank 02 subprogram in banks of its own, with
; chosen contents: the tiles it sends to VRAM ($09:8000, $0A:F000,
; $0C:F9C0-$FFFF) and the colour tables $1C:EE00-$FFFF (windows of 16-byte
; stride from $EE00, colour sets from $FD00, signed bytes from $FF00).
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

.segment "BANK28"
.org $8000
  .res $EE00 - *, $FF
  .repeat $10000 - $EE00, i
    .byte (i * 23 + (i >> 5)) & $FF
  .endrepeat
