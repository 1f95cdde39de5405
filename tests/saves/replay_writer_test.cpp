// The replay writer: a format-2 session written through the plain interface
// (header, sidecars, "S" and "H" lines), every "S" line checked by a second
// implementation in Python, queue limits and the sticky full-queue text,
// creation limits, copied sidecars written in place and FIFO sources, format 1
// rotation, a closed writer's refusals, and removals; close() against a disk
// thread that has just found the queue empty, and the first error staying.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/saves/replay_writer.h"
#include "mods/mods_fixture.h"
#include "saves_support.h"

namespace {

using recomp::diagnostics::ReplayWriter;
using savetest::file_exists;
using savetest::ScratchDir;

std::string text_of(const std::string& path) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(savetest::read_bytes(path, &b)) << path;
  return std::string(b.begin(), b.end());
}
void write_text(const std::string& path, const std::string& t) {
  savetest::write_bytes(path, std::vector<uint8_t>(t.begin(), t.end()));
}

// Runs the Python checker; returns its output ("" on failure).
std::string python_check(const std::string& replay) {
  std::string cmd = "python3 " STARWARD_SOURCE_DIR "/tests/saves/check_replay.py '" + replay + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  return status == 0 ? out : "FAILED: " + out;
}

TEST(ReplayWriter, SessionThroughThePlainInterface) {
  ScratchDir dir;
  write_text("config.ini", "[General]\nVSync = 1\n");
  ReplayWriterHandle* h = replay_writer_create(2, 0);
  ASSERT_NE(h, nullptr);
  const std::string p = dir.path() + "/s-000001.replay";
  ASSERT_EQ(replay_writer_begin(h, p.c_str(), "FMT 2\nBUILD dev\n", "config.ini", "missing/state.toml", "(none)\n"), 1);
  std::vector<uint8_t> a(10, 0xAA), b(20, 0xBB);
  ASSERT_EQ(replay_writer_blob(h, a.data(), a.size()), 1);
  ASSERT_EQ(replay_writer_line(h, "I 7 00000100\n"), 1);
  uint8_t region[3] = {'a', 'b', 'c'};
  ReplayFramePart parts[4] = {{region, 3, false}, {nullptr, 0, false}, {nullptr, 0, true}, {region, 1, false}};
  ASSERT_EQ(replay_writer_frame_parts(h, 8, parts, 4), 1);
  ASSERT_EQ(replay_writer_blob(h, b.data(), b.size()), 1);
  parts[0].reuse = true;  // repeats its hash of the record before
  ASSERT_EQ(replay_writer_frame_parts(h, 9, parts, 4), 1);
  ASSERT_EQ(replay_writer_end_file(h), 1);
  EXPECT_EQ(replay_writer_close(h), nullptr);
  // FNV-1a 32: "abc" 1a47e90b, "" 811c9dc5, "a" e40c292c; ten 0xAA and twenty 0xBB.
  char want[512];
  snprintf(want, sizeof want,
           "FMT 2\nBUILD dev\nS 0 10 %08x\nI 7 00000100\nH 8 1a47e90b 811c9dc5 00000000 e40c292c\nS 10 20 %08x\n"
           "H 9 1a47e90b 811c9dc5 00000000 e40c292c\n",
           fnv1a32(a.data(), a.size()), fnv1a32(b.data(), b.size()));
  EXPECT_EQ(text_of(p), want);
  EXPECT_EQ(text_of(p + ".config.ini"), "[General]\nVSync = 1\n");
  EXPECT_FALSE(file_exists(p + ".mods.toml"));  // a missing source is skipped
  EXPECT_EQ(text_of(p + ".mods.txt"), "(none)\n");
  EXPECT_EQ(python_check(p), "2\n");
}

TEST(ReplayWriter, WrappingCheckpointsMatchTheirSidecarBytes) {
  ScratchDir dir;
  // A small queue: checkpoints of up to 1,500 bytes wrap around its end.
  ReplayWriter* w = ReplayWriter::create_with_capacity(ReplayWriter::Format2, 4096);
  ASSERT_NE(w, nullptr);
  const std::string p = dir.path() + "/wrap.replay";
  ASSERT_TRUE(w->begin(p, "W 2\n", {}, {}));
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> bytes(1 + rng() % 1500);
    for (uint8_t& c : bytes) c = uint8_t(rng());
    w->wait_drained();
    ASSERT_TRUE(w->push_checkpoint(bytes.data(), bytes.size(), 'K')) << i << ": " << w->status_text();
    ASSERT_TRUE(w->push_line("I 0 00000000\n"));
  }
  ASSERT_TRUE(w->end_file());
  EXPECT_EQ(w->close(), nullptr);
  delete w;
  EXPECT_EQ(python_check(p), "400\n");
}

