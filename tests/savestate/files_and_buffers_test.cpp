// Save-state files, the size bound, the envelope, snapshot buffers and the
// machine snapshot record's checks.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/base/file_system_ops.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/state/snapshot_buffer.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/machine/saves_link.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "savestate_support.h"
#include "support/child_process.h"
#include "support/testdata.h"

using namespace sstest;

namespace {

std::string temp_dir() {
  char tmpl[] = "/tmp/savestate_test_XXXXXX";
  const char* d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  return d ? d : "/tmp";
}

class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    boot(busy_rom());
    run_frames(30);
  }
  void TearDown() override { shutdown(); }
};

TEST_F(Machine, MeasureMatchesWriteAndTheBoundCoversTheTitlesState) {
  const uint64_t need = save_state_serialize(nullptr, 0);
  std::vector<uint8_t> buf(need);
  EXPECT_EQ(save_state_serialize(buf.data(), need), need);
  EXPECT_EQ(save_state_serialize(buf.data(), need - 1), 0u);
  uint32_t v = 0;
  const size_t plain = save_state_version(&v);
  EXPECT_EQ(v, 15u);
  // The title's block: "BFS1", the stored machine snapshot and "PJR2".
  EXPECT_GT(need, plain + 16 + machine_snapshot_stored_size() + GUARDED_ENVELOPE_OVERHEAD);
  EXPECT_GE(save_state_size_bound(), need);
  // The bound is the machine's, the title's block as measured and the
  // envelope's 52 bytes.
  GameInfo bare = *g_game_info;
  bare.state_envelope_name = nullptr;
  GameInfo* title = g_game_info;
  game_info_bind(&bare);
  const uint64_t stream = save_state_serialize(nullptr, 0);
  game_info_bind(title);
  EXPECT_EQ(save_state_size_bound(), SAVE_STATE_BASE_BOUND + (stream - plain) + GUARDED_ENVELOPE_OVERHEAD);
  std::vector<uint8_t> by_bound(static_cast<size_t>(save_state_size_bound()));
  EXPECT_EQ(save_state_serialize(by_bound.data(), by_bound.size()), need);
}

TEST_F(Machine, FilesRoundTripAndAFailedWriteKeepsThePreviousFile) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/slot1.state";
  ASSERT_TRUE(save_state_write_file(path.c_str())) << save_state_last_error();
  const std::vector<uint8_t> first = save();
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), first.size());
  EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0) << "the temporary file is left behind";
  run_frames(20);
  // The write cannot complete (the new file cannot be moved into place): it
  // fails and the earlier state stays whole.
  FileSystemOps no_rename = {};
  no_rename.rename = [](void*, const char*, const char*) { return errno = EIO, -1; };
  file_system_set_ops(&no_rename);
  EXPECT_FALSE(save_state_write_file(path.c_str()));
  file_system_set_ops(nullptr);
  const uint32_t now = fingerprint();
  ASSERT_TRUE(save_state_read_file(path.c_str())) << save_state_last_error();
  EXPECT_TRUE(save() == first) << "the file holds the first state";
  EXPECT_NE(fingerprint(), now);
  EXPECT_FALSE(save_state_write_file((dir + "/no/such/folder/x.state").c_str()));
  EXPECT_FALSE(save_state_read_file((dir + "/missing.state").c_str()));
  // Sizes refused before parsing: empty, and one byte over 16 MiB.
  const uint32_t before = fingerprint();
  for (long size : {0L, long(SAVE_STATE_MAX_BYTES) + 1}) {
    const std::string p = dir + "/size.state";
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(truncate(p.c_str(), size), 0);
    EXPECT_FALSE(save_state_read_file(p.c_str())) << size;
    EXPECT_STRNE(save_state_last_error(), "");
    remove(p.c_str());
  }
  EXPECT_EQ(fingerprint(), before);
  remove(path.c_str());
  rmdir(dir.c_str());
}

// The snapshot keeps the CPU record's bytes as they stand: a status byte that
// compiled code left behind the flag bytes comes back as it was, and the flag
// bytes, which decide, still pack to the status of the moment.
TEST_F(Machine, SnapshotKeepsTheCpuRecordAsItStands) {
  auto rec = std::make_unique<MachineSnapshot>();
  const uint8_t packed = cpu_state_pack_p(&g_cpu);
  const uint8_t behind = (uint8_t)(packed ^ 0x83);  // n, z and c left behind by compiled code
  g_cpu.P = behind;
  machine_snapshot_capture(rec.get());
  g_cpu.P = 0;
  machine_snapshot_restore(rec.get());
  EXPECT_EQ(g_cpu.P, behind);
  EXPECT_EQ(cpu_state_pack_p(&g_cpu), packed);
}

