// The encoder's interrupts, as the hardware sees them handled: each is acknowledged by writing its
// bits back, once CONFIG has set up their handlers.

#include <gtest/gtest.h>

#include "tests/vexo/vexo_test.h"
#include "vexo/registers/control.h"
#include "vexo/registers/transcode.h"

namespace sim {
namespace {

using namespace vexo;

// One row of the table: `raised` is reported in the `status` register, and once the firmware has
// had time to run, the same register must read `left`.
struct Case {
  const char* name;
  base::Register32 status;
  uint32_t raised;
  uint32_t left;  // what the handler does not acknowledge
};

const Case kCases[] = {
    {"LRME done", reg::common::kInterruptStatus, reg::common::kLrmeDone, 0},
    {"pipe done", reg::common::kInterruptStatus, reg::common::kAvcPipeDone, 0},
    {"transcode done", reg::common::kInterruptStatus, reg::common::kAvcTranscodeDone, 0},
    {"HEVC pipe done", reg::common::kInterruptStatus, reg::common::kHevcPipeDone, 0},
    {"HEVC transcode done", reg::common::kInterruptStatus, reg::common::kHevcTranscodeDone, 0},
    {"entropy error", reg::transcode::avc::kInterruptStatus, reg::transcode::kError, 0},
    {"slice positions", reg::transcode::avc::kInterruptStatus, reg::transcode::kPositionsReady, 0},
    {"HEVC engine error", reg::transcode::Hevc(0).interruptStatus, reg::transcode::kError, 0},
    {"HEVC engine sizes", reg::transcode::Hevc(1).interruptStatus, reg::transcode::kSizesReady, 0},
    {"copy done", reg::pio_dma::kInterruptStatus, reg::pio_dma::kDone, 0},
    {"copy error", reg::pio_dma::kInterruptStatus, 0x4, 0},
};

TEST(VexoInterrupts, EachIsAcknowledgedOnceConfigured) {
  ConfiguredVexo vexo;
  // After CONFIG, whose reset of the transcode clears it.
  vexo.board.encoder.Set(reg::transcode::Hevc(1).sizeCount, 4);
  // The rows share one configured encoder and run in order, so a row starts from whatever the rows
  // before it left in its register. As each expects 0, the next row on the same register starts
  // with no bits pending.
  for (const Case& test : kCases) {
    vexo.board.encoder.Report(test.status, test.raised);
    vexo.chip.RunFor(10 * kMicrosecond);
    // A failed row does not stop the loop, so the name tells which one it was.
    EXPECT_EQ(vexo.board.encoder.Get(test.status), test.left) << test.name;
  }
}

TEST(VexoInterrupts, NoneIsTakenBeforeConfig) {
  // A plain Vexo, so that the test itself decides when CONFIG runs.
  Vexo vexo;
  vexo.board.encoder.Report(reg::common::kInterruptStatus, reg::common::kLrmeDone);
  vexo.chip.RunFor(kMillisecond);
  // The wait is a hundred times what each row of the table gets, so a bit that is still set was
  // not taken at all, rather than taken late.
  EXPECT_EQ(vexo.board.encoder.Get(reg::common::kInterruptStatus), reg::common::kLrmeDone);
  vexo.host.Config();
  // Nothing is reported again: the interrupt raised before CONFIG must have stayed pending to be
  // handled now.
  vexo.chip.RunFor(kMillisecond);
  EXPECT_EQ(vexo.board.encoder.Get(reg::common::kInterruptStatus), 0u);
}

TEST(VexoInterrupts, ABusErrorIsAcknowledgedWithWhateverElseIsPending) {
  ConfiguredVexo vexo;
  // Both bits go up in one report, so a handler that wrote back only the bus error would leave
  // kHevcPipeDone set and the register would not read 0.
  vexo.board.encoder.Report(reg::common::kInterruptStatus,
                            reg::common::kAxiError | reg::common::kHevcPipeDone);
  vexo.chip.RunFor(kMillisecond);
  EXPECT_EQ(vexo.board.encoder.Get(reg::common::kInterruptStatus), 0u);
}

}  // namespace
}  // namespace sim
