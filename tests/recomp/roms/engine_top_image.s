; The synthetic image of the tests of the bank-03 engine's units from $A101
; and its top units: the engine of bank 3 (engine_bank03.inc, which pulls in
; those units) with its entry at $03:8006 and the bank-13 routines, a
; stand-in of the sound driver's request entry at $04:8004, a test-only
; caller in bank 3 at $EE00 and a test-only routine in bank 5 at $8000
; that reads with an 8-bit index, and the ROM tables the units read in banks
; $0E, $0F and $13 with chosen contents (patterns that differ from entry to
; entry).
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
.include "engine_top_callers.inc"
.include "engine_f029.inc"
.include "engine_f63f.inc"
.include "engine_f902.inc"
.include "engine_febe.inc"

; The sound driver's request entry (stand-in): each request $1E00-$1E03 is
; logged at $7E:1E40 + 4n (n = $7E:1E3F, counted), then $1E00-$1E03 are
; cleared; every register comes back.
.segment "BANK4"
.org $8000
.a8
.i16
  rtl
  .res 3, $FF
  AT $8004
  php
  phb
  rep #$30
.a16
  pha
  phx
  phy
  sep #$20
.a8
  pea $7E7E
  plb
  plb
  lda a:$1E3F
  asl a
  asl a
  tay
  ldx #$0000
: lda a:$1E00,x
  sta a:$1E40,y
  stz a:$1E00,x
  iny
  inx
  cpx #$0004
  bne :-
  inc a:$1E3F
  rep #$30
.a16
  ply
  plx
  pla
  sep #$20
.a8
  plb
  plp
  rtl

; The battle program's joypad read through $01:8028 (stand-in): fixed button
; words $1234 and $5678 into dp $00-$01 and $02-$03 of the caller's direct
; page; A comes back with B = 0.
.segment "BANK1"
.org $8000
  .res $8028 - *, $FF
  AT $8028
  pha
  rep #$20
.a16
  lda #$1234
  sta $00
  lda #$5678
  sta $02
  sep #$20
.a8
  lda #$00
  xba
  pla
  rtl

; $05:8000: reads with an 8-bit index (SEP #$10): LDA $2DF0,X with X = $0F
; and with X = $10 crosses no page and a page; then REP #$10 and RTS.
.segment "BANK5"
.org $8000
.a8
.i16
  sep #$10
.i8
  ldx #$0F
  lda a:$2DF0,x
  ldx #$10
  lda a:$2DF0,x
  rep #$10
.i16
  rts

; Bank $0E: the TripletTable at $A380 (256 entries of 3 bytes) and the
; colour block of $F541 at $CB50 (32 bytes).
.segment "BANK14"
.org $8000
  .res $A380 - *, $FF
  .repeat 768, k
    .byte (k * 41 + 13) & $FF
  .endrepeat
  PAD_TO $CB50
  .repeat 32, k
    .byte (k * 71 + 5) & $FF
  .endrepeat

; Bank $0F: the EntryDataTable at $9100 (8 bytes an entry; byte 4 with bit 7
; set in every third entry, byte 6 naming the class), the OperandTable at
; $97A0 (6 bytes an entry; byte 0 runs through the bit patterns of bits 7-5
; and 4), the ClassMaskTable at $A550 (32 words, one or two bits each, class
; 31 with none), the extra entries at $A590 (128 of 3 bytes), the
; key-value chain at $C700 and the colour records at $D200.
.segment "BANK15"
.org $8000
  .res $9100 - *, $FF
  .repeat 128, i
    .byte i, (i * 3) & $FF, $80 | (i & $7F), (i * 7) & $FF
    .if i .mod 3 = 0
      .byte $80 | ((i * 5) & $7F)
    .else
      .byte (i * 5) & $7F
    .endif
    .byte (i * 9) & $FF, ((i * 11) & $E0) | ((i * 7) & $1F), (i * 13 + 1) & $FF
  .endrepeat
  PAD_TO $97A0
  .repeat 256, k
    .byte ((k * 37) & $E0) | (k & $10), k, (k * 3) & $FF, $FF, k ^ $5A, $00
  .endrepeat
  PAD_TO $A550
  .repeat 31, c
    .word (1 << (c & 15)) | (1 << ((c * 7 + 3) & 15))
  .endrepeat
  .word $0000
  AT $A590
  .repeat 384, k
    .byte (k * 29 + 3) & $FF
  .endrepeat
; The chain of $F103 at $C700: record t holds 1 + t mod 4 pairs (key
; t mod 5, value 7t + 3j mod 100), then $FF.
  PAD_TO $C700
  .repeat 64, t
    .repeat 1 + t .mod 4, j
      .byte t .mod 5, (7 * t + 3 * j) .mod 100
    .endrepeat
    .byte $FF
  .endrepeat
; The 32-byte colour records of $F76E at $D200 (records 0-255: $D200-$F1FF).
  PAD_TO $D200
  .repeat $2000, k
    .byte (k * 53 + 7) & $FF
  .endrepeat

; Bank $0D: the eight bytes of $F64E at $FFE5 and, at $FFFF, the last byte
; of the bank, a tile of the sprite cell stream whose next byte is $0D:0000
; (work RAM).
.segment "BANK13"
.org $8000
  .res $FFE5 - *, $FF
  .byte $11, $22, $33, $44, $55, $66, $77, $88
  PAD_TO $FFFF
  .byte $2C

; Bank $13: the word table of $FAE5 at $F99D, the SlotCodeMasks at $FD19
; (two masks for each of the slot codes $00-$61), the slot-group numbers of
; $F029 at $FDDD (16 entries of three: groups 0-7 or $FF, entry 15 none),
; then the engine's bank-13 routines and tables.
.segment "BANK19"
.org $8000
; The word table of $FAE5 at $F99D (stored high byte first; 144 words).
  .res $F99D - *, $FF
  .repeat 144, j
    .byte (j * 37 + 5) & $FF, (j * 91 + 17) & $FF
  .endrepeat
  PAD_TO $FD19
  .repeat 98, k
    .byte (1 << (k & 7)) & $FE, (k * 13) & $F3
  .endrepeat
  AT $FDDD
  .repeat 48, k
    .if k .mod 5 = 4 || k >= 45
      .byte $FF
    .else
      .byte (k * 3) & 7
    .endif
  .endrepeat
.include "engine_bank13.inc"
