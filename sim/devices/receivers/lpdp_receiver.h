// The LPDP serial-link receiver of the generation-12 ISP: twelve PHY lanes in two PHYs of six, the
// lane-routing crossbar, five link controllers with their DisplayPort configuration pages, five
// back ends, the lane power block and each PHY's common and lane registers.
//
// Every register keeps what was written but these:
//  - A PHY's power control: bit 21 reads 1 once the PHY's register interface is out of reset, which
//    is `kPhyResetTime` after bit 0 started it; written, bit 21 is kept but never shown. Clearing
//    bit 0 stops the PHY.
//  - A lane's status: bit 24 (acknowledge) reads 1 `kLaneAcknowledgeTime` after the lane's power
//    control bit 0 was set, provided its PHY was out of reset by then and is still running.
//  - A link controller's lane-status words (DPCD 0x202 and 0x203), which are read only. A logical
//    lane counts once it is enabled in the controller's lane-disable mask, routed to a PHY lane
//    that this controller owns and that has acknowledged, the controller's reset pulse has been
//    released and the far end sends its training patterns. Clock recovery is then done after
//    `kClockRecoveryTime`, and channel equalisation and symbol lock after a further
//    `kEqualisationTime`. Unless a link partner is connected (SetFarEnd), the far end is taken to
//    be a sensor that trains as soon as it can.
//  - A lane block's error counter (+0x040 control, +0x044 count): with control bit 0 clear the
//    count is held at 0; bit 2 copies the count into +0x044, which holds 16 bits. Errors arrive
//    only from a test, and only while the lane is up.
//  - A lane block's coefficient capture (+0x694): written 1 then 0, +0x694 bits 8-15 and +0x698
//    show what the lane's adaptation found, as a test set it.
//
// A PHY or a lane can be made dead: it then never leaves reset or never acknowledges. Losing power
// forgets every register and stops every PHY.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"

namespace sim {

class LpdpReceiver final : public Device {
 public:
  static constexpr uint64_t kBase = 0x2'2BC1'0000;
  static constexpr uint64_t kBytes = 0x2'2BD6'0000 - kBase;
  static constexpr unsigned kLanes = 12;
  static constexpr unsigned kLanesPerPhy = 6;
  static constexpr unsigned kPhys = 2;
  static constexpr unsigned kControllers = 5;
  static constexpr unsigned kBackEnds = 5;
  /// Each controller has room for four main lanes.
  static constexpr unsigned kMainLanes = 4;

  // Our choices: the times are not given by the hardware's description, and are long enough that a
  // driver polling once a millisecond sees the PHY's reset at least once.
  static constexpr Time kPhyResetTime = 1500 * kMicrosecond;
  static constexpr Time kLaneAcknowledgeTime = 200 * kMicrosecond;
  static constexpr Time kClockRecoveryTime = 300 * kMicrosecond;
  static constexpr Time kEqualisationTime = 700 * kMicrosecond;

  // Bits of the lane-status words, for the even lane; the odd lane's are 4 higher.
  static constexpr uint32_t kClockRecoveryDone = 1u << 0;
  static constexpr uint32_t kEqualisationDone = 1u << 1;
  static constexpr uint32_t kSymbolLocked = 1u << 2;

  explicit LpdpReceiver(Clock& clock);

  /// At its addresses on irisk's coprocessor.
  void Map(Bus& bus) { bus.Map(kBase, kBytes, *this); }

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  /// A dead PHY never comes out of reset; a dead lane never acknowledges.
  void KillPhy(unsigned phy, bool dead = true);
  void KillLane(unsigned lane, bool dead = true);
  /// Errors that a running lane's counter sees.
  void CountErrors(unsigned lane, uint32_t errors);
  /// What the lane's adaptation finds: bits 8-15 of the first capture word, and the second word.
  void SetAdaptedCoefficients(unsigned lane, uint32_t first, uint32_t second);

  bool PhyOutOfReset(unsigned phy) const;
  bool LaneAcknowledged(unsigned lane) const;
  /// The lane-status bits of a controller's logical lane (0-3), in the even lane's places.
  uint32_t LaneStatus(unsigned controller, unsigned logical_lane) const;
  /// The stored value of a register, by its address.
  uint32_t Stored(uint64_t address) const;
  /// A byte of a controller's DisplayPort configuration data, as the link partner reads it over
  /// the auxiliary channel: each byte is the low byte of a word at 4 x its address in the
  /// controller's configuration page.
  uint8_t Dpcd(unsigned controller, uint32_t address);
  /// The transmitter at the far end of a controller's link: since when it has been sending its
  /// training patterns, or none while it is silent.
  void SetFarEnd(unsigned controller, std::function<std::optional<Time>()> sending_since) {
    far_ends_.at(controller) = std::move(sending_since);
  }

  /// Every register at 0 and every PHY and lane stopped; dead parts stay dead.
  void LosePower();

 private:
  struct Lane {
    std::optional<Time> started;  // when power-control bit 0 was set
    bool dead = false;
    uint32_t errors = 0;
    uint32_t adapted_first = 0;
    uint32_t adapted_second = 0;
  };
  struct Phy {
    std::optional<Time> started;
    bool dead = false;
  };

  uint32_t Load(uint64_t offset) const;
  uint32_t& Word(uint64_t offset) { return words_[offset / 4]; }
  void PhyPowerWritten(unsigned phy, uint32_t value);
  void LanePowerWritten(unsigned lane, uint32_t value);
  void LaneBlockWritten(unsigned lane, uint64_t within, uint32_t value);
  void ControlWritten(unsigned controller, uint64_t within, uint32_t value);
  std::optional<Time> LaneReady(unsigned lane) const;
  /// The PHY lane behind a controller's logical lane, when it is enabled and owned.
  std::optional<unsigned> RoutedLane(unsigned controller, unsigned logical_lane) const;

  Clock& clock_;
  std::vector<uint32_t> words_ = std::vector<uint32_t>(kBytes / 4);
  std::array<Phy, kPhys> phys_{};
  std::array<Lane, kLanes> lanes_{};
  /// When each controller's reset pulse last let it go; none while it is held.
  std::array<std::optional<Time>, kControllers> released_{};
  std::array<std::function<std::optional<Time>()>, kControllers> far_ends_{};
};

}  // namespace sim
