; Routines for the compiled-code runtime tests. Every routine starts at a fixed
; address ($8000 + n * $100 in bank 0, $01:8000 + n * $100 in bank 1) so the
; hand-written compiled entries of the tests can name them. "(C)" marks a
; routine that has a compiled entry in the tests, "(I)" one that always runs
; in the interpreter. Native mode, 8-bit A, 16-bit X/Y unless noted.
.include "snes.inc"
.p816
.a8
.i16

.segment "CODE"
base:
reset:
  stp
nmi:
irq:
  rti

at $0100              ; $8100 (I) driver: call r_add
  jsr $8200
  rts
at $0200              ; $8200 (C) r_add
  lda $10
  clc
  adc #$05
  sta $11
  ldx #$1234
  rts
at $0300              ; $8300 (C) r_call_interp: compiled -> interpreted JSR
  jsr $8400
  inc $12
  rts
at $0400              ; $8400 (I) i_store
  lda #$AA
  sta $13
  rts
at $0500              ; $8500 (C) r_jsl: JSL to a compiled and to an interpreted routine
  jsl $018000
  jsl $018100
  rts
at $0600              ; $8600 (C) r_tail: tail jump into $8700
  lda #$01
  sta $16
  jmp $8700
at $0700              ; $8700 (C) r_tail_target
  inc $16
  rts
at $0800              ; $8800 (C) r_outer
  jsr $8900
  inc $18
  rts
at $0900              ; $8900 (C) r_mid: its rest is skipped by r_drop
  jsr $8A00
  lda #$EE
  sta $17
  rts
at $0A00              ; $8A00 (C) r_drop: drops its own return address
  pla
  pla
  rts
at $0B00              ; $8B00 (C) r_chain1
  jsr $8C00
  lda #$01
  sta $19
  rts
at $0C00              ; $8C00 (C) r_chain2
  jsr $8D00
  lda #$02
  sta $19
  rts
at $0D00              ; $8D00 (C) r_drop2: drops two return addresses
  pla
  pla
  pla
  pla
  rts
at $0E00              ; $8E00 (I) thread: the guest main thread of the yield tests
  jsr $8F00
  inc $1B
  wai
at $0F00              ; $8F00 (C) r_loop
  ldx #$0010
@loop:
  inc $20
  dex
  bne @loop
  rts
at $1100              ; $9100 (I) driver_emu: calls r_simple in emulation mode
  sec
  xce
  jsr $9200
  clc
  xce
  rts
at $1200              ; $9200 (C) r_simple (any index width)
  lda $10
  sta $11
  rts
at $1300              ; $9300 (I) driver_io
  jsr $9400
  rts
at $1400              ; $9400 (C) r_io: the multiplier, an I/O operand
  lda #$05
  sta $4202
  lda #$07
  sta $4203
  nop
  nop
  nop
  nop
  nop
  nop
  nop
  nop
  lda $4216
  sta $21
  rts
at $1500              ; $9500 (I) driver_far
  jsr $8500
  rts
at $1600              ; $9600 (I) driver_tail
  jsr $8600
  rts
at $1700              ; $9700 (I) driver_outer
  jsr $8800
  rts
at $1800              ; $9800 (I) driver_chain
  jsr $8B00
  inc $1A
  rts
at $1900              ; $9900 (I) driver_ram: a routine in work RAM
  jsl $7E2000
  rts
at $1A00              ; $9A00 (I) driver_call_interp
  jsr $8300
  rts
at $1B00              ; $9B00 (I) i_forever
@spin:
  bra @spin
at $1C00              ; $9C00 (C) r_calls_forever
  jsr $9B00
  inc $22
  rts
at $1D00              ; $9D00 (I) thread2
  jsr $9C00
  wai
at $1E00              ; $9E00 (I) i_target: reached only by a computed transfer
  inc $30
  rts

at $1F00              ; $9F00 (C, M0X0) r_wide: 16-bit accumulator
.a16
  lda $10
  clc
  adc #$1234
  sta $12
  rts
.a8
at $2000              ; $A000 (I) driver_wide
  rep #$20
  jsr $9F00
  sep #$20
  rts
at $2100              ; $A100 (C, M1X1) r_indexed: absolute,X across a page
  lda a:$00FF,x
  sta $25
  rts
at $2200              ; $A200 (I) driver_indexed
  sep #$10
.i8
  ldx #$01
.i16
  jsr $A100
  rep #$10
  rts
at $2300              ; $A300 (C) r_jump_by_rts: PEA target-1; RTS
  pea $A3FF
  rts
at $2400              ; $A400 (C) r_jt_target: reached by dispatch, returns to $A500's caller site
  inc $26
  rts
at $2500              ; $A500 (C) r_jt_caller
  jsr $A300
  inc $27
  rts
at $2600              ; $A600 (I) driver_jt
  jsr $A500
  rts
at $2700              ; $A700 (I) i_far_jump: a long jump into the ROM mirror in bank $C0
  jml $C0A710
at $2710              ; $A710 (I) reached as $C0:A710
  nop
  rts
at $2800              ; $A800 (I) spc_upload: the block stream at [$00] through the boot ROM's
                      ; port protocol ($03 = next kick, $04 = byte counter); leaves A = X = Y = 0
  ldy #$0000
@ready:
  ldx #$BBAA
  cpx $2140
  bne @ready
  lda #$CC
  sta $03
@block:
  rep #$20
  .a16
  lda [$00],y
  tax
  iny
  iny
  lda [$00],y
  iny
  iny
  sta $2142
  sep #$20
  .a8
  cpx #$0000
  beq @end
  lda #$01
  sta $2141
  lda $03
  sta $2140
