// Single game options: the native save import and delete, mod presets, MSU-1
// soundtracks and the patched MSU-1 ROM, the solar sensor, the password in the
// save file and the ROM patch with its cache.
#include "kestrel-ui/input/digests.h"
#include "kestrel-ui/input/rom_patches.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/text_util.h"
#include "launcher/model_fixtures.h"
#include "lumenforge/base/file_system_ops.h"
#include "lumenforge/saves/save_folder_lock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {


// Builds launcher models from small host configurations, calls one game option at a time and
// checks the model's fields and messages together with the files left on disk. Tests that touch
// files work in a ScratchDir of their own, and a refused action is shown by the old bytes still
// being there or the new file missing. This helper reads a missing file as an empty string, so
// exists() is needed where the two must be told apart. Host and provider callbacks are lambdas
// without captures, so what they record goes through static or global variables.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Any kind of entry counts, folders included.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Gives the whole content of a folder, so a comparison also catches leftovers that a test would
// not think to ask for by name.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(NativeSave, ImportsOnlyFilesOfTheExpectedSize) {
  ScratchDir d;
  std::string save = d.file("game.srm", std::string(8192, 'o'));
  // One import attempt: the picked file's bytes, the size the host expects, the status line, and
  // whether the save is replaced. With an expected size of 0 the empty file is still refused, but
  // the message names no size.
  struct Case {
    std::string bytes;
    uint64_t expected;
    const char* status;
    bool replaced;
  };
  const Case cases[] = {
      {"", 8192, "Save import rejected: 0 bytes; expected 8192 native save bytes.", false},
      {"", 0, "Save import rejected: the file is empty or unreadable.", false},
      {std::string(100, 'n'), 8192, "Save import rejected: 100 bytes; expected 8192 native save bytes.", false},
      {std::string(8192, 'n'), 8192, "Imported 8192 native save bytes.", true},
  };
  for (const Case& c : cases) {
    // Puts the old save back for each case, because an accepted import replaces it.
    d.file("game.srm", std::string(8192, 'o'));
    std::string source = d.file("picked.srm", c.bytes);
    LauncherHostConfig h{};
    h.native_save_path = save.c_str();
    h.native_save_size = c.expected;
    auto m = launcher_model(h);
    testing::internal::CaptureStderr();
    kui_import_native_save(m.get(), source.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->save_status, c.status);
    EXPECT_EQ(slurp(save), c.replaced ? c.bytes : std::string(8192, 'o')) << c.status;
    EXPECT_NE(err.find(c.replaced ? "[launcher:save-import] imported" : "[launcher:save-import] rejected"),
              std::string::npos);
    EXPECT_EQ(err.find("[launcher:save]"), std::string::npos) << err;
    // A replaced save is kept as its backup; a refused import writes none.
    EXPECT_EQ(exists(save + ".bak"), c.replaced) << c.status;
    // A missing backup reads as an empty string, and after an accepted import the backup must hold
    // the old bytes, not the new ones.
    EXPECT_EQ(slurp(save + ".bak"), c.replaced ? std::string(8192, 'o') : "") << c.status;
    // Removed so that the next case can show whether it writes a backup of its own.
    remove((save + ".bak").c_str());
  }
  // Deleting keeps a backup first, and nothing else.
  LauncherHostConfig h{};
  h.native_save_path = save.c_str();
  auto m = launcher_model(h);
  // The source is the save itself, which is refused with its own message before anything is
  // replaced.
  kui_import_native_save(m.get(), save.c_str());
  EXPECT_STREQ(m->save_status, "That file is already the current save.");
  std::string before = slurp(save);
  kui_delete_native_save(m.get());
  EXPECT_FALSE(exists(save));
  EXPECT_EQ(slurp(save + ".bak"), before);
  // Comparing all names shows that the delete leaves no temporary file. The lock file belongs to
  // the save folder and is expected to stay.
  EXPECT_EQ(names_in(d.path), std::set<std::string>({"game.srm.bak", "picked.srm", kSaveFolderLockName}));
  // A clear says nothing: the status line is still the last import's text.
  EXPECT_STREQ(m->save_status, "That file is already the current save.");
  // A backup that cannot be written leaves the save in place, and the press
  // says nothing.
  d.file("game.srm", before);
  remove((save + ".bak").c_str());
  // A folder under the backup's name keeps the backup from being written. The backup file of the
  // delete above had to go first, or mkdir would fail.
  ASSERT_EQ(mkdir((save + ".bak").c_str(), 0755), 0);
  kui_delete_native_save(m.get());
  EXPECT_EQ(slurp(save), before);
  EXPECT_STREQ(m->save_status, "That file is already the current save.");
}

