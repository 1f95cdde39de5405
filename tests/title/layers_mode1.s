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

; A 8, X 16: the four walkers' OAM entries from walk: on screen, small, priority 3.
.macro walkers_to_oam
  .local next
  stz OAMADDL
  stz $2103
  ldx #0
next:
  lda walk,x
  sta OAMDATA
  lda #100
  sta OAMDATA
  lda #$11
  sta OAMDATA
  lda #$30
  sta OAMDATA
  inx
  cpx #4
  bne next
.endmacro

reset:
  noise_start $ACE1, $1D2B, $5A5A
  mode1_screens
  lda #30
  sta walk
  lda #62
  sta walk+1
  lda #94
  sta walk+2
  lda #126
  sta walk+3
  walkers_to_oam
  lda #$01
  sta step
  screen_on_and_wait

nmi:
  nmi_enter
  phx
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
  put_var2 BG1HOFS, h1
  put_var2 BG1VOFS, v1
  put_var2 BG2HOFS, h2
  ; walker k steps when frame mod its interval (2, 3, 4, 3) is 0
  rep #$20
  .a16
  lda frame
  and #1
  bne :+
  sep #$20
  inc walk
  rep #$20
: lda frame
  and #3
  bne :+
  sep #$20
  inc walk+2
  rep #$20
: lda frame
: cmp #3
  bcc :+
  sbc #3
  bra :-
: cmp #0
  bne :+
  sep #$20
  inc walk+1
  inc walk+3
  rep #$20
: sep #$20
  .a8
  walkers_to_oam
  rep #$20
  .a16
  plx
  nmi_leave

irq:
  rti

vectors reset, nmi, irq
