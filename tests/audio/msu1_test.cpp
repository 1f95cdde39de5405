// MSU-1 packs on disk: register reads, track headers and loops, pack
// detection in a directory, the data file, the ROM-path base and the state record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/msu1.h"

namespace {

struct PackDir {
  std::string dir;
  PackDir() {
    const char* t = std::getenv("TMPDIR");
    char tmpl[512];
    std::snprintf(tmpl, sizeof tmpl, "%s/msu1-test-XXXXXX", t && *t ? t : "/tmp");
    char* d = mkdtemp(tmpl);
    dir = d ? d : "";
  }
  ~PackDir() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (!dir.empty()) (void)std::system(cmd.c_str());
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // A track of stereo frames (left = v, right = -v), optionally with the "MSU1" header.
  void track(const std::string& name, const std::vector<int16_t>& frames, bool header, uint32_t loop = 0) const {
    FILE* f = std::fopen(path(name).c_str(), "wb");
    ASSERT_TRUE(f);
    if (header) {
      std::fwrite("MSU1", 1, 4, f);
      uint8_t lp[4] = {uint8_t(loop), uint8_t(loop >> 8), uint8_t(loop >> 16), uint8_t(loop >> 24)};
      std::fwrite(lp, 1, 4, f);
    }
    for (int16_t v : frames) {
      int16_t lr[2] = {v, int16_t(-v)};
      std::fwrite(lr, 2, 2, f);
    }
    std::fclose(f);
  }
  void file(const std::string& name, const std::string& bytes) const {
    FILE* f = std::fopen(path(name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

// Every test leaves the MSU-1 disabled again (it is process-wide).
class Msu1 : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("LUMENFORGE_MSU1");
    msu1_init();
  }
};

void init_with(const std::string& value) {
  setenv("LUMENFORGE_MSU1", value.c_str(), 1);
  msu1_init();
  unsetenv("LUMENFORGE_MSU1");
}

void select_and_play(uint16_t track, bool repeat) {
  msu1_write(0x2004, uint8_t(track));
  msu1_write(0x2005, uint8_t(track >> 8));
  msu1_write(0x2006, 255);
  msu1_write(0x2007, uint8_t(1 | (repeat ? 2 : 0)));
}

std::vector<int> mix_left(int frames) {
  std::vector<int16_t> out(size_t(frames) * 2, 0);
  msu1_mix_audio(out.data(), frames);
  std::vector<int> left;
  for (int k = 0; k < frames; k++) left.push_back(out[2 * k]);
  return left;
}

TEST_F(Msu1, DisabledWithoutVariable) {
  unsetenv("LUMENFORGE_MSU1");
  msu1_init();
  EXPECT_FALSE(msu1_active());
}

TEST_F(Msu1, IdentityAndMissingTrackStatus) {
  PackDir p;
  init_with(p.path("game"));
  ASSERT_TRUE(msu1_active());
  const char id[] = "S-MSU1";
  for (int k = 0; k < 6; k++) EXPECT_EQ(msu1_read(uint16_t(0x2002 + k)), uint8_t(id[k]));
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  select_and_play(7, false);  // game-7.pcm does not exist
  EXPECT_FALSE(msu1_playing());
  EXPECT_EQ(msu1_read(0x2000), 0x09);  // revision 1 + error
}

// A file that starts with "MSU1" but ends inside its 8-byte header has no
// samples: the track errs instead of playing the header as a frame.
TEST_F(Msu1, AHeaderCutShortIsAnUnreadableTrack) {
  PackDir p;
  p.file("game-3.pcm", "MSU1\x10\x00");
  p.file("game-4.pcm", "MSUX\x10\x00");
  init_with(p.path("game"));
  select_and_play(3, false);
  EXPECT_FALSE(msu1_playing());
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  select_and_play(4, false);  // no header: its first four bytes are a frame
  EXPECT_TRUE(msu1_playing());
}

// Setting the MSU-1 up again clears its whole block: a track resolver
// installed before is no longer asked.
TEST_F(Msu1, InitClearsAnInstalledResolver) {
  PackDir p;
  p.track("game-2.pcm", {100, 200}, true);
  static int asked = 0;
  asked = 0;
  msu1_set_track_resolver(
      [](void*, unsigned, char* out, size_t size) {
        asked++;
        std::snprintf(out, size, "%s", "/nonexistent/track.pcm");
        return true;
      },
      nullptr);
  init_with(p.path("game"));
  select_and_play(2, false);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(msu1_playing());
}

TEST_F(Msu1, TrackPlaybackAndLoops) {
  struct Case {
    bool header;
    uint32_t loop;
    bool repeat;
    std::vector<int> expect;
  };
  const Case cases[] = {
      {false, 0, true, {100, 200, 300, 400, 100, 200, 300, 400, 100, 200}},  // no header: loops to frame 0
      {true, 2, true, {100, 200, 300, 400, 300, 400, 300, 400, 300, 400}},   // loop point 2
      {true, 0, false, {100, 200, 300, 400, 0, 0, 0, 0, 0, 0}},             // no repeat: stops
      {true, 9, true, {100, 200, 300, 400, 0, 0, 0, 0, 0, 0}},              // loop beyond the end: stops
  };
  audio_set_output_rate(44100);  // one track frame per output frame
  for (const Case& c : cases) {
    PackDir p;
    p.track("game-1.pcm", {100, 200, 300, 400}, c.header, c.loop);
    init_with(p.path("game"));
    select_and_play(1, c.repeat);
    ASSERT_TRUE(msu1_playing());
    // Device blocks of two frames (a call wraps at most once).
    std::vector<int> got;
    for (int b = 0; b < 5; b++) {
      std::vector<int> part = mix_left(2);
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, c.expect) << "header " << c.header << " loop " << c.loop << " repeat " << c.repeat;
    if (c.expect.back() == 0) {
      EXPECT_FALSE(msu1_playing());
    }
  }
  audio_set_output_rate(32040);
}

// At 11,025 Hz each output frame steps four track frames. A device block of
// two frames steps eight while its buffer holds six: the next block goes on
// two frames further, so the track keeps its pace across the blocks.
TEST_F(Msu1, LowOutputRatesKeepThePaceAcrossBlocks) {
  PackDir p;
  std::vector<int16_t> frames;
  for (int k = 0; k < 40; k++) frames.push_back(int16_t(10 * (k + 1)));
  p.track("game-1.pcm", frames, false);
  init_with(p.path("game"));
  audio_set_output_rate(11025);
  select_and_play(1, false);
  std::vector<int> got, want;
  for (int b = 0; b < 4; b++) {
    std::vector<int> part = mix_left(2);
    got.insert(got.end(), part.begin(), part.end());
  }
  for (int j = 0; j < 8; j++) want.push_back(10 * (4 * j + 1));
  EXPECT_EQ(got, want);
  audio_set_output_rate(32040);
}

TEST_F(Msu1, VolumeScalesAndClamps) {
  PackDir p;
  p.track("t-1.pcm", {20000, 20000, 20000, 20000}, false);
  init_with(p.path("t"));
  audio_set_output_rate(44100);
  select_and_play(1, true);
  msu1_write(0x2006, 128);
  std::vector<int16_t> out(8, 0);
  out[0] = 30000;  // the mix clamps to 16 bits
  msu1_mix_audio(out.data(), 4);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[2], 128 * 20000 / 255);
  EXPECT_EQ(out[3], -(128 * 20000 / 255));
  audio_set_output_rate(32040);
}

TEST_F(Msu1, FindsPackWithMostTracks) {
  PackDir p;
  p.track("game-1.pcm", {1}, false);
  p.track("game-2.pcm", {1}, false);
  p.track("intro-1.pcm", {1}, false);
  p.file("notes.txt", "x");
  p.file("-1.pcm", "x");  // no prefix
  init_with(p.dir + "/");
  EXPECT_EQ(std::string(msu1_base()), p.dir + "/game");
}

TEST_F(Msu1, DataFileSeekAndRead) {
  PackDir p;
  p.file("pack.msu", "ABCDEFGH");
  init_with(p.path("pack.msu"));  // naming the .msu file directly
  EXPECT_EQ(std::string(msu1_base()), p.path("pack"));
  EXPECT_EQ(msu1_read(0x2001), 'A');
  EXPECT_EQ(msu1_read(0x2001), 'B');
  msu1_write(0x2000, 5);
  msu1_write(0x2001, 0);
  msu1_write(0x2002, 0);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 'F');
  msu1_write(0x2000, 8);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 0);  // past the end
  // A pack without a data file reads zeros.
  PackDir q;
  init_with(q.path("none"));
  EXPECT_EQ(msu1_read(0x2001), 0);
}

