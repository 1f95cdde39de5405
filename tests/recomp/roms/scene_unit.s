; Synthetic bank $15: the scene library and the map sprite builders' bank,
; each routine at its address, written step by step . Every
; instruction address that the steps name is checked with AT (.assert), so the
; layout of this image is the layout the configuration and the tests rely on.
;
; Fixture choices (where the steps leave the bytes open):
;  - the map sprite builders' steps name only some instruction addresses
;    (JSL sites, exits, jump targets, section ranges); the forms chosen between
;    them are the plain ones (JMP where a branch cannot reach or where only a
;    three-byte transfer fits the published addresses), and in the builders
;    $B3DC and $B4F9 and the placement step, unreached filler bytes after an
;    unconditional transfer put the next JSL site on its address;
;  - ROM tables of this bank hold chosen contents (below each routine);
;    DecimalPlaceValues are the powers of ten from 10,000,000 down to 1, which
;    the digit values of the conversion assume.
.include "snes.inc"

; Labels are offsets in the bank (.org), so long operands and JSL targets name
; the bank themselves: $150000 + label.
.include "layout.inc"

.segment "BANK21"
.org $8000
; The field code's MapCellList: one offset a map (from $15:8300), eight
; lists of eight SpecialCellRecords (x, y, place, action, parameter); the
; seventh entry of each repeats the first one's cell.
map_cell_offsets:
  .repeat 512, m
    .word $0100 + (m & 7) * $28
  .endrepeat
map_cell_lists:
  .repeat 8, k
    .repeat 8, e
      .if e = 6
        .byte 10, 20 + k, $00, $80, $09
      .else
        .byte 10 + e, 20 + k
        ; byte 2, the place of a map exit: map 5, an event, world map 0,
        ; world map 2, map $12, an event, map $FE
        .if e = 0
          .byte $05
        .elseif e = 1 || e = 5
          .byte $FF
        .elseif e = 2
          .byte $FB
        .elseif e = 3
          .byte $FD
        .elseif e = 4
          .byte $12
        .else
          .byte $FE
        .endif
        .if e = 0
          .byte $45, $12
        .elseif e = 1
          .byte $80, $33
        .elseif e = 2
          .byte $00, $FF
        .elseif e = 3
          .byte $21, $05
        .elseif e = 4
          .byte $C3, $07
        .elseif e = 5
          .byte $00, $80
        .else
          .byte $00, $00
        .endif
      .endif
    .endrepeat
  .endrepeat
; MapNameStrings ($15:9620): strings of 5, 0, 1, 22, 21, 10, 11 and 23
; bytes, then three-byte names up to string 127.
  .res $9620 - *, $FF
map_names:
  .byte $30, $31, $32, $33, $34, 0
  .byte 0
  .byte $35, 0
  .repeat 22, i
    .byte $40 + i
  .endrepeat
  .byte 0
  .repeat 21, i
    .byte $58 + i
  .endrepeat
  .byte 0
  .repeat 10, i
    .byte $6E + i
  .endrepeat
  .byte 0
  .repeat 11, i
    .byte $10 + i
  .endrepeat
  .byte 0
  .repeat 23, i
    .byte $1C + i
  .endrepeat
  .byte 0
  .repeat 120, n
    .byte $01 + (n & $3F), $02 + (n & $3F), $03 + (n & $3F), 0
  .endrepeat
  .res $B000 - *, $FF
.a8
.i16
; ---------------------------------------------------------------- $15:B000
tile_upload3:
  AT $B000
  stz $420B
  AT $B003
  lda #$80
  sta $2115
  AT $B008
  lda #$08
  sta $4300
  AT $B00D
  lda #$19
  sta $4301
  AT $B012
  stz $4304
  AT $B015
  ldx $4C
  AT $B017
  stx $2116
  AT $B01A
  stz $10
  AT $B01C
  ldx #$0610
  AT $B01F
  stx $4302
  AT $B022
  ldx $4E
  AT $B024
  stx $4305
  AT $B027
  lda #$01
  sta $420B
  AT $B02C
  stz $420B
  AT $B02F
  .repeat 4
    lsr $4F
    ror $4E
  .endrepeat
  AT $B03F
  lda #$18
  sta $4301
  AT $B044
  ldx $4C
  AT $B046
  stx $2116
  AT $B049
  ldx $4A
  AT $B04B
  stx $4302
  AT $B04E
  lda $49
  AT $B050
  sta $4304
  AT $B053
  ldy #$0000
@tile:
  AT $B056
  stz $420B
  AT $B059
  lda #$80
  sta $2115
  AT $B05E
  lda #$01
  sta $4300
  AT $B063
  ldx #$0010
  AT $B066
  stx $4305
  AT $B069
  lda #$01
  sta $420B
  AT $B06E
  stz $420B
  AT $B071
  stz $2115
  AT $B074
  stz $4300
  AT $B077
  ldx #$0008
  AT $B07A
  stx $4305
  AT $B07D
  lda #$01
  sta $420B
  AT $B082
  iny
  AT $B083
  cpy $4E
  AT $B085
  bne @tile
  AT $B087
  rtl
; ---------------------------------------------------------------- $15:B088
map_tiles:
  AT $B088
  lda a:$0FDD
  AT $B08B
  beq @plain
  AT $B08D
  cmp #$0F
  AT $B08F
  bne @planes3
@plain:
  AT $B091
  jmp @copy
@planes3:
  AT $B094
  jsl $150000 + map_tiles_fill
  AT $B098
  stz $420B
  AT $B09B
  lda a:$0FDD
  asl a
  tax
  AT $B0A0
  lda f:$1E8000,x
  sta $4302
  AT $B0A7
  lda f:$1E8001,x
  sta $4303
  AT $B0AE
  lda a:$0FDD
  tax
  AT $B0B2
  lda f:$150000 + map_bank_table,x
  sta $4304
  AT $B0B9
  jsl $150000 + map_tiles_move
  AT $B0BD
  rtl
@copy:
  AT $B0BE
  ldx #$0000
  stx $47
  ldx #$2400
  stx $45
  lda #$15
  sta $3C
  lda f:$1E8000
  sta $3D
  lda f:$1E8001
  sta $3E
  AT $B0D8
  lda #$80
  AT $B0DA
  sta $2115
  stz $420B
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  lda $3C
  sta $4304
  ldx $47
  stx $2116
  ldx $3D
  stx $4302
  ldx $45
  stx $4305
  lda #$01
  sta $420B
  AT $B103
  rtl
map_bank_table:                   ; MapGraphicsBankTable: bank of each set
  AT $B104
  .byte $15, $1C, $1C, $1D, $1D, $1E, $1E, $1F, $1F, $1C, $1D, $1E, $1F, $1C, $1D, $15
; ---------------------------------------------------------------- $15:B114
map_tiles_fill:
  AT $B114
  stz $420B
  AT $B117
  lda #$80
  sta $2115
  AT $B11C
  lda #$08
  sta $4300
  AT $B121
  lda #$19
  sta $4301
  AT $B126
  ldx #$0000
  stx $2116
  AT $B12C
  stz $06
  AT $B12E
  ldx #$0606
  stx $4302
  AT $B134
  stz $4304
  AT $B137
  ldx #$1800
  stx $4305
  AT $B13D
  lda #$01
  sta $420B
  AT $B142
  rtl
; ---------------------------------------------------------------- $15:B143
map_tiles_move:
  AT $B143
  lda #$18
  AT $B145
  sta $4301
  AT $B148
  ldx #$0000
  stx $2116
  AT $B14E
  ldy #$0000
@tile:
  AT $B151
  lda #$80
  sta $2115
  lda #$01
  sta $4300
  ldx #$0010
  stx $4305
  lda #$01
  sta $420B
  AT $B166
  stz $420B
  stz $2115
  stz $4300
  ldx #$0008
  stx $4305
  lda #$01
  sta $420B
  AT $B17A
  iny
  cpy #$0180
  AT $B17E
  bne @tile
  AT $B180
  rtl
; ---------------------------------------------------------------- $15:B181
mode7_tiles:
  AT $B181
  lda #$80
  AT $B183
  sta $2115
  AT $B186
  ldx #$0000
  AT $B189
  stx $2116
  AT $B18C
  lda a:$1700
  AT $B18F
  sta $3E
  AT $B191
  stz $3D
  AT $B193
  ldx $3D
  AT $B195
  ldy #$0000
@base:
  AT $B198
  lda f:$148600,x
  AT $B19C
  sta a:$0BDB,y
  AT $B19F
  inx
  iny
  AT $B1A1
  cpy #$0100
  AT $B1A4
  bne @base
  AT $B1A6
  lda a:$1700
  AT $B1A9
  .repeat 5
    asl a
  .endrepeat
  AT $B1AE
  sta $3E
  AT $B1B0
  stz $3D
  AT $B1B2
  ldx $3D
  AT $B1B4
  ldy #$0000
@pixel:
  AT $B1B7
  lda f:$1D8000,x
  AT $B1BB
  sta $08
  AT $B1BD
  inx
  AT $B1BE
  and #$0F
  AT $B1C0
  clc
  AT $B1C1
  adc a:$0BDB,y
  AT $B1C4
  sta $2119
  AT $B1C7
  lda $08
  AT $B1C9
  .repeat 4
    lsr a
  .endrepeat
  AT $B1CD
  clc
  AT $B1CE
  adc a:$0BDB,y
  AT $B1D1
  sta $2119
  AT $B1D4
  txa
  AT $B1D5
  and #$1F
  AT $B1D7
  bne @pixel
  AT $B1D9
  iny
  AT $B1DA
  cpy #$0100
  AT $B1DD
  bne @pixel
  AT $B1DF
  rtl
