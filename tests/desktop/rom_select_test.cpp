// ROM verification verdicts and messages, header descriptions, rom.cfg and selection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/rom/rom_select.h"
#include "lumenforge/desktop/rom/rom_verify.h"
#include "lumenforge/base/hashes.h"
#include "support/rom_image.h"

using namespace desktoptest;

namespace {
// Builds a 128 KiB LoROM image whose header carries the title and region. Two images with
// different titles differ in their bytes and so in their digests, which is how the tests below get
// a wanted, a wrong and an unknown dump. Region 1 is the one the messages name as North America.
std::vector<uint8_t> make_rom(const char* title, uint8_t region = 1) {
  testsupport::RomImage r(testsupport::RomLayout::LoRom, 128 * 1024);
  r.title = title;
  r.region = region;
  r.set_reset(0x8000);
  // Comes after the title, region and reset vector are set, so that the finished header covers
  // them. The header test relies on a fresh image being described without a checksum mismatch.
  r.finish();
  return r.data;
}
std::string sha_of(const std::vector<uint8_t>& d) {
  // 32 digest bytes become 64 hex digits, and the terminator makes the buffer 65.
  uint8_t s[32];
  sha256_compute(d.data(), d.size(), s);
  char hex[65];
  sha256_hex(s, hex);
  return hex;
}
std::string crc_of(const std::vector<uint8_t>& d) {
  char hex[9];
  // The zero padding keeps the text at eight digits, so 0x1A2B becomes "00001A2B"; with the
  // terminator that fills the nine bytes exactly.
  snprintf(hex, sizeof hex, "%08X", crc32_buffer(d.data(), d.size()));
  return hex;
}
}  // namespace

TEST(RomVerify, HeaderedImageVerifiesLikeHeaderless) {
  std::vector<uint8_t> rom = make_rom("STARWARD TEST");
  std::string sha = sha_of(rom);
  // 512 bytes in front bring the file to 131072 + 512 = 131584 bytes. The expected digest is that
  // of the bare image, so a match means these bytes were left out of the hash.
  std::vector<uint8_t> headered(512, 0);
  headered.insert(headered.end(), rom.begin(), rom.end());
  RomVerdict v;
  char msg[256];
  EXPECT_EQ(rom_verify_image(rom.data(), rom.size(), nullptr, 0, sha.c_str(), "Game", nullptr, &v, msg, sizeof msg), 0);
  EXPECT_EQ(rom_verify_image(headered.data(), headered.size(), nullptr, 0, sha.c_str(), "Game", nullptr, &v, msg,
                             sizeof msg),
            0);
  // The verdict now holds the result of the second call, so these digests are the ones computed
  // for the headered file.
  EXPECT_EQ(std::string(v.sha256_hex), sha);
  EXPECT_EQ(std::string(v.crc32_hex), crc_of(rom));
  EXPECT_EQ(std::string(msg), "");
  // Upper-case expectation matches too.
  std::string upper = sha;
  for (char& c : upper) c = (char)toupper(c);
  EXPECT_EQ(rom_verify_image(rom.data(), rom.size(), nullptr, 0, upper.c_str(), nullptr, nullptr, &v, msg, sizeof msg), 0);
}

