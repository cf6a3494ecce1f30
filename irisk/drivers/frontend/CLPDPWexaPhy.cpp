// The LPDP receiver's PHY lanes: routing a channel's lanes to its link controller, clocking them
// from the reference divider that suits the link rate, and setting up each lane's receive
// equaliser. Equalisation values go to the hardware as Gray code.

#include <iterator>

#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace lpdp;

namespace {

/// The reference divider of a band of link rates; a rate takes the first band that reaches it.
struct sRefDivider {
  uint32_t fromMhz;
  uint32_t toMhz;
  int32_t divider;
};

constexpr sRefDivider _refDividerTbl[] = {
    {700, 760, 7},   {760, 870, 6},   {870, 1100, 7},  {1100, 1300, 6}, {1300, 1400, 5},
    {1400, 1700, 7}, {1700, 2000, 6}, {2000, 2400, 5}, {2400, 2650, 6}, {2650, 3250, 7},
    {3250, 3900, 6}, {3900, 4500, 7}, {4500, 4800, 5}, {4800, 5400, 6}, {5400, 10000, 5},
};

constexpr int kLanePolls = 1000;
constexpr uint32_t kLaneStart = base::Bit(0);
constexpr uint32_t kCoefficientCapture = base::Bit(6);
constexpr uint32_t kLaneSettingReady = 0x3C;

// A lane block's equaliser registers.
constexpr base::Register32 kReference{0x004};
constexpr base::Register32 kBypass{0x200};
constexpr uint32_t kBypassBit = base::Bit(28);
constexpr base::Register32 kAdaptationEnable{0x23C};
constexpr base::Register32 kEqualiser{0x404};
constexpr base::Register32 kDfe{0x420};
constexpr base::Register32 kAdaptation{0x640};
constexpr base::Register32 kCapture{0x694};
constexpr base::Register32 kCaptured{0x698};
constexpr uint32_t kContinuousAdaptation = 2;

/// One read-modify-write: the bits of `clear` go, those of `set` come.
struct sLaneStep {
  uint16_t offset;
  uint32_t clear;
  uint32_t set;
};

/// The receiver settings common to the adaptive modes, in the order that the lane takes them.
constexpr sLaneStep kCommonSettings[] = {
    {0x200, base::Bit(28), 0},  // equalisation bypass off
    {0x41C, 0x00FC0000, 0x10 << 18},
    {0x610, 0xF, 9},
    {0x600, 0xF, 0xC},
    {0x604, 0xF, 0xB},
    {0x608, 0xF, 9},
    {0x60C, 0xF, 9},
    {0x610, 0, 0xC000},
    {0x648, 0, 0x400},
    {0x614, 0, 0x3F3F},
    {0x678, 0xFFF, 0x78},
    {0x688, base::Bit(4), base::Bit(0)},
    {0x684, 0xFFFFFFFF, 500},
    {0x68C, 0xFFFFFFFF, 300},
    {0x680, 0xC000, 0},
    {0x628, 0, 0x1F00},
    {0x624, 0, 0x7FFF},
    {0x600, 0, 0x18000},
    {0x648, 0, 0x300},
    {0x62C, 0x7FF, 0x32},
    {0x618, 0xFF, 0xF},
    {0x61C, 0xE, 2 << 1},
    {0x680, ~0xFFFFC200u, 0x7D},
    {0x648, 0, 0xFF},
    {0x674, 0xFFF, 0x78},
    {0x69C, 0, 0xFFFF},
    {0x600, ~0xFFE781FFu, 0x103C00},
};

/// Where each adapted coefficient lies: in the capture status S (word 0) or T (word 1).
struct sCoefficientField {
  int word;
  base::Field field;
};

constexpr sCoefficientField kCoefficientFields[CLPDPWexa::kCoefficientArrays] = {
    {0, {.shift = 8, .width = 4}}, {0, {.shift = 12, .width = 4}}, {1, {.shift = 0, .width = 6}},
    {1, {.shift = 6, .width = 5}}, {1, {.shift = 11, .width = 4}}, {1, {.shift = 15, .width = 4}},
};

// The adaptation word of each adaptive-DFE variant.
constexpr uint32_t kAdaptCvaDfe = 0x21;
constexpr uint32_t kAdaptPcaDfe = 0x24;
constexpr uint32_t kAdaptDfe = 0x02;
constexpr uint32_t kAdaptPcaDfeCva = 0x124;
constexpr uint32_t kAdaptChaDfe = 0x23;

bool IsAdaptiveDfeMode(uint32_t mode) {
  return mode == 1 || mode == 2 || mode == 3 || mode == 5 || mode == 7;
}

}  // namespace

