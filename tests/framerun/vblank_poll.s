; NMI disabled; the main program polls RDNMI for the start of V-blank and
; HVBJOY for its end. With HDMA defined, HDMA runs on two channels every line
; (BG1HOFS, two bytes a line, direct; COLDATA, one byte, indirect), so that
; the polls are stalled at each line's HDMA point and at the start of each
; field, and each V-blank the main program points channel 0 at another
; place of its table, so the stalls differ from field to field.
; Work RAM: $00 V-blank starts seen, $02 second RDNMI read, $03 HVBJOY inside
; V-blank, $04 V-blank ends seen, $10 NMI handler runs (must stay 0).
.include "snes.inc"
.segment "CODE"
forever:
  bra forever
reset:
  native_start $40
  sep #$20
  .a8
.ifdef IRQ_DOT
  ; H/V IRQ on, interrupts left off: the IRQ is never taken.
  lda #150
  sta VTIMEL
  stz VTIMEH
  lda #IRQ_DOT
  sta HTIMEL
  stz HTIMEH
  lda #$30
  sta NMITIMEN
.else
  stz NMITIMEN
.endif
.ifdef HDMA
  lda #$02
  sta $4300
  lda #<BG1HOFS
  sta $4301
  lda #^hofs_table
  sta $4304
  lda #$40
  sta $4310
  lda #$32
  sta $4311
  ldx #.loword(coldata_runs)
  stx $4312
  lda #^coldata_runs
  sta $4314
  lda #^coldata_bytes
  sta $4317
  lda #$03
  sta HDMAEN
.endif
poll:
  lda RDNMI
  bpl poll
  rep #$20
  inc $00
  sep #$20
.ifdef HDMA
  ; the table from entry $00 mod 4 on (three bytes an entry)
  lda $00
  and #$03
  sta $06
  asl
  adc $06
  rep #$20
  .a16
  and #$00FF
  adc #.loword(hofs_table)
  sta $4302
  sep #$20
  .a8
.endif
  lda RDNMI
  sta $02
  lda HVBJOY
  sta $03
wait_end:
  lda HVBJOY
  bmi wait_end
  rep #$20
  inc $04
  sep #$20
  bra poll

nmi:
  rep #$20
  inc $10
  sep #$20
  rti
irq:
  rti

.ifdef HDMA
; BG1HOFS: runs of lines of their own lengths
hofs_table:
  .byte 20
  .word $0010
  .byte 7
  .word $0011
  .byte 33
  .word $0012
  .byte 5
  .word $0013
  .byte $80 | 8
  .word 1, 2, 3, 4, 5, 6, 7, 8
  .byte 100
  .word $0020
  .byte 0
.include "hdma_tables.inc"
.endif

vectors reset, nmi, irq