TEST_F(Msu1, AutoBaseComesFromRomPath) {
  struct Case {
    const char* value;
    const char* rom;
    const char* base;
  };
  const Case cases[] = {
      {"auto", "/games/starward.sfc", "/games/starward"},
      {"ON", "/games/v1.2/rom", "/games/v1.2/rom"},  // a dot before the last slash is no extension
      {"true", "C:\\roms\\game.smc", "C:\\roms\\game"},
  };
  for (const Case& c : cases) {
    init_with(c.value);
    EXPECT_FALSE(msu1_active());
    msu1_set_rom_path(c.rom);
    EXPECT_TRUE(msu1_active());
    EXPECT_EQ(std::string(msu1_base()), c.base);
  }
}

TEST_F(Msu1, StateRecordValidation) {
  PackDir p;
  p.track("s-3.pcm", {1, 2, 3, 4, 5, 6, 7, 8}, true, 2);
  init_with(p.path("s"));
  audio_set_output_rate(44100);
  select_and_play(3, true);
  mix_left(5);
  uint8_t rec[MSU1_STATE_SIZE];
  msu1_state_capture(rec);
  EXPECT_EQ(0, std::memcmp(rec, "MSUP", 4));
  EXPECT_TRUE(msu1_state_valid(rec));
  uint8_t bad[MSU1_STATE_SIZE];
  std::memcpy(bad, rec, sizeof bad);
  bad[5] = 2;  // playing without a selected track
  EXPECT_FALSE(msu1_state_valid(bad));
  std::memcpy(bad, rec, sizeof bad);
  bad[12] = 1;  // reserved byte
  EXPECT_FALSE(msu1_state_valid(bad));
  std::memcpy(bad, rec, sizeof bad);
  double frac = 1.5;
  std::memcpy(bad + 24, &frac, 8);
  EXPECT_FALSE(msu1_state_valid(bad));
  // Applying the record resumes at its position.
  mix_left(2);
  ASSERT_TRUE(msu1_state_apply(rec));
  EXPECT_EQ(mix_left(3), (std::vector<int>{6, 7, 8}));
  audio_set_output_rate(32040);
}

}  // namespace
