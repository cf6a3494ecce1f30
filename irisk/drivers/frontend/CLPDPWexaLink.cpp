// The LPDP receiver's power and link bring-up ("link training") per camera channel. Channels share
// the two PHYs, so each PHY counts the powered channels that use one of its lanes: the first starts
// it, the last stops it.

#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace lpdp;

namespace {

constexpr int kPhyPolls = 1000;
constexpr uint32_t kPhyHoldReset = base::Bit(21);
// `PowerOff` writes this first and then `kPhyHoldReset` alone, so the start bit falls in a
// separate, later write.
constexpr uint32_t kPhyStop = kPhyHoldReset | kPhyStart;

// A lane's power control.
constexpr uint32_t kLaneNoAux = base::Bit(17);
constexpr uint32_t kLanePowerUp = base::Bit(22);

// A PHY's common registers.
constexpr base::Register32 kCommonBias{0x008};
constexpr base::Field kCommonBiasField{.shift = 0, .width = 4};
constexpr base::Register32 kCommonTrim{0x400};
constexpr base::Field kCommonTrimField{.shift = 11, .width = 4};
constexpr base::Register32 kCommonControl{0x40C};

// Any negative index would land in PHY 0, so callers check `IsPhyLane` first.
int PhyOf(int32_t lane) { return lane < kLanesPerPhy ? 0 : 1; }

}  // namespace

// The auxiliary lane counts like a main lane: a channel with lanes 0 and 1 and auxiliary lane 7
// uses both PHYs. An unexpected index is logged and skipped, and the power sequence goes on
// without it.
void CLPDPWexa::PhysUsed(const connectivity& wiring, bool used[kPhys]) const {
  used[0] = used[1] = false;
  for (int32_t lane : wiring.lanes) {
    if (IsPhyLane(lane)) {
      used[PhyOf(lane)] = true;
    } else if (lane != kNoLane) {
      VRM_ERROR("%s: %s Unexpected lane index %i!!!\n", Name(), "PowerOnOff", lane);
    }
  }
  if (IsPhyLane(wiring.AUX)) {
    used[PhyOf(wiring.AUX)] = true;
  } else if (wiring.AUX != kNoAuxLane) {
    VRM_ERROR("%s: %s Unexpected AUX index %i!!!\n", Name(), "PowerOnOff", wiring.AUX);
  }
}

// The value written is handed back because `PowerOn` writes it again with `kPhyStarted` once every
// PHY it starts is out of reset.
bool CLPDPWexa::PhyStart(int phy, uint32_t* startValue) {
  const base::RegisterBlock isp(0);
  const base::Register32 power{kPhyPower[phy]};
  *startValue = isp.Read(power) | kPhyStart;
  isp.Write(power, *startValue);
  vrm::os::TaskDelay(1);
  bool released = false;
  for (int poll = 0; poll < kPhyPolls && !released; ++poll) {
    released = (isp.Read(power) & kPhyResetRelease) != 0;
    if (!released) {
      vrm::os::TaskDelay(1);
    }
  }
  if (!released) {
    if (phy == 0) {
      VRM_ERROR("%s: LPDPRX0 PowerCtrl APB_RESET_N_STS not triggered on time", Name());
    } else {
      VRM_ERROR("%s: LPDPRX1 PowerCtrl APB_RESET_N_STS not triggered on time", Name());
    }
    return false;
  }
  const base::RegisterBlock common(kPhyCommon[phy]);
  common.Update(kCommonBias, kCommonBiasField, 7);
  common.Update(kCommonTrim, kCommonTrimField, receiverTrim_[phy] & 0xF);
  // The mask clears bits 20-23 and 5-6 (0x00F00060) before the new value is set, so the other bits
  // keep what they held.
  common.Modify(kCommonControl, ~0xFF0FFF9Fu, 0x00C00040);
  return true;
}

