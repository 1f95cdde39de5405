// S-DD1: decompressor bit streams worked out by hand, a round trip through a
// compressor written from the decoder's description, and the chip's registers,
// mapping, DMA and CPU streams and state chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/sdd1.h"
#include "lumenforge/coproc/sdd1_decoder.h"
#include "sdd1_encoder.h"

namespace {

std::vector<uint8_t> decompress(std::vector<uint8_t> source, uint32_t length) {
  std::vector<uint8_t> out(length ? length : 65536u, 0xEE);
  sdd1_decompress_buffer(out.data(), source.data(), source.size(), length);
  return out;
}

TEST(Sdd1Decoder, RunCountTableFollowsReversedComplement) {
  const uint8_t first16[16] = {0, 0, 1, 0, 3, 1, 2, 0, 7, 3, 5, 1, 6, 2, 4, 0};
  for (int i = 0; i < 16; i++) EXPECT_EQ(SDD1_RUN_COUNT[i], first16[i]) << i;
  EXPECT_EQ(SDD1_RUN_COUNT[255], 0);
  EXPECT_EQ(SDD1_RUN_COUNT[128], 127);
  // Each order's words give every run length below 2^k exactly once.
  for (int k = 0; k < 8; k++) {
    std::vector<int> seen(size_t(1) << k, 0);
    for (int w = 1 << k; w < (2 << k); w++) seen[SDD1_RUN_COUNT[w]]++;
    for (int n : seen) EXPECT_EQ(n, 1) << "order " << k;
  }
}

// Streams decoded by hand, bit by bit, from the header, the context model, the
// evolution table and the output logic.
struct PaperStream {
  const char* name;
  std::vector<uint8_t> source;
  std::vector<uint8_t> expected;
};

TEST(Sdd1Decoder, PaperStreams) {
  const std::vector<uint8_t> ones(8, 0xFF), zeros(8, 0x00);
  auto with = [](uint8_t header, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> v(rest.size() + 1, header);
    std::copy(rest.begin(), rest.end(), v.begin() + 1);
    return v;
  };
  const PaperStream cases[] = {
      // Every code word a lone LPS: contexts 0/16 and 1/17 flip their MPS, then
      // run down the order-0 states; the planes share contexts by plane parity.
      {"type 00 mode 00", with(0x0F, ones), {0xC5, 0xC5}},
      {"type 00 mode 10", with(0x1F, ones), {0xC4, 0xC4}},
      {"type 00 mode 30", with(0x3F, ones), {0xE8, 0xE8}},
      // The first 128 bits of types 40 and 80 alternate planes 0 and 1 too.
      {"type 40 mode 20", with(0x6F, ones), {0xC5, 0xC5}},
      {"type 80 mode 00", with(0x8F, ones), {0xC5, 0xC5}},
      // Type C0: four LPS code words from bit 3 of the header, then MPS runs.
      {"type C0 mode 00", with(0xCF, zeros), {0xF3, 0x0C}},
      // All-zero codes: full MPS runs and the MPS stays 0.
      {"type C0 zeros", with(0xC0, zeros), {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const PaperStream& c : cases) {
    EXPECT_EQ(decompress(c.source, uint32_t(c.expected.size())), c.expected) << c.name;
  }
}

TEST(Sdd1Decoder, HeaderBitsAreTheFirstCodeBits) {
  // Same stream with header bit 3 cleared: the first code word becomes an MPS
  // run, so the first output bit changes.
  const std::vector<uint8_t> rest(8, 0x00);
  std::vector<uint8_t> a{0xC8}, b{0xC0};
  a.insert(a.end(), rest.begin(), rest.end());
  b.insert(b.end(), rest.begin(), rest.end());
  EXPECT_EQ(decompress(a, 1)[0] & 1, 1);
  EXPECT_EQ(decompress(b, 1)[0] & 1, 0);
}

TEST(Sdd1Decoder, OddLengthEndsOnTheFirstByteOfAPair) {
  std::mt19937 rng(7);
  std::vector<uint8_t> source(64);
  for (auto& b : source) b = uint8_t(rng());
  for (uint8_t type : {0x00, 0x40, 0x80}) {
    source[0] = uint8_t(type | (source[0] & 0x3F));
    auto even = decompress(source, 10);
    auto odd = decompress(source, 9);
    EXPECT_TRUE(std::equal(odd.begin(), odd.end(), even.begin())) << int(type);
  }
}

TEST(Sdd1Decoder, LengthZeroDecodesAFullBank) {
  std::vector<uint8_t> source(16, 0);
  source[0] = 0xC0;
  std::vector<uint8_t> out(65536 + 16, 0xEE);
  sdd1_decompress_buffer(out.data(), source.data(), source.size(), 0);
  for (size_t i = 0; i < 65536; i++) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[65536], 0xEE);
}

// Compressor and decompressor agree on every type and context mode. This shows
// only that the two are consistent with each other, not that either matches a
// real chip.
TEST(Sdd1Decoder, RoundTripThroughCompressor) {
  std::mt19937 rng(42);
  for (uint8_t type : {0x00, 0x40, 0x80, 0xC0}) {
    for (uint8_t mode : {0x00, 0x10, 0x20, 0x30}) {
      for (size_t length : {size_t(1), size_t(17), size_t(256), size_t(3001)}) {
        std::vector<uint8_t> data(length);
        // Tile-like data: long stretches of one colour with noise.
        uint8_t base = 0;
        for (auto& b : data) {
          if (rng() % 16 == 0) base = uint8_t(rng());
          b = rng() % 8 == 0 ? uint8_t(rng()) : base;
        }
        const auto packed = sdd1test::sdd1_encode(data, type, mode);
        const auto out = decompress(packed, uint32_t(length));
        ASSERT_EQ(out, data) << "type " << int(type) << " mode " << int(mode) << " length " << length;
      }
    }
  }
}

// The block decode keeps its own bookkeeping; it must give the bytes, and leave
// the decoder in the state, that decoding the same bits one at a time does:
// every type and mode, from a fresh header or after some single bits (so that
// a block can start inside a byte or a plane cycle), even and odd lengths.
TEST(Sdd1Decoder, BlockDecodeEqualsBitByBit) {
  struct Source {
    const uint8_t* data;
    size_t length;
    static uint8_t byte(void* context, uint32_t at) {
      const Source* s = static_cast<const Source*>(context);
      return at < s->length ? s->data[at] : 0;
    }
  };
  std::mt19937 rng(5);
  for (uint8_t type : {0x00, 0x40, 0x80, 0xC0}) {
    for (uint8_t mode : {0x00, 0x10, 0x20, 0x30}) {
      std::vector<uint8_t> data(4200);
      uint8_t base = 0;
      for (size_t i = 0; i < data.size(); i++) {
        if (i % 64 == 0) base = uint8_t(rng() % 4 * 0x55);
        data[i] = rng() % 16 == 0 ? uint8_t(rng()) : base;
      }
      const auto packed = sdd1test::sdd1_encode(data, type, mode);
      Source source{packed.data(), packed.size()};
      for (int single : {0, 3, 16}) {
        for (uint32_t length : {1u, 7u, 4097u}) {
          Sdd1Decoder bits{}, block{};
          for (Sdd1Decoder* d : {&bits, &block}) {
            d->source = Source::byte;
            d->source_context = &source;
            d->output_length = uint16_t(length);
            sdd1_decoder_init(d);
            for (int i = 0; i < single; i++) sdd1_decode_core(d);
          }
          std::vector<uint8_t> expect(length);
          for (uint32_t i = 0; i < length; i += type == 0xC0 ? 1 : 2) {
            unsigned first = 0, second = 0;
            for (int b = 0; b < 8; b++) {
              if (type == 0xC0) {
                first |= unsigned(sdd1_decode_core(&bits)) << b;
              } else {
                first = first << 1 | unsigned(sdd1_decode_core(&bits));
                second = second << 1 | unsigned(sdd1_decode_core(&bits));
              }
            }
            expect[i] = uint8_t(first);
            if (type != 0xC0 && i + 1 < length) expect[i + 1] = uint8_t(second);
          }
          std::vector<uint8_t> got(length);
          sdd1_decode_block(&block, got.data());
          const auto where = ::testing::Message() << "type " << int(type) << " mode " << int(mode) << " after "
                                                  << single << " bits, length " << length;
          ASSERT_EQ(got, expect) << where;
          EXPECT_EQ(block.position, bits.position) << where;
          EXPECT_EQ(block.bit_count, bits.bit_count) << where;
          EXPECT_EQ(block.plane, bits.plane) << where;
          EXPECT_EQ(block.bit_counter, bits.bit_counter) << where;
          EXPECT_EQ(0, std::memcmp(block.run_count, bits.run_count, sizeof bits.run_count)) << where;
          EXPECT_EQ(0, std::memcmp(block.lps, bits.lps, sizeof bits.lps)) << where;
          EXPECT_EQ(0, std::memcmp(block.context_state, bits.context_state, sizeof bits.context_state)) << where;
          EXPECT_EQ(0, std::memcmp(block.context_mps, bits.context_mps, sizeof bits.context_mps)) << where;
          EXPECT_EQ(0, std::memcmp(block.previous, bits.previous, sizeof bits.previous)) << where;
          // The memory-block form reads the same stream directly.
          if (single == 0) EXPECT_EQ(decompress(packed, length), expect) << where;
        }
      }
    }
  }
}

// ---- The chip -----------------------------------------------------------

class Sdd1Chip : public ::testing::Test {
 protected:
  Sdd1Ops ops{};
  std::vector<uint8_t> rom;
  Sdd1* chip = nullptr;

  void make(size_t rom_size) {
    sdd1_fill_ops(&ops);
    rom.assign(rom_size, 0);
    for (size_t i = 0; i < rom_size; i++) rom[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16) * 3 ^ (i >> 20) * 17);
    chip = ops.create(rom.data(), uint32_t(rom.size()), nullptr, 0);
    ASSERT_NE(chip, nullptr);
    ops.reset(chip);
  }
  void TearDown() override { ops.free(chip); }

  // Places a compressed block at a ROM offset; returns the original data.
  std::vector<uint8_t> put_block(uint32_t offset, size_t length, uint8_t type, uint8_t mode, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(length);
    for (auto& b : data) b = rng() % 4 ? uint8_t(0x11 * (rng() % 3)) : uint8_t(rng());
    auto packed = sdd1test::sdd1_encode(data, type, mode);
    std::memcpy(rom.data() + offset, packed.data(), packed.size());
    return data;
  }
  void enable(int ch) {
    ops.write_register(chip, 0x4800, uint8_t(1 << ch));
    ops.write_register(chip, 0x4801, uint8_t(1 << ch));
  }
  void shadow(int ch, uint32_t source, uint16_t size) {
    const uint16_t base = uint16_t(0x4300 + ch * 16);
    ops.note_dma_register(chip, base + 2, uint8_t(source));
    ops.note_dma_register(chip, base + 3, uint8_t(source >> 8));
    ops.note_dma_register(chip, base + 4, uint8_t(source >> 16));
    ops.note_dma_register(chip, base + 5, uint8_t(size));
    ops.note_dma_register(chip, base + 6, uint8_t(size >> 8));
  }
  std::vector<uint8_t> dma(int ch, size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; i++) v.push_back(ops.dma_byte(chip, ch));
    return v;
  }
};