TEST(Password, TwelveDigitsOneToEightInTheSaveRecord) {
  ScratchDir d;
  std::string save = d.path + "/game.sav";
  LauncherHostConfig h{};
  h.password_save_path = save.c_str();
  // The record takes 22 bytes, so with this offset it covers bytes 100 to 121, and the checks
  // below look for zeros on both sides of it.
  h.password_offset = 100;
  auto m = launcher_model(h);
  // Blanks, dashes and a line feed around twelve digits are ignored and the text is shown in
  // groups of four. Any other character refuses the whole text, as in 1234x5678-1234, which does
  // have twelve digits.
  struct Case {
    const char* text;
    const char* shown;  // after storing into a fresh file; "" refused, nothing written
  };
  const Case cases[] = {
      {" 1234-5678 1234\n", "1234-5678-1234"},
      {"1234-5678-1239", ""},  // a 9
      {"12345678123", ""},     // eleven digits
      {"1234567812341", ""},   // thirteen
      {"1234x5678-1234", ""},
  };
  for (const Case& c : cases) {
    remove(save.c_str());
    // Cleared so that a refused text leaves an empty field and not the password of the case
    // before.
    m->password_text[0] = 0;
    kui_store_password(m.get(), c.text);
    EXPECT_STREQ(m->password_text, c.shown) << c.text;
    EXPECT_EQ(exists(save), c.shown[0] != 0) << c.text;
  }
  // The stored file: 2,048 bytes, zeros but the record.
  remove(save.c_str());
  kui_store_password(m.get(), "8765-4321-8765");
  std::string bytes = slurp(save);
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(bytes.substr(0, 100), std::string(100, '\0'));
  EXPECT_EQ(bytes.substr(122), std::string(2048 - 122, '\0'));
  // The eighth and ninth digits, 1 and 8, sit side by side, stored as the numbers themselves and
  // not as characters.
  EXPECT_EQ(bytes[108], 1);
  EXPECT_EQ(bytes[109], 8);
  // A record whose check byte is wrong is not shown.
  bytes[121] = char(bytes[121] ^ 0x55);
  std::ofstream(save, std::ios::binary) << bytes;
  kui_load_password(m.get());
  EXPECT_STREQ(m->password_text, "");
  // An offset past the host's size grows the file to hold the record.
  m->host.password_offset = 3000;
  remove(save.c_str());
  kui_store_password(m.get(), "111122223333");
  // The record starts at 3,000 and takes 22 bytes, which is past the usual 2,048, so the file ends
  // right behind it.
  EXPECT_EQ(slurp(save).size(), 3022u);
  EXPECT_STREQ(m->password_text, "1111-2222-3333");
}

TEST(Password, ATextFileHoldsItsFirstLine) {
  ScratchDir d;
  std::string file = d.path + "/password.txt";
  LauncherHostConfig h{};
  h.password_text_path = file.c_str();
  auto m = launcher_model(h);
  // With a text file as the store the rule of twelve digits does not apply: letters are accepted
  // and written with a line feed.
  kui_store_password(m.get(), "SECRET-WORDS");
  EXPECT_EQ(slurp(file), "SECRET-WORDS\n");
  EXPECT_STREQ(m->password_text, "SECRET-WORDS");
  EXPECT_FALSE(exists(file + ".tmp"));
  d.file("password.txt", "AGAIN\r\nsecond line\n");
  kui_load_password(m.get());
  // The carriage return goes together with the line feed, and the second line is not read.
  EXPECT_STREQ(m->password_text, "AGAIN");
  // A NUL byte ends the text, as it ends any C string.
  d.file("password.txt", std::string("OPEN\0SESAME\n", 12));
  kui_load_password(m.get());
  // The file's 12 bytes were given with an explicit length, since a plain literal would have ended
  // at the NUL and the case would not be tested.
  EXPECT_STREQ(m->password_text, "OPEN");
}

