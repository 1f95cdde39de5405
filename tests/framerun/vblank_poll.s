; NMI disabled; the main program polls RDNMI for the start of V-blank and
; HVBJOY for its end. With HDMA defined, HDMA runs on two channels every line
; (hdma_tables.inc), and each V-blank the main program points channel 0 at
; another place of its table, so the stalls differ from field to field.
; Work RAM: $00 V-blank starts seen, $02 second RDNMI read, $03 HVBJOY inside
; V-blank, $04 V-blank ends seen, $10 NMI handler runs (must stay 0).
.include "snes.inc"
.include "hdma_tables.inc"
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
  hdma_two_channels hofs_runs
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
  adc #.loword(hofs_runs)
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
hdma_hofs_runs
.endif

vectors reset, nmi, irq
