// GSU widescreen replay (re-running a job with a wider drawing window into
// wide frame buffers) and shadow runs (re-running it on a private RAM copy).
#include <cstdio>
#include <utility>
#include <cstdlib>
#include <cstring>

#include "lumenforge/coproc/gsu.h"

namespace {

// Runs a SuperFX job a second time beside the real one: in mode 1 for a wider picture, in mode 2
// on the shadow's own RAM. When a job starts at the configured address, gsu_replay_on_start copies
// the state and RAM. Its stop turns that copy into a request, which gsu_replay_service then
// serves. A widescreen replay fills the back buffers; gsu_widescreen_present swaps them to the
// front, where gsu_widescreen_frame hands them out. A change of mode drops whatever is under way.
constexpr size_t kWideBytes = size_t(GSU_WIDE_W) * GSU_WIDE_H;
// Bounds the calls to gsu_run, so a job that never clears GO cannot hang the host.
constexpr long kRunGuard = 20000000;

uint16_t ram_word(const uint8_t* ram, uint32_t size, uint16_t a) {
  // The sum is made in 32 bits so that address 0xFFFF does not wrap to 0; a word that does not fit
  // whole reads as 0.
  return uint32_t(a) + 1 < size ? uint16_t(ram[a] | ram[a + 1] << 8) : 0;
}
void set_ram_word(uint8_t* ram, uint32_t size, uint16_t a, uint16_t v) {
  if (uint32_t(a) + 1 >= size) return;
  ram[a] = uint8_t(v);
  ram[a + 1] = uint8_t(v >> 8);
}

void free_buffers(GsuState* g) {
  free(g->back_colour);
  free(g->back_coverage);
  free(g->front_colour);
  free(g->front_coverage);
  free(g->state_snapshot);
  free(g->ram_snapshot);
  // The pointers are cleared because gsu_configure_widescreen can free the buffers long before
  // gsu_replay_free does so again.
  g->back_colour = g->back_coverage = g->front_colour = g->front_coverage = nullptr;
  g->state_snapshot = nullptr;
  g->ram_snapshot = nullptr;
}

// Three pointers can speak for all six, since gsu_configure_widescreen either gets every buffer or
// frees them all.
bool buffers_ready(const GsuState* g) { return g->back_colour && g->state_snapshot && g->ram_snapshot; }

// A copy of src's job in dst, running on ram: no shadow, mode 0, no replay
// flags and no hooks. dst keeps its own widescreen buffers: taking src's
// would have both records free them.
void copy_job(GsuState* dst, const GsuState* src, uint8_t* ram) {
  uint8_t* const own[4] = {dst->back_colour, dst->back_coverage, dst->front_colour, dst->front_coverage};
  GsuState* const own_state = dst->state_snapshot;
  uint8_t* const own_ram = dst->ram_snapshot;
  std::memcpy(dst, src, GSU_JOB_BYTES);
  dst->back_colour = own[0];
  dst->back_coverage = own[1];
  dst->front_colour = own[2];
  dst->front_coverage = own[3];
  dst->state_snapshot = own_state;
  dst->ram_snapshot = own_ram;
  dst->ram = ram;
  dst->shadow = nullptr;
  dst->mode = 0;
  dst->armed = dst->pending = dst->running = dst->front_ready = dst->back_ready = 0;
  dst->hooks = nullptr;
  dst->hook_count = dst->hook_capacity = 0;
}

// Returns true when the job has stopped and false when the guard ran out. A job with GO already
// clear returns at once; the last test catches one that stops on the final call.
bool run_until_stop(GsuState* g) {
  for (long i = 0; i < kRunGuard; i++) {
    if (!(g->sfr & GSU_SFR_GO)) return true;
    gsu_run(g);
  }
  return !(g->sfr & GSU_SFR_GO);
}

}  // namespace

void gsu_replay_free(GsuState* g) {
  free_buffers(g);
  if (g->shadow) {
    free(g->shadow->shadow_ram);
    free(g->shadow);
    g->shadow = nullptr;
  }
}

bool gsu_replay_busy(const GsuState* g) { return (g->shadow && g->shadow->run_request) || g->pending; }

