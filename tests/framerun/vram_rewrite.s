; A result screen written again and again: the main program sets VMAIN and
; VMADD and writes the low bytes of four tilemap words, the same values each
; pass, with the screen on (BLANK defined: in forced blank), reading nothing
; but ROM and work RAM through bank $7E. With NMI defined the NMI handler
; bumps $10, which the loop adds to each value: the values change once a
; field. With VARY defined the loop bumps $10 itself each pass, so every pass
; writes other values.
; Work RAM: $10 the value added to the tile numbers.
.include "snes.inc"
.segment "CODE"
text:
  .byte 1, 2, 3, 4
reset:
  native_start $40
  sep #$20
  .a8
  stz BGMODE
  lda #$80
  sta INIDISP
  lda #$04
  sta BG1SC           ; tilemap at word $0400
  stz BG12NBA         ; tiles at word $0000
  lda #$01
  sta TM
  ; tiles 1-8 solid in colour 1 (plane 0 set), colour 0 dark blue, 1 white
  stz VMAIN
  ldx #$0008
  stx VMADDL
  ldx #0
tiles:
  lda #$FF
  sta VMDATAL
  inx
  cpx #64
  bne tiles
  stz CGADD
  lda #$00
  sta CGDATA
  lda #$28
  sta CGDATA
  lda #$FF
  sta CGDATA
  lda #$7F
  sta CGDATA
.ifdef BLANK
  lda #$8F
.else
  lda #$0F
.endif
  sta INIDISP
.ifdef NMI
  lda #$80
  sta NMITIMEN
.else
  stz NMITIMEN
.endif
screen:
  stz VMAIN
  ldx #$0421          ; row 1, column 1
  stx VMADDL
  ldx #0
put:
  lda text,x
  clc
  adc f:$7E0010
  and #$07
  sta VMDATAL
  inx
  cpx #4
  bne put
.ifdef VARY
  lda f:$7E0010
  inc a
  sta f:$7E0010
.endif
  bra screen

; (The loop runs with 8-bit A: so does the handler.)
nmi:
  inc $10
irq:
  rti

vectors reset, nmi, irq
