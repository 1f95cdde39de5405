; A SuperFX board whose SNES CPU waits in BRA * with interrupts on while the
; chip counts down jobs of changing length: the chip's IRQ at each STOP ends
; the wait's pass (the handler acknowledges it and starts the next job).
; Work RAM: $00 jobs finished (IRQs taken), $02 NMIs taken.
.include "snes.inc"
.include "gsu.inc"

GSU_R1L   = $3002
GSU_R15L  = $301E
GSU_R15H  = $301F
GSU_SFRH  = $3031
GSU_PBR   = $3034
GSU_CFGR  = $3037
GSU_CLSR  = $3039
GSU_SCMR  = $303A

.segment "CODE"
reset:
  native_start $40
  sep #$20
  .a8
  lda #$01
  sta GSU_PBR
  stz GSU_CFGR
  stz GSU_CLSR
  lda #$01
  sta GSU_SCMR
  lda #$80
  sta NMITIMEN
  jsr start_job
  cli
spin:
  bra spin

; R1 = a count that follows the jobs done, then the job starts.
start_job:
  rep #$20
  .a16
  lda $00
  asl
  asl
  asl
  asl
  and #$03FF
  ora #$0040
  sta GSU_R1L
  sep #$20
  .a8
  lda #<gsu_job
  sta GSU_R15L
  lda #>gsu_job
  sta GSU_R15H
  rts

irq:
  pha
  lda GSU_SFRH
  rep #$20
  .a16
  inc $00
  sep #$20
  .a8
  jsr start_job
  pla
  rti

nmi:
  rep #$20
  .a16
  inc $02
  rti
  .a8

vectors reset, nmi, irq

.segment "BANK1"
gsu_job:
  fx_cache
count:
  fx_dec 1
  fx_bne count
  fx_nop
  fx_stop
  fx_nop