; ---------------------------------------------------------------- $15:B1E0
; The walking figure's sprites: the pose and lift steps, then two loops of
; two sprites each.
.macro FIGURE_SPRITE pos, dst
  lda pos,y
  sta dst,y
  iny
  lda pos,y
  sec
  sbc $06
  sta dst,y
  iny
  lda $C0C4,x
  sta dst,y
  inx
  iny
  lda $C0C4,x
  and #$F1
  clc
  adc a:$0710
  sta dst,y
  inx
  iny
.endmacro
.macro FIGURE_PALETTE
  lda a:$1703
  stz $4A
  lsr a
  ror $4A
  lsr a
  ror $4A
  sta $4B
  ldx $4A
  lda a:$1001,x
  and #$1F
  tax
  lda a:$B2FA,x
  asl a
  sta a:$0710
.endmacro
figure_full:
  AT $B1E0
  lda $D3
  beq @go
  AT $B1E4
  rtl
@go:
  AT $B1E5
  phb
  lda #$15
  pha
  plb
  AT $B1EA
  FIGURE_PALETTE
  AT $B206
  lda $D8
  beq @facing
  lda #$08
  sta a:$1705
@facing:
  AT $B20F
  lda a:$1705
  cmp #$08
  bne @pose
  lda $7B
  clc
  adc #$10
  lsr a
  lsr a
  lsr a
  and #$03
@pose:
  AT $B220
  asl a
  asl a
  asl a
  asl a
  sta $07
  AT $B226
  stz $06
  AT $B228
  lda a:$1705
  cmp #$08
  beq @build
  cmp #$04
  bcs @second
  lda $AB
  beq @build
@second:
  AT $B237
  lda $7B
  and #$08
  clc
  adc $07
  sta $07
  AT $B240
  lda $AB
  and #$01
  bne @build
  lda $7B
  and #$08
  lsr a
  lsr a
  lsr a
  sta $06
@build:
  AT $B24F
  lda $07
  tax
  ldy #$0000
@first:
  AT $B255
  FIGURE_SPRITE $C0B4, $0470
  cpy #$0008
  bne @first
  AT $B281
  ldy #$0000
@other:
  AT $B284
  FIGURE_SPRITE $C0BC, $04F0
  cpy #$0008
  bne @other
  AT $B2B0
  lda $A2
  and #$08
  beq @hide
  lda a:$0473
  ora #$20
  sta a:$0473
  lda a:$0477
  ora #$20
  sta a:$0477
  lda a:$04F3
  and #$CF
  sta a:$04F3
  lda a:$04F7
  and #$CF
  sta a:$04F7
@hide:
  AT $B2D6
  lda $A2
  and #$04
  beq @done
  lda $A1
  and #$04
  beq @away
  lda $A1
  and #$03
  and $D2
  bne @done
@away:
  AT $B2EA
  lda #$F8
  sta a:$0471
  sta a:$0475
  sta a:$04F1
  sta a:$04F5
@done:
  AT $B2F8
  plb
  AT $B2F9
  rtl
page_palettes:                    ; GraphicsPagePalettes: palette of each page
  AT $B2FA
  .byte 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 1, 2
; ---------------------------------------------------------------- $15:B30C
figure_plain:
  AT $B30C
  lda $D3
  beq @go
  AT $B310
  rtl
@go:
  AT $B311
  lda $AD
  cmp #$10
  bne @out
  lda a:$1704
  beq @work
@out:
  AT $B31C
  rtl
@work:
  AT $B31D
  phb
  lda #$15
  pha
  plb
  AT $B322
  FIGURE_PALETTE
  AT $B33E
  lda a:$1705
  asl a
  asl a
  asl a
  asl a
  sta $07
  AT $B347
  stz $06
  AT $B349
  lda $AB
  beq @build
  lda $7B
  and #$08
  clc
  adc $07
  sta $07
  AT $B356
  lda $AB
  and #$01
  bne @build
  lda $7B
  and #$08
  lsr a
  lsr a
  lsr a
  sta $06
@build:
  AT $B365
  lda $07
  tax
  ldy #$0000
@sprite:
  AT $B36B
  FIGURE_SPRITE $C0B4, $0444
  cpy #$0010
  bne @sprite
  AT $B397
  lda $A2
  and #$08
  beq @done
  lda a:$044F
  and #$CF
  sta a:$044F
  lda a:$0453
  and #$CF
  sta a:$0453
@done:
  AT $B3AD
  plb
  AT $B3AE
  rtl
; ---------------------------------------------------------------- $15:B3AF
high_bits:
  AT $B3AF
  phx
  phy
  pha
  AT $B3B2
  rep #$20
.a16
  AT $B3B4
  tya
  lsr a
  lsr a
  AT $B3B7
  sep #$20
.a8
  AT $B3B9
  sta $07
  AT $B3BB
  pla
  clc
  adc $07
  AT $B3BF
  pha
  and #$03
  tax
  AT $B3C3
  lda f:$150000 + high_masks,x
  AT $B3C7
  sta $07
  pla
  lsr a
  lsr a
  tay
  AT $B3CD
  lda a:$0500,y
  ora $07
  AT $B3D2
  sta a:$0500,y
  AT $B3D5
  ply
  plx
  AT $B3D7
  rtl
high_masks:                       ; HighTableMasks: X bit 8 of entries 0-3
  AT $B3D8
  .byte $01, $04, $10, $40
; ---------------------------------------------------------------- $15:B3DC
; The figure of the parameter group $170F-$1711: at a screen point, at the
; fixed point (112, 112) or where the placement step puts its map cell.
figure_group:
  AT $B3DC
  phb
  lda #$15
  pha
  plb
  lda a:$170F
  bne @shown
@leave:
  jmp @exit
@shown:
  cmp #$02
  beq @point
  lda a:$1701
  bne @leave
  lda $AD
  cmp #$10
  bne @leave
  lda a:$1704
  cmp #$01
  beq @fixed
  lda a:$1710
  sta $0C
  lda a:$1711
  sta $0E
  AT $B409
  jsl $150000 + placement
  lda $D7
  beq @leave
  lda #$60                        ; facing 3, frame 0
  bra @start
@point:
  lda a:$1710
  sta $0C
  lda a:$1711
  sta $0E
  bra @screen
@fixed:
  lda #$70
  sta $0C
  sta $0E
@screen:
  stz $0D
  stz $0F
  lda a:$1705
  .repeat 5
    asl a
  .endrepeat
@start:
  sta $07
  lda a:$1704
  cmp #$01
  bne @still
  lda $AB
  beq @still
  lda $7A
  and #$04
  asl a
  asl a
  bra @frame
  .res 8, $FF                     ; (not reached)
@still:
  lda #$00
@frame:
  clc
  adc $07
  tax
  ldy #$0000
@sprite:
  lda a:$C034,x
  clc
  adc $0C
  sta a:$0490,y
  lda $0D
  adc #$00
  and #$01
  beq @low
  lda #$64
  AT $B46C
  jsl $150000 + high_bits
@low:
  lda a:$C035,x
  clc
  adc $0E
  sta a:$0491,y
  lda a:$C036,x
  sta a:$0492,y
  lda a:$C037,x
  sta a:$0493,y
  inx
  inx
  inx
  inx
  iny
  iny
  iny
  iny
  cpy #$0010
  bne @sprite
  lda a:$1704
  cmp #$01
  bne @priority
  lda $A2
  and #$08
  sta a:$170E
@priority:
  lda a:$170E
  beq @exit
  lda a:$049B
  and #$CF
  sta a:$049B
  lda a:$049F
  and #$CF
  sta a:$049F
@exit:
  AT $B4B5
  plb
  AT $B4B6
  rtl
; ---------------------------------------------------------------- $15:B4B7
; The marker tail: no entry of its own; the builders that place a thing in a
; perspective view jump here with A = their marker number n (slot n - 2).
marker_tail:
  AT $B4B7
  sec
  sbc #$02
  tax
  asl a
  asl a
  tay
  lda $0C
  sec
  sbc #$04
  bcc @off_left
  sta a:$04F0,y
  lda $0E
  sec
  sbc #$05
  sta a:$04F1,y
  jmp @tile
@off_left:
  lda #$F8
  sta a:$04F1,y
@tile:
  lda $AD
  lsr a
  lsr a
  lsr a
  lsr a
  dec a
  dec a
  sta $06
  txa
  asl a
  clc
  adc $06
  adc #$30
  sta a:$04F2,y
  lda f:$150000 + marker_attributes,x
  sta a:$04F3,y
  AT $B4F3
  plb
  AT $B4F4
  rtl
marker_attributes:                ; MarkerAttributeTable, slots 0-3
  AT $B4F5
  .byte $30, $32, $34, $36
; ---------------------------------------------------------------- $15:B4F9
; The thing of the parameter group $1712-$1714: the fixed figure in its own
; mode, the placed figure on the flat map, the marker in the perspective views.
group_thing:
  AT $B4F9
  phb
  lda #$15
  pha
  plb
  lda a:$1712
  beq @leave
  lda a:$1701
  bne @leave
  lda a:$1704
  cmp #$02
  beq @own
  lda $AD
  and #$0F
  bne @leave
  lda a:$1713
  sta $0C
  lda a:$1714
  sta $0E
  AT $B51F
  jsl $150000 + placement
  lda $D7
  beq @leave
  lda $AD
  cmp #$10
  bne @marker
  lda #$03
  bra @shift
