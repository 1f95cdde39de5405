; CX4 picture: the HG51B writes (i * 7 + (i >> 3)) & 3 for i = 255 .. 0 into its
; data RAM; the SNES shows the 256 values as solid tiles.
.include "snes.inc"
.include "hg51b.inc"
.include "chip_picture.inc"

CX4_BASE_L = $7F49
CX4_BASE_M = $7F4A
CX4_BASE_H = $7F4B
CX4_PAGE_L = $7F4D
CX4_PAGE_H = $7F4E
CX4_START  = $7F4F
CX4_STATUS = $7F5E
CX4_RAM    = $6000

.segment "CODE"
reset:
  picture_start
  lda #<hg_job
  sta CX4_BASE_L
  lda #>hg_job
  sta CX4_BASE_M
  lda #^hg_job
  sta CX4_BASE_H
  stz CX4_PAGE_L
  stz CX4_PAGE_H
  stz CX4_START
wait_cx4:
  lda CX4_STATUS
  and #$40
  bne wait_cx4
  tile_picture_setup CX4_RAM
forever:
  bra forever

tile_palette:
  .word $0000, $001F, $03E0, $7C00

vectors reset, reset, reset

.segment "BANK1"
hg_job:
  .assert hg_job = $018000, error, "the program base is $01:8000"
  hg_lda_i 255
  hg_sta HG_R0
hg_loop:
  hg_lda HG_R0
  hg_mul_i 0, 7             ; multiplier = i * 7
  hg_lda HG_MULL
  hg_swap 1                 ; R1 = i * 7
  hg_lda HG_R0
  hg_shr_i 0, 3             ; A = i >> 3
  hg_add 0, HG_R0 + 1       ; A += R1
  hg_and_i 0, 3
  hg_sta HG_RAM
  hg_lda HG_R0
  hg_wrram 0                ; data RAM[i] = value
  hg_sub_i 0, 1             ; i - 1, carry while i was at least 1
  hg_sta HG_R0
  hg_jc (hg_loop - hg_job) / 2
  hg_halt
