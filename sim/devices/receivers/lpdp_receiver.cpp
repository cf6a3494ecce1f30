/*
 * Keeps the registers as plain 32-bit words and works out from the clock, at the moment of a read,
 * the bits that change by themselves. Write stores the word and then passes power, lane-block and
 * reset-pulse registers to handlers that record start times or error counts; no event is ever
 * scheduled. Read derives reset, acknowledge and training bits from those times. Each stage builds
 * on the one before: LaneReady on the PHY's start, LaneStatus on LaneReady, the routing words, the
 * controller's release and the far end. LosePower resets words and times together because they
 * must agree.
 */
#include "sim/devices/receivers/lpdp_receiver.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {

namespace {

// Offsets from the receiver's top.
constexpr uint64_t kConfigurationPages = 0x1'0000;
// A controller's configuration page and control page are neighbours, and the pair repeats every
// stride: controller 1 has its control page at 0x5'0000.
constexpr uint64_t kControlPages = 0x2'0000;
constexpr uint64_t kControllerStride = 0x3'0000;
constexpr uint64_t kPageBytes = 0x1'0000;
constexpr uint64_t kRouting = 0x14'0000;
constexpr uint64_t kLanePower = 0x14'4000;
constexpr uint64_t kLaneBlocks[2] = {0x14'9000, 0x14'D000};
constexpr uint64_t kLaneBlockStride = 0x800;

// In a configuration page: the DPCD lane-status bytes of lanes 0-1 and 2-3.
constexpr uint64_t kLaneStatusWords[2] = {0x808, 0x80C};
// In a control page.
constexpr uint64_t kResetPulse = 0x018;
constexpr uint64_t kLaneDisable = 0x024;
// In the lane routing: a word per controller giving its four logical lanes' PHY lanes, a nibble a
// byte; and which controller owns each PHY lane, a 3-bit field every four bits.
constexpr uint64_t kLaneOwners[2] = {0x02C, 0x030};

// In the lane power block.
constexpr uint64_t kPhyPower[2] = {0x028, 0x0BC};
constexpr uint32_t kPhyStart = 1u << 0;
constexpr uint32_t kPhyOutOfReset = 1u << 21;
constexpr uint32_t kLaneStart = 1u << 0;
constexpr uint32_t kLaneAcknowledge = 1u << 24;

// In a lane block.
constexpr uint64_t kErrorControl = 0x040;
constexpr uint64_t kErrorCount = 0x044;
constexpr uint32_t kCounting = 1u << 0;
constexpr uint32_t kCountCopy = 1u << 2;
constexpr uint32_t kCountMax = 0xFFFF;
constexpr uint64_t kCapture = 0x694;
constexpr uint64_t kCaptureSecond = 0x698;
constexpr uint32_t kCaptureRequest = 1u << 0;
constexpr uint32_t kCaptureFields = 0xFF00;

// Each lane's power control and status in the lane power block, which lie at irregular places.
struct LaneRegisters {
  uint64_t power;
  uint64_t status;
};
constexpr LaneRegisters kLaneRegisters[LpdpReceiver::kLanes] = {
    {0x00, 0x30}, {0x04, 0x34}, {0x08, 0x38}, {0x0C, 0x3C}, {0x10, 0x40}, {0x60, 0x68},
    {0x90, 0x98}, {0x9C, 0xA4}, {0xC0, 0xE0}, {0xC4, 0xE4}, {0xC8, 0xE8}, {0xCC, 0xEC},
};

uint64_t LanePowerControl(unsigned lane) { return kLaneRegisters[lane].power; }
uint64_t LaneStatusRegister(unsigned lane) { return kLaneRegisters[lane].status; }

// Lane 7 is the second lane of PHY 1, so its block is at 0x14'D000 + 0x800 = 0x14'D800.
uint64_t LaneBlock(unsigned lane) {
  const unsigned phy = lane / LpdpReceiver::kLanesPerPhy;
  return kLaneBlocks[phy] + kLaneBlockStride * (lane % LpdpReceiver::kLanesPerPhy);
}

/// The lane (or PHY, as a negative number less one) whose power register this is, if any.
std::optional<int> PowerRegisterOwner(uint64_t offset) {
  // PHYs 0 and 1 come back as -1 and -2, which keeps PHY 0 distinct from lane 0. Read and Write
  // recover the PHY with the same -1 - x.
  for (unsigned phy = 0; phy < LpdpReceiver::kPhys; ++phy) {
    if (offset == kLanePower + kPhyPower[phy]) {
      return -1 - static_cast<int>(phy);
    }
  }
  for (unsigned lane = 0; lane < LpdpReceiver::kLanes; ++lane) {
    if (offset == kLanePower + LanePowerControl(lane)) {
      return static_cast<int>(lane);
    }
  }
  return std::nullopt;
}

}  // namespace

