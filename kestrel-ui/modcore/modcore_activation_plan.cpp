// An activation plan: guarded byte patches and hook claims, validated whole, bound to
// the committed identity by a digest and applied in one engine transaction with a
// reverse rollback.
#include <cstring>
#include <set>

#include "kestrel-ui/modcore/modcore_records.h"
#include "lumenforge/base/hashes.h"

namespace {

constexpr uint64_t kMaxClaims = 4096;
// Bounds the sum of all patch sizes in a plan, not each patch.
constexpr uint64_t kMaxPatchBytes = 268435456;

struct AcceptedPatch {
  std::string region;
  uint64_t offset;
  // The first two are copies of the claim; guarded receives the bytes read from the engine and is
  // what a rollback writes back.
  std::vector<uint8_t> expected, replacement, guarded;
};

}  // namespace

// Runs in stages: check and copy every claim, compute the digest, open the transaction, compare
// all expected bytes, then write patches and claim hooks. The engine's callbacks are not called
// until the whole plan has passed its checks.
extern "C" int32_t modcore_activation_plan(ModCoreContext* context, const PatchClaim* patches, uint64_t patch_count,
                                           const char* const* hooks, uint64_t hook_count,
                                           const ActivationEngine* engine, uint8_t plan_digest[32]) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    ModCoreContext* c = context;
    auto fail = [&](const char* text, int32_t result = 0) {
      c->error = text;
      return result;
    };
    // The engine must name the same game and ROM hash as the committed context. Its hook callback
    // is required only when the plan claims hooks.
    if (!c->committed || !engine || !engine->game_id || !engine->rom_sha256 || c->game_id != engine->game_id ||
        c->target_rom_sha256 != engine->rom_sha256 || !engine->begin || !engine->read || !engine->write ||
        !engine->end || (patch_count > 0 && !patches) || (hook_count > 0 && (!hooks || !engine->hook)) ||
        patch_count > kMaxClaims || hook_count > kMaxClaims)
      return fail("Invalid or uncommitted activation plan");
    // The digest covers identity, game, ROM hash, patches and hooks in the order given, so the
    // same claims in another order give another digest.
    std::vector<uint8_t> stream(c->identity.begin(), c->identity.end());
    modcore_append_field(&stream, c->game_id);
    modcore_append_field(&stream, c->target_rom_sha256);
    std::vector<AcceptedPatch> accepted;
    uint64_t total = 0;
    for (uint64_t i = 0; i < patch_count; i++) {
      const PatchClaim& p = patches[i];
      // total never exceeds the limit, so the subtraction cannot wrap. The last test refuses an
      // extent whose end wraps past 64 bits, which the overlap comparison below relies on.
      if (!p.region || !modcore_is_identifier(p.region) || p.size == 0 || !p.expected || !p.replacement ||
          p.size > kMaxPatchBytes - total || p.offset + p.size < p.offset)
        return fail("Invalid patch extent");
      total += p.size;
      // Ranges are half-open: after a claim of 4 bytes at 16, one at 20 is accepted (20 < 20
      // fails) and one at 19 is refused. Claims in different regions never overlap.
      for (const AcceptedPatch& a : accepted)
        if (a.region == p.region && p.offset < a.offset + a.expected.size() && a.offset < p.offset + p.size)
          return fail("Overlapping patch claims");
      AcceptedPatch a{p.region, p.offset, std::vector<uint8_t>(p.expected, p.expected + p.size),
                      std::vector<uint8_t>(p.replacement, p.replacement + p.size), std::vector<uint8_t>(p.size)};
      modcore_append_field(&stream, a.region);
      modcore_append_field(&stream, std::to_string(a.offset));
      modcore_append_field(&stream, std::string(a.expected.begin(), a.expected.end()));
      modcore_append_field(&stream, std::string(a.replacement.begin(), a.replacement.end()));
      accepted.push_back(std::move(a));
    }
    std::vector<std::string> hook_names;
    std::set<std::string> seen;
    for (uint64_t i = 0; i < hook_count; i++) {
      if (!hooks[i] || !modcore_is_identifier(hooks[i]) || !seen.insert(hooks[i]).second)
        return fail("Invalid or duplicate hook claim");
      hook_names.push_back(hooks[i]);
      modcore_append_field(&stream, hooks[i]);
    }
    uint8_t digest[32];
    sha256_compute(stream.data(), stream.size(), digest);
    void* u = engine->user_data;
    // A refused begin returns without calling end, since no transaction was opened.
    if (!engine->begin(u)) return fail("Engine transaction unavailable");
    // Every guard is read before the first write, so a mismatch needs no bytes restored, only an
    // end without commit.
    for (AcceptedPatch& a : accepted) {
      if (!engine->read(u, a.region.c_str(), a.offset, a.guarded.data(), a.guarded.size()) || a.guarded != a.expected) {
        engine->end(u, 0);
        return fail("Expected-byte guard failed");
      }
    }
    // Restores claims [0, count) from the last one back, then abandons the transaction.
    auto roll_back = [&](size_t count) {
      bool restored = true;
      // Keeps going after a failed write to restore as many ranges as it can. With count 2 it
      // visits 1, then 0; testing before the decrement keeps the unsigned index from running below
      // zero.
      for (size_t k = count; k-- > 0;)
        if (!engine->write(u, accepted[k].region.c_str(), accepted[k].offset, accepted[k].guarded.data(),
                           accepted[k].guarded.size()))
          restored = false;
      engine->end(u, 0);
      return restored ? fail("Activation rolled back") : fail("Byte restoration failed; stop guest execution", -1);
    };
    // A failed write may have changed part of its range, so that claim is restored too: failure at
    // k = 2 rolls back claims 2, 1 and 0.
    for (size_t k = 0; k < accepted.size(); k++)
      if (!engine->write(u, accepted[k].region.c_str(), accepted[k].offset, accepted[k].replacement.data(),
                         accepted[k].replacement.size()))
        return roll_back(k + 1);
    // Hooks come after all the bytes are in place, so one refused hook restores every patch.
    for (const std::string& h : hook_names)
      if (!engine->hook(u, h.c_str())) return roll_back(accepted.size());
    engine->end(u, 1);
    // The digest is handed out only after the commit; on any failure the caller's buffer is left
    // untouched.
    if (plan_digest) std::memcpy(plan_digest, digest, 32);
    c->error.clear();
    return 1;
  });
}
