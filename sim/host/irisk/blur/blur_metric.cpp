#include "sim/host/irisk/blur/blur_metric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/arithmetic.h"
#include "irisk/abi/back_channel.h"

namespace sim::blur {
namespace {

/// The largest tile edge, and the most pixels a tile may have for its column temporaries to hold
/// half of them.
constexpr double kLargestEdge = 256.0;
constexpr int kLargestTile = 2 * static_cast<int>(kLevel1Capacity);

/// Image values live in 16 bits and wrap there.
int16_t Wrap(int value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

/// The truncating mean, its sum in 32 bits; 0 for no values.
int16_t Mean(const int16_t* x, int count) {
  if (count <= 0) {
    return 0;
  }
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    sum += x[i];
  }
  return Wrap(sum / count);
}

/// The integer part of a square root of a non-negative value, exactly.
int32_t IntegerRoot(int64_t n) {
  auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) {
    --r;
  }
  while ((r + 1) * (r + 1) <= n) {
    ++r;
  }
  return static_cast<int32_t>(r);
}

/// One level of the Haar lifting transform of a width x height image: `a` the sum of two rows of
/// column means, `h` their difference, `v` and `d` the same for the halved column differences
/// (the vertical and diagonal detail). `lo` and `hi` hold (width / 2) x height values.
void Transform(const int16_t* image, int width, int height, int16_t* a, int16_t* h, int16_t* v,
               int16_t* d, int16_t* lo, int16_t* hi) {
  const int n = width / 2;
  const int m = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int16_t* to = x % 2 == 0 ? lo : hi;
      to[y * n + x / 2] = image[y * width + x];
    }
  }
  for (int i = 0; i < n * height; ++i) {
    hi[i] = Wrap(hi[i] - lo[i]);
    hi[i] = static_cast<int16_t>(hi[i] >> 1);
    lo[i] = Wrap(lo[i] + hi[i]);
  }
  for (int y = 0; y < height; ++y) {
    int16_t* even = y % 2 == 0 ? a : h;
    int16_t* odd = y % 2 == 0 ? v : d;
    std::memcpy(even + (y / 2) * n, lo + y * n, sizeof(int16_t) * n);
    std::memcpy(odd + (y / 2) * n, hi + y * n, sizeof(int16_t) * n);
  }
  for (int i = 0; i < n * m; ++i) {
    h[i] = Wrap(h[i] - a[i]);
    a[i] = Wrap(2 * a[i] + h[i]);
  }
  for (int i = 0; i < n * m; ++i) {
    d[i] = Wrap(d[i] - v[i]);
    d[i] = static_cast<int16_t>(d[i] >> 1);
    v[i] = Wrap(v[i] + d[i]);
  }
}

void EdgeMap(const int16_t* h, const int16_t* v, const int16_t* d, int count, int16_t* edges) {
  for (int i = 0; i < count; ++i) {
    // Squares summed as 32-bit integers, as the format has them.
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(h[i] * h[i]) +
                                          static_cast<uint32_t>(v[i] * v[i]) +
                                          static_cast<uint32_t>(d[i] * d[i]));
    edges[i] = Wrap(IntegerRoot(std::max(sum, 0)));
  }
}

/// The noise scale of a detail array: 5/4 of its mean absolute deviation from `mean`.
int16_t NoiseSigma(const int16_t* x, int count, int16_t mean, int16_t* deviations) {
  for (int i = 0; i < count; ++i) {
    deviations[i] = Wrap(std::abs(x[i] - mean));
  }
  return Wrap((5 * Mean(deviations, count)) >> 2);
}

/// Keeps what an edge map has above its mean plus half the noise scale.
void SoftThreshold(const int16_t* x, int count, int16_t mean, int16_t sigma, int16_t* kept) {
  constexpr int kNoiseFactor = 1;
  const int16_t threshold = Wrap(mean + (sigma >> (kNoiseFactor & 31)));
  for (int i = 0; i < count; ++i) {
    kept[i] = x[i] > threshold ? Wrap(x[i] - threshold) : int16_t{0};
  }
}

/// The mean of the positive values in 1/16 luma steps converted to steps; 0 when there is none.
float Sharpness(const int16_t* x, int count) {
  int32_t sum = 0;
  int32_t positive = 0;
  for (int i = 0; i < count; ++i) {
    if (x[i] > 0) {
      sum += x[i];
      ++positive;
    }
  }
  if (positive == 0) {
    return 0.0f;
  }
  return static_cast<float>(sum) * 0.0625f / static_cast<float>(positive);
}

