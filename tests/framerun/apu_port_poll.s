; The CPU uploads a small SPC700 program through the IPL and then waits on the
; APU ports in the usual forms while an H/V-IRQ at line 150, dot 100 is armed.
; The SPC700 program counts in port 0 and, after a delay that grows with the
; count (6 to 390 APU cycles), copies the count's low three bits to port 1,
; so the ports change at ever other points of the CPU's loops.
; CPU loops: CPX APUIO0 / BNE (the next count), LDA APUIO0 / EOR APUIO1 /
; AND / BNE (two port reads a pass, until port 1 has caught up) and
; BIT APUIO0 / BMI (until the count's bit 7 is clear).
; With HDMA defined, HDMA runs on two channels every line (hdma_tables.inc).
; Work RAM: $00 counts seen, $02 port 1 catch-ups seen, $04 IRQs taken.
.include "snes.inc"
.include "hdma_tables.inc"
.include "spc_count.inc"
.segment "CODE"
reset:
  native_start $40
  sep #$30
  .a8
  .i8
  lda #150
  sta VTIMEL
  stz VTIMEH
.ifdef IRQ_DOT
  lda #IRQ_DOT
.else
  lda #100
.endif
  sta HTIMEL
  stz HTIMEH
.ifdef HDMA
  hdma_two_channels hofs_runs
.endif
ipl_ready:
  lda APUIO0
  cmp #$AA
  bne ipl_ready
  ipl_open_at_0200
  ldx #0
upload:
  lda spc_code,x
  sta APUIO1
  txa
  sta APUIO0
upload_echo:
  cmp APUIO0
  bne upload_echo
  inx
  cpx #spc_code_end - spc_code
  bne upload
  ipl_start_at_0200
  lda #$30
  sta NMITIMEN
.ifndef IRQS_OFF
  cli
.endif
  ldx #0
next:
  inx
wait_count:
  cpx APUIO0
  bne wait_count
  rep #$20
  inc $00
  sep #$20
  txa
  and #$0F
  bne next
wait_port1:
  lda APUIO0
  eor APUIO1
  and #$07
  bne wait_port1
  rep #$20
  inc $02
  sep #$20
wait_low_half:
  bit APUIO0
  bmi wait_low_half
  ldx APUIO0
  bra next

nmi:
  rti
irq:
  rep #$20
  pha
  sep #$20
  lda TIMEUP
  rep #$20
  inc $04
  pla
  rti

; SPC700 code, loaded at $0200.
spc_code:
  spc_count_program
spc_code_end:

.ifdef HDMA
hdma_hofs_runs
.endif

vectors reset, nmi, irq
