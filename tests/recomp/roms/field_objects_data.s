; Synthetic ROM data of the map objects' graphics loads, with chosen
; contents: the object graphics of bank $1B (3-bit-per-pixel tiles, a
; pattern that differs from byte to byte so that a wrong source shows in
; VRAM). The graphic numbers ($12:F000) and colour sets ($0D:80D0) sit in
; the banks that field_data.s and scene_data.s fill (field_objects_*.inc).
.include "snes.inc"

.segment "BANK27"
.org $8000
object_graphics:
  .repeat $8000, i
    .byte (i * 5 + (i >> 8) * 3 + 1) & $FF
  .endrepeat