struct Decision {
  float confidence;
  float extent;
};

/// Compares the pooled level-1 map `e1` with the level-2 map `e2`, point by point in luma steps.
Decision Classify(const int16_t* e1, const int16_t* e2, int count, float blurThreshold) {
  const int32_t limit = base::SaturatingCast<int32_t>(blurThreshold);
  int32_t edges = 0;
  int32_t sharp = 0;
  int32_t gradual = 0;
  int32_t blurred = 0;
  for (int i = 0; i < count; ++i) {
    const int a = e1[i] >> 4;
    const int b = e2[i] >> 4;
    if (std::max(a, b) <= limit) {
      continue;
    }
    ++edges;
    if (a > b) {
      ++sharp;
    } else if (b > a) {
      gradual += 2;
      if (a < limit) {
        blurred += 2;
      }
    }
  }
  return {edges == 0 ? 0.0f : static_cast<float>(sharp) / static_cast<float>(edges),
          gradual == 0 ? 1.0f : static_cast<float>(blurred) / static_cast<float>(gradual)};
}

struct Tile {
  int width;
  int height;
};

/// The tile size of a slot, when it is a size the working arrays can hold.
bool TileOf(const Level& level, uint32_t slot, Tile* tile) {
  const double w = level.tileWidth[slot];
  const double h = level.tileHeight[slot];
  if (!(w >= 0.0 && w <= kLargestEdge && h >= 0.0 && h <= kLargestEdge)) {
    return false;
  }
  *tile = {static_cast<int>(w), static_cast<int>(h)};
  return tile->width * tile->height <= kLargestTile;
}

/// A tile edge as a pixel index, when it is one.
bool EdgeOf(double edge, int64_t* pixel) {
  if (!(edge >= 0.0 && edge < 2147483648.0)) {
    return false;
  }
  *pixel = static_cast<int64_t>(edge);
  return true;
}

/// Whether every tile that will be measured lies inside the level's plane.
bool Measurable(const Record& r, Plane plane) {
  if (r.regions.used >= kLevels || r.inputCount > 4) {
    return false;
  }
  const Level& level = r.regions.level[r.regions.used];
  const Input& input = r.inputs[r.regions.used];
  if (plane.empty() || input.stride < input.width || input.height == 0 ||
      uint64_t{input.stride} * (input.height - 1) + input.width > plane.size()) {
    return false;
  }
  for (uint32_t s = 0; s < kSlots; ++s) {
    if (level.enabled[s] == 0) {
      continue;
    }
    Tile tile{};
    if (!TileOf(level, s, &tile) || level.across[s] < 0 || level.across[s] > int32_t{kTiles} ||
        level.down[s] < 0 || level.down[s] > int32_t{kTiles}) {
      return false;
    }
    for (int32_t ty = 0; ty < level.down[s]; ++ty) {
      for (int32_t tx = 0; tx < level.across[s]; ++tx) {
        int64_t x = 0;
        int64_t y = 0;
        if (!EdgeOf(level.edges[s].left[tx], &x) || !EdgeOf(level.edges[s].top[ty], &y) ||
            x + tile.width > input.width || y + tile.height > input.height) {
          return false;
        }
      }
    }
  }
  return true;
}