TEST_F(Sdd1Chip, NullChipDoesNothing) {
  sdd1_fill_ops(&ops);
  uint8_t b = 0x55;
  ops.reset(nullptr);
  ops.write_register(nullptr, 0x4800, 1);
  ops.arm_dma(nullptr, 0, 0xC00000, 4);
  ops.note_dma_register(nullptr, 0x4302, 1);
  EXPECT_EQ(ops.read_register(nullptr, 0x4800), 0);
  EXPECT_EQ(ops.map_address(nullptr, 0xC00000), -1);
  EXPECT_EQ(ops.map_lorom(nullptr, 0, 0x8000), -1);
  EXPECT_EQ(ops.rom_read(nullptr, 0xC00000), 0);
  EXPECT_FALSE(ops.cpu_read(nullptr, 0xC00000, &b));
  EXPECT_FALSE(ops.dma_armed(nullptr, 0));
  EXPECT_EQ(ops.dma_byte(nullptr, 0), 0);
  EXPECT_EQ(sdd1_channel_source(nullptr, 0), 0u);
  StateStream s{};
  state_stream_init_mem(&s, nullptr, 0, true);
  ops.transfer_state(nullptr, &s);
  EXPECT_EQ(s.cursor, 0u);
  ops.free(nullptr);
}

