// Single-precision dense-layer products over weights packed in panels, so that every weight load
// is a contiguous run of four floats in the order of use. The packings are part of the contract:
// the callers' weight tables are stored in them. Plain functions without state; none allocates,
// and any task may call them.
//
// Matrix-vector (`blaslite_lstm_sdot_arm64`), per group, for P outputs and K inputs, K x P floats:
// the outputs split into 16-wide panels while 16 remain, then one 8-, one 4- and one panel of the
// last 3, 2 or 1. The 16-, 4- and 1-wide panels are input-major (for each input, the weights of the
// panel's outputs). The 8-wide panel takes the inputs four at a time, each chunk first the weights
// of outputs 0-3 then those of 4-7 (input-major within it), and the last K mod 4 inputs
// input-major over all eight outputs. The 3- and 2-wide panels take the inputs in chunks of 4, then
// at most one chunk of 2 and one of 1, each chunk output-major.
//
// Matrix-matrix (`blaslite_lstm_sgemm_arm64`), K rows by N columns: 8-wide panels while 8 remain,
// then a 4-, a 2- and a 1-wide panel as the bits of N mod 8 ask. The 8-, 4- and 1-wide panels are
// input-major; the 2-wide panel takes the inputs 16 at a time, each chunk output-major, and the
// last K mod 16 inputs input-major.
#pragma once

#include <cstdint>

namespace irisk {

/// The largest inner size that the matrix product takes: its column blocks keep their packed
/// weights within 384 KiB, and above this a block would hold no column.
inline constexpr uint32_t kSgemmMaxInner = 12288;

/// outputs[g x N/G + p] = the sum over k of weight(p, k) x inputs[g x K + k], for each of the G
/// groups, block g of `weights` (K x N/G floats) packed as above. Overwrites; K = 0 writes zeros.
/// Writes nothing unless N and G are positive and G divides N.
void blaslite_lstm_sdot_arm64(uint32_t K, uint32_t N, uint32_t G, const float* weights,
                              const float* inputs, float* outputs);

/// C += X x W: X is M x K (row stride K), W the K x N packed weights, C M x N (row stride N).
/// The caller fills C first (with a bias, say). K from 1 to kSgemmMaxInner; for K = 0 C stays as
/// it is, and a larger K is refused with a log line and leaves C untouched.
void blaslite_lstm_sgemm_arm64(uint32_t M, uint32_t N, uint32_t K, const float* weights,
                               const float* X, float* C);

/// C += X x W on an R x m tile (R a multiple of 4, m of 8), W made only of 8-wide input-major
/// panels, X of row stride K, C of row stride `strideC`. Fused multiply-adds.
void lite_sgemm_compute_block_4x8x2_arm64(uint32_t R, uint32_t m, uint32_t K, const float* weights,
                                          const float* X, float* C, uint32_t strideC);

}  // namespace irisk
