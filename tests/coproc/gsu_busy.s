; Benchmark cartridge: the GSU plots and multiplies from its cache without end
; (a CLSR value patched at `clsr_value`), the SNES waits.
.include "snes.inc"
.include "gsu.inc"

.segment "CODE"
clsr_value:
  .assert clsr_value = $8000, error, "the benchmark patches CLSR at $00:8000 (file offset 0)"
  .byte 0
reset:
  native_start $0100
  sep #$20
  .a8
  lda clsr_value
  sta $3039
  lda #$01
  sta $3034
  stz $3038
  lda #$01
  sta $303A
  lda #<gsu_job
  sta $301E
  lda #>gsu_job
  sta $301F
forever:
  bra forever

vectors reset, reset, reset

.segment "BANK1"
gsu_job:
  fx_cache
loop:
  fx_plot
  fx_with 3
  fx_add 4
  fx_fmult
  fx_bra loop
  fx_nop
