; Fields that switch between mode 1 and mode 7 within the field, for the HD
; capture: by HDMA, BGMODE is 1 on lines 1-48, 7 on lines 49-168 and 1 again
; below, and in fields 4-7 of every eight 7 on lines 25-200 instead; M7A and
; M7D fall line by line (a perspective), window 1 moves its
; left edge every 16 lines and clips BG1 on the main screen, and the sprites
; leave the main screen on lines 97-128. The NMI scrolls the plane and the
; centre every field and rewrites one VRAM word every eighth field.
.include "snes.inc"

OAMDATA  = $2104
M7HOFS   = $210D
M7VOFS   = $210E
M7SEL    = $211A
M7A      = $211B
M7B      = $211C
M7C      = $211D
M7D      = $211E
M7X      = $211F
M7Y      = $2120
W12SEL   = $2123
WH0      = $2126
WH1      = $2127
TS       = $212D
TMW      = $212E
CGWSEL   = $2130
CGADSUB  = $2131
DMAP     = $4300
BBAD     = $4301
A1TL     = $4302
A1B      = $4304

.segment "ZEROPAGE"
pos:    .res 2
fields: .res 2

.segment "CODE"

; A 16, X 16: `count` noise words from a 16-bit Galois LFSR into `port`
; (8-bit ports take the low and high byte in turn).
.macro noise_words seed, count, port, wide
  .local loop, skip
  lda #seed
  ldx #0
loop:
  lsr a
  bcc skip
  eor #$B400
skip:
.if wide
  sta port
.else
  sep #$20
  .a8
  sta port
  xba
  sta port
  xba
  rep #$20
  .a16
.endif
  inx
  cpx #count
  bne loop
.endmacro

; A 8: HDMA channel `ch` in `mode` to B-bus register `reg` from `table`.
.macro hdma ch, mode, reg, table
  lda #mode
  sta DMAP + ch * $10
  lda #<(reg)
  sta BBAD + ch * $10
  rep #$20
  .a16
  lda #.loword(table)
  sta A1TL + ch * $10
  sep #$20
  .a8
  stz A1B + ch * $10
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
  stz VMADDL
  noise_words $5A5A, $8000, VMDATAL, 1
  sep #$20
  .a8
  stz CGADD
  rep #$20
  .a16
  noise_words $1357, 256, CGDATA, 0
  sep #$20
  .a8
  stz OAMADDL
  stz $2103
  rep #$20
  .a16
  noise_words $2468, 272, OAMDATA, 0
  sep #$20
  .a8
  ; mode 1 maps and characters for the mode 1 lines
  stz BG1SC
  lda #$21
  sta BG12NBA
  stz M7SEL
  put2 M7A, $0100
  put2 M7B, $0040
  put2 M7C, $FFC0
  put2 M7D, $0100
  put2 M7X, 128
  put2 M7Y, 112
  lda #$02
  sta OBSEL
  lda #$01
  sta TS
  lda #$02
  sta W12SEL
  lda #$01
  sta TMW
  lda #200
  sta WH1
  lda #$02
  sta CGWSEL
  lda #$21
  sta CGADSUB
  hdma 0, $00, BGMODE, modes
  hdma 1, $02, M7A, scales
  hdma 2, $02, M7D, scales
  hdma 3, $00, WH0, edges
  hdma 4, $00, TM, layers
  lda #$1F
  sta HDMAEN
  lda #$0F
  sta INIDISP
  lda #$80
  sta NMITIMEN
main:
  wai
  bra main

nmi:
  rep #$20
  .a16
  pha
  phx
  sep #$20
  .a8
  lda RDNMI
  rep #$20
  .a16
  inc pos
  inc fields
  lda fields
  and #7
  bne same_vram
  ; one VRAM word of the mode 7 plane changes
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  rep #$20
  .a16
  lda fields
  and #$3FFF
  sta VMADDL
  lda fields
  sta VMDATAL
same_vram:
  ; fields 4-7 of every eight take the late table of modes
  lda fields
  and #$0004
  beq first_modes
  lda #.loword(modes_late)
  bra set_modes
first_modes:
  lda #.loword(modes)
set_modes:
  sta A1TL
  sep #$20
  .a8
  lda pos
  sta M7HOFS
  lda pos+1
  sta M7HOFS
  lda pos
  sta M7VOFS
  lda pos+1
  sta M7VOFS
  clc
  lda pos
  adc #128
  sta M7X
  lda pos+1
  adc #0
  sta M7X
  rep #$20
  .a16
  plx
  pla
  rti

irq:
  rti

modes:
  .byte 48, $01
  .byte 60, $07
  .byte 60, $07
  .byte 56, $01
  .byte 0

modes_late:
  .byte 24, $01
  .byte 100, $07
  .byte 76, $07
  .byte 24, $01
  .byte 0

scales:
  .repeat 2, k
  .byte $80 | 112
  .repeat 112, j
  .word 1200 - 4 * (k * 112 + j)
  .endrep
  .endrep
  .byte 0

edges:
  .repeat 14, k
  .byte 16, 8 + 12 * k
  .endrep
  .byte 0

layers:
  .byte 96, $11
  .byte 32, $01
  .byte 96, $11
  .byte 0

vectors reset, nmi, irq
