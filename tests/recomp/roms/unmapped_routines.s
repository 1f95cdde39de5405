; A compiled routine that reads cartridge space no board maps: on a HiROM
; board without battery RAM, $6000-$7FFF of bank $00 holds nothing. It reads
; there 8 and 16 bits wide (one word across into ROM at $8000) and keeps the
; values in work RAM at $0300. The image's first ROM byte ($C0:0000) is
; marked so the values show where they came from. Then a direct-page word at
; $00:FFFF (D = $FF00): its low byte is the last ROM byte of bank $00, its
; high byte wraps in the bank to $00:0000, work RAM; it goes to $0306.
; Follows recomp_main.s, whose code ends at $8040.
.include "snes.inc"
.include "layout.inc"

.segment "LODATA"
  .byte $5A, $C3

.segment "CODE"
.org $8040
.a8
.i16
  PAD_TO $8100
unmapped_reads:
  lda f:$006000
  sta $0300
  lda f:$007123
  sta $0301
  rep #$20
.a16
  lda f:$006000
  sta $0302
  lda f:$007FFF      ; the high byte is ROM at $00:8000
  sta $0304
  phd
  pea $FF00
  pld
  lda z:$FF          ; $00:FFFF, then $00:0000
  sta $0306
  pld
  sep #$20
.a8
  rts
