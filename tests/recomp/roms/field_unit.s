; Synthetic bank $00 field code: the screen set-up, map load, map-entry and
; display sequences of $00:8302-$883F, the shared routines of $8840-$9020
; (field_shared.inc) and the uploads and world-map row decoders of
; $F90B-$FC31, each routine at its address, written step by step.
; Every instruction address that the steps name is checked with AT
; (.assert). Follows recomp_main.s, whose code ends at $8040.
;
; Fixture choices (where the steps leave the bytes open):
;  - $00:81F4 (a record without compiled code, below the unit) and $86CB,
;    $86F8, $8739 (the same, inside it) are small routines of their own that
;    only the interpreter floor runs: each counts its calls in work RAM and
;    returns;
;  - the ModeSpeedTable at $830C holds 66 chosen bytes (3n + 1); the song
;    tables at $8B71, the WorldBattleBitsTable at $8A91 and the animation
;    tables at $8E7C hold chosen bytes;
;  - the callees outside the configured units are stubs at their addresses:
;    each counts its calls in the byte $7E:3000 + its number (list below)
;    and keeps A and the flags; $E530 adds $40 to X and clears the 16-bit
;    accumulator, as its callers rely on;
;  - the map objects' routines $C004-$C786, $D4D0-$D524 and $DD3C-$E019
;    (field_objects.inc, field_vram_patch.inc, field_effects.inc) and the
;    map scrolling routines $F03F-$F3AA (field_scroll.inc,
;    field_metatiles.inc) are their own files;
;  - the edge uploads keep one code shape for both cases (the row and the
;    column set VMAIN, then share the transfers), which leaves unused bytes
;    before the next routine; the row decoders likewise;
;  - the ROM tables the routines read in banks $08, $0E, $14, $15, $16 and
;    $1F are chosen (field_data.s, scene_data.s).
.include "snes.inc"

.include "layout.inc"
; A callee outside the configured units: counts its calls at $7E:3000 + n.
.macro STUB addr, n
  PAD_TO addr
  php
  pha
  lda $7E3000 + n
  inc a
  sta $7E3000 + n
  pla
  plp
  rts
.endmacro

.segment "CODE"
.org $8040
.a8
.i16
  PAD_TO $81F4
  STUB $81F4, $30

; ---------------------------------------------------------------- $00:8302
walk_speed:
  PAD_TO $8302
  lda $1704
  AT $8305
  tax
  AT $8306
  lda $830C,x
  AT $8309
  sta $AC
  AT $830B
  rts
mode_speed_table:
  AT $830C
  .repeat 66, i
    .byte (i * 3 + 1) & $FF
  .endrepeat

; ---------------------------------------------------------------- $00:834E
display_reset:
  AT $834E
  lda #$80
  AT $8350
  sta $2100
  AT $8353
  stz $420C
  AT $8356
  stz $4200
  AT $8359
  sei
  AT $835A
  jsr $8F59
  AT $835D
  stz $7A
  stz $94
  stz $EB
  stz $E9
  stz $EB
  stz $EC
  stz $ED
  stz $EA
  stz $E7
  stz $E8
  stz $D4
  stz $AB
  stz $CF
  stz $DA
  stz $C9
  stz $C4
  stz $C1
  AT $837F
  lda #$01
  AT $8381
  sta $54
  sta $55
  sta $50
  sta $51
  sta $52
  sta $53
  sta $56
  sta $57
  AT $8391
  stz $66
  stz $67
  stz $68
  stz $69
  AT $8399
  lda #$10
  AT $839B
  sta $AD
  AT $839D
  ldx #$0000
  AT $83A0
  stx $06FB
  AT $83A3
  rts

; ---------------------------------------------------------------- $00:83A4
map_load:
  AT $83A4
  jsr $834E
  AT $83A7
  jsr $85DB
  AT $83AA
  stz $AC
  AT $83AC
  lda $1702
  AT $83AF
  sta $18
  AT $83B1
  stz $19
  AT $83B3
  lda $1701
  AT $83B6
  beq :+
  AT $83B8
  inc $19
