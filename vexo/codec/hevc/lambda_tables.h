// The lambdas of the HEVC pipe's blocks, by QP. Lambda weighs a block's bits against its squared
// error, and grows by a factor of two every three QP steps; the tables hold 16 times it (or 16
// times its square root, for costs measured as absolute error).
#pragma once

#include <cstdint>

namespace vexo::hevc_lambda {

/// Rows 0 to 2 weigh rate ever more heavily against distortion.
inline constexpr uint32_t kModeDecisionRows = 3;

/// The mode decision holds the value of QP 12 for every smaller QP.
uint32_t ModeDecision(uint32_t row, uint32_t qp);
uint32_t ModeDecisionRoot(uint32_t row, uint32_t qp);

/// The reconstruction block's root lambdas; these go on falling below QP 12.
uint32_t ReconstructionIntra(uint32_t qp);
uint32_t ReconstructionInter(uint32_t qp);

/// The in-loop filters' lambda.
uint32_t LoopFilter(uint32_t qp);

}  // namespace vexo::hevc_lambda
