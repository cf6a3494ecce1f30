#include "irisk/scene/kernels/blaslite.h"

#include <algorithm>
#include <cmath>

#include "vrm/log/report.h"

namespace irisk {
namespace {

inline constexpr uint32_t kSdotMaxPanel = 16;

// Each helper walks its panel's weights once, in the order they are stored, and accumulates every
// output over the inputs in ascending order, so the layouts differ only in where a weight lies.

// Input-major: for each input, the weights of the panel's outputs.
const float* SdotInputMajor(uint32_t K, uint32_t width, const float* w, const float* x,
                            float* acc) {
  for (uint32_t k = 0; k < K; ++k) {
    for (uint32_t p = 0; p < width; ++p) {
      acc[p] = std::fma(*w++, x[k], acc[p]);
    }
  }
  return w;
}

// Eight outputs: per chunk of four inputs the four-output halves, then the tail input-major.
const float* SdotPanel8(uint32_t K, const float* w, const float* x, float* acc) {
  uint32_t k = 0;
  for (; k + 4 <= K; k += 4) {
    for (uint32_t half = 0; half < 8; half += 4) {
      for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t p = 0; p < 4; ++p) {
          acc[half + p] = std::fma(*w++, x[k + i], acc[half + p]);
        }
      }
    }
  }
  return SdotInputMajor(K - k, 8, w, x + k, acc);
}

// Three or two outputs: chunks of 4, then of 2 and 1, each output-major.
const float* SdotNarrow(uint32_t K, uint32_t width, const float* w, const float* x, float* acc) {
  uint32_t k = 0;
  while (k < K) {
    const uint32_t remaining = K - k;
    const uint32_t chunk = remaining >= 4 ? 4 : (remaining >= 2 ? 2 : 1);
    for (uint32_t p = 0; p < width; ++p) {
      for (uint32_t i = 0; i < chunk; ++i) {
        acc[p] = std::fma(*w++, x[k + i], acc[p]);
      }
    }
    k += chunk;
  }
  return w;
}

uint32_t SdotPanelWidth(uint32_t remaining) {
  if (remaining >= 16) {
    return 16;
  }
  if (remaining >= 8) {
    return 8;
  }
  if (remaining >= 4) {
    return 4;
  }
  return remaining;
}

// One group: P outputs over K inputs.
const float* SdotGroup(uint32_t K, uint32_t P, const float* w, const float* x, float* out) {
  for (uint32_t done = 0; done < P;) {
    const uint32_t width = SdotPanelWidth(P - done);
    float acc[kSdotMaxPanel] = {};
    if (width == 8) {
      w = SdotPanel8(K, w, x, acc);
    } else if (width == 3 || width == 2) {
      w = SdotNarrow(K, width, w, x, acc);
    } else {
      w = SdotInputMajor(K, width, w, x, acc);
    }
    std::copy(acc, acc + width, out + done);
    done += width;
  }
  return w;
}

// The columns of a matrix-product panel, [first, first + width), over `rows` rows of X and C,
// with a separate multiply and add. The 2-wide panel has its own order.
void SgemmPanelRows(uint32_t rows, uint32_t K, uint32_t N, uint32_t first, uint32_t width,
                    const float* w, const float* X, float* C) {
  for (uint32_t r = 0; r < rows; ++r) {
    const float* x = X + static_cast<uint64_t>(r) * K;
    float* c = C + static_cast<uint64_t>(r) * N + first;
    const float* p = w;
    if (width == 2) {
      uint32_t k = 0;
      for (; k + 16 <= K; k += 16) {
        for (uint32_t column = 0; column < 2; ++column) {
          for (uint32_t i = 0; i < 16; ++i) {
            c[column] = c[column] + *p++ * x[k + i];
          }
        }
      }
      for (; k < K; ++k) {
        c[0] = c[0] + *p++ * x[k];
        c[1] = c[1] + *p++ * x[k];
      }
      continue;
    }
    for (uint32_t k = 0; k < K; ++k) {
      for (uint32_t column = 0; column < width; ++column) {
        c[column] = c[column] + *p++ * x[k];
      }
    }
  }
}