// A queue whose ring cannot be allocated gives no writer (in a child whose
// memory leaves no room for the 16 MiB ring).
TEST(ReplayWriter, ARingThatCannotBeAllocatedGivesNoWriter) {
  std::vector<std::string> r = child_process::run([] {
    child_process::bound_process_above_now(10, 4u << 20);
    ReplayWriterHandle* h = replay_writer_create(2, 0);
    std::vector<std::string> out{h ? "writer" : "none"};
    return out;
  });
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], "none");
}

TEST(ReplayWriter, QueueLimitsAndTheStickyFullText) {
  ScratchDir dir;
  const std::string p = dir.path() + "/q.replay";
  {
    ReplayWriter* w = ReplayWriter::create_with_capacity(ReplayWriter::Format2, 1000);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->begin(p, "Q\n", {}, {}));
    w->wait_drained();
    std::vector<uint8_t> big(1000 - 137, 1);
    EXPECT_TRUE(w->push_checkpoint(big.data(), big.size(), 'K'));  // exactly capacity - 137
    w->wait_drained();
    big.push_back(1);
    EXPECT_FALSE(w->push_checkpoint(big.data(), big.size(), 'K'));
    EXPECT_STREQ(w->status_text(), "invalid or oversized replay write");
    EXPECT_STREQ(w->close(), "invalid or oversized replay write");
    delete w;
  }
  {
    setenv("RECOMP_DIAGNOSTICS_TEST_WRITER_START_DELAY_US", "200000", 1);
    ReplayWriterHandle* h = replay_writer_create(2, 4096);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(replay_writer_begin(h, p.c_str(), "Q\n", "", "", ""), 1);
    std::vector<uint8_t> chunk(500, 2);
    int accepted = 0;
    while (replay_writer_blob(h, chunk.data(), chunk.size())) ++accepted;
    EXPECT_GT(accepted, 3);
    EXPECT_STREQ(replay_writer_error(h), "replay disk writer fell behind; bounded queue full");
    usleep(400000);  // the disk thread has caught up
    // Unset only now: the disk thread reads the delay when it starts running.
    unsetenv("RECOMP_DIAGNOSTICS_TEST_WRITER_START_DELAY_US");
    EXPECT_EQ(replay_writer_line(h, "I 0 0\n"), 0);
    EXPECT_STREQ(replay_writer_close(h), "replay disk writer fell behind; bounded queue full");
  }
  {
    ReplayWriterHandle* h = replay_writer_create(2, 0);
    EXPECT_EQ(replay_writer_line(h, "no file open\n"), 0);
    EXPECT_STREQ(replay_writer_error(h), "invalid or oversized replay write");
    EXPECT_EQ(replay_writer_line(h, nullptr), 0);
    EXPECT_STREQ(replay_writer_close(h), "invalid or oversized replay write");
    h = replay_writer_create(2, 0);
    EXPECT_EQ(replay_writer_begin(h, p.c_str(), nullptr, "", "", ""), 0);
    EXPECT_STREQ(replay_writer_close(h), "invalid replay begin");
  }
}

TEST(ReplayWriter, CreationLimits) {
  struct Case {
    uint32_t format;
    uint64_t capacity;
    uint64_t want;  // 0: refused
  } cases[] = {{2, 0, 16777216}, {1, 0, 16777216}, {0, 0, 33554432}, {2, 136, 0},
               {2, 137, 137},    {2, 33554432, 33554432}, {2, 33554433, 0}};
  for (const Case& c : cases) {
    ReplayWriter* w = ReplayWriter::create_with_capacity((ReplayWriter::Format)c.format, c.capacity);
    EXPECT_EQ(w ? w->capacity() : 0, c.want) << c.format << " " << c.capacity;
    delete w;
  }
  EXPECT_EQ(replay_writer_create(3, 0), nullptr);
}

