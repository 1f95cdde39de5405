// Headless capture: PNG bytes (decoded back through zlib), WAV layout, sample
// counts per frame, frame selection and the frame-indexed input file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/desktop/capture/input_file.h"
#include "lumenforge/desktop/capture/file_encoders.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"

using namespace desktoptest;

namespace {
// The cast on the top byte makes that shift unsigned; a byte of 0x80 or more shifted by 24 would
// not fit a signed int. The other three bytes fit in int without a cast.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// raw holds the inflated rows, height * (1 + width * 3) bytes, and idat the zlib stream they came
// from. chunk_crcs_ok starts true and goes false at the first mismatch, so the caller decides
// whether that matters.
struct DecodedPng {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> raw;  // filter byte + RGB per row
  std::vector<uint8_t> idat;
  bool chunk_crcs_ok = true;
  std::vector<std::string> chunks;
};

// Walks the chunks from the signature to the end, then inflates the picture with zlib itself, so
// the encoder is judged by an independent reader. Checks are EXPECT or ADD_FAILURE because gtest's
// fatal asserts need a function that returns void. The picture is taken from one IDAT: a later one
// would replace the earlier bytes.
DecodedPng decode_png(const std::vector<uint8_t>& png) {
  DecodedPng d;
  if (png.size() < 8) {
    ADD_FAILURE() << "not a PNG: " << png.size() << " bytes";
    return d;
  }
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(memcmp(png.data(), sig, 8), 0);
  size_t at = 8;
  // Twelve bytes is the smallest chunk: length, type and CRC of four bytes each with no data, as
  // in IEND.
  while (at + 12 <= png.size()) {
    uint32_t len = be32(&png[at]);
    std::string type((const char*)&png[at + 4], 4);
    d.chunks.push_back(type);
    // A PNG chunk's CRC covers the type and the data but not the length field, hence the start at
    // at + 4 and the len + 4 bytes. The stored value follows the data.
    uint32_t crc = (uint32_t)crc32(0, &png[at + 4], len + 4);
    if (crc != be32(&png[at + 8 + len])) d.chunk_crcs_ok = false;
    if (type == "IHDR") {
      d.width = be32(&png[at + 8]);
      d.height = be32(&png[at + 12]);
      // The IHDR data starts at at + 8: four bytes of width, four of height, then bit depth 8 and
      // colour type 2, which is RGB without alpha. The row size worked out below holds only for
      // that pair.
      EXPECT_EQ(png[at + 16], 8);
      EXPECT_EQ(png[at + 17], 2);
    } else if (type == "IDAT") {
      d.idat.assign(png.begin() + (long)at + 8, png.begin() + (long)(at + 8 + len));
    }
    at += 12 + len;
  }
  // Bytes left after the last whole chunk show up here, as the loop stops short of the end.
  EXPECT_EQ(at, png.size());
  // Each row carries one filter byte before its pixels, so a 2x2 picture inflates to 2 * (2 * 3 +
  // 1) = 14 bytes. uncompress takes n as the room available and sets it to the length produced, so
  // the check after it catches a stream that is too short.
  uLongf n = (uLongf)((size_t)d.height * (d.width * 3 + 1));
  d.raw.resize(n);
  EXPECT_EQ(uncompress(d.raw.data(), &n, d.idat.data(), (uLong)d.idat.size()), Z_OK);
  EXPECT_EQ(n, d.raw.size());
  return d;
}
}  // namespace