TEST_F(Machine, PlainStreamFilesForAGameWithoutEnvelope) {
  GameInfo plain = *g_game_info;
  plain.state_envelope_name = nullptr;
  plain.state_accept = nullptr;
  GameInfo* title = g_game_info;
  game_info_bind(&plain);
  const std::string dir = temp_dir();
  const std::string path = dir + "/plain.state";
  ASSERT_TRUE(save_state_write_file(path.c_str()));
  const std::vector<uint8_t> mem = save();
  EXPECT_EQ(memcmp(mem.data(), "SLTR", 4), 0);
  EXPECT_EQ(get_u32_le(mem.data() + 4), 15u);
  run_frames(10);
  ASSERT_TRUE(save_state_read_file(path.c_str())) << save_state_last_error();
  EXPECT_TRUE(save() == mem);
  // The title's state of the same machine is this stream in a version 1
  // envelope of 52 bytes; it is refused where no envelope is expected.
  game_info_bind(title);
  const std::vector<uint8_t> enveloped = save();
  ASSERT_EQ(enveloped.size(), mem.size() + GUARDED_ENVELOPE_OVERHEAD);
  EXPECT_EQ(memcmp(enveloped.data(), "RSGUARD\x01", 8), 0);
  EXPECT_EQ(memcmp(enveloped.data() + GUARDED_ENVELOPE_HEAD, mem.data(), mem.size()), 0);
  game_info_bind(&plain);
  EXPECT_FALSE(save_state_deserialize(enveloped.data(), enveloped.size()));
  // The unwritable path prints its message and fails.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(save_state_write_file((dir + "/no/such/x.state").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed fopen for save: "), std::string::npos);
  // So does an empty path, which no file can take.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(save_state_write_file(""));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed fopen for save: \n");
  game_info_bind(title);
  remove(path.c_str());
  rmdir(dir.c_str());
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A state file is written where opening it for writing would write it, in
// both stream forms: one the user made read-only (in a folder anyone may
// write) is left as it is and the save fails, and a replaced one keeps its
// mode. Only the plain form says why.
TEST_F(Machine, StateFilesAreWrittenOnlyWhereTheyMayBeWritten) {
  GameInfo* title = g_game_info;
  GameInfo plain = *title;
  plain.state_envelope_name = nullptr;
  const std::string dir = temp_dir();
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const mode_t mask = umask(022);
  for (GameInfo* gi : {title, &plain}) {
    game_info_bind(gi);
    const bool enveloped = gi == title;
    const std::string path = dir + (enveloped ? "/title.state" : "/plain.state");
    ASSERT_TRUE(save_state_write_file(path.c_str())) << save_state_last_error();
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    run_frames(5);
    ASSERT_TRUE(save_state_write_file(path.c_str())) << save_state_last_error();
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's mode, enveloped " << enveloped;
    const std::string before = file_bytes(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    run_frames(5);
    // A save by another user than root, who may write any file.
    auto save_as_nobody = [&] {
      return child_process::run([&] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
          return std::vector<std::string>{"still root"};
        const bool saved = save_state_write_file(path.c_str());
        fflush(stdout);
        return std::vector<std::string>{saved ? "saved" : "refused"};
      });
    };
    testing::internal::CaptureStdout();
    const std::vector<std::string> result = save_as_nobody();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), enveloped ? "" : "Failed fopen for save: " + path + "\n");
    EXPECT_EQ(result, std::vector<std::string>{"refused"}) << "enveloped " << enveloped;
    EXPECT_TRUE(file_bytes(path) == before) << "the read-only file was replaced, enveloped " << enveloped;
    // A state file that may be written, in a folder that may not: written in place.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    testing::internal::CaptureStdout();
    const std::vector<std::string> in_place = save_as_nobody();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    EXPECT_EQ(in_place, std::vector<std::string>{"saved"}) << "enveloped " << enveloped;
    EXPECT_FALSE(file_bytes(path) == before) << "enveloped " << enveloped;
    remove(path.c_str());
  }
  umask(mask);
  game_info_bind(title);
  rmdir(dir.c_str());
}