@marker:
  lda #$02
  jmp marker_tail
@leave:
  jmp @exit
  .res 1, $FF                     ; (not reached)
@own:
  lda #$00
  AT $B53C
  jsl $150000 + pair_sprites
  stz $0D
  stz $0F
  lda #$70
  sta $0C
  lda #$70
  sec
  sbc $B5
  sta $0E
  lda a:$1705
@shift:
  asl a
  asl a
  asl a
  asl a
  asl a
  sta $07
  lda a:$1704
  cmp #$02
  bne @still
  lda $7A
  and #$04
  asl a
  asl a
  bra @add
  .res 1, $FF                     ; (not reached)
@still:
  lda #$00
@add:
  clc
  adc $07
  tax
  ldy #$0000
@row:
  lda a:$BFB4,x
  clc
  adc $0C
  sta a:$0414,y
  lda $0D
  adc #$00
  and #$01
  beq @ninth
  lda #$45
  AT $B585
  jsl $150000 + high_bits
@ninth:
  lda a:$BFB5,x
  clc
  adc $0E
  sta a:$0415,y
  lda a:$BFB6,x
  clc
  adc #$90
  sta a:$0416,y
  lda a:$BFB7,x
  clc
  adc #$1A
  sta a:$0417,y
  inx
  inx
  inx
  inx
  iny
  iny
  iny
  iny
  cpy #$0010
  bne @row
  lda a:$1704
  cmp #$02
  beq @pair
  lda #$F8
  sta a:$041D
  sta a:$0421
  jmp @exit
@pair:
  lda $A1
  and #$08
  beq @exit
  lda #$70
  sta a:$040C
  lda #$78
  sta a:$040D
  lda #$43
  sta a:$040E
  stz a:$040F
  lda #$78
  sta a:$0410
  lda #$78
  sta a:$0411
  lda #$43
  sta a:$0412
  stz a:$0413
@exit:
  AT $B5ED
  plb
  AT $B5EE
  rtl
  PAD_TO $B5EF
; Five copies of one figure at the map cells of two ROM tables, on map 1.
.macro LAYOUT_ROW dest, tile, attr, hbase
  .local ninth
  lda a:$BFB4,x
  clc
  adc $0C
  sta a:dest,y
  lda $0D
  adc #$00
  and #$01
  beq ninth
  lda #hbase
  jsl $150000 + high_bits
ninth:
  lda a:$BFB5,x
  clc
  adc $0E
  sta a:dest + 1,y
  lda a:$BFB6,x
  clc
  adc #tile
  sta a:dest + 2,y
  lda a:$BFB7,x
  clc
  adc #attr
  sta a:dest + 3,y
  inx
  inx
  inx
  inx
  iny
  iny
  iny
  iny
.endmacro
five_copies:
  AT $B5EF
  phb
  lda #$15
  pha
  plb
  lda a:$1701
  cmp #$01
  bne fc_exit
  stz $0B
fc_copy:
  lda $0B
  tax
  lda a:copy_x,x
  sta $0C
  lda a:copy_y,x
  sta $0E
  AT $B60A
  jsl $150000 + placement
  lda $D7
  beq fc_next
  ldx #$0000
  lda $0B
  asl a
  asl a
  asl a
  asl a
  tay
fc_record:
  AT $B61C
  LAYOUT_ROW $0480, $A8, $18, $60
  cpx #$0010
  bne fc_record
fc_next:
  inc $0B
  lda $0B
  cmp #$05
  bne fc_copy
fc_exit:
  AT $B663
  plb
  AT $B664
  rtl
copy_x:                           ; map X and Y of the five copies
  AT $B665
  .byte 3, 8, 12, 20, 250
copy_y:
  .byte 4, 9, 2, 6, 1
; ---------------------------------------------------------------- $15:B66F
; The thing of the parameter group $1728-$172A: the figure in its own mode 7
; at ($70, $70), or where the placement step puts its map cell.
group7_thing:
  AT $B66F
  phb
  lda #$15
  pha
  plb
  lda a:$1728
  beq g7_leave
  lda a:$1701
  bne g7_leave
  lda a:$1704
  cmp #$07
  beq g7_own
  lda a:$1729
  sta $0C
  lda a:$172A
  sta $0E
  AT $B68F
  jsl $150000 + placement
  lda $D7
  beq g7_leave
  lda #$00
  jmp g7_shift
g7_leave:
  jmp g7_exit
g7_own:
  stz $0D
  stz $0F
  lda #$70
  sta $0C
  lda #$70
  sta $0E
  lda a:$1705
g7_shift:
  asl a
  asl a
  asl a
  asl a
  asl a
  sta $07
  lda a:$1704
  cmp #$07
  bne g7_still
  lda $7A
  and #$04
  asl a
  asl a
  jmp g7_add
g7_still:
  lda #$00
g7_add:
  clc
  adc $07
  tax
  ldy #$0000
g7_record:
  AT $B6CE
  LAYOUT_ROW $0480, $60, $18, $60
  cpy #$0010
  bne g7_record
g7_exit:
  AT $B70D
  plb
  AT $B70E
  rtl
; The thing of the parameter group $1718-$171B: the figure in its own mode 3,
; the fixed layout of a map change, or where the placement step puts it.
group3_thing:
  AT $B70F
  phb
  lda #$15
  pha
  plb
  lda a:$1718
  beq g3_leave
  lda a:$1701
  cmp a:$171B
  bne g3_leave
  lda a:$1704
  cmp #$03
  beq g3_own
  lda a:$06D0
  beq g3_standing
  AT $B72D
  jmp g3_fixed
g3_standing:
  AT $B730
  lda $AD
  and #$0F
  bne g3_leave
  lda a:$1719
  sta $0C
  lda a:$171A
  sta $0E
  AT $B740
  jsl $150000 + placement
  lda $D7
  beq g3_leave
  lda $AD
  cmp #$10
  bne g3_marker
  lda #$03
  jmp g3_shift
g3_marker:
  lda #$03
  jmp marker_tail
g3_leave:
  AT $B758
  jmp g3_exit
g3_own:
  AT $B75B
  lda #$00
  AT $B75D
  jsl $150000 + pair_sprites
  stz $0D
  stz $0F
  lda #$70
  sta $0C
  lda #$70
  sec
  sbc $B6
  sta $0E
  AT $B770
  lda a:$1705
g3_shift:
  AT $B773
  asl a
  asl a
  asl a
  asl a
  asl a
  sta $07
  lda a:$1704
  cmp #$03
  bne g3_still
  lda $7A
  and #$02
  asl a
  asl a
  asl a
  jmp g3_add
g3_still:
  lda #$00
g3_add:
  clc
  adc $07
  tax
  ldy #$0000
g3_record:
  LAYOUT_ROW $0480, $48, $18, $60
  cpy #$0010
  bne g3_record
  AT $B7D3
  jmp g3_exit
g3_fixed:
  AT $B7D6
  lda a:$06F8
  beq g3_facing
  lda #$40
  jmp g3_frame
g3_facing:
  lda a:$1705
  asl a
  asl a
  asl a
  asl a
g3_frame:
  tax
  ldy #$0000
g3_copy:
  lda a:fixed_layout,x
  sta a:$0480,y
  lda a:fixed_layout + 1,x
  clc
  adc a:$06F8
  sta a:$0481,y
  lda a:fixed_layout + 2,x
  sta a:$0482,y
  lda a:fixed_layout + 3,x
  sta a:$0483,y
  inx
  inx
  inx
  inx
  iny
  iny
  iny
  iny
  cpy #$0010
  AT $B812
  bne g3_copy
g3_exit:
  AT $B814
  plb
  AT $B815
  rtl
fixed_layout:                     ; five frames of four absolute sprite entries
  AT $B816
  .repeat 20, i
    .byte $60 + (i & 1) * 8, $58 + (i & 2) * 4, $C0 + i, $3A
  .endrepeat
; ---------------------------------------------------------------- $15:B866
pair_sprites:
  AT $B866
  cmp #$10
  bcc @row
  lda #$10
@row:
  AT $B86C
  and #$FC
  tax
  AT $B86F
  cmp #$10
  beq @last
  lda $7A
  and #$01
  AT $B877
  bne @done
@last:
  AT $B879
  lda $C8
  bne @done
  AT $B87D
  lda $A1
  and #$08
  bne @up
  AT $B883
  lda $A1
  and #$04
  bne @level
@up:
  AT $B889
  lda #$FE
  AT $B88B
  jmp @offset
@level:
  AT $B88E
  lda #$00
@offset:
  AT $B890
  sta $06
  AT $B892
  lda #$70
  sta a:$04C0
  AT $B897
  lda #$78
  clc
  adc $06
  AT $B89C
  sta a:$04C1
  AT $B89F
  lda f:$150000 + pair_rows,x
  sta a:$04C2
  AT $B8A6
  lda f:$150000 + pair_rows+1,x
  sta a:$04C3
  AT $B8AD
  lda #$78
  sta a:$04C4
  AT $B8B2
  lda #$78
  clc
  adc $06
  sta a:$04C5
  AT $B8BA
  lda f:$150000 + pair_rows+2,x
  sta a:$04C6
  AT $B8C1
  lda f:$150000 + pair_rows+3,x
  sta a:$04C7