: AT $83BA
  asl $18
  AT $83BC
  rol $19
  AT $83BE
  asl $18
  AT $83C0
  rol $19
  AT $83C2
  ldx $18
  AT $83C4
  stx $1A
  AT $83C6
  asl $18
  AT $83C8
  rol $19
  AT $83CA
  lda $18
  AT $83CC
  clc
  AT $83CD
  adc $1A
  AT $83CF
  sta $18
  AT $83D1
  lda $19
  AT $83D3
  adc $1B
  AT $83D5
  sta $19
  AT $83D7
  lda $18
  AT $83D9
  clc
  AT $83DA
  adc $1702
  AT $83DD
  sta $18
  AT $83DF
  lda $1701
  AT $83E2
  beq :+
  AT $83E4
  lda #$01
: AT $83E6
  adc $19
  AT $83E8
  sta $19
  AT $83EA
  ldx $18
  AT $83EC
  ldy #$0000
: AT $83EF
  lda $159C84,x
  AT $83F3
  sta $0FDB,y
  AT $83F6
  inx
  AT $83F7
  iny
  AT $83F8
  cpy #$000D
  AT $83FB
  bne :-
  AT $83FD
  lda $159C90,x
  AT $8401
  sec
  AT $8402
  sbc $0FE7
  AT $8405
  sta $0711
  AT $8408
  lda $0FDC
  AT $840B
  sta $06F9
  AT $840E
  lda $0FDD
  AT $8411
  sta $19
  AT $8413
  stz $18
  AT $8415
  ldx $18
  AT $8417
  ldy #$0000
: AT $841A
  lda $148E00,x
  AT $841E
  sta $0EDB,y
  AT $8421
  inx
  AT $8422
  iny
  AT $8423
  cpy #$0100
  AT $8426
  bne :-
  AT $8428
  lda $0FDD
  AT $842B
  asl a
  AT $842C
  asl a
  AT $842D
  sta $19
  AT $842F
  stz $18
  AT $8431
  ldx $18
  AT $8433
  lda #$7F
  AT $8435
  pha
  AT $8436
  plb
  AT $8437
  ldy #$0000
: AT $843A
  lda $149E00,x
  AT $843E
  sta $4800,y
  AT $8441
  inx
  AT $8442
  iny
  AT $8443
  cpy #$0400
  AT $8446
  bne :-
  AT $8448
  lda #$00
  AT $844A
  pha
  AT $844B
  plb
  AT $844C
  jsr $F80C
  AT $844F
  jsr $BE89

; ---------------------------------------------------------------- $00:8452
screen_setup:
  AT $8452
  jsr $834E
  AT $8455
  lda #$17
  AT $8457
  sta $212C
  AT $845A
  lda #$09
  AT $845C
  sta $2105
  AT $845F
  jsl $15C226
  AT $8463
  ldx #$2000
  AT $8466
  stx $47
  AT $8468
  ldx #$1000
  AT $846B
  stx $45
  AT $846D
  lda #$0A
  AT $846F
  sta $3C
  AT $8471
  ldx #$F000
  AT $8474
  stx $3D
  AT $8476
  jsl $15CA8B
  AT $847A
  ldx #$2800
  AT $847D
  stx $47
  AT $847F
  ldx #$1000
  AT $8482
  stx $45
  AT $8484
  stz $76
  AT $8486
  jsl $15CAB7
  AT $848A
  jsl $15B088
  AT $848E
  lda $0FDF
  AT $8491
  and #$7F
  AT $8493
  jsr $F39D
  AT $8496
  jsl $15C1F9
  AT $849A
  jsl $15C6DB
  AT $849E
  lda $85
  AT $84A0
  bne :+
  AT $84A2
  lda $B1
  AT $84A4
  bne :+
  AT $84A6
  jsr $B618
: AT $84A9
  stz $D1
  AT $84AB
  stz $85
  AT $84AD
  lda $B1
  AT $84AF
  bne :+
  AT $84B1
  jsr $8B3F
: AT $84B4
  lda $81
  AT $84B6
  bne @tint
  AT $84B8
  lda #$11
  AT $84BA
  sta $212D
  AT $84BD
  lda $0FE4
  AT $84C0
  lsr a
  AT $84C1
  bcc @nomath
  AT $84C3
  lda #$02
  AT $84C5
  sta $2130
  AT $84C8
  lda #$43
  AT $84CA
  sta $2131
  AT $84CD
  jmp $84EA