TEST_F(Sdd1Chip, MmcBanksAndLoRomArea) {
  make(8u << 20);
  // After reset $C0-$FF show the first 4 MiB in order.
  struct Case {
    uint32_t address;
    int64_t offset;
  };
  for (const Case& c : {Case{0xC00000, 0x000000}, Case{0xCFFFFF, 0x0FFFFF}, Case{0xD12345, 0x112345},
                        Case{0xE00000, 0x200000}, Case{0xFFFFFF, 0x3FFFFF}}) {
    EXPECT_EQ(ops.map_address(chip, c.address), c.offset) << std::hex << c.address;
    EXPECT_EQ(ops.rom_read(chip, c.address), rom[size_t(c.offset)]) << std::hex << c.address;
  }
  ops.write_register(chip, 0x4807, 4);
  EXPECT_EQ(ops.map_address(chip, 0xF00000), 0x400000);
  EXPECT_EQ(ops.rom_read(chip, 0xF54321), rom[0x454321]);
  // Beyond the ROM: no offset, byte 0.
  ops.write_register(chip, 0x4806, 0x0F);
  EXPECT_EQ(ops.map_address(chip, 0xE00000), -1);
  EXPECT_EQ(ops.rom_read(chip, 0xE00000), 0);
  // Only bits 0-3 and 7 are kept.
  ops.write_register(chip, 0x4805, 0xFF);
  EXPECT_EQ(ops.read_register(chip, 0x4805), 0x8F);
  EXPECT_EQ(ops.read_register(chip, 0x4802), 0);
  EXPECT_EQ(ops.read_register(chip, 0x480C), 0);
  // LoROM area: banks $20-$3F fold onto the first MiB while $4805 bit 7 is set.
  EXPECT_EQ(ops.map_lorom(chip, 0x21, 0x8000), 0x008000);
  EXPECT_EQ(ops.map_lorom(chip, 0xA1, 0x8000), (0x21 << 15));
  ops.write_register(chip, 0x4807, 0x80);
  EXPECT_EQ(ops.map_lorom(chip, 0xA1, 0x8123), 0x008123);
  ops.write_register(chip, 0x4805, 0x00);
  EXPECT_EQ(ops.map_lorom(chip, 0x21, 0x8000), (0x21 << 15));
  EXPECT_EQ(ops.map_lorom(chip, 0x01, 0x7FFF), -1);
  EXPECT_EQ(ops.map_lorom(chip, 0x41, 0x8000), -1);
}