@done:
  AT $B8C8
  rtl
pair_rows:                        ; PairSpriteRows: tile, attribute of 112 and 113
  AT $B8C9
  .repeat 5, r
    .byte $40 + 2 * r, $30 + 2 * r, $41 + 2 * r, $70 + 2 * r
  .endrepeat
; ---------------------------------------------------------------- $15:B8DD
; The thing of the parameter group $171C-$171F: the figure in its own mode 4
; (raised by dp $B7, with a fifth entry at full height), or where the
; placement step puts it.
group4_thing:
  AT $B8DD
  phb
  lda #$15
  pha
  plb
  lda a:$1704
  cmp #$04
  beq g4_own
  lda a:$171C
  beq g4_leave
  lda a:$1701
  cmp a:$171F
  bne g4_leave
  lda $AD
  and #$0F
  bne g4_leave
  lda a:$171D
  sta $0C
  lda a:$171E
  sta $0E
  AT $B906
  jsl $150000 + placement
  lda $D7
  beq g4_leave
  lda $AD
  cmp #$10
  beq g4_pose3
  lda #$04
  jmp marker_tail
g4_pose3:
  lda #$03
  jmp g4_pose
g4_leave:
  jmp g4_exit
g4_own:
  lda $B7
  AT $B923
  jsl $150000 + pair_sprites
  lda #$70
  sta $0C
  lda #$70
  sec
  sbc $B7
  sta $0E
  stz $0D
  stz $0F
  lda a:$1705
g4_pose:
  AT $B939
  asl a
  asl a
  asl a
  asl a
  asl a
  sta $07
  lda a:$1704
  cmp #$04
  bne g4_frame0
  lda a:$06FD
  tax
  lda a:animation_masks,x
  and $7A
  bne g4_frame0
  lda #$10
  jmp g4_join
g4_frame0:
  lda #$00
g4_join:
  AT $B959
  clc
  adc $07
  tax
  ldy #$0000
g4_record:
  LAYOUT_ROW $046C, $78, $18, $5B
  cpy #$0010
  bne g4_record
  lda a:$1704
  cmp #$04
  bne g4_exit
  lda $AD
  cmp #$20
  bne g4_exit
  lda $B7
  cmp #$10
  bne g4_exit
  lda #$74
  sta a:$047C
  lda a:$06F8
  clc
  adc #$68
  sta a:$047D
  lda #$2E
  sta a:$047E
  lda #$21
  sta a:$047F
g4_exit:
  AT $B9CA
  plb
  AT $B9CB
  rtl
; The thing of the parameter group $1720-$1723: the figure in its own mode 5
; or where the placement step puts it, with an extra entry while bit 5 of
; $1287 is set.
group5_thing:
  AT $B9CC
  phb
  lda #$15
  pha
  plb
  lda a:$1704
  cmp #$05
  beq g5_own
  lda a:$1720
  beq g5_leave
  lda a:$1701
  cmp a:$1723
  bne g5_leave
  lda $AD
  and #$0F
  bne g5_leave
  lda a:$1721
  sta $0C
  lda a:$1722
  sta $0E
  AT $B9F5
  jsl $150000 + placement
  lda $D7
  beq g5_leave
  lda $AD
  cmp #$10
  beq g5_facing3
  lda #$05
  jmp marker_tail
g5_facing3:
  lda #$03
  jmp g5_shift
g5_leave:
  jmp g5_exit
g5_own:
  lda $B8
  AT $BA12
  jsl $150000 + pair_sprites
  lda #$70
  sta $0C
  lda #$70
  sec
  sbc $B8
  sta $0E
  stz $0D
  stz $0F
  lda a:$1705
g5_shift:
  asl a
  asl a
  asl a
  asl a
  asl a
  sta $07
  lda a:$1704
  cmp #$05
  bne g5_frame0
  lda a:$06FD
  tax
  lda a:animation_masks,x
  and $7A
  bne g5_frame0
  lda #$10
  jmp g5_join
g5_frame0:
  lda #$00
g5_join:
  clc
  adc $07
  tax
  ldy #$0000
g5_record:
  LAYOUT_ROW $0458, $D8, $1C, $56
  cpy #$0010
  bne g5_record
  lda a:$1287
  and #$20
  bne g5_extra
  jmp g5_exit
g5_extra:
  lda a:$1704
  cmp #$05
  bne g5_standing
  lda a:$1705
  jmp g5_extra_facing
g5_standing:
  lda $AD
  cmp #$10
  bne g5_exit
  lda #$03
g5_extra_facing:
  sta $07
  tax
  lda f:$150000 + extra_offsets,x
  tay
  lda $07
  asl a
  asl a
  asl a
  sta $07
  lda a:$1704
  cmp #$05
  bne g5_extra0
  lda a:$06FD
  tax
  lda a:animation_masks,x
  and $7A
  beq g5_extra0
  lda #$04
  jmp g5_extra_join
g5_extra0:
  lda #$00
g5_extra_join:
  clc
  adc $07
  tax
  lda $0C
  sec
  sbc #$08
  sta $0C
  lda $0D
  sbc #$00
  sta $0D
  lda $0C
  clc
  adc a:extra_records,x
  sta a:$0454,y
  lda $0D
  adc #$00
  and #$01
  beq g5_extra_low
  lda #$55
  AT $BAF9
  jsl $150000 + high_bits
g5_extra_low:
  lda $0E
  clc
  adc a:extra_records + 1,x
  sta a:$0455,y
  lda a:extra_records + 2,x
  sta a:$0456,y
  lda a:extra_records + 3,x
  sta a:$0457,y
g5_exit:
  AT $BB12
  plb
  AT $BB13
  rtl
extra_offsets:                    ; the extra entry's offset from $0454, by facing
  AT $BB14
  .byte $00, $00, $00, $00
extra_records:                    ; extra-entry records: x, y, tile, attribute
  AT $BB18
  .repeat 8, i
    .byte $10 + i, $F8 + (i & 1) * 2, $E0 + i, $3C
  .endrepeat
  PAD_TO $BB39
; ---------------------------------------------------------------- $15:BB39
eight_sprites:
  AT $BB39
  phb
  lda #$15
  pha
  plb
  AT $BB3E
  lda $C8
  bne @done
  AT $BB42
  lda $7A
  and #$01
  bne @done
  AT $BB48
  lda $B9
  sec
  sbc #$10
  cmp #$10
  AT $BB4F
  bne @row
  dec a
@row:
  AT $BB52
  and #$0C
  asl a
  asl a
  asl a
  AT $BB57
  tax
  ldy #$0000
@copy:
  AT $BB5B
  lda a:eight_rows,x
  AT $BB5E
  sta a:$04C0,y
  inx
  iny
  AT $BB63
  cpy #$0020
  bne @copy
@done:
  AT $BB68
  plb
  AT $BB69
  rtl
eight_rows:                       ; EightSpriteRows: eight whole entries a row
  AT $BB6A
  .repeat 128, i
    .byte (i * 7 + 3) & $FF
  .endrepeat
; ---------------------------------------------------------------- $15:BBEA
; The small figure of the builder $BC2F (no entry of its own: the builder
; jumps here in the perspective views) and its exit.
small_figure:
  AT $BBEA
  lda $0E
  sec
  sbc #$08
  sta $0E
  ldx #$0000
sf_record:
  AT $BBF4
  lda a:small_records,x
  clc
  adc $0C
  bcs sf_skip
  sta a:$04E0,x
  lda a:small_records + 1,x
  clc
  adc $0E
  sta a:$04E1,x
  lda a:small_records + 2,x
  sta a:$04E2,x
  lda a:small_records + 3,x
  sta a:$04E3,x
sf_skip:
  AT $BC14
  inx
  inx
  inx
  inx
  cpx #$0010
  bne sf_record
  AT $BC1D
  plb
  AT $BC1E
  rtl
small_records:                    ; the small figure's records: x, y, tile, attribute
  AT $BC1F
  .byte $F8, $00, $C4, $36, $00, $00, $C5, $36, $F8, $08, $D4, $36, $00, $08, $D5, $36
; ---------------------------------------------------------------- $15:BC2F
; The thing of the parameter group $1724-$1727: the large figure (16 entries)
; on the flat map and in its own mode 6, the small figure in the perspective
; views.
.macro LARGE_HALF dest, hbase
  .local ninth
  ldx $43
  lda a:large_offsets,x
  clc
  adc $0C
  sta a:dest,y
  lda $0D
  adc #$00
  and #$01
  beq ninth
  lda #hbase
  jsl $150000 + high_bits
ninth:
  lda a:large_offsets + 1,x
  clc
  adc $0E
  sta a:dest + 1,y
  ldx $40
  lda a:large_tiles,x
  sta a:dest + 2,y
  lda a:large_tiles + 1,x
  sta a:dest + 3,y
  inc $40
  inc $40
  inc $43
  inc $43
  iny
  iny
  iny
  iny
.endmacro
.macro WRAP_CELL view, cell
  .local high, done
  lda a:view
  cmp #$08
  bcs high
  lda cell
  cmp #$30
  bcc done
  sec
  sbc #$40
  sta cell
  jmp done
high:
  cmp #$38
  bcc done
  lda cell
  cmp #$10
  bcs done
  clc
  adc #$40
  sta cell
done:
.endmacro
group6_thing:
  AT $BC2F
  phb
  lda #$15
  pha
  plb
  lda a:$1704
  cmp #$06
  bne g6_standing
  AT $BC3B
  jmp g6_own
