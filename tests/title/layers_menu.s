; Mode 0 with a text box on BG1 (corner tiles 247/249/252/254, edges 248/253/
; 250/251, inside 255) over a tiled pattern; BG2 scrolls one pixel a field.
.include "snes.inc"
.include "layers.inc"
.segment "ZEROPAGE"
h2:     .res 2
.segment "CODE"
reset:
  noise_start $B00B, $7E57, $0F0F
  ; BG1 map at $0000: tiles 0-15 in a pattern, palette by row
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  stz VMADDL
  ldx #0
fill:
  txa
  and #$000F
  sta $00
  txa
  lsr a
  lsr a
  lsr a
  and #$1C00
  ora $00
  sta VMDATAL
  inx
  cpx #1024
  bne fill
  ; the box: rows 2-8, columns 3-12
  ldy #2
boxrow:
  tya
  asl a
  asl a
  asl a
  asl a
  asl a
  clc
  adc #3
  sta VMADDL
  ldx #3
boxcol:
  ; tile by position
  lda #255
  cpy #2
  bne notop
  lda #248
  cpx #3
  bne :+
  lda #247
: cpx #12
  bne :+
  lda #249
: bra put
notop:
  cpy #8
  bne middle
  lda #253
  cpx #3
  bne :+
  lda #252
: cpx #12
  bne :+
  lda #254
: bra put
middle:
  cpx #3
  bne :+
  lda #250
: cpx #12
  bne put
  lda #251
put:
  ora #$0400
  sta VMDATAL
  inx
  cpx #13
  bne boxcol
  iny
  cpy #9
  bne boxrow
  sep #$20
  .a8
  stz BGMODE
  stz BG1SC
  lda #$04
  sta BG2SC
  lda #$08
  sta BG3SC
  lda #$0C
  sta BG4SC
  lda #$11
  sta BG12NBA
  lda #$22
  sta BG34NBA
  lda #$02
  sta OBSEL
  lda #$1F
  sta TM
  screen_on_and_wait

nmi:
  nmi_enter
  inc h2
  sep #$20
  .a8
  put_var2 BG2HOFS, h2
  nmi_leave

irq:
  rti

vectors reset, nmi, irq
