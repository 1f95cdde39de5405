/*
 * Moves rows from the pushing thread to disk through a byte ring, where a row is stored as a
 * four-byte little-endian length and then its bytes. diag_csv_writer_push copies a row in and then
 * publishes the new end; run, on the writer's own thread, copies it out, frees the space and
 * appends it to the current file. The indices pass between the threads by release and acquire, and
 * after the first error push refuses further rows. One thread must do the pushing, and close comes
 * last, since it joins the thread and deletes the writer.
 */
#include "lumenforge/saves/diag_csv_writer.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

struct DiagCsvWriter {
  DiagCsvConfig config;
  std::string prefix;
  std::string header;
  std::vector<uint8_t> ring;
  std::vector<uint8_t> row;
  std::vector<char> stdio_buffer;
  uint32_t mask = 0;
  uint32_t producer = 0;
  std::atomic<uint32_t> consumer{0};
  std::atomic<uint32_t> published{0};
  std::atomic<bool> stop{false};
  std::atomic<int32_t> error{0};
  std::thread thread;
  FILE* file = nullptr;
  uint64_t file_bytes = 0;
};

namespace {

enum { ERR_NONE = 0, ERR_FULL = 1, ERR_ROW = 2, ERR_FILE = 3 };

// The exchange takes effect only while the code is still ERR_NONE, so the first failure is the one
// reported, even when both threads fail.
void set_error(DiagCsvWriter* w, int32_t code) {
  int32_t none = ERR_NONE;
  w->error.compare_exchange_strong(none, code);
}

uint64_t now_ms(DiagCsvWriter* w) {
  if (w->config.clock) return w->config.clock(w->config.user_data);
  using namespace std::chrono;
  return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void pause(DiagCsvWriter* w) {
  if (w->config.sleep) w->config.sleep(w->config.user_data, w->config.idle_ms);
  else if (w->config.idle_ms) std::this_thread::sleep_for(std::chrono::milliseconds(w->config.idle_ms));
}

// A prefix of 2,047 characters, a dash, ten digits and ".csv" make 2,062, so the longest name fits
// with its terminator.
std::string file_name(const DiagCsvWriter* w, uint32_t n) {
  char name[2064];
  snprintf(name, sizeof name, "%s-%03u.csv", w->prefix.c_str(), n);
  return name;
}

bool open_file(DiagCsvWriter* w, uint32_t n) {
  // With files_kept 3, opening number 4 first removes number 1, so three remain. A file that is
  // already gone is no failure.
  if (n > w->config.files_kept) {
    std::string old = file_name(w, n - w->config.files_kept);
    if (remove(old.c_str()) != 0 && errno != ENOENT) return false;
  }
  std::string name = file_name(w, n);
  w->file = fopen(name.c_str(), "wb");
  if (!w->file) return false;
  // The buffer belongs to the writer, so the file has to be closed before the writer is deleted.
  setvbuf(w->file, w->stdio_buffer.data(), _IOFBF, w->stdio_buffer.size());
  if (fwrite(w->header.data(), 1, w->header.size(), w->file) != w->header.size()) return false;
  w->file_bytes = w->header.size();
  return true;
}

void ring_read(const DiagCsvWriter* w, uint32_t at, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = w->ring[(at + i) & w->mask];
}

void run(DiagCsvWriter* w) {
  size_t cut = w->prefix.find_last_of("/\\");
  if (cut != std::string::npos && cut > 0) mkdir(w->prefix.substr(0, cut).c_str(), 0755);
  uint32_t number = 1;
  if (!open_file(w, number)) {
    set_error(w, ERR_FILE);
    if (w->file) fclose(w->file);
    w->file = nullptr;
    return;
  }
  uint64_t last_flush = now_ms(w);
  if (w->config.on_start) w->config.on_start(w->config.user_data);
  // The header may still sit in the stdio buffer, so it counts as unflushed.
  bool dirty = true;
  for (;;) {
    const uint32_t pos = w->consumer.load(std::memory_order_relaxed);
    if (pos == w->published.load(std::memory_order_acquire)) {
      if (w->stop.load() || w->error.load()) break;
      pause(w);
    } else {
      uint8_t len_bytes[4];
      ring_read(w, pos, len_bytes, 4);
      const uint32_t len = len_bytes[0] | len_bytes[1] << 8 | len_bytes[2] << 16 | uint32_t(len_bytes[3]) << 24;
      if (len == 0 || len > w->config.max_row_bytes) {
        set_error(w, ERR_ROW);
        break;
      }
      ring_read(w, pos + 4, w->row.data(), len);
      // The row is now in w->row, so its ring space can go back to the producer before the slower
      // file write.
      w->consumer.exchange((pos + 4 + len) & w->mask, std::memory_order_release);
      // Tested before the write, so a file may pass the limit by one row: at a limit of 100, a
      // file of 99 bytes still takes a row of 20, and the row after it opens the next file.
      if (w->file_bytes >= w->config.rotate_bytes) {
        const bool closed = fclose(w->file) == 0;
        w->file = nullptr;
        if (!closed || !open_file(w, ++number)) {
          set_error(w, ERR_FILE);
          break;
        }
      }
      if (fwrite(w->row.data(), 1, len, w->file) != len) {
        set_error(w, ERR_FILE);
        break;
      }
      w->file_bytes += len;
      dirty = true;
    }
    if (dirty && now_ms(w) - last_flush >= w->config.flush_ms) {
      if (fflush(w->file) != 0) {
        set_error(w, ERR_FILE);
        break;
      }
      last_flush = now_ms(w);
      dirty = false;
    }
  }
  if (w->file && fclose(w->file) != 0) set_error(w, ERR_FILE);
  w->file = nullptr;
}

bool power_of_two(uint64_t v) { return v && (v & (v - 1)) == 0; }

}  // namespace

DiagCsvWriter* diag_csv_writer_start(const char* prefix, const char* header, const DiagCsvConfig* c) {
  if (!prefix || !header || !c || c->struct_size != 88 || strlen(prefix) > 2047 || c->rotate_bytes == 0 ||
      c->files_kept == 0)
    return nullptr;
  if (c->ring_bytes < 8 || c->ring_bytes > 1073741824ull || !power_of_two(c->ring_bytes)) return nullptr;
  // One ring byte stays free, since equal indices mean empty: a ring of 8 holds 7 bytes, four for
  // the length and three for the row, which is 8 - 5.
  if (c->max_row_bytes < 1 || c->max_row_bytes > c->ring_bytes - 5) return nullptr;
  if (c->stdio_buffer_bytes < 1 || c->stdio_buffer_bytes > 1048576) return nullptr;
  DiagCsvWriter* w = nullptr;
  try {
    w = new DiagCsvWriter;
    w->config = *c;
    w->prefix = prefix;
    w->header = header;
    w->ring.assign(c->ring_bytes, 0);
    w->row.assign(c->max_row_bytes, 0);
    w->stdio_buffer.assign(c->stdio_buffer_bytes, 0);
    w->mask = (uint32_t)(c->ring_bytes - 1);
    w->thread = std::thread([w] {
      try {
        run(w);
      } catch (...) {
        set_error(w, ERR_FILE);
      }
    });
  } catch (...) {
    delete w;
    return nullptr;
  }
  return w;
}

DiagCsvWriter* diag_csv_writer_open(const char* prefix, const char* header, uint64_t rotate_bytes,
                                    uint32_t files_kept) {
  DiagCsvConfig c{};
  c.struct_size = 88;
  c.ring_bytes = 4194304;
  c.max_row_bytes = 8192;
  c.stdio_buffer_bytes = 65536;
  c.rotate_bytes = rotate_bytes;
  c.files_kept = files_kept;
  c.idle_ms = 2;
  c.flush_ms = 1000;
  return diag_csv_writer_start(prefix, header, &c);
}

int diag_csv_writer_push(DiagCsvWriter* w, const void* row, size_t length) {
  if (!w || w->error.load() || w->stop.load()) return 0;
  if (!row || length == 0 || length > w->config.max_row_bytes) {
    set_error(w, ERR_ROW);
    return 0;
  }
  const uint32_t consumer = w->consumer.load(std::memory_order_acquire);
  // With a ring of 16, producer 10 and consumer 4, six bytes are used and (16 + 4 - 10 - 1) & 15 =
  // 9 are free.
  const uint32_t free_bytes = (w->mask + 1 + consumer - w->producer - 1) & w->mask;
  if ((uint64_t)free_bytes < length + 4) {
    set_error(w, ERR_FULL);
    return 0;
  }
  const uint32_t len = (uint32_t)length;
  const uint8_t len_bytes[4] = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24)};
  uint32_t at = w->producer;
  for (int i = 0; i < 4; ++i) w->ring[(at + i) & w->mask] = len_bytes[i];
  const uint8_t* src = static_cast<const uint8_t*>(row);
  for (uint32_t i = 0; i < len; ++i) w->ring[(at + 4 + i) & w->mask] = src[i];
  w->producer = (at + 4 + len) & w->mask;
  // Published after the bytes are in place, so the reader's acquire load sees a whole row.
  w->published.exchange(w->producer, std::memory_order_release);
  return 1;
}

const char* diag_csv_writer_error(DiagCsvWriter* w) {
  if (!w) return nullptr;
  switch (w->error.load()) {
    case ERR_FULL: return "disk writer fell behind; bounded queue full";
    case ERR_ROW: return "diagnostic row exceeds its bounded buffer";
    case ERR_FILE: return "cannot write diagnostic file";
    default: return nullptr;
  }
}

const char* diag_csv_writer_close(DiagCsvWriter* w) {
  if (!w) return nullptr;
  w->stop.store(true);
  // Joined before the error is read, so that a failure in the file's last close is reported too.
  // The texts are literals and outlive the writer.
  if (w->thread.joinable()) w->thread.join();
  const char* text = diag_csv_writer_error(w);
  delete w;
  return text;
}