g6_standing:
  lda a:$1724
  beq g6_leave
  lda a:$1701
  cmp a:$1727
  bne g6_leave
  lda $AD
  and #$0F
  bne g6_leave
  lda a:$1725
  dec a
  sta $0C
  lda a:$1726
  dec a
  sta $0E
  lda a:$1700
  cmp #$02
  bne g6_place
  lda a:$1725
  sta $0C
  lda a:$1726
  sta $0E
  WRAP_CELL $1706, $0C
  WRAP_CELL $1707, $0E
  dec $0C
  dec $0E
g6_place:
  AT $BCBA
  jsl $150000 + placement
  lda $D7
  bne g6_placed
g6_leave:
  AT $BCC2
  jmp g6_exit
g6_placed:
  lda $AD
  cmp #$10
  beq g6_large
  AT $BCCB
  jmp small_figure
g6_large:
  lda #$03
  AT $BCD0
  jmp g6_shift
g6_own:
  AT $BCD3
  lda $B9
  cmp #$10
  bcs g6_pair
  AT $BCD9
  jsl $150000 + eight_sprites
  AT $BCDD
  jmp g6_fixed
g6_pair:
  sec
  sbc #$10
  cmp #$10
  bcc g6_pair_row
  lda #$10
g6_pair_row:
  AT $BCE9
  jsl $150000 + pair_sprites
g6_fixed:
  AT $BCED
  lda #$60
  sta $0C
  lda #$60
  sec
  sbc $B9
  sta $0E
  stz $0D
  stz $0F
  lda a:$1705
g6_shift:
  AT $BCFF
  asl a
  asl a
  asl a
  asl a
  asl a
  sta $07
  lda $07
  tax
  stx $40
  ldy #$0000
  sty $43
g6_first:
  LARGE_HALF $0424, $49
  cpy #$0020
  bne g6_first
  ldy #$0000
g6_second:
  LARGE_HALF $04A0, $68
  cpy #$0020
  bne g6_second
g6_exit:
  AT $BD95
  plb
  AT $BD96
  rtl
large_offsets:                    ; the large figure's x, y offsets, entry by entry
  AT $BD97
  .repeat 16, i
    .byte (i & 3) * 8, (i >> 2) * 8
  .endrepeat
large_tiles:                      ; the large figure's tile, attribute pairs, 4 rows
  AT $BDB7
  .repeat 64, i
    .byte $80 + i, $30 | ((i >> 3) & $0E)
  .endrepeat
animation_masks:                  ; AnimationMaskTable: a frame mask per value of $06FD
  AT $BE37
  .byte $01, $01, $02, $02, $04, $04, $08, $08, $10, $10, $20, $20, $40, $40, $80, $80
; The placement step: a map cell to a screen position on the flat map or in
; the two perspective views.
.macro PERSPECTIVE rows, scales, k
  .local between, row, right
  lda $5C
  and #$0F
  bne between
  lda $0E
  tax
  lda f:rows,x
  bra row
between:
  lda $0E
  bne :+
  jmp pl_fail
:
  dec a
  tax
  lda f:rows + 1,x
  sec
  sbc f:rows,x
  lsr a
  clc
  adc f:rows,x
row:
  sta $0E
  sta $18
  stz $19
  asl $18
  rol $19
  ldx $18
  lda f:scales,x
  sta $18
  lda f:scales + 1,x
  sta $19
  lda $5A
  and #$08
  lsr a
  lsr a
  lsr a
  sta $1A
  lda $0C
  asl a
  sec
  sbc $1A
  sec
  sbc #k
  bpl right
  inc $0A
  eor #$FF
  clc
  adc #$01
right:
.endmacro
placement:
  AT $BE47
  phb
  lda #$15
  pha
  plb
  stz $D7
  lda $AD
  lsr a
  lsr a
  lsr a
  lsr a
  dec a
  tay
  lda $0C
  clc
  adc a:placement_windows,y
  sec
  sbc a:$1706
  cmp a:placement_windows + 3,y
  bcc pl_x_in
  jmp pl_fail
pl_x_in:
  sta $0C
  cpy #$0000
  bne pl_y_window
  sec
  sbc #$02
  asl a
  asl a
  asl a
  asl a
  rol $0D
  sta $0C
  lda $5A
  and #$0F
  sta $06
  lda $0C
  sec
  sbc $06
  sta $0C
  lda $0D
  sbc #$00
  sta $0D
pl_y_window:
  lda $0E
  clc
  adc a:placement_windows + 6,y
  sec
  sbc a:$1707
  cmp a:placement_windows + 9,y
  bcc pl_y_in
  jmp pl_fail
pl_y_in:
  sta $0E
  cpy #$0000
  bne pl_perspective
  dec a
  asl a
  asl a
  asl a
  asl a
  sta $0E
  lda $5C
  and #$0F
  sta $06
  lda $0E
  sec
  sbc $06
  sta $0E
  jmp pl_placed
pl_perspective:
  stz $0A
  cpy #$0002
  bne pl_set1
  jmp pl_set2
pl_set1:
  PERSPECTIVE $14F380, $14F000, $26
  jmp pl_magnitude
  .res 3, $FF                     ; (not reached)
pl_set2:
  PERSPECTIVE $14F3A1, $14F1C0, $40
pl_magnitude:
  sta $1A
  stz $1B
  AT $BF85
  jsl $150000 + multiply
  AT $BF89
  lsr $32
  ror $31
  lda $0A
  beq pl_right
  lda #$78
  sec
  sbc $31
  bcs pl_column
  jmp pl_fail
pl_right:
  lda $31
  clc
  adc #$78
  bcs pl_fail
pl_column:
  sta $0C
pl_placed:
  inc $D7
pl_fail:
  plb
  AT $BFA7
  rtl
placement_windows:                ; PlacementWindows: x offset, x range, y offset, y range by mode
  AT $BFA8
  .byte $08, $10, $10, $14, $22, $22, $06, $08, $08, $10, $1A, $1A
figure_layout:                    ; FigureLayoutTable: x, y, tile, attribute offsets by row
  AT $BFB4
  .repeat 32, i
    .byte (i & 1) * $E8 + 8, (i & 2) * 4, (i & 3) * 2 + (i >> 3), (i >> 2) & $06
  .endrepeat
figure_frames:                    ; the group figure's frames: x, y, tile, attribute per sprite
  AT $C034
  .repeat 32, i
    .byte (i & 1) * 8, (i & 2) * 4, $80 + i, $30 | ((i >> 2) & $0E)
  .endrepeat
figure_positions:                 ; FigureSpritePositions: X, Y of four sprites
  AT $C0B4
  .byte $78, $6F, $00, $00, $80, $6F, $00, $00, $78, $77, $00, $00, $80, $77, $00, $00
figure_poses:                     ; FigurePoseTable: tile, attribute pairs
  AT $C0C4
  .repeat 128, i
    .if (i & 1)
      .byte $30 | ((i >> 3) & $0E) | (i & $40)
    .else
      .byte i >> 1
    .endif
  .endrepeat
; ---------------------------------------------------------------- $15:C144
fixed_tiles:
  AT $C144
  lda a:$128A
  AT $C147
  and #$40
  AT $C149
  bne @done
  AT $C14B
  ldx #$5A00
  AT $C14E
  stx $4C
  AT $C150
  ldx #$0600
  AT $C153
  stx $4E
  AT $C155
  ldx #$9E00
  AT $C158
  stx $4A
  AT $C15A
  lda #$1C
  AT $C15C
  sta $49
  AT $C15E
  jsl $150000 + tile_upload3
@done:
  AT $C162
  rtl
; ---------------------------------------------------------------- $15:C163
mode7_hdma:
  AT $C163
  lda a:$1700
  cmp #$03
  AT $C168
  bne @build
  AT $C16A
  rtl
@build:
  AT $C16B
  stz $211C
  AT $C16E
  stz $211C
  AT $C171
  stz $211D
  AT $C174
  stz $211D
  AT $C177
  lda #$F0
  AT $C179
  sta f:$7F5A00
  AT $C17D
  sta f:$7F5A03
  AT $C181
  lda a:$1704
  cmp #$06
  AT $C186
  beq @family_b
  AT $C188
  lda $AD
  sec
  sbc #$10
  asl a
  clc
  AT $C18F
  adc #$00
  AT $C191
  sta f:$7F5A02
  AT $C195
  sta f:$7F5A05
  AT $C199
  lda #$00
  AT $C19B
  sta f:$7F5A01
  AT $C19F
  lda #$E0
  AT $C1A1
  sta f:$7F5A04
  AT $C1A5
  jmp @end
@family_b:
  AT $C1A8
  lda $AD
  sec
  sbc #$10
  AT $C1AD
  and #$FE
  clc
  AT $C1B0
  adc #$22
  AT $C1B2
  sta f:$7F5A02
  AT $C1B6
  sta f:$7F5A05
  AT $C1BA
  lda #$00
  AT $C1BC
  sta f:$7F5A01
  AT $C1C0
  lda #$E0
  AT $C1C2
  sta f:$7F5A04
