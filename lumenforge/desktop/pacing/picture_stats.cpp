// Per-picture statistics: one row per presented picture, reported at exit.
#include "lumenforge/desktop/pacing/picture_stats.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"

namespace {
// Eight, four and four bytes leave no padding, so a full table of 1048576 rows takes 16 MiB.
struct PictureRow {
  double seconds;
  uint32_t frame;
  float blend;
};
static_assert(sizeof(PictureRow) == 16, "picture rows are 16 bytes");
std::vector<PictureRow> g_pictures;
// Starts at 1, so pictures recorded before the first picture_set_blend are logged with alpha 1.
float g_blend = 1.0f;
}  // namespace

void picture_set_blend(float blend) { g_blend = blend; }
float picture_blend(void) { return g_blend; }

void picture_record_at(double seconds, unsigned frame, float blend) {
  if (g_pictures.size() >= PICTURE_ROWS_MAX) return;
  // The rows are made at the first picture; without the memory for them the
  // pictures go unrecorded (the report counts fewer) and the game goes on.
  if (g_pictures.capacity() == 0) try {
      // Reserving the whole table at once means later push_backs never reallocate, so no copying
      // lands between two pictures and skews the intervals.
      g_pictures.reserve(PICTURE_ROWS_MAX);
    } catch (const std::bad_alloc&) {
      return;
    }
  g_pictures.push_back(PictureRow{seconds, frame, blend});
}

void picture_record(unsigned frame) { picture_record_at(pacing_now(), frame, g_blend); }
// Swapping with an empty vector gives the memory back and returns the capacity to 0, which is what
// makes the next recording reserve again. A clear() would keep the block.
void picture_rows_reset(void) { std::vector<PictureRow>().swap(g_pictures); }

int double_compare(const double* a, const double* b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }

void picture_report(double target) {
  size_t n = g_pictures.size();
  if (n < 3) return;
  // The first two seconds stay out of the statistics, but the CSV below still lists them.
  double cut = g_pictures[0].seconds + 2.0;
  size_t first = 0;
  while (first < n && g_pictures[first].seconds < cut) first++;
  unsigned long long buckets[10] = {};
  // Walks runs of neighbouring rows with the same frame number: frames 5, 5, 6, 6, 6 add one to
  // bucket 2 and one to bucket 3. Runs of nine or more share the last bucket.
  for (size_t i = first; i < n;) {
    size_t j = i;
    while (j < n && g_pictures[j].frame == g_pictures[i].frame) j++;
    size_t run = j - i;
    buckets[run >= 9 ? 9 : run]++;
    i = j;
  }
  size_t remaining = n - first;
  if (remaining >= 2 && target > 0) {
    std::vector<double> iv;
    iv.reserve(remaining - 1);
    for (size_t i = first + 1; i < n; i++) iv.push_back((g_pictures[i].seconds - g_pictures[i - 1].seconds) * 1000.0);
    qsort(iv.data(), iv.size(), sizeof(double), (int (*)(const void*, const void*))double_compare);
    double period = 1000.0 / target;
    unsigned long long over = 0, under = 0;
    // With a target of 50 the period is 20 ms, so intervals above 30 ms count as over and those
    // below 10 ms as under.
    for (double v : iv) {
      if (v > 1.5 * period) over++;
      if (v < 0.5 * period) under++;
    }
    size_t k = iv.size();
    // The indices rely on the ascending sort. With k = 200 the median is entry 100, p1 entry 2,
    // p99 entry 197 and the maximum entry 199; below 100 intervals p1 is the minimum and p99 the
    // maximum.
    fprintf(stderr,
            "[pictures] %zu pictures after the first 2 s, target %.3f/s (%.3f ms): interval median %.3f ms, p1 %.3f, "
            "p99 %.3f, max %.3f; over 1.5 periods: %llu, under 0.5: %llu\n",
            remaining, target, period, iv[k / 2], iv[k / 100], iv[k - k / 100 - 1], iv[k - 1], over, under);
  }
  fprintf(stderr,
          "[pictures] fields by pictures shown: 0:%llu 1:%llu 2:%llu 3:%llu 4:%llu 5:%llu 6:%llu 7:%llu 8:%llu "
          "9+:%llu\n",
          buckets[0], buckets[1], buckets[2], buckets[3], buckets[4], buckets[5], buckets[6], buckets[7], buckets[8],
          buckets[9]);
  const char* path = desktop_getenv("PICTURE_LOG");
  if (path && *path) {
    FILE* f = output_file_open(path);
    if (!f) return;
    fprintf(f, "picture,frame,seconds,interval_ms,alpha\n");
    for (size_t i = 0; i < n; i++) {
      const PictureRow& r = g_pictures[i];
      // The first picture has no predecessor, so its interval is written as 0.
      double iv = i ? (r.seconds - g_pictures[i - 1].seconds) * 1000.0 : 0.0;
      fprintf(f, "%zu,%u,%.6f,%.3f,%.3f\n", i, r.frame, r.seconds - g_pictures[0].seconds, iv, (double)r.blend);
    }
    // Told as written only when it was: a failed write says nothing else.
    bool ok = output_file_close(f);
    if (ok) fprintf(stderr, "[pictures] wrote %zu rows to %s\n", n, path);
  }
}
