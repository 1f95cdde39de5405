; Synthetic bank $01: the battle program's far-call gateway and the first
; half of its services ($01:8000-$84CF), the records without compiled code
; of that stretch, and the routines of bank 01 they reach, each at its
; address (every PC the steps name is checked with AT).
;  - $01:8000, $8008, $800C, $802C, $8045, $84D0, $87FB (records that only
;    the interpreter floor runs) are small routines of their own: further
;    trampolines and a return.
;  - The code the interpreter floor runs after the fixed hand-overs ($80B9,
;    $81A5, $8257) and the stretches the second half owns ($82FB, the gap
;    $8485-$8487) are chosen: the ends restore what the routines saved.
;  - The second half of the unit, the display unit $01:8897-$9006 and the
;    unit $01:D057-$D80D with its ROM records come from include files of
;    their own (battle_*.inc), one at each place they fill.
;  - The routine table $01:88B5 names five routines at $DFA0 + 8n, each
;    storing n + 1 at $7E:3040 and returning; TileStrings of chosen codes
;    lie at $01:DF00-$DF9C (the last, 60 codes, for the benchmark, which
;    reaches the writer through the trampoline JSR $82CD; RTL at $8014).
.include "snes.inc"
.include "layout.inc"
.include "battle_record_data.inc"

.segment "BANK1"
.org $8000
.a8
.i16
; ---------------------------------------------------------------- $01:8000
  jsr $8078
  rtl
  PAD_TO $8008
  jsr $82B6
  rtl
  AT $800C
  jsr $818A
  rtl
gateway_pad:
  AT $8010
  jsr $805E
  AT $8013
  rtl
  ; A trampoline of the benchmark's caller into the string writer.
  jsr $82CD
  rtl
  PAD_TO $801C
gateway_copy:
  jsr $82BB
  AT $801F
  rtl
gateway_battle:
  AT $8020
  jsr $D44F
  AT $8023
  rtl
  PAD_TO $8028
gateway_pad_kept:
  jsr $806E
  AT $802B
  rtl
  AT $802C
  jsr $8470
  rtl
  PAD_TO $8045
  jsr $81BD
  rtl

; ---------------------------------------------------------------- $01:805E
  PAD_TO $805E
pad_read_running:
  pha
  AT $805F
  lda #$00
  AT $8061
  sta f:$000140
  AT $8065
  jsl $14FD03
  AT $8069
  lda #$00
  AT $806B
  xba
  AT $806C
  pla
  AT $806D
  rts
pad_read_kept:
  AT $806E
  pha
  AT $806F
  jsl $14FD03
  AT $8073
  lda #$00
  AT $8075
  xba
  AT $8076
  pla
  AT $8077
  rts

; ---------------------------------------------------------------- $01:8078
vram_dma:
  AT $8078
  phb
  AT $8079
  tdc
  AT $807A
  pha
  AT $807B
  plb
  AT $807C
  lda #$80
  AT $807E
  sta $2115
  AT $8081
  tdc
  AT $8082
  sta $420C
  AT $8085
  ldy $011D
  AT $8088
  sty $2116
  AT $808B
  lda #$01
  AT $808D
  sta $4300
  AT $8090
  lda #$18
  AT $8092
  sta $4301
  AT $8095
  rep #$20
.a16
  AT $8097
  lda $011F
  AT $809A
  sta $4302
  AT $809D
  lda $0121
  AT $80A0
  sta $4304
  AT $80A3
  sep #$20
.a8
  AT $80A5
  lda $0123
  AT $80A8
  sta $4306
  AT $80AB
  lda #$01
  AT $80AD
  sta $420B
  AT $80B0
  plb
  AT $80B1
  rts
dma_page:
  AT $80B2
  phd
  AT $80B3
  ldx #$4300
  AT $80B6
  phx
  AT $80B7
  pld
  AT $80B8
  tdc
  AT $80B9
  stz $00
  pld
  rts
.include "battle_windows.inc"

; ---------------------------------------------------------------- $01:818A
  PAD_TO $818A
