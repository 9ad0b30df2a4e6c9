#include "Digest/SHA256.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "Foundation/Hex.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

// SHA-256 as FIPS 180-4 defines it, computed here rather than through the
// crypto library: loading that library and its providers cost every process
// that logs a digest (the extension-host service, at each start) more than
// the rest of its dynamic linking beside the engine. Processors with the SHA
// instructions fold blocks with them (1.6 GB/s on this project's machines,
// the crypto library 2.2); others in portable code (350 MB/s).
namespace nimbrel {
namespace {

using State = std::array<std::uint32_t, 8>;
// Folds `count` 64-byte blocks at `blocks` into the state.
using BlockFunction = void (*)(State& state, const std::uint8_t* blocks, std::size_t count);

alignas(16) constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t rotateRight(std::uint32_t value, int count) {
  return (value >> count) | (value << (32 - count));
}

std::uint32_t loadBigEndian(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void portableBlocks(State& state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t schedule[64];
    for (int i = 0; i < 16; ++i) schedule[i] = loadBigEndian(blocks + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t early = schedule[i - 15];
      const std::uint32_t late = schedule[i - 2];
      const std::uint32_t sigma0 = rotateRight(early, 7) ^ rotateRight(early, 18) ^ (early >> 3);
      const std::uint32_t sigma1 = rotateRight(late, 17) ^ rotateRight(late, 19) ^ (late >> 10);
      schedule[i] = schedule[i - 16] + sigma0 + schedule[i - 7] + sigma1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t sum1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
      const std::uint32_t choice = (e & f) ^ (~e & g);
      const std::uint32_t first =
          h + sum1 + choice + kRoundConstants[static_cast<std::size_t>(i)] + schedule[i];
      const std::uint32_t sum0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t second = sum0 + majority;
      h = g;
      g = f;
      f = e;
      e = d + first;
      d = c;
      c = b;
      b = a;
      a = first + second;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__x86_64__)

// The processor's SHA instructions keep the state as two vectors, ABEF and
// CDGH, and do two rounds per instruction. Each group of four rounds adds its
// round constants to four schedule words; the schedule vectors rotate through
// `words`, each computed (message 1, then message 2) while the rounds before
// it run.
__attribute__((target("sha,ssse3,sse4.1"))) void processorBlocks(State& state,
                                                                 const std::uint8_t* blocks,
                                                                 std::size_t count) {
  const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  dcba = _mm_shuffle_epi32(dcba, 0xB1);
  hgfe = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i words[4];
    for (int group = 0; group < 16; ++group) {
      __m128i& current = words[group % 4];
      if (group < 4) {
        current = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), byteOrder);
      }
      __m128i input =
          _mm_add_epi32(current, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                     &kRoundConstants[static_cast<std::size_t>(4 * group)])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
      if (group >= 3 && group <= 14) {
        __m128i& next = words[(group + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, words[(group + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, current);
      }
      input = _mm_shuffle_epi32(input, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, input);
      if (group >= 1 && group <= 12) {
        __m128i& previous = words[(group + 3) % 4];
        previous = _mm_sha256msg1_epu32(previous, current);
      }
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

bool processorHasSHA() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

BlockFunction processorBlockFunction() { return processorHasSHA() ? &processorBlocks : nullptr; }

#else

BlockFunction processorBlockFunction() { return nullptr; }

#endif

// The digest of the bytes, their blocks folded by `fold`.
std::string digestHex(BlockFunction fold, const void* bytes, std::size_t count) {
  State state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  const std::size_t whole = count / 64;
  if (whole > 0) fold(state, input, whole);
  const std::size_t left = count % 64;
  // The rest, the 0x80 marker, zeros and the length in bits: one block, or
  // two when fewer than 9 bytes are left after the rest.
  std::uint8_t tail[128] = {};
  if (left > 0) std::memcpy(tail, input + whole * 64, left);
  tail[left] = 0x80;
  const std::size_t tailSize = left < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(count) * 8;
  for (int i = 0; i < 8; ++i) {
    tail[tailSize - 1 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  fold(state, tail, tailSize / 64);

  std::uint8_t digest[32];
  for (std::size_t i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  return hexString(std::span<const std::uint8_t>(digest, sizeof digest));
}

}  // namespace

std::string sha256Hex(const void* bytes, std::size_t count) {
  static const BlockFunction fold = [] {
    const BlockFunction processor = processorBlockFunction();
    return processor != nullptr ? processor : &portableBlocks;
  }();
  return digestHex(fold, bytes, count);
}

namespace sha256_detail {

std::optional<std::string> hexWithProcessorInstructions(const void* bytes, std::size_t count) {
  const BlockFunction processor = processorBlockFunction();
  if (processor == nullptr) return std::nullopt;
  return digestHex(processor, bytes, count);
}

std::string hexPortable(const void* bytes, std::size_t count) {
  return digestHex(&portableBlocks, bytes, count);
}

}  // namespace sha256_detail

}  // namespace nimbrel