TEST(SolarAndMsu1, ClampsAndTheListedSoundtracks) {
  static const KuiSoundtrackEntry tracks[] = {{"orchestral", "Orchestral"}, {"chip", "Chiptune"}};
  LauncherHostConfig h{};
  h.host_feature_flag = 1;
  h.msu1_offered = 1;
  h.soundtracks = tracks;
  h.soundtrack_count = 2;
  auto m = launcher_model(h);
  // Pairs of the value given and the value stored. The range runs from 300 to 1200: 100 rises to
  // 300, 5000 falls to 1200, and 800 stays.
  const int full_sun[][2] = {{100, 300}, {5000, 1200}, {800, 800}};
  for (const auto& f : full_sun) {
    kui_solar_set_full_sun(m.get(), f[0]);
    EXPECT_EQ(m->settings.f.SolarFullSun, f[1]);
  }
  kui_solar_set_level(m.get(), 12);
  EXPECT_EQ(m->settings.f.SolarLevel, 8);
  // The switch is stored as 0 or 1, so any other number, here 5, must not get into the settings.
  kui_solar_set_live(m.get(), 5);
  EXPECT_EQ(m->settings.f.SolarLive, 1) << "live";
  // Blanks and tabs at both ends are removed, and the 14 characters between them are kept whole.
  kui_solar_set_postal_code(m.get(), "  \t90210-12345678  ");
  EXPECT_STREQ(m->settings.f.SolarPostalCode, "90210-12345678");
  kui_solar_set_country(m.get(), " DE-Bavaria ");
  // After trimming, DE-Bavaria is cut to the first seven characters, unlike the soundtrack below,
  // where a value that does not fit is refused.
  EXPECT_STREQ(m->settings.f.SolarCountryCode, "DE-Bava");
  EXPECT_TRUE(kui_set_msu1_soundtrack(m.get(), "chip"));
  EXPECT_STREQ(m->settings.f.Msu1Soundtrack, "chip");
  EXPECT_FALSE(kui_set_msu1_soundtrack(m.get(), "unknown"));
  EXPECT_STREQ(m->settings.f.Msu1Soundtrack, "chip");
  // The empty name is accepted although the list does not contain it: it clears the choice.
  EXPECT_TRUE(kui_set_msu1_soundtrack(m.get(), ""));
  EXPECT_STREQ(m->settings.f.Msu1Soundtrack, "");
}

// An IPS patch writing bytes at offset 0.
std::string ips(const std::string& bytes) {
  // The parts of an IPS file: the word PATCH, a three-byte offset, a two-byte length with the high
  // byte first, the data, and EOF. For "MSU" the length bytes are 0 and 3.
  std::string p = "PATCH";
  // The length is given because a literal that starts with a NUL would otherwise make an empty
  // string.
  p += std::string("\0\0\0", 3);
  p += char(bytes.size() >> 8);
  p += char(bytes.size() & 0xFF);
  p += bytes;
  p += "EOF";
  return p;
}

// Eight hexadecimal digits and the NUL fill the nine bytes exactly.
std::string crc_text(const std::string& bytes) {
  char t[9];
  snprintf(t, sizeof t, "%08X", kui_crc32(bytes.data(), bytes.size()));
  return t;
}