int CLPDPWexa::PHYLaneConfig(const int32_t* lanes, int32_t auxLane, uint32_t controller,
                             uint64_t rate) {
  const base::RegisterBlock routing(kRouting);
  uint32_t assignment = 0;
  for (int link = 0; link < 4; ++link) {
    assignment |= (lanes[link] == kNoLane ? 0 : (lanes[link] & 0xF)) << (8 * link);
  }
  routing.Write(kControllerLanes[controller], assignment);
  for (int entry = 0; entry < kLanes; ++entry) {
    const int32_t lane = lanes[entry];
    if (IsPhyLane(lane)) {
      const base::Field owner{.shift = static_cast<uint8_t>(4 * (lane % 8)), .width = 3};
      routing.Update(kLaneOwner[lane < 8 ? 0 : 1], owner, controller & 7);
    }
  }
  const base::RegisterBlock isp(0);
  for (int entry = 0; entry < kLanes; ++entry) {
    if (IsPhyLane(lanes[entry])) {
      isp.ClearBits(LanePowerControl(lanes[entry]), kLaneStart);
    }
  }
  const uint64_t mhz = rate / 1'000'000;
  if (mhz > _refDividerTbl[std::size(_refDividerTbl) - 1].toMhz) {
    VRM_ERROR("%s: %d MHz: out of range\n", "PHYLaneConfig", static_cast<int>(mhz));
    return 2;
  }
  const sRefDivider* row = _refDividerTbl;
  while (row->toMhz < mhz) {
    ++row;
  }
  const uint32_t reference = ((2 * row->divider + 6) & 0xE) | 1;
  for (int entry = 0; entry < kLanes; ++entry) {
    if (IsPhyLane(lanes[entry])) {
      const base::RegisterBlock block = LaneBlock(lanes[entry]);
      block.Write(kReference, reference);
      block.SetBits(base::Register32{0x254}, 0x3C);
    }
  }
  for (int entry = 0; entry < kLanes; ++entry) {
    if (IsPhyLane(lanes[entry])) {
      const base::RegisterBlock block = LaneBlock(lanes[entry]);
      block.Modify(base::Register32{0x274}, ~0xFu, 0x53376050);
      block.Modify(base::Register32{0x284}, ~0xFFFFFC00u, 0x11C);
      block.SetBits(base::Register32{0x41C}, 0x33000);
      block.SetBits(base::Register32{0x420}, 0x03030303);
    }
  }
  for (int entry = 0; entry < kLanes; ++entry) {
    if (IsPhyLane(lanes[entry])) {
      isp.SetBits(LanePowerControl(lanes[entry]), kLaneStart);
    }
  }
  vrm::os::TaskDelay(1);
  for (int entry = 0; entry < kLanes; ++entry) {
    const int32_t lane = lanes[entry];
    if (!IsPhyLane(lane)) {
      continue;
    }
    bool acknowledged = false;
    for (int poll = 0; poll < kLanePolls && !acknowledged; ++poll) {
      acknowledged = (isp.Read(LaneStatus(lane)) & kLaneAcknowledged) != 0;
      if (!acknowledged) {
        vrm::os::TaskDelay(1);
      }
    }
    if (!acknowledged) {
      VRM_ERROR("%s: IRQ ACK_STS not triggered on time", "PHYLaneConfig");
      return 2;
    }
  }
  if (IsPhyLane(auxLane)) {
    LaneBlock(auxLane).Modify(kAuxSetup, ~0xFFF9FFFFu, 0x40001);
  }
  for (int entry = 0; entry < kLanes; ++entry) {
    const int32_t lane = lanes[entry];
    if (!IsPhyLane(lane)) {
      continue;
    }
    const base::RegisterBlock block = LaneBlock(lane);
    const uint32_t counter = block.Read(kErrorCounterControl);
    block.Write(kErrorCounterControl, counter | 3);
    block.Write(kErrorCounterControl, (counter | 3) & ~5u);
    block.Write(kErrorCounterControl, (counter & ~4u) | 3);
    block.Update(base::Register32{0x284}, base::Field{.shift = 12, .width = 3}, 1);
    isp.Write(LaneSetting(lane), kLaneSettingReady);
  }
  return 0;
}