TEST(CapturePng, SmallImageBytes) {
  const uint8_t rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> png;
  ASSERT_TRUE(png_encode_rgb(rgb, 2, 2, &png));
  DecodedPng d = decode_png(png);
  EXPECT_TRUE(d.chunk_crcs_ok);
  EXPECT_EQ(d.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // Filter byte 0 stands before each row of six colour bytes, meaning the row is stored unchanged.
  EXPECT_EQ(d.raw, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12}));
  // zlib header 78 01, one stored block (final), LEN 14 and NLEN.
  EXPECT_EQ(d.idat[0], 0x78);
  // Zlib requires the two header bytes, read as one big-endian number, to be a multiple of 31:
  // 0x7801 is 30721, or 31 * 991.
  EXPECT_EQ(d.idat[1], 0x01);
  // The low bit marks the final block and the next two bits, both 0, a stored one. LEN and NLEN
  // then follow in little-endian order: 14 is 0E 00 and its complement 0xFFF1 is F1 FF.
  EXPECT_EQ(d.idat[2], 1);
  EXPECT_EQ(d.idat[3], 14);
  EXPECT_EQ(d.idat[4], 0);
  EXPECT_EQ(d.idat[5], 0xF1);
  EXPECT_EQ(d.idat[6], 0xFF);
  // Two header bytes, five for the block header, 14 of rows and four of Adler-32 make 25.
  EXPECT_EQ(d.idat.size(), 2u + 5 + 14 + 4);
  // The checksum that ends a zlib stream is big-endian, unlike the block lengths, and covers the
  // rows before compression, filter bytes included.
  EXPECT_EQ(be32(&d.idat[d.idat.size() - 4]), (uint32_t)adler32(1, d.raw.data(), (uInt)d.raw.size()));
  EXPECT_EQ(png_adler32(d.raw.data(), d.raw.size()), (uint32_t)adler32(1, d.raw.data(), (uInt)d.raw.size()));
}

TEST(CapturePng, FullHdCanvasUsesNinetyFiveBlocks) {
  const int w = 1920, h = 1080;
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  // i * 7 alone repeats every 256 bytes, and two rows (11,520 bytes) are exactly 45 such periods,
  // so every second row would be identical. The shifted term changes every 2,048 bytes and lets a
  // misplaced row or block show.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 7 + (i >> 11));
  std::vector<uint8_t> png;
  ASSERT_TRUE(png_encode_rgb(rgb.data(), w, h, &png));
  DecodedPng d = decode_png(png);
  size_t raw = (size_t)w * 3 * h + h;
  ASSERT_EQ(raw, 6220800u + 1080u);
  // 6,221,880 bytes of rows fill 94 blocks of 65,535 and leave 61,590 for a 95th. Each block adds
  // five bytes; the last 6 is the zlib header plus the Adler-32.
  EXPECT_EQ(d.idat.size(), raw + 5 * 95 + 6);
  // Walk the stored blocks: 94 of 65,535 bytes, then the final one.
  size_t at = 2;
  for (int b = 0; b < 95; b++) {
    uint8_t head = d.idat[at];
    uint16_t len = (uint16_t)(d.idat[at + 1] | d.idat[at + 2] << 8);
    uint16_t nlen = (uint16_t)(d.idat[at + 3] | d.idat[at + 4] << 8);
    EXPECT_EQ(head, b == 94 ? 1 : 0) << b;
    // ~ works on a promoted int, so the result is cut back to 16 bits before it is compared.
    EXPECT_EQ((uint16_t)~len, nlen);
    if (b < 94) {
      EXPECT_EQ(len, 65535) << b;
    }
    at += 5 + len;
  }
  // Only the four checksum bytes may follow the final block.
  EXPECT_EQ(at + 4, d.idat.size());
  // Every 97th row is compared, 12 in all. The decoded offset counts a filter byte per row and the
  // source offset does not, so the two drift apart by one byte for each row.
  for (int y = 0; y < h; y += 97) {
    EXPECT_EQ(d.raw[(size_t)y * (w * 3 + 1)], 0);
    EXPECT_EQ(memcmp(&d.raw[(size_t)y * (w * 3 + 1) + 1], &rgb[(size_t)y * w * 3], (size_t)w * 3), 0) << y;
  }
}