TEST_F(Sdd1Chip, DmaDeliversTheDecodedBlock) {
  make(1u << 20);
  const auto data = put_block(0x1000, 700, 0x00, 0x10, 1);
  enable(2);
  ops.arm_dma(chip, 2, 0xC01000, 700);
  ASSERT_TRUE(ops.dma_armed(chip, 2));
  EXPECT_EQ(sdd1_channel_source(chip, 2), 0xC01000u);
  EXPECT_EQ(dma(2, 700), data);
  EXPECT_FALSE(ops.dma_armed(chip, 2));
  EXPECT_EQ(ops.read_register(chip, 0x4801), 0);
  EXPECT_EQ(ops.dma_byte(chip, 2), 0);
}

TEST_F(Sdd1Chip, DmaOfSizeZeroDeliversAFullBank) {
  make(1u << 20);
  const auto data = put_block(0x20000, 65536, 0xC0, 0x00, 2);
  enable(0);
  ops.arm_dma(chip, 0, 0xC20000, 0);
  EXPECT_EQ(dma(0, 65536), data);
  EXPECT_FALSE(ops.dma_armed(chip, 0));
  EXPECT_EQ(ops.read_register(chip, 0x4801) & 1, 0);
}

TEST_F(Sdd1Chip, DmaNeedsBothEnables) {
  make(1u << 20);
  ops.write_register(chip, 0x4800, 0x08);
  ops.arm_dma(chip, 3, 0xC00000, 16);
  EXPECT_FALSE(ops.dma_armed(chip, 3));
  ops.write_register(chip, 0x4801, 0x08);
  ops.arm_dma(chip, 3, 0xC00000, 16);
  EXPECT_TRUE(ops.dma_armed(chip, 3));
  ops.arm_dma(chip, 8, 0xC00000, 16);
  EXPECT_FALSE(ops.dma_armed(chip, 8));
}

