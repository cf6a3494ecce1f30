// Tuning answers that several sensors' tuning classes give alike.

#include "irisk/drivers/sensors/sensor_tuning_rules.h"

#include <algorithm>
#include <iterator>

namespace irisk {

uint32_t HalfStopEVMinus(eImageFlowConnectionType connection) {
  // 0x16A is 362, and 362 / 256 = 1.414.
  constexpr uint32_t kHalfStop = 0x16A;
  constexpr uint32_t kUnity = 0x100;
  // The enum is only declared ahead here, without enumerators, so the cases compare raw numbers.
  switch (static_cast<uint32_t>(connection)) {
    case 1:
    case 3:
    case 4:
      return kHalfStop;
    default:
      return kUnity;
  }
}

bool StaticCLUTBoard(uint32_t board) {
  constexpr uint32_t kBoards[] = {144, 145, 149, 150, 156, 157};
  return std::find(std::begin(kBoards), std::end(kBoards), board) != std::end(kBoards);
}

}  // namespace irisk