TEST(RomVerify, VerdictsAndMessages) {
  std::vector<uint8_t> want = make_rom("STARWARD TEST");
  std::vector<uint8_t> other = make_rom("OTHER DUMP", 0);
  std::string wsha = sha_of(want), ocrc = crc_of(other);
  // The rows point into wsha and ocrc, so both strings must outlive them unchanged. The first row
  // can match by SHA-256 alone and the second by CRC-32 alone, which covers both ways of
  // recognizing a dump. The last field is the remark that the long message puts before the help
  // text.
  KnownRomRow rows[] = {{"Starward (U)", wsha.c_str(), nullptr, nullptr, nullptr},
                        {"the Japanese release", nullptr, nullptr, ocrc.c_str(), "It has no English text."}};
  char msg[1536];
  RomVerdict v;
  // Another known dump, long and short styles.
  EXPECT_EQ(rom_verify_image(other.data(), other.size(), rows, 2, wsha.c_str(), "Starward", "Help.", &v, msg, sizeof msg), 1);
  // The index is that of the row the file itself matched, counted from zero, not of the row that
  // is wanted.
  EXPECT_EQ(v.row_index, 1);
  EXPECT_EQ(std::string(msg), "This is the Japanese release. Starward needs Starward (U) (SHA-256 " + wsha +
                                  "). It has no English text. Help.");
  // A null game name selects the short style. It drops both the row's remark and the help text,
  // although "Help." is passed here too.
  EXPECT_EQ(rom_verify_image(other.data(), other.size(), rows, 2, wsha.c_str(), nullptr, "Help.", &v, msg, sizeof msg), 1);
  EXPECT_EQ(std::string(msg), "Wrong ROM: this is the Japanese release. Select Starward (U) (SHA-256 " + wsha + ").");
  // Unknown dump: the header is described.
  std::vector<uint8_t> unknown = make_rom("HOMEBREW");
  EXPECT_EQ(rom_verify_image(unknown.data(), unknown.size(), rows, 2, wsha.c_str(), nullptr, nullptr, &v, msg, sizeof msg), 2);
  EXPECT_EQ(std::string(msg), "Not a known dump (header \"HOMEBREW\" v1.0, North America). Select Starward (U) (SHA-256 " +
                                  wsha + ").");
  // With a game name the same verdict gives the long style, which also prints the file's own
  // SHA-256.
  EXPECT_EQ(rom_verify_image(unknown.data(), unknown.size(), rows, 2, wsha.c_str(), "Starward", "Help.", &v, msg, sizeof msg), 2);
  EXPECT_EQ(std::string(msg), "Its header reads \"HOMEBREW\" v1.0 (North America). This file does not match any known dump "
                              "(its SHA-256 is " + sha_of(unknown) + "). It may be another revision or region, a hack, a "
                              "translation or a bad dump. Starward needs Starward (U) (SHA-256 " + wsha + "). Help.");
  // No label for the wanted dump.
  EXPECT_EQ(rom_verify_image(unknown.data(), unknown.size(), nullptr, 0, wsha.c_str(), nullptr, nullptr, &v, msg, sizeof msg), 2);
  EXPECT_NE(std::string(msg).find("Select the original ROM (SHA-256 "), std::string::npos);
}