TEST_F(Sdd1Chip, CpuReadsOneAddressForTheWholeBlock) {
  make(1u << 20);
  const auto data = put_block(0x48000, 300, 0x80, 0x20, 3);
  enable(5);
  shadow(5, 0xC48000, 300);
  std::vector<uint8_t> got;
  uint8_t b = 0;
  for (int i = 0; i < 300; i++) {
    ASSERT_TRUE(ops.cpu_read(chip, 0xC48000, &b)) << i;
    got.push_back(b);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(ops.read_register(chip, 0x4801), 0);
  EXPECT_FALSE(ops.cpu_read(chip, 0xC48000, &b));
  EXPECT_EQ(ops.rom_read(chip, 0xC48000), rom[0x48000]);
  // Another address is not the stream's.
  enable(5);
  EXPECT_FALSE(ops.cpu_read(chip, 0xC48001, &b));
}

// The debug switch is read once per process: the case runs in a fresh one.
// Every CPU read offered to the chip is told, also while no channel is enabled.
TEST_F(Sdd1Chip, DebugTellsEachOfferedCpuRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  make(1u << 20);
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_SDD1_DEBUG", "1", 1);
        uint8_t b = 0;
        const bool served = ops.cpu_read(chip, 0xC08000, &b);
        exit(served ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "\\[SDD1_CPU_READ\\] addr=C08000 en=\\$00 r4800=\\$00 r4801=\\$00\n");
}

TEST_F(Sdd1Chip, ClearingTheDecompressionBitReleasesTheStream) {
  make(1u << 20);
  const auto data = put_block(0x8000, 64, 0x00, 0x00, 4);
  enable(1);
  shadow(1, 0xC08000, 64);
  uint8_t b = 0;
  ASSERT_TRUE(ops.cpu_read(chip, 0xC08000, &b));
  EXPECT_EQ(b, data[0]);
  ops.write_register(chip, 0x4801, 0x00);
  ops.write_register(chip, 0x4801, 0x02);
  // The stream starts over from the block's first byte.
  ASSERT_TRUE(ops.cpu_read(chip, 0xC08000, &b));
  EXPECT_EQ(b, data[0]);
}

TEST_F(Sdd1Chip, DecompressRomForms) {
  make(1u << 20);
  const auto data = put_block(0x30000, 500, 0x40, 0x30, 5);
  std::vector<uint8_t> a(500), c(500);
  EXPECT_EQ(sdd1_decompress_rom(chip, 0xC30000, 500, a.data(), 800), 500u);
  EXPECT_EQ(sdd1_decompress_rom_copy(chip, 0xC30000, 500, c.data(), 800), 500u);
  EXPECT_EQ(a, data);
  EXPECT_EQ(c, data);
  EXPECT_EQ(sdd1_decompress_rom(chip, 0xC30000, 0, a.data(), 800), 0u);
  // A full bank is capped at 65,535 decoded bytes (the count returned is n).
  std::vector<uint8_t> big(65536 + 1, 0xEE);
  EXPECT_EQ(sdd1_decompress_rom(chip, 0xC30000, 65536, big.data(), 65536), 65536u);
  EXPECT_EQ(big[65535], 0xEE);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), big.begin()));
  EXPECT_EQ(sdd1_decompress_rom(chip, 0xC30000, 500, nullptr, 800), 0u);
  // A zero address is refused like every other zero argument.
  EXPECT_EQ(sdd1_decompress_rom(chip, 0, 500, a.data(), 800), 0u);
  EXPECT_EQ(sdd1_decompress_rom_copy(chip, 0, 500, c.data(), 800), 0u);
  ops.write_register(chip, 0x4804, 0x0F);
  EXPECT_EQ(sdd1_decompress_rom_copy(chip, 0xC30000, 500, c.data(), 500), 0u);
}