clock_tick:
  pha
  AT $818B
  inc $16A3
  AT $818E
  lda $16A3
  AT $8191
  cmp #$3C
  AT $8193
  bcc @done
  AT $8195
  stz $16A3
  AT $8198
  inc $16A4
  AT $819B
  bne @done
  AT $819D
  inc $16A5
  AT $81A0
  bne @done
  AT $81A2
  inc $16A6
@done:
  AT $81A5
  pla
  rts

; ---------------------------------------------------------------- $01:81BD
  PAD_TO $81BD
decimal_split:
  stz $45
@ten:
  AT $81BF
  sec
  AT $81C0
  sbc #$0A
  AT $81C2
  bcc @units
  AT $81C4
  inc $45
  AT $81C6
  bra @ten
@units:
  AT $81C8
  adc #$8A
  AT $81CA
  xba
  AT $81CB
  lda $45
  AT $81CD
  bne @tens
  AT $81CF
  lda #$FF
  AT $81D1
  rts
@tens:
  AT $81D2
  clc
  AT $81D3
  adc #$80
  AT $81D5
  rts

; ---------------------------------------------------------------- $01:81D6
kernel:
  AT $81D6
  phx
  AT $81D7
  phy
  AT $81D8
  rep #$20
.a16
  AT $81DA
  ldx #$007F
  AT $81DD
  stx $5A
@thousand:
  AT $81DF
  inc $5A
  AT $81E1
  sec
  AT $81E2
  sbc #$03E8
  AT $81E5
  bpl @thousand
  AT $81E7
  clc
  AT $81E8
  adc #$03E8
  AT $81EB
  phd
  AT $81EC
  ldx #$4200
  AT $81EF
  phx
  AT $81F0
  pld
  AT $81F1
  sta $04
  AT $81F3
  sep #$20
.a8
  AT $81F5
  lda #$64
  AT $81F7
  sta $06
  AT $81F9
  jsr $8245
  AT $81FC
  lda $14
  AT $81FE
  clc
  AT $81FF
  adc #$80
  AT $8201
  sta f:$00015B
  AT $8205
  lda $16
  AT $8207
  sta $04
  AT $8209
  tdc
  AT $820A
  sta $05
  AT $820C
  lda #$0A
  AT $820E
  sta $06
  AT $8210
  jsr $8245
  AT $8213
  lda $14
  AT $8215
  clc
  AT $8216
  adc #$80
  AT $8218
  sta f:$00015D
  AT $821C
  lda $16
  AT $821E
  pld
  AT $821F
  clc
  AT $8220
  adc #$80
  AT $8222
  sta $5E
  .repeat 3, k
    AT $8224 + 10 * k
    lda $5A + k + (k / 2)
    cmp #$80
    bne @blanked
    lda #$FF
    sta $5A + k + (k / 2)
  .endrepeat
@blanked:
  AT $8242
  ply
  AT $8243
  plx
  AT $8244
  rts
divider_delay:
  AT $8245
  .repeat 6
    nop
  .endrepeat
  AT $824B
  rts
dma_page_ticked:
  AT $824C
  jsr $818A
dma_page_kept:
  AT $824F
  phx
  AT $8250
  phd
  AT $8251
  ldx #$4300
  AT $8254
  phx
  AT $8255
  pld
  AT $8256
  tdc
  AT $8257
  stz $00
  pld
  plx
  rts

; ---------------------------------------------------------------- $01:827C
  PAD_TO $827C
sprite_entry4:
  ldy #$0310
  AT $827F
  bra sprite_at_dp45
sprite_entry0:
  AT $8281
  ldy #$0300
sprite_at_dp45:
  AT $8284
  ldx $45
sprite_entry:
  AT $8286
  lda #$0A
  AT $8288
  phb
  pha
  lda #$7E
  pha
  plb
  AT $828E
  pla
  AT $828F
  sta $0002,y
  AT $8292
  rep #$20
.a16
  AT $8294
  txa
  AT $8295
  sep #$20
