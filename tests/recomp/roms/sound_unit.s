; Synthetic bank 04 of the sound driver interface: the nine routines of the
; unit $04:8000-$8682 written step by step , each at its address.
; Every published instruction address is checked with .assert, so the layout
; of this image is the layout the configuration and the tests rely on.
;
; Fixture choices (the steps leave the exact instruction open):
;  - upload step 11 writes port 1 = 0 as LDA #$00 / STA $2141;
;  - the keep scan and the compaction are shorter than their published ranges
;    in the forms chosen here and are filled to the next phase with NOP.
.include "snes.inc"

.macro AT addr
  .assert * = addr, error, .sprintf("layout: expected $%04X", addr)
.endmacro
.macro PAD_TO addr
  .assert * <= addr, error, "phase overruns its published range"
  .repeat addr - *
    nop
  .endrepeat
.endmacro
; LDY P; INY; on a carry out of $FFFF the bank byte steps and the address
; restarts at $8000 (the next LoROM bank's upper half).
.macro ADVANCE p
  .local ok
  ldy p
  iny
  bne ok
  inc p+2
  ldy #$8000
ok:
  sty p
.endmacro
.macro COPY3 src, dst
  lda src
  sta dst
  lda src+1
  sta dst+1
  lda src+2
  sta dst+2
.endmacro

.segment "BANK4"
.org $8000
.a8
.i16
; ---------------------------------------------------------------- $04:8000
sound_upload_entry:
  AT $8000
  jsr upload
  rtl
; ---------------------------------------------------------------- $04:8004
sound_request_entry:
  AT $8004
  jsr dispatch
  rtl
; ---------------------------------------------------------------- $04:8008
upload:
  AT $8008
  phb
  phd
  php
  rep #$20
  rep #$10
  pha
  phx
  phy
  sep #$20
  lda #$04
  pha
  plb
  ldx #$1E00
  phx
  pld
  sep #$20
  ldx #$0000
@clear:
  stz $1E00,x
  inx
  cpx #$0200
  bne @clear
  rep #$20
.a16
  lda #$BBAA
@ready:
  cmp $2140
  bne @ready
  sep #$20
.a8
  ldx #$0000
  lda $8684,x
  xba
  lda $8683,x
  rep #$20
  tay
  sep #$20
  inx
  inx
  lda $8683,x
  sta $2142
  lda $8684,x
  sta $2143
  lda #$01
  sta $2141
  inx
  inx
  lda #$CC
  sta $2140
@kick:
  cmp $2140
  bne @kick
  stz $08
@data:
  lda $8683,x
  sta $2141
  lda $08
  sta $2140
  inc $08
@echo:
  cmp $2140
  bne @echo
  inx
  dey
  bne @data
  inc $08
  inc $08
  inc $08
  rep #$20
.a16
  lda $8683,x
  inx
  inx
  tay
  beq @start
  sep #$20
.a8
  lda $8683,x
  sta $2142
  lda $8684,x
  sta $2143
  lda #$01
  sta $2141
  inx
  inx
  lda $08
  sta $2140
@echo2:
  cmp $2140
  bne @echo2
  stz $08
  bra @data
@start:
  sep #$20
  lda $8683,x
  sta $2142
  lda $8684,x
  sta $2143
  lda #$00
  sta $2141
  lda $08
  sta $2140
@echo3:
  cmp $2140
  bne @echo3
  stz $2140
  sep #$20
  ldx #$0000
@slots:
  stz $40,x
  stz $60,x
  stz $80,x
  inx
  cpx #$0020
  bne @slots
  stz $00
  stz $01
  stz $02
  stz $03
  stz $04
  stz $05
  stz $06
  stz $07
  ldx #$3000
  stx $60
  ldx #$0800
@pause:
  dex
  bne @pause
  rep #$10
  ply
  plx
  rep #$20
  pla
  plp
  pld
  plb
  rts
.a8
.i16
; ---------------------------------------------------------------- $04:8107
dispatch:
  AT $8107
  phb
  phd
  php
  rep #$20
  rep #$10
  pha
  phx
  phy
  sep #$20
  lda #$04
  pha
  plb
  ldx #$1E00
  phx
  pld
  sep #$20
  lda $00
  beq @done
  cmp #$01
  bne @n2
  jsr song_transfer
  bra @done
@n2:
  cmp #$02
  bne @n3
  jsr request2
  bra @done
@n3:
  cmp #$03
  bne @n4
  jsr song_transfer
  bra @done
@n4:
  cmp #$04
  bne @n10
  jsr song_transfer
  bra @done
@n10:
  cmp #$10
  bcc @done
  cmp #$1F
  bcs @n80
  jsr request10
  bra @done
@n80:
  cmp #$80
  bcc @done
  jsr request80
@done:
  sep #$20
  stz $00
  stz $01
  stz $02
  stz $03
  rep #$10
  ply
  plx
  rep #$20
  pla
  plp
  pld
  plb
  rts
; ---------------------------------------------------------------- $04:816F
song_transfer:
  AT $816F
  sep #$20
  sta $08
  sta $04
  lda #$00
  xba
  lda $01
  cmp $05
  bne @new
  AT $817E
  rts
@new:
  sep #$20
  sta $05
  AT $8183
  sta WRMPYA
  lda #$03
  sta WRMPYB
  AT $818B
  COPY3 $C000, $20
  AT $819A
  jsr sound_offset
  lda $20
  sta $10
  lda $21
  sta $11
  lda $22
  sta $12
  lda $22
  sta $12
  rep #$20
.a16
  lda $20
  clc
  adc RDMPYL
  bcc :+
  inc $12
  sbc #$8000
: sta $10
  sep #$20
.a8
  lda [$10]
  sta $20
  ADVANCE $10
  lda [$10]
  sta $21
  ADVANCE $10
  lda [$10]
  sta $22
  AT $81E4
  jsr sound_offset
  COPY3 $20, $10
  AT $81F3
  lda [$10]
  xba
  ADVANCE $10
  lda [$10]
  xba
  ADVANCE $10
  rep #$20
  tax
  sep #$20
st_song_byte:
  lda [$10]
  sta $2142
  lda $08
  sta $2140
  ADVANCE $10
  inc $08
  bne :+
  inc $08
: cmp $2140
  bne :-
  dex
  bne st_song_byte
  AT $823A
  COPY3 $C006, $20
  jsr sound_offset
  COPY3 $20, $10
  lda #$00
  xba
  lda $01
  rep #$20
.a16
  asl a
  asl a
  asl a
  asl a
  asl a
  clc
  adc $10
  bcc :+
  inc $12
  sbc #$8000
: sta $10
  ldx #$0000
  sep #$20
.a8
sl_list:
  lda [$10]
  sta $C0,x
  sta $E0,x
  ADVANCE $10
  lda [$10]
  sta $C1,x
  sta $E1,x
  ADVANCE $10
  lda #$00
  sta $A0,x
  sta $A1,x
  inx
  inx
  cpx #$0020
  bne sl_list
  AT $82A6
  ldy #$0000
  rep #$20
.a16
@keep:
  lda $1E40,y
  beq @keep_end
  ldx #$0000
@find:
  cmp $1EE0,x
  bne @find_next
  sta $1EA0,y
  stz $1EE0,x
  bra @keep_next
@find_next:
  inx
  inx
  cpx #$0020
  bne @find
@keep_next:
  iny
  iny
  cpy #$0020
  bne @keep
  PAD_TO $82CF
@keep_end:
  AT $82CF
  lda #$0000
  sta $2141
  tya
  bne @some
  sep #$20
.a8
  lda #$11
  sta $2141
  lda #$00
  sta $2140
: cmp $2140
  bne :-
  inc a
  sta $08
  jmp load_missing
.a16
@some:
  ldx #$0000
  lda #$0000
  clc
: adc $E0,x
  inx
  inx
  cpx #$0020
  bne :-
  tax
  bne compaction
  sep #$20
.a8
  lda #$FF
  sta $2141
  lda #$00
  sta $2140
: cmp $2140
  bne :-
  inc a
  sta $08
  jmp address_words
.a16
compaction:
  AT $8319
  stz $08
  ldx #$0000
@hole:
  lda $1EA0,x
  beq @got_hole
  inx
  inx
  cpx #$0020
  bne @hole
@got_hole:
  txy
  inx
  inx
@move:
  cpx #$0020
  beq @moved
  lda $1EA0,x
  beq @no_move
  sta $1E40,y
  lda $1E60,x
  sta $2142
  lda $08
  sta $2140
  inc $08
: cmp $2140
  bne :-
  lda $1E80,x
  sta $1E80,y
  clc
  adc $1E60,y
  sta $1E62,y
  lda $1E60,y
  sta $2142
  lda $08
  sta $2140
  inc $08
: cmp $2140
  bne :-
  lda $1E80,x
  sta $2142
  lda $08
  sta $2140
  inc $08
: cmp $2140
  bne :-
  iny
  iny
  stz $1EA0,x
@no_move:
  inx
  inx
  bra @move
@moved:
  lda $1E60,y
  sta $2142
  sep #$20
.a8
  lda #$22
  sta $2141
  lda $08
  sta $2140
  inc $08
: cmp $2140
  bne :-
  PAD_TO $83A3
load_missing:
  AT $83A3
  sep #$20
  sty $0A
  COPY3 $C003, $20
  AT $83B6
  jsr sound_offset
  COPY3 $20, $10
  ldy #$0000
lm_scan:
  rep #$20
.a16
  lda $1EE0,y
  bne @load
  iny
  iny
  cpy #$0020
  bcc lm_scan
  jmp free_slots
@load:
  iny
  iny
  phy
  sta $28
  sep #$20
.a8
  sta WRMPYA
  lda #$03
  sta WRMPYB
  lda $12
  sta $15
  rep #$20
.a16
  lda $10
  clc
  adc RDMPYL
  bcc :+
  inc $15
  sbc #$8000
: sta $13
  sep #$20
.a8
  lda [$13]
  sta $20
  ADVANCE $13
  lda [$13]
  sta $21
  ADVANCE $13
  lda [$13]
  sta $22
  AT $8423
  jsr sound_offset
  COPY3 $20, $18
  lda [$18]
  xba
  ADVANCE $18
  lda [$18]
  xba
  ADVANCE $18
  rep #$20
.a16
  tax
  ldy $0A
  sta $1E80,y
  clc
  adc $1E60,y
  sta $1E62,y
  lda $28
  sta $1E40,y
  iny
  iny
  sty $0A
  sep #$20
.a8
lm_triple:
  lda [$18]
  sta $2141
  ADVANCE $18
  lda [$18]
  sta $2142
  ADVANCE $18
  lda [$18]
  sta $2143
  ADVANCE $18
  lda $08
  sta $2140
  inc $08
  bne :+
  inc $08
: cmp $2140
  bne :-
  dex
  dex
  dex
  bne lm_triple
  ply
  AT $84B3
  jmp lm_scan
free_slots:
  AT $84B6
  ldx $0A
  rep #$20
.a16
  lda #$0000
  bra @test
@clear:
  sta $40,x
  inx
  inx
@test:
  cpx #$0020
  bne @clear
  AT $84C8
  stz $08
address_words:
  AT $84CA
  sep #$20
.a8
  COPY3 $C009, $20
  AT $84DB
  jsr sound_offset
  COPY3 $20, $10
  ldy #$0000
aw_entry:
  rep #$20
.a16
  lda $1EC0,y
  bne :+
  jmp param_words
: phy
  ldx $11
  stx $19
  ldx #$0000
@search:
  cmp $40,x
  beq @found
  inx
  inx
  bra @search
@found:
  asl a
  asl a
  clc
  adc $10
  bcc :+
  inc $1A
  sbc #$8000
: sta $18
  sep #$20
.a8
  lda [$18]
  xba
  ADVANCE $18
  lda [$18]
  xba
  ADVANCE $18
  rep #$20
.a16
  clc
  adc $60,x
  sta $2142
  lda $08
  sta $2140
  inc $08
: cmp $2140
  bne :-
  sep #$20
.a8
  lda [$18]
  xba
  ADVANCE $18
  lda [$18]
  xba
  rep #$20
.a16
  clc
  adc $60,x
  sta $2142
  lda $08
  sta $2140
  inc $08
: cmp $2140
  bne :-
  ply
  iny
  iny
  cpy #$0020
  beq param_words
  jmp aw_entry
param_words:
  AT $857C
  stz $08
  sep #$20
.a8
  COPY3 $C00C, $20
  AT $858F
  jsr sound_offset
  COPY3 $20, $10
  ldx #$0000
  rep #$20
.a16
@param:
  lda $11
  sta $19
  lda $1EC0,x
  beq @close
  clc
  adc $10
  bcc :+
  inc $1A
  sbc #$8000
: sta $18
  lda [$18]
  sta $2142
  lda $08
  sta $2140
  inc $08
: cmp $2140
  bne :-
  inx
  inx
  cpx #$0020
  bne @param
@close:
  AT $85D0
  lda $08
  sta $2140
: cmp $2140
  bne :-
  lda #$0000
  sta $2140
  AT $85E0
  rts
.a8
; ---------------------------------------------------------------- $04:85E1
request2:
  AT $85E1
  sep #$20
  lda $03
  sta $2143
  lda $02
  sta $2142
  lda $01
  sta $2141
  lda $00
  sta $2140
: cmp $2140
  bne :-
  stz $2140
  stz $00
  stz $01
  stz $02
  stz $03
  rts
; ---------------------------------------------------------------- $04:8608
request10:
  AT $8608
  sep #$20
  sta $2140
: cmp $2140
  bne :-
  stz $2140
  stz $00
  stz $01
  stz $02
  stz $03
  rts
; ---------------------------------------------------------------- $04:861E
request80:
  AT $861E
  sep #$20
  lda $01
  sta $2141
  lda $02
  sta $2142
  lda $03
  sta $2143
  lda $00
  sta $2140
: cmp $2140
  bne :-
  stz $2140
  stz $2141
  stz $2142
  stz $2143
  stz $00
  stz $01
  stz $02
  stz $03
  rts
; ---------------------------------------------------------------- $04:864E
sound_offset:
  AT $864E
  php
  rep #$20
.a16
  lda $21
  cmp #$0040
  bcs @b1
  adc #$04C0
  bra @store
@b1:
  cmp #$00C0
  bcs @b2
  adc #$0540
  bra @store
@b2:
  cmp #$0140
  bcs @b3
  adc #$05C0
  bra @store
@b3:
  cmp #$01C0
  bcs @b4
  adc #$0640
  bra @store
@b4:
  clc
  adc #$06C0
@store:
  sta $21
  plp
  rts
.a8
  AT $8683
; The APU program's block list follows here and the sound data from $C000:
; both are fixture data of the tests (sound_data.s).
