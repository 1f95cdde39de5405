// The host's event log (a 160-line ring kept for crash and exit reports), the
// fatal-error path, the JSON escaper and the crash handling of the desktop host.
#pragma once
#include <cstdint>
#include <cstdio>

enum { HOST_LOG_RING_LINES = 160, HOST_LOG_LINE_MAX = 191, HOST_FATAL_MAX = 511 };

// Prints "[host +S.mmms] text" on stderr and keeps the line in the ring. Any thread.
void host_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void host_log_fatal(const char* message);
bool host_fatal_recorded(void);
void host_report_identity(const char* game, const char* version);

// Ring inspection (reports and tests).
uint32_t host_log_write_index(void);
// Copies entry k (0 = oldest kept) into text; false when k is out of range.
bool host_log_entry(uint32_t k, uint32_t* t_ms, char* text, size_t size);

// JSON string body escaping, byte by byte: a backslash and a double quote get a
// backslash, \n \r \t their short escapes, other bytes below 0x20 "\u%04x";
// every other byte (0x7F and all from 0x80 up) is copied as it is. A byte is only
// written while at least 7 bytes of out are free, so an escape is never split.
void json_escape(const char* in, char* out, size_t size);

// Length of the valid UTF-8 sequence at p (1..4), or 0 when the bytes there do
// not form one (p is NUL-terminated).
int utf8_sequence_length(const unsigned char* p);

// Report blocks "build", "os", "sdl", "modules", "breadcrumbs" and "fatal".
// The breadcrumbs are read under the log's lock; for the report of a crash
// (written from desktop_crash_signal) only when the lock is free at once.
void crash_report_blocks(FILE* f);
// Copies the report to ./crash_report_<UTC>.json in 4 KiB chunks, written in
// place as an open for writing does; returns the new path (static buffer), or
// null when the report cannot be read or the copy cannot be opened.
const char* crash_report_preserve(const char* report_path);
void crash_report_set_dir(const char* dir);
int crash_report_dump_hook(void* context);

// SDL facts for the "sdl" block, filled by the SDL layer when it is linked.
struct HostSdlInfo {
  unsigned compiled_major, compiled_minor, compiled_patch;
  int linked_version;          // major * 1,000,000 + minor * 1,000 + patch
  const char* (*video_driver)(void);
  const char* (*audio_driver)(void);
};
void host_set_sdl_info(const HostSdlInfo* info);

// The fatal-error path: logs, shows a message box (when the SDL layer installed
// one), prints "Error: %s\n" and exits with status 1.
[[noreturn]] void desktop_fatal(const char* message);
void desktop_set_fatal_box(void (*show)(const char* message));

// Crash handling.
void desktop_crash_signal(int sig);
void crash_handlers_install(void);
// The exit handler: writes the report with reason "atexit".
void crash_exit_hook(void);
void crash_drill_tick(void);
// What the crash handler prints about the guest: filled by the host start-up.
struct CrashGuestInfo {
  const char* (*current_function)(void);
  // Writes "  CpuState: ..." line values; null leaves them out.
  bool (*cpu)(unsigned* a, unsigned* x, unsigned* y, unsigned* s, unsigned* d, unsigned* db,
              unsigned* pb, unsigned* p, unsigned* m, unsigned* xf, unsigned* e);
  void (*print_stack)(FILE* f);
};
void crash_set_guest_info(const CrashGuestInfo* info);