std::vector<uint8_t> save(Sdd1Ops& ops, Sdd1* chip) {
  StateStream m{};
  state_stream_init_mem(&m, nullptr, 0, true);
  ops.transfer_state(chip, &m);
  std::vector<uint8_t> buf(size_t(m.cursor));
  StateStream s{};
  state_stream_init_mem(&s, buf.data(), buf.size(), true);
  ops.transfer_state(chip, &s);
  return buf;
}

void load(Sdd1Ops& ops, Sdd1* chip, std::vector<uint8_t> buf) {
  StateStream s{};
  state_stream_init_mem(&s, buf.data(), buf.size(), false);
  ops.transfer_state(chip, &s);
  ASSERT_FALSE(s.failed);
}

// The state holds the registers and each channel's arming, never a decoded
// block: a channel loaded in the middle of its block goes on from the buffer
// the chip holds then, or gives zeros; the CPU streams stay as they are.
TEST_F(Sdd1Chip, StateHoldsTheArmingAndNotTheBlocks) {
  make(1u << 20);
  const auto dma_data = put_block(0x10000, 4000, 0x00, 0x30, 6);
  const auto cpu_data = put_block(0x40000, 900, 0xC0, 0x10, 7);
  ops.write_register(chip, 0x4800, 0x41);
  ops.write_register(chip, 0x4801, 0x41);
  ops.write_register(chip, 0x4806, 0x02);
  ops.arm_dma(chip, 0, 0xC10000, 4000);
  shadow(6, 0xC40000, 900);
  const auto first = dma(0, 1500);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), dma_data.begin()));
  uint8_t b = 0;
  for (int i = 0; i < 333; i++) ASSERT_TRUE(ops.cpu_read(chip, 0xC40000, &b));

  const auto state = save(ops, chip);
  ASSERT_EQ(state.size(), SDD1_STATE_BYTES);
  // Registers, then channel 0's arming.
  EXPECT_EQ(state[0], 0x41);
  EXPECT_EQ(state[4], 0x02);
  EXPECT_EQ(state[6], 1);
  uint32_t source = 0, remaining = 0;
  std::memcpy(&source, &state[7], 4);
  std::memcpy(&remaining, &state[15], 4);
  EXPECT_EQ(source, 0xC10000u);
  EXPECT_EQ(remaining, 2500u);
  EXPECT_EQ(state[19], 1);  // block decoded

  // A fresh chip holds no block: the rest of the transfer is zeros, and no
  // CPU stream answers.
  Sdd1* other = ops.create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  ops.reset(other);
  load(ops, other, state);
  ASSERT_TRUE(ops.dma_armed(other, 0));
  for (int i = 0; i < 2500; i++) ASSERT_EQ(ops.dma_byte(other, 0), 0) << i;
  EXPECT_FALSE(ops.dma_armed(other, 0));
  EXPECT_EQ(ops.read_register(other, 0x4801), 0x40);
  EXPECT_FALSE(ops.cpu_read(other, 0xC40000, &b));
  ops.free(other);

  // The chip that moved on goes on from where its buffers stand.
  const auto moved = dma(0, 500);
  EXPECT_TRUE(std::equal(moved.begin(), moved.end(), dma_data.begin() + 1500));
  for (int i = 333; i < 400; i++) ASSERT_TRUE(ops.cpu_read(chip, 0xC40000, &b));
  load(ops, chip, state);
  const auto rest = dma(0, 2500);
  EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 2000, dma_data.begin() + 2000));
  EXPECT_TRUE(std::all_of(rest.begin() + 2000, rest.end(), [](uint8_t v) { return v == 0; }));
  ASSERT_TRUE(ops.cpu_read(chip, 0xC40000, &b));
  EXPECT_EQ(b, cpu_data[400]);
}

}  // namespace
