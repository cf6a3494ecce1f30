// The LPDP receiver's object, its address map, its link-controller and back-end sequences, its
// error counters and its sideband path.

#include "irisk/drivers/frontend/CLPDPWexa.h"

#include <cstdio>
#include <iterator>

#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CSideBandDrvWexa.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace lpdp;

namespace {

/// The three lane-power-block registers of each PHY lane, from the block's base.
struct sLanePower {
  uint16_t control;
  uint16_t setting;
  uint16_t status;
};

// Indexed by PHY lane, because no single stride fits: lanes 0-4 step by 4 within each group, lanes
// 5-7 keep their three registers side by side, and lanes 8-11 step by 4 again with the groups 0x10
// apart.
constexpr sLanePower kLanePowerMap[kLanes] = {
    {0x000, 0x014, 0x030}, {0x004, 0x018, 0x034}, {0x008, 0x01C, 0x038}, {0x00C, 0x020, 0x03C},
    {0x010, 0x024, 0x040}, {0x060, 0x064, 0x068}, {0x090, 0x094, 0x098}, {0x09C, 0x0A0, 0x0A4},
    {0x0C0, 0x0D0, 0x0E0}, {0x0C4, 0x0D4, 0x0E4}, {0x0C8, 0x0D8, 0x0E8}, {0x0CC, 0x0DC, 0x0EC},
};

// The error counter's control: bit 0 enables, bit 1 runs, bit 2 latches for reading.
constexpr uint32_t kCounterRun = 3;
// Leaves the run bit set and drops the enable bit.
constexpr uint32_t kCounterClear = 2;
constexpr uint32_t kCounterLatch = 7;

// Paired by index with the values below, so 0x80 gets 0 and 0x8C gets 3. Both arrays must keep the
// same length, since `BEProgramming` takes its loop bound from this one.
constexpr base::Register32 kBackEndFields[] = {{0x80}, {0x84}, {0x88}, {0x8C}};
constexpr uint32_t kBackEndValues[] = {0, 0x7F, 0xFF, 3};

}  // namespace

CLPDPWexa::CLPDPWexa(const char* name, vrm::CObject* parent, uint64_t registerBase, int)
    : CLPDP(name, parent, registerBase) {
  char childName[32];
  for (uint32_t index = 0; index < kSidebands; ++index) {
    snprintf(childName, sizeof childName, "%s%02d", "SideBandIn", index);
    sidebandIn_[index] = new CSideBandInDrvWexa(childName, this, index);
  }
  for (uint32_t index = 0; index < kSidebands; ++index) {
    snprintf(childName, sizeof childName, "%s%02d", "SideBandOut", index);
    sidebandOut_[index] =
        new CSideBandOutDrvWexa(childName, this, static_cast<eSBDataDestination>(index));
  }
  // Must follow both loops, because it calls through every sideband pointer. The qualified name
  // states which version runs, as a constructor would not reach a further override anyway.
  CLPDPWexa::Reset();
}

int CLPDPWexa::Reset() {
  equalisationMode_ = 1;
  equalisationA_ = 10;
  equalisationB_ = 12;
  dfe_[0] = dfe_[1] = dfe_[2] = 0;
  adaptiveDfeMode_ = 7;
  coefficientReadback_ = 0;
  // Makes the next `LinkTraining` load the board's equalisation settings over the defaults set
  // above.
  boardEqualisation_ = 1;
  for (CSideBandInDrvWexa* input : sidebandIn_) {
    input->Reset();
  }
  for (CSideBandOutDrvWexa* output : sidebandOut_) {
    output->Reset();
  }
  for (int32_t lane = 0; lane < kLanes; ++lane) {
    DPRX_PHY_ErrorCounterEnable(lane);
    DPRX_PHY_ErrorCounterReset(lane);
  }
  linkRateOverride_ = 0;
  // The totals and the per-channel shares are cleared together, since `PowerOff` lowers both in
  // step. With the totals at 0, the next power-on counts as the first user and goes through the
  // whole PHY start.
  phyUsers_[0] = phyUsers_[1] = 0;
  for (int32_t(&users)[kPhys] : channelPhyUsers_) {
    users[0] = users[1] = 0;
  }
  return 0;
}