void gsu_replay_on_start(GsuState* g) {
  const uint16_t r15 = g->r[15].value;
  GsuState* sh = g->shadow;
  if (g->mode == 2 && sh && sh->start_callback && sh->shadow_trigger_pbr == g->pbr && sh->shadow_trigger_r15 == r15) {
    // Keep the shadow's own fields across the copy.
    uint8_t* own_ram = sh->shadow_ram;
    const uint8_t tp = sh->shadow_trigger_pbr;
    const uint16_t tr = sh->shadow_trigger_r15;
    GsuStartFn start = sh->start_callback;
    GsuDoneFn done = sh->done_callback;
    void* user = sh->shadow_user;
    copy_job(sh, g, own_ram);
    // The RAM is copied at the start, before the real job can change it.
    if (own_ram && g->ram_size) std::memcpy(own_ram, g->ram, g->ram_size);
    sh->shadow_ram = own_ram;
    sh->shadow_trigger_pbr = tp;
    sh->shadow_trigger_r15 = tr;
    sh->start_callback = start;
    sh->done_callback = done;
    sh->shadow_user = user;
    // The callback gets the real chip, after the copy is complete. Its nonzero answer is only
    // noted here; the shadow runs once the real job has stopped.
    sh->start_result = uint8_t(start(user, g) != 0);
    sh->run_request = 0;
  }
  if (g->mode == 1 && g->extra_width && g->trigger_pbr == g->pbr && g->trigger_r15 == r15 && buffers_ready(g)) {
    const uint16_t w1 = ram_word(g->ram, g->ram_size, g->address1);
    const uint16_t w2 = ram_word(g->ram, g->ram_size, g->address2);
    // The widened window must fit the buffer's width: a right edge of 255 with 48 extra on each
    // side needs 255 + 96 + 1 = 352 columns. A job that does not fit is not armed.
    if (w2 >= w1 && uint32_t(w2) + 2u * g->extra_width + 1 <= GSU_WIDE_W) {
      g->word1 = w1;
      g->word2 = w2;
      g->replay_width = uint16_t(w2 + 2 * g->extra_width + 1);
      // Taken before the job's first step, so the replay begins from the same registers and RAM.
      // The copy also holds g's pointers, so gsu_widescreen_replay must replace the RAM, shadow
      // and hook pointers before it runs.
      std::memcpy(g->state_snapshot, g, GSU_JOB_BYTES);
      if (g->ram_size) std::memcpy(g->ram_snapshot, g->ram, g->ram_size);
      g->armed = 1;
    }
  }
}

void gsu_replay_service(GsuState* g) {
  GsuState* sh = g->shadow;
  if (sh && sh->run_request) {
    sh->run_request = 0;
    if (sh->sfr & GSU_SFR_GO) {
      const bool stopped = run_until_stop(sh);
      // A shadow that ran into the guard is reported with a null chip, so the callback has to
      // expect that.
      if (sh->done_callback) sh->done_callback(sh->shadow_user, stopped ? sh : nullptr);
    }
  }
  if (g->pending) {
    g->pending = 0;
    if (g->back_colour) {
      // The back buffers still hold an older frame after a swap, so they are cleared before
      // anything is drawn.
      std::memset(g->back_colour, 0, kWideBytes);
      std::memset(g->back_coverage, 0, kWideBytes);
    }
    // A failed replay leaves back_ready at 0, and gsu_widescreen_present then keeps the old front
    // frame.
    g->back_ready = uint8_t(gsu_widescreen_replay(g));
  }
}

// Modes of 3 and above count as 0, and setting the current mode again changes nothing. A real
// change drops requests and finished frames but keeps the buffers for later use.
void gsu_set_widescreen_mode(GsuState* g, uint32_t mode) {
  if (!g) return;
  if (mode >= 3) mode = 0;
  if (mode == g->mode) return;
  g->mode = mode;
  if (g->shadow) {
    g->shadow->run_request = 0;
    g->shadow->start_result = 0;
  }
  g->extra_width = g->replay_width = 0;
  g->height = 0;
  g->armed = g->pending = g->running = g->front_ready = g->back_ready = 0;
  g->clear_count = 0;
}

uint32_t gsu_widescreen_mode(GsuState* g) { return g ? g->mode : 0; }

