; Synthetic ROM data of the map scrolling and map objects, with chosen
; contents: the MapObjectList (field_objects_bank13.inc), the
; ObjectScriptBounds ($13:9800, one word a list, from
; $13:9C00) and the ObjectScriptLists. The first word of the list area is
; the end bound of list 511. Lists 0-6 and 261 (object 5's in the second
; half) are the edge cases; every other list runs a script of its own
; number (5-204) with no condition. No list chooses a script with a command
; group (1, 2, 4, 255: field_scripts_bank12.inc), so a chosen script ends
; without waiting for frames.
.include "snes.inc"
.include "layout.inc"

.segment "BANK19"
.org $8000
  .include "field_objects_bank13.inc"
  .include "text_bank13_pairs.inc"
  .res $9800 - *, $FF
script_bounds:
  .repeat 512, n
    .word .ident(.sprintf("object_list_%d", n)) - script_lists
  .endrepeat
script_lists:
  AT $9C00
  .word object_lists_end - script_lists
object_list_0:    ; a list that begins with $FF
  .byte $FF, $21, $22
object_list_1:    ; $FE 7 $FF 12, then the fallback 13
  .byte $FE, $07, $FF, $0C, $0D
object_list_2:    ; 7 9 $FF 12, the fallback 14 and three bytes more
  .byte $07, $09, $FF, $0C, $0E, $31, $32, $33
object_list_3:    ; two alternatives on flags 3 and $FE (set), the fallback $23
  .byte $03, $FF, $10, $FE, $FE, $FF, $11, $23
object_list_4:    ; the last $FF followed only by the script number
  .byte $05, $FF, $22
object_list_5:    ; object 5, first half: flag $10 set runs $15, else $16
  .byte $FE, $10, $FF, $15, $16
object_list_6:    ; script 0 chosen: nothing runs
  .byte $FF, $00, $00
  .repeat 254, k
.ident(.sprintf("object_list_%d", k + 7)):
    .byte $FF, 5 + (k + 7) .mod 200
  .endrepeat
object_list_261:  ; object 5, second half: flag $11 clear runs $25, else $26
  .byte $11, $FF, $25, $26
  .repeat 250, k
.ident(.sprintf("object_list_%d", k + 262)):
    .byte $FF, 5 + (k + 262) .mod 200
  .endrepeat
object_lists_end:
  .include "battle_bank13_offers.inc"
  .include "text_bank13_tail.inc"
  .include "sprite_module_bank13.inc"
  .include "engine_bank13.inc"  ; the bank-03 engine's routines and tables in bank $13