// Controllers begin as released, in keeping with a reset-pulse register of 0. Left empty, the
// times would keep a link from training until software wrote to the pulse register.
LpdpReceiver::LpdpReceiver(Clock& clock) : clock_(clock) { released_.fill(Time{0}); }

uint32_t LpdpReceiver::Stored(uint64_t address) const {
  // Takes an absolute address, unlike Read, and returns the stored word without the derived bits.
  // The first comparison keeps the subtraction from wrapping.
  if (address < kBase || address - kBase >= kBytes) {
    Fail("0x{:x} is not an LPDP register", address);
  }
  return words_[(address - kBase) / 4];
}

bool LpdpReceiver::PhyOutOfReset(unsigned phy) const {
  const Phy& state = phys_.at(phy);
  return !state.dead && state.started && clock_.Now() >= *state.started + kPhyResetTime;
}

// Gives the moment of the acknowledge rather than a yes or no, so that LaneStatus can time
// training from it. None also means that the moment is still to come.
std::optional<Time> LpdpReceiver::LaneReady(unsigned lane) const {
  const Lane& state = lanes_.at(lane);
  const Phy& phy = phys_[lane / kLanesPerPhy];
  if (state.dead || phy.dead || !state.started || !phy.started) {
    return std::nullopt;
  }
  // PHY and lane may be started in either order. With the PHY started at 0 and the lane at 1000
  // us, the lane is ready at max(1000, 1500) + 200 = 1700 us.
  const Time ready = std::max(*state.started, *phy.started + kPhyResetTime) + kLaneAcknowledgeTime;
  return clock_.Now() >= ready ? std::optional<Time>(ready) : std::nullopt;
}

bool LpdpReceiver::LaneAcknowledged(unsigned lane) const { return LaneReady(lane).has_value(); }

std::optional<unsigned> LpdpReceiver::RoutedLane(unsigned controller, unsigned logical_lane) const {
  const uint64_t control = kControlPages + kControllerStride * controller;
  if ((Load(control + kLaneDisable) >> logical_lane) & 1) {
    return std::nullopt;
  }
  const unsigned lane = (Load(kRouting + 4 * controller) >> (8 * logical_lane)) & 0xF;
  // The nibble can hold up to 15 but there are twelve lanes; this check protects the lookups that
  // follow here and in LaneReady.
  if (lane >= kLanes) {
    return std::nullopt;
  }
  // The controller's choice counts only if the lane's owner field names it too. Lane 9 is in the
  // second owner word, at bits 4-6. With all registers at 0, the four logical lanes of controller
  // 0 all lead to PHY lane 0, and the other controllers have none.
  const unsigned owner = (Load(kRouting + kLaneOwners[lane / 8]) >> (4 * (lane % 8))) & 7;
  if (owner != controller) {
    return std::nullopt;
  }
  return lane;
}

