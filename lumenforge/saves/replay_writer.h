// The replay writer: records of a replay session (the header, text lines,
// hashes of memory regions, machine checkpoints, file removals) go through a
// bounded byte queue to a disk thread of its own, which writes the replay file
// and its sidecars. The producer never waits; every failure is a sticky error.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ReplayFramePart {
  const void* data;
  uint64_t length;
  bool reuse;  // repeat this part's previous hash instead of hashing
};

// 64-bit hash of the replay formats 0 and 1.
struct ReplayHash64 {
  uint64_t acc = 0x9E3779B185EBCA87ull, total = 0;
  uint8_t tail[8];
  unsigned tail_len = 0;
  void update(const void* data, size_t length);
  uint64_t final() const;
};
uint64_t replay_hash64(const void* data, size_t length);

// Hooks into the writers' hand-over between the producer and the disk thread,
// for tests that need one exact interleaving; a null slot is skipped. The
// disk thread calls queue_seen_empty each time it has found the queue empty,
// before it reads the stop request; close() calls stop_requested once it has
// requested the stop, before it waits for the thread.
struct ReplayWriterHooks {
  void (*queue_seen_empty)(void* user);
  void (*stop_requested)(void* user);
  void* user;
};
// Installs the hooks (kept by pointer) for every writer; null removes them.
void replay_writer_set_hooks(const ReplayWriterHooks* hooks);

namespace recomp::diagnostics {

class ReplayWriter {
 public:
  enum Format : uint32_t { Format0 = 0, Format1 = 1, Format2 = 2 };
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  static ReplayWriter* create_with_capacity(Format format, uint64_t capacity);
  static ReplayWriter* create(Format format) { return create_with_capacity(format, 0); }
  ~ReplayWriter();

  bool begin(const std::string& path, const std::string& header, const Pairs& copied, const Pairs& written);
  bool push_checkpoint(const void* bytes, uint64_t length, char tag);
  bool push_raw(const void* bytes, uint64_t length);
  bool push_line(const std::string& text);
  bool push_hashes(uint64_t number, const ReplayFramePart* parts, uint32_t count);
  bool remove_file(const std::string& path);
  bool end_file();
  bool push_callable(std::function<void()> fn, uint64_t weight);
  int status() const;
  const char* status_text() const;
  void wait_drained() const;
  uint64_t free_space() const;
  const char* close();
  uint64_t capacity() const { return capacity_; }

 private:
  ReplayWriter(Format format, uint64_t capacity);
  struct Header;
  bool accept(const Header& h, const void* const* pieces, const uint64_t* lengths, uint32_t count,
              bool malformed = false);
  void run();
  // Moves the error word from 0 to code; an error already set stays.
  void set_error(int32_t code);
  // Drops every record still queued; a callable's function is destroyed uncalled.
  void discard_queued();

  Format format_;
  uint64_t capacity_;
  std::vector<uint8_t> ring_;
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> write_{0};
  std::atomic<int32_t> error_{0};
  uint64_t needed_ = 0;
  bool file_open_ = false;
  std::atomic<bool> stop_{false};
  uint64_t producer_ = 0;
  std::thread thread_;
  bool closed_ = false;
};

}  // namespace recomp::diagnostics

// The plain interface: a handle with a sticky error text in front of a writer.
struct ReplayWriterHandle;
struct ReplayWriterPair {
  const char* first;
  const char* second;
};

ReplayWriterHandle* replay_writer_create(uint32_t format, uint64_t capacity);
ReplayWriterHandle* replay_writer_create_default();
int replay_writer_begin(ReplayWriterHandle* h, const char* path, const char* header, const char* config_path,
                        const char* mods_path, const char* mods_text);
int replay_writer_begin_texts(ReplayWriterHandle* h, const char* path, const char* header, const char* config_text,
                              const char* mods_text, const char* mods_path);
int replay_writer_begin_lists(ReplayWriterHandle* h, const char* path, const char* header,
                              const ReplayWriterPair* copied, uint32_t copied_count, const ReplayWriterPair* written,
                              uint32_t written_count);
int replay_writer_blob(ReplayWriterHandle* h, const void* bytes, uint64_t size);
int replay_writer_raw(ReplayWriterHandle* h, const void* bytes, uint64_t size);
int replay_writer_frame_parts(ReplayWriterHandle* h, uint64_t number, const ReplayFramePart* parts, uint32_t count);
int replay_writer_line(ReplayWriterHandle* h, const char* text);
int replay_writer_hashes(ReplayWriterHandle* h, uint32_t number, const uint32_t* hashes);
int replay_writer_remove_file(ReplayWriterHandle* h, const char* path);
int replay_writer_end_file(ReplayWriterHandle* h);
const char* replay_writer_error(ReplayWriterHandle* h);
const char* replay_writer_close(ReplayWriterHandle* h);
