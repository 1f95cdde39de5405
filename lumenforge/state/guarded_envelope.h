// The CRC-32 guarded envelope around a save state:
//   0   8  "RSGUARD" and the version byte 1
//   8   8  payload length n (two 32-bit little-endian halves, low first)
//   16  32 name, 1..31 characters, zero padded
//   48  n  payload
//   48+n 4 CRC-32 of every byte before it, little-endian
// Every state is written so. Version 2 envelopes, which earlier builds wrote
// with 64 more bytes between the payload and the CRC-32, still unwrap.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t GUARDED_ENVELOPE_HEAD = 48;
constexpr size_t GUARDED_ENVELOPE_OVERHEAD = 52;

// 1..31 characters.
bool envelope_name_valid(const char* name);
// The payload must already stand at buffer + 48. With a null buffer returns
// the size needed (n + 52). 0 on an invalid name, an n that cannot be
// wrapped, or a capacity below the size.
uint64_t guarded_envelope_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* name);
// With a name: the data must be an envelope with that name, a stated length
// that accounts for every byte and a matching CRC-32. Without a name: data
// without the envelope magic are the payload themselves, an envelope is
// refused.
bool guarded_envelope_unwrap(const uint8_t* data, uint64_t length, const char* name, const uint8_t** payload,
                             uint64_t* payload_length);