// `channel` indexes the per-channel shares and must be below `kChannels`, which `PowerOnOff`
// checks. Only a PHY whose total goes from 0 to 1 is started: if a neighbour already runs PHY 0, a
// channel that uses both starts PHY 1 alone.
int CLPDPWexa::PowerOn(uint32_t channel, const connectivity& wiring, const bool used[kPhys]) {
  const base::RegisterBlock isp(0);
  int32_t(&held)[kPhys] = channelPhyUsers_[channel];
  bool first[kPhys] = {};
  for (int phy = 0; phy < kPhys; ++phy) {
    if (!used[phy]) {
      continue;
    }
    ++held[phy];
    if (++phyUsers_[phy] == 1) {
      first[phy] = true;
      isp.Write(base::Register32{kPhyPower[phy]}, kPhyHoldReset);
    }
  }
  vrm::os::TaskDelay(2);
  const bool noAux = wiring.AUX == kNoAuxLane;
  for (int32_t lane : wiring.lanes) {
    if (IsPhyLane(lane)) {
      // The power-up bit stays set while the PHYs start and the equalisers are programmed; the
      // lane loop further down clears it.
      isp.Modify(LanePowerControl(lane), kLaneNoAux, (noAux ? kLaneNoAux : 0) | kLanePowerUp);
    }
  }
  uint32_t start[kPhys] = {};
  for (int phy = 0; phy < kPhys; ++phy) {
    if (first[phy] && !PhyStart(phy, &start[phy])) {
      // A retry must start the PHYs again, so this call's users are taken back.
      for (int taken = 0; taken < kPhys; ++taken) {
        phyUsers_[taken] -= used[taken] ? 1 : 0;
        held[taken] -= used[taken] ? 1 : 0;
      }
      return 2;
    }
  }
  for (int phy = 0; phy < kPhys; ++phy) {
    if (first[phy]) {
      isp.Write(base::Register32{kPhyPower[phy]}, start[phy] | kPhyStarted);
    }
  }
  DPRX_PHY_Tunables(wiring.lanes);
  for (int32_t lane : wiring.lanes) {
    if (!IsPhyLane(lane)) {
      continue;
    }
    isp.ClearBits(LanePowerControl(lane), kLanePowerUp);
    const base::RegisterBlock block = LaneBlock(lane);
    // Puts 0x11 into each of two five-bit fields, bits 9-13 and 21-25, and leaves the rest.
    block.Modify(base::Register32{0x414}, ~0xFC1FC1FFu, 0x02202200);
    // The value is dropped; the read is made for the register access itself, ahead of the write.
    static_cast<void>(block.Read(base::Register32{0x690}));
    block.Write(base::Register32{0x690}, 0xF0);
    block.SetBits(base::Register32{0x238}, base::Bit(3));
    block.Modify(base::Register32{0x404}, ~0xF81FFFFFu, 0x04000000);
    block.ClearBits(base::Register32{0x200}, base::Bit(29));
    // The two values differ only in bit 12, which is set when the channel has an auxiliary lane.
    block.Modify(base::Register32{0x008}, ~0xC1E00FFFu, noAux ? 0x0202E000 : 0x0202F000);
    block.SetBits(base::Register32{0x048}, 0x1F0);
  }
  vrm::os::TaskDelay(1);
  return 0;
}

int CLPDPWexa::PowerOff(uint32_t channel, const connectivity& wiring, const bool used[kPhys]) {
  if (phyUsers_[0] == 0 && phyUsers_[1] == 0) {
    return 0;
  }
  // Has to come before the lanes are powered down below, while their adaptation results can still
  // be read.
  if (coefficientReadback_ != 0) {
    ReadAdaptationEqualizationCoefficients(wiring.lanes);
  }
  int32_t(&held)[kPhys] = channelPhyUsers_[channel];
  for (int phy = 0; phy < kPhys; ++phy) {
    // A channel that holds no share changes no total, so a second power-off in a row cannot take a
    // neighbour's count.
    if (used[phy] && held[phy] > 0 && phyUsers_[phy] > 0) {
      --held[phy];
      --phyUsers_[phy];
    }
  }
  const base::RegisterBlock isp(0);
  for (int32_t lane : wiring.lanes) {
    if (IsPhyLane(lane)) {
      // Clears bit 0 and sets bits 10 and 17; the mask covers just these three.
      isp.Modify(LanePowerControl(lane), ~0xFFFDFBFEu, 0x00020400);
    }
  }
  for (int phy = 0; phy < kPhys; ++phy) {
    // A PHY with users left is not touched: with two channels on PHY 0, the first power-off only
    // lowers its count to 1.
    if (used[phy] && phyUsers_[phy] == 0) {
      isp.Write(base::Register32{kPhyPower[phy]}, kPhyStop);
      isp.Write(base::Register32{kPhyPower[phy]}, kPhyHoldReset);
    }
  }
  return 0;
}