.a8
  AT $8297
  sta $0000,y
  AT $829A
  xba
  AT $829B
  sta $0001,y
  AT $829E
  lda $3F
  AT $82A0
  sta $0003,y
  AT $82A3
  plb
  AT $82A4
  rts
.include "battle_pad_sound.inc"

  PAD_TO $82B6
pad_read:
  jsl $14FD03
  AT $82BA
  rts
block_copy:
  AT $82BB
  jsl $14FD00
  AT $82BF
  rts
.include "battle_pad_read.inc"

; ---------------------------------------------------------------- $01:82CD
; The string writer's entry steps: DB, D and X saved (X twice), D = $0100.
.macro STRING_ENTRY
  phb
  phd
  phx
  phx
  ldx #$0100
  phx
  pld
  plx
.endmacro
  PAD_TO $82CD
string_bank1:
  STRING_ENTRY
  AT $82D7
  phk
  plb
  AT $82D9
  rep #$20
.a16
  txa
  clc
  AT $82DD
  adc $29
  AT $82DF
  tax
  AT $82E0
  sep #$20
.a8
  AT $82E2
  bra string_loop
string_bank_a:
  AT $82E4
  STRING_ENTRY
  AT $82EE
  pha
  plb
  AT $82F0
  rep #$20
.a16
  txa
  clc
  adc $29
  tax
  sep #$20
.a8
  AT $82F9
  bra string_loop
.include "battle_window_text.inc"
string_positioned:
  AT $8301
  phb
  AT $8302
  phd
  AT $8303
  phx
  AT $8304
  ldx #$0100
  phx
  pld
  AT $8309
  phk
  AT $830A
  plb
string_position:
  AT $830B
  rep #$20
.a16
  AT $830D
  lda $0000,y
  AT $8310
  clc
  AT $8311
  adc $29
  AT $8313
  tax
  AT $8314
  sep #$20
.a8
  AT $8316
  iny
  iny
string_loop:
  AT $8318
  lda $0000,y
  AT $831B
  beq @end
  AT $831D
  iny
  AT $831E
  cmp #$01
  AT $8320
  beq string_position
  AT $8322
  jsr $8E34
  AT $8325
  sta $7E0000,x
  AT $8329
  xba
  AT $832A
  sta $7E0040,x
  AT $832E
  inx
  inx
  AT $8330
  bra string_loop
@end:
  AT $8332
  plx
  AT $8333
  pld
  AT $8334
  plb
  AT $8335
  rts
.include "battle_button_wait.inc"

; ---------------------------------------------------------------- $01:834B
  PAD_TO $834B
table_jump:
  sta $1D
  AT $834D
  stz $1E
  AT $834F
  phk
  AT $8350
  pla
  AT $8351
  sta $011F
  AT $8354
  rep #$20
.a16
  AT $8356
  lda $1D
  AT $8358
  stx $1D
  AT $835A
  asl a
  AT $835B
  adc $1D
  AT $835D
  sta $1D
  AT $835F
  lda [$1D]
  AT $8361
  sta $0120
  AT $8364
  sep #$20
.a8
  AT $8366
  jmp ($0120)

; ---------------------------------------------------------------- $01:8369
two_digits:
  AT $8369
  jsr $81BD
  AT $836C
  rep #$20
.a16
  AT $836E
  pha
  AT $836F
  tya
  AT $8370
  clc
  AT $8371
  adc $29
  AT $8373
  tay
  AT $8374
  pla
  AT $8375
  sep #$20
.a8
  AT $8377
  sta $0000,y
  AT $837A
  xba
  AT $837B
  sta $0002,y
  AT $837E
  rts
four_digits8:
  AT $837F
  xba
  AT $8380
  lda #$00
  AT $8382
  xba
four_digits:
  AT $8383
  php
  AT $8384
  phx
  AT $8385
  rep #$20
.a16
  AT $8387
  phy
  AT $8388
  jsr $81D6
  AT $838B
  rep #$20
  AT $838D
  pla
  AT $838E
  clc
  AT $838F
  adc $29
  AT $8391
  tay
  AT $8392
  sep #$20
