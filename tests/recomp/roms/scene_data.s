; Synthetic ROM tables that the bank $15 routines (and the field code's shared
; routines of bank 0, where they share a bank) read in other banks, with
; chosen contents (patterns that differ from entry to entry, so a wrong index
; shows as a wrong byte). The DMA-only sources ($1B:8000, $1C:9E00) keep the
; image's fill.
.include "snes.inc"
.include "layout.inc"

.segment "BANK13"
.org $8000
sprite_colour_rows:               ; SpriteColourTable rows 0-7
  .repeat 128, i
    .byte (i * 29 + 5) & $FF
  .endrepeat
  .include "field_objects_bank0d.inc"
  .res $87D0 - *, $FF
base_colour_group:                ; colours 0-15 of every map
  .repeat 16, i
    .word (i * $0842 + $0421) & $7FFF
  .endrepeat
  .include "sprite_module_bank0d.inc"
  .include "bank02_data0d.inc"

.segment "BANK20"
.org $8000
  .include "field_metatiles_bank14.inc"
mode7_bases:                      ; Mode7TileColourBases, worlds 0-2
  .repeat $300, i
    .byte (i * 16 + (i >> 8)) & $FF
  .endrepeat
  .include "battle_bank14_low.inc"
  .res $DE10 - *, $FF
colour_sets:                      ; MapColourSetTable rows 0-17
  .repeat 18 * 128, i
    .byte (i * 13 + (i >> 7)) & $FF
  .endrepeat
  .res $EE00 - *, $FF
warm_start:                       ; the WarmStartTable's ROM image
  .repeat 256, i
    .byte i ^ $5A
  .endrepeat
  .res $EF00 - *, $FF
rotation_table:                   ; the field code's Mode7RotationTable: 128 signed words
  .repeat 128, i
    .word (((i * 397 + 64) & $3FFF) - $2000) & $FFFF
  .endrepeat
scale_tables:                     ; PerspectiveScaleTables: sets 1 and 2, 224 words each
  .repeat 448, i
    .if i >= 200 && i <= 203
      ; lines 200-203 of set 1: scales whose product with a distance of 2
      ; puts the offset from the centre column at $78, $79, $87 and $88
      .word $7800 + (i - 200) * $0100 + (i >= 202) * $0D00
    .else
      .word $0100 + (i .mod 224) * 3
    .endif
  .endrepeat
row_tables:                       ; PerspectiveRowTables: sets 1 ($F380) and 2 ($F3A1)
  .repeat 33, i
    .if i >= 20 && i <= 23
      .byte 200 + i - 20          ; rows 20-23 stand on lines 200-203
    .else
      .byte $60 + i * 4
    .endif
  .endrepeat
  .repeat 34, i
    .byte $50 + i * 4
  .endrepeat
  .include "field_scroll_bank14.inc"
  .res $F5F6 - *, $FF
number_window_tiles:              ; the field code's NumberWindowTiles: 4 rows of 12 words
  .repeat 48, i
    .word $2000 | ((i * 7 + $40) & $FF)
  .endrepeat
  .res $F6D6 - *, $FF
text_frame_rows:                  ; TextWindowFrameRows: above, below, the interior pattern
  .repeat 96, i
    .word $2000 | ((i / 32) * $30 + (i .mod 32) + 1)
  .endrepeat
  .res $F7D6 - *, $FF
cycle_tables:                     ; $F7D6, $F7E6, $F7F6, the read-only run $F806, the ring $F826
  .repeat $70, i
    .byte (i * 37 + 11) & $FF
  .endrepeat
  .include "field_objects_bank14.inc"
  .res $FA16 - *, $FF
kind1_words:                      ; 8-word runs from offsets 0-$F0
  .repeat 256, i
    .byte (i * 53 + 7) & $FF
  .endrepeat
  .res $FB1E - *, $FF
split_steps:                      ; the field code's SplitStepTable: (w, h) for steps 0-$20
  .repeat 33, i
    .byte i * 3 + 1, i * 2 + 5
  .endrepeat
  .res $FBC6 - *, $FF
set9_words:                       ; two sets of four 8-word tables
  .repeat 128, i
    .byte (i * 71 + 3) & $FF
  .endrepeat
  .res $FC46 - *, $FF
  .include "field_vram_patch_bank14.inc"
  .res $FC66 - *, $FF
block_rows:                       ; the field code's BlockRowTable (the last four have bit 3 set)
  .byte $00, $11, $22, $33, $44, $55, $66, $77, $01, $12, $23, $34, $0C, $1D, $6E, $8F
  .include "field_sprite_builder_bank14.inc"
  .include "battle_bank14.inc"

.segment "BANK29"
.org $8000
packed_mode7:                     ; Mode7PackedTileGraphics, worlds 0-2
  .repeat $6000, i
    .byte (i * 7 + (i >> 9)) & $FF
  .endrepeat

.segment "BANK30"
.org $8000
graphics_addresses:               ; MapGraphicsAddressTable, sets 0-15
  .repeat 16, i
    .word $8000 + i * $0400
  .endrepeat
  .include "battle_tile_sources.inc"
  .include "battle_bank1e.inc"
glyph_tiles:                      ; the battle program's GlyphTileTable (codes $0F-$41: lower, upper),
  .repeat $FE84 - $FE1E, i        ; codes $02-$0E fall on the transition tiles at $1E:FF04-$FF1D
    .byte (i * 29 + 5) & $FF
  .endrepeat
  .include "battle_bank1e_index.inc"
  .res $FEE0 - *, $FF
transition_obj_tiles:             ; the field code's TransitionObjTiles: eight characters
  .repeat 256, i
    .byte (i * 29 + 5) & $FF
  .endrepeat
transition_colours:               ; TransitionColours: sixteen 15-bit colours
  .repeat 16, i
    .word (i * $0421 + $0123) & $7FFF
  .endrepeat

.segment "BANK31"
.org $8000
  .res $B9C0 - $8000, $FF
expanded_source:                  ; ExpandedTileSource, start units 0-15
  .repeat 16 * 384 + 1536, i
    .byte (i * 11 + (i >> 8)) & $FF
  .endrepeat
  .res $EED0 - *, $FF
packed_tiles:                     ; the field code's eight packed three-plane tiles
  .repeat 192, i
    .byte (i * 23 + 9) & $FF
  .endrepeat

.include "battle_bank1c.inc"