@end:
  AT $C1C6
  lda #$80
  AT $C1C8
  sta f:$7F5A06
  AT $C1CC
  stz $420C
  AT $C1CF
  lda #$42
  AT $C1D1
  sta $4340
  AT $C1D4
  sta $4350
  AT $C1D7
  lda #$1B
  AT $C1D9
  sta $4341
  AT $C1DC
  lda #$1E
  AT $C1DE
  sta $4351
  AT $C1E1
  ldx #$5A00
  AT $C1E4
  stx $4342
  AT $C1E7
  stx $4352
  AT $C1EA
  lda #$7F
  AT $C1EC
  sta $4344
  AT $C1EF
  sta $4354
  AT $C1F2
  sta $4347
  AT $C1F5
  sta $4357
  AT $C1F8
  rtl
; ---------------------------------------------------------------- $15:C1F9
colour_set:
  AT $C1F9
  lda a:$0FE0
  sta $19
  stz $18
  AT $C200
  lsr $19
  AT $C202
  ror $18
  AT $C204
  ldx $18
  AT $C206
  ldy #$0020
@copy:
  AT $C209
  lda f:$14DE10,x
  sta a:$0CDB,y
  lda f:$14DE90,x
  sta a:$0CEB,y
  inx
  iny
  tya
  and #$0F
  bne @copy
  AT $C21E
  tya
  clc
  adc #$10
  tay
  bne @copy
  AT $C225
  rtl
; ---------------------------------------------------------------- $15:C226
base_colours:
  AT $C226
  ldx #$0000
@copy:
  AT $C229
  lda f:$0D87D0,x
  sta a:$0CDB,x
  inx
  cpx #$0020
  bne @copy
  AT $C236
  ldx a:$16AA
  stx a:$0CDD
  AT $C23C
  rtl
; ---------------------------------------------------------------- $15:C23D
bare_return:
  AT $C23D
  rtl
  PAD_TO $C32A
; ---------------------------------------------------------------- $15:C32A
digits:
  AT $C32A
  phx
  AT $C32B
  phy
  AT $C32C
  ldx #$0000
@digit:
  AT $C32F
  ldy #$0080
  AT $C332
  stz $33
@place:
  AT $C334
  rep #$20
.a16
  AT $C336
  lda $30
  sec
  sbc f:$150000 + place_lo,x
  AT $C33D
  sta $30
  AT $C33F
  lda $32
  sbc f:$150000 + place_hi,x
  AT $C345
  sta $32
  AT $C347
  bcc @undo
  AT $C349
  iny
  AT $C34A
  jmp @place
@undo:
  AT $C34D
  lda $30
  clc
  adc f:$150000 + place_lo,x
  sta $30
  AT $C356
  lda $32
  adc f:$150000 + place_hi,x
  AT $C35C
  sta $32
  AT $C35E
  lda #$0000
  AT $C361
  sep #$20
.a8
  AT $C363
  phx
  AT $C364
  txa
  lsr a
  tax
  AT $C367
  tya
  AT $C368
  sta $34,x
  AT $C36A
  plx
  AT $C36B
  inx
  inx
  AT $C36D
  cpx #$0010
  AT $C370
  bne @digit
  AT $C372
  ply
  AT $C373
  plx
  AT $C374
  rtl
place_lo:                         ; DecimalPlaceValues: low halves, then high
  AT $C375
  .word .loword(10000000), .loword(1000000), .loword(100000), .loword(10000)
  .word .loword(1000), .loword(100), .loword(10), .loword(1)
place_hi:
  AT $C385
  .word .hiword(10000000), .hiword(1000000), .hiword(100000), .hiword(10000)
  .word .hiword(1000), .hiword(100), .hiword(10), .hiword(1)
; ---------------------------------------------------------------- $15:C395
multiply:
  AT $C395
  stz $1C
  stz $30
  stz $31
  stz $32
  AT $C39D
  ldy #$0010
@pass:
  AT $C3A0
  lsr $19
  AT $C3A2
  ror $18
  AT $C3A4
  bcc @shift
  AT $C3A6
  lda $30
  clc
  adc $1A
  sta $30
  AT $C3AD
  lda $31
  adc $1B
  sta $31
  AT $C3B3
  lda $32
  adc $1C
  sta $32
@shift:
  AT $C3B9
  asl $1A
  AT $C3BB
  rol $1B
  AT $C3BD
  rol $1C
  AT $C3BF
  dey
  AT $C3C0
  bne @pass
  AT $C3C2
  rtl
; ---------------------------------------------------------------- $15:C3C3
mode6_colour:
  AT $C3C3
  lda a:$1704
  cmp #$06
  bne @done
  AT $C3CA
  lda $7A
  lsr a
  lsr a
  and #$0E
  tax
  AT $C3D1
  lda f:$150000 + mode6_words,x
  sta a:$0EC7
  AT $C3D8
  lda f:$150000 + mode6_words+1,x
  sta a:$0EC8
@done:
  AT $C3DF
  rtl
mode6_words:
  AT $C3E0
  .word $001F, $03E0, $7C00, $03FF, $7C1F, $7FE0, $7FFF, $0000
; ---------------------------------------------------------------- $15:C3F0
flag_colour:
  AT $C3F0
  lda a:$1700
  cmp #$02
  bcs @done
  AT $C3F7
  cmp #$00
  bne @kind1
  AT $C3FB
  ldx #$001E
  AT $C3FE
  jmp @test
@kind1:
  AT $C401
  ldx #$007E
@test:
  AT $C404
  lda a:$1288
  and #$04
  beq @clear
  AT $C40B
  lda $7A
  asl a
  sta a:$0CDB,x
  eor #$FF
  sta a:$0CDC,x
  AT $C416
  jmp @done
@clear:
  AT $C419
  stz a:$0CDB,x
  stz a:$0CDC,x
@done:
  AT $C41F
  rtl
; ---------------------------------------------------------------- $15:C420
cycle_colours:
  AT $C420
  lda a:$0FDD
  cmp #$09
  beq @set9
  AT $C427
  cmp #$08
  beq @set8
  AT $C42B
  cmp #$0A
  bcc @done
  AT $C42F
  cmp #$0C
  bcs @done
@set8:
  AT $C433
  lda $7A
  lsr a
  lsr a
  and #$0E
  tax
  AT $C43A
  rep #$20
.a16
  AT $C43C
  lda f:$14F7D6,x
  sta a:$0CFD
  AT $C443
  lda f:$14F7E6,x
  sta a:$0D1D
  AT $C44A
  lda f:$14F7F6,x
  sta a:$0D5D
  AT $C451
  lda #$0000
  AT $C454
  sep #$20
.a8
  AT $C456
  lda a:$0FDD
  cmp #$0B
  beq @ring
  AT $C45D
  lda $7A
  lsr a
  lsr a
  lsr a
  and #$0F
  cmp #$08
  bcc @index
  eor #$FF
  clc
  adc #$09
@index:
  AT $C46D
  asl a
  tax
  AT $C46F
  ldy #$0000
@discard:
  AT $C472
  lda f:$14F806,x
  inx
  iny
  cpy #$0010
  bne @discard
@ring:
  AT $C47D
  lda $7A
  lsr a
  and #$1E
  tax
  AT $C483
  ldy #$0000
@copy:
  AT $C486
  lda f:$14F826,x
  sta a:$0DBD,y
  inx
  txa
  and #$1F
  tax
  iny
  cpy #$0010
  bne @copy
@done:
  AT $C498
  rtl
@set9:
  AT $C499
  lda $7A
  lsr a
  lsr a
  and #$0E
  tax
  AT $C4A0
  lda a:$0FE0
  cmp #$0F
  bne @words
  txa
  clc
  adc #$40
  tax
@words:
  AT $C4AC
  rep #$20
.a16
  AT $C4AE
  lda f:$14FBC6,x
  sta a:$0CFD
  AT $C4B5
  lda f:$14FBD6,x
  sta a:$0CFF
  sta a:$0D7F
  AT $C4BF
  lda f:$14FBE6,x
  sta a:$0D01
  AT $C4C6
  lda f:$14FBF6,x
  sta a:$0D7D
  AT $C4CD
  lda #$0000
  AT $C4D0
  sep #$20
.a8
  AT $C4D2
  rtl
; ---------------------------------------------------------------- $15:C4D3
kind1_colours:
  AT $C4D3
  lda a:$1700
  cmp #$01
  bne @done
  AT $C4DA
  lda $7A
  and #$70
  lsr a
  lsr a
  lsr a
  lsr a
  tax
  AT $C4E3
  lda f:$150000 + kind1_offsets,x
  tax
  AT $C4E8
  ldy #$0000
  AT $C4EB
  rep #$20
.a16
@copy:
  AT $C4ED
  lda f:$14FA16,x
  sta a:$0CFF,y
  inx
  inx
  iny
  iny
  cpy #$0010
  bne @copy
  AT $C4FD
  lda #$0000
  AT $C500
  sep #$20
.a8
@done:
  AT $C502
  rtl
kind1_offsets:
  AT $C503
  .byte $00, $10, $20, $30, $40, $50, $60, $F0
; ---------------------------------------------------------------- $15:C50B
.macro ROW_WORD table, dest
  lda f:table,x
  sta a:dest
.endmacro
kind_rows:
  AT $C50B
  and #$FE
  AT $C50D
  tax
  AT $C50E
  lda a:$1700
  AT $C511
  bne @not0
  AT $C513
  rep #$20
.a16
  ROW_WORD $15C6B7, $0D25
  ROW_WORD $15C6C9, $0D29
  AT $C523
  lda #$0000
  sep #$20
.a8
  AT $C528
  rtl
@not0:
  AT $C529
  cmp #$01
  AT $C52B
  bne @other
  AT $C52D
  rep #$20
