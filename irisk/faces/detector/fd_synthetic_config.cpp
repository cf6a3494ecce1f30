// Our own stand-in for the trained face configuration, which the system does not come with. It
// has the real layout and packings and a behaviour simple enough to check by hand:
// - the recurrent layer's update gate is shut (bias -20), so each cell's state is the candidate,
//   tanh(x W_n + b_n); hidden unit 0 reads feature 0 alone, tanh(x0 - 5.56), which runs from -1 for
//   a dark feature to +1 for a bright one, and every other unit stays 0;
// - the head gives the face logits l0 = 0 and l1 = 8 h0, and a fixed box offset and size;
// - the pose network's last biases are the identity rotation and the distance network's last bias
//   0.4 m, with every weight of both 0.
#include <cstring>

#include "irisk/faces/detector/fd_post_proc.h"

namespace irisk {
namespace {

/// Where weight (output p, input k) of a K-input, P-output layer lies in the matrix-vector
/// product's packing.
uint32_t SdotIndex(uint32_t K, uint32_t P, uint32_t p, uint32_t k) {
  uint32_t start = 0;
  uint32_t width = 0;
  for (uint32_t remaining = P;; remaining -= width) {
    width = remaining >= 16 ? 16 : remaining >= 8 ? 8 : remaining >= 4 ? 4 : remaining;
    if (p < start + width) {
      break;
    }
    start += width;
  }
  const uint32_t base = K * start;
  const uint32_t o = p - start;
  if (width == 16 || width == 4 || width == 1) {
    return base + k * width + o;
  }
  if (width == 8) {
    const uint32_t whole = K / 4 * 4;
    if (k < whole) {
      return base + k / 4 * 32 + (o < 4 ? 0 : 16) + k % 4 * 4 + o % 4;
    }
    return base + whole * 8 + (k - whole) * 8 + o;
  }
  // 3 or 2 wide: chunks of 4, then one of 2, then one of 1, each output-major.
  const uint32_t fours = K / 4 * 4;
  const uint32_t twos = fours + ((K - fours) >= 2 ? 2 : 0);
  const uint32_t k0 = k < fours ? k / 4 * 4 : k < twos ? fours : twos;
  const uint32_t size = k < fours ? 4 : k < twos ? 2 : 1;
  return base + width * k0 + o * size + (k - k0);
}

constexpr uint32_t kLogitOut = 5;

}  // namespace

void fwDetectorFdSyntheticConfig(FwDetectorFdPostProcConfig* c) {
  std::memset(c, 0, sizeof *c);
  std::memcpy(c->version, "syn-1.0", 8);
  c->imageHeight = 1312;
  c->imageWidth = 1104;
  c->ocDisabled = 0;
  c->reserved20 = 1;
  c->netOutputFormat = kFwDetectorUnsigned8;
  c->selectThreshold = 0.35f;
  c->sensitiveSelectThreshold = 0.35f;
  c->candidateThreshold = 0.35f;
  std::strcpy(c->outputNames[0], "div/q:0");
  std::strcpy(c->outputNames[1], "inception8/concat/q:0");
  c->dequantMin = 0.0f;
  c->dequantMax = 11.1248131f;

  // Hidden unit 0 of the candidate from feature 0: in the matrix product's packing the first
  // 8-wide panel is input-major, so (input 0, output 0) is its first float.
  c->gruInput[2][0] = 1.0f;
  for (uint32_t i = 0; i < kFdHidden; ++i) {
    c->gruBias[1][i] = -20.0f;
  }
  c->gruBias[2][0] = -5.56f;

  c->head[SdotIndex(kFdHidden, kFdHeadOutputs, kLogitOut, 0)] = 8.0f;
  float* bias = c->biases;
  bias[0] = 0.0f;   // dx
  bias[1] = 0.0f;   // dy
  bias[2] = 40.0f;  // width, in network pixels
  bias[3] = 48.0f;  // height
  bias[4] = 0.0f;   // l0
  bias[5] = 0.0f;   // l1
  float* rotation = bias + kFdHeadOutputs + 64 + 128 + 128;
  rotation[0] = rotation[4] = rotation[8] = 1.0f;
  bias[kFdBiasFloats - 1] = 0.4f;

  c->biasWords[0] = 4;
  c->biasWords[1] = 2;
  c->biasWords[2] = 72;
  c->biasWords[3] = 52;
  for (uint32_t i = 0; i < 52; ++i) {
    c->table[i] = -10.0f + 20.0f * static_cast<float>(i);
  }
}

}  // namespace irisk
