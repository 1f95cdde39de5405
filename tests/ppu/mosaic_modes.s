; Mosaic over every BG layer of one BG mode (MODE, given when assembling):
; VRAM and CGRAM hold a pseudo-random pattern (BG3's tilemap at word $7800
; zeroed, so modes 2, 4 and 6 take no tile offsets), all BG layers are on the
; main screen with mosaic enabled. The NMI handler sets the block size for the
; field from 1, 2, 16 in turn, and the V-IRQ at line 100 writes MOSAIC again
; with the next size, so every size shows both from the field's first line and
; after a write in mid-field. Work RAM: $00 fields, $02 size phase (0-2), $04 the
; generator.
.include "snes.inc"

MOSAIC   = $2106
BG2SC    = $2108
BG3SC    = $2109
BG4SC    = $210A
BG34NBA  = $210C
M7SEL    = $211A
M7A      = $211B
M7B      = $211C
M7C      = $211D
M7D      = $211E
M7X      = $211F
M7Y      = $2120
BG2HOFS  = $210F
BG2VOFS  = $2110

.segment "ZEROPAGE"
fields:  .res 2
phase:   .res 2
seed:    .res 2

.segment "CODE"

; A 16: the next value of the generator (xorshift 7, 9, 8) in A and seed.
.macro next_seed
  lda seed
  asl
  asl
  asl
  asl
  asl
  asl
  asl
  eor seed
  sta seed
  xba
  and #$00FF
  lsr
  eor seed
  sta seed
  xba
  and #$FF00
  eor seed
  sta seed
.endmacro

reset:
  native_start $0100
  sep #$20
  .a8
  lda #$80
  sta INIDISP
  sta VMAIN
  rep #$20
  .a16
  lda #$ACE1
  sta seed
  ; VRAM: 32,768 pseudo-random words
  stz VMADDL
  ldx #0
vram:
  next_seed
  sta VMDATAL
  inx
  cpx #$8000
  bne vram
  ; BG3's tilemap cleared
  lda #$7800
  sta VMADDL
  ldx #0
bg3map:
  stz VMDATAL
  inx
  cpx #$0400
  bne bg3map
  ; CGRAM: 256 pseudo-random colours
  sep #$20
  .a8
  stz CGADD
  ldx #0
cgram:
  rep #$20
  .a16
  next_seed
  sep #$20
  .a8
  sta CGDATA
  xba
  and #$7F
  sta CGDATA
  inx
  cpx #256
  bne cgram
  ; the BG mode, tilemaps at $7000/$7400/$7800/$7C00, characters at
  ; $0000 (BG1), $2000 (BG2), $4000 (BG3, BG4)
  lda #MODE
  sta BGMODE
  lda #$70
  sta BG1SC
  lda #$74
  sta BG2SC
  lda #$78
  sta BG3SC
  lda #$7C
  sta BG4SC
  lda #$20
  sta BG12NBA
  lda #$44
  sta BG34NBA
  put2 BG1HOFS, 5         ; also M7HOFS
  put2 BG1VOFS, 3         ; also M7VOFS
  put2 BG2HOFS, $0123
  put2 BG2VOFS, $0031
  ; mode 7: a slight rotation and zoom about (128, 112), the plane repeating
  stz M7SEL
  put2 M7A, $0120
  put2 M7B, $0030
  put2 M7C, $FFD0
  put2 M7D, $0120
  put2 M7X, 128
  put2 M7Y, 112
.if MODE = 7
  lda #$01
.else
  lda #$0F
.endif
  sta TM
  lda #$0F               ; 1 x 1 blocks, every BG layer
  sta MOSAIC
  lda #100
  sta VTIMEL
  stz VTIMEH
  lda #$0F
  sta INIDISP
  lda #$A0               ; NMI and V-IRQ
  sta NMITIMEN
  cli
main:
  wai
  bra main

sizes:
  .byte $0F, $1F, $FF    ; block sizes 1, 2, 16
  .byte $0F, $1F         ; the next size of each

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda RDNMI
  inc fields
  ldx phase
  inx
  cpx #3
  bne nmi_size
  ldx #0
nmi_size:
  stx phase
  lda sizes,x
  sta MOSAIC
  rep #$30
  plx
  pla
  rti

irq:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda TIMEUP
  ldx phase
  lda sizes + 1,x
  sta MOSAIC
  rep #$30
  plx
  pla
  rti

vectors reset, nmi, irq
