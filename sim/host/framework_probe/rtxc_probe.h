#pragma once

#include "sim/boards/irisk/irisk_board.h"
#include "sim/devices/test_port/test_port.h"
#include "tests/images/framework/abi/cases.h"

namespace sim {

/// Runs one case of the framework's test image on RTXC to its end.
struct RtxcProbe {
  RtxcProbe(Chip& chip, framework_probe::Case test_case) : board(chip, "framework_rtxc") {
    port.Select(test_case);
    board.uart.speed_up = 1000;
    board.Load();
    board.Start();
    port.RunToFinish(10 * kSecond);
  }

  IriskBoard board;
  TestPort port{board.core, framework_probe::kIriskTestPort};
};

}  // namespace sim
