; The synthetic image of the bank-03 engine's tests: the engine in bank 3
; (engine_bank03.inc) with its entry at $03:8006, the bank-13 routines and
; tables (engine_bank13.inc), a stand-in of the sound driver's request entry
; at $04:8004, and the ROM tables the engine reads in banks $0E and $0F,
; with chosen contents (patterns that differ from entry to entry).
.include "snes.inc"
.include "layout.inc"

.segment "BANK3"
.org $8000
; $8000: a routine that always runs in the floor.
  lda #$00
  sta a:$3590
  rts
  AT $8006
  jmp $8036
.include "engine_bank03.inc"
; A test-only caller of the bit-7 switch: it sets $16A8 from A and ends in a
; jump to $95D8, whose RTS returns to this routine's caller.
  PAD_TO $F200
  sta a:$16A8
  jmp $95D8
; An interpreted caller of the engine (no entry of its own): party slot 3,
; the long call, back.
  PAD_TO $F210
  lda #$03
  jsl $038006
  rts

; The sound driver's request entry (stand-in): a transfer request (codes 1,
; 3, 4) notes its code in $1E04 and $1E08 and, when $1E01 differs from
; $1E05, the number in $1E05; then $1E00-$1E03 are cleared and every
; register comes back.
.segment "BANK4"
.org $8000
.a8
.i16
  rtl
  .res 3, $FF
  AT $8004
  jsr request
  rtl
request:
  php
  phb
  phd
  rep #$30
.a16
  pha
  phx
  phy
  sep #$20
.a8
  lda #$04
  pha
  plb
  pea $1E00
  pld
  lda $00
  cmp #$01
  beq @transfer
  cmp #$03
  beq @transfer
  cmp #$04
  bne @clear
@transfer:
  sta $08
  sta $04
  lda $01
  cmp $05
  beq @clear
  sta $05
@clear:
  stz $00
  stz $01
  stz $02
  stz $03
  rep #$30
.a16
  ply
  plx
  pla
  pld
  plb
  plp
  rts
.a8

; Bank $0E: the three-byte table at $A380 (256 entries) and the lists of
; entries ended by $FF at $B6C0 and from $E030 to the end of the bank.
.segment "BANK14"
.org $8000
  .res $A380 - *, $FF
  .repeat 768, k
    .byte (k * 23 + 7) & $FF
  .endrepeat
  PAD_TO $B6C0
  .repeat 256, k
    .byte (k * 5) & $7F, $FF
  .endrepeat
  PAD_TO $E030
  .repeat $2000 - $30, k
    .if k .mod 3 = 2
      .byte $FF
    .else
      .byte (k * 11) & $7F
    .endif
  .endrepeat

; Bank $0F: the LookupBaseTable at $9100 (256 entries of 8 bytes; byte 4 with
; bit 7 set in every third entry), the LookupExtraTable at $A590 (128 entries
; of 3 bytes) and the list at $C700.
.segment "BANK15"
.org $8000
  .res $9100 - *, $FF
  .repeat 256, i
    .byte i, (i * 3) & $FF, $80 | (i & $7F), (i * 7) & $FF
    .if i .mod 3 = 0
      .byte $80 | ((i * 5) & $7F)
    .else
      .byte (i * 5) & $7F
    .endif
    .byte (i * 9) & $FF, $C0 ^ i, (i * 13 + 1) & $FF
  .endrepeat
  PAD_TO $A590
  .repeat 384, k
    .byte (k * 29 + 3) & $FF
  .endrepeat
  PAD_TO $C700
  .repeat 128, k
    .byte k, k ^ $55, $FF
  .endrepeat

.segment "BANK19"
.org $8000
.include "engine_bank13.inc"
