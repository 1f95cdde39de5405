; Synthetic bank $01: the battle program's far-call gateway and the
; routines the field code's battle launch reaches there, each at its
; address (checked with AT).
;  - $01:8020: JSR $D44F (BattleMain), RTL.
;  - BattleMain $01:D44F is a stub with the effects the gateway's callers
;    rely on: it keeps D and DB (PHB, PHD ... PLD, PLB), turns the eight
;    BattleSetupBlock bytes into (number, count) records at $7E:FF28 and
;    spans more than a frame in a counted loop.
.include "snes.inc"
.include "layout.inc"

.segment "BANK1"
.org $8000
.a8
.i16
  PAD_TO $8020
gateway_battle:
  jsr $D44F
  AT $8023
  rtl

  PAD_TO $D44F
battle_main:
  phb
  phd
  pea $0100
  pld
  pea $7E7E
  plb
  plb
  ldx #$0000
  ldy #$0000
@entry:
  lda $1804,x
  sta $FF28,y
  beq @count
  cmp #$54
  bcc @one
  cmp #$60
  bcs @one
  lda #$0A
  bra @count
@one:
  lda #$01
@count:
  sta $FF29,y
  inx
  iny
  iny
  cpx #$0008
  bne @entry
  ldx #$4000
: dex
  bne :-
  lda #$00
  xba
  pld
  plb
  rts
