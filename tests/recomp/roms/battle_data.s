; Synthetic ROM tables of the battle launch and the world-map events, with
; chosen contents.
;  - Bank $19: the WorldMapEntranceList: one offset word a world map at
;    $19:FE60, then four 5-byte entrances each from $19:FE66 (x, y, map or
;    $FF for an event, x with the facing in bits 6-7 or the event number, y).
.include "snes.inc"
.include "layout.inc"

.segment "BANK25"
.org $8000
  .res $FE60 - *, $FF
world_entrances:
  .word 0, 20, 40
  AT $FE66
  .repeat 3, w
    .byte 12, 30 + w, $20 + w, $C0 | (3 + w), 40 + w  ; into map $20 + w facing left
    .byte 13, 30 + w, $FF, $40 + w, 0                  ; event $40 + w
    .byte 14, 30 + w, $30 + w, $05, 41 + w             ; into map $30 + w facing up
    .byte 12, 31 + w, $FF, $50 + w, 0                  ; event $50 + w
  .endrepeat
; The same offsets a page higher, where the accumulator's high byte 1
; moves the offset read.
  .res $FF60 - *, $FF
  .word 0, 20, 40