// A plain state file that cannot be opened says so; one whose bytes cannot
// be written, synced or put in place is a write error. Either way the save
// fails and the previous file stays.
TEST_F(Machine, PlainStateFileTellsAFailedOpenFromAFailedWrite) {
  GameInfo* title = g_game_info;
  GameInfo plain = *title;
  plain.state_envelope_name = nullptr;
  game_info_bind(&plain);
  const std::string dir = temp_dir();
  const std::string path = dir + "/plain.state";
  ASSERT_TRUE(save_state_write_file(path.c_str())) << save_state_last_error();
  const std::string before = file_bytes(path);
  run_frames(5);
  const struct {
    const char* what;
    void (*fail)(FileSystemOps*);
    const char* message;
  } cases[] = {
      {"open", [](FileSystemOps* o) { o->open = [](void*, const char*, int, mode_t) { return errno = EACCES, -1; }; },
       "Failed fopen for save: "},
      {"write",
       [](FileSystemOps* o) { o->write = [](void*, int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; }; },
       "Save write error: "},
      {"fsync", [](FileSystemOps* o) { o->fsync = [](void*, int) { return errno = EIO, -1; }; }, "Save write error: "},
      {"rename", [](FileSystemOps* o) { o->rename = [](void*, const char*, const char*) { return errno = EIO, -1; }; },
       "Save write error: "},
  };
  for (const auto& c : cases) {
    FileSystemOps ops = {};
    c.fail(&ops);
    file_system_set_ops(&ops);
    testing::internal::CaptureStdout();
    const bool saved = save_state_write_file(path.c_str());
    file_system_set_ops(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message + path + "\n") << c.what;
    EXPECT_FALSE(saved) << c.what;
    EXPECT_TRUE(file_bytes(path) == before) << c.what;
  }
  game_info_bind(title);
  remove(path.c_str());
  rmdir(dir.c_str());
}

TEST_F(Machine, FilterAndGameChecksRefuse) {
  const std::vector<uint8_t> state = save();
  GameInfo gi = *g_game_info;
  GameInfo* title = g_game_info;
  const struct {
    const char* what;
    void (*edit)(GameInfo*);
  } cases[] = {
      {"filter", [](GameInfo* g) { g->state_file_filter = [] { return 0; }; }},
      {"minimum version", [](GameInfo* g) { g->min_state_version = 16; }},
      {"game check", [](GameInfo* g) { g->state_accept = [](const uint8_t*, size_t, uint32_t) { return 0; }; }},
  };
  for (const auto& c : cases) {
    const uint32_t before = fingerprint();
    GameInfo edited = gi;
    c.edit(&edited);
    game_info_bind(&edited);
    EXPECT_FALSE(save_state_deserialize(state.data(), state.size())) << c.what;
    game_info_bind(title);
    EXPECT_EQ(fingerprint(), before) << c.what;
  }
}

// A loaded state is told to the saves layer (the replay) before the title's
// after-load step runs, so that whatever the title does then already sees it.
std::string g_load_order;
void (*g_title_after_load)(uint32_t) = nullptr;

TEST_F(Machine, SavesLayerHearsOfALoadBeforeTheTitle) {
  const std::vector<uint8_t> state = save();
  GameInfo* title = g_game_info;
  GameInfo edited = *title;
  g_title_after_load = title->after_state_load;
  edited.after_state_load = [](uint32_t version) {
    g_load_order += "title ";
    if (g_title_after_load) g_title_after_load(version);
  };
  const MachineSavesLink before = g_machine.seams.saves;
  MachineSavesLink link{};
  link.state_loaded = [](void*) { g_load_order += "saves "; };
  machine_set_saves_link(&link);
  game_info_bind(&edited);
  g_load_order.clear();
  EXPECT_TRUE(save_state_deserialize(state.data(), state.size())) << save_state_last_error();
  game_info_bind(title);
  machine_set_saves_link(&before);
  EXPECT_EQ(g_load_order, "saves title ");
}

