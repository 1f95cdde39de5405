// A background writer of CSV rows: one producer hands rows over through a
// bounded lock-free ring, a thread of its own appends them to "%s-%03u.csv"
// files that start with the header, rotate after a size and keep only the
// newest. A full ring or any failure becomes a sticky error; the producer never
// waits.
#pragma once
#include <cstddef>
#include <cstdint>

struct DiagCsvConfig {
  uint64_t struct_size;  // 88
  uint64_t ring_bytes;   // a power of two, 8..1 GiB
  uint64_t max_row_bytes;  // 1..ring_bytes - 5
  uint64_t stdio_buffer_bytes;  // 1..1 MiB
  uint64_t rotate_bytes;  // a file that reached this size gets no more rows
  uint32_t files_kept;
  uint32_t idle_ms;
  uint32_t flush_ms;
  void* user_data;
  uint64_t (*clock)(void* user_data);  // ms; null: the monotonic clock
  void (*sleep)(void* user_data, uint32_t ms);  // null: the thread sleeps itself
  void (*on_start)(void* user_data);  // once, on the thread, after the first file is open
};
static_assert(sizeof(DiagCsvConfig) == 88, "the configuration record is 88 bytes");

struct DiagCsvWriter;

DiagCsvWriter* diag_csv_writer_start(const char* prefix, const char* header, const DiagCsvConfig* config);
// 4 MiB ring, rows up to 8 KiB, a 64 KiB stdio buffer, 2 ms idle, a flush a second.
DiagCsvWriter* diag_csv_writer_open(const char* prefix, const char* header, uint64_t rotate_bytes,
                                    uint32_t files_kept);
int diag_csv_writer_push(DiagCsvWriter* writer, const void* row, size_t length);
const char* diag_csv_writer_error(DiagCsvWriter* writer);
const char* diag_csv_writer_close(DiagCsvWriter* writer);
