.include "snes.inc"
.segment "CODE"
reset:
  sei
  clc
  xce
  stp
nmi:
irq:
  rti
vectors reset, nmi, irq
