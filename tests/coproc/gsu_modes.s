; SuperFX picture in one colour depth and screen height, chosen when the ROM
; is assembled: DEPTH is SCMR's colour code (0: 4, 1: 16, 3: 256 colours) and
; HEIGHT the screen height code (0: 128, 1: 160, 2: 192 lines, 3: OBJ layout).
; The GSU plots pixel (x, y) of a 128 x 128 block in colour x XOR 2y; the SNES
; copies the bitmap into VRAM and shows it on BG1 in the mode of that depth,
; through a tile map that follows the GSU's character order for that height.
.include "snes.inc"
.include "chip_picture.inc"
.include "gsu.inc"

GSU_R15L = $301E
GSU_R15H = $301F
GSU_SFR  = $3030
GSU_PBR  = $3034
GSU_SCBR = $3038
GSU_SCMR = $303A

.if DEPTH = 0
  PLANES = 2
  SCREEN_MODE = 0
.elseif DEPTH = 1
  PLANES = 4
  SCREEN_MODE = 1
.else
  PLANES = 8
  SCREEN_MODE = 3
.endif
.if HEIGHT = 0
  ROWS = 16
.elseif HEIGHT = 1
  ROWS = 20
.else
  ROWS = 24
.endif
.if HEIGHT = 3
  CHARS = 256
.else
  CHARS = 15 * ROWS + 16
.endif
CHAR_BYTES = PLANES * 8
BLANK = CHARS           ; the first character after the bitmap, cleared below
MAP_WORD = $7C00

.segment "CODE"
reset:
  picture_start
  lda #$01
  sta GSU_PBR
  stz GSU_SCBR
  lda #(DEPTH | (HEIGHT & 1) << 2 | (HEIGHT >> 1) << 5)
  sta GSU_SCMR
  lda #<gsu_job
  sta GSU_R15L
  lda #>gsu_job
  sta GSU_R15H
wait_gsu:
  lda GSU_SFR
  and #$20
  bne wait_gsu
  lda #$80
  sta VMAIN
  ; The bitmap: $70:0000 to VRAM word 0.
  rep #$20
  .a16
  stz VMADDL
  lda #CHARS * CHAR_BYTES
  sta $4305
  sep #$20
  .a8
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  stz $4302
  stz $4303
  lda #$70
  sta $4304
  lda #$01
  sta MDMAEN
  ; The blank character: zeros from a fixed source.
  rep #$20
  .a16
  lda #BLANK * CHAR_BYTES / 2
  sta VMADDL
  lda #CHAR_BYTES
  sta $4305
  lda #.loword(zero)
  sta $4302
  sep #$20
  .a8
  lda #$09
  sta $4300
  lda #^zero
  sta $4304
  lda #$01
  sta MDMAEN
  ; The tile map.
  rep #$20
  .a16
  lda #MAP_WORD
  sta VMADDL
  lda #2048
  sta $4305
  lda #.loword(tile_map)
  sta $4302
  sep #$20
  .a8
  lda #$01
  sta $4300
  lda #^tile_map
  sta $4304
  lda #$01
  sta MDMAEN
  ; The palette: 256 colours to CGRAM.
  stz CGADD
  rep #$20
  .a16
  lda #512
  sta $4305
  lda #.loword(palette)
  sta $4302
  sep #$20
  .a8
  stz $4300
  lda #$22
  sta $4301
  lda #^palette
  sta $4304
  lda #$01
  sta MDMAEN
  lda #SCREEN_MODE
  sta BGMODE
  lda #(MAP_WORD >> 8)
  sta BG1SC
  stz BG12NBA
  stz BG1HOFS
  stz BG1HOFS
  lda #$FF              ; vertical scroll -1: the first picture line shows row 0
  sta BG1VOFS
  lda #$03
  sta BG1VOFS
  lda #$01
  sta TM
  lda #$0F
  sta INIDISP
forever:
  bra forever

zero:
  .byte 0

; Colour i of the 256: a spread of BGR555 values, colour 0 black.
palette:
  .word 0
  .repeat 255, I
    .word ((I + 1) * 7 + 3) & 31 | (((I + 1) * 11 + 5) & 31) << 5 | (((I + 1) * 5 + 9) & 31) << 10
  .endrepeat

; Entry (column C, row R): the GSU's character for the 8 x 8 block at C, R.
tile_map:
  .repeat 32, R
    .repeat 32, C
      .if R < 16 .and C < 16
        .if HEIGHT = 3
          .word R * 16 + C
        .else
          .word C * ROWS + R
        .endif
      .else
        .word BLANK
      .endif
    .endrepeat
  .endrepeat

vectors reset, reset, reset

; ---- The GSU job ----
.segment "BANK1"
gsu_job:
  .assert gsu_job = $018000, error, "the SNES starts the GSU at $01:8000"
  fx_iwt 4, 128         ; rows left
  fx_ibt 2, 0           ; y
yloop:
  fx_from 2
  fx_to 3
  fx_add 2              ; R3 = 2y, so the top colour bit is used too
  fx_ibt 1, 0           ; x
  fx_iwt 12, 128
  fx_iwt 13, xloop
xloop:
  fx_from 1
  fx_to 0
  fx_xor 3              ; R0 = x XOR 2y
  fx_color
  fx_plot               ; x + 1
  fx_loop
  fx_nop
  fx_inc 2
  fx_dec 4
  fx_bne yloop
  fx_nop
  fx_rpix               ; flushes both pixel caches into RAM
  fx_stop
  fx_nop