.a16
  ROW_WORD $15C627, $0CF3
  ROW_WORD $15C639, $0CF5
  ROW_WORD $15C64B, $0D1D
  ROW_WORD $15C65D, $0D1F
  ROW_WORD $15C66F, $0D21
  ROW_WORD $15C681, $0CDF
  ROW_WORD $15C693, $0CE5
  ROW_WORD $15C6A5, $0CDD
  AT $C567
  lda #$0000
  sep #$20
.a8
  AT $C56C
  rtl
@other:
  AT $C56D
  rep #$20
.a16
  ROW_WORD $15C5A9, $0CDD
  ROW_WORD $15C5BB, $0CE5
  ROW_WORD $15C5CD, $0CF3
  sta a:$0D13
  ROW_WORD $15C5DF, $0CDF
  ROW_WORD $15C5F1, $0D0B
  ROW_WORD $15C603, $0D0D
  ROW_WORD $15C615, $0D11
  AT $C5A3
  lda #$0000
  sep #$20
.a8
  AT $C5A8
  rtl
kind_tables:                      ; MapKindColourRows: 17 tables of 9 words
  AT $C5A9
  .repeat 17, t
    .repeat 9, r
      .word ((t * 9 + r) * $0421) & $7FFF
    .endrepeat
  .endrepeat
; ---------------------------------------------------------------- $15:C6DB
inverted_copy:
  AT $C6DB
  rep #$20
.a16
  AT $C6DD
  ldx #$0000
@copy:
  AT $C6E0
  lda a:$0CDB,x
  eor #$7FFF
  and #$7BDE
  lsr a
  sta a:$0BDB,x
  AT $C6ED
  inx
  inx
  AT $C6EF
  cpx #$0100
  AT $C6F2
  bne @copy
  AT $C6F4
  lda #$0000
  AT $C6F7
  sep #$20
.a8
  AT $C6F9
  rtl
; ---------------------------------------------------------------- $15:C6FA
.macro CELLS value, first, last
  lda #value
  .repeat last - first + 1, k
    sta f:$7F0000 + first + k,x
  .endrepeat
.endmacro
cell_patches:
  AT $C6FA
  lda $93
  and #$3F
  sta $3E
  AT $C700
  stz $3D
  AT $C702
  ldx $3D
  AT $C704
  lda a:$1282
  and #$10
  AT $C709
  beq @group2
  AT $C70B
  lda $93
  cmp #$39
  bne @row3a
  AT $C711
  lda #$2D
  sta f:$7F5CE7,x
  inc a
  sta f:$7F5CE8,x
  AT $C71C
  rtl
@row3a:
  AT $C71D
  cmp #$3A
  bne @group2
  AT $C721
  lda #$3D
  sta f:$7F5CE7,x
  inc a
  sta f:$7F5CE8,x
  AT $C72C
  rtl
@group2:
  AT $C72D
  lda a:$1281
  and #$40
  AT $C732
  beq @group3
  AT $C734
  lda $93
  cmp #$76
  bne @row77
  AT $C73A
  CELLS $13, $5CD2, $5CD6
  AT $C750
  rtl
@row77:
  AT $C751
  cmp #$77
  bne @row78
  AT $C755
  CELLS $12, $5CD2, $5CD2
  CELLS $13, $5CD3, $5CD5
  CELLS $14, $5CD6, $5CD6
  AT $C76F
  rtl
@row78:
  AT $C770
  cmp #$78
  bne @group3
  AT $C774
  CELLS $13, $5CD2, $5CD6
  AT $C78A
  rtl
@group3:
  AT $C78B
  lda a:$1286
  and #$01
  AT $C790
  bne @done
  AT $C792
  lda $93
  cmp #$D2
  bne @rowd3
  AT $C798
  CELLS $13, $5CDB, $5CDB
  AT $C79E
  rtl
@rowd3:
  AT $C79F
  cmp #$D3
  bne @rowd4
  AT $C7A3
  CELLS $13, $5CDA, $5CDC
  AT $C7B1
  rtl
@rowd4:
  AT $C7B2
  cmp #$D4
  bne @rowd5
  AT $C7B6
  CELLS $13, $5CD9, $5CDD
  AT $C7CC
  rtl
@rowd5:
  AT $C7CD
  cmp #$D5
  bne @rowd6
  AT $C7D1
  CELLS $13, $5CDA, $5CDC
  AT $C7DF
  rtl
@rowd6:
  AT $C7E0
  cmp #$D6
  bne @done
  AT $C7E4
  CELLS $13, $5CDB, $5CDB
@done:
  AT $C7EA
  rtl
; ---------------------------------------------------------------- $15:C7EB
pending_cell:
  AT $C7EB
  lda $D4
  AT $C7ED
  bne @write
  AT $C7EF
  rtl
@write:
  AT $C7F0
  stz $D4
  AT $C7F2
  lda #$80
  AT $C7F4
  sta $2115
  AT $C7F7
  ldx a:$06FE
  AT $C7FA
  stx $2116
  AT $C7FD
  ldx a:$0700
  AT $C800
  stx $2118
  AT $C803
  ldx a:$0702
  AT $C806
  stx $2118
  AT $C809
  lda a:$06FE
  AT $C80C
  clc
  AT $C80D
  adc #$20
  AT $C80F
  sta a:$06FE
  AT $C812
  lda a:$06FF
  AT $C815
  adc #$00
  AT $C817
  sta a:$06FF
  AT $C81A
  ldx a:$06FE
  AT $C81D
  stx $2116
  AT $C820
  ldx a:$0704
  AT $C823
  stx $2118
  AT $C826
  ldx a:$0706
  AT $C829
  stx $2118
  AT $C82C
  rtl
; ---------------------------------------------------------------- $15:C82D
sprite_colours:
  AT $C82D
  ldy #$0000
  AT $C830
  ldx #$0000
@copy:
  AT $C833
  lda f:$0D8000,x
  sta a:$0DDB,y
  inx
  iny
  tya
  and #$0F
  bne @copy
@zero:
  AT $C841
  lda #$00
  sta a:$0DDB,y
  iny
  tya
  and #$0F
  bne @zero
  AT $C84C
  cpy #$0080
  bne @copy
  AT $C851
  rtl
; ---------------------------------------------------------------- $15:C852
next_on_button:
  AT $C852
  lda a:$1704
  AT $C855
  bne @done
  AT $C857
  lda $02
  AT $C859
  and #$10
  AT $C85B
  beq @done
  AT $C85D
  lda $53
  AT $C85F
  beq @step
@done:
  AT $C861
  rtl
@step:
  AT $C862
  inc $53                        ; runs on into $C864
; ---------------------------------------------------------------- $15:C864
next_record:
  AT $C864
  inc a:$1703
  AT $C867
  lda a:$1703
  AT $C86A
  cmp #$05
  AT $C86C
  bne @offset
  AT $C86E
  lda #$00
  AT $C870
  sta a:$1703
@offset:
  AT $C873
  jsl $150000 + record_offset
  AT $C877
  lda a:$1000,x
  AT $C87A
  beq next_record
  AT $C87C
  lda #$01
  AT $C87E
  sta $CC
  AT $C880
  rtl
; ---------------------------------------------------------------- $15:C881
record_offset:
  AT $C881
  lda a:$1703
  AT $C884
  stz $4A
  AT $C886
  lsr a
  AT $C887
  ror $4A
  AT $C889
  lsr a
  AT $C88A
  ror $4A
  AT $C88C
  sta $4B
  AT $C88E
  ldx $4A
  AT $C890
  rtl
; ---------------------------------------------------------------- $15:C891
walking_graphics:
  AT $C891
  lda $CC
  AT $C893
  bne @upload
  AT $C895
  rtl
@upload:
  AT $C896
  stz $CC
  AT $C898
  jsl $150000 + record_offset
  AT $C89C
  lda a:$1003,x
  AT $C89F
  and #$20
  AT $C8A1
  beq @bit10
  AT $C8A3
  lda #$0F
  AT $C8A5
  jmp @page
@bit10:
  AT $C8A8
  lda a:$1003,x
  AT $C8AB
  and #$10
  AT $C8AD
  beq @bit08
  AT $C8AF
  lda #$0E
  AT $C8B1
  jmp @page
@bit08:
  AT $C8B4
  lda a:$1003,x
  AT $C8B7
  and #$08
  AT $C8B9
  beq @own
  AT $C8BB
  lda #$10
  AT $C8BD
  jmp @page
@own:
  AT $C8C0
  lda a:$1001,x
  AT $C8C3
  and #$1F
@page:
  AT $C8C5
  sta $06
  AT $C8C7
  asl a
  AT $C8C8
  clc
  AT $C8C9
  adc $06
  AT $C8CB
  clc
  AT $C8CC
  adc #$80
  AT $C8CE
  sta $4B
  AT $C8D0
  stz $4A
  AT $C8D2
  ldx #$4000
  AT $C8D5
  stx $4C
  AT $C8D7
  ldx #$0200
  AT $C8DA
  stx $4E
  AT $C8DC
  lda #$1B
  AT $C8DE
  sta $49
  AT $C8E0
  jsl $150000 + tile_upload3
  AT $C8E4
  rtl
; ---------------------------------------------------------------- $15:C8E5
.macro SET reg, value
  lda #value
  sta reg