TEST(Msu1Rom, WrittenBesideTheImageWholeOrNotAtAll) {
  ScratchDir d;
  std::string rom(4096, 'r');
  std::string patch = d.file("msu1.ips", ips("MSU"));
  // One name with an extension and one without, because the target is built differently: game.sfc
  // gives game.msu1.sfc, and game gives game.msu1.
  for (std::string name : {"game.sfc", "game"}) {
    std::string image = d.file(name, rom);
    static std::string crc;
    crc = crc_text(rom);
    LauncherHostConfig h{};
    h.msu1_offered = 1;
    h.msu1_patch_path = patch.c_str();
    // Taken from the same bytes as the image, so the image counts as the one this build expects
    // and the patch is offered.
    h.build_crc32 = kui_crc32(rom.data(), rom.size());
    h.build_crc32_known = 1;
    auto m = launcher_model(h, nullptr, image.c_str());
    ASSERT_TRUE(m->msu1_patch_offered) << name;
    std::string target = d.path + (name == "game" ? "/game.msu1" : "/game.msu1.sfc");
    // A writer that cannot finish leaves an existing file as it was; one that
    // could not open its file says so, one that stopped partway says it wrote short.
    std::ofstream(target) << "older";
    // Each table replaces a single file call, so each failure strikes at a different stage:
    // opening, writing, or moving the finished file into place.
    FileSystemOps no_open = {}, full = {}, no_rename = {};
    no_open.open = [](void*, const char*, int, mode_t) { return errno = EACCES, -1; };
    // The return type is spelled out because -1 alone would make the lambda return int, which does
    // not match the ssize_t of the write call.
    full.write = [](void*, int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
    no_rename.rename = [](void*, const char*, const char*) { return errno = EIO, -1; };
    const std::pair<const FileSystemOps*, std::string> failures[] = {
        {&no_open, "launcher: cannot write " + target + "\n"},
        {&full, "launcher: short write to " + target + "\n"},
        {&no_rename, "launcher: short write to " + target + "\n"}};
    for (const auto& [ops, line] : failures) {
      file_system_set_ops(ops);
      testing::internal::CaptureStderr();
      kui_write_msu1_rom(m.get());
      // The replaced calls hold for the whole process, so they are withdrawn before the checks and
      // the next round.
      file_system_set_ops(nullptr);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
      EXPECT_EQ(slurp(target), "older");
    }
    testing::internal::CaptureStderr();
    kui_write_msu1_rom(m.get());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("launcher: wrote MSU-1 patched ROM: " + target),
              std::string::npos);
    // The patch lies over the first three bytes and leaves the length as it was.
    EXPECT_EQ(slurp(target), "MSU" + rom.substr(3));
    EXPECT_FALSE(exists(target + ".tmp"));
    // After the write the model runs from the patched file, and the offer counts as taken, so it
    // is not made a second time.
    EXPECT_EQ(std::string(m->image_path), target);
    EXPECT_TRUE(m->msu1_offer_taken);
    EXPECT_FALSE(m->msu1_patch_offered);
  }
  {
    // An image larger than any cartridge, which a host's own reader verified, is
    // read whole and patched as well.
    std::string big(size_t(KUI_WHOLE_FILE_LIMIT) + 1, 'r');
    std::string image = d.file("big.sfc", big);
    LauncherHostConfig h{};
    h.msu1_offered = 1;
    h.msu1_patch_path = patch.c_str();
    h.build_crc32 = kui_crc32(big.data(), big.size());
    h.build_crc32_known = 1;
    // The buffer comes from malloc and is given back through the release callback below, so the
    // two must be changed together.
    h.image_read_fn = [](void*, const char* path, uint8_t** data, size_t* size, char*, size_t) {
      std::string bytes = slurp(path);
      *data = static_cast<uint8_t*>(malloc(bytes.size()));
      memcpy(*data, bytes.data(), bytes.size());
      *size = bytes.size();
      return 1;
    };
    h.image_release_fn = [](void*, uint8_t* data) { free(data); };
    auto m = launcher_model(h, nullptr, image.c_str());
    ASSERT_TRUE(m->msu1_patch_offered);
    testing::internal::CaptureStderr();
    kui_write_msu1_rom(m.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(m->image_path), d.path + "/big.msu1.sfc");
    // Compares inside EXPECT_TRUE so that a mismatch does not print both files, which are many
    // megabytes long.
    EXPECT_TRUE(slurp(d.path + "/big.msu1.sfc") == "MSU" + big.substr(3));
  }
  // A name that would not fit is never cut into another file's name.
  std::string deep = d.path;
  // Three nested folders with names of 190 characters add 573 to the path. Each name is within
  // what a file system takes, so only the full length is the obstacle.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mkdir((deep += "/" + std::string(190, 'd')).c_str(), 0755), 0);
  std::string image = deep + "/game.sfc";
  std::ofstream(image, std::ios::binary) << rom;
  LauncherHostConfig h{};
  h.msu1_offered = 1;
  h.msu1_patch_path = patch.c_str();
  h.build_crc32 = kui_crc32(rom.data(), rom.size());
  h.build_crc32_known = 1;
  auto m = launcher_model(h, nullptr, image.c_str());
  ASSERT_TRUE(m->msu1_patch_offered);
  testing::internal::CaptureStderr();
  kui_write_msu1_rom(m.get());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("launcher: cannot write"), std::string::npos);
  // The refusal leaves the model on the original image, and the offer is still open.
  EXPECT_EQ(std::string(m->image_path), image);
  EXPECT_FALSE(m->msu1_offer_taken);
}