TEST_F(Machine, SnapshotBufferEdges) {
  const uint64_t a = save_state_serialize(nullptr, 0);
  std::vector<uint8_t> buf(size_t(a + SNAPSHOT_BUFFER_TAIL));
  EXPECT_EQ(snapshot_buffer_save(buf.data(), buf.size() - 1), 0u);
  ASSERT_EQ(snapshot_buffer_save(buf.data(), buf.size()), buf.size());
  const uint64_t resets = machine_reset_count();
  run_frames(5);
  ASSERT_TRUE(snapshot_buffer_load(buf.data(), buf.size()));
  EXPECT_EQ(machine_reset_count(), resets);
  // The last record with version 7 is refused; so are buffers too short.
  std::vector<uint8_t> bad = buf;
  put_u32_le(&bad[bad.size() - MACHINE_SNAPSHOT_BYTES + 4], 7);
  EXPECT_FALSE(snapshot_buffer_load(bad.data(), bad.size()));
  EXPECT_FALSE(snapshot_buffer_load(buf.data(), SNAPSHOT_BUFFER_TAIL));
  // A game block length beyond the buffer.
  bad = buf;
  put_u32_le(&bad[bad.size() - SNAPSHOT_BUFFER_TAIL], uint32_t(bad.size()));
  EXPECT_FALSE(snapshot_buffer_load(bad.data(), bad.size()));
  // A game block without the game's loader is refused before anything loads.
  std::vector<uint8_t> with_block(buf.begin(), buf.begin() + a);
  with_block.insert(with_block.end(), {1, 2, 3});
  uint8_t word[4];
  put_u32_le(word, 3);
  with_block.insert(with_block.end(), word, word + 4);
  with_block.insert(with_block.end(), buf.end() - MACHINE_SNAPSHOT_BYTES, buf.end());
  const uint32_t before = fingerprint();
  EXPECT_FALSE(snapshot_buffer_load(with_block.data(), with_block.size()));
  EXPECT_EQ(fingerprint(), before);
  EXPECT_EQ(snapshot_buffer_capacity_for(MACHINE_SNAPSHOT_BYTES - 1), 0u);
  EXPECT_EQ(snapshot_buffer_capacity_for(MACHINE_SNAPSHOT_BYTES + 10), 10u);
}

// The WRAM offset that the title's state check relies on points at WRAM in
// the stream, and the measured length ends where the title's block begins.
TEST_F(Machine, WramOffsetAndMachineLength) {
  const std::vector<uint8_t> state = save();
  const std::vector<uint8_t> p = payload_of(state);
  uint32_t v = 0;
  uint64_t at = 0;
  const size_t len = save_state_wram_offset(&v, &at);
  ASSERT_GT(len, 0u);
  ASSERT_LE(at + SNES_WRAM_SIZE, len);
  EXPECT_EQ(memcmp(&p[size_t(at)], g_snes->ram, SNES_WRAM_SIZE), 0);
  EXPECT_EQ(get_u32_le(&p[len]), 0x31534642u) << "BFS1 follows the machine's sections";
}

// A game's own snapshot block travels between the save state and the record.
std::vector<uint8_t> g_block_seen;
TEST_F(Machine, SnapshotBufferCarriesTheGamesBlock) {
  GameInfo gi = *g_game_info;
  GameInfo* title = g_game_info;
  gi.snapshot_extra_save = [](uint8_t* b, size_t cap) -> size_t {
    if (cap < 5) return 0;
    memcpy(b, "BLOCK", 5);
    return 5;
  };
  gi.snapshot_extra_load = [](const uint8_t* b, size_t n) {
    g_block_seen.assign(b, b + n);
    return 1;
  };
  game_info_bind(&gi);
  std::vector<uint8_t> buf(size_t(save_state_size_bound() + SNAPSHOT_BUFFER_TAIL + 5));
  const uint64_t n = snapshot_buffer_save(buf.data(), buf.size());
  ASSERT_EQ(n, save_state_serialize(nullptr, 0) + 5 + SNAPSHOT_BUFFER_TAIL);
  g_block_seen.clear();
  ASSERT_TRUE(snapshot_buffer_load(buf.data(), n));
  EXPECT_EQ(std::string(g_block_seen.begin(), g_block_seen.end()), "BLOCK");
  // A failing game block saver fails the whole save.
  gi.snapshot_extra_save = [](uint8_t*, size_t) -> size_t { return 0; };
  EXPECT_EQ(snapshot_buffer_save(buf.data(), buf.size()), 0u);
  game_info_bind(title);
}

TEST_F(Machine, AudioWritePosition) {
  const uint32_t w = machine_audio_write_pos();
  machine_audio_set_write_pos(w + 100);
  EXPECT_EQ(machine_audio_write_pos(), w + 100);
  machine_audio_set_write_pos(w);
  EXPECT_EQ(machine_audio_write_pos(), w);
}