int CLPDPWexa::PowerOnOff(bool on, uint32_t channel, uint16_t) {
  // The range check comes first because the channel later indexes `channelPhyUsers_`. A number of
  // 8 or more returns 2 without a lookup.
  const connectivity* wiring = channel < kChannels ? Wiring(channel, "PowerOnOff") : nullptr;
  if (wiring == nullptr) {
    return 2;
  }
  bool used[kPhys];
  PhysUsed(*wiring, used);
  return on ? PowerOn(channel, *wiring, used) : PowerOff(channel, *wiring, used);
}

int CLPDPWexa::LinkTraining(uint32_t channel, uint16_t option, int) {
  const connectivity* wiring = Wiring(channel, "LinkTraining");
  if (wiring == nullptr) {
    return 2;
  }
  const auto controller = static_cast<uint32_t>(wiring->lpdpLink);
  const auto backEnd = static_cast<uint32_t>(wiring->lpdpPort);
  // The unsigned conversion turns a negative index into a very large one, so this single
  // comparison also catches it.
  if (controller >= kControllers || backEnd >= kControllers) {
    VRM_ERROR("%s: %s: channel %u has no LPDP link", Name(), "LinkTraining", channel);
    return 2;
  }
  // Loaded before the power-on, since `PowerOn` programs the equalisers from these members. The
  // board lists the B value ahead of the A value.
  if (boardEqualisation_ != 0) {
    equalisationMode_ = wiring->phySettings[0];
    equalisationB_ = wiring->phySettings[1];
    equalisationA_ = wiring->phySettings[2];
    adaptiveDfeMode_ = wiring->phySettings[3];
  }
  // Has to be sampled before the power-on raises the counts. It allows all controllers' lanes to
  // be disabled below, which would cut a neighbour's link if one were running.
  const bool noLinkUp = phyUsers_[0] == 0 && phyUsers_[1] == 0;
  if (const int result = PowerOnOff(true, channel, option); result != 0) {
    VRM_ERROR("%s: LPDP power on failed", "LinkTraining");
    return result;
  }
  if (noLinkUp) {
    for (uint32_t other = 0; other < kControllers; ++other) {
      Control(other).Write(kLaneDisable, kEveryLaneDisabled);
    }
  }
  const int32_t aux = wiring->AUX;
  BackEndSourceSelect(backEnd, controller);
  if (aux != kNoAuxLane) {
    AuxLaneOwnerSet(aux, controller);
  }
  const uint64_t rate = linkRateOverride_ != 0 ? linkRateOverride_ : wiring->linkRate;
  if (PHYLaneConfig(wiring->lanes, aux, controller, rate) != 0) {
    // The lanes never started: what this training powered on is let go again.
    PowerOnOff(false, channel, option);
    return 2;
  }
  LinkLaneSetup(wiring->lanes, controller, 0);
  const base::RegisterBlock configuration = Configuration(controller);
  if (wiring->linkRate > 1'000'000'000) {
    // The register counts in units of 270 Mbit/s and the division drops any remainder: 8.1 Gbit/s
    // gives 30. Wired rates up to 1 Gbit/s leave the register alone.
    configuration.Write(kLinkRate, static_cast<uint32_t>(wiring->linkRate / kRateUnit));
  }
  if (aux == kNoAuxLane) {
    uint32_t count = 0;
    for (int32_t lane : wiring->lanes) {
      count += IsPhyLane(lane) ? 1 : 0;
    }
    // Four lanes write 0x84, the count with the framing flag. A count outside 1-4 writes nothing,
    // and the register keeps its earlier value.
    if (count >= 1 && count <= 4) {
      configuration.Write(kLaneCountSet, count | kEnhancedFraming);
    }
  } else if (IsPhyLane(aux)) {
    LaneBlock(aux).Write(kAuxSetup, 0x40001);
  }
  LinkControllerReset(controller);
  BEProgramming(backEnd);
  LinkBackEndRoute(controller, backEnd);
  Control(controller).SetBits(kControl114, 0x22);
  MainLinkProgramming(backEnd);
  AlpmConfig(controller, true);
  // Success means that the link is set up, not that it has locked; the `LANE0_1` and `LANE2_3`
  // queries report that.
  return 0;
}

}  // namespace irisk