TEST(RomPatch, TheCacheIsNamedByBothDigestsAndChecked) {
  ScratchDir d;
  std::string rom(4096, 's');
  uint8_t digest[20];
  // Forty hexadecimal digits for the 20 bytes, and the NUL.
  char sha1[41];
  kui_sha1(rom.data(), rom.size(), digest);
  kui_sha1_hex(digest, sha1);
  static std::string accepted;
  accepted = sha1;
  static const char* list[1];
  list[0] = accepted.c_str();
  std::string patch_bytes = ips("PATCHED");
  std::string patch = d.file("fix.ips", patch_bytes);
  // The digest buffer is used three times, so each value has to be turned into text before the
  // next one overwrites it.
  kui_sha1(patch_bytes.data(), patch_bytes.size(), digest);
  char patch_sha1[41];
  kui_sha1_hex(digest, patch_sha1);
  std::string patched = "PATCHED" + rom.substr(7);
  kui_sha1(patched.data(), patched.size(), digest);
  char patched_sha1[41];
  kui_sha1_hex(digest, patched_sha1);

  // A build that runs from the source image and offers the patch.
  auto patch_model = [&](const std::string& image) {
    LauncherHostConfig h{};
    h.rom_patch_offered = 1;
    h.accepted_sha1 = list;
    h.accepted_sha1_count = 1;
    auto m = launcher_model(h, nullptr, image.c_str());
    kui_set_rom_patch_file(m.get(), patch.c_str());
    return m;
  };
  for (std::string name : {"game.sfc", "game"}) {
    auto m = patch_model(d.file(name, rom));
    EXPECT_EQ(m->settings.f.RomPatchEnabled, 1);
    // No cache folder is set yet, so the preparation stops here although the source and the patch
    // are both in order.
    EXPECT_FALSE(kui_prepare_rom_patch(m.get()));
    EXPECT_STREQ(m->rom_patch_message, "Patch file or cache directory is unavailable.");
    // One round ends the folder with a slash and the other does not; both must lead to the same
    // kind of cache path without a doubled slash.
    std::string cache_dir = d.path + "/cache" + (name == "game" ? "" : "/");
    mkdir((d.path + "/cache").c_str(), 0755);
    kui_copy_str(m->rom_patch_cache_dir, sizeof m->rom_patch_cache_dir, cache_dir.c_str());
    // The build expects another release: refused, nothing cached.
    m->rom_patch_release_sha1 = "0123456789012345678901234567890123456789";
    // The source's digest, a dash and the patch's digest make the name, so another source or patch
    // gets another file. An image without an extension gets .rom.
    std::string cache = d.path + "/cache/" + sha1 + "-" + patch_sha1 + (name == "game" ? ".rom" : ".sfc");
    EXPECT_FALSE(kui_prepare_rom_patch(m.get()));
    EXPECT_STREQ(m->rom_patch_message, "This executable was built for a different patch release.");
    EXPECT_FALSE(exists(cache));
    // The same digest in capitals is not the build's text: refused as well.
    std::string upper = patched_sha1;
    for (char& ch : upper) ch = char(toupper(static_cast<unsigned char>(ch)));
    // A digest made of digits alone would look the same in capitals, and the refusal below would
    // then prove nothing.
    ASSERT_NE(upper, patched_sha1);
    m->rom_patch_release_sha1 = upper.c_str();
    EXPECT_FALSE(kui_prepare_rom_patch(m.get()));
    EXPECT_STREQ(m->rom_patch_message, "This executable was built for a different patch release.");
    // Also replaces the pointer into upper, which goes away at the end of this round.
    m->rom_patch_release_sha1 = patched_sha1;
    ASSERT_TRUE(kui_prepare_rom_patch(m.get())) << m->rom_patch_message;
    EXPECT_STREQ(m->rom_patch_message, "Patch prepared and checksum-verified.");
    EXPECT_EQ(std::string(m->patched_image_path), cache);
    EXPECT_EQ(slurp(cache), patched);
    EXPECT_STREQ(m->settings.f.RomPatchDigest, patched_sha1);
    char crc[9];
    // The note is written in small letters, unlike the capitals of crc_text, so the text is
    // formatted here.
    snprintf(crc, sizeof crc, "%08x", kui_crc32(patched.data(), patched.size()));
    EXPECT_STREQ(m->settings.f.RomPatchNote, crc);
    EXPECT_FALSE(exists(cache + ".tmp"));
    kui_clear_rom_patch(m.get());
    EXPECT_STREQ(m->patched_image_path, "");
    EXPECT_STREQ(m->settings.f.RomPatchDigest, "");
  }
  {
    // A cache name taken by a folder: written, but it cannot be moved into place.
    auto m = patch_model(d.file("game.sfc", rom));
    kui_copy_str(m->rom_patch_cache_dir, sizeof m->rom_patch_cache_dir, (d.path + "/cache").c_str());
    std::string cache = d.path + "/cache/" + sha1 + "-" + patch_sha1 + ".sfc";
    // The loop above may have left a cache file of this name, and mkdir would fail on it.
    unlink(cache.c_str());
    ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);
    // The file inside keeps the folder from being empty, so it cannot simply be removed to make
    // room for the cache.
    d.file("cache/" + std::string(sha1) + "-" + patch_sha1 + ".sfc/keep");
    EXPECT_FALSE(kui_prepare_rom_patch(m.get()));
    EXPECT_STREQ(m->rom_patch_message, "Could not publish the patched-ROM cache.");
    EXPECT_STREQ(m->patched_image_path, "");
    // A cache folder that does not exist: nothing could be written.
    kui_copy_str(m->rom_patch_cache_dir, sizeof m->rom_patch_cache_dir, (d.path + "/missing").c_str());
    EXPECT_FALSE(kui_prepare_rom_patch(m.get()));
    EXPECT_STREQ(m->rom_patch_message, "Could not write the patched-ROM cache.");
  }
  {
    // A patch file larger than any cartridge image, or than any patch result, is
    // read whole and applied (nothing after its end mark is read).
    std::string record = ips("PATCHED");
    // Cuts off PATCH in front and EOF behind, eight characters in all. Of the 20 bytes 12 remain:
    // three of offset, two of length and seven of data. Repeating them writes the same bytes to
    // the same place, so the result is that of the small patch.
    record = record.substr(5, record.size() - 8);
    std::string big_bytes = "PATCH";
    while (big_bytes.size() <= (17u << 20)) big_bytes += record;
    std::string big = d.file("big.ips", big_bytes + "EOF");
    auto m = patch_model(d.file("game.sfc", rom));
    kui_set_rom_patch_file(m.get(), big.c_str());
    kui_copy_str(m->rom_patch_cache_dir, sizeof m->rom_patch_cache_dir, (d.path + "/cache").c_str());
    m->rom_patch_release_sha1 = patched_sha1;
    ASSERT_TRUE(kui_prepare_rom_patch(m.get())) << m->rom_patch_message;
    EXPECT_EQ(slurp(m->patched_image_path), patched);
    // Lengthens the file with zeros behind the end mark, one byte past the largest result a patch
    // may have. The size of the patch file must not be measured against that limit.
    ASSERT_EQ(truncate(big.c_str(), off_t(KUI_PATCH_MAX_OUTPUT) + 1), 0);
    ASSERT_TRUE(kui_prepare_rom_patch(m.get())) << m->rom_patch_message;
    EXPECT_EQ(slurp(m->patched_image_path), patched);
  }
  // An unverified source is refused before anything is read.
  auto m = patch_model(d.file("other.sfc", std::string(4096, 'x')));
  EXPECT_FALSE(kui_prepare_rom_patch(m.get()));
  EXPECT_STREQ(m->rom_patch_message, "The source ROM must verify before applying a patch.");
  // Choosing the file had switched the patch on, so the first toggle switches it off, even though
  // the source is not verified.
  kui_toggle_rom_patch(m.get());
  EXPECT_EQ(m->settings.f.RomPatchEnabled, 0);
  kui_set_rom_patch_file(m.get(), "");
  // Without a file the patch cannot be switched on; the toggle answers with a message.
  kui_toggle_rom_patch(m.get());
  EXPECT_STREQ(m->rom_patch_message, "Select a patch file first.");
}

