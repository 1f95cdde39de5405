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

; Bank $0E: the three-byte table at $A380 (224 entries, its last ones
; overlaid by the tables behind it), the record set-up's range pairs at
; $A620, its template pointers at $A6A0 and templates from $A860, the lists
; of entries ended by $FF at $B6C0 and from $E030 to the end of the bank
; (pair lists from $E030, quad lists from $E600, 4-byte records from $E700,
; sequence lists from $E900), each region opening with chosen entries.
; Byte k of the list stretch is $FF for k mod 3 = 2, else (k * 11) & $7F.
.macro LISTS_TO addr
  .local from
  from = * - $E030
  .repeat addr - *, k
    .if (from + k) .mod 3 = 2
      .byte $FF
    .else
      .byte ((from + k) * 11) & $7F
    .endif
  .endrepeat
.endmacro
.macro OPTION_FLAGS j
  .if j = 0
    .byte $00
  .elseif j = 1
    .byte $04
  .elseif j = 2
    .byte $80
  .elseif j = 3
    .byte $FC
  .elseif j = 4
    .byte $14
  .elseif j = 5
    .byte $40
  .elseif j = 6
    .byte $21
  .else
    .byte $0C
  .endif
.endmacro
.segment "BANK14"
.org $8000
  .res $A380 - *, $FF
  .repeat $A620 - $A380, k
    .byte (k * 23 + 7) & $FF
  .endrepeat
; The range pairs (low bound, high bound): pair 0 the full range, pair 5
; ($10-$30, also what template +6 = $C5 selects), pair 6 a single value,
; pair 7 bounds the wrong way round; the others chosen.
  AT $A620
  .byte $00, $FF
  .repeat 4, i
    .byte ((i + 1) * 61 + 7) & $FF, ((i + 1) * 37 + 90) & $FF
  .endrepeat
  .byte $10, $30, $44, $44, $90, $20
  .repeat 56, i
    .byte ((i + 8) * 61 + 7) & $FF, ((i + 8) * 37 + 90) & $FF
  .endrepeat
; Template pointers: template t < 40 at $A860 + 20t; 40 points at $0F:9000
; (read from bank $0F), 41 at $A860 (template 0 again), 42 into the I/O
; window of bank $0F ($3000); the rest name template t mod 40.
  AT $A6A0
  .repeat 224, t
    .if t = 40
      .word $9000
    .elseif t = 41
      .word $A860
    .elseif t = 42
      .word $3000
    .else
      .word $A860 + 20 * (t .mod 40)
    .endif
  .endrepeat
; Templates: +0 (bit 7 counts), +1/+2, three $A380 entry numbers, the range
; pair, +7, the lower list number, the option flags and the option bytes.
  AT $A860
  .byte $85, $34, $12, $00, $01, $02, $C5, $11, $10, $00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $7F, $FF, $FF, $DF, $05, $06, $05, $22, $11, $03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $01, $00, $80, $10, $20, $30, $06, $33, $12, $04, $13, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $02, $F0, $0F, $11, $21, $31, $07, $44, $14, $80, $AA, $BB, $CC, 0, 0, 0, 0, 0, 0, 0
  .byte $FF, $78, $56, $40, $50, $60, $3F, $55, $16, $FC, $01, $02, $03, $85, $06, $07, $A0, $44, $55, $15
  .byte $03, $11, $22, $41, $51, $61, $08, $66, $13, $40, $05, $09, $0A, 0, 0, 0, 0, 0, 0, 0
  .byte $04, $22, $33, $42, $52, $62, $09, $77, $01, $20, $20, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $05, $33, $44, $43, $53, $63, $0A, $88, $02, $20, $10, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $86, $44, $55, $44, $54, $64, $0B, $99, $15, $24, $A0, $13, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $07, $55, $66, $45, $55, $65, $0C, $AA, $03, $10, $77, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $08, $66, $77, $46, $56, $66, $0D, $BB, $04, $08, $88, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $89, $77, $88, $47, $57, $67, $0E, $CC, $05, $C4, $01, $02, $03, $45, $46, $47, $14, 0, 0, 0
  .repeat 28, i
    .byte ((i + 12) * 37) & $FF, ((i + 12) * 13 + 5) & $FF, ((i + 12) * 7) & $FF
    .byte ((i + 12) * 19) .mod 224, ((i + 12) * 23) .mod 224, ((i + 12) * 29) .mod 224
    .byte ((i + 12) * 41) & $FF, (i + 12) * 3, (i + 12) .mod 16
    OPTION_FLAGS i .mod 8
    .repeat 10, k
      .byte ((i + 12) * 11 + k * 17) & $FF
    .endrepeat
  .endrepeat
  PAD_TO $B6C0
  .repeat 256, k
    .byte (k * 5) & $7F, $FF
  .endrepeat
  PAD_TO $E030
; Pair lists: entries 0-15 one pair each; 16 the end mark alone, 17 an odd
; count, 18 a first pair of $00, 19 four pairs, 20 a second pair of $00,
; 21 nine pairs, 22 ten pairs (its end mark runs into the next slot).
  LISTS_TO $E060
  .byte $FF
  .byte $02, $03, $05, $FF
  .byte $00, $04, $06, $07, $FF
  .byte $01, $02, $03, $04, $05, $06, $07, $08, $FF
  .byte $06, $09, $00, $02, $FF
  .byte $01, $00, $02, $01, $03, $02, $04, $03, $05, $04, $06, $05, $07, $06, $01, $07, $02, $01, $FF
  .byte $07, $01, $06, $02, $05, $03, $04, $04, $03, $05, $02, $06, $01, $07, $00, $00, $01, $01, $02, $02, $FF
  LISTS_TO $E600
; Quad lists: 0 three bytes, 1 five, 2 none, 3 one, 4 four, 5 a record
; number $FE, 6 four from 0, 7 two.
  .byte $10, $11, $12, $FF
  .byte $20, $21, $22, $23, $24, $FF
  .byte $FF
  .byte $30, $FF
  .byte $40, $41, $42, $43, $FF
  .byte $FE, $05, $FF
  .byte $00, $01, $02, $03, $FF
  .byte $50, $51, $FF
  LISTS_TO $E700
; 4-byte records (no end marks), 128 of them before the sequence lists.
  .repeat $200, k
    .byte (k * 7 + 3) & $FF
  .endrepeat
; Sequence lists: 0 one byte, 1 seventy bytes (longer than its 60-byte
; room), 2 the end mark alone, 3-7 chosen lengths.
  AT $E900
  .byte $61, $FF
  .repeat 70, k
    .byte k + 1
  .endrepeat
  .byte $FF
  .byte $FF
  .byte $31, $32, $33, $FF
  .byte $41, $42, $FF
  .byte $51, $52, $53, $54, $55, $56, $57, $58, $FF
  .byte $71, $FF
  .byte $81, $82, $83, $84, $85, $FF
  LISTS_TO $10000

; Bank $0F: the LookupBaseTable at $9100 (256 entries of 8 bytes; byte 4 with
; bit 7 set in every third entry; byte 2 of entry 0, $0F:9102, is the slot
; computation's fixed base, $F0), the LookupExtraTable at $A590 (128
; entries of 3 bytes) and the list at $C700.
.segment "BANK15"
.org $8000
  .res $9100 - *, $FF
  .repeat 256, i
    .byte i, (i * 3) & $FF
    .if i = 0
      .byte $F0
    .else
      .byte $80 | (i & $7F)
    .endif
    .byte (i * 7) & $FF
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
