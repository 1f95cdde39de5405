; General DMA and HDMA on the same channel. Channel 1 carries HDMA to INIDISP
; from a table at $01:8000 (its byte count register holds $0010); the second
; H/V-IRQ on line 261 (a frame's HDMA has run by then under either runner)
; starts general DMA on channels 0 and 1 (MDMAEN = $03), so that the frame's
; HDMA initialisation falls while channel 0 still copies its 64 bytes to
; VMDATA. The IRQ handler then switches the IRQ off: one start only.
; Work RAM: $00 IRQs taken.
.include "snes.inc"
.segment "CODE"
reset:
  native_start $40
  sep #$20
  .a8
  lda #$80
  sta INIDISP
  sta VMAIN
  stz VMADDL
  stz VMADDH
  ; channel 0: mode 1 (VMDATAL/VMDATAH), 64 bytes from $01:9000
  lda #$01
  sta $4300
  lda #<VMDATAL
  sta $4301
  ldx #.loword(vram_bytes)
  stx $4302
  lda #^vram_bytes
  sta $4304
  ldx #64
  stx $4305
  ; channel 1: HDMA mode 0, direct, INIDISP, table at $01:8000, DAS $0010
  stz $4310
  lda #<INIDISP
  sta $4311
  ldx #.loword(inidisp_table)
  stx $4312
  lda #^inidisp_table
  sta $4314
  ldx #$0010
  stx $4315
  lda #$02
  sta HDMAEN
  ; H and V IRQ: line 261, dot 230
  ldx #261
  stx VTIMEL
  ldx #230
  stx HTIMEL
  lda #$30
  sta NMITIMEN
  cli
main:
  bra main  ; (no WAI: the frame driver ends its frame at one)

nmi:
  rti

irq:
  pha
  lda TIMEUP
  inc $00
  lda $00
  cmp #2
  bne :+
  lda #$03
  sta MDMAEN
  stz NMITIMEN
: pla
  rti

vectors reset, nmi, irq

.segment "BANK1"
inidisp_table:
  .byte $01, $0F, $01, $0A, $00
  .res 11, $00
.res $1000 - 16, $FF
vram_bytes:
  .repeat 64, i
  .byte i
  .endrepeat