// Configuration and control pages alternate with one stride: controller 1 has its configuration at
// 0x22BC50000 and its control at 0x22BC60000. The index is not checked here, so callers keep it
// below `kControllers`.
base::RegisterBlock CLPDPWexa::Configuration(uint32_t controller) {
  return base::RegisterBlock(kControllerConfiguration + controller * kControllerStride);
}

base::RegisterBlock CLPDPWexa::Control(uint32_t controller) {
  return base::RegisterBlock(kControllerControl + controller * kControllerStride);
}

base::RegisterBlock CLPDPWexa::BackEnd(uint32_t backEnd) {
  return base::RegisterBlock(kBackEnd + backEnd * kBackEndStride);
}

// Lane 7 is the second lane of PHY 1, so its block is 0x22BD5D000 + 0x800 = 0x22BD5D800. The lane
// must already have passed `IsPhyLane`, as it indexes a two-entry array.
base::RegisterBlock CLPDPWexa::LaneBlock(int32_t lane) {
  const int phy = lane / kLanesPerPhy;
  return base::RegisterBlock(kLaneBlock[phy] + (lane % kLanesPerPhy) * kLaneBlockStride);
}

base::Register32 CLPDPWexa::LanePowerControl(int32_t lane) {
  return {kLanePower + kLanePowerMap[lane].control};
}

base::Register32 CLPDPWexa::LaneSetting(int32_t lane) {
  return {kLanePower + kLanePowerMap[lane].setting};
}

base::Register32 CLPDPWexa::LaneStatus(int32_t lane) {
  return {kLanePower + kLanePowerMap[lane].status};
}

// A missing lookup function and a channel that the lookup does not know end the same way, logged
// under the caller's name.
const connectivity* CLPDPWexa::Wiring(uint32_t channel, const char* caller) const {
  const connectivity* wiring = connectivityGet != nullptr ? connectivityGet(channel) : nullptr;
  if (wiring == nullptr) {
    VRM_ERROR("%s: Could not find channel %i mapping\n", caller, static_cast<int>(channel));
    return nullptr;
  }
  return wiring;
}

void CLPDPWexa::sendWR(uint32_t count, const sLPDPLaneConfig* list) {
  // Offsets count from the base address given to the constructor, whereas the routing, controller
  // and lane blocks use fixed addresses. The entries are written in list order.
  const base::RegisterBlock top = base::RegisterBlock(registerBase_);
  for (uint32_t i = 0; i < count; ++i) {
    top.Write(base::Register32{list[i].offset}, list[i].value);
  }
}

void CLPDPWexa::BackEndSourceSelect(uint32_t backEnd, uint32_t controller) {
  if (backEnd >= kControllers) {
    return;
  }
  // Each back end has a 3-bit field in a 4-bit slot: back end 2 fed by controller 4 puts 4 into
  // bits 8-10.
  const base::Field field{.shift = static_cast<uint8_t>(4 * backEnd), .width = 3};
  base::RegisterBlock(kRouting).Update(kBackEndSource, field, controller & 7);
}

void CLPDPWexa::AuxLaneOwnerSet(int32_t lane, uint32_t controller) {
  if (!IsPhyLane(lane)) {
    return;
  }
  // Eight lanes share a word, four bits apart. Lane 9 falls into the second word at shift 4, so
  // its owner occupies bits 4-6.
  const int word = lane < 8 ? 0 : 1;
  const base::Field field{.shift = static_cast<uint8_t>(4 * (lane % 8)), .width = 3};
  const base::RegisterBlock routing(kRouting);
  // Both words are written again, each with its other fields kept.
  const uint32_t low = routing.Read(kAuxOwner[0]);
  const uint32_t high = routing.Read(kAuxOwner[1]);
  routing.Write(kAuxOwner[0], word == 0 ? field.Set(low, controller & 7) : low);
  routing.Write(kAuxOwner[1], word == 1 ? field.Set(high, controller & 7) : high);
}

void CLPDPWexa::LinkLaneSetup(const int32_t* lanes, uint32_t controller, uint32_t) {
  // The lanes of the first run disabled in reverse: one lane leaves lanes 1-3 off.
  static constexpr uint32_t kDisabled[] = {15, 14, 12, 8, 0};
  // Counts the lanes ahead of the first `kNoLane` and stops at four, the last index of the table.
  // Two lanes write 12, which turns off link lanes 2 and 3. The mask is by position in the list,
  // not by PHY lane number.
  int run = 0;
  while (run < 4 && lanes[run] != kNoLane) {
    ++run;
  }
  const base::RegisterBlock control = Control(controller);
  control.Write(kLaneDisable, kDisabled[run]);
  // A pulse: the bits are raised and then dropped, so the second write is needed to end it.
  control.Write(kResetPulse, 7);
  control.Write(kResetPulse, 0);
  control.Write(kControl11C, 0xFF);
  const base::RegisterBlock configuration = Configuration(controller);
  configuration.Write(kTrainingPattern, 0);
  configuration.Write(kConfiguration10A, 1);
  configuration.Write(kConfiguration270, 1);
}

