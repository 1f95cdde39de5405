; The CPU uploads a small SPC700 program through the IPL and then follows
; its count in the APU ports, as apu_port_poll.s does, but with the byte
; upload, the wait for the IPL's ready sign and the three port waits as
; subroutines at fixed places, so a test can run them as compiled entries
; (the interpreted callers JSR them). talk_setup ($8100) waits for the IPL,
; uploads the program and starts it; talk_round ($8180) follows 16 counts,
; waits for port 1 to catch up and for the count's bit 7 to clear. Reset
; runs the setup, then rounds for ever. No interrupts.
; Work RAM: $00 counts seen, $02 rounds made. Native mode, 8-bit A and X/Y.
.include "snes.inc"
.include "spc_count.inc"

.segment "CODE"
base:
reset:
  native_start $40
  ldx #$1EFF            ; below $1FFB, where compiled entries hand the stack's top to the floor
  txs
  sep #$30
  .a8
  .i8
  jsr talk_setup
forever:
  jsr talk_round
  bra forever
nmi:
irq:
  rti

at $0100              ; $8100 talk_setup
talk_setup:
  jsr wait_ready
  ipl_open_at_0200
  ldx #0
upload:
  jsr upload_byte
  inx
  cpx #spc_code_end - spc_code
  bne upload
  ipl_start_at_0200
  ldx #0
  rts

at $0180              ; $8180 talk_round
talk_round:
next:
  inx
  jsr wait_count
  inc $00
  txa
  and #$0F
  bne next
  jsr wait_port1
  jsr wait_low_half
  inc $02
  rts

at $0200              ; $8200 wait_count: until port 0 = X
wait_count:
  cpx APUIO0
  bne wait_count
  rts

at $0280              ; $8280 wait_port1: until ports 0 and 1 agree in bits 0-2
wait_port1:
  lda APUIO0
  eor APUIO1
  and #$07
  bne wait_port1
  rts

at $0300              ; $8300 wait_low_half: until port 0's bit 7 is clear; X = port 0
wait_low_half:
  bit APUIO0
  bmi wait_low_half
  ldx APUIO0
  rts

at $0380              ; $8380 upload_byte: byte X of the program, index X, its echo
upload_byte:
  lda spc_code,x
  sta APUIO1
  txa
  sta APUIO0
byte_echo:
  cmp APUIO0
  bne byte_echo
  rts

at $0400              ; $8400 the SPC700 program
spc_code:
  spc_count_program
spc_code_end:

at $0480              ; $8480 wait_ready: until port 0 shows the IPL's $AA
wait_ready:
  lda #$AA
ready:
  cmp APUIO0
  bne ready
  rts

vectors reset, nmi, irq
