/*
 * Runs the recurrent layer in two phases: `start` checks the shapes, keeps views of the weights
 * and divides the scratch into four equal blocks, and `process` then works entirely in those
 * blocks. Each step forms the two gates from the old state, then the candidate, then blends the
 * candidate into the state and copies that out. `Gate` supplies the linear part of all three, and
 * the caller applies the sigmoid or tanh afterwards. `start` must have succeeded before `process`
 * is called.
 */
#include "irisk/faces/detector/fw_detector_gru.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/scene/kernels/blaslite.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Compares dimensions only; row stride and element format are not looked at.
bool SameShape(const FwDetectorBuffer& a, const FwDetectorBuffer& b) {
  return a.height == b.height && a.width == b.width;
}

float Sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// Computes tanh as (e^2v - 1) / (e^2v + 1). Above v of about 44 the exponential overflows to
// infinity and the quotient would be NaN, hence the early 1. Large negative v needs no such case,
// since e goes to 0 and the result to -1.
float Tanh(float v) {
  const float e = std::exp(2.0f * v);
  return std::isinf(e) ? 1.0f : (e - 1.0f) / (e + 1.0f);
}

// Counts the floats from the first element to the end of the last row, padding between rows
// included: 2 rows of 10 floats with 64-byte rows give 16 + 10 = 26. The height must not be 0, or
// `height - 1` wraps.
uint64_t ViewFloats(const FwDetectorBuffer& v) {
  return v.rowBytes / 4 * static_cast<uint64_t>(v.height - 1) + v.width;
}

}  // namespace

// Frees nothing, as the memory is the caller's; `start` must succeed again before the next
// `process`.
void FwDetectorGru::clearViews() {
  for (FwDetectorBuffer* v :
       {&wReset, &uReset, &wUpdate, &uUpdate, &wCandidate, &uCandidate, &bReset, &bUpdate,
        &bCandidate, &state, &resetGate, &updateGate, &candidate}) {
    *v = FwDetectorBuffer{};
  }
}

bool FwDetectorGru::start(const FwDetectorGruConfigInternal& config, FwDetectorBuffer wr,
                          FwDetectorBuffer wz, FwDetectorBuffer wn, FwDetectorBuffer ur,
                          FwDetectorBuffer uz, FwDetectorBuffer un, FwDetectorBuffer br,
                          FwDetectorBuffer bz, FwDetectorBuffer bn, FwDetectorBuffer scratch) {
  if (!SameShape(wr, wz) || !SameShape(wr, wn) || !SameShape(ur, uz) || !SameShape(ur, un) ||
      wr.width != ur.width) {
    VRM_LOG_ERROR("%s\n", "Weight sizes mismatch!");
    return false;
  }
  if (!SameShape(br, bz) || !SameShape(br, bn)) {
    VRM_LOG_ERROR("%s\n", "Bias sizes mismatch!");
    return false;
  }
  const uint32_t hidden = wr.width;
  // The products read a recurrent matrix of H inputs and the first H floats of each bias, and the
  // matrix kernel takes at most kSgemmMaxInner inputs: anything else would read past the views.
  if (ur.height != hidden || wr.height == 0 || hidden == 0 ||
      std::max(wr.height, hidden) > kSgemmMaxInner) {
    VRM_LOG_ERROR("%s\n", "GRU weights do not fit the hidden size!");
    return false;
  }
  // The height test has to come first, because `ViewFloats` relies on it.
  if (br.height == 0 || ViewFloats(br) < hidden) {
    VRM_LOG_ERROR("%s\n", "GRU biases shorter than the hidden size!");
    return false;
  }
  inputSize = wr.height;
  vectorsPerRow = config.vectorsPerRow;
  numRows = config.numRows;
  const uint64_t batch = static_cast<uint64_t>(vectorsPerRow) * numRows;
  // The larger of two byte counts: the bigger weight matrix, and four blocks of batch x hidden
  // floats. With 64 inputs, 32 hidden units and a batch of 8 these are 8192 and 4096, so 8192 is
  // required.
  const uint64_t needed =
      std::max<uint64_t>(std::max(inputSize, hidden) * 4ull * hidden, 16ull * hidden * batch);
  const uint64_t available = static_cast<uint64_t>(scratch.rowBytes) * scratch.height;
  if (available < needed) {
    VRM_LOG_ERROR("GRU scratch buffer too small (%d < %d)!\n", static_cast<int>(available),
                  static_cast<int>(needed));
    return false;
  }
  numSteps = config.numSteps;
  wReset = wr;
  wUpdate = wz;
  wCandidate = wn;
  uReset = ur;
  uUpdate = uz;
  uCandidate = un;
  bReset = br;
  bUpdate = bz;
  bCandidate = bn;
  const uint32_t b = static_cast<uint32_t>(batch);
  FwDetectorBuffer* gates[] = {&state, &resetGate, &updateGate, &candidate};
  // Block k starts k x batch x hidden floats into the scratch; for batch 8 and hidden 32 the
  // blocks lie at bytes 0, 1024, 2048 and 3072.
  for (uint32_t k = 0; k < 4; ++k) {
    *gates[k] = fwDetectorFloatView(static_cast<uint8_t*>(scratch.data) + k * batch * 4 * hidden, b,
                                    hidden);
  }
  return true;
}

