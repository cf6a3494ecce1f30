// Board 172's rear wide module focusing on a picture in the real image: contrast focus, and phase
// detection alone, each move the lens through the actuator until the scene is sharp, and again
// when the scene moves. Judged by the lens plant's true position (the stream's lens_um) against the
// depth of field of the module's thin lens, not by anything the firmware reports.

#include "tests/irisk/focus_judge.h"

namespace sim {
namespace {

// Half a metre away, then far from frame 60 on: the host asks for a focus once exposure holds and
// again when the scene moves. The lens ends each search within the depth of field of the scene's
// distance and stays there, having started outside it each time.
TEST(IriskFocusStream, ContrastFocusBringsTheLensWithinTheDepthOfFieldNearThenFar) {
  const std::vector<FocusRow> rows = FocusStream(172, "0.5,60:far", "contrast");
  JudgeSpan(rows, 0.5, 0, 60);
  JudgeSpan(rows, ThinLens::kFar, 60, 120);
}

// The same by phase detection alone, no contrast search: 30 cm away, then far. Continuous focus
// steps the lens to where the focus pixels' phase says the scene is sharp, the host asking for a
// focus now once exposure holds and again when the scene moves.
TEST(IriskFocusStream, PhaseDetectionAloneBringsTheLensWithinTheDepthOfFieldNearThenFar) {
  const std::vector<FocusRow> rows = FocusStream(172, "0.3,60:far", "phase");
  JudgeSpan(rows, 0.3, 0, 60);
  JudgeSpan(rows, ThinLens::kFar, 60, 120);
}

}  // namespace
}  // namespace sim
