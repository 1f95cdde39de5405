; Stores to the walking direction ($06AB) by the machine and by the CPU.
; Each field the program looks at $0200; when it holds a way, it stores the
; byte at $0201 to $06AB that way and then clears $0200:
;   1: general DMA of one byte from a ROM table to WMDATA, WMADD = $7E06AB
;   2: the CPU's store to WMDATA, WMADD = $7E06AB
;   3: general DMA from the B bus (the multiplier's product, M7A = 1 and
;      M7B = the byte, read at $2134) to $00:06AB, the low mirror
;   4: the same to $7E:06AB
;   5: the CPU's own store to $7E:06AB
.include "snes.inc"
M7A   = $211B
M7B   = $211C
MPYL  = $2134
DMAP0 = $4300
BBAD0 = $4301
A1T0L = $4302
A1B0  = $4304
DAS0L = $4305
WAY   = $0200
BYTE  = $0201
.segment "CODE"
reset:
  native_start $0100
  sep #$20
  .a8
  stz WAY
  lda #$80
  sta NMITIMEN
main:
  wai
  lda WAY
  cmp #1
  bne :+
  jsr rom_to_wmdata
  bra done
: cmp #2
  bne :+
  jsr set_wmadd
  lda BYTE
  sta WMDATA
  bra done
: cmp #3
  bne :+
  lda #$00
  jsr product_to_a_bus
  bra done
: cmp #4
  bne :+
  lda #$7E
  jsr product_to_a_bus
  bra done
: cmp #5
  bne main
  lda BYTE
  sta f:$7E06AB
done:
  stz WAY
  bra main

set_wmadd:
  ldx #$06AB
  stx WMADDL
  stz WMADDH
  rts

rom_to_wmdata:
  jsr set_wmadd
  stz DMAP0          ; A to B, one register
  lda #<WMDATA
  sta BBAD0
  rep #$20
  .a16
  lda BYTE
  and #$00FF
  clc
  adc #.loword(bytes)
  sta A1T0L
  sep #$20
  .a8
  lda #^bytes
  sta A1B0
  ldx #1
  stx DAS0L
  lda #$01
  sta MDMAEN
  rts

; A: the bank of $06AB to store to.
product_to_a_bus:
  sta A1B0
  lda #$01
  sta M7A
  stz M7A
  lda BYTE
  sta M7B
  lda #$80           ; B to A, one register
  sta DMAP0
  lda #<MPYL
  sta BBAD0
  ldx #$06AB
  stx A1T0L
  ldx #1
  stx DAS0L
  lda #$01
  sta MDMAEN
  rts

nmi:
  pha
  lda RDNMI
  pla
  rti

irq:
  rti

vectors reset, nmi, irq

.segment "RODATA"
bytes:
  .repeat 256, i
  .byte i
  .endrepeat