@nomath:
  AT $84D0
  stz $2130
  AT $84D3
  stz $2131
  AT $84D6
  jmp $84EA
@tint:
  AT $84D9
  stz $212D
  AT $84DC
  lda #$83
  AT $84DE
  sta $2131
  AT $84E1
  lda $83
  AT $84E3
  and #$E0
  AT $84E5
  ora $81
  AT $84E7
  sta $2132
  AT $84EA
  jsr $F8C1
  AT $84ED
  jsr $F80C
  AT $84F0
  jsl $15CB07
  AT $84F4
  jsr $8840
  AT $84F7
  jsl $15CB65
  AT $84FB
  jsr $9584
  AT $84FE
  jsr $F2AB
  AT $8501
  rts

; ---------------------------------------------------------------- $00:8502
; The three map-entry sequences (map kinds 0, 1 and 2).
entry_kind0:
  AT $8502
  jsr $834E
  AT $8505
  jsr $85AB
  AT $8508
  stz $1701
  AT $850B
  stz $06FA
  AT $850E
  jsr $8D4B
  AT $8511
  lda #$14
  AT $8513
  ldx #$8900
  AT $8516
  jsr $8F95
  AT $8519
  lda #$14
  AT $851B
  ldy #$8000
  AT $851E
  jsr $F385
  AT $8521
  ldx #$0000
: AT $8524
  lda $148A80,x
  AT $8528
  sta $0EDB,x
  AT $852B
  inx
  AT $852C
  cpx #$0100
  AT $852F
  bne :-
  AT $8531
  jsr $9574
  AT $8534
  jsr $F6E9
  AT $8537
  jsl $15C163
  AT $853B
  rts

entry_kind1:
  AT $853C
  jsr $834E
  AT $853F
  jsr $85AB
  AT $8542
  lda #$01
  AT $8544
  sta $1701
  AT $8547
  stz $06FA
  AT $854A
  jsr $8CA6
  AT $854D
  lda #$14
  AT $854F
  ldx #$8980
  AT $8552
  jsr $8F95
  AT $8555
  lda #$14
  AT $8557
  ldy #$8200
  AT $855A
  jsr $F385
  AT $855D
  ldx #$0000
: AT $8560
  lda $148B80,x
  AT $8564
  sta $0EDB,x
  AT $8567
  inx
  AT $8568
  cpx #$0100
  AT $856B
  bne :-
  AT $856D
  jsr $9574
  AT $8570
  jsr $F6E9
  AT $8573
  rts

entry_kind2:
  AT $8574
  jsr $834E
  AT $8577
  jsr $85AB
  AT $857A
  lda #$02
  AT $857C
  sta $1701
  AT $857F
  lda #$02
  AT $8581
  sta $06FA
  AT $8584
  lda #$14
  AT $8586
  ldx #$8A00
  AT $8589
  jsr $8F95
  AT $858C
  lda #$14
  AT $858E
  ldy #$8400
  AT $8591
  jsr $F385
  AT $8594
  ldx #$0000
: AT $8597
  lda $148C80,x
  AT $859B
  sta $0EDB,x
  AT $859E
  inx
  AT $859F
  cpx #$0100
  AT $85A2
  bne :-
  AT $85A4
  jsr $9574
  AT $85A7
  jsr $F6E9
  AT $85AA
  rts

; ---------------------------------------------------------------- $00:85AB
entry_common:
  AT $85AB
  jsr $85DB
  AT $85AE
  stz $D1
  AT $85B0
  lda $85
  AT $85B2
  bne :+
  AT $85B4
  lda #$02
  AT $85B6
  sta $1705
: AT $85B9
  stz $85
  AT $85BB
  lda #$07
  AT $85BD
  sta $2105
  AT $85C0
  lda #$11
  AT $85C2
  sta $212C
  AT $85C5
  stz $2130
  AT $85C8
  stz $2131
  AT $85CB
  lda $B1
  AT $85CD
  bne :+
  AT $85CF
  jsr $8B3F
: AT $85D2
  jsl $15B181
  AT $85D6
  jsl $15C6DB
  AT $85DA
  rts

; ---------------------------------------------------------------- $00:85DB
records_bit6:
  AT $85DB
  ldx #$0000