void CLPDPWexa::LaneBitmaskSet(uint32_t controller, const int32_t* lanes, uint32_t bits) {
  // Here the whole list counts, up to twelve lanes. With three lanes listed only bits 0-2 of
  // `bits` get through; an empty list writes 0.
  int count = 0;
  while (count < kLanes && lanes[count] != kNoLane) {
    ++count;
  }
  Control(controller).Write(kLaneBitmask, bits & base::LowBits(count));
}

void CLPDPWexa::LinkControllerReset(uint32_t controller) {
  const base::RegisterBlock control = Control(controller);
  // Pulses the two low bits only, where `LinkLaneSetup` pulses three. The configuration writes
  // below repeat the ones made there, so the page holds the same values after either call.
  control.Write(kResetPulse, 3);
  control.Write(kResetPulse, 0);
  control.Write(kControl118, 0xFF);
  const base::RegisterBlock configuration = Configuration(controller);
  configuration.Write(kTrainingPattern, 0);
  configuration.Write(kConfiguration10A, 1);
  configuration.Write(kConfiguration270, 1);
}

void CLPDPWexa::LinkBackEndRoute(uint32_t controller, uint32_t backEnd) {
  // The route is one bit per back end, so back end 3 writes 8. The mask keeps the shift inside a
  // 32-bit word.
  Control(controller).Write(kBackEndRoute, base::Bit(backEnd & 31));
}

void CLPDPWexa::LinkQualityPatternSet(uint32_t controller) {
  const base::RegisterBlock configuration = Configuration(controller);
  configuration.Write(kTrainingPattern, 0x40);
  // All four main lanes get the value, however many the link uses.
  for (uint64_t lane = 0; lane < 4; ++lane) {
    configuration.Write(kTrainingLane[lane], 2);
  }
}

void CLPDPWexa::BEProgramming(uint32_t backEnd) {
  const base::RegisterBlock block = BackEnd(backEnd);
  for (size_t i = 0; i < std::size(kBackEndFields); ++i) {
    block.Write(kBackEndFields[i], kBackEndValues[i]);
  }
}

void CLPDPWexa::MainLinkProgramming(uint32_t backEnd) {
  const base::RegisterBlock block = BackEnd(backEnd);
  block.Write(base::Register32{0x34}, 0x10F);
  // Each dimension is split into a high part and a low byte: 1920 is 0x780 and goes out as 7 and
  // 0x80, 1080 is 0x438 and goes out as 4 and 0x38. The size is the one stored at this moment, so
  // `ResolSet` has to come before the training that should use it.
  block.Write(base::Register32{0xD0}, frameWidth_ >> 8);
  block.Write(base::Register32{0xD4}, frameWidth_ & 0xFF);
  block.Write(base::Register32{0xD8}, frameHeight_ >> 8);
  block.Write(base::Register32{0xDC}, frameHeight_ & 0xFF);
  block.Write(base::Register32{0xE0}, 0x82);
  block.Write(base::Register32{0xE4}, 0x80);
}

void CLPDPWexa::AlpmConfig(uint32_t controller, bool enable) {
  Configuration(controller).Write(kAlpmEnable, enable ? 1 : 0);
}

void CLPDPWexa::DPRX_PHY_ErrorCounterEnable(int32_t lane) {
  LaneBlock(lane).Write(kErrorCounterControl, kCounterRun);
}

void CLPDPWexa::DPRX_PHY_ErrorCounterReset(int32_t lane) {
  // The enable bit goes off and on again while the run bit stays set, which leaves the counter
  // running as after `DPRX_PHY_ErrorCounterEnable`.
  LaneBlock(lane).Write(kErrorCounterControl, kCounterClear);
  LaneBlock(lane).Write(kErrorCounterControl, kCounterRun);
}