TEST(CaptureWav, HeaderLayout) {
  uint8_t h[44];
  wav_header(h, 4000);
  EXPECT_EQ(memcmp(h, "RIFF", 4), 0);
  // The RIFF size leaves out its own first eight bytes: 44 + 4000 - 8 = 4036.
  EXPECT_EQ(le32(h + 4), 4036u);
  EXPECT_EQ(memcmp(h + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le32(h + 16), 16u);
  EXPECT_EQ(h[20] | h[21] << 8, 1);
  EXPECT_EQ(h[22] | h[23] << 8, 2);
  EXPECT_EQ(le32(h + 24), 48000u);
  // Bytes per second are 48000 samples * 2 channels * 2 bytes; the 4 checked next is the size of
  // one stereo sample pair.
  EXPECT_EQ(le32(h + 28), 192000u);
  EXPECT_EQ(h[32] | h[33] << 8, 4);
  EXPECT_EQ(h[34] | h[35] << 8, 16);
  EXPECT_EQ(memcmp(h + 36, "data", 4), 0);
  EXPECT_EQ(le32(h + 40), 4000u);
}

TEST(CaptureWav, SamplesPerFrameRoundCumulatively) {
  // At 48000 / 60.0988, about 798.685 samples a frame, the running totals round to 799, 1597,
  // 2396, 3195 and 3993. A frame gets the difference between its total and the one before, so the
  // fraction is carried on and not lost.
  const unsigned want[5] = {799, 798, 799, 799, 798};
  unsigned total = 0;
  for (unsigned n = 1; n <= 5; n++) {
    EXPECT_EQ(capture_samples_for_frame(n), want[n - 1]) << n;
    total += capture_samples_for_frame(n);
  }
  EXPECT_EQ(total, 3993u);
  unsigned long long sum = 0;
  for (unsigned n = 1; n <= 60099; n++) sum += capture_samples_for_frame(n);
  // Over about 1,000 seconds the sum stays within one sample of the exact value. A constant 799
  // per frame would be some 18,900 samples too long by then.
  EXPECT_NEAR((double)sum, 60099.0 * 48000.0 / 60.0988, 1.0);
}

TEST(CapturePpm, BytesFromPixels) {
  TempDir dir;
  uint32_t px[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
  testing::internal::CaptureStderr();
  // The 8 is the length of a source row in bytes, two pixels of four bytes. The top byte of each
  // pixel is dropped and the rest written as red, green, blue.
  ASSERT_TRUE(ppm_write(dir.file("a.ppm").c_str(), px, 8, 2, 2, 5, true));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(dir.file("a.ppm")),
            std::string("P6\n2 2\n255\n\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC", 23));
  EXPECT_NE(err.find("screenshot: wrote " + dir.file("a.ppm") + " (2x2) at frame 5"), std::string::npos);
}

namespace {
// The option record points at these texts.
std::string g_out, g_wav;
// Builds a record as if nothing but the two outputs had been given. Its pointers lead into g_out
// and g_wav, so they stay valid after the return, but the next call changes the texts under an
// earlier record.
CommandLineOptions options_for(const std::string& out, const std::string& wav) {
  g_out = out;
  g_wav = wav;
  CommandLineOptions o;
  memset(&o, 0, sizeof o);
  // -1 stands for no limit. The zeroes left by memset would name frame 0 instead, so these fields
  // must be set after it.
  o.capture_from = o.capture_to = o.exit_at_frame = -1;
  o.capture_every = 1;
  // An empty text becomes null, which is how an option that was not given looks.
  o.capture_out_dir = g_out.empty() ? nullptr : g_out.c_str();
  o.capture_wav_path = g_wav.empty() ? nullptr : g_wav.c_str();
  o.capture_width = 32;
  o.capture_height = 16;
  return o;
}
}  // namespace

TEST(CaptureRun, EveryAndFromSelectFrames) {
  TempDir dir;
  CommandLineOptions o = options_for(dir.file("frames"), "");
  o.capture_every = 3;
  ASSERT_TRUE(capture_setup(&o));
  EXPECT_TRUE(capture_active());
  std::vector<unsigned> due;
  for (unsigned n = 0; n <= 10; n++)
    if (capture_frame_due(n)) due.push_back(n);
  // Without a start bound the steps are counted from frame 1, so 1, 4, 7 and 10 are due and frame
  // 0 is not.
  EXPECT_EQ(due, (std::vector<unsigned>{1, 4, 7, 10}));
  capture_finish();
  o.capture_every = 1;  // every frame, frame 0 of a paused start too
  ASSERT_TRUE(capture_setup(&o));
  EXPECT_TRUE(capture_frame_due(0));
  EXPECT_TRUE(capture_frame_due(1));
  capture_finish();
  o.capture_every = 3;
  o.capture_from = 10;
  o.capture_to = 16;
  ASSERT_TRUE(capture_setup(&o));
  due.clear();
  for (unsigned n = 1; n <= 30; n++)
    if (capture_frame_due(n)) due.push_back(n);
  // With a start bound the steps count from that frame: 10, 13, 16. The end bound is inclusive,
  // and later frames are not due although the loop runs to 30.
  EXPECT_EQ(due, (std::vector<unsigned>{10, 13, 16}));
  testing::internal::CaptureStderr();
  capture_finish();
  testing::internal::GetCapturedStderr();
}

TEST(CaptureRun, WritesScaledFramesAndWav) {
  TempDir dir;
  CommandLineOptions o = options_for(dir.file("frames"), dir.file("out.wav"));
  ASSERT_TRUE(capture_setup(&o));
  // capture_setup returns true even when an output cannot be opened, so its result alone does not
  // show that the files are ready.
  ASSERT_FALSE(capture_failed());
  // A 4x2 picture drawn into the right half of the 32x16 canvas.
  uint32_t px[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x010203, 0x040506, 0x070809, 0x0A0B0C};
  // After the pixels come the source row length in bytes (16), the source size 4x2, the target
  // rectangle at 16,0 of size 16x16, and the frame number. Each source pixel therefore covers 4x8
  // canvas pixels: x 20, y 7 is column 1 of row 0, the green one.
  capture_write_frame(px, 16, 4, 2, 16, 0, 16, 16, 1);
  EXPECT_EQ(capture_frames_written(), 1u);
  std::string png = read_text(dir.file("frames/frame_000001.png"));
  DecodedPng d = decode_png(std::vector<uint8_t>(png.begin(), png.end()));
  ASSERT_EQ(d.width, 32u);
  ASSERT_EQ(d.height, 16u);
  // Each decoded row is 97 bytes, a filter byte and 32 * 3 colour bytes; the extra 1 steps over
  // the filter byte.
  auto at = [&](int x, int y) {
    const uint8_t* p = &d.raw[(size_t)y * (32 * 3 + 1) + 1 + (size_t)x * 3];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(at(0, 0), 0u);  // left half black
  EXPECT_EQ(at(16, 0), 0xFF0000u);
  EXPECT_EQ(at(20, 7), 0x00FF00u);
  EXPECT_EQ(at(31, 7), 0xFFFFFFu);
  EXPECT_EQ(at(16, 8), 0x010203u);
  EXPECT_EQ(at(31, 15), 0x0A0B0Cu);
  // No pixels: recorded as a failure.
  testing::internal::CaptureStderr();
  capture_write_frame(nullptr, 0, 0, 0, 0, 0, 0, 0, 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "capture: no presented pixels for frame 2\n");
  EXPECT_TRUE(capture_failed());
  int16_t frames[6] = {1, -1, 2, -2, 3, -3};
  // The 3 counts stereo pairs, so six 16-bit values, 12 bytes, are written.
  capture_write_audio(frames, 3, 1);
  testing::internal::CaptureStderr();
  capture_finish();
  err = testing::internal::GetCapturedStderr();
  // The frame without pixels is not counted: one frame written, though two were handed over.
  EXPECT_EQ(err, "capture: 1 frames written, 3 audio samples, present size 32x16\n");
  std::string wav = read_text(dir.file("out.wav"));
  ASSERT_EQ(wav.size(), 44u + 12);
  EXPECT_EQ(le32((const uint8_t*)wav.data() + 40), 12u);
  // WAV samples are little-endian, so comparing them with the array in memory relies on a
  // little-endian host.
  EXPECT_EQ(memcmp(wav.data() + 44, frames, 12), 0);
}

// A frame is written where its name leads, as an open for writing does: a
// link there is written through (the file it leads to made when missing) and
// stays a link. A frame that cannot be written (a full device, a folder or a
// FIFO nobody reads at its name) is told and fails the capture, without
// waiting on the FIFO.
TEST(CaptureRun, FramesAreWrittenThroughTheirNames) {
  TempDir dir;
  mkdir(dir.file("elsewhere").c_str(), 0755);
  write_text(dir.file("elsewhere/old.png"), "an older file");
  struct Case {
    const char* what;
    std::function<void(const std::string& name)> plant;
    const char* lands;  // the file that holds the frame, or null when it fails
  };
  const Case cases[] = {
      {"a link to a file", [&](const std::string& n) { symlink(dir.file("elsewhere/old.png").c_str(), n.c_str()); },
       "elsewhere/old.png"},
      {"a link to a file not made yet",
       [&](const std::string& n) { symlink(dir.file("elsewhere/new.png").c_str(), n.c_str()); }, "elsewhere/new.png"},
      {"a link to a full device", [](const std::string& n) { symlink("/dev/full", n.c_str()); }, nullptr},
      {"a folder", [](const std::string& n) { mkdir(n.c_str(), 0755); }, nullptr},
      {"a FIFO", [](const std::string& n) { mkfifo(n.c_str(), 0644); }, nullptr},
  };
  uint32_t px[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps frame_000001.png free for the next thing to be planted
    // there.
    const std::string frames = dir.file("frames" + std::to_string(at++));
    CommandLineOptions o = options_for(frames, "");
    ASSERT_TRUE(capture_setup(&o));
    const std::string name = frames + "/frame_000001.png";
    // Planting must come after capture_setup, which makes the frames folder, and before the write
    // that meets the planted name.
    c.plant(name);
    testing::internal::CaptureStderr();
    capture_write_frame(px, 8, 2, 2, 0, 0, 0, 0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.lands) {
      EXPECT_EQ(err, "");
      EXPECT_FALSE(capture_failed());
      // The second case also expects 1, so the count starts again with each capture.
      EXPECT_EQ(capture_frames_written(), 1u);
      struct stat st;
      // lstat looks at the name itself; stat would follow the link and report the file behind it.
      EXPECT_TRUE(lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link stays";
      const std::string png = read_text(dir.file(c.lands));
      // The width is that of the 32-pixel canvas from options_for, not of the 2x2 source.
      EXPECT_EQ(decode_png(std::vector<uint8_t>(png.begin(), png.end())).width, 32u);
    } else {
      EXPECT_EQ(err, "capture: failed to write frame '" + name + "'\n");
      EXPECT_TRUE(capture_failed());
      EXPECT_EQ(capture_frames_written(), 0u);
    }
    testing::internal::CaptureStderr();
    capture_finish();
    testing::internal::GetCapturedStderr();
  }
}

TEST(CaptureRun, SetupFailures) {
  TempDir dir;
  write_text(dir.file("plainfile"), "x");
  CommandLineOptions o = options_for(dir.file("plainfile"), dir.file("nodir/x.wav"));
  testing::internal::CaptureStderr();
  // True here means that a capture was asked for, and capture_failed tells that it went wrong.
  // Both messages are expected, so a bad frame folder does not keep the WAV from being tried.
  EXPECT_TRUE(capture_setup(&o));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(capture_failed());
  EXPECT_NE(err.find("capture: cannot create frame directory '" + dir.file("plainfile") + "'"), std::string::npos);
  EXPECT_NE(err.find("capture: cannot start WAV '" + dir.file("nodir/x.wav") + "'"), std::string::npos);
}

TEST(CaptureRun, NotHeadlessWithoutOutputs) {
  // With no option given, outputs can still come from the environment, so a variable set in the
  // developer's shell could turn capture on here.
  unsetenv("LUMENFORGE_CAPTURE_OUT");
  unsetenv("LUMENFORGE_CAPTURE_WAV");
  CommandLineOptions o = options_for("", "");
  EXPECT_FALSE(capture_setup(&o));
  EXPECT_FALSE(capture_active());
  EXPECT_FALSE(capture_frame_due(1));
}

// A title that names its own prefix reaches the capture switches with it; a
// relative path names a file in the working folder, taken as given.
TEST(CaptureRun, TheTitlesPrefixNamesTheOutputsToo) {
  unsetenv("LUMENFORGE_CAPTURE_OUT");
  unsetenv("LUMENFORGE_CAPTURE_WAV");
  DesktopDescriptor d{};
  d.env_prefix = "SWS";
  desktop_set_descriptor(&d);
  TempDir dir;
  setenv("SWS_CAPTURE_OUT", "frames", 1);
  setenv("SWS_CAPTURE_WAV", "sound.wav", 1);
  {
    // Setup, writing and finish all run while the temporary folder is the working one, because
    // relative names are resolved there. The checks after the block use full paths.
    ScopedChdir in(dir.path());
    CommandLineOptions o = options_for("", "");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(capture_setup(&o));
    EXPECT_TRUE(capture_active());
    EXPECT_FALSE(capture_failed());
    capture_finish();
    testing::internal::GetCapturedStderr();
  }
  // The variable keeps its relative text; it is not rewritten to a full path.
  EXPECT_EQ(std::string(getenv("SWS_CAPTURE_OUT")), "frames");
  struct stat st;
  EXPECT_EQ(stat(dir.file("frames").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // No audio was handed over, so the file is just its 44-byte header.
  EXPECT_EQ(read_text(dir.file("sound.wav")).size(), 44u);
  unsetenv("SWS_CAPTURE_OUT");
  unsetenv("SWS_CAPTURE_WAV");
  // The descriptor is process-wide and d is a local, so it is withdrawn before d goes out of scope
  // and before another test could see its prefix.
  desktop_set_descriptor(nullptr);
}

TEST(InputFile, EntriesApplyInFrameOrder) {
  TempDir dir;
  // The lines are out of order on purpose, and two are to be skipped: one names pad 9, one has no
  // frame number at its start. Without a prefix an entry is for pad 1, and "-" releases all its
  // buttons.
  write_text(dir.file("in.txt"),
             "# comment\n"
             "120 2: A+B\n"
             "  10 start  # press start\n"
             "30 -\n"
             "50 9:A\n"
             "x 5 up\n"
             "200 2:-\n"
             "60 1:UP down\tbogus\n"
             "18446744073709551626 1:A\n");  // 2^64 + 10: past every frame, not frame 10
  ASSERT_TRUE(input_file_load(dir.file("in.txt").c_str()));
  EXPECT_TRUE(input_file_active());
  EXPECT_EQ(input_file_pads(9), 0u);
  EXPECT_EQ(input_file_pads(10), 0x8u);
  EXPECT_EQ(input_file_pads(29), 0x8u);
  EXPECT_EQ(input_file_pads(50), 0u);  // the 9: line was skipped, the 30 line cleared
  // A tab separates buttons as well as a blank does, and the unknown word is dropped without
  // losing UP and DOWN from the same line.
  EXPECT_EQ(input_file_pads(60), 0x30u);
  // Each pad takes 12 bits, so pad 2 starts at bit 12. Its entry leaves pad 1 alone, which still
  // holds the 0x30 from frame 60.
  EXPECT_EQ(input_file_pads(120), (0x101u << 12) | 0x30u);
  // The index counts from 0 while the file counts from 1: index 1 is the pad written as "2:".
  EXPECT_EQ(input_file_pad(1, 150), 0x101u);
  EXPECT_EQ(input_file_pad(1, 200), 0u);
  EXPECT_EQ(input_file_pad(4, 200), 0u);
  input_file_free();
  EXPECT_FALSE(input_file_load(dir.file("missing.txt").c_str()));
  // A script of any size is read: a line past 64 MiB (the gap before it
  // sparse, read as empty lines) still applies.
  {
    FILE* f = fopen(dir.file("big.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("10 A\n", f);
    ASSERT_EQ(fseek(f, (65l << 20), SEEK_SET), 0);
    // The leading newline ends the long run of zero bytes left by the seek, so "20 B" starts a
    // line of its own.
    fputs("\n20 B\n", f);
    fclose(f);
  }
  ASSERT_TRUE(input_file_load(dir.file("big.txt").c_str()));
  EXPECT_EQ(input_file_pads(10), 0x100u);
  // An entry replaces the pad's buttons and does not add to them: A from frame 10 is gone.
  EXPECT_EQ(input_file_pads(20), 0x1u);
  input_file_free();
}
