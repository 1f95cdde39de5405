// Guarded patch records and their registry.
#include "lumenforge/mods/guarded_patch.h"

#include <cstring>

namespace {
// Swaps the bytes at a patch's target between two saved copies, and writes a replacement only
// while the target still holds the expected bytes. A patch must pass guarded_patch_init before the
// other calls accept it; registering it is a separate step that puts it under the calls that act
// on all patches at once. The registry keeps plain pointers, so a patch must stay alive until it
// is unregistered. The suspend depth is shared by the whole registry.
struct PatchRegistry {
  GuardedPatch* patches[kGuardedPatchRegistrySize] = {};
  uint32_t registered = 0;
  uint32_t depth = 0;
};
// One registry per process: the patches the program's mods install.
constinit PatchRegistry s_patches;

uint32_t store(GuardedPatch* p, uint32_t status) {
  p->last_status = status;
  return status;
}
bool holds(const GuardedPatch* p, const uint8_t* bytes) { return std::memcmp(p->target, bytes, p->length) == 0; }
}  // namespace

uint32_t guarded_patch_init(GuardedPatch* p, const char* name, uint8_t* target, uint64_t length,
                            const uint8_t* expected, const uint8_t* replacement) {
  if (!p) return GUARDED_PATCH_INVALID;
  // Clearing the record first leaves a rejected patch with a null target and length 0, so
  // guarded_patch_valid refuses it later.
  std::memset(p, 0, sizeof *p);
  if (length == 0 || length > 256 || !target || !expected || !replacement) return store(p, GUARDED_PATCH_INVALID);
  p->name = name ? name : "guarded_patch";
  p->target = target;
  p->length = length;
  std::memcpy(p->expected, expected, length);
  std::memcpy(p->replacement, replacement, length);
  return store(p, GUARDED_PATCH_OK);
}

bool guarded_patch_valid(const GuardedPatch* p) { return p && p->target && p->length >= 1 && p->length <= 256; }

uint32_t guarded_patch_apply(GuardedPatch* p) {
  if (!guarded_patch_valid(p)) return GUARDED_PATCH_INVALID;
  // A suspended patch gets past this test: its target holds the expected bytes, so it can be
  // written again and becomes live.
  if (p->applied && !p->suspended) return store(p, GUARDED_PATCH_ALREADY_APPLIED);
  if (!holds(p, p->expected)) {
    p->mismatch_count++;
    return store(p, GUARDED_PATCH_EXPECTED_MISMATCH);
  }
  std::memcpy(p->target, p->replacement, p->length);
  p->applied = 1;
  p->suspended = 0;
  p->apply_count++;
  return store(p, GUARDED_PATCH_OK);
}

uint32_t guarded_patch_revert(GuardedPatch* p) {
  if (!guarded_patch_valid(p)) return GUARDED_PATCH_INVALID;
  if (!p->applied || p->suspended) return store(p, GUARDED_PATCH_NOT_APPLIED);
  uint32_t result = GUARDED_PATCH_OK;
  // A mismatch here only changes the result; the expected bytes are written back either way.
  if (!holds(p, p->replacement)) {
    p->mismatch_count++;
    result = GUARDED_PATCH_PATCH_MISMATCH;
  }
  std::memcpy(p->target, p->expected, p->length);
  p->applied = 0;
  p->suspended = 0;
  return store(p, result);
}

uint32_t guarded_patch_verify(GuardedPatch* p) {
  if (!guarded_patch_valid(p)) return GUARDED_PATCH_INVALID;
  bool live = p->applied && !p->suspended;
  // The bytes to look for depend on the state: the replacement while live, the expected bytes
  // while unapplied or suspended.
  if (holds(p, live ? p->replacement : p->expected)) return store(p, GUARDED_PATCH_OK);
  p->mismatch_count++;
  return store(p, live ? GUARDED_PATCH_PATCH_MISMATCH : GUARDED_PATCH_EXPECTED_MISMATCH);
}

uint32_t guarded_patch_register(GuardedPatch* p) {
  if (!guarded_patch_valid(p)) return GUARDED_PATCH_INVALID;
  // Registering twice adds no second entry, so one unregister is enough.
  for (uint32_t i = 0; i < s_patches.registered; i++)
    if (s_patches.patches[i] == p) return GUARDED_PATCH_OK;
  if (s_patches.registered >= kGuardedPatchRegistrySize) return GUARDED_PATCH_REGISTRY_FULL;
  s_patches.patches[s_patches.registered++] = p;
  return GUARDED_PATCH_OK;
}

void guarded_patch_unregister(GuardedPatch* p) {
  for (uint32_t i = 0; i < s_patches.registered; i++)
    if (s_patches.patches[i] == p) {
      // The last entry fills the gap, so indexes can change: removing entry 0 of three moves entry
      // 2 to index 0.
      s_patches.patches[i] = s_patches.patches[--s_patches.registered];
      return;
    }
}

void guarded_patch_suspend_all() {
  // Only the outermost suspend touches memory; nested calls just raise the depth.
  if (s_patches.depth++ != 0) return;
  for (uint32_t i = 0; i < s_patches.registered; i++) {
    GuardedPatch* p = s_patches.patches[i];
    if (!p->applied || p->suspended) continue;
    if (!holds(p, p->replacement)) {
      p->mismatch_count++;
      p->last_status = GUARDED_PATCH_PATCH_MISMATCH;
    }
    std::memcpy(p->target, p->expected, p->length);
    p->suspended = 1;
  }
}

void guarded_patch_resume_all() {
  // With depth 2 the first resume only lowers it to 1 and the second restores the patches; a
  // resume at depth 0 does nothing.
  if (s_patches.depth == 0 || --s_patches.depth != 0) return;
  for (uint32_t i = 0; i < s_patches.registered; i++) {
    GuardedPatch* p = s_patches.patches[i];
    if (!p->applied || !p->suspended) continue;
    if (!holds(p, p->expected)) {
      p->mismatch_count++;
      p->last_status = GUARDED_PATCH_EXPECTED_MISMATCH;
      // The target changed during the suspension, so the patch is dropped as unapplied and the new
      // bytes are left alone.
      p->applied = 0;
      p->suspended = 0;
      continue;
    }
    std::memcpy(p->target, p->replacement, p->length);
    p->suspended = 0;
    p->last_status = GUARDED_PATCH_OK;
  }
}

void guarded_patch_revert_all() {
  for (uint32_t i = 0; i < s_patches.registered; i++) {
    GuardedPatch* p = s_patches.patches[i];
    // A suspended patch already had its expected bytes put back, so clearing its flags is enough.
    if (p->applied && !p->suspended) guarded_patch_revert(p);
    p->applied = 0;
    p->suspended = 0;
  }
  s_patches.depth = 0;
}

uint32_t guarded_patch_count() { return s_patches.registered; }
GuardedPatch* guarded_patch_at(uint32_t index) {
  return index < s_patches.registered ? s_patches.patches[index] : nullptr;
}

const char* guarded_patch_status_name(uint32_t code) {
  static const char* names[] = {"ok",          "already-applied", "not-applied", "expected-mismatch",
                                "patch-mismatch", "invalid",      "registry-full"};
  return code < 7 ? names[code] : "unknown";
}
