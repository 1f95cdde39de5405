; A SuperFX board whose SNES CPU spins with interrupts off in work RAM on a
; ROM read (LDA $00:8000 / BRA) while the chip counts down jobs of changing
; length, one started by each NMI that finds the chip stopped. Assembled
; twice: RON=0 leaves the ROM to the CPU while the chip runs (the spin reads
; the same ROM byte all along); RON=1 gives the ROM to the chip, so the spin
; reads the chip's table byte (0) while it runs and the ROM byte once it stops.
; With the ROM given to the chip the vectors read $0108 (NMI) and $010C (IRQ):
; the ROM's own vectors say the same, and both lead to jumps into work RAM.
; Work RAM: $00 NMIs taken, $02 jobs started, $7E:9000 the spin and handler.
.include "snes.inc"
.include "gsu.inc"

GSU_SFR   = $3030
GSU_R1L   = $3002
GSU_R15L  = $301E
GSU_R15H  = $301F
GSU_PBR   = $3034
GSU_CFGR  = $3037
GSU_CLSR  = $3039
GSU_SCMR  = $303A

.ifndef RON
RON = 0
.endif

.segment "CODE"
reset:
  native_start $40
  sep #$20
  .a8
  lda #$01
  sta GSU_PBR
  lda #$80                ; the chip's IRQ masked
  sta GSU_CFGR
  stz GSU_CLSR
  lda #($01 | (RON << 4))
  sta GSU_SCMR
  ; The code that runs while the chip may hold the ROM, into work RAM.
  ldx #0
copy:
  lda wram_code,x
  sta f:$7E0000 + spin,x
  inx
  cpx #(wram_code_end - wram_code)
  bne copy
  ; JML nmi_handler at $0108, JML irq_handler at $010C.
  lda #$5C
  sta $0108
  sta $010C
  lda #<nmi_handler
  sta $0109
  lda #>nmi_handler
  sta $010A
  lda #$7E
  sta $010B
  sta $010F
  lda #<irq_handler
  sta $010D
  lda #>irq_handler
  sta $010E
  lda #$80
  sta NMITIMEN
  jml $7E0000 + spin

wram_code:
.org $9000
spin:
  lda f:$008000
  bra spin

; A job when the chip has stopped: R1 follows the NMI count, then R15 starts it.
nmi_handler:
  rep #$20
  .a16
  pha
  inc $00
  sep #$20
  .a8
  lda RDNMI
  lda GSU_SFR
  and #$20
  bne still_running
  rep #$20
  .a16
  inc $02
  lda $00
  asl
  asl
  asl
  asl
  asl
  asl
  and #$3FFF
  ora #$0800
  sta GSU_R1L
  sep #$20
  .a8
  lda #<gsu_job
  sta GSU_R15L
  lda #>gsu_job
  sta GSU_R15H
still_running:
  rep #$20
  .a16
  pla
  sep #$20
  .a8
  rti

irq_handler:
  rti
.reloc
wram_code_end:

vectors reset, $0108, $010C

.segment "BANK1"
gsu_job:
  fx_cache
count:
  fx_dec 1
  fx_bne count
  fx_nop
  fx_stop
  fx_nop
