; SuperFX picture: the GSU plots pixel (x, y) of a 128 x 128 bitmap in colour
; (x XOR y) & 3, 4-colour mode, 128 lines; the SNES copies the bitmap into
; VRAM and shows it on BG1 (mode 0) with a column-major tile map.
.include "snes.inc"
.include "chip_picture.inc"
.include "gsu.inc"

GSU_R15L = $301E
GSU_R15H = $301F
GSU_SFR  = $3030
GSU_PBR  = $3034
GSU_SCBR = $3038
GSU_SCMR = $303A

.segment "CODE"
reset:
  picture_start
  ; Start the GSU on bank 1 (4 colours, 128 lines). The SNES keeps the ROM
  ; and RAM buses (RON and RAN clear), so its wait loop runs from ROM.
  lda #$01
  sta GSU_PBR
  stz GSU_SCBR
  stz GSU_SCMR
  lda #<gsu_job
  sta GSU_R15L
  lda #>gsu_job
  sta GSU_R15H
wait_gsu:
  lda GSU_SFR
  and #$20
  bne wait_gsu
  ; Bitmap: $70:0000, 4,096 bytes, to VRAM word $0000.
  rep #$20
  .a16
  stz VMADDL
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  stz $4302
  stz $4303
  lda #$70
  sta $4304
  stz $4305
  lda #$10
  sta $4306
  lda #$01
  sta MDMAEN
  ; Tile map at word $1000: (column c, row r) of the 16 x 16 block shows
  ; character c * 16 + r, everything else the blank character $100.
  rep #$30
  .a16
  .i16
  lda #$1000
  sta VMADDL
  ldy #0                ; row
map_row:
  ldx #0                ; column
map_col:
  lda #$0100
  cpy #16
  bcs map_put
  cpx #16
  bcs map_put
  txa
  asl
  asl
  asl
  asl
  sta $00
  tya
  clc
  adc $00
map_put:
  sta VMDATAL
  inx
  cpx #32
  bne map_col
  iny
  cpy #32
  bne map_row
  ; Palette 0-3.
  sep #$20
  .a8
  show_bg1 palette
forever:
  bra forever

palette:
  .word $0000, $001F, $03E0, $7C00   ; black, red, green, blue

vectors reset, reset, reset

; ---- The GSU job ----
.segment "BANK1"
gsu_job:
  .assert gsu_job = $018000, error, "the SNES starts the GSU at $01:8000"
  fx_iwt 4, 128         ; rows left
  fx_ibt 2, 0           ; y
yloop:
  fx_ibt 1, 0           ; x
  fx_iwt 12, 128
  fx_iwt 13, xloop
xloop:
  fx_from 1
  fx_to 0
  fx_xor 2              ; R0 = x XOR y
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
