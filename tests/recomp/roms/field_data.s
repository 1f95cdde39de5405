; Synthetic ROM tables of the field code of bank 0, with chosen contents.
;  - Bank $0E: the encounter tables (rates, groups, battles). Rates run
;    through 0 and $FF; groups reach 32 and more on world map 0 and 255 on
;    ordinary maps.
;  - Bank $03: the engine's entry $03:8006, a stub that counts its calls.
;  - Bank $0F: the text window's BattleTextRecords, the character
;    templates and inserts.
;  - Bank $12: the EventScriptLists: the offset table and one list per
;    event, the edge cases among them (events 0-2, 4 and 255); the other
;    events choose their own number with no condition.
;  - Bank $16: the world-map rows: each world map's row table (one 16-bit
;    offset per map row) and a few coded rows the tables share out. Every
;    row covers its cell count exactly, but for one row of world map 1 that
;    overruns into the next grid row and ends there.
.include "snes.inc"
.include "layout.inc"

; The bank-03 engine's entry: counts its calls at $7E:301E.
.segment "BANK3"
.org $8000
  .res $8006 - *, $FF
  php
  pha
  lda $7E301E
  inc a
  sta $7E301E
  pla
  plp
  rtl
.include "engine_bank03.inc"  ; the rest of the engine (its entry here is the stub above)
.include "engine_f029.inc"    ; the engine's top routines from $F029 to $F57E
.include "engine_f63f.inc"    ; and from $F63F to $F824
.include "engine_f902.inc"    ; and from $F902 to $FEBD
.include "engine_febe.inc"    ; and the colour upload $FEBE

; CharacterTemplates ($0F:A900, 32 bytes an entry) and
; CharacterTemplateInserts ($0F:AB00, 7 bytes an entry, one page per high
; byte).
.segment "BANK15"
.org $8000
; BattleTextRecords ($0F:8000, 9 bytes a record): record n holds tiles
; $20 + n, ... and ends early with $FF at byte n mod 11 (records with
; n mod 11 >= 9 have no $FF).
battle_text_records:
  .repeat 256, n
    .repeat 9, k
      .if k = n .mod 11
        .byte $FF
      .else
        .byte ($20 + n + k) & $7F
      .endif
    .endrepeat
  .endrepeat
  .include "battle_grid_bank0f.inc"
  .include "battle_bank0f_tables.inc"
  .include "battle_bank0f_strips.inc"
  .res $A900 - *, $FF
  .repeat 512, i
    .byte (i * 13 + 1) & $FF
  .endrepeat
  AT $AB00
  .repeat 512, i
    .byte (i * 19 + 4) & $FF
  .endrepeat
  .include "battle_lists_bank0f.inc"
  .include "battle_bank0f_records.inc"
  .include "bank02_data0f.inc"

.segment "BANK14"
.org $8000
  .include "bank02_data0e.inc"
  .res $C300 - *, $FF
rates_kind0:                      ; EncounterRateTable: 8 x 8 areas of world map 0
  .repeat 64, i
    .byte ((i * 37) & $FF) | ((i = 63) * $FF)
  .endrepeat
  AT $C340
  .byte $80, $40                  ; kinds 1 and 2
  .repeat 512, i                  ; ordinary maps: map 0 rate 0, map 1 rate $FF
    .if i = 0
      .byte $00
    .elseif i = 1
      .byte $FF
    .else
      .byte (i * 7 + 3) & $FF
    .endif
  .endrepeat
groups:                           ; EncounterGroupTable: kinds 0, 1, 2, ordinary maps
  AT $C542
  .repeat 64, i
    .byte i
  .endrepeat
  .repeat 16, i
    .byte $40 + i
  .endrepeat
  .byte $50, $51, $52, $53
  .repeat 512, i
    .byte (i * 5 + 1) & $FF
  .endrepeat
  AT $C796
  .repeat 128, i                  ; WorldBattleTable (its indices above 127 read on)
    .byte i ^ $A5
  .endrepeat
  AT $C816
  .repeat 2048, i                 ; MapBattleTable
    .byte (i * 3 + (i >> 8)) & $FF
  .endrepeat

