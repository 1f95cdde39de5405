// Guarded patches: up to 256 bytes replaced only while memory holds the expected
// bytes, put back on revert, and suspended and resumed together with nesting.
#pragma once
#include <cstdint>

// Declares the status codes, the patch record and the calls that work on it. The codes run from 0
// without gaps because guarded_patch_status_name uses them as indexes into its name table.
enum GuardedPatchStatus : uint32_t {
  GUARDED_PATCH_OK = 0,
  GUARDED_PATCH_ALREADY_APPLIED = 1,
  GUARDED_PATCH_NOT_APPLIED = 2,
  GUARDED_PATCH_EXPECTED_MISMATCH = 3,
  GUARDED_PATCH_PATCH_MISMATCH = 4,
  GUARDED_PATCH_INVALID = 5,
  GUARDED_PATCH_REGISTRY_FULL = 6,
};

struct GuardedPatch {
  const char* name;
  uint8_t* target;
  // Bytes in use at the target and in both arrays, 1 to 256.
  uint64_t length;
  uint8_t expected[256];
  uint8_t replacement[256];
  // Stays 1 while the patch is suspended, so the replacement is in place only when applied is set
  // and suspended is clear.
  uint32_t applied;
  uint32_t suspended;
  uint32_t apply_count;
  uint32_t mismatch_count;
  // Result of the last init, apply, revert or verify, or of a suspend or resume that recorded one;
  // registering leaves it unchanged.
  uint32_t last_status;
};

constexpr uint32_t kGuardedPatchRegistrySize = 64;

uint32_t guarded_patch_init(GuardedPatch* patch, const char* name, uint8_t* target, uint64_t length,
                            const uint8_t* expected, const uint8_t* replacement);
bool guarded_patch_valid(const GuardedPatch* patch);
uint32_t guarded_patch_apply(GuardedPatch* patch);
uint32_t guarded_patch_revert(GuardedPatch* patch);
uint32_t guarded_patch_verify(GuardedPatch* patch);
uint32_t guarded_patch_register(GuardedPatch* patch);
void guarded_patch_unregister(GuardedPatch* patch);
void guarded_patch_suspend_all();
void guarded_patch_resume_all();
void guarded_patch_revert_all();
uint32_t guarded_patch_count();
GuardedPatch* guarded_patch_at(uint32_t index);
const char* guarded_patch_status_name(uint32_t code);