// Works only in mode 1, so the mode has to be set first. It may be called again at any time: the
// same width keeps finished frames, and the buffers are allocated once.
int gsu_configure_widescreen(GsuState* g, uint16_t extra, uint8_t pbr, uint16_t r15, uint16_t a1, uint16_t a2,
                             uint8_t height) {
  if (!g) return 0;
  if (g->mode != 1) {
    g->extra_width = 0;
    return 0;
  }
  if (extra > 288) extra = 288;
  if (height > GSU_WIDE_H) height = GSU_WIDE_H;
  if (extra == 0) {
    g->front_ready = g->back_ready = g->armed = g->pending = g->running = 0;
  } else if (extra != g->extra_width) {
    // Finished frames were laid out for the old width and cannot be shown with the new one.
    g->front_ready = g->back_ready = 0;
  }
  g->extra_width = extra;
  g->trigger_pbr = pbr;
  g->trigger_r15 = r15;
  g->address1 = a1;
  g->address2 = a2;
  g->height = height;
  if (extra && !buffers_ready(g)) {
    g->back_colour = static_cast<uint8_t*>(calloc(1, kWideBytes));
    g->back_coverage = static_cast<uint8_t*>(calloc(1, kWideBytes));
    g->front_colour = static_cast<uint8_t*>(calloc(1, kWideBytes));
    g->front_coverage = static_cast<uint8_t*>(calloc(1, kWideBytes));
    g->state_snapshot = static_cast<GsuState*>(calloc(1, sizeof(GsuState)));
    // At least one byte is requested, so that a chip without RAM does not look like a failed
    // allocation.
    g->ram_snapshot = static_cast<uint8_t*>(calloc(1, g->ram_size ? g->ram_size : 1));
    if (!g->back_colour || !g->back_coverage || !g->front_colour || !g->front_coverage || !g->state_snapshot ||
        !g->ram_snapshot) {
      free_buffers(g);
      g->extra_width = 0;
      return 0;
    }
  }
  return 1;
}

void gsu_set_widescreen_clear_list(GsuState* g, const uint16_t* addresses, int count) {
  if (!g) return;
  if (g->mode != 1 || !addresses || count <= 0) {
    g->clear_count = 0;
    return;
  }
  // At most eight addresses are kept, and they are copied, so the caller's array need not outlive
  // the call.
  g->clear_count = uint8_t(count < 8 ? count : 8);
  std::memcpy(g->clear_list, addresses, sizeof(uint16_t) * g->clear_count);
}

void gsu_widescreen_present(GsuState* g) {
  if (!g || g->mode != 1 || !g->back_ready) return;
  // Only pointers change hands. The old front becomes the next back buffer, so pointers from
  // gsu_widescreen_frame should be fetched again after each present.
  std::swap(g->back_colour, g->front_colour);
  std::swap(g->back_coverage, g->front_coverage);
  g->back_ready = 0;
  g->front_ready = 1;
}

int gsu_widescreen_frame(GsuState* g, const uint8_t** colour, const uint8_t** coverage, uint32_t* width,
                         uint32_t* height) {
  if (!g || g->mode != 1 || !g->front_ready || !g->front_colour) return 0;
  if (colour) *colour = g->front_colour;
  if (coverage) *coverage = g->front_coverage;
  if (width) *width = g->replay_width;
  if (height) *height = g->height;
  return 1;
}