uint32_t CLPDPWexa::DPRX_PHY_ErrorCounterRead(int32_t lane) {
  const base::RegisterBlock block = LaneBlock(lane);
  // The latch bit is raised and dropped before the count is read. One lane can report at most
  // 65535, and nothing here clears the counter afterwards.
  block.Write(kErrorCounterControl, kCounterLatch);
  block.Write(kErrorCounterControl, kCounterRun);
  return block.Read(kErrorCounter) & 0xFFFF;
}

uint32_t CLPDPWexa::ErrorCheck(uint32_t channel, uint16_t, int) {
  // An unknown channel answers 0, the same as a link without errors; only the log tells them
  // apart.
  const connectivity* wiring = Wiring(channel, "ErrorCheck");
  if (wiring == nullptr) {
    return 0;
  }
  uint32_t errors = 0;
  for (int32_t lane : wiring->lanes) {
    if (IsPhyLane(lane)) {
      errors += DPRX_PHY_ErrorCounterRead(lane);
    }
  }
  return errors;
}

void CLPDPWexa::InterruptEnable(eCLPDPIntSrc sources) {
  const base::RegisterBlock top = base::RegisterBlock(registerBase_);
  // The value for all sources is 0, which as a bit mask would select nothing, so it needs a branch
  // of its own that writes the full register.
  if (sources == kLpdpAllSources) {
    top.Write(kInterruptEnable, 0xFFFFFFFF);
  } else {
    top.SetBits(kInterruptEnable, sources);
  }
}

void CLPDPWexa::InterruptDisable(eCLPDPIntSrc sources) {
  const base::RegisterBlock top = base::RegisterBlock(registerBase_);
  // The same special value here clears the whole register, including bits enabled one by one.
  if (sources == kLpdpAllSources) {
    top.Write(kInterruptEnable, 0);
  } else {
    top.ClearBits(kInterruptEnable, sources);
  }
}

void CLPDPWexa::ResolSet(uint32_t width, uint32_t height) {
  // Only stored; the registers get it in `MainLinkProgramming`.
  frameWidth_ = width;
  frameHeight_ = height;
}

namespace {

/// Clock recovery of the pair's first lane, and of its second when the link has it.
bool ClockRecovered(uint32_t status, bool secondLane) {
  // The first lane of a pair reports in the low nibble and the second in the next: one lane needs
  // 0x01, two need 0x11.
  return (status & 1) != 0 && (!secondLane || (status & 0x10) != 0);
}

/// Clock recovery, equalisation and symbol lock of the pair's lanes.
bool Trained(uint32_t status, bool secondLane) {
  // Three bits per lane must all be set. 0x07 is enough for one lane, while two lanes need 0x77,
  // so 0x17 is refused.
  return (status & 7) == 7 && (!secondLane || (status & 0x70) == 0x70);
}

}  // namespace

bool CLPDPWexa::LANE0_1_CR_DONE(uint32_t& status, uint8_t controller, uint8_t lanes) {
  // `status` is filled in whatever the result, so a caller can report the raw value after a failed
  // poll.
  status = Configuration(controller).Read(kLaneStatus01);
  return ClockRecovered(status, lanes >= 2);
}

bool CLPDPWexa::LANE0_1_LT_DONE(uint32_t& status, uint8_t controller, uint8_t lanes) {
  status = Configuration(controller).Read(kLaneStatus01);
  return Trained(status, lanes >= 2);
}

bool CLPDPWexa::LANE2_3_LT_DONE(uint32_t& status, uint8_t controller, uint8_t lanes) {
  status = Configuration(controller).Read(kLaneStatus23);
  // The second lane of this pair is the link's fourth, hence the test for 4; a three-lane link
  // needs only the low nibble. The first lane is tested even if `lanes` is 1 or 2, so the answer
  // means something only for wider links.
  return Trained(status, lanes >= 4);
}

bool CLPDPWexa::LANE2_3_CR_DONE(uint32_t& status, uint8_t controller, uint8_t lanes) {
  status = Configuration(controller).Read(kLaneStatus23);
  return ClockRecovered(status, lanes >= 4);
}

CSideBandInDrvWexa* CLPDPWexa::SideBandInGet(uint32_t index) const {
  return index < kSidebands ? sidebandIn_[index] : nullptr;
}

CSideBandOutDrvWexa* CLPDPWexa::SideBandOutGet(uint32_t index) const {
  return index < kSidebands ? sidebandOut_[index] : nullptr;
}

}  // namespace irisk
