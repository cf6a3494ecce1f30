// The real transform packs N real samples into N/2 complex points z[m] = x[2m] + i x[2m+1], runs a
// complex radix-2 transform on them in place (natural order in, bit-reversed order out, then
// reordered), and unpacks the spectrum of the real signal from that of the packed one.
//
// The twiddle table holds, in one block of 384 {cos, sin} pairs: the 128-point stages' factors in
// bit-reversed order, the 256-point unpack factors, the 256-point stages' factors and the
// 512-point unpack factors.

#include "lumo/dsp/fft.h"

#include <cmath>
#include <cstdint>

namespace lumo {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

constexpr uint32_t ReverseBits(uint32_t value, uint32_t bits) {
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < bits; ++i) {
    reversed = (reversed << 1) | ((value >> i) & 1);
  }
  return reversed;
}

struct sTwiddles {
  sFftBin entry[384];
};

constexpr sFftBin AtAngle(double turns) {
  return {static_cast<float>(std::cos(kTwoPi * turns)),
          static_cast<float>(std::sin(kTwoPi * turns))};
}

constexpr sTwiddles MakeTwiddles() {
  sTwiddles table{};
  for (uint32_t i = 0; i < 64; ++i) {
    table.entry[i] = AtAngle(ReverseBits(i, 6) / 128.0);
  }
  for (uint32_t i = 0; i < 64; ++i) {
    table.entry[64 + i] = AtAngle((i + 1) / 256.0);
  }
  for (uint32_t i = 0; i < 128; ++i) {
    table.entry[128 + i] = AtAngle(ReverseBits(i, 7) / 256.0);
  }
  for (uint32_t i = 0; i < 128; ++i) {
    table.entry[256 + i] = AtAngle((i + 1) / 512.0);
  }
  return table;
}

constexpr sTwiddles kTwiddles = MakeTwiddles();

/// 8-bit reversals; a b-bit reversal is this shifted right by 8 - b.
struct sReversals {
  uint8_t of[256];
};

constexpr sReversals MakeReversals() {
  sReversals table{};
  for (uint32_t i = 0; i < 256; ++i) {
    table.of[i] = static_cast<uint8_t>(ReverseBits(i, 8));
  }
  return table;
}

constexpr sReversals kReversals = MakeReversals();

/// Recomputes a product whose parts both came out not-a-number, as C's complex multiplication
/// does: an infinite factor still gives an infinite product.
[[gnu::noinline, gnu::cold]] sFftBin RecoverProduct(sFftBin a, sFftBin b, sFftBin product) {
  float ar = a.re, ai = a.im, br = b.re, bi = b.im;
  bool recalculate = false;
  auto box = [](float& v, bool infinite) { v = std::copysign(infinite ? 1.0f : 0.0f, v); };
  auto unnan = [](float& v) {
    if (std::isnan(v)) {
      v = std::copysign(0.0f, v);
    }
  };
  if (std::isinf(ar) || std::isinf(ai)) {
    box(ar, std::isinf(ar));
    box(ai, std::isinf(ai));
    unnan(br);
    unnan(bi);
    recalculate = true;
  }
  if (std::isinf(br) || std::isinf(bi)) {
    box(br, std::isinf(br));
    box(bi, std::isinf(bi));
    unnan(ar);
    unnan(ai);
    recalculate = true;
  }
  if (!recalculate && (std::isinf(a.re * b.re) || std::isinf(a.im * b.im) ||
                       std::isinf(a.re * b.im) || std::isinf(a.im * b.re))) {
    unnan(ar);
    unnan(ai);
    unnan(br);
    unnan(bi);
    recalculate = true;
  }
  if (recalculate) {
    constexpr float kInfinity = __builtin_inff();
    product.re = kInfinity * (ar * br - ai * bi);
    product.im = kInfinity * (ar * bi + ai * br);
  }
  return product;
}

[[gnu::always_inline]] inline sFftBin Multiply(sFftBin a, sFftBin b) {
  const sFftBin product{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
  if (std::isnan(product.re) && std::isnan(product.im)) [[unlikely]] {
    return RecoverProduct(a, b, product);
  }
  return product;
}

/// The complex transform of `points` values in place; `base` is where the stages' twiddles start.
void ComplexTransform(sFftBin* z, uint32_t points, uint32_t base, uint32_t bits) {
  const uint32_t half = points / 2;
  for (uint32_t a = 0; a < half; ++a) {
    const sFftBin u = z[a], v = z[a + half];
    z[a] = {u.re + v.re, u.im + v.im};
    z[a + half] = {u.re - v.re, u.im - v.im};
  }
  for (uint32_t c = points / 4; c >= 1; c /= 2) {
    for (uint32_t g = 0; g < points / (2 * c); ++g) {
      const sFftBin& entry = kTwiddles.entry[base + g];
      const sFftBin twiddle{entry.re, -entry.im};
      for (uint32_t p = g * 2 * c; p < g * 2 * c + c; ++p) {
        const sFftBin u = z[p];
        const sFftBin q = Multiply(twiddle, z[p + c]);
        z[p] = {u.re + q.re, u.im + q.im};
        z[p + c] = {u.re - q.re, u.im - q.im};
      }
    }
  }
  for (uint32_t i = 0; i < points; ++i) {
    const uint32_t j = kReversals.of[i] >> (8 - bits);
    if (j > i) {
      const sFftBin swap = z[i];
      z[i] = z[j];
      z[j] = swap;
    }
  }
}

/// Separates the spectra of the even and odd samples and joins them into the real spectrum.
void Unpack(sFftBin* z, uint32_t points, uint32_t base) {
  const float a = z[0].re, b = z[0].im;
  z[0] = {2 * a + 2 * b, 2 * a - 2 * b};
  for (uint32_t k = 1; k <= points / 2; ++k) {
    const float c = z[points - k].re, d = z[points - k].im;
    const float e = z[k].re, g = z[k].im;
    const float h = kTwiddles.entry[base + k - 1].re, l = kTwiddles.entry[base + k - 1].im;
    const float m = h * (d + g) + (c - e) * l;
    const float rotated = (c - e) * h - (d + g) * l;
    z[points - k] = {c + e - m, rotated - (g - d)};
    z[k] = {c + e + m, g - d + rotated};
  }
}

void RealTransform(const float* input, sFftBin* output, uint32_t size, uint32_t stages,
                   uint32_t unpack) {
  const uint32_t points = size / 2;
  sFftBin* z = output;
  if (static_cast<const void*>(input) != static_cast<void*>(output)) {
    for (uint32_t m = 0; m < points; ++m) {
      z[m] = {input[2 * m], input[2 * m + 1]};
    }
  }
  uint32_t bits = 0;
  while ((1u << bits) < points) {
    ++bits;
  }
  ComplexTransform(z, points, stages, bits);
  Unpack(z, points, unpack);
}

}  // namespace

void fft_real_256(const float* input, sFftBin* output) { RealTransform(input, output, 256, 0, 64); }

void fft_real_512(const float* input, sFftBin* output) {
  RealTransform(input, output, 512, 128, 256);
}

}  // namespace lumo
