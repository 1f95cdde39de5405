; Fixture data behind the synthetic sound unit: the APU program's block list at
; $04:8683 and a small sound data area from $04:C000 with entries placed on the
; bank edges the address mapping and the stream advance have to get right (a
; song block, a sample block, an address-table and a pointer-table entry
; straddle one, another entry of each table lies past one), and songs $1C-$1E
; of the transfer's edge cases (a data length of 0, one id twice, ids past $FF).
; None of it is game data.
.include "snes.inc"

.segment "BANK4"
.org $8683
block_list:
  .word 300, $0400          ; block 1: 300 bytes (the port-0 counter wraps)
; A minimal APU program at $0400: it echoes ports 0 and 1 forever
; (MOV A,$F4 / MOV $F4,A / MOV A,$F5 / MOV $F5,A / BRA), which is all the
; sound unit's exchanges wait for.
  .byte $E4, $F4, $C4, $F4, $E4, $F5, $C4, $F5, $2F, $F6
  .repeat 290, i
    .byte (i * 7 + 3) & $FF
  .endrepeat
  .word $FE, $1000          ; block 2: $FE bytes leave the counter at $FE
  .repeat $FE, i
    .byte (i * 5 + 1) & $FF
  .endrepeat
  .word 3, $1100            ; block 3, kicked with $FE + 3 = $01
  .byte $DE, $AD, $01
  .word 0, $0400            ; end: start the program at $0400

  .res $C000 - *, $00
; SoundDataIndex: 3-byte offsets from $04:C000
  .faraddr $000020          ; SongDataTable
  .faraddr $01BFF5          ; SamplePointerTable   ($07:FFF5: id 3's entry straddles the bank edge, id 4's lies past it)
  .faraddr $000100          ; SongSampleListTable
  .faraddr $00BFF2          ; SampleAddressTable   ($05:FFF2: id 3's entry straddles the bank edge, id 4's lies past it)
  .faraddr $00C100          ; SampleParameterTable ($06:8100)
  .res $C020 - *, $00
; SongDataTable, 3 bytes per song
  .faraddr $000300          ; song 0
  .faraddr $01C100          ; song 1: $08:8100
  .faraddr $003FFC          ; song 2: $04:FFFC, runs on at $05:8000
  .faraddr $000300          ; song 3
  .faraddr $000310          ; song 4
  .res $C074 - *, $00
  .faraddr $000320          ; song $1C: a data length of 0
  .faraddr $000300          ; song $1D
  .faraddr $000300          ; song $1E
  .faraddr $000300          ; song $1F
  .res $C100 - *, $00
; SongSampleListTable, 16 words per song
  .res 32, 0                                   ; song 0: no samples
  .word 1, 2                                   ; song 1
  .res 28, 0
  .word 2, 3                                   ; song 2
  .res 28, 0
  .word 3, 4                                   ; song 3: keeps 3 after song 2, loads 4
  .res 28, 0
  .word 1, 0, 4                                ; song 4: a zero inside the list
  .res 26, 0
  .res $C300 - *, $00
  .word 2                                      ; song 0/3 data: 2 bytes
  .byte $51, $52
  .res $C310 - *, $00
  .word 3
  .byte $61, $62, $63
  .res $C320 - *, $00
  .word 0                                      ; song $1C: 65,536 bytes from $04:C322 on
  .res $C400 - *, $00
  .word 6                                      ; sample 1: 6 bytes
  .byte $11, $12, $13, $14, $15, $16
  .res $C410 - *, $00
  .word 3                                      ; sample 2
  .byte $21, $22, $23
  .res $C420 - *, $00
  .word 3                                      ; sample 4
  .byte $41, $42, $43
  .res $C4A0 - *, $00                          ; song $1C: no samples
  .word 1, 1                                   ; song $1D: one id twice
  .res 28, 0
  .word $0101, $0201                           ; song $1E: ids past $FF, both of low byte 1
  .res 28, 0                                   ; song $1F's list: sixteen ids, each four times
  .word 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4
  .res $FFFC - *, $00
  .word 5                                      ; song 2: 5 bytes across the bank edge
  .byte $A1, $A2

.segment "BANK5"
  .byte $A3, $A4, $A5                          ; $05:8000: song 2 continues
  .res $7FF2 - 3, $00
; SampleAddressTable at $05:FFF2, 4 bytes per id
  .word 0, 0
  .word $0000, $0003                           ; id 1
  .word $0000, $0001                           ; id 2
  .word $0003                                  ; id 3: first offset at $05:FFFE ...

.segment "BANK6"
  .word $0006                                  ; ... second at $06:8000
  .word $FFFF, $0002                           ; id 4 at $06:8002 (relocation wraps)
  .res $100 - 6, $00
; SampleParameterTable at $06:8100, one word per id, entries a byte apart
  .byte $00, $B1, $B2, $B3, $B4, $B5
  .res $7FFC - $106, $00
  .word 9                                      ; sample 3 at $06:FFFC: 9 bytes, two in bank 06
  .byte $31, $32

.segment "BANK7"
  .byte $33, $34, $35, $36, $37, $38, $39      ; $07:8000: sample 3 continues
  .res $7FF5 - 7, $00
; SamplePointerTable at $07:FFF5, 3 bytes per id (its low byte)
  .faraddr 0                ; id 0
  .faraddr $000400          ; id 1: $04:C400
  .faraddr $000410          ; id 2: $04:C410
  .word $3FFC               ; id 3: $06:FFFC (its data runs on at $07:8000) ...

.segment "BANK8"
  .byte $01                 ; ... its bank byte at $08:8000
  .faraddr $000420          ; id 4 at $08:8001: $04:C420
  .res $100 - 4, $00
  .word 4                                      ; song 1: 4 bytes at $08:8100
  .byte $11, $22, $33, $44