.a8
  .repeat 4, k
    AT $8394 + 5 * k
    lda $5A + k + (k / 2)
    sta $0000 + 2 * k,y
  .endrepeat
  AT $83A8
  plx
  AT $83A9
  plp
  AT $83AA
  rts
.include "battle_text_entry.inc"

; ---------------------------------------------------------------- $01:83E3
  PAD_TO $83E3
upload_up:
  lda #$19
  AT $83E5
  sta $45
  AT $83E7
  ldx $35
  AT $83E9
  stx $1D
  AT $83EB
  ldx $29
  AT $83ED
  stx $1F
  AT $83EF
  lda #$7E
  AT $83F1
  sta $21
  AT $83F3
  ldx #$0080
  AT $83F6
  stx $22
@block:
  AT $83F8
  jsr $818A
  AT $83FB
  jsr $8078
  AT $83FE
  rep #$20
.a16
  AT $8400
  lda $1D
  clc
  AT $8403
  adc #$0040
  AT $8406
  sta $1D
  AT $8408
  lda $1F
  clc
  AT $840B
  adc #$0080
  AT $840E
  sta $1F
  AT $8410
  sep #$20
.a8
  AT $8412
  dec $45
  AT $8414
  bne @block
  AT $8416
  rts
upload_down:
  AT $8417
  lda #$19
  AT $8419
  sta $45
  AT $841B
  rep #$20
.a16
  AT $841D
  lda $35
  clc
  AT $8420
  adc #$0600
  AT $8423
  sta $1D
  AT $8425
  lda $29
  clc
  AT $8428
  adc #$0C00
  AT $842B
  sta $1F
  AT $842D
  sep #$20
.a8
  AT $842F
  lda #$7E
  AT $8431
  sta $21
  AT $8433
  ldx #$0080
  AT $8436
  stx $22
@block:
  AT $8438
  jsr $818A
  AT $843B
  jsr $8078
  AT $843E
  rep #$20
.a16
  AT $8440
  lda $1D
  sec
  AT $8443
  sbc #$0040
  AT $8446
  sta $1D
  AT $8448
  lda $1F
  sec
  AT $844B
  sbc #$0080
  AT $844E
  sta $1F
  AT $8450
  sep #$20
.a8
  AT $8452
  dec $45
  AT $8454
  bne @block
  AT $8456
  rts
.include "battle_text_ids.inc"

; ---------------------------------------------------------------- $01:846D
; One selection set-up: buffer, VRAM word address, index, attribute bits.
.macro SELECT base, buffer, vram, index, attr
  AT base
  pha
  phx
  ldx #buffer
  stx $29
  ldx #vram
  stx $35
  .if index < 0
    tdc
  .else
    lda #index
  .endif
  sta $C3
  .if attr
    lda #attr
    sta $34
  .else
    stz $34
  .endif
  plx
  pla
  rts
.endmacro
  PAD_TO $846D
fill_d600:
  jsr $8D47
  SELECT $8470, $D600, $7000, 3, 0
  AT $8485
  PAD_TO $8488
  SELECT $8488, $C600, $7800, 2, $20
fill_b600:
  AT $849F
  jsr $8D3D
  SELECT $84A2, $B600, $6000, 1, 0
fill_a600:
  AT $84B7
  jsr $8D38
  SELECT $84BA, $A600, $6800, -1, $20
  AT $84D0
  lda #$00
  rts
.include "battle_frames.inc"
  PAD_TO $87FB
  rtl

.include "battle_display.inc"
.include "battle_frame.inc"
.include "battle_saves.inc"
.include "battle_stand_ins_a134.inc"
.include "battle_group_ids.inc"
.include "battle_record_menu.inc"
.include "battle_offers.inc"
.include "battle_totals.inc"
.include "battle_main.inc"
.include "sprite_module_slots.inc"
.include "sprite_module_scene.inc"
.include "sprite_module_frame.inc"
.include "sprite_module_grid.inc"