uint32_t LpdpReceiver::LaneStatus(unsigned controller, unsigned logical_lane) const {
  const std::optional<Time> released = released_.at(controller);
  const std::optional<unsigned> lane = RoutedLane(controller, logical_lane);
  if (!released || !lane) {
    return 0;
  }
  const std::optional<Time> ready = LaneReady(*lane);
  if (!ready) {
    return 0;
  }
  // Training runs from the latest of its conditions. Since this is worked out afresh at each call,
  // stopping the lane or changing its routing clears the bits at once.
  Time start = std::max(*ready, *released);
  if (const auto& far_end = far_ends_.at(controller)) {
    const std::optional<Time> sending = far_end();
    if (!sending) {
      return 0;
    }
    start = std::max(start, *sending);
  }
  const Time now = clock_.Now();
  uint32_t bits = 0;
  // For a lane ready at 1700 us, with the other conditions met earlier, clock recovery shows at
  // 2000 us and the rest at 2700 us.
  if (now >= start + kClockRecoveryTime) {
    bits |= kClockRecoveryDone;
  }
  if (now >= start + kClockRecoveryTime + kEqualisationTime) {
    bits |= kEqualisationDone | kSymbolLocked;
  }
  return bits;
}

uint8_t LpdpReceiver::Dpcd(unsigned controller, uint32_t address) {
  const uint64_t offset =
      kConfigurationPages + kControllerStride * controller + 4 * uint64_t{address};
  // The multiplication is done in 64 bits so that a large address cannot wrap back into the page.
  if (controller >= kControllers || 4 * uint64_t{address} >= kPageBytes) {
    return 0;  // no such register: the bus reads zeros
  }
  // Goes through Read, not Load, so that addresses 0x202 and 0x203, at 0x808 and 0x80C in the
  // page, give the live lane status.
  return static_cast<uint8_t>(Read(offset, 4));
}

uint32_t LpdpReceiver::Load(uint64_t offset) const { return words_[offset / 4]; }

uint64_t LpdpReceiver::Read(uint64_t offset, unsigned bytes) {
  if (bytes != 4 || offset % 4 != 0) {
    Fail("LPDP registers are read 32 bits at a time, not {} at +0x{:x}", bytes, offset);
  }
  if (std::optional<int> owner = PowerRegisterOwner(offset); owner && *owner < 0) {
    const unsigned phy = static_cast<unsigned>(-1 - *owner);
    // The stored bit is masked out first; otherwise a driver that wrote it would read it back as
    // if the PHY were out of reset.
    return (Load(offset) & ~kPhyOutOfReset) | (PhyOutOfReset(phy) ? kPhyOutOfReset : 0);
  }
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    if (offset == kLanePower + LaneStatusRegister(lane)) {
      return (Load(offset) & ~kLaneAcknowledge) | (LaneAcknowledged(lane) ? kLaneAcknowledge : 0);
    }
  }
  for (unsigned controller = 0; controller < kControllers; ++controller) {
    const uint64_t page = kConfigurationPages + kControllerStride * controller;
    for (unsigned word = 0; word < 2; ++word) {
      if (offset == page + kLaneStatusWords[word]) {
        // The odd lane takes the upper nibble, so two fully trained lanes read 0x07 | 0x70 = 0x77.
        return LaneStatus(controller, 2 * word) | LaneStatus(controller, 2 * word + 1) << 4;
      }
    }
  }
  return Load(offset);
}

void LpdpReceiver::Write(uint64_t offset, unsigned bytes, uint64_t value64) {
  if (bytes != 4 || offset % 4 != 0) {
    Fail("LPDP registers are written 32 bits at a time, not {} at +0x{:x}", bytes, offset);
  }
  const uint32_t value = static_cast<uint32_t>(value64);
  // Stored before the handlers run, because LaneBlockWritten may replace the word just written
  // with the capture result.
  Word(offset) = value;
  if (std::optional<int> owner = PowerRegisterOwner(offset)) {
    if (*owner < 0) {
      PhyPowerWritten(static_cast<unsigned>(-1 - *owner), value);
    } else {
      LanePowerWritten(static_cast<unsigned>(*owner), value);
    }
    return;
  }
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    const uint64_t block = LaneBlock(lane);
    if (offset >= block && offset < block + kLaneBlockStride) {
      LaneBlockWritten(lane, offset - block, value);
      return;
    }
  }
  if (offset >= kControlPages && offset < kRouting - kPageBytes) {
    const uint64_t within = (offset - kControlPages) % kControllerStride;
    const unsigned controller = static_cast<unsigned>((offset - kControlPages) / kControllerStride);
    // Both bounds are needed. Offset 0x4'0000 falls in this range but is controller 1's
    // configuration page, 0x2'0000 past the control page of controller 0, and 0x11'0000 would
    // divide to a controller 5.
    if (within < kPageBytes && controller < kControllers) {
      ControlWritten(controller, within, value);
    }
  }
}