: AT $85DE
  lda $1004,x
  AT $85E1
  and #$BF
  AT $85E3
  sta $1004,x
  AT $85E6
  jsr $E530
  AT $85E9
  cpx #$0140
  AT $85EC
  bne :-
  AT $85EE
  rts

; ---------------------------------------------------------------- $00:85EF
forced_blank:
  AT $85EF
  lda #$80
  AT $85F1
  sta $2100
  AT $85F4
  lda #$00
  AT $85F6
  sta $4200
  AT $85F9
  rts

; ---------------------------------------------------------------- $00:85FA
picture_screen:
  AT $85FA
  jsr $85EF
  AT $85FD
  stz $420B
  AT $8600
  stz $420C
  AT $8603
  lda #$01
  AT $8605
  sta $1E00
  AT $8608
  lda #$15
  AT $860A
  sta $1E01
  AT $860D
  jsl $048004
  AT $8611
  jsl $15C8E5
  AT $8615
  lda #$03
  AT $8617
  sta $1700
  AT $861A
  lda #$01
  AT $861C
  sta $212C
  AT $861F
  lda #$01
  AT $8621
  sta $212D
  AT $8624
  lda #$00
  AT $8626
  sta $2130
  AT $8629
  sta $2131
  AT $862C
  lda #$01
  AT $862E
  sta $2105
  AT $8631
  jsr $8F59
  AT $8634
  jsr $8690
  AT $8637
  ldx #$1800
  AT $863A
  stx $47
  AT $863C
  ldx #$0800
  AT $863F
  stx $45
  AT $8641
  ldx #$E000
  AT $8644
  stx $3D
  AT $8646
  jsl $15CA8B
  AT $864A
  ldx #$0000
: AT $864D
  lda $08E800,x
  AT $8651
  sta $0CDB,x
  AT $8654
  inx
  AT $8655
  cpx #$0100
  AT $8658
  bne :-
  AT $865A
  lda #$00
  AT $865C
  sta $2100
  AT $865F
  lda #$81
  AT $8661
  sta $4200
  AT $8664
  lda #$01
  AT $8666
  jsr $8B92
  AT $8669
  lda #$01
  AT $866B
  sta $54
  AT $866D
  stz $7A
  AT $866F
  lda #$01
  AT $8671
  sta $7E
@wait:
  AT $8673
  jsr $8F1E
  AT $8676
  inc $7E
  AT $8678
  lda $02
  AT $867A
  and #$80
  AT $867C
  bne @held
  AT $867E
  stz $54
  AT $8680
  jmp $8673
@held:
  AT $8683
  lda $54
  AT $8685
  bne @wait
  AT $8687
  lda #$01
  AT $8689
  jsr $8BB3
  AT $868C
  jsr $85EF
  AT $868F
  rts

; ---------------------------------------------------------------- $00:8690
vram_from_08c000:
  AT $8690
  ldx #$0000
  AT $8693
  stx $47
  AT $8695
  ldx #$2000
  AT $8698
  stx $45
  AT $869A
  lda #$08
  AT $869C
  sta $3C
  AT $869E
  ldx #$C000
  AT $86A1
  stx $3D
  AT $86A3
  jsl $15CA8B
  AT $86A7
  rts

; ---------------------------------------------------------------- $00:86C2
  PAD_TO $86C2
sprite_step:
  inx
  inx
  inx
  inx
  AT $86C6
  iny
  iny
  iny
  iny
  AT $86CA
  rts
; $86CB, $86F8, $8739: routines without compiled code (the floor runs them).
  AT $86CB
  STUB $86CB, $31
  STUB $86F8, $32
  STUB $8739, $33

; ---------------------------------------------------------------- $00:87CF
  PAD_TO $87CF
trampolines:
  lda #$5C
  AT $87D1
  sta $0200
  AT $87D4
  sta $0204
  AT $87D7
  ldx #$9085
  AT $87DA
  stx $0201
  AT $87DD
  stz $0203
  AT $87E0
  ldx #$9260
  AT $87E3
  stx $0205
  AT $87E6
  stz $0207
  AT $87E9
  rts

; ---------------------------------------------------------------- $00:87EA
leave_field:
  AT $87EA
  lda #$00
  AT $87EC
  jsr $8BB3
  AT $87EF
  jsr $85EF
  AT $87F2
  rts

