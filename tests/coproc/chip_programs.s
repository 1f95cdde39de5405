; Chip programs written with the instruction macros: a SuperFX job in bank 1,
; an HG51B job in bank 2 and uPD77C25 words in bank 3. The host side only stops.
.include "snes.inc"
.include "gsu.inc"
.include "hg51b.inc"
.include "upd77c25.inc"

.segment "CODE"
reset:
  sei
  stp

.segment "VECTORS"
  .res 28
  .word reset
  .word 0

; ---- SuperFX: R3 = 1 + 2 + ... + 100, stored at RAM $0010; plots (5, 7). ----
.segment "BANK1"
gsu_start:
  .assert gsu_start = $018000, error, "the test starts the GSU at $01:8000"
  fx_cache
  fx_iwt 12, 100        ; LOOP counter
  fx_iwt 13, gsu_loop   ; LOOP target
  fx_iwt 3, 0
gsu_loop:
  .assert gsu_loop = $01800A, error, "loop address"
  fx_with 3
  fx_add 12             ; R3 += R12
  fx_loop
  fx_nop                ; delay slot
  fx_sm $0010, 3
  fx_ibt 1, 5
  fx_ibt 2, 7
  fx_ibt 0, 3
  fx_color
  fx_plot               ; R1 moves on to 6
  fx_dec 1
  fx_to 4
  fx_rpix               ; flushes the caches, reads (5, 7) back
  fx_stop
  fx_nop

; ---- HG51B: A = 3 * 7 + R0, written to data RAM $000-$002. ----
.segment "BANK2"
hg_start:
  .assert hg_start = $028000, error, "the test sets the program base to $02:8000"
  hg_lda_i 7
  hg_mul_i 0, 3         ; multiplier = A * 3
  hg_lda HG_MULL
  hg_add 0, HG_R0       ; A += R0
  hg_sta HG_RAM
  hg_wrram_i 0, 0       ; data RAM[DPR + n] = byte n
  hg_wrram_i 1, 1
  hg_wrram_i 2, 2
  hg_halt

; ---- uPD77C25: A = $1234 + $0FF0, then DR = A. ----
.segment "BANK3"
upd_start:
  .assert upd_start = $038000, error, "the test reads the words from ROM offset $18000"
  upd_ld $1234, UPD_A
  upd_ld $0FF0, UPD_TR
  upd_op 1, UPD_ADD, 0, 0, 0, 0, UPD_TR, UPD_NONE  ; A = A + TR
  upd_mov UPD_A, UPD_DST_DR
upd_halt:
  upd_jp UPD_JMP, (upd_halt - upd_start) / 3