.endmacro
screen_reset:
  AT $C8E5
  lda #$80
  AT $C8E7
  sta $2100
  AT $C8EA
  SET $4200, $00
  SET $2101, $02
  AT $C8F4
  stz $2102
  stz $2103
  stz $2106
  AT $C8FD
  SET $2107, $19
  SET $2108, $33
  SET $2109, $29
  SET $210B, $00
  SET $210C, $02
  AT $C916
  stz $2111
  stz $2111
  stz $2112
  stz $2112
  AT $C922
  SET $2115, $80
  AT $C927
  stz $211A
  stz $211B
  AT $C92D
  SET $211B, $04
  AT $C932
  stz $211C
  stz $211C
  stz $211D
  stz $211D
  stz $211E
  AT $C941
  SET $211E, $04
  AT $C946
  lda #$80
  sta $211F
  sta $211F
  sta $2120
  sta $2120
  AT $C954
  sta $2121
  AT $C957
  SET $2123, $33
  SET $2124, $00
  SET $2125, $F3
  SET $2126, $01
  SET $2127, $FE
  AT $C970
  stz $2128
  SET $2129, $FF
  AT $C978
  stz $212A
  stz $212B
  AT $C97E
  SET $212C, $17
  SET $212D, $11
  SET $212E, $17
  AT $C98D
  stz $212F
  SET $2132, $E0
  AT $C995
  stz $2133
  SET $4201, $FF
  AT $C99D
  stz $4207
  stz $4208
  stz $4209
  stz $420A
  AT $C9A9
  stz $420B
  AT $C9AC
  stz $420C
  AT $C9AF
  rtl
; ---------------------------------------------------------------- $15:C9B0
.macro CLEAR_TO last
:
  stz a:$0000,x
  inx
  cpx #last
  bne :-
.endmacro
wram_init:
  AT $C9B0
  ldx #$0000
@compare:
  AT $C9B3
  lda a:$1900,x
  AT $C9B6
  cmp f:$14EE00,x
  AT $C9BA
  bne @differs
  AT $C9BC
  inx
  AT $C9BD
  cpx #$0100
  AT $C9C0
  beq @clear
  AT $C9C2
  jmp @compare
@differs:
  AT $C9C5
  ldx #$1A00
  AT $C9C8
  CLEAR_TO $1A65
@clear:
  AT $C9D1
  ldx #$0000
  AT $C9D4
  CLEAR_TO $0200
  AT $C9DD
  ldx #$0300
  AT $C9E0
  CLEAR_TO $0FFF
  AT $C9E9
  inx
  AT $C9EA
  CLEAR_TO $1A00
  AT $C9F3
  ldx #$1A65
  AT $C9F6
  CLEAR_TO $1E00
  AT $C9FF
  ldx #$2000
  AT $CA02
  lda #$00
@bank7e:
  AT $CA04
  sta f:$7E0000,x
  AT $CA08
  inx
  AT $CA09
  bne @bank7e
@bank7f:
  AT $CA0B
  sta f:$7F0000,x
  AT $CA0F
  inx
  AT $CA10
  bne @bank7f
  AT $CA12
  ldx #$0000
@table:
  AT $CA15
  lda f:$14EE00,x
  AT $CA19
  sta a:$1900,x
  AT $CA1C
  inx
  AT $CA1D
  cpx #$0100
  AT $CA20
  bne @table
  AT $CA22
  rtl
; ---------------------------------------------------------------- $15:CA23
.macro REARM button, bit, latch
  lda button
  and #bit
  bne :+
  stz latch
:
.endmacro
rearm_latches:
  AT $CA23
  REARM $02, $80, $54
  AT $CA2B
  REARM $02, $40, $50
  AT $CA33
  REARM $02, $20, $52
  AT $CA3B
  REARM $02, $10, $53
  AT $CA43
  REARM $03, $80, $55
  AT $CA4B
  REARM $03, $40, $51
  AT $CA53
  REARM $03, $20, $56
  AT $CA5B
  REARM $03, $10, $57
  AT $CA63
  rtl
; ---------------------------------------------------------------- $15:CA64
cgram_upload:
  AT $CA64
  stz $420B
  AT $CA67
  stz $2121
  AT $CA6A
  lda #$02
  AT $CA6C
  sta $4300
  AT $CA6F
  lda #$22
  AT $CA71
  sta $4301
  AT $CA74
  lda #$00
  AT $CA76
  sta $4304
  AT $CA79
  ldx #$0CDB
  AT $CA7C
  stx $4302
  AT $CA7F
  ldx #$0200
  AT $CA82
  stx $4305
  AT $CA85
  lda #$01
  AT $CA87
  sta $420B
  AT $CA8A
  rtl
; ---------------------------------------------------------------- $15:CA8B
vram_copy:
  AT $CA8B
  lda #$80
  AT $CA8D
  sta $2115
  AT $CA90
  stz $420B
  AT $CA93
  lda #$01
  AT $CA95
  sta $4300
  AT $CA98
  lda #$18
  AT $CA9A
  sta $4301
  AT $CA9D
  lda $3C
  AT $CA9F
  sta $4304
  AT $CAA2
  ldx $47
  AT $CAA4
  stx $2116
  AT $CAA7
  ldx $3D
  AT $CAA9
  stx $4302
  AT $CAAC
  ldx $45
  AT $CAAE
  stx $4305
  AT $CAB1
  lda #$01
  AT $CAB3
  sta $420B
  AT $CAB6
  rtl
; ---------------------------------------------------------------- $15:CAB7
vram_fill:
  AT $CAB7
  lda #$80
  AT $CAB9
  sta $2115
  AT $CABC
  stz $420B
  AT $CABF
  lda #$09
  AT $CAC1
  sta $4300
  AT $CAC4
  lda #$18
  AT $CAC6
  sta $4301
  AT $CAC9
  ldx $47
  AT $CACB
  stx $2116
  AT $CACE
  ldx #$0676
  AT $CAD1
  stx $4302
  AT $CAD4
  stz $4304
  AT $CAD7
  ldx $45
  AT $CAD9
  stx $4305
  AT $CADC
  lda #$01
  AT $CADE
  sta $420B
  AT $CAE1
  rtl
; ---------------------------------------------------------------- $15:CAE2
oam_upload:
  AT $CAE2
  stz $2102
  AT $CAE5
  stz $420B
  AT $CAE8
  stz $4300
  AT $CAEB
  lda #$04
  AT $CAED
  sta $4301
  AT $CAF0
  ldx #$0300
  AT $CAF3
  stx $4302
  AT $CAF6
  lda #$00
  AT $CAF8
  sta $4304
  AT $CAFB
  ldx #$0220
  AT $CAFE
  stx $4305
  AT $CB01
  lda #$01
  AT $CB03
  sta $420B
  AT $CB06
  rtl
; ---------------------------------------------------------------- $15:CB07
expand_tiles:
  AT $CB07
  lda a:$0FDD
  AT $CB0A
  tax
  AT $CB0B
  lda f:$150000 + tile_starts,x
  sta $3E
  AT $CB11
  stz $3D
  AT $CB13
  lsr $3E
  AT $CB15
  ror $3D
  AT $CB17
  lda $3E
  clc
  AT $CB1A
  adc f:$150000 + tile_starts,x
  AT $CB1E
  sta $3E
  AT $CB20
  ldx $3D
  AT $CB22
  ldy #$0000
  AT $CB25
  lda #$7F
  pha
  plb
@planes01:
  AT $CB29
  lda f:$1FB9C0,x
  sta a:$5000,y
  inx
  iny
  tya
  and #$0F
  AT $CB35
  bne @planes01
@plane2:
  AT $CB37
  lda f:$1FB9C0,x
  sta a:$5000,y
  inx
  iny
  lda #$00
  sta a:$5000,y
  iny
  tya
  and #$0F
  AT $CB49
  bne @plane2
  AT $CB4B
  cpy #$0800
  AT $CB4E
  bne @planes01
  AT $CB50
  lda #$00
  pha
  plb
  AT $CB54
  rtl
tile_starts:                      ; ExpandedTileStartTable: 16-tile units per set
  AT $CB55
  .byte 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
; ---------------------------------------------------------------- $15:CB65
tile_phase:
  AT $CB65
  lda a:$1700
  cmp #$03
  AT $CB6A
  bne @done
  AT $CB6C
  lda $7A
  and #$06
  AT $CB70
  beq @upload
@done:
  AT $CB72
  rtl
@upload:
  AT $CB73
  lda $7A
  and #$18
  sta $12
  stz $13
  AT $CB7B
  rep #$20
.a16
  AT $CB7D
  asl $12
  AT $CB7F
  asl $12
  AT $CB81
  asl $12
  AT $CB83
  asl $12
  AT $CB85
  lda $12
  clc
  adc #$5000
  sta $12
  AT $CB8D
  lda #$0000
  AT $CB90
  sep #$20
.a8
  AT $CB92
  lda #$80
  AT $CB94
  sta $2115
  stz $420B
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  AT $CBA4
  ldx #$1200
  stx $2116
  AT $CBAA
  lda #$7F
  sta $4304
  AT $CBAF
  ldx #$1200
  stx $2116
  AT $CBB5
  ldy #$0004
@row:
  AT $CBB8
  ldx $12
  stx $4302
  ldx #$0080
  stx $4305
  lda #$01
  sta $420B
  AT $CBC8
  lda $13
  clc
  adc #$02
  sta $13
  AT $CBCF
  dey
  AT $CBD0
  bne @row
  AT $CBD2
  rtl
