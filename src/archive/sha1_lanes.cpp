/*
 * Runs one SHA-1 compression for each of several independent states at once with the x86 SHA
 * instructions, advancing every lane through a group of four rounds before the next group.
 * Compress chooses the lane count, CompressN loads the states and adds them back at the end,
 * Groups unrolls the twenty groups at compile time, and Group does one group for each lane. On
 * other processors both functions do nothing and report unavailable.
 */
#include "archive/sha1_lanes.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HK_SHA1_LANES 1
#endif

namespace sha1lanes {

#ifdef HK_SHA1_LANES
namespace {

struct Lane {
  // abcd holds a..d reversed; e0 and e1 take turns carrying E; m is a ring of four message
  // quadruples; saved_* keep the input for the final addition.
  __m128i abcd, e0, e1, saved_abcd, saved_e, m[4];
};

// Rounds 4i..4i+3 of every lane; the message schedule runs three groups ahead of the rounds.
template <int N, int I>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Group(Lane* lane,
                                                                             const unsigned char* const* block) {
  // Five groups per round function: I=7 gives 1, rounds 20 to 39.
  constexpr int kFunction = I / 5;
  for (int l = 0; l < N; ++l) {
    Lane& s = lane[l];
    __m128i& cur = s.m[I % 4];
    if constexpr (I < 4) {
      // Reverses each word's bytes, since SHA-1 reads big-endian words.
      const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
      cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block[l] + 16 * I)), mask);
    }
    if constexpr (I == 0) {
      // No earlier a exists yet, so E is added to the words directly.
      s.e0 = _mm_add_epi32(s.e0, cur);
      s.e1 = s.abcd;
      s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e0, kFunction);
    } else if constexpr (I % 2 == 0) {
      s.e0 = _mm_sha1nexte_epu32(s.e0, cur);
      s.e1 = s.abcd;
      s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e0, kFunction);
    } else {
      s.e1 = _mm_sha1nexte_epu32(s.e1, cur);
      s.e0 = s.abcd;
      s.abcd = _mm_sha1rnds4_epu32(s.abcd, s.e1, kFunction);
    }
    // Group 4's words get msg1 in group 1, xor in group 2 and msg2 in group 3; the bounds stop at
    // group 19's words.
    if constexpr (I >= 3 && I <= 18) s.m[(I + 1) % 4] = _mm_sha1msg2_epu32(s.m[(I + 1) % 4], cur);
    if constexpr (I >= 2 && I <= 17) s.m[(I + 2) % 4] = _mm_xor_si128(s.m[(I + 2) % 4], cur);
    if constexpr (I >= 1 && I <= 16) s.m[(I + 3) % 4] = _mm_sha1msg1_epu32(s.m[(I + 3) % 4], cur);
  }
}

template <int N, int... I>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Groups(Lane* lane,
                                                                              const unsigned char* const* block,
                                                                              std::integer_sequence<int, I...>) {
  (Group<N, I>(lane, block), ...);
}

template <int N>
__attribute__((target("sha,sse4.1,ssse3"))) void CompressN(uint32_t (*state)[5], const unsigned char* const* block) {
  Lane lane[N];
  for (int l = 0; l < N; ++l) {
    Lane& s = lane[l];
    // 0x1B reverses the words, putting h0 in the top lane.
    s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state[l])), 0x1B);
    s.e0 = _mm_set_epi32(static_cast<int>(state[l][4]), 0, 0, 0);
    s.saved_abcd = s.abcd;
    s.saved_e = s.e0;
  }
  Groups<N>(lane, block, std::make_integer_sequence<int, 20>());
  for (int l = 0; l < N; ++l) {
    Lane& s = lane[l];
    // Works out the final E from the a saved before group 19 and adds h4.
    s.e0 = _mm_sha1nexte_epu32(s.e0, s.saved_e);
    s.abcd = _mm_shuffle_epi32(_mm_add_epi32(s.abcd, s.saved_abcd), 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state[l]), s.abcd);
    state[l][4] = static_cast<uint32_t>(_mm_extract_epi32(s.e0, 3));
  }
}

}  // namespace

bool Available() {
  static const bool yes = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
  return yes;
}

void Compress(int lanes, uint32_t (*state)[5], const unsigned char* const* block) {
  switch (lanes) {
    case 1: CompressN<1>(state, block); break;
    case 2: CompressN<2>(state, block); break;
    case 3: CompressN<3>(state, block); break;
    // Any other count, 0 or above four included, runs four lanes.
    default: CompressN<4>(state, block); break;
  }
}

#else

bool Available() { return false; }
void Compress(int, uint32_t (*)[5], const unsigned char* const*) {}

#endif

}  // namespace sha1lanes