void CLPDPWexa::lpdprx_lane_eq_common_settings(int32_t lane) {
  const base::RegisterBlock block = LaneBlock(lane);
  for (const sLaneStep& step : kCommonSettings) {
    block.Modify(base::Register32{step.offset}, step.clear, step.set);
  }
}

void CLPDPWexa::ValuesOnly(int32_t lane) {
  LaneBlock(lane).Modify(kEqualiser, ~0xFFFE1FF0u,
                         (Gray(equalisationA_) & 0xF) | (Gray(equalisationB_) & 0xF) << 13);
}

void CLPDPWexa::AdaptiveVariant(int32_t lane, uint32_t adaptationWord) {
  ValuesOnly(lane);
  lpdprx_lane_eq_common_settings(lane);
  LaneBlock(lane).Write(kAdaptation, adaptationWord);
}

void CLPDPWexa::lpdprx_lane_eq_vm1_cva_dfe(int32_t lane) { AdaptiveVariant(lane, kAdaptCvaDfe); }
void CLPDPWexa::lpdprx_lane_eq_vm2_pca_dfe(int32_t lane) { AdaptiveVariant(lane, kAdaptPcaDfe); }
void CLPDPWexa::lpdprx_lane_eq_vm3_dfe(int32_t lane) { AdaptiveVariant(lane, kAdaptDfe); }
void CLPDPWexa::lpdprx_lane_eq_vm7_cha_dfe(int32_t lane) { AdaptiveVariant(lane, kAdaptChaDfe); }
void CLPDPWexa::lpdprx_lane_eq_vm5_pca_dfe_cva(int32_t lane) {
  AdaptiveVariant(lane, kAdaptPcaDfeCva);
}

void CLPDPWexa::LaneEqualiserSet(int32_t lane) {
  const base::RegisterBlock block = LaneBlock(lane);
  // The fixed equaliser of mode 0, which modes 1 and 3 start from too.
  block.Modify(kEqualiser, ~0xFFFC1FE0u,
               (Gray(equalisationA_) & 0xF) | (Gray(equalisationB_) & 0xF) << 13 | 0x20010);
  if (equalisationMode_ == 0) {
    block.Modify(kDfe, ~0xFF030303u,
                 (Gray(dfe_[0]) & 0x1F) << 2 | (Gray(dfe_[1]) & 0x1F) << 10 |
                     (Gray(dfe_[2]) & 0x1F) << 18 | 0x808080);
  } else if (equalisationMode_ == 1) {
    block.SetBits(kAdaptationEnable, 0x60000000);
    lpdprx_lane_eq_common_settings(lane);
    block.Write(kAdaptation, kContinuousAdaptation);
  }
}

void CLPDPWexa::DPRX_PHY_Tunables(const int32_t* lanes) {
  const uint32_t mode = equalisationMode_;
  bool invalidVariant = false;
  for (int entry = 0; entry < kLanes; ++entry) {
    const int32_t lane = lanes[entry];
    if (!IsPhyLane(lane)) {
      continue;
    }
    if (mode == 0 || mode == 1 || mode == 3) {
      LaneEqualiserSet(lane);
    } else if (mode == 2) {
      switch (adaptiveDfeMode_) {
        case 0:
          ValuesOnly(lane);
          break;
        case 1:
          lpdprx_lane_eq_vm1_cva_dfe(lane);
          break;
        case 2:
          lpdprx_lane_eq_vm2_pca_dfe(lane);
          break;
        case 3:
          lpdprx_lane_eq_vm3_dfe(lane);
          break;
        case 5:
          lpdprx_lane_eq_vm5_pca_dfe_cva(lane);
          break;
        case 7:
          lpdprx_lane_eq_vm7_cha_dfe(lane);
          break;
        default:
          invalidVariant = true;
          break;
      }
    } else {
      // An unknown mode still leaves the lanes with a fixed equaliser and continuous adaptation.
      const base::RegisterBlock block = LaneBlock(lane);
      block.Modify(kEqualiser, ~0xFFFE1FF0u, 0x1200A);
      block.SetBits(kAdaptationEnable, 0x60000000);
      lpdprx_lane_eq_common_settings(lane);
      block.Write(kAdaptation, kContinuousAdaptation);
    }
  }
  if (invalidVariant) {
    VRM_ERROR("Invalid ADAPT DFE VM mode %u\n", adaptiveDfeMode_);
  }
  if (mode > 3) {
    VRM_ERROR("Invalid LPDP equilization mode  %d\n", static_cast<int>(mode));
  }
}

