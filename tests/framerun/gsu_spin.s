; A SuperFX board whose SNES CPU waits while the chip counts down jobs of
; changing length: in BRA * with interrupts on, the chip's IRQ at each STOP
; ends the wait's pass (the handler acknowledges it and starts the next job);
; in BRA * with interrupts off, the chip stops unheard and its IRQ waits; and,
; with the ROM given to the chip, in a loop in work RAM that reads the ROM's
; first byte until the chip, stopping, lets the CPU see it again. Every fourth
; NMI moves the CPU on from one BRA * wait to the next wait by rewriting the
; return address. Work RAM: $00 jobs finished (IRQs taken), $02 NMIs taken,
; $7E:2100 the loop that reads the ROM.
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
rom_mark:
  .assert rom_mark = $8000, error, "the wait in work RAM reads the byte at $00:8000"
  .byte $5A
reset:
  native_start $40
  sep #$20
  .a8
  ldx #0
copy:
  lda ron_wait,x
  sta f:$7E2100,x
  inx
  cpx #ron_wait_end - ron_wait
  bne copy
  lda #$01
  sta GSU_PBR
  stz GSU_CFGR
  stz GSU_CLSR
  lda #$01
  sta GSU_SCMR
  lda #$80
  sta NMITIMEN
spin_on:
  jsr start_job
  cli
spin_a:
  bra spin_a
spin_off:
  sei
  jsr start_job
spin_b:
  bra spin_b
spin_ron:
  stz NMITIMEN
  jsr start_job
  jml $7E2100
ron_done:
  lda #$01
  sta GSU_SCMR
  lda #$80
  sta NMITIMEN
  jmp spin_on

; Copied to $7E:2100 (the ROM is the chip's from its first store on):
; LDA #$11 / STA $00:303A / LDA $00:8000 / CMP #$5A / BNE back / JML ron_done.
ron_wait:
  .byte $A9, $11, $8F, $3A, $30, $00
  .byte $AF, $00, $80, $00, $C9, $5A, $D0, $F8, $5C
  .faraddr ron_done
ron_wait_end:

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
  pha
  inc $02
  lda $02
  and #$0003
  bne nmi_done
  lda 4,s
  cmp #spin_a
  bne :+
  lda #spin_off
  sta 4,s
  bra nmi_done
: cmp #spin_b
  bne nmi_done
  lda #spin_ron
  sta 4,s
nmi_done:
  pla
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
