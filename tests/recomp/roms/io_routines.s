; A compiled routine that stores to the PPU, DMA and CPU registers with
; DB = $00, for the proof that compiled stores reach the hardware through
; the paced bus as the floor's do: COLDATA, CGADD/CGDATA, VMAIN, VMADD,
; VMDATA, HDMAEN, a DMA transfer started by MDMAEN and the multiplier.
; Follows recomp_main.s, whose code ends at $8040.
.include "snes.inc"
.include "layout.inc"

.segment "CODE"
.org $8040
.a8
.i16
  PAD_TO $8100
register_stores:
  ; a straight run of work-RAM instructions, then the H/V counters latched:
  ; what they read tells the master clock of the SLHV read to the dot
  ldx $0340
  stx $0342
  inx
  stx $0344
  lda $0346
  inc a
  sta $0347
  lda $2137          ; SLHV
  lda $213C          ; OPHCT, low then high
  sta $0280 + $42
  lda $213C
  sta $0280 + $43
  lda $213D          ; OPVCT, low then high
  sta $0280 + $44
  lda $213D
  sta $0280 + $45
  lda #$E5
  sta $2132          ; COLDATA
  lda #$11
  sta $2121          ; CGADD
  lda #$34
  sta $2122          ; CGDATA, low byte
  lda #$12
  sta $2122          ; CGDATA, high byte
  lda #$80
  sta $2115          ; VMAIN
  ldx #$1200
  stx $2116          ; VMADD
  ldx #$A55A
  stx $2118          ; VMDATA, one word
  lda #$30
  sta $420C          ; HDMAEN
  stz $420C
  ; 32 bytes of work RAM $0300 to VRAM $1300 by channel 0
  ldx #$1300
  stx $2116
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ldx #$0300
  stx $4302
  stz $4304
  ldx #$0020
  stx $4305
  lda #$01
  sta $420B          ; MDMAEN: the transfer runs inside the store
  lda $4305          ; DAS0 after it
  sta $0280 + $40
  lda #$07
  sta $4202
  lda #$09
  sta $4203
  nop
  nop
  nop
  nop
  lda $4216          ; the product
  sta $0280 + $41
  rts
