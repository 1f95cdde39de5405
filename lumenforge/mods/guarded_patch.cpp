// Guarded patch records and their registry.
#include "lumenforge/mods/guarded_patch.h"

#include <cstring>

namespace {
GuardedPatch* g_registry[kGuardedPatchRegistrySize];
uint32_t g_registered = 0;
uint32_t g_depth = 0;

uint32_t store(GuardedPatch* p, uint32_t status) {
  p->last_status = status;
  return status;
}
bool holds(const GuardedPatch* p, const uint8_t* bytes) { return std::memcmp(p->target, bytes, p->length) == 0; }
}  // namespace

uint32_t guarded_patch_init(GuardedPatch* p, const char* name, uint8_t* target, uint64_t length,
                            const uint8_t* expected, const uint8_t* replacement) {
  if (!p) return GUARDED_PATCH_INVALID;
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
  if (holds(p, live ? p->replacement : p->expected)) return store(p, GUARDED_PATCH_OK);
  p->mismatch_count++;
  return store(p, live ? GUARDED_PATCH_PATCH_MISMATCH : GUARDED_PATCH_EXPECTED_MISMATCH);
}

uint32_t guarded_patch_register(GuardedPatch* p) {
  if (!guarded_patch_valid(p)) return GUARDED_PATCH_INVALID;
  for (uint32_t i = 0; i < g_registered; i++)
    if (g_registry[i] == p) return GUARDED_PATCH_OK;
  if (g_registered >= kGuardedPatchRegistrySize) return GUARDED_PATCH_REGISTRY_FULL;
  g_registry[g_registered++] = p;
  return GUARDED_PATCH_OK;
}

void guarded_patch_unregister(GuardedPatch* p) {
  for (uint32_t i = 0; i < g_registered; i++)
    if (g_registry[i] == p) {
      g_registry[i] = g_registry[--g_registered];
      return;
    }
}

void guarded_patch_suspend_all() {
  if (g_depth++ != 0) return;
  for (uint32_t i = 0; i < g_registered; i++) {
    GuardedPatch* p = g_registry[i];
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
  if (g_depth == 0 || --g_depth != 0) return;
  for (uint32_t i = 0; i < g_registered; i++) {
    GuardedPatch* p = g_registry[i];
    if (!p->applied || !p->suspended) continue;
    if (!holds(p, p->expected)) {
      p->mismatch_count++;
      p->last_status = GUARDED_PATCH_EXPECTED_MISMATCH;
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
  for (uint32_t i = 0; i < g_registered; i++) {
    GuardedPatch* p = g_registry[i];
    if (p->applied && !p->suspended) guarded_patch_revert(p);
    p->applied = 0;
    p->suspended = 0;
  }
  g_depth = 0;
}

uint32_t guarded_patch_count() { return g_registered; }
GuardedPatch* guarded_patch_at(uint32_t index) { return index < g_registered ? g_registry[index] : nullptr; }

const char* guarded_patch_status_name(uint32_t code) {
  static const char* names[] = {"ok",          "already-applied", "not-applied", "expected-mismatch",
                                "patch-mismatch", "invalid",      "registry-full"};
  return code < 7 ? names[code] : "unknown";
}
