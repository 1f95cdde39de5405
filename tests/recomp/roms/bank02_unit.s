; Synthetic bank $02: the bank 02 subprogram's library and the units from
; $02:8826, $02:9058 and $02:9989 that are compiled, each routine at its
; address (every PC the listings name checked with AT), with the bank's
; tables the routines read, and stand-ins for the bank-02 routines they call
; in other units.
.include "snes.inc"
.include "layout.inc"

; One row of a box: the left cell, the fill loop (at fill), the right cell.
.macro BOX_ROW fill
  lda $06
  sta a:$0000,x
  lda $02
  sta a:$0001,x
  inx
  inx
  dey
  dey
  AT fill
:
  lda $07
  sta a:$0000,x
  lda $02
  sta a:$0001,x
  inx
  inx
  dey
  bne :-
  lda $08
  sta a:$0000,x
  lda $02
  sta a:$0001,x
.endmacro

.segment "BANK2"
.org $8000
  .res $8003 - *, $FF
  .include "bank02_library.inc"
  .include "bank02_window.inc"
  .include "bank02_tables.inc"
  PAD_TO $9989
  .include "bank02_boxes.inc"
  .include "bank02_callees.inc"
  .include "sprite_module_bank02_phase.inc"
  .include "bank02_callees_e113.inc"
  .include "sprite_module_bank02.inc"
  .include "bank02_callees_f91b.inc"
