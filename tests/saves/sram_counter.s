; A counter in battery RAM, for the battery-save tests. Every 64th field the
; 32-bit counter at $70:0000 goes up by one; its complement follows at
; $70:0004, and the same eight bytes stand at the end of the 8 KiB battery RAM
; ($70:1FF8), so a file of the battery RAM shows whether it is whole. At reset
; a battery RAM whose first eight bytes are not a counter and its complement
; starts again from 0; otherwise the count goes on from what was loaded.
; Work RAM: $00 field count (the NMI handler).
.include "snes.inc"
.segment "CODE"
reset:
  native_start $0010
  lda f:$700000
  eor #$FFFF
  cmp f:$700004
  bne fresh
  lda f:$700002
  eor #$FFFF
  cmp f:$700006
  beq counting
fresh:
  lda #0
  sta f:$700000
  sta f:$700002
  lda #$FFFF
  sta f:$700004
  sta f:$700006
  jsr mirror
counting:
  sep #$20
  .a8
  lda #$80
  sta NMITIMEN          ; NMI only
  rep #$20
  .a16
wait:
  wai
  lda $00
  and #$003F
  bne wait
  lda f:$700000
  inc a
  sta f:$700000
  eor #$FFFF
  sta f:$700004
  lda f:$700000
  bne low_done
  lda f:$700002
  inc a
  sta f:$700002
  eor #$FFFF
  sta f:$700006
low_done:
  jsr mirror
  bra wait

; Copies the eight bytes at $70:0000 to $70:1FF8.
mirror:
  lda f:$700000
  sta f:$701FF8
  lda f:$700002
  sta f:$701FFA
  lda f:$700004
  sta f:$701FFC
  lda f:$700006
  sta f:$701FFE
  rts

nmi:
  rep #$20
  inc $00
  rti

irq:
  rti

vectors reset, nmi, irq