// Columns [first, first + columns) of C over all M rows, the block's weights at `w`: rows four at
// a time through the tile kernel where the panels are 8 wide, then a pair and a single row.
void SgemmColumns(uint32_t M, uint32_t N, uint32_t K, uint32_t first, uint32_t columns,
                  const float* w, const float* X, float* C) {
  for (uint32_t done = 0; done < columns;) {
    const uint32_t left = columns - done;
    uint32_t width = 1;
    if (left >= 8) {
      width = left - left % 8;  // every 8-wide panel of the block at once
    } else if (left & 4) {
      width = 4;
    } else if (left & 2) {
      width = 2;
    }
    const uint32_t column = first + done;
    uint32_t row = 0;
    if (width % 8 == 0) {
      const uint32_t quads = M - M % 4;
      lite_sgemm_compute_block_4x8x2_arm64(quads, width, K, w, X, C + column, N);
      row = quads;
      for (uint32_t panel = 0; panel < width; panel += 8) {
        SgemmPanelRows(M - row, K, N, column + panel, 8, w + static_cast<uint64_t>(panel) * K,
                       X + static_cast<uint64_t>(row) * K, C + static_cast<uint64_t>(row) * N);
      }
    } else {
      SgemmPanelRows(M, K, N, column, width, w, X, C);
    }
    w += static_cast<uint64_t>(width) * K;
    done += width;
  }
}

}  // namespace

void blaslite_lstm_sdot_arm64(uint32_t K, uint32_t N, uint32_t G, const float* weights,
                              const float* inputs, float* outputs) {
  if (N == 0 || G == 0 || N % G != 0) {
    return;
  }
  const uint32_t P = N / G;
  for (uint32_t g = 0; g < G; ++g) {
    weights = SdotGroup(K, P, weights, inputs + static_cast<uint64_t>(g) * K, outputs + g * P);
  }
}

void blaslite_lstm_sgemm_arm64(uint32_t M, uint32_t N, uint32_t K, const float* weights,
                               const float* X, float* C) {
  if (M == 0 || N == 0 || K == 0) {
    return;
  }
  if (K > kSgemmMaxInner) {
    VRM_LOG_ERROR("sgemm: inner size %u above %u refused", K, kSgemmMaxInner);
    return;
  }
  // Column blocks whose packed weights (4 x K x block bytes) stay within 384 KiB.
  const uint32_t block = 393216 / (4 * K) / 8 * 8;
  const uint32_t fullBlocks = N / block;
  for (uint32_t b = 0; b < fullBlocks; ++b) {
    const uint32_t first = b * block;
    SgemmColumns(M, N, K, first, block, weights + static_cast<uint64_t>(first) * K, X, C);
  }
  const uint32_t first = fullBlocks * block;
  SgemmColumns(M, N, K, first, N - first, weights + static_cast<uint64_t>(first) * K, X, C);
}

void lite_sgemm_compute_block_4x8x2_arm64(uint32_t R, uint32_t m, uint32_t K, const float* weights,
                                          const float* X, float* C, uint32_t strideC) {
  for (uint32_t column = 0; column + 8 <= m; column += 8) {
    const float* panel = weights + static_cast<uint64_t>(column) * K;
    for (uint32_t row = 0; row + 4 <= R; row += 4) {
      float acc[4][8];
      for (uint32_t r = 0; r < 4; ++r) {
        std::copy_n(C + static_cast<uint64_t>(row + r) * strideC + column, 8, acc[r]);
      }
      // The inner dimension two steps at a time, an odd last input on its own.
      uint32_t k = 0;
      for (; k + 2 <= K; k += 2) {
        for (uint32_t step = 0; step < 2; ++step) {
          const float* w = panel + static_cast<uint64_t>(k + step) * 8;
          for (uint32_t r = 0; r < 4; ++r) {
            const float x = X[static_cast<uint64_t>(row + r) * K + k + step];
            for (uint32_t c = 0; c < 8; ++c) {
              acc[r][c] = std::fma(x, w[c], acc[r][c]);
            }
          }
        }
      }
      if (k < K) {
        const float* w = panel + static_cast<uint64_t>(k) * 8;
        for (uint32_t r = 0; r < 4; ++r) {
          const float x = X[static_cast<uint64_t>(row + r) * K + k];
          for (uint32_t c = 0; c < 8; ++c) {
            acc[r][c] = std::fma(x, w[c], acc[r][c]);
          }
        }
      }
      for (uint32_t r = 0; r < 4; ++r) {
        std::copy_n(acc[r], 8, C + static_cast<uint64_t>(row + r) * strideC + column);
      }
    }
  }
}

}  // namespace irisk
