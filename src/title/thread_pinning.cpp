// Thread pinning (see thread_pinning.h).
#include "src/title/thread_pinning.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Chooses CPUs for two threads from the process's affinity mask and the topology files under
// g_root, then applies the choice to whichever thread asks. The first pin_thread call runs
// pin_threads, which leaves its result in g_guest, g_main and g_cores and sets g_on; later calls
// only apply the stored sets. When no choice can be made g_on stays false and threads keep the
// affinity they had.
constexpr int kMaxCpus = 256;
const char* kPackage = "/devices/system/cpu/cpu%d/topology/physical_package_id";
const char* kCore = "/devices/system/cpu/cpu%d/topology/core_id";
const char* kCache = "/devices/system/cpu/cpu%d/cache/index3/id";

cpu_set_t g_guest, g_main;
bool g_computed = false, g_on = false;
int g_cores = 0;
char g_root[256] = "/sys";
bool g_fake_affinity = false;
cpu_set_t g_affinity;

struct CpuKey {
  int cpu;
  int core;
  int cache;
};

bool process_affinity(cpu_set_t* set) {
  if (g_fake_affinity) {
    *set = g_affinity;
    return true;
  }
  // This reads the calling thread's own mask, which pinning later narrows, so the choice has to be
  // computed before that thread is pinned.
  CPU_ZERO(set);
  return pthread_getaffinity_np(pthread_self(), sizeof *set, set) == 0;
}
}  // namespace

int read_sys_int(const char* format, int cpu) {
  char rel[160], path[420];
  snprintf(rel, sizeof rel, format, cpu);
  snprintf(path, sizeof path, "%s%s", g_root, rel);
  FILE* f = fopen(path, "r");
  // -1 stands for a missing or unparsable file; pin_threads replaces it with a fallback key.
  if (!f) return -1;
  int v = -1;
  if (fscanf(f, "%d", &v) != 1) v = -1;
  fclose(f);
  return v;
}

void cpu_set_format(const void* set_in, char* out, size_t size) {
  const cpu_set_t* set = static_cast<const cpu_set_t*>(set_in);
  if (!size) return;
  out[0] = 0;
  size_t len = 0;
  bool first = true;
  // An entry takes at most four characters (",255"), so the margin of 8 keeps each one whole; a
  // list too long for the buffer ends early.
  for (int c = 0; c < kMaxCpus && len + 8 < size; c++) {
    if (!CPU_ISSET(c, set)) continue;
    len += size_t(snprintf(out + len, size - len, "%s%d", first ? "" : ",", c));
    first = false;
  }
}

void pin_threads() {
  // Set before the early returns, so a refusal also counts as decided and is not retried on each
  // call.
  g_computed = true;
  const char* env = getenv("SWS_PIN");
  if (env && env[0] == '0') {
    fprintf(stderr, "[sws threads] SWS_PIN=0: threads not pinned\n");
    return;
  }
  cpu_set_t mask;
  if (!process_affinity(&mask)) return;
  static CpuKey cpus[kMaxCpus];
  int n = 0;
  for (int c = 0; c < kMaxCpus; c++) {
    if (!CPU_ISSET(c, &mask)) continue;
    int package = read_sys_int(kPackage, c);
    if (package < 0) package = 0;
    int core = read_sys_int(kCore, c);
    int cache = read_sys_int(kCache, c);
    cpus[n].cpu = c;
    // Core numbers can repeat between packages, so the package goes in the high bits: package 1,
    // core 3 gives 65539. An unreadable core falls back to the CPU number, making that CPU a core
    // of its own.
    cpus[n].core = core < 0 ? c : (package << 16) + core;
    cpus[n].cache = cache < 0 ? package : (package << 16) + cache;
    n++;
  }
  // Groups by cache key in order of first appearance; the one with most distinct cores wins.
  int best_cache = 0, best_cores = 0;
  for (int i = 0; i < n; i++) {
    bool seen = false;
    for (int j = 0; j < i && !seen; j++) seen = cpus[j].cache == cpus[i].cache;
    if (seen) continue;
    int cores = 0;
    for (int j = i; j < n; j++) {
      if (cpus[j].cache != cpus[i].cache) continue;
      bool dup = false;
      for (int k = i; k < j && !dup; k++) dup = cpus[k].cache == cpus[i].cache && cpus[k].core == cpus[j].core;
      if (!dup) cores++;
    }
    // The strict comparison keeps the earlier group on a tie.
    if (cores > best_cores) best_cores = cores, best_cache = cpus[i].cache;
  }
  if (n == 0 || best_cores < 2) {
    fprintf(stderr, "[sws threads] fewer than 2 cores available: threads not pinned\n");
    return;
  }
  // At least two distinct cores in the group guarantee that guest is found. With CPUs 0-3 on cores
  // 0,0,1,1, the guest gets CPU 2 and main gets 0 and 1; CPU 3 is left out because it shares the
  // guest's core.
  int first = -1, guest = -1;
  for (int i = 0; i < n; i++) {
    if (cpus[i].cache != best_cache) continue;
    if (first < 0) first = i;
    else if (guest < 0 && cpus[i].core != cpus[first].core) guest = i;
  }
  CPU_ZERO(&g_guest);
  CPU_ZERO(&g_main);
  CPU_SET(cpus[guest].cpu, &g_guest);
  for (int i = 0; i < n; i++)
    if (cpus[i].cache == best_cache && cpus[i].core != cpus[guest].core) CPU_SET(cpus[i].cpu, &g_main);
  g_on = true;
  g_cores = best_cores;
  char gtext[512], mtext[512];
  cpu_set_format(&g_guest, gtext, sizeof gtext);
  cpu_set_format(&g_main, mtext, sizeof mtext);
  fprintf(stderr, "[sws threads] guest on CPU %s, main on CPUs %s (same L3, %d cores; SWS_PIN=0 turns this off)\n", gtext,
          mtext, best_cores);
}

void pin_thread(int role) {
  if (!g_computed) pin_threads();
  // Sets computed from a test mask are never applied to the real thread.
  if (!g_on || g_fake_affinity) return;
  const cpu_set_t* set = role == 1 ? &g_guest : &g_main;
  if (pthread_setaffinity_np(pthread_self(), sizeof *set, set) != 0)
    fprintf(stderr, "[sws threads] could not pin the %s thread\n", role == 1 ? "guest" : "main");
}

void pin_set_sysfs_root_for_test(const char* root) { snprintf(g_root, sizeof g_root, "%s", root ? root : "/sys"); }
void pin_set_affinity_for_test(const void* set) {
  g_fake_affinity = set != nullptr;
  if (set) g_affinity = *static_cast<const cpu_set_t*>(set);
}
void pin_reset_for_test() {
  // The test root and test mask survive this, so the next pin_thread call recomputes with them.
  g_computed = g_on = false;
  g_cores = 0;
}
bool pin_chosen(char* guest, size_t gs, char* main_cpus, size_t ms, int* cores) {
  // On false the output buffers and the core count are left unwritten.
  if (!g_on) return false;
  cpu_set_format(&g_guest, guest, gs);
  cpu_set_format(&g_main, main_cpus, ms);
  *cores = g_cores;
  return true;
}
