; Benchmark cartridge: the SA-1 works I-RAM and its arithmetic unit without end
; while the SNES CPU, never waiting, works its own work RAM, the multiplier and
; I-RAM that the SA-1 also uses.
.include "snes.inc"

.segment "CODE"
reset:
  native_start $0100
  sep #$20
  .a8
  put_pair $2203, sa1_start
  stz $2200               ; the SA-1 starts
snes_loop:
  inc $10
  lda $10
  sta $4202
  lda $3000               ; the SA-1's counter in I-RAM
  sta $20               ; what the SNES saw of it
  sta $4203
  lda $4216
  sta $3100               ; I-RAM from the SNES side
  rep #$20
  .a16
  lda $12
  clc
  adc $4216
  sta $12
  sep #$20
  .a8
  bra snes_loop

; ---- The SA-1 program ----
sa1_start:
  clc
  xce
  sep #$20
  .a8
  lda #$FF
  sta $222A               ; I-RAM writable
sa1_loop:
  inc $3000
  lda $3000
  sta $2251               ; multiplicand low
  lda $3100
  sta $2253               ; multiplier low
  stz $2254               ; multiplier high: the product starts
  lda $2306
  sta $3001
  bra sa1_loop

vectors reset, reset, reset