// Running out of memory while an argument is copied is the handle's sticky
// allocation text, never an exception out of the plain interface.
TEST(ReplayWriter, ArgumentCopyOutOfMemoryIsSticky) {
  const uint32_t hashes[4] = {1, 2, 3, 4};
  const std::string long_path(200, 'p');
  struct Case {
    const char* what;
    int (*call)(ReplayWriterHandle*, const uint32_t*, const char*);
  } cases[] = {
      {"line", [](ReplayWriterHandle* h, const uint32_t*, const char* p) { return replay_writer_line(h, p); }},
      {"hashes", [](ReplayWriterHandle* h, const uint32_t* v, const char*) { return replay_writer_hashes(h, 5, v); }},
      {"remove", [](ReplayWriterHandle* h, const uint32_t*, const char* p) { return replay_writer_remove_file(h, p); }},
  };
  for (const Case& c : cases) {
    ReplayWriterHandle* h = replay_writer_create(2, 0);
    ASSERT_NE(h, nullptr);
    modstest::fail_allocation(1);
    EXPECT_EQ(c.call(h, hashes, long_path.c_str()), 0) << c.what;
    EXPECT_TRUE(modstest::allocation_failed()) << c.what;
    modstest::fail_allocation(0);
    EXPECT_STREQ(replay_writer_error(h), "replay writer allocation failed") << c.what;
    EXPECT_STREQ(replay_writer_close(h), "replay writer allocation failed") << c.what;
  }
}