// Only a change from stopped to started records the time, so rewriting the register with bit 0
// still set does not restart the reset delay.
void LpdpReceiver::PhyPowerWritten(unsigned phy, uint32_t value) {
  if ((value & kPhyStart) == 0) {
    phys_[phy].started.reset();
  } else if (!phys_[phy].started) {
    phys_[phy].started = clock_.Now();
  }
}

void LpdpReceiver::LanePowerWritten(unsigned lane, uint32_t value) {
  if ((value & kLaneStart) == 0) {
    lanes_[lane].started.reset();
  } else if (!lanes_[lane].started) {
    lanes_[lane].started = clock_.Now();
  }
}

void LpdpReceiver::LaneBlockWritten(unsigned lane, uint64_t within, uint32_t value) {
  Lane& state = lanes_[lane];
  const uint64_t block = LaneBlock(lane);
  if (within == kErrorControl) {
    // Clearing comes before copying, so a write with the copy bit set and counting off publishes
    // 0.
    if ((value & kCounting) == 0) {
      state.errors = 0;
    }
    if (value & kCountCopy) {
      // The internal count is wider than the register: 70000 errors are shown as 65535, while the
      // internal count is left as it is.
      Word(block + kErrorCount) = std::min(state.errors, kCountMax);
    }
  } else if (within == kCapture && (value & kCaptureRequest) == 0) {
    // The capture is made by the write that has the request bit clear. Bits 8-15 of that write are
    // replaced by the lane's finding and its other bits are kept.
    Word(block + kCapture) = (value & ~kCaptureFields) | (state.adapted_first & kCaptureFields);
    Word(block + kCaptureSecond) = state.adapted_second;
  }
}

void LpdpReceiver::ControlWritten(unsigned controller, uint64_t within, uint32_t value) {
  if (within != kResetPulse) {
    return;
  }
  // The pulse holds the controller in reset while any bit is set, and its release starts the
  // link's training afresh.
  if (value != 0) {
    released_[controller].reset();
  } else if (!released_[controller]) {
    // Writing 0 again while already released keeps the first release time, so a running link is
    // not retrained.
    released_[controller] = clock_.Now();
  }
}

// Start times are kept while a part is dead, so a revived PHY or lane may be ready at once if its
// delays have already passed.
void LpdpReceiver::KillPhy(unsigned phy, bool dead) { phys_.at(phy).dead = dead; }
void LpdpReceiver::KillLane(unsigned lane, bool dead) { lanes_.at(lane).dead = dead; }

void LpdpReceiver::CountErrors(unsigned lane, uint32_t errors) {
  Lane& state = lanes_.at(lane);
  const uint64_t block = LaneBlock(lane);
  // Errors that arrive while the lane is down or counting is off are dropped, not saved for later;
  // this also holds the count at 0 after counting is cleared.
  if (LaneAcknowledged(lane) && (Load(block + kErrorControl) & kCounting)) {
    state.errors += errors;
  }
}

void LpdpReceiver::SetAdaptedCoefficients(unsigned lane, uint32_t first, uint32_t second) {
  lanes_.at(lane).adapted_first = first;
  lanes_.at(lane).adapted_second = second;
}

void LpdpReceiver::LosePower() {
  std::fill(words_.begin(), words_.end(), 0);
  for (Phy& phy : phys_) {
    phy.started.reset();
  }
  for (Lane& lane : lanes_) {
    lane.started.reset();
    lane.errors = 0;
  }
  // Time zero serves as well as the present moment: every lane has to be started again, and
  // LaneStatus takes the later of the two times.
  released_.fill(Time{0});
}

}  // namespace sim
