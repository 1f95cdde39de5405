// The CRC-32 guarded envelope on arbitrary bytes: an envelope accepted under a
// name is exactly what wrapping its payload under that name writes (a version
// 2 one of earlier builds: its payload, then 64 bytes and the CRC-32); without a
// name only data lacking the envelope magic pass, as themselves; and any data
// wrapped under a valid name unwrap to themselves.
//
// Input: one byte choosing the name (the title's, another, or one taken from
// the input), then the data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "lumenforge/state/guarded_envelope.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_envelope", what); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* d = data + 1;
  const size_t n = size - 1;
  std::string name;
  switch (data[0] % 3) {
    case 0: name = "beam-frame-state-v1"; break;
    case 1: name = "A"; break;
    default:
      // The name field of the data itself, up to its first zero byte.
      if (n >= 48) name.assign(reinterpret_cast<const char*>(d + 16), strnlen(reinterpret_cast<const char*>(d + 16), 32));
      break;
  }
  const bool name_ok = envelope_name_valid(name.c_str());
  if (name_ok != (!name.empty() && name.size() <= 31)) fault("name check disagrees: " + name);

  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  if (guarded_envelope_unwrap(d, n, name.c_str(), &payload, &length)) {
    if (!name_ok) fault("accepted under an invalid name");
    // A version 2 envelope of earlier builds keeps 64 bytes before its CRC-32.
    const bool older = d[7] == 2;
    const uint64_t extra = older ? 64 : 0;
    if (payload != d + GUARDED_ENVELOPE_HEAD || length + GUARDED_ENVELOPE_OVERHEAD + extra != n)
      fault("payload outside the data");
    std::vector<uint8_t> again(n);
    memcpy(again.data() + GUARDED_ENVELOPE_HEAD, payload, size_t(length));
    if (!older && (guarded_envelope_wrap(again.data(), again.size(), length, name.c_str()) != n ||
                   memcmp(again.data(), d, n) != 0))
      fault("an accepted envelope is not what wrapping its payload writes");
  }
  const bool present = n >= 8 && (memcmp(d, "RSGUARD\x01", 8) == 0 || memcmp(d, "RSGUARD\x02", 8) == 0);
  if (guarded_envelope_unwrap(d, n, nullptr, &payload, &length) == present) fault("nameless unwrap disagrees with the magic");
  if (!present && (payload != d || length != n)) fault("nameless unwrap moved the data");

  if (name_ok) {
    std::vector<uint8_t> wrapped(n + GUARDED_ENVELOPE_OVERHEAD);
    if (n) memcpy(wrapped.data() + GUARDED_ENVELOPE_HEAD, d, n);
    if (guarded_envelope_wrap(nullptr, 0, n, name.c_str()) != wrapped.size() ||
        guarded_envelope_wrap(wrapped.data(), wrapped.size(), n, name.c_str()) != wrapped.size())
      fault("cannot wrap");
    if (!guarded_envelope_unwrap(wrapped.data(), wrapped.size(), name.c_str(), &payload, &length) || length != n ||
        (n && memcmp(payload, d, n) != 0))
      fault("wrapped data do not unwrap to themselves");
    if (wrapped.size() > GUARDED_ENVELOPE_OVERHEAD &&
        guarded_envelope_wrap(wrapped.data(), wrapped.size() - 1, n, name.c_str()) != 0)
      fault("wrapped into too small a buffer");
  }
  return 0;
}
