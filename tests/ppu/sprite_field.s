; 128 sprites over the whole picture, half of them small (8x8) and half large
; (32x32), every tile filled with a pattern. The NMI copies the OAM shadow by
; DMA, logs STAT77 (the range-over and time-over flags of the field that has
; just ended) and moves every sprite: one row down and one or two columns
; right each field, so the sprites crossing each line change every field.
; Work RAM: $00 fields, $0200-$041F OAM shadow, $0600-$06FF STAT77 by field.
.include "snes.inc"
OAMADDH  = $2103
OAMDATA  = $2104
STAT77   = $213E
DMAP0    = $4300
BBAD0    = $4301
A1T0L    = $4302
A1B0     = $4304
DAS0L    = $4305
SHADOW   = $0200
FLAGS    = $0600
.segment "CODE"
reset:
  native_start $0800
  sep #$20
  .a8
  lda #$8F
  sta INIDISP
  lda #$20              ; 8x8 and 32x32, characters at $0000
  sta OBSEL
  ; VRAM words $0000-$3FFF: a pattern with every pixel value.
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  stz VMADDL
  ldx #0
vram:
  txa
  eor #$5AC3
  sta VMDATAL
  inx
  cpx #$4000
  bne vram
  ; Sprite palettes: CGRAM 128-255.
  sep #$20
  .a8
  lda #128
  sta CGADD
  rep #$20
  .a16
  ldx #0
cgram:
  txa
  asl
  asl
  asl
  eor #$2A55
  sep #$20
  .a8
  sta CGDATA
  xba
  sta CGDATA
  rep #$20
  .a16
  inx
  cpx #128
  bne cgram
  ; The shadow: sprite i at X = 29 i, Y = 37 i mod 224, tile i, priority 3,
  ; palette i mod 8, flips from i.
  sep #$20
  .a8
  ldx #0
  ldy #0
  stz $02               ; X
  stz $03               ; Y
shadow:
  lda $02
  sta SHADOW,x
  clc
  adc #29
  sta $02
  lda $03
  sta SHADOW+1,x
  clc
  adc #37
  cmp #224
  bcc :+
  sbc #224
: sta $03
  tya
  sta SHADOW+2,x
  and #$CE
  ora #$30
  sta SHADOW+3,x
  inx
  inx
  inx
  inx
  iny
  cpy #128
  bne shadow
  ; High table: sprites 1 and 3 of every four large, X bit 8 clear.
  ldx #0
  lda #$88
high:
  sta SHADOW+512,x
  inx
  cpx #32
  bne high
  lda #$10
  sta TM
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
  stz OAMADDL
  stz OAMADDH
  stz DMAP0
  lda #<OAMDATA
  sta BBAD0
  ldx #SHADOW
  stx A1T0L
  stz A1B0
  ldx #544
  stx DAS0L
  lda #$01
  sta MDMAEN
  ldx $00
  lda STAT77
  sta FLAGS,x
  ; Move: Y + 1 (224 back to 0), X + 1 or + 2.
  ldx #0
move:
  lda SHADOW+1,x
  inc
  cmp #224
  bcc :+
  lda #0
: sta SHADOW+1,x
  txa
  lsr
  lsr
  and #1
  sec
  adc SHADOW,x
  sta SHADOW,x
  inx
  inx
  inx
  inx
  cpx #512
  bne move
  rep #$20
  .a16
  lda $00
  inc
  and #$00FF
  sta $00
  plx
  pla
  rti
irq:
  rti

vectors reset, nmi, irq