// A state load starts a new machine epoch, as a reset does: the DSP capture
// marks afresh at the next frame instead of going on from its last mark, so
// sound made before the load that no frame captured stays out of the file;
// a snapshot-buffer load (rewind, run-ahead) keeps the epoch.
TEST_F(Machine, AStateLoadMakesTheDspCaptureMarkAfresh) {
  for (const bool snapshot : {false, true}) {
    std::vector<uint8_t> state;
    if (snapshot) {
      state.resize(size_t(save_state_size_bound() + SNAPSHOT_BUFFER_TAIL));
      state.resize(size_t(snapshot_buffer_save(state.data(), state.size())));
    } else {
      state = save();
    }
    ASSERT_FALSE(state.empty());
    const std::string path = temp_dir() + "/capture.raw";
    dsp_capture_set_path(path.c_str());
    uint64_t framed = 0;
    const auto frame = [&] {
      const uint64_t before = audio_stats_produced();
      run_frames(1);
      framed += audio_stats_produced() - before;
    };
    frame();
    frame();
    apu_run(g_snes->apu, 32 * 100);  // 100 output frames outside any frame
    dsp_ring_consume(g_snes->apu->dsp, dsp_ring_available(g_snes->apu->dsp));
    const uint64_t epoch = audio_machine_epoch();
    if (snapshot)
      ASSERT_TRUE(snapshot_buffer_load(state.data(), state.size()));
    else
      ASSERT_TRUE(save_state_deserialize(state.data(), state.size())) << save_state_last_error();
    EXPECT_EQ(audio_machine_epoch(), snapshot ? epoch : epoch + 1);
    frame();
    dsp_capture_close();
    dsp_capture_set_path(nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    std::remove(path.c_str());
    EXPECT_EQ(uint64_t(st.st_size), 4 * (framed + (snapshot ? 100 : 0))) << (snapshot ? "snapshot load" : "state load");
  }
}

TEST_F(Machine, StoredSnapshotRecordChecks) {
  StateStream st;
  std::vector<uint8_t> good(machine_snapshot_stored_size());
  ASSERT_EQ(good.size(), 18612u) << "a cartridge without coprocessor";
  state_stream_init_mem(&st, good.data(), good.size(), true);
  ASSERT_TRUE(machine_snapshot_write(&st));
  ASSERT_TRUE(machine_snapshot_validate(good.data(), good.size()));
  const size_t R = 4;  // the record follows the length word
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"length word", 0, 0x10},
      {"magic", R + 0, 'X'},
      {"version", R + 4, 7},
      {"WRAM pointer", R + MS_CPU + 24, 1},
      {"call kind 1", R + MS_CPU + 12, 1},
      {"call kind 4", R + MS_CPU + 12, 4},
      {"flag byte m", R + MS_CPU + 14, 2},
      {"flag byte d", R + MS_CPU + 22, 2},
      {"MEMSEL", R + MS_MEMSEL, 2},
      {"interpreter-running flag", R + MS_INTERP_RUNNING, 2},
      {"VRAM step", R + MS_PPU + 6, 3},
      {"PPU VRAM increment-after-high flag", R + MS_PPU + 4, 2},
      {"PPU CGRAM second-write flag", R + MS_PPU + 8, 2},
      {"PPU H counter second-read flag", R + MS_PPU + 28, 0x80},
      {"PPU time-over flag", R + MS_PPU + 31, 2},
      {"PPU interlace latch", R + MS_PPU + 35, 2},
      {"PPU OAM high-table flag", R + MS_PPU + 37, 2},
      {"PPU OAM second-write flag", R + MS_PPU + 38, 0xFF},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = good;
    b[c.offset] = c.value;
    EXPECT_FALSE(machine_snapshot_validate(b.data(), b.size())) << c.what;
  }
  EXPECT_FALSE(machine_snapshot_validate(good.data(), good.size() - 1));
  // Bytes that a restore reads only as set or clear pass with any value.
  const struct {
    const char* what;
    size_t offset;
  } set_or_clear[] = {
      {"in-frame flag", R + MS_IN_FRAME},
      {"APU queue bases-valid byte", R + MS_APU_QUEUE + offsetof(ApuQueueSnapshot, bases_valid)},
  };
  for (const auto& c : set_or_clear) {
    std::vector<uint8_t> b = good;
    b[c.offset] = 2;
    EXPECT_TRUE(machine_snapshot_validate(b.data(), b.size())) << c.what;
  }
  // The older 18,576-byte version 6 record is read and applied.
  std::vector<uint8_t> old(4 + MACHINE_SNAPSHOT_OLD_BYTES);
  put_u32_le(old.data(), MACHINE_SNAPSHOT_OLD_BYTES);
  memcpy(old.data() + 4, good.data() + 4, MACHINE_SNAPSHOT_OLD_BYTES);
  put_u32_le(old.data() + 8, MACHINE_SNAPSHOT_OLD_VERSION);
  state_stream_init_mem(&st, old.data(), old.size(), false);
  EXPECT_TRUE(machine_snapshot_read(&st));
  EXPECT_TRUE(machine_snapshot_pending());
  machine_snapshot_apply_pending();
  EXPECT_FALSE(machine_snapshot_pending());
  // Version 6 with the new length is not, nor a length of neither form.
  std::vector<uint8_t> b = good;
  put_u32_le(b.data() + 8, MACHINE_SNAPSHOT_OLD_VERSION);
  state_stream_init_mem(&st, b.data(), b.size(), false);
  EXPECT_FALSE(machine_snapshot_read(&st));
  b = good;
  put_u32_le(b.data(), MACHINE_SNAPSHOT_BYTES - 4);
  state_stream_init_mem(&st, b.data(), b.size(), false);
  EXPECT_FALSE(machine_snapshot_read(&st));
  EXPECT_TRUE(st.failed);
}

