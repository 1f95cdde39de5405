; Routines for the compiled-entry benchmark: work-RAM and ROM-table loops of
; the kind a game's logic runs (no hardware registers).
.include "snes.inc"

.segment "BANK1"
; $01:8000, M = 0, X = 0: sums a 256-word ROM table into a work-RAM buffer
; with a running checksum, 4 passes.
sum_table:
.a16
.i16
  phb
  pea $7E7E
  plb
  plb
  ldy #$0004
@pass:
  ldx #$0000
  lda #$0000
@word:
  clc
  adc f:table,x
  sta a:$4000,x
  eor a:$4200,x
  rol a
  inx
  inx
  cpx #$0200
  bne @word
  sta a:$4400
  dey
  bne @pass
  plb
  rtl

; $01:8xxx, M = 1, X = 0: copies 512 bytes through a long pointer and counts
; the bytes above $80.
copy_count:
.a8
.i16
  phd
  pea $0300
  pld
  lda #$00
  sta $10
  ldy #$0000
@byte:
  lda [$20],y
  sta $4800,y
  cmp #$80
  bcc @low
  inc $10
@low:
  iny
  cpy #$0200
  bne @byte
  pld
  rtl

table:
  .repeat 256, i
    .word (i * 181 + 7) & $FFFF
  .endrepeat

.segment "BANK2"
tables:
  .word 2
  .faraddr sum_table
  .byte 0
  .dword 1
  .faraddr copy_count
  .byte 2
  .dword 2
  .res $4000 - (* - tables), 0
  .faraddr sum_table
  .faraddr copy_count