; ---------------------------------------------------------------- $00:87F3
return_to_field:
  AT $87F3
  lda $1700
  AT $87F6
  cmp #$03
  AT $87F8
  beq @ordinary
  AT $87FA
  lda #$07
  AT $87FC
  sta $2105
  AT $87FF
  jsr $9574
  AT $8802
  jmp $8820
@ordinary:
  AT $8805
  lda #$09
  AT $8807
  sta $2105
  AT $880A
  jsr $9584
  AT $880D
  jsr $BE67
  AT $8810
  lda $0FE4
  AT $8813
  lsr a
  AT $8814
  bcc @reset
  AT $8816
  lda #$03
  AT $8818
  sta $2130
  AT $881B
  lda #$43
  AT $881D
  sta $2131
@reset:
  AT $8820
  jsl $15C8E5
  AT $8824
  jsl $15C881
  AT $8828
  lda $1000,x
  AT $882B
  bne :+
  AT $882D
  jsl $15C864
: AT $8831
  jsr $8F59
  AT $8834
  lda #$81
  AT $8836
  sta $4200
  AT $8839
  lda #$00
  AT $883B
  jsr $8B92
  AT $883E
  cli
  AT $883F
  rts

; ---------------------------------------------------------------- stubs
; Callees outside the configured units, numbered by their counters.
  .include "field_shared.inc"

  .include "field_entry.inc"

; ---------------------------------------------------------------- stubs
  .include "field_battle.inc"
  PAD_TO $A1E9
  .include "field_transitions.inc"
  .include "field_rides56.inc"
  PAD_TO $A653
  .include "field_walk.inc"
  PAD_TO $A966
  .include "field_world_walk.inc"
; The position step's tables: the wrap masks by world size ($AAED), the frame
; masks by speed ($AAF0, read by the per-frame checks) and the step sizes by
; speed ($AAF4): 2, 4, 16 and 3 pixels a frame (the last two: a step of 16
; and one that does not divide 16).
  AT $AAED
  .byte $FF, $FF, $3F
  AT $AAF0
  .byte $07, $03, $00, $00
  AT $AAF4
  .byte $02, $04, $10, $03
  .include "field_windows.inc"
  .include "field_text.inc"
  .include "field_lookup.inc"
; The ActionProbeTables: (dx, dy) of probes 1-4 by column (facing up,
; right, down, left; column 4 two cells up), then the directions probes 2-4
; take.
  PAD_TO $B879
  .byte $00, $01, $00, $FF, $00     ; dx1: the cell in front
  .byte $FF, $00, $01, $00, $FE     ; dy1
  .byte $01, $01, $FF, $FF, $00     ; dx2: a diagonal
  .byte $FF, $01, $01, $FF, $FF     ; dy2
  .byte $FF, $01, $01, $FF, $01     ; dx3: the other diagonal
  .byte $FF, $FF, $01, $01, $FF     ; dy3
  .byte $00, $02, $00, $FE, $00     ; dx4: two cells ahead
  .byte $FE, $00, $02, $00, $FD     ; dy4
  .byte $03, $00, $01, $02, $02     ; dir2
  .byte $01, $03, $03, $00, $00     ; dir3
  .byte $02, $03, $00, $01, $02     ; dir4
  AT $B8AF + 1
  .include "field_sprite_builder.inc"
  .include "field_sprites.inc"
  .include "field_wander.inc"
  .include "field_movement.inc"
  .include "field_loader.inc"
  .include "field_objects.inc"
  .include "field_vram_patch.inc"
  .include "field_effects.inc"
.include "field_script.inc"

.include "field_events.inc"

  .include "field_scroll.inc"
  .include "field_metatiles.inc"
  .include "field_edges.inc"
  .include "field_rows.inc"
  PAD_TO $F80C
  .include "field_screen_uploads.inc"

; ---------------------------------------------------------------- $00:F90B
; One half-row of the second layer: 64 bytes of line A to VRAM dp $99, 64 of
; line B to dp $9D, with the set-up the caller made.
  PAD_TO $F90B
