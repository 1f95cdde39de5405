// last_run_report.json: the JSON snapshot written at every exit and after a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lumenforge/desktop/diag/host_log.h"

// What the report reads from the machine and the compiled-code runtime. The host
// start-up registers the live sources; without them the members hold zeros.
struct PostMortemSource {
  int64_t (*frame)(void);
  uint64_t (*main_cycles)(void);
  // A, X, Y, S, D, DB, PB, P, m, x, e
  bool (*cpu)(unsigned regs[11]);
  const uint8_t* (*wram)(void);  // 128 KiB or null
  int (*stack_depth)(void);
  const char* (*stack_name)(int index);
  const char* (*current_function)(void);
  // Machine-core diagnostic members (each writes whole members ending ",\n").
  void (*stack_balance_write_json)(FILE* f);
  void (*unresolved_abandons_write_json)(FILE* f);
  void (*dispatch_log_write_json)(FILE* f);
  void (*diag_disabled_write_json)(FILE* f);
  void (*execution_share_write_json)(FILE* f);
};
void post_mortem_set_source(const PostMortemSource* source);
void post_mortem_set_extra_writer(void (*fn)(FILE* f));

// Writes last_run_report.json in the working directory (and, after a crash or a
// recorded fatal error, its crash copy). Never fails towards its caller: a report
// that cannot be opened is told on stderr, a write that fails after the open goes
// unnoticed.
void post_mortem_write(const char* reason, void* context = nullptr);
// The escaper of the report's reason and frame names: the host's one escaper
// under the report's name (nothing is written when capacity is 0; a missing
// text gives an empty one).
inline constexpr void (&post_mortem_json_escape)(const char* text, char* out, size_t capacity) = json_escape;
// "[" the count work-RAM bytes from offset, "," between them, "]" (the work RAM
// of the installed source; 0 for a byte past its 128 KiB or without a source).
void post_mortem_write_wram_sample(FILE* f, unsigned offset, unsigned count);