@echo:
  cmp $2140
  bne @echo
  stz $04
@byte:
  lda [$00],y
  iny
  sta $2141
  lda $04
  sta $2140
@byte_echo:
  cmp $2140
  bne @byte_echo
  inc $04
  dex
  bne @byte
  lda $04
  inc a
  bne @kick
  inc a
@kick:
  sta $03
  bra @block
@end:
  stz $2141
  lda $03
  sta $2140
@end_echo:
  cmp $2140
  bne @end_echo
  lda #$00
  ldx #$0000
  ldy #$0000
  rts
at $2900              ; $A900 (I) vram_words: DMA and 16-bit CPU stores to $2118 with each
                      ; increment mode and a remap mode
  lda #$80
  sta $2115
  ldx #$0000
  stx $2116
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ldx #$8000
  stx $4302
  lda #$01
  sta $4304
  ldx #$2000
  stx $4305
  lda #$01
  sta $420B
  lda #$80
  sta $2115
  ldx #$1000
  stx $2116
  rep #$20
  .a16
  ldx #$0200
:
  txa
  eor #$5A5A
  sta $2118
  dex
  bne :-
  sep #$20
  .a8
  lda #$00
  sta $2115
  ldx #$3000
  stx $2116
  rep #$20
  .a16
  ldx #$0100
:
  txa
  asl a
  sta $2118
  dex
  bne :-
  sep #$20
  .a8
  lda #$81
  sta $2115
  ldx #$4000
  stx $2116
  rep #$20
  .a16
  ldx #$0100
:
  txa
  eor #$00FF
  sta $2118
  dex
  bne :-
  sep #$20
  .a8
  lda #$85
  sta $2115
  ldx #$5000
  stx $2116
  rep #$20
  .a16
  ldx #$0180
:
  txa
  ora #$8000
  sta $2118
  dex
  bne :-
  sep #$20
  .a8
  lda #$02
  sta $2115
  ldx #$6000
  stx $2116
  rep #$20
  .a16
  ldx #$0080
:
  txa
  eor #$1234
  sta $2118
  dex
  bne :-
  sep #$20
  .a8
  lda #$80
  sta $2115
  ldx #$7000
  stx $2116
  lda #$01
  sta $4310
  lda #$18
  sta $4311
  ldx #$8000
  stx $4312
  lda #$00
  sta $4314
  ldx #$1000
  stx $4315
  lda #$02
  sta $420B
  lda #$80
  sta $2115
  ldx #$7100
  stx $2116
  rep #$20
  .a16
  ldx #$0040
:
  txa
  nop
  sta $2118
  dex
  bne :-
  sep #$20
  .a8
  rts

at $2A00              ; $AA00 (I) poll_loop: reads $10 until the run is stopped
@poll:
  lda $10
  bra @poll

at $2B00              ; $AB00 (I) diag_lines: D changed twice, an XCE, a call into work RAM
  phd
  pea $2100
  pld
  pld
  clc
  xce
  jsl $7E2000
  rts

at $2C00              ; $AC00 (I) cop_call: a COP whose handler returns at once
  lda #$5A
  cop $07
  rts

  .res $2D00 - (* - base), $FF  ; the bytes after cop_call stay $FF (the diagnostic lines show them)
                      ; $AD00 (I) driver_nested_io: an interpreted caller of r_calls_io
  jsr $AE00
  rts
at $2D10              ; $AD10 (I) thread3: the guest main thread over r_calls_io
  jsr $AE00
  wai
at $2E00              ; $AE00 (C) r_calls_io: a compiled caller of r_io, which hands over
  jsr $9400
  inc $28
  rts
at $2F00              ; $AF00 (I) i_jump_indirect: a computed jump through $0030
  jmp ($0030)
at $3000              ; $B000 (I) driver_apu: an interpreted caller of r_apu
  jsr $B100
  rts
at $3100              ; $B100 (C) r_apu: a store to the APU port $2140
  lda #$5A
  sta $2140
  rts

vectors reset, nmi, irq

.segment "BANK1"
base1:
.macro at1 offset
  .res offset - (* - base1), $EA
.endmacro
  lda #$42            ; $01:8000 (C) r_far
  sta $14
  rtl
at1 $0100             ; $01:8100 (I) i_far
  inc $15
  rtl
at1 $0200             ; $01:8200 an SPC upload stream: a 300-byte table at $1000, the program at
                      ; $0200 (wait ~12k cycles, set the four output ports, clear the input
                      ; latches and unmap the boot ROM, stop); entry $0200
  .word 300, $1000
  .repeat 300, I
    .byte (I * 7 + 3) & $FF
  .endrepeat
  .word spc_end - spc_start, $0200
spc_start:
  .byte $8D, $08        ; mov y,#$08
  .byte $CD, $00        ; mov x,#$00
  .byte $1D             ; dec x
  .byte $D0, $FD        ; bne -3
  .byte $FE, $F9        ; dbnz y,-7
  .byte $8F, $11, $F4   ; mov $F4,#$11
  .byte $8F, $22, $F5
  .byte $8F, $33, $F6
  .byte $8F, $44, $F7
  .byte $8F, $30, $F1   ; mov $F1,#$30
  .byte $FF             ; stop
spc_end:
  .word 0, $0200
at1 $1000             ; $01:9000 an SPC upload stream of 514 one-byte blocks to $2000 on, then
                      ; its end: no end marker within the 513 blocks an upload takes
  .repeat 514, I
    .word 1, $2000 + I
    .byte $A0 | (I & $0F)
  .endrepeat
  .word 0, $0200