half_row_upload:
  .repeat 2, k
    ldx $99 + 4 * k
    stx $2116
    stz $420B
    ldx #$0ADB + $40 * k
    stx $4302
    ldx #$0040
    stx $4305
    jsr $8918
  .endrepeat
  AT $F939
  rts

; The edge uploads after a step: dp $AB odd uploads a row, even and not 0 a
; column; each line's first part to its first address, the rest (when dp $97
; is not 0) to its second address, the channel's source running on.
.macro EDGE_UPLOAD row_vmain, column_vmain, dmap, line_b
  .local row, column, set
  lda $AB
  lsr a
  bcs row
  lda $AB
  bne column
  rts
row:
  lda #row_vmain
  bra set
column:
  lda #column_vmain
set:
  sta $2115
  jsr $890C
  lda #dmap
  sta $4300
  .repeat 2, k
    ldx $99 + 4 * k
    stx $2116
    .if k = 0
      ldx #$0ADB
    .else
      ldx #line_b
    .endif
    stx $4302
    ldx $95
    stx $4305
    jsr $8918
    ldx $9B + 4 * k
    stx $2116
    ldx $97
    beq :+
    stx $4305
    jsr $8918
:
  .endrepeat
  rts
.endmacro

; ---------------------------------------------------------------- $00:F93A
edge_upload_words:
  AT $F93A
  EDGE_UPLOAD $80, $81, $01, $0B1B

; ---------------------------------------------------------------- $00:F9EC
edge_upload_bytes:
  PAD_TO $F9EC
  EDGE_UPLOAD $00, $03, $00, $0B5B

; The world-map row decoders: the row's offset from the row table at dp
; $3D/$3E (r x 2), then entries from the data base until the grid index's low
; byte meets the end value after an entry. A run (bit 7) pushes its metatile,
; takes its count byte with the accumulator's high byte as the count's high
; byte, and fills count + 1 cells; on world map 0 the bytes $00, $10, $20,
; $30 are groups of four cells; every other byte is one cell.
GRID = $7F5C71
.macro ROW_DECODER table, data, groups, last
  .local loop, run, fill, store, next, single, group, done
  ldx $3D
  lda table,x
  sta $3D
  lda table + 1,x
  sta $3E
loop:
  ldx $3D
  lda data,x
  bpl single
  and #$7F
  pha
  lda data + 1,x
  tay
  iny
  ldx $40
  pla
fill:
  sta GRID,x
  inx
  dey
  bne fill
  stx $40
  txa
  .if last <> 0
    cmp #last
  .endif
  beq done
  ldx $3D
  inx
  bra next
single:
  .if groups
    cmp #$00
    beq group
    cmp #$10
    beq group
    cmp #$20
    beq group
    cmp #$30
    beq group
  .endif
  ldx $40
  sta GRID,x
  inx
store:
  stx $40
  txa
  .if last <> 0
    cmp #last
  .endif
  beq done
  ldx $3D
next:
  inx
  stx $3D
  bra loop
  .if groups
group:
  ldx $40
  sta GRID,x
  lsr a
  lsr a
  lsr a
  sta $06
  lsr a
  clc
  adc $06
  clc
  adc #$70
  sta GRID + 1,x
  inc a
  sta GRID + 2,x
  inc a
  sta GRID + 3,x
  inx
  inx
  inx
  inx
  bra store
  .endif
done:
  .if last <> 0
    ; The 64 cells of the row three times more across the grid row.
    .local copy
    stz $40
    ldx $40
    lda #last
    sta $40
copy:
    lda GRID,x
    sta GRID + $40,x
    sta GRID + $80,x
    sta GRID + $C0,x
    inx
    txa
    cmp #last
    bne copy
  .endif
  rts
.endmacro

  .include "field_row_choice.inc"

; ---------------------------------------------------------------- $00:FAEA
  PAD_TO $FAEA
world_rows_0:
  ROW_DECODER $168000, $168480, 1, 0
; ---------------------------------------------------------------- $00:FB78
  PAD_TO $FB78
world_rows_1:
  ROW_DECODER $168200, $16C480, 0, 0
; ---------------------------------------------------------------- $00:FBC5
  PAD_TO $FBC5
world_rows_2:
  ROW_DECODER $168400, $16E180, 0, $40
  .include "field_decoder.inc"
  PAD_TO $FFC0