// What the provider's callbacks share with the test: how often a preset was applied and whether
// the next one is refused.
struct Presets {
  int applied = 0;
  bool refuse = false;
};
// The preset callback captures nothing, so it reaches the test's local object through this
// pointer, which has to be set before a preset is applied.
Presets* g_presets;

TEST(ModPresets, AppliedByIdWithTheProvidersError) {
  Presets presets;
  g_presets = &presets;
  KestrelLauncherCModProvider p{};
  p.preset_count = [](void*) { return 2; };
  p.preset_get = [](void*, int i, KestrelLauncherCModPreset* out) {
    memset(out->id, 'z', sizeof out->id);  // an unterminated id is cut by the launcher
    kui_copy_str(out->id, sizeof out->id, i == 0 ? "quiet" : "loud");
    return 1;
  };
  p.preset_current = [](void*, const LauncherSettings*) -> const char* { return nullptr; };
  // Works directly on the settings it is handed, so the changed volume can be checked in the model
  // afterwards.
  p.preset_apply = [](void*, const char*, LauncherSettings* s) {
    if (g_presets->refuse) return 0;
    s->f.Volume = 77;
    return ++g_presets->applied, 1;
  };
  static int verified;
  LauncherHostConfig h{};
  h.mod_provider = &p;
  h.bios_required = 1;
  h.bios_verify_fn = [](const char*, KuiBiosCheck*) { return ++verified, 0; };
  auto m = launcher_model(h);
  EXPECT_EQ(kui_mod_preset_count(m.get()), 2);
  // Building the model may have checked the BIOS already, so the count starts again here and the 1
  // below belongs to the preset alone.
  verified = 0;
  EXPECT_TRUE(kui_apply_mod_preset(m.get(), "loud"));
  EXPECT_EQ(m->settings.f.Volume, 77);
  EXPECT_EQ(verified, 1) << "an applied preset has the BIOS checked again";
  // The provider lists only quiet and loud; an id outside that list is refused.
  EXPECT_FALSE(kui_apply_mod_preset(m.get(), "none"));
  presets.refuse = true;
  EXPECT_FALSE(kui_apply_mod_preset(m.get(), "quiet"));
  // The provider refuses without giving a reason, so the launcher's own line is shown.
  EXPECT_STREQ(m->mods_status, "Unable to apply preset");
  // The provider is changed after the model was built and the new count is seen at once. A count
  // of 65 is treated as no presets at all, not cut down to a smaller number.
  p.preset_count = [](void*) { return 65; };
  EXPECT_EQ(kui_mod_preset_count(m.get()), 0);
}

}  // namespace
