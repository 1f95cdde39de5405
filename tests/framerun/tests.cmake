add_test_rom(test_framerun NAME framerun_timing SOURCES timing.s)
add_test_rom(test_framerun NAME framerun_timing_sram SOURCES timing.s SRAM_KB 8 CART_TYPE 0x02)
add_test_rom(test_framerun NAME framerun_vblank_poll SOURCES vblank_poll.s)
add_test_rom(test_framerun NAME framerun_irq_split SOURCES irq_split.s)