// Without a machine nothing is written, for either stream form.
TEST(SaveStateFile, RefusedWithoutAMachine) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/none.state";
  for (bool enveloped : {true, false}) {
    GameInfo* gi = beam_game_info_build("savetest", "save");
    GameInfo plain = *gi;
    if (!enveloped) plain.state_envelope_name = nullptr;
    game_info_bind(&plain);
    EXPECT_FALSE(save_state_write_file(path.c_str()));
    EXPECT_STREQ(save_state_last_error(), "no machine");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a file was written";
    game_info_bind(nullptr);
  }
  rmdir(dir.c_str());
}

TEST(Envelope, WrapAndUnwrap) {
  std::vector<uint8_t> buf(48 + 5 + 4);
  memcpy(&buf[48], "hello", 5);
  EXPECT_EQ(guarded_envelope_wrap(nullptr, 0, 5, "name"), 57u);
  const struct {
    const char* name;
    uint64_t capacity, n, want;
  } cases[] = {
      {"name", 57, 5, 57},
      {"name", 56, 5, 0},
      {"", 57, 5, 0},
      {nullptr, 57, 5, 0},
      {"0123456789012345678901234567890", 57, 5, 57},   // 31 characters
      {"01234567890123456789012345678901", 57, 5, 0},   // 32
      {"name", UINT64_MAX, UINT64_MAX - 51, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = buf;
    EXPECT_EQ(guarded_envelope_wrap(c.want || c.capacity <= b.size() ? b.data() : nullptr, c.capacity, c.n, c.name),
              c.want)
        << (c.name ? c.name : "(null)");
  }
  ASSERT_EQ(guarded_envelope_wrap(buf.data(), buf.size(), 5, "name"), 57u);
  const uint8_t* p = nullptr;
  uint64_t n = 0;
  ASSERT_TRUE(guarded_envelope_unwrap(buf.data(), buf.size(), "name", &p, &n));
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(memcmp(p, "hello", 5), 0);
  EXPECT_FALSE(guarded_envelope_unwrap(buf.data(), buf.size(), "nam", &p, &n));
  EXPECT_FALSE(guarded_envelope_unwrap(buf.data(), buf.size(), "names", &p, &n));
  EXPECT_FALSE(guarded_envelope_unwrap(buf.data(), buf.size(), nullptr, &p, &n));
  EXPECT_FALSE(guarded_envelope_unwrap(buf.data(), buf.size() - 1, "name", &p, &n));
  for (size_t k = 0; k < buf.size(); k++) {
    std::vector<uint8_t> b = buf;
    b[k] ^= 0x04;
    EXPECT_FALSE(guarded_envelope_unwrap(b.data(), b.size(), "name", &p, &n)) << "byte " << k;
  }
  // Without an expected name, data without the magic are the payload.
  ASSERT_TRUE(guarded_envelope_unwrap(buf.data() + 48, 5, nullptr, &p, &n));
  EXPECT_EQ(p, buf.data() + 48);
}

}  // namespace