// A copied sidecar is written at its own name, in place, like every other file
// of the replay (no temporary file beside it, the old file's bytes replaced);
// a source larger than one chunk arrives whole, and a source that is no
// regular file fails the begin at once (a FIFO nobody writes to would
// otherwise hold the disk thread for good).
TEST(ReplayWriter, CopiedSidecarsAreWrittenInPlaceAndRefuseAFifoSource) {
  ScratchDir dir;
  std::string config = "[General]\n";
  for (int i = 0; config.size() < 20000; ++i) config += "Key" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
  write_text("config.ini", config);
  const std::string p = dir.path() + "/copy.replay";
  write_text(p + ".config.ini", "an older copy\n");
  struct stat before, after;
  ASSERT_EQ(stat((p + ".config.ini").c_str(), &before), 0);
  ReplayWriterHandle* h = replay_writer_create(2, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(replay_writer_begin(h, p.c_str(), "FMT 2\n", "config.ini", "", "(none)\n"), 1);
  ASSERT_EQ(replay_writer_end_file(h), 1);
  EXPECT_EQ(replay_writer_close(h), nullptr);
  EXPECT_EQ(text_of(p + ".config.ini"), config);
  ASSERT_EQ(stat((p + ".config.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the copy is written into the file at that name";
  EXPECT_TRUE(savetest::temporaries(dir.path()).empty());

  const std::string fifo = dir.path() + "/config.fifo", q = dir.path() + "/fifo.replay";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  h = replay_writer_create(2, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(replay_writer_begin(h, q.c_str(), "FMT 2\n", fifo.c_str(), "", "(none)\n"), 1);
  EXPECT_STREQ(replay_writer_close(h), "replay file write failed");  // error word 3
  EXPECT_FALSE(file_exists(q + ".config.ini"));
}

// Once close() has stopped the writer, every record is refused and nothing
// changes: not even a malformed one moves the error word.
TEST(ReplayWriter, AClosedWriterRefusesEveryRecordUnchanged) {
  ScratchDir dir;
  uint8_t byte = 1;
  ReplayFramePart parts[13] = {};
  struct Case {
    const char* what;
    bool (*push)(ReplayWriter*, ReplayFramePart*, uint8_t*);
  } const cases[] = {
      {"13 parts", [](ReplayWriter* w, ReplayFramePart* p, uint8_t*) { return w->push_hashes(1, p, 13); }},
      {"parts without an array", [](ReplayWriter* w, ReplayFramePart*, uint8_t*) { return w->push_hashes(1, nullptr, 2); }},
      {"bytes missing", [](ReplayWriter* w, ReplayFramePart*, uint8_t*) { return w->push_checkpoint(nullptr, 4, 'K'); }},
      {"a line", [](ReplayWriter* w, ReplayFramePart*, uint8_t*) { return w->push_line("I 0 0\n"); }},
      {"a checkpoint", [](ReplayWriter* w, ReplayFramePart*, uint8_t* b) { return w->push_checkpoint(b, 1, 'K'); }},
  };
  for (const Case& c : cases) {
    ReplayWriter* w = ReplayWriter::create_with_capacity(ReplayWriter::Format2, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->begin(dir.path() + "/closed.replay", "C\n", {}, {}));
    EXPECT_EQ(w->close(), nullptr);
    EXPECT_FALSE(c.push(w, parts, &byte)) << c.what;
    EXPECT_EQ(w->status(), 0) << c.what;
    EXPECT_EQ(w->close(), nullptr) << c.what;
    delete w;
  }
}

// Sizes that pass 64 bits when added are too long, not small: a hashes
// record whose lengths wrap is refused before any byte is read, and a
// callable whose weight wraps is never queued.
TEST(ReplayWriter, SizesThatWrapAreTooLong) {
  ScratchDir dir;
  uint8_t byte = 1;
  ReplayFramePart parts[2] = {};
  parts[0].data = &byte, parts[0].length = UINT64_MAX;
  parts[1].data = &byte, parts[1].length = 2;
  ReplayWriter* w = ReplayWriter::create_with_capacity(ReplayWriter::Format2, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->begin(dir.path() + "/wrap.replay", "W\n", {}, {}));
  EXPECT_FALSE(w->push_hashes(1, parts, 2));
  EXPECT_EQ(w->status(), 2);
  w->close();
  delete w;
  w = ReplayWriter::create_with_capacity(ReplayWriter::Format2, 140);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->push_callable([] {}, UINT64_MAX - 7));
  EXPECT_EQ(w->status(), 0);
  w->close();
  delete w;
}

TEST(ReplayWriter, FormatOneRotatesTwoGenerations) {
  ScratchDir dir;
  const std::string p = dir.path() + "/g.replay";
  write_text(p, "GENESISREPLAY 1\nnewest\n");
  write_text(p + ".sav", "newest sav");
  write_text(p + ".previous-1", "GENESISREPLAY 1\nolder\n");
  write_text(p + ".previous-2", "GENESISREPLAY 1\noldest\n");
  ReplayWriterHandle* h = replay_writer_create(1, 0);
  ASSERT_EQ(replay_writer_begin(h, p.c_str(), "GENESISREPLAY 1\n", "", "", ""), 1);
  ASSERT_EQ(replay_writer_end_file(h), 1);
  EXPECT_EQ(replay_writer_close(h), nullptr);
  EXPECT_EQ(text_of(p), "GENESISREPLAY 1\n");
  EXPECT_EQ(text_of(p + ".previous-1"), "GENESISREPLAY 1\nnewest\n");
  EXPECT_EQ(text_of(p + ".previous-1.sav"), "newest sav");
  EXPECT_EQ(text_of(p + ".previous-2"), "GENESISREPLAY 1\nolder\n");
  // A file of another kind is never moved.
  const std::string q = dir.path() + "/other.replay";
  write_text(q, "SOMETHING ELSE\n");
  h = replay_writer_create(1, 0);
  ASSERT_EQ(replay_writer_begin(h, q.c_str(), "GENESISREPLAY 1\n", "", "", ""), 1);
  EXPECT_STREQ(replay_writer_close(h), "replay file write failed");
  EXPECT_EQ(text_of(q), "SOMETHING ELSE\n");
  EXPECT_FALSE(file_exists(q + ".previous-1"));
  // A rotation step that fails ends the begin there: nothing after it moves.
  const std::string r = dir.path() + "/r.replay";
  write_text(r, "GENESISREPLAY 1\nnow\n");
  write_text(r + ".previous-2", "GENESISREPLAY 1\noldest\n");
  ASSERT_EQ(mkdir((r + ".previous-2.sav").c_str(), 0755), 0);
  write_text(r + ".previous-2.sav/held", "x");  // a folder that holds a file is not removed
  write_text(r + ".previous-2.config.ini", "kept");
  h = replay_writer_create(1, 0);
  ASSERT_EQ(replay_writer_begin(h, r.c_str(), "GENESISREPLAY 1\n", "", "", ""), 1);
  EXPECT_STREQ(replay_writer_close(h), "replay file write failed");
  EXPECT_EQ(text_of(r + ".previous-2.config.ini"), "kept");
  EXPECT_EQ(text_of(r), "GENESISREPLAY 1\nnow\n");
  // Removing a file that is not there succeeds.
  h = replay_writer_create(2, 0);
  EXPECT_EQ(replay_writer_remove_file(h, (dir.path() + "/nothing").c_str()), 1);
  EXPECT_EQ(replay_writer_close(h), nullptr);
}

// Holds the disk thread once, at its next look at an empty queue (after it
// has found it empty, before it reads the stop request), until release() or
// until close() has requested the stop.
class HoldAtEmptyQueue {
 public:
  HoldAtEmptyQueue() { replay_writer_set_hooks(&hooks_); }
  ~HoldAtEmptyQueue() { replay_writer_set_hooks(nullptr); }
  void arm_and_wait() {
    std::unique_lock<std::mutex> lock(m_);
    armed_ = true;
    cv_.wait(lock, [this] { return held_; });
  }
  void release() { on_stop(this); }

 private:
  static void on_empty(void* user) {
    auto* o = static_cast<HoldAtEmptyQueue*>(user);
    std::unique_lock<std::mutex> lock(o->m_);
    if (!o->armed_) return;
    o->armed_ = false;
    o->held_ = true;
    o->cv_.notify_all();
    o->cv_.wait(lock, [o] { return o->released_; });
  }
  static void on_stop(void* user) {
    auto* o = static_cast<HoldAtEmptyQueue*>(user);
    std::lock_guard<std::mutex> lock(o->m_);
    o->released_ = true;
    o->cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool armed_ = false, held_ = false, released_ = false;
  const ReplayWriterHooks hooks_ = {on_empty, on_stop, this};
};

// The disk thread has just found the queue empty when a line and the end are
// accepted and close() requests the stop: both are written all the same.
TEST(ReplayWriter, CloseWritesARecordAcceptedAsTheThreadFoundTheQueueEmpty) {
  ScratchDir dir;
  const std::string p = dir.path() + "/last.replay";
  HoldAtEmptyQueue hold;
  ReplayWriter* w = ReplayWriter::create_with_capacity(ReplayWriter::Format2, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->begin(p, "L\n", {}, {}));
  w->wait_drained();
  hold.arm_and_wait();
  EXPECT_TRUE(w->push_line("I 1 00000001\n"));
  EXPECT_TRUE(w->end_file());
  EXPECT_EQ(w->close(), nullptr);
  delete w;
  EXPECT_EQ(text_of(p), "L\nI 1 00000001\n");
}

// A refused write of the producer sets the error first; the disk thread then
// fails a queued removal (a folder that holds a file) and the close of a
// replay file it cannot flush (/dev/full): the writer still reports the first.
TEST(ReplayWriter, TheFirstErrorStaysWhenTheDiskFailsAfterIt) {
  ScratchDir dir;
  const std::string p = dir.path() + "/full.replay", busy = dir.path() + "/busy";
  ASSERT_EQ(symlink("/dev/full", p.c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", (p + ".sav").c_str()), 0);
  ASSERT_EQ(mkdir(busy.c_str(), 0755), 0);
  write_text(busy + "/held", "x");
  HoldAtEmptyQueue hold;
  ReplayWriter* w = ReplayWriter::create_with_capacity(ReplayWriter::Format2, 0);
  ASSERT_NE(w, nullptr);
  hold.arm_and_wait();  // the disk thread takes nothing before the error is set
  ASSERT_TRUE(w->begin(p, "F\n", {}, {}));
  ASSERT_TRUE(w->remove_file(busy));
  EXPECT_FALSE(w->push_checkpoint(nullptr, 4, 'K'));  // bytes missing
  EXPECT_EQ(w->status(), 2);
  hold.release();
  EXPECT_STREQ(w->close(), "invalid or oversized replay write");
  EXPECT_EQ(w->status(), 2);
  EXPECT_STREQ(w->status_text(), "invalid or oversized replay write");
  delete w;
  EXPECT_TRUE(file_exists(busy + "/held"));
}

}  // namespace