// Leaves the sum before activation in `gate`: each row starts as a copy of the bias, and the
// products accumulate on top of it. `h` is read only when `recurrent` is set.
void FwDetectorGru::Gate(FwDetectorBuffer& gate, const FwDetectorBuffer& bias,
                         const FwDetectorBuffer& w, const FwDetectorBuffer& u, const float* input,
                         const float* h, bool recurrent) {
  const uint32_t hidden = gate.width;
  const uint32_t batch = gate.height;
  auto* g = static_cast<float*>(gate.data);
  for (uint32_t row = 0; row < batch; ++row) {
    std::memcpy(g + static_cast<uint64_t>(row) * hidden, bias.data, 4ull * hidden);
  }
  blaslite_lstm_sgemm_arm64(batch, hidden, inputSize, static_cast<const float*>(w.data), input, g);
  if (recurrent) {
    blaslite_lstm_sgemm_arm64(batch, hidden, hidden, static_cast<const float*>(u.data), h, g);
  }
}

bool FwDetectorGru::process(FwDetectorBuffer input, FwDetectorBuffer* outputs) {
  const uint32_t hidden = wReset.width;
  if (input.width != inputSize * vectorsPerRow || input.height != numRows) {
    VRM_LOG_ERROR("%s\n", "Incorrect input size!");
    return false;
  }
  // The input is read as B x I packed floats.
  if (numRows > 1 && input.rowBytes != 4 * input.width) {
    VRM_LOG_ERROR("%s\n", "GRU input rows not packed!");
    return false;
  }
  const uint64_t batch = Batch();
  const uint64_t cells = batch * hidden;
  auto* h = static_cast<float*>(state.data);
  auto* r = static_cast<float*>(resetGate.data);
  auto* z = static_cast<float*>(updateGate.data);
  auto* n = static_cast<float*>(candidate.data);
  // Clearing the state here makes every call independent of the one before.
  std::memset(h, 0, 4 * cells);
  std::memset(r, 0, 4 * cells);
  const auto* x = static_cast<const float*>(input.data);
  for (uint32_t s = 0; s < numSteps; ++s) {
    // Outputs are checked as their step is reached, so a false return can leave earlier outputs
    // already written.
    FwDetectorBuffer& out = outputs[s];
    if (out.width != hidden * vectorsPerRow || out.height != numRows) {
      VRM_LOG_ERROR("%s\n", "Incorrect output size!");
      return false;
    }
    if (out.rowBytes < 4 * out.width) {
      VRM_LOG_ERROR("%s\n", "GRU output rows overlap!");
      return false;
    }
    // The state is zero in the first step, so its products would add nothing and are skipped.
    const bool recurrent = s > 0;
    Gate(resetGate, bReset, wReset, uReset, x, h, recurrent);
    Gate(updateGate, bUpdate, wUpdate, uUpdate, x, h, recurrent);
    for (uint64_t i = 0; i < cells; ++i) {
      r[i] = Sigmoid(r[i]);
      z[i] = Sigmoid(z[i]);
    }
    // The reset gate is overwritten with r . h, which the candidate's `Gate` call takes in place
    // of the state.
    if (recurrent) {
      for (uint64_t i = 0; i < cells; ++i) {
        r[i] *= h[i];
      }
    }
    Gate(candidate, bCandidate, wCandidate, uCandidate, x, r, recurrent);
    for (uint64_t i = 0; i < cells; ++i) {
      n[i] = Tanh(n[i]);
    }
    // This must run before the next loop, which replaces z by 1 - z. With h = 0.5, z = 0.25 and n
    // = 0.8, h becomes 0.125 here and 0.125 + 0.75 x 0.8 = 0.725 below.
    if (recurrent) {
      for (uint64_t i = 0; i < cells; ++i) {
        h[i] *= z[i];
      }
    }
    for (uint64_t i = 0; i < cells; ++i) {
      z[i] = 1.0f - z[i];
      h[i] += z[i] * n[i];
    }
    const uint64_t rowBytes = 4ull * hidden * vectorsPerRow;
    // Copying row by row allows outputs with padded rows, while the state itself is packed.
    for (uint32_t j = 0; j < numRows; ++j) {
      std::memcpy(out.Row<uint8_t>(j), h + static_cast<uint64_t>(j) * vectorsPerRow * hidden,
                  rowBytes);
    }
  }
  return true;
}

}  // namespace irisk