// ZIP, RAR, 7-Zip and gzip files are told as archives; any other packed file
// (bzip2, lz4, ar, tar) is a file that matches no known dump.
TEST(RomVerify, ArchivesEmptyAndTinyFiles) {
  // A well-formed digest of 64 digits that stands for a dump none of these files is, so that no
  // case ends as verified.
  std::string wsha(64, 'a');
  std::vector<uint8_t> tar(10240, 0);
  // The literal is in two pieces because "\000" would be read as a single octal escape. Split, it
  // gives 5 letters, a zero byte and two '0' digits, the 8 bytes copied to offset 257, where a tar
  // header has its magic.
  memcpy(tar.data() + 257, "ustar\0" "00", 8);
  // A null kind marks a file that must not be told as an archive. The two entries cut short, three
  // bytes of a ZIP signature and one of a gzip signature, check that a partial signature does not
  // count and that tiny input is handled.
  struct Case {
    std::vector<uint8_t> bytes;
    int verdict;
    const char* kind;
  } cases[] = {
      {{'P', 'K', 3, 4, 0, 0}, 3, "ZIP"},
      {{'P', 'K', 7, 8}, 3, "ZIP"},
      {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0}, 3, "7-Zip"},
      {{'R', 'a', 'r', '!', 0x1A, 0x07}, 3, "RAR"},
      {{0x1F, 0x8B}, 3, "gzip"},
      {{'B', 'Z', 'h', '9', 0x17, 0x72, 0x45, 0x38, 0x50, 0x90}, 2, nullptr},
      {{0x04, 0x22, 0x4D, 0x18}, 2, nullptr},
      {{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'}, 2, nullptr},
      {tar, 2, nullptr},
      {{'P', 'K', 3}, 2, nullptr},
      {{0x1F}, 2, nullptr},
  };
  for (const Case& c : cases) {
    RomVerdict v;
    char msg[512];
    EXPECT_EQ(rom_verify_image(c.bytes.data(), c.bytes.size(), nullptr, 0, wsha.c_str(), nullptr, nullptr, &v, msg,
                               sizeof msg),
              c.verdict);
    if (c.kind) {
      EXPECT_STREQ(v.archive_kind, c.kind);
      EXPECT_EQ(std::string(msg), std::string("This is a ") + c.kind + " archive: extract the ROM from it first.");
    } else {
      EXPECT_EQ(v.archive_kind, nullptr);
      // rfind with position 0 can match at the very start alone, so this tests the beginning of
      // the message and leaves the header description open.
      EXPECT_EQ(std::string(msg).rfind("Not a known dump", 0), 0u) << msg;
    }
  }
  // A ZIP whose digests match a known row is reported as that dump.
  std::vector<uint8_t> zip = {'P', 'K', 3, 4, 1, 2, 3};
  std::string zsha = sha_of(zip);
  KnownRomRow row = {"a zipped dump", zsha.c_str(), nullptr, nullptr, nullptr};
  RomVerdict v;
  char msg[512];
  // The first four bytes alone would give verdict 3, as in the table above. Verdict 1 shows that
  // the known rows take precedence over the archive signature.
  EXPECT_EQ(rom_verify_image(zip.data(), zip.size(), &row, 1, wsha.c_str(), nullptr, nullptr, &v, msg, sizeof msg), 1);
  TempDir dir;
  write_text(dir.file("empty.sfc"), "");
  // Verdict 4 covers both a file without contents and one that cannot be read; the message tells
  // them apart.
  EXPECT_EQ(rom_verify_file(dir.file("empty.sfc").c_str(), nullptr, 0, wsha.c_str(), "G", nullptr, &v, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "This file is empty.");
  EXPECT_EQ(rom_verify_file(dir.file("none.sfc").c_str(), nullptr, 0, wsha.c_str(), nullptr, nullptr, &v, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "Cannot read this file.");
  // A file of any size is read whole: a ZIP of many ROMs is told as one.
  {
    FILE* f = fopen(dir.file("many.zip").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite("PK\3\4", 1, 4, f);
    // Extends the file to 67108864 bytes without writing them; the added part reads as zeros. The
    // signature stays at offset 0 whether stdio has flushed it yet or not, and the fclose below
    // makes sure that it is on disk before the file is verified.
    ASSERT_EQ(ftruncate(fileno(f), 64 << 20), 0);
    fclose(f);
  }
  EXPECT_EQ(rom_verify_file(dir.file("many.zip").c_str(), nullptr, 0, wsha.c_str(), "G", nullptr, &v, msg, sizeof msg), 3);
  EXPECT_STREQ(v.archive_kind, "ZIP");
  // Nothing expected: everything verifies.
  EXPECT_EQ(rom_verify_file(dir.file("none.sfc").c_str(), nullptr, 0, nullptr, nullptr, nullptr, &v, msg, sizeof msg), 0);
}

// All but the empty row describe the same image, and the CRC row comes first. Taking the first
// match would give index 0 and report another dump; the row with the expected SHA-256 must be
// preferred, so the verdict is 0 with index 1.
TEST(RomVerify, LaterRowWithExpectedShaWins) {
  std::vector<uint8_t> rom = make_rom("SAME");
  std::string sha = sha_of(rom), crc = crc_of(rom);
  KnownRomRow rows[] = {{"by crc", nullptr, nullptr, crc.c_str(), nullptr},
                        {"by sha", sha.c_str(), nullptr, nullptr, nullptr},
                        {"empty row", nullptr, nullptr, nullptr, nullptr}};
  RomVerdict v;
  // The message buffer is optional: null with size 0 still yields the verdict.
  EXPECT_EQ(rom_verify_image(rom.data(), rom.size(), rows, 3, sha.c_str(), nullptr, nullptr, &v, nullptr, 0), 0);
  EXPECT_EQ(v.row_index, 1);
  // A row without digests matches no file; its null fields must not act as wildcards.
  EXPECT_FALSE(known_row_matches(&rows[2], sha.c_str(), "", crc.c_str()));
}

TEST(RomHeader, ChecksumAndHighOffsets) {
  std::vector<uint8_t> rom = make_rom("GOOD TITLE");
  char out[256];
  // The flag chooses the style: false gives a full sentence, true the fragment used inside the
  // short message.
  ASSERT_TRUE(rom_header_describe(rom.data(), rom.size(), false, out, sizeof out));
  EXPECT_STREQ(out, "Its header reads \"GOOD TITLE\" v1.0 (North America).");
  // Offset 0x100 lies outside the LoROM header at 0x7FC0, so title and region still read the same.
  // Inverting a byte b changes the sum by 255 - 2b, which is odd and so never zero: a 0 becomes
  // 255 and the sum grows by 255.
  rom[0x100] ^= 0xFF;  // patched: the sum no longer matches
  ASSERT_TRUE(rom_header_describe(rom.data(), rom.size(), true, out, sizeof out));
  EXPECT_STREQ(out, "header \"GOOD TITLE\" v1.0, North America, checksum mismatch");
  std::vector<uint8_t> zeros(0x10000, 0);
  EXPECT_FALSE(rom_header_describe(zeros.data(), zeros.size(), true, out, sizeof out));
  // A 5 MiB image with its best header at $40FFC0.
  std::vector<uint8_t> big(5 * 1024 * 1024, 0);
  // The offsets below count from the title. 0x40FFC0 is 0xFFC0 past the 4 MiB mark, which is why
  // the image has to be larger than 4 MiB.
  uint8_t* h = &big[0x40FFC0];
  // The title field is 21 bytes: 19 characters and two padding spaces, which the description
  // trims.
  memcpy(h, "EXTENDED HIROM GAME  ", 21);
  h[21] = 0x25;
  // Region 2 is described as Europe, and the 3 two bytes further on becomes the last digit of
  // v1.3.
  h[25] = 2;
  h[27] = 3;
  // Complement 0x0000 and checksum 0xFFFF add up to 0xFFFF as a valid pair must, which makes the
  // header plausible. The real sum of this nearly empty image is different, hence the mismatch in
  // the text.
  h[28] = 0x00, h[29] = 0x00, h[30] = 0xFF, h[31] = 0xFF;
  // The reset vector, low byte first: $8000, an address in the ROM half of the bank.
  h[60] = 0x00, h[61] = 0x80;
  ASSERT_TRUE(rom_header_describe(big.data(), big.size(), true, out, sizeof out));
  EXPECT_STREQ(out, "header \"EXTENDED HIROM GAME\" v1.3, Europe, checksum mismatch");
  // A 1 MiB image never looks above $FFC0.
  std::vector<uint8_t> small(big.begin(), big.begin() + 1024 * 1024);
  EXPECT_FALSE(rom_header_describe(small.data(), small.size(), true, out, sizeof out));
}

TEST(RomSelect, CommandLineIsLenientRememberedPathIsStrict) {
  TempDir dir;
  // Moves rom.cfg into the temporary folder, so the test neither reads nor changes a real one. The
  // override is global and is taken back at the end.
  app_set_executable_path_override((dir.path() + "/starward").c_str());
  std::vector<uint8_t> good = make_rom("GOOD"), bad = make_rom("BAD");
  std::string gsha = sha_of(good);
  FILE* f = fopen(dir.file("good.sfc").c_str(), "wb");
  fwrite(good.data(), 1, good.size(), f);
  fclose(f);
  f = fopen(dir.file("bad.sfc").c_str(), "wb");
  fwrite(bad.data(), 1, bad.size(), f);
  fclose(f);
  RomVerifyRequest req = {gsha.c_str(), nullptr, 0, "Starward", nullptr};
  char rom[1024];
  std::string badp = dir.file("bad.sfc");
  // The unknown option "--x" must be passed over, not taken for the ROM path.
  std::vector<char*> argv = {(char*)"prog", (char*)"--x", badp.data(), nullptr};
  // GoogleTest allows one active capture per stream, so each capture has to be fetched before the
  // next one starts, even where its text is not looked at.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rom_select_verified(3, argv.data(), rom, sizeof rom, &req));
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(rom), badp);
  EXPECT_NE(err.find("[Launcher] ROM not recognized: '" + badp + "'"), std::string::npos);
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM"), std::string::npos);
  // Accepted, it is remembered; remembered, it is refused from rom.cfg and
  // the picker opens, and the picked file is remembered in its place.
  char cfg[1024];
  ASSERT_TRUE(rom_cfg_read(cfg, sizeof cfg));
  EXPECT_EQ(std::string(cfg), badp);
  // A lambda can become a plain function pointer only without captures, so the path and the
  // counter are static. They are assigned apart from their declarations so that a repeated run in
  // the same process starts afresh.
  static std::string picked;
  picked = dir.file("good.sfc");
  static int picks = 0;
  picks = 0;
  rom_set_file_picker([](char* out, size_t size) {
    picks++;
    snprintf(out, size, "%s", picked.c_str());
    return true;
  });
  std::vector<char*> none = {(char*)"prog", nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rom_select_verified(1, none.data(), rom, sizeof rom, &req));
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // One call is enough because the picked file verifies.
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(std::string(rom), picked);
  ASSERT_TRUE(rom_cfg_read(cfg, sizeof cfg));
  EXPECT_EQ(std::string(cfg), picked);
  // A cancelled picker ends the selection.
  write_text(dir.file("rom.cfg"), "\n");
  // The blank rom.cfg matters: the good file remembered above would otherwise be accepted without
  // the picker being opened. It also means no refusal is printed, so the whole error output can be
  // compared.
  rom_set_file_picker([](char*, size_t) { return false; });
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(rom_select_verified(1, none.data(), rom, sizeof rom, &req));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] No ROM selected - exiting.\n");
  rom_set_file_picker(nullptr);
  app_set_executable_path_override(nullptr);
}

// A relative ROM path from a working folder too deep for its absolute path is
// taken as given (the start-up hands such a path over only where nothing has
// moved it out of the working folder); one too long for the buffer is refused,
// never cut.
TEST(RomSelect, RelativePathPastTheLimitIsTakenAsGiven) {
  TempDir dir;
  // A folder path of this depth does not fit the 1024-byte buffer below, while "rom.sfc" by itself
  // does.
  const std::string deep = deep_folder(dir.path(), 1100);
  write_text(deep + "/rom.sfc", "x");
  char rom[1024] = "?";
  const std::string long_name(1100, 'r');
  std::vector<char*> argv = {(char*)"prog", (char*)"rom.sfc", nullptr};
  std::vector<char*> long_argv = {(char*)"prog", (char*)long_name.c_str(), nullptr};
  std::string err;
  // Both start as the opposite of what is expected, so the checks cannot pass on the initial
  // values.
  bool taken = false, long_taken = true;
  {
    // The old working folder is restored at the closing brace, before dir goes out of scope.
    ScopedChdir in(deep);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    taken = rom_select(2, argv.data(), rom, sizeof rom, nullptr, nullptr);
    // Copied now because the second call writes to the same buffer.
    const std::string kept = rom;
    long_taken = rom_select(2, long_argv.data(), rom, sizeof rom, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kept, "rom.sfc");
  }
  EXPECT_TRUE(taken);
  EXPECT_FALSE(long_taken);
  // A refused path leaves an empty string, not the earlier path or the first part of the long one.
  EXPECT_STREQ(rom, "");
  EXPECT_EQ(err.find("is relative"), std::string::npos) << err;
  // 1023 characters and the terminator fill the 1024-byte buffer. The message quotes the name in
  // full.
  EXPECT_NE(err.find("[Launcher] The ROM path is longer than 1023 characters: '" + long_name + "'\n"), std::string::npos)
      << err;
}

// The SHA-256 entry point verifies fully against its one digest: a command-line
// file that does not match is used after the warning, a remembered one is refused.
TEST(RomSelect, ShaEntryPointVerifiesLikeTheStartUp) {
  TempDir dir;
  app_set_executable_path_override((dir.path() + "/starward").c_str());
  std::vector<uint8_t> good = make_rom("GOOD"), bad = make_rom("BAD");
  write_text(dir.file("bad.sfc"), std::string(bad.begin(), bad.end()));
  uint8_t want[32];
  sha256_compute(good.data(), good.size(), want);
  char rom[1024];
  std::string badp = dir.file("bad.sfc");
  std::vector<char*> argv = {(char*)"prog", badp.data(), nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rom_select_by_sha256(2, argv.data(), rom, sizeof rom, want));
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(rom), badp);
  EXPECT_NE(err.find("[Launcher] ROM not recognized: '" + badp + "'\n"), std::string::npos) << err;
  // This entry point is given a bare digest, without a game name or known rows, so the general
  // wording "This game" and "the original ROM" appears.
  EXPECT_NE(err.find("This game needs the original ROM (SHA-256 " + sha_of(good) + ")."), std::string::npos) << err;
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM"), std::string::npos) << err;
  // Written explicitly so that the second half does not depend on what the first selection
  // remembered.
  ASSERT_TRUE(rom_cfg_write(badp.c_str()));
  rom_set_file_picker([](char*, size_t) { return false; });
  std::vector<char*> none = {(char*)"prog", nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // False means that the remembered file was not used: the selection went on to the picker, which
  // cancels.
  EXPECT_FALSE(rom_select_by_sha256(1, none.data(), rom, sizeof rom, want));
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  rom_set_file_picker(nullptr);
  app_set_executable_path_override(nullptr);
}

// The CRC check reads the image whole, however large, less its copier header.
TEST(RomSelect, CrcEntryPointReadsTheWholeFile) {
  TempDir dir;
  app_set_executable_path_override((dir.path() + "/starward").c_str());
  // 16777216 + 1536 = 16778752 bytes, which is 512 more than a multiple of 1024. Without the
  // header the image is 16 MiB and 1 KiB long.
  const size_t length = (size_t(16) << 20) + 1536;  // past what the bus reaches, with a copier header
  std::vector<uint8_t> image(length - 512, 0);
  // The marks at both ends make the CRC depend on the exact range: a read that stops at 16 MiB
  // misses the last byte.
  image.front() = 0x5A;
  image.back() = 0x33;
  const std::string path = dir.file("large.smc");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The file gets its full length first, so the stretch between the two marks reads as zeros,
    // just like the image in memory.
    ASSERT_EQ(ftruncate(fileno(f), (off_t)length), 0);
    // The header is filled with a nonzero letter, so including it would change the CRC.
    fwrite(std::string(512, 'H').data(), 1, 512, f);
    fputc(image.front(), f);
    fseek(f, (long)length - 1, SEEK_SET);
    fputc(image.back(), f);
    fclose(f);
  }
  char rom[1024];
  std::vector<char*> argv = {(char*)"prog", (char*)path.c_str(), nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rom_select_by_crc(2, argv.data(), rom, sizeof rom, crc32_buffer(image.data(), image.size())));
  testing::internal::GetCapturedStdout();
  // The return value alone proves little, since a command-line file is also used when it does not
  // match. The missing warning shows that the CRC did match.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  app_set_executable_path_override(nullptr);
}
