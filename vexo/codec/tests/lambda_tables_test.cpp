/*
 * Pins sample values of the HEVC lambda tables at both ends of the QP range and around QP 12,
 * where mode decision stops falling but the other tables go on.
 */
#include "vexo/codec/hevc/lambda_tables.h"

#include <gtest/gtest.h>

namespace vexo::hevc_lambda {
namespace {

TEST(HevcLambdas, ModeDecisionHoldsBelowTwelveAndSaturates) {
  struct Case {
    uint32_t row, qp, lambda, root;
  };
  // The roots are about four times the square root of lambda: 583 gives 96. At QP 63 the root 4373
  // exceeds 4096, four times the root of 0xFFFFF, so it does not follow the saturated lambda.
  for (const Case& c : {Case{0, 0, 9, 12}, Case{0, 12, 9, 12}, Case{0, 30, 583, 96},
                        Case{0, 42, 9338, 386}, Case{0, 63, 0xFFFFF, 4373}, Case{1, 5, 10, 12}}) {
    EXPECT_EQ(ModeDecision(c.row, c.qp), c.lambda) << c.row << " " << c.qp;
    EXPECT_EQ(ModeDecisionRoot(c.row, c.qp), c.root) << c.row << " " << c.qp;
  }
  EXPECT_GT(ModeDecision(2, 30), ModeDecision(1, 30));
}

TEST(HevcLambdas, ReconstructionAndFilterFallBelowTwelve) {
  EXPECT_EQ(ReconstructionIntra(0), 3u);
  EXPECT_EQ(ReconstructionIntra(12), 12u);
  EXPECT_EQ(ReconstructionIntra(63), 4373u);
  EXPECT_EQ(ReconstructionInter(0), 3u);
  EXPECT_EQ(ReconstructionInter(5), 5u);
  EXPECT_EQ(ReconstructionInter(12), 12u);
  EXPECT_EQ(ReconstructionInter(63), 4705u);
  EXPECT_EQ(LoopFilter(2), 0u);
  EXPECT_EQ(LoopFilter(12), 9u);
  EXPECT_EQ(LoopFilter(63), 0xFFFFFu);
}

}  // namespace
}  // namespace vexo::hevc_lambda
