; A machine kept busy in every part at once, for save-state round trips:
; the sound CPU is loaded through the IPL handshake with a program that keys on
; a noise voice, counts timer ticks and echoes a CPU port; the main loop never
; waits, steps an LFSR into a work-RAM buffer, talks to the sound ports and
; copies the buffer to VRAM by general DMA every 64 passes; HDMA writes COLDATA
; every line; the NMI handler counts and writes CGRAM (mixed with pad 1's low
; byte).
; Work RAM: $10 LFSR, $12 buffer index, $14 pass count, $16 port 1 seen,
; $20 NMI count, $1000-$17FF the buffer.
.include "snes.inc"
.segment "CODE"
reset:
  native_start $1800
  sep #$20
  .a8
  jsr apu_upload
  stz $4310             ; HDMA channel 1: one register, direct table
  lda #$32
  sta $4311             ; COLDATA
  ldx #.loword(hdma_table)
  stx $4312
  lda #^hdma_table
  sta $4314
  lda #$02
  sta HDMAEN
  lda #$0F
  sta INIDISP
  lda #$81
  sta NMITIMEN          ; NMI and the automatic pad read
  cli
main:
  rep #$20
  .a16
  lda $10
  bne have_seed
  lda #$ACE1
have_seed:
  lsr a
  bcc no_tap
  eor #$B400
no_tap:
  sta $10
  ldx $12
  sta $1000,x
  inx
  inx
  cpx #$0800
  bne keep_index
  ldx #0
keep_index:
  stx $12
  inc $14
  sep #$20
  .a8
  lda $10
  sta APUIO2
  lda APUIO1
  sta $16
  lda $14
  and #$3F
  bne main
  rep #$20
  .a16
  lda $14
  and #$3F00
  sta VMADDL
  sep #$20
  .a8
  lda #$80
  sta VMAIN
  lda #$01
  sta $4300             ; two registers, A to B
  lda #$18
  sta $4301             ; VMDATAL/H
  ldx #$1000
  stx $4302
  lda #$7E
  sta $4304
  ldx #$0800
  stx $4305
  lda #$01
  sta MDMAEN
  jmp main

apu_upload:
  rep #$20
  .a16
  lda #$BBAA
wait_ready:
  cmp APUIO0
  bne wait_ready
  sep #$20
  .a8
  ldx #$0200
  stx APUIO2
  lda #$01
  sta APUIO1
  lda #$CC
  sta APUIO0
wait_cc:
  cmp APUIO0
  bne wait_cc
  ldy #0
next_byte:
  lda spc_code,y
  sta APUIO1
  tya
  sta APUIO0
wait_byte:
  cmp APUIO0
  bne wait_byte
  iny
  cpy #(spc_code_end - spc_code)
  bne next_byte
  ldx #$0200
  stx APUIO2
  stz APUIO1
  tya
  inc a
  sta APUIO0            ; start the program (no echo wait: it takes port 0 over)
  rts

nmi:
  rep #$30
  pha
  phx
  sep #$20
  lda RDNMI
  rep #$20
  inc $20
  sep #$20
  stz CGADD
  lda $20
  eor JOY1L             ; the pad shows in the backdrop colour
  sta CGDATA
  lda $11
  and #$7F
  sta CGDATA
  rep #$30
  plx
  pla
  rti

irq:
  rti

hdma_table:
  .byte 32, $3F, 32, $5F, 32, $9F, 32, $E5, 40, $21, 0

; The sound program at $0200.
spc_code:
  .byte $8F, $5C, $F2, $8F, $00, $F3   ; KOFF = 0
  .byte $8F, $6C, $F2, $8F, $3F, $F3   ; FLG: running, unmuted, no echo writes, fastest noise
  .byte $8F, $0C, $F2, $8F, $7F, $F3   ; MVOLL
  .byte $8F, $1C, $F2, $8F, $7F, $F3   ; MVOLR
  .byte $8F, $00, $F2, $8F, $7F, $F3   ; V0VOLL
  .byte $8F, $01, $F2, $8F, $7F, $F3   ; V0VOLR
  .byte $8F, $03, $F2, $8F, $10, $F3   ; V0PITCHH
  .byte $8F, $05, $F2, $8F, $00, $F3   ; V0ADSR1: GAIN mode
  .byte $8F, $07, $F2, $8F, $7F, $F3   ; V0GAIN: direct, full
  .byte $8F, $3D, $F2, $8F, $01, $F3   ; NON: voice 0 plays noise
  .byte $8F, $5D, $F2, $8F, $03, $F3   ; DIR = $0300
  .byte $8F, $4C, $F2, $8F, $01, $F3   ; KON voice 0
  .byte $8F, $40, $FA                  ; timer 0 target 64
  .byte $8F, $01, $F1                  ; timer 0 on
spc_loop:
  .byte $AB, $00                       ; inc $00
  .byte $E4, $00, $C4, $F4             ; port 0 = counter
  .byte $E4, $F6, $C4, $F5             ; port 1 = CPU's port 2
  .byte $E4, $FD, $60, $84, $01, $C4, $01  ; $01 += timer 0 ticks
  .byte $2F, $ED                       ; bra spc_loop
spc_pad:
  .res 256 - (spc_pad - spc_code)
  .word $0304, $0304                   ; $0300: directory entry 0
  .byte $03, $17, $71, $17, $71, $17, $71, $17, $71  ; $0304: one looping BRR block
spc_code_end:

vectors reset, nmi, irq
