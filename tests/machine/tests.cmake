add_test_rom(test_machine NAME machine_dma_hdma_channel SOURCES dma_hdma_channel.s BANKS 2)