; A row of 256 single cells: metatile (i x step) AND $7F, kept off the group
; codes $00, $10, $20 and $30 where groups says so.
.macro SINGLES count, step, groups
  .repeat count, i
    .if groups
      .byte ((i * step) & $7F) | (((i * step) & $4F) = 0)
    .else
      .byte (i * step) & $7F
    .endif
  .endrepeat
.endmacro

.segment "BANK18"
.org $8000
  .include "field_scripts_bank12.inc"
  .include "field_objects_bank12.inc"
  .res $F260 - *, $FF
event_offsets:
  .repeat 256, e
    .word .ident(.sprintf("event_%d", e)) - event_lists
  .endrepeat
event_lists:
  AT $F460
  .word event_end - event_lists   ; event 255's end bound
event_0:  ; two alternatives and the fallback 0
  .byte $05, $FE, $10, $FF, $21, $07, $FF, $22, $00
event_1:  ; an alternative without conditions
  .byte $FF, $31, $32
event_2:  ; flag 255 set as the first condition
  .byte $FE, $FF, $FF, $41, $42
event_3:
  .byte $FF, $03, $00
event_4:  ; a plain condition on flag 0, the fallback 0
  .byte $00, $FF, $61, $00
  .repeat 250, k
.ident(.sprintf("event_%d", k + 5)):
    .byte $FF, k + 5, $00
  .endrepeat
event_255:  ; flag 1 set: $77, else the fallback $78
  .byte $FE, $01, $FF, $77, $78
event_end:

.segment "BANK22"
.org $8000
; A row table: count offsets from base; rows r mod 3 = 0, 1, 2 take
; row_a, row_b, row_c, and the row `odd` takes row `other`.
.macro ROW_OFFSETS count, base, row_a, row_b, row_c, odd, other
  .repeat count, r
    .if r = odd
      .word other - base
    .elseif r .mod 3 = 0
      .word row_a - base
    .elseif r .mod 3 = 1
      .word row_b - base
    .else
      .word row_c - base
    .endif
  .endrepeat
.endmacro
; World map 0: row 255 takes D (its offset at $16:81FE).
rows_0:
  ROW_OFFSETS 256, data_0, row0_a, row0_b, row0_c, 255, row0_d
; World map 1: row 254 overruns.
rows_1:
  AT $8200
  ROW_OFFSETS 256, data_1, row1_a, row1_b, row1_c, 254, row1_e
; World map 2: 64 rows.
rows_2:
  AT $8400
  ROW_OFFSETS 64, data_2, row2_a, row2_b, row2_c, -1, row2_a

data_0:
  AT $8480
row0_a:  ; one run of 256 cells of metatile 5
  .byte $85, $FF
row0_b:  ; groups $00 $10 $20, two cells, a lone $00, 237 cells of 1, group $30
  .byte $00, $10, $20, $05, $06, $80, $00, $81, $EC, $30
row0_c:
  SINGLES 256, 37, 1
row0_d:  ; 127 cells of 1, one of 2, 124 of 3, group $30 at the row's end
  .byte $81, $7E, $02, $83, $7B, $30

  PAD_TO $C480
data_1:
row1_a:  ; one run of 256 cells of metatile 3
  .byte $83, $FF
row1_b:  ; $00 $10 $20 $30 as single cells, 251 cells of $7F, one of 1
  .byte $00, $10, $20, $30, $FF, $FA, $01
row1_c:
  SINGLES 256, 53, 0
row1_e:  ; 255 + 2 cells: past the row's end, then 255 more end the next row
  .byte $84, $FE, $85, $01, $86, $FE

  PAD_TO $E180
data_2:
row2_a:  ; $00 and $10 as single cells, 61 cells of 2, one of $30
  .byte $00, $10, $82, $3C, $30
row2_b:  ; one run of 64 cells of metatile 7
  .byte $87, $3F
row2_c:
  SINGLES 64, 29, 0
  .include "sprite_module_bank16.inc"
  .include "bank02_data16.inc"
  MODULE16_PATTERN $FEA8, $FED4     ; the sprite module's scene bytes
  .include "bank02_rows16.inc"
