; Town water: mode 1, BG2 added at half to the sub screen, which holds BG1
; alone (where BG1 is transparent the fixed colour is added); BG1 scrolls one
; pixel a field, BG2 two.
.include "snes.inc"
.include "layers.inc"
.segment "ZEROPAGE"
h1:     .res 2
h2:     .res 2
.segment "CODE"
reset:
  noise_start $C0DE, $F00D, $1234
  mode1_screens
  lda #$01
  sta TS
  lda #$02
  sta CGWSEL
  lda #$42
  sta CGADSUB
  lda #$2A              ; fixed colour: red 10
  sta COLDATA
  screen_on_and_wait

nmi:
  nmi_enter
  inc h1
  inc h2
  inc h2
  sep #$20
  .a8
  put_var2 BG1HOFS, h1
  put_var2 BG2HOFS, h2
  nmi_leave

irq:
  rti

vectors reset, nmi, irq