// Runs on a heap copy of the state and a scratch copy of the RAM, so the real chip's registers and
// memory stay as they are; the results go to g's back buffers.
int gsu_widescreen_replay(GsuState* g) {
  if (!g || g->mode != 1 || !buffers_ready(g)) return 0;
  uint8_t* scratch = static_cast<uint8_t*>(malloc(g->ram_size ? g->ram_size : 1));
  if (!scratch) return 0;
  GsuState* copy = static_cast<GsuState*>(malloc(sizeof(GsuState)));
  if (!copy) {
    free(scratch);
    return 0;
  }
  // The whole record is copied, although only GSU_JOB_BYTES of the snapshot were filled; anything
  // past them is zero from calloc.
  std::memcpy(copy, g->state_snapshot, sizeof(GsuState));
  if (g->ram_size) std::memcpy(scratch, g->ram_snapshot, g->ram_size);
  copy->ram = scratch;
  copy->back_colour = g->back_colour;
  copy->back_coverage = g->back_coverage;
  copy->replay_width = g->replay_width;
  copy->extra_width = g->extra_width;
  copy->height = g->height;
  copy->word1 = g->word1;
  copy->word2 = g->word2;
  copy->armed = copy->pending = 0;
  copy->running = 1;
  copy->mode = 1;
  copy->shadow = nullptr;
  copy->hooks = nullptr;
  copy->hook_count = copy->hook_capacity = 0;
  const GsuState* snap = g->state_snapshot;
  // The list is the one in force when the job started, and the words are zeroed in the scratch RAM
  // only.
  for (int i = 0; i < snap->clear_count; i++) {
    const uint16_t a = snap->clear_list[i];
    if (uint32_t(a) + 1 < g->ram_size) scratch[a] = scratch[a + 1] = 0;
  }
  copy->running = 0;  // the caches flush into the scratch RAM itself
  // Pixels still waiting in the caches must reach the bitmap before it is read below.
  gsu_flush_pixel_cache(copy, &copy->pixel[1]);
  gsu_flush_pixel_cache(copy, &copy->pixel[0]);
  // Seeds the back buffer with the bitmap as it stood at the start, moved right by the extra
  // width. With 48 extra and a width of 352, pixel (0, 1) lands at 352 + 48 = 400.
  if (copy->height) {
    for (unsigned y = 0; y < copy->height; y++)
      for (unsigned x = 0; x <= copy->word2; x++)  // past 255 the bitmap repeats, as RPIX reads it
        g->back_colour[x + size_t(copy->replay_width) * y + copy->extra_width] =
            gsu_read_pixel(copy, uint8_t(x), uint8_t(y));
  }
  copy->running = 1;
  // The job reads its window from RAM, so the wider one is put there: 0 and 255 with 48 extra
  // become 48 and 351. This follows the clear list, which could otherwise zero these words.
  set_ram_word(scratch, g->ram_size, g->address1, uint16_t(g->extra_width + g->word1));
  set_ram_word(scratch, g->ram_size, g->address2, uint16_t(g->word2 + 2 * g->extra_width));
  int result = 1;
  if (copy->sfr & GSU_SFR_GO) {
    if (!run_until_stop(copy)) {
      fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
      result = 0;
    }
  }
  free(copy);
  free(scratch);
  return result;
}

int gsu_set_shadow_trigger(GsuState* g, uint8_t pbr, uint16_t r15, GsuStartFn start, GsuDoneFn done, void* user) {
  if (!g || g->mode != 2) return 0;
  if (!g->shadow) {
    GsuState* sh = static_cast<GsuState*>(calloc(1, sizeof(GsuState)));
    uint8_t* ram = static_cast<uint8_t*>(calloc(1, g->ram_size ? g->ram_size : 1));
    if (!sh || !ram) {
      // Either allocation may have succeeded, and free accepts null for the other.
      free(sh);
      free(ram);
      return 0;
    }
    sh->shadow_ram = ram;
    g->shadow = sh;
  }
  GsuState* sh = g->shadow;
  // Any changed setting cancels a run decided under the old ones; repeating the same call leaves
  // it alone.
  if (sh->shadow_trigger_pbr != pbr || sh->shadow_trigger_r15 != r15 || sh->start_callback != start ||
      sh->done_callback != done || sh->shadow_user != user) {
    sh->run_request = 0;
    sh->start_result = 0;
  }
  sh->shadow_trigger_pbr = pbr;
  sh->shadow_trigger_r15 = r15;
  sh->start_callback = start;
  sh->done_callback = done;
  sh->shadow_user = user;
  return 1;
}

// Runs source's current job to its stop on the caller's RAM, which must already hold the wanted
// contents and be as large as source's. The target must be an initialised record, since copy_job
// keeps its buffer pointers. Returns 1 only if the job stopped within the guard.
int gsu_run_copy_hooked(GsuState* source, uint8_t* ram, GsuState* target, const GsuPcHook* hooks, int count) {
  if (!source || source->mode != 2 || !ram || ram == source->ram || !target || target == source || count < 0 ||
      count > 65535 || (count && !hooks))
    return 0;
  for (int i = 0; i < count; i++)
    if (!hooks[i].callback) return 0;
  GsuPcHook* copy = nullptr;
  if (count) {
    copy = static_cast<GsuPcHook*>(malloc(sizeof(GsuPcHook) * size_t(count)));
    if (!copy) return 0;
    std::memcpy(copy, hooks, sizeof(GsuPcHook) * size_t(count));
  }
  copy_job(target, source, ram);
  target->hooks = copy;
  target->hook_count = target->hook_capacity = uint16_t(count);
  const bool stopped = run_until_stop(target);
  free(copy);
  // The hook array has just been freed, so the target must not keep a pointer to it.
  target->hooks = nullptr;
  target->hook_count = target->hook_capacity = 0;
  return stopped ? 1 : 0;
}

int gsu_run_copy(GsuState* source, uint8_t* ram, GsuState* target) {
  return gsu_run_copy_hooked(source, ram, target, nullptr, 0);
}
