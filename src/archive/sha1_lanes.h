#pragma once
// SHA-1 compressions of up to four independent chaining values side by side. One compression is a
// chain of dependent steps that leaves the SHA unit idle most of the time; four unrelated ones
// interleaved keep it busy. PBKDF2's output blocks are such chains.
#include <cstdint>

namespace sha1lanes {

inline constexpr int kMaxLanes = 4;

// Whether this processor has the SHA extensions the side-by-side compressions use.
bool Available();

// For each of lanes chains: state[l] (h0..h4) compressed with the 64-byte block[l]. Only when
// Available().
void Compress(int lanes, uint32_t (*state)[5], const unsigned char* const* block);

}  // namespace sha1lanes
