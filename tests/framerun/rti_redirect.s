; A main thread that spins forever, left only by interrupt handlers that
; rewrite their stacked frame before the RTI. The fourth NMI points the return
; address at escape1 and rewrites the stacked flags (16-bit A, carry set); the
; first V-IRQ (line 100) after the eighth NMI points it at escape2 in bank $80.
; Each escape writes its markers and then counts fields (NMIs) forever.
; Work RAM: $00 NMI count, $01 IRQ count, $02 IRQ rewrite done,
; $10/$11 $BEEF stored with 16-bit A at escape1, $12 NMI count at escape1,
; $13 $C5 when the carry came set at escape1 ($0E when clear),
; $14 fields counted after escape1, $15 last count seen there,
; $16 $D2 at escape2, $17 NMI count at escape2, $18 program bank at escape2,
; $19 fields counted after escape2, $1A last count seen there.
.include "snes.inc"
.segment "CODE"
reset:
  native_start $40
  sep #$30
  .a8
  .i8
  lda #100
  sta VTIMEL
  stz VTIMEH
  lda #$A0             ; NMI and V-IRQ on
  sta NMITIMEN
  clc
  cli
spin:
  bra spin

escape1:
  .a16                 ; the rewritten flags cleared m
  lda #$BEEF
  sta $10
  sep #$20
  .a8
  lda #$0E
  bcc :+
  lda #$C5
: sta $13
  lda $00
  sta $12
  sta $15
count_a:
  lda $00
  cmp $15
  beq count_a
  sta $15
  inc $14
  bra count_a

escape2:
  lda #$D2
  sta $16
  lda $00
  sta $17
  sta $1A
  phk
  pla
  sta $18
count_b:
  lda $00
  cmp $1A
  beq count_b
  sta $1A
  inc $19
  bra count_b

; Stack in the handlers after PHA (16-bit): 1,s A; 3,s P; 4,s PC; 6,s PB.
nmi:
  rep #$20
  .a16
  pha
  sep #$20
  .a8
  lda RDNMI
  inc $00
  lda $00
  cmp #4
  bne nmi_done
  rep #$20
  .a16
  lda #escape1
  sta 4,s
  sep #$20
  .a8
  lda 3,s
  and #$DF             ; m clear
  ora #$01             ; carry set
  sta 3,s
nmi_done:
  rep #$20
  .a16
  pla
  rti

irq:
  .a8
  rep #$20
  .a16
  pha
  sep #$20
  .a8
  lda TIMEUP
  inc $01
  lda $02
  bne irq_done
  lda $00
  cmp #8
  bcc irq_done
  inc $02
  rep #$20
  .a16
  lda #escape2
  sta 4,s
  sep #$20
  .a8
  lda #$80
  sta 6,s
irq_done:
  rep #$20
  .a16
  pla
  rti

vectors reset, nmi, irq
