; Mode 1 with noise graphics: BG1 scrolls 1-9 pixels a field to the right and
; one line every second field down, BG2 two pixels a field to the left; four
; walkers (sprites 0-3) step one pixel every 2, 3, 4 and 3 fields.
.include "snes.inc"
.include "layers.inc"
.segment "ZEROPAGE"
frame:  .res 2
h1:     .res 2
v1:     .res 2
h2:     .res 2
step:   .res 2
walk:   .res 8
.segment "CODE"
reset:
  native_start $0100
  sep #$20
  .a8
  lda #$80
  sta INIDISP
  rep #$20
  .a16
  noise_vram $ACE1
  noise_cgram $1D2B
  noise_oam $5A5A
  sep #$20
  .a8
  lda #$01
  sta BGMODE
  stz BG1SC
  lda #$0C
  sta BG2SC
  lda #$18
  sta BG3SC
  lda #$21
  sta BG12NBA
  lda #$03
  sta BG34NBA
  lda #$02
  sta OBSEL
  lda #$17
  sta TM
  ; the walkers: on screen, small, priority 3
  stz OAMADDL
  stz $2103
  ldx #0
walkers:
  txa
  asl a
  asl a
  asl a
  asl a
  asl a
  adc #30
  sta walk,x
  sta OAMDATA
  lda #100
  sta OAMDATA
  lda #$11
  sta OAMDATA
  lda #$30
  sta OAMDATA
  inx
  cpx #4
  bne walkers
  lda #$01
  sta step
  lda #$0F
  sta INIDISP
  lda #$80
  sta NMITIMEN
main:
  wai
  bra main

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda RDNMI
  rep #$20
  .a16
  inc frame
  ; BG1: right by step (1..9), down one line every second field
  lda h1
  clc
  adc step
  sta h1
  lda frame
  and #1
  bne :+
  inc v1
: lda step
  inc a
  cmp #10
  bcc :+
  lda #1
: sta step
  lda h2
  sec
  sbc #2
  sta h2
  sep #$20
  .a8
  lda h1
  sta BG1HOFS
  lda h1+1
  sta BG1HOFS
  lda v1
  sta BG1VOFS
  lda v1+1
  sta BG1VOFS
  lda h2
  sta BG2HOFS
  lda h2+1
  sta BG2HOFS
  ; walkers: sprite k steps when frame mod its interval is 0
  stz OAMADDL
  stz $2103
  ldx #0
nextwalker:
  rep #$20
  .a16
  lda frame
  sep #$20
  .a8
  cpx #0
  beq every2
  cpx #1
  beq every3
  cpx #2
  beq every4
  bra every3
every2:
  and #1
  bra decide
every4:
  and #3
  bra decide
every3:
  ; frame mod 3 through a small loop
  rep #$20
  .a16
  lda frame
: cmp #3
  bcc :+
  sbc #3
  bra :-
: sep #$20
  .a8
decide:
  cmp #0
  bne :+
  inc walk,x
: lda walk,x
  sta OAMDATA
  lda #100
  sta OAMDATA
  lda #$11
  sta OAMDATA
  lda #$30
  sta OAMDATA
  inx
  cpx #4
  bne nextwalker
  rep #$30
  .a16
  plx
  pla
  rti

irq:
  rti

vectors reset, nmi, irq