/// Measures one tile whose top-left pixel is (x, y), leaving its arrays in `w`.
TileResult MeasureTile(Work& w, Plane plane, uint32_t stride, int64_t x, int64_t y, Tile tile,
                       float blurThreshold) {
  const int p = tile.width;
  const int q = tile.height;
  for (int r = 0; r < q; ++r) {
    const uint64_t row = uint64_t{stride} * static_cast<uint64_t>(y + r) + static_cast<uint64_t>(x);
    std::memcpy(w.tile + r * p, plane.data() + row, static_cast<size_t>(p));
  }
  for (int i = 0; i < p * q; ++i) {
    w.tile16[i] = Wrap(w.tile[i] * 16);
  }
  const int w1 = p / 2;
  const int h1 = q / 2;
  const int w2 = p / 4;
  const int h2 = q / 4;
  const int n1 = w1 * h1;
  const int n2 = w2 * h2;

  Transform(w.tile16, p, q, w.a1, w.h1, w.v1, w.d1, w.lo, w.hi);
  EdgeMap(w.h1, w.v1, w.d1, n1, w.edges1);
  const int16_t sigma1 = NoiseSigma(w.d1, n1, Mean(w.d1, n1), w.deviations);
  SoftThreshold(w.edges1, n1, Mean(w.edges1, n1), sigma1, w.kept1);
  if (p >= 2 && q >= 2) {
    // 2 x 2 maxima of the level-1 map, so that it lies on the level-2 grid.
    for (int r = 0; r < (h1 + 1) / 2; ++r) {
      for (int c = 0; c < (w1 + 1) / 2; ++c) {
        const int top = 2 * r * w1 + 2 * c;
        w.window[0] = w.kept1[top];
        w.window[1] = w.kept1[top + 1];
        w.window[2] = w.kept1[top + w1];
        w.window[3] = w.kept1[top + w1 + 1];
        w.pooled[r * w2 + c] = *std::max_element(w.window, w.window + 4);
      }
    }
  }
  TileResult result{};
  result.sharpness1[0] = Sharpness(w.pooled, n2);

  Transform(w.a1, w1, h1, w.a2, w.h2, w.v2, w.d2, w.lo, w.hi);
  EdgeMap(w.h2, w.v2, w.d2, n2, w.edges2);
  const int16_t sigma2 = NoiseSigma(w.d2, n2, Mean(w.d2, n2), w.deviations);
  SoftThreshold(w.edges2, n2, Mean(w.edges2, n2), sigma2, w.kept2);
  result.sharpness2[0] = Sharpness(w.kept2, n2);

  const Decision decision = Classify(w.pooled, w.kept2, n2, blurThreshold);
  result.confidence[0] = decision.confidence;
  result.extent[0] = decision.extent;
  return result;
}

void Run(Record& r, Plane plane) {
  std::memset(static_cast<void*>(r.tiles), 0, sizeof r.tiles);
  std::memcpy(static_cast<void*>(&r.copy), &r.regions, sizeof r.copy);
  const Level& level = r.regions.level[r.regions.used];
  const uint32_t stride = r.inputs[r.regions.used].stride;
  for (uint32_t s = 0; s < kSlots; ++s) {
    if (level.enabled[s] == 0) {
      continue;
    }
    Tile tile{};
    TileOf(level, s, &tile);
    uint32_t t = 0;
    for (int32_t ty = 0; ty < level.down[s]; ++ty) {
      for (int32_t tx = 0; tx < level.across[s] && t < kTiles; ++tx, ++t) {
        int64_t x = 0;
        int64_t y = 0;
        EdgeOf(level.edges[s].left[tx], &x);
        EdgeOf(level.edges[s].top[ty], &y);
        const TileResult one = MeasureTile(r.work, plane, stride, x, y, tile, level.threshold[s]);
        r.tiles[t].sharpness1[s] = one.sharpness1[0];
        r.tiles[t].sharpness2[s] = one.sharpness2[0];
        r.tiles[t].confidence[s] = one.confidence[0];
        r.tiles[t].extent[s] = one.extent[0];
      }
    }
  }
  r.result = kResultDone;
}

}  // namespace

uint32_t Measure(std::span<uint8_t> record, const std::array<Plane, kLevels>& planes) {
  if (record.size() != sizeof(Record)) {
    return irisk::kRemoteParameter;
  }
  // Worked on in a copy; of the record only the result word, the output block and the working
  // arrays go back, which is all that a run writes.
  const auto r = std::make_unique<Record>();
  std::memcpy(static_cast<void*>(r.get()), record.data(), sizeof(Record));
  if (r->version != kVersion) {
    const int32_t refused = kResultWrongVersion;
    std::memcpy(record.data() + offsetof(Record, result), &refused, sizeof refused);
    return irisk::kRemoteOk;
  }
  const Plane plane = r->regions.used < kLevels ? planes[r->regions.used] : Plane{};
  if (!Measurable(*r, plane)) {
    return irisk::kRemoteParameter;
  }
  Run(*r, plane);
  const auto* bytes = reinterpret_cast<const uint8_t*>(r.get());
  std::memcpy(record.data() + offsetof(Record, result), bytes + offsetof(Record, result),
              sizeof r->result);
  std::memcpy(record.data() + kOutputOffset, bytes + kOutputOffset, sizeof(Record) - kOutputOffset);
  return irisk::kRemoteOk;
}

}  // namespace sim::blur
