// AOT resume frames.
#include "lumenforge/runtime/aot_resume.h"

#include <cstring>

#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/recomp_runtime.h"

namespace {

constexpr int kCapacity = AOT_RESUME_CAPACITY;

// Pushes frames given innermost first: entries at or below (numerically up to)
// the outermost new frame's S are stale and dropped; the new ones go on top,
// outermost first; when full the oldest entry is dropped.
void push_frames(const AotResumeFrame* frames, int n) {
  // With nothing to push the stack stays untouched; stale entries are dropped only when a new
  // frame arrives.
  if (n <= 0) return;
  uint16_t outer = frames[0].s;
  for (int k = 1; k < n; k++)
    if (frames[k].s > outer) outer = frames[k].s;
  int keep = 0;
  // Compacts in place, keeping the order. With stored S values 0x1FF0, 0x1FE0, 0x1FD0 and an
  // outermost new S of 0x1FE0, only 0x1FF0 stays, since an equal S counts as stale.
  for (int k = 0; k < g_bridge.aot_resume_count; k++)
    if (g_bridge.aot_resume_stack[k].s > outer) g_bridge.aot_resume_stack[keep++] = g_bridge.aot_resume_stack[k];
  g_bridge.aot_resume_count = keep;
  // Walking backwards leaves the innermost frame at the highest index, the only one
  // aot_resume_take looks at.
  for (int k = n - 1; k >= 0; k--) {
    if (g_bridge.aot_resume_count >= kCapacity) {
      memmove(&g_bridge.aot_resume_stack[0], &g_bridge.aot_resume_stack[1], sizeof(AotResumeFrame) * (kCapacity - 1));
      g_bridge.aot_resume_count = kCapacity - 1;
    }
    g_bridge.aot_resume_stack[g_bridge.aot_resume_count++] = frames[k];
  }
}

// The frames from the top of the RecompCallStack down to the owner's stack
// length, innermost first, appended to out[0..n).
int stack_frames(uint32_t pc, AotResumeFrame* out, int n) {
  int depth = recomp_stack_depth();
  int low = g_bridge.owner_stack_len < 0 ? 0 : g_bridge.owner_stack_len;
  // A negative owner length counts as 0, so the walk then covers the whole call stack. Frames
  // beyond kCapacity are the outermost ones and are left out.
  for (int i = depth - 1; i >= low && n < kCapacity; i--) {
    RecompFrameView v;
    if (!recomp_stack_frame_view(i, &v)) continue;
    if (v.hrv != CALL_KIND_JSR && v.hrv != CALL_KIND_JSL) continue;
    out[n++] = {pc & 0xFFFFFF, v.entry_s, v.entry_s, v.hrv};
  }
  return n;
}

}  // namespace

bool aot_resume_on() {
  return interp_opt_aot_resume_wanted() && aot_resume_count() > 0 && interp_opt_lle_bounce();
}

void aot_resume_record_yield(uint32_t pc) {
  if (!aot_resume_on() || pending_return_valid()) return;
  AotResumeFrame frames[kCapacity];
  push_frames(frames, stack_frames(pc, frames, 0));
}

void aot_resume_record_bail(uint32_t pc, uint16_t s, uint16_t entry_s, uint8_t hrv) {
  if (!aot_resume_on()) return;
  AotResumeFrame frames[kCapacity];
  int n = 0;
  RecompFrameView top;
  // When the top call stack frame has the same entry S, stack_frames already supplies this frame;
  // adding it here too would record it twice.
  bool top_is_handover = recomp_stack_frame_view(recomp_stack_depth() - 1, &top) && top.entry_s == entry_s;
  if (!top_is_handover && (hrv == CALL_KIND_JSR || hrv == CALL_KIND_JSL)) frames[n++] = {pc & 0xFFFFFF, s, entry_s, hrv};
  n = stack_frames(pc, frames, n);
  push_frames(frames, n);
}

bool aot_resume_take(uint32_t pc, uint16_t s, AotResumeFrame* out) {
  if (g_bridge.aot_resume_count <= 0) return false;
  const AotResumeFrame& top = g_bridge.aot_resume_stack[g_bridge.aot_resume_count - 1];
  // A matching note waives the S comparison for one take, and a successful match resets it to
  // 0xFFFFFFFF. A pc masked to 24 bits can't equal that value.
  bool noted = g_bridge.aot_resume_note != 0xFFFFFFFFu && (pc & 0xFFFFFF) == g_bridge.aot_resume_note;
  if (!noted && s != top.s) return false;
  *out = top;
  g_bridge.aot_resume_count--;
  if (noted) g_bridge.aot_resume_note = 0xFFFFFFFFu;
  return true;
}

// The 65816 pushes the address of the call's last byte, hence the + 1, which wraps within the
// bank. Bytes 0x34, 0x92 above frame.ret give 0x9235; JSL takes the bank from the third byte, JSR
// from site.
uint32_t aot_resume_continuation(const uint8_t* wram, const AotResumeFrame& frame, uint32_t site) {
  uint16_t lo = wram[(frame.ret + 1) & 0x1FFF], hi = wram[(frame.ret + 2) & 0x1FFF];
  uint16_t ret = (uint16_t)((lo | hi << 8) + 1);
  uint32_t bank = frame.call_kind == CALL_KIND_JSL ? wram[(frame.ret + 3) & 0x1FFF] : (site >> 16) & 0xFF;
  return bank << 16 | ret;
}