void CLPDPWexa::PHYCheckEqualizationBypass(uint32_t channel) {
  const connectivity* wiring = connectivityGet != nullptr ? connectivityGet(channel) : nullptr;
  if (wiring == nullptr) {
    VRM_ERROR("%s: Could not find channel %i mapping\n", "PHYCheckEqualizationBypass",
              static_cast<int>(channel));
    return;
  }
  if (equalisationMode_ == 2 && !IsAdaptiveDfeMode(adaptiveDfeMode_)) {
    VRM_ERROR("%s: Invalid ADAPT DFE VM mode %u\n", "PHYCheckEqualizationBypass", adaptiveDfeMode_);
    return;
  }
  if (equalisationMode_ != 1 && equalisationMode_ != 2 && equalisationMode_ != 3) {
    VRM_ERROR("%s: Invalid LPDP equilization mode  %d\n", "PHYCheckEqualizationBypass",
              static_cast<int>(equalisationMode_));
  }
  for (int32_t lane : wiring->lanes) {
    if (IsPhyLane(lane)) {
      LaneBlock(lane).SetBits(kBypass, kBypassBit);
    }
  }
}

void CLPDPWexa::PHYAdaptiveEqualization(uint16_t mode, uint32_t valueA, uint32_t valueB,
                                        uint32_t dfe1, uint32_t dfe2, uint32_t dfe3,
                                        uint16_t adaptiveDfeMode, uint16_t) {
  equalisationMode_ = mode;
  equalisationA_ = valueA;
  equalisationB_ = valueB;
  dfe_[0] = dfe1;
  dfe_[1] = dfe2;
  dfe_[2] = dfe3;
  adaptiveDfeMode_ = adaptiveDfeMode;
  coefficientReadback_ = 1;
  boardEqualisation_ = 0;
}

void CLPDPWexa::ReadAdaptationEqualizationCoefficients(const int32_t* lanes) {
  const base::RegisterBlock isp(0);
  for (int entry = 0; entry < kLanes; ++entry) {
    const int32_t lane = lanes[entry];
    if (!IsPhyLane(lane)) {
      continue;
    }
    if (coefficientCapture_ != 0) {
      isp.SetBits(LanePowerControl(lane), kCoefficientCapture);
    }
    const base::RegisterBlock block = LaneBlock(lane);
    block.Write(kCapture, 1);
    vrm::os::TaskDelay(1);
    block.Write(kCapture, 0);
    const uint32_t words[2] = {block.Read(kCapture), block.Read(kCaptured)};
    for (int array = 0; array < kCoefficientArrays; ++array) {
      const sCoefficientField& source = kCoefficientFields[array];
      adaptedCoefficients_[array][lane] = source.field.Get(words[source.word]);
    }
  }
}

void CLPDPWexa::GetAdaptiveEqualizationCoefficients(uint32_t* a1, uint32_t* a2, uint32_t* a3,
                                                    uint32_t* a4, uint32_t* a5, uint32_t* a6) {
  uint32_t* outputs[kCoefficientArrays] = {a1, a2, a3, a4, a5, a6};
  for (int array = 0; array < kCoefficientArrays; ++array) {
    for (int lane = 0; lane < kLanes; ++lane) {
      outputs[array][lane] = adaptedCoefficients_[array][lane];
    }
  }
}

}  // namespace irisk
