; CX4 vector page: while the chip is busy (here a DMA from ROM to ROM, which
; stays pending), the CPU's reads of $FFC0-$FFFF in banks $00 and $80 answer
; with the chip's registers $7F40-$7F7F, its BRK vector fetch too. Results in
; work RAM: $0100 the word at $FFEA before the DMA, $0102 the word at $FFEA
; during it, $0104 the byte at $80:FFFF during it, $0105 $5A once BRK took the
; vector from the chip ($EE when it took the ROM's), $0106 the word at $FFBF
; during it.
.include "snes.inc"

CX4_DMA_SRC  = $7F40
CX4_DMA_LEN  = $7F43
CX4_DMA_DST  = $7F45
CX4_VECTORS  = $7F60

.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
  .a8
  .i8
  lda #$34
  sta CX4_VECTORS + $0A     ; $FFEA
  lda #$12
  sta CX4_VECTORS + $0B
  lda #$CD
  sta CX4_VECTORS + $1F     ; $FFFF
  lda #<chip_brk
  sta CX4_VECTORS + $06     ; $FFE6, BRK in native mode
  lda #>chip_brk
  sta CX4_VECTORS + $07
  rep #$20
  .a16
  lda $FFEA                 ; the chip is idle: the ROM's vector
  sta $0100
  sep #$20
  .a8
  ; A DMA from ROM to ROM: the chip stays busy with it.
  stz CX4_DMA_SRC
  lda #$80
  sta CX4_DMA_SRC + 1
  stz CX4_DMA_SRC + 2
  lda #1
  sta CX4_DMA_LEN
  stz CX4_DMA_LEN + 1
  stz CX4_DMA_DST
  lda #$80
  sta CX4_DMA_DST + 1
  stz CX4_DMA_DST + 2       ; written while halted: the DMA starts
  rep #$20
  .a16
  lda $FFEA
  sta $0102
  lda $FFBF                 ; its high byte from the vector page: $7F40
  sta $0106
  sep #$20
  .a8
  lda $80FFFF
  sta $0104
  brk
  .byte 0
forever:
  bra forever

chip_brk:
  lda #$5A
  sta $0105
  bra forever

rom_vector:
  lda #$EE
  sta $0105
  bra forever

vectors reset, rom_vector, rom_vector
