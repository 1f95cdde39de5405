; The main program waits in loops that read nothing but work RAM above $2000
; (no read the idle detectors count as a poll) while HDMA runs on two channels
; every line, so that the CPU is stalled at each line's HDMA point and at the
; start of each field; the H/V-IRQ's handler ends each wait and moves the IRQ
; to another line and dot; every fourth wait is made with interrupts off, for
; the NMI handler. Channel 0 writes BG1HOFS (two bytes a line, direct),
; channel 1 COLDATA (one byte, indirect, its table switched between two
; lengths by the NMI handler), so the stalls differ from field to field.
; Work RAM: $00 IRQs taken, $02 NMIs taken, $04 waits done; $7E:2000 the
; IRQ handler's mark, $7E:2001 the NMI handler's mark. The handlers set their
; own accumulator width, as those of mark_waits.inc do.
.include "snes.inc"
.include "hdma_tables.inc"
COLDATA = $2132
.segment "CODE"
reset:
  native_start $40
  sep #$20
  .a8
  lda #0
  sta f:$7E2000
  sta f:$7E2001
  ; channel 0: mode 2 (one register written twice), direct, BG1HOFS
  lda #$02
  sta $4300
  lda #<BG1HOFS
  sta $4301
  ldx #.loword(hofs_table)
  stx $4302
  lda #^hofs_table
  sta $4304
  ; channel 1: mode 0, indirect, COLDATA
  lda #$40
  sta $4310
  lda #<COLDATA
  sta $4311
  ldx #.loword(coldata_list_a)
  stx $4312
  lda #^coldata_list_a
  sta $4314
  lda #^coldata_bytes
  sta $4317
  lda #$03
  sta HDMAEN
  lda #100
  sta VTIMEL
  stz VTIMEH
  lda #60
  sta HTIMEL
  stz HTIMEH
  lda #$B0
  sta NMITIMEN
  cli
wait_irq:
  lda f:$7E2000
  beq wait_irq
  lda #0
  sta f:$7E2000
  rep #$20
  inc $04
  sep #$20
  lda $04
  and #$03
  bne wait_irq
  sei
  lda #0
  sta f:$7E2001
wait_nmi:
  nop
  lda f:$7E2001
  beq wait_nmi
  cli
  bra wait_irq

nmi:
  sep #$20
  pha
  phx
  lda RDNMI
  lda #1
  sta f:$7E2001
  rep #$20
  inc $02
  sep #$20
  ; every other field the long COLDATA list
  ldx #.loword(coldata_list_a)
  lda $02
  lsr
  bcc :+
  ldx #.loword(coldata_runs)
: stx $4312
  plx
  pla
  rti

irq:
  sep #$20
  pha
  lda TIMEUP
  lda #1
  sta f:$7E2000
  rep #$20
  inc $00
  sep #$20
  ; the next IRQ on another line and dot
  lda $00
  asl
  asl
  asl
  clc
  adc #20
  sta VTIMEL
  lda $00
  eor #$A5
  sta HTIMEL
  pla
  rti

; BG1HOFS: 16 lines of one value, then a run of lines each its own
hofs_table:
  .byte 16
  .word $0010
  .byte $80 | 8
  .word 1, 2, 3, 4, 5, 6, 7, 8
  .byte 100
  .word $0020
  .byte 0
coldata_list_a:
  .byte 50
  .word .loword(coldata_bytes)
  .byte 0
hdma_coldata_runs

vectors reset, nmi, irq
