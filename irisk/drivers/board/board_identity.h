// Which board this is: the host's board number, refined by boot arguments 0 (testECCvar), 12 (the
// board revision) and 13 (the optical board, -1 on production boards).

#pragma once

#include <cstdint>

namespace irisk {

struct sBoardIdentity {
  static constexpr int32_t kProductionOptics = -1;
  static constexpr int32_t kNoOpticalCard = 5;
  static constexpr uint32_t kDevOpticsBit = 1u << 20;

  uint32_t board;
  uint32_t testECCvar;
  uint32_t boardRev;
  int32_t opticalBdId;
};

/// From the environment; an argument that the host did not give reads as on a production board.
sBoardIdentity BoardIdentityGet();

/// The Kq8x configurations with a second camera PMU on SPMI bus 1.
bool IsKq8xTwoPmu(const sBoardIdentity& id);
/// The Wq218 development configurations, whose row 27 is wired to the PMU.
bool IsWq218Development(const sBoardIdentity& id);

}  // namespace irisk
