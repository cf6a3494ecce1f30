// Board Wq218: one Harro camera PMU, four cameras (0 Wide, 2 front, 3 Cavrel, 4 SWide) and the
// actuator supply on the Quib expander. Early builds, as the boot arguments tell, have a 2.85 V
// analog supply on the SWide camera that later ones do not.

#include <iterator>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/power_sequence.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace power_table;

constexpr sPowerRailDescr HarroWq218_PowerRailWide[] = {Supply(1, 4),  Supply(2, 13), Supply(3, 12),
                                                        Supply(4, 28), Supply(5, 12), kEnd};
constexpr sPowerRailDescr HarroWq218_PowerRailWideAF[] = {Supply(8, 32), kEnd};
constexpr sPowerRailDescr HarroWq218_PowerRailSWidePreEVT[] = {
    Supply(1, 5), Supply(2, 14), Supply(3, 27), Supply(4, 26), Supply(5, 15), kEnd};
constexpr sPowerRailDescr HarroWq218_PowerRailSWide[] = {Supply(1, 5), Supply(2, 14), Supply(4, 26),
                                                         Supply(5, 15), kEnd};
constexpr sPowerRailDescr HarroWq218_PowerRailFCAM[] = {Supply(1, 6), Supply(2, 8), Supply(3, 25),
                                                        Supply(5, 29), kEnd};
constexpr sPowerRailDescr HarroWq218_PowerRailCavrel[] = {Supply(1, 7), Supply(2, 9), Supply(5, 30),
                                                          kEnd};
constexpr sPowerRailDescr HarroWq218_PowerRailMabrel[] = {Supply(2, 23), kEnd};
constexpr sPowerRailDescr HarroWq218_PowerRailEFuse[] = {Supply(3, 24), kEnd};

constexpr uint8_t kSensor = sRailChoice::kSensorRails;
// Channel 4's sensor rails are chosen by the build.
constexpr sRailChoice kDescriptors[] = {
    {sRailChoice::kAnyChannel, 1u << kRailPhotometer, HarroWq218_PowerRailMabrel},
    {0, kSensor, HarroWq218_PowerRailWide},
    {0, 1u << kRailActuator, HarroWq218_PowerRailWideAF},
    {2, kSensor, HarroWq218_PowerRailFCAM},
    {3, kSensor, HarroWq218_PowerRailCavrel},
    {3, 1u << kRailFuse, HarroWq218_PowerRailEFuse},
};

constexpr sRailMasks kMasks = {
    .mask = {0x0D, 0, 0x01, 0x09, 0x09, 0}, .throughMask = 0x0F, .photometer = true};

constexpr uint32_t kPhotometerRow = 23;
constexpr uint32_t kActuatorRow = 32;

// The bring-up, 37 steps.
constexpr sConfigScript kScript[] = {
    Up(21), Wait(1), Up(24), Up(12), Up(15),  Wait(1), Up(28),    Wait(2), Up(4),  Up(5),
    Up(7),  Up(26),  Up(27), Up(15), Wait(1), Up(13),  Up(14),    Wait(7), Up(32), Up(30),
    Up(22), Wait(2), Up(9),  Up(29), Up(25),  Up(6),   Wait(2),   Up(8),   Up(12), Up(7),
    Up(33), Up(16),  Up(10), Up(18), Up(19),  Up(23),  kScriptEnd};
static_assert(std::size(kScript) == 37);

using Step = sDeviceStep;
constexpr Step kSteps[] = {
    {Step::kDevice, 2, kRailSensor, 2, 8, Step::kOperationTimeLevel,
     "%s: TS: %f Enable FCAM CAM2_SHUTDOWN=%x\n", "%s: TS: %f Disable FCAM CAM2_SHUTDOWN=%x\n",
     nullptr},
    {Step::kDevice, 3, kRailSensor, 3, 9, Step::kOperationTimeLevel,
     "%s: TS: %f Enable CAVREL_SHUTDOWN=%x\n", "%s: TS: %f Disable CAVREL_SHUTDOWN=%x\n", nullptr},
    {Step::kPhotometer, Step::kBitfieldChannel, kRailPhotometer, Step::kNoCameraBit, kNoReadback,
     Step::kNoLine, nullptr, nullptr, nullptr},
    {Step::kDevice, 0, kRailSensor, 0, 13, Step::kOperationTimeLevel,
     "%s: TS: %f Enable WIDE_SHUTDOWN=%x\n", "%s: TS: %f Disable WIDE_SHUTDOWN=%x\n", nullptr},
    {Step::kDevice, 4, kRailSensor, 7, 14, Step::kOperationTimeLevel,
     "%s: TS: %f Enable SWIDE_SHUTDOWN=%x\n", "%s: TS: %f Disable SWIDE_SHUTDOWN=%x\n", nullptr},
    {Step::kDevice, 0, kRailActuator, 10, 32, Step::kOperationTimeLevel,
     "%s: TS: %f Enable WIDE_AF_SHUTDOWN=%x\n", "%s: TS: %f Disable WIDE_AF_SHUTDOWN=%x\n",
     nullptr},
    {Step::kDevice, 0, kRailStrobe, Step::kNoCameraBit, kNoReadback, Step::kNoLine, nullptr,
     nullptr, nullptr},
    {Step::kDevice, 4, kRailStrobe, Step::kNoCameraBit, kNoReadback, Step::kNoLine, nullptr,
     nullptr, nullptr},
};

constexpr sDeviceSequence kSequence = {.steps = kSteps,
                                       .count = std::size(kSteps),
                                       .entry = sDeviceSequence::kOperationChannelWordTime,
                                       .onEntry = "%s: ch:%zu ctrlWord:0x:%x TS: %f \n",
                                       .offEntry = "%s: ch %zu, ctrlWord: 0x%x TS: %f \n",
                                       .onSettle = 5,
                                       .fuseAloneSkips = true,
                                       .offSettle = 1,
                                       .cameraBits = true,
                                       .reverseOff = false,
                                       .channelTableOnly = false,
                                       .timeCodes = true};

bool EarlyBuild() { return IsWq218Development(BoardIdentityGet()); }

}  // namespace

CPowerSupplyWq218::CPowerSupplyWq218(const char* name, vrm::CObject* parent)
    : CPowerSupplyHarro(name, parent, 0) {
  photometerRow_ = kPhotometerRow;
}

uint32_t CPowerSupplyWq218::ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) {
  return kMasks.Convert(channel, rail);
}

int CPowerSupplyWq218::CmdInit(bool reset) {
  const CPowerSteps steps(*this, "CmdInit");
  BoardTracePoint(kTraceCmdInitStart);
  TimeLine("CmdInit");
  const sBoardIdentity id = BoardIdentityGet();
  if (EarlyBuild()) {
    steps.Voltage(27, 2925);
  }
  steps.Voltage(25, 2925);
  if (HarroTrimIn(CGPIODriverHarroPMU::instance, {2, 4, 5, 6, 7})) {
    steps.Voltage(26, 1950);
    steps.Voltage(28, 1950);
  }
  steps.Up(31);
  steps.Clock(4, false);
  steps.Clock(5, false);
  steps.Clock(6, true);
  steps.Clock(7, true);
  steps.Attribute(20, 2);
  // With the development bit the optical identifier counts as 8.
  const int32_t optics = (id.testECCvar & sBoardIdentity::kDevOpticsBit) != 0 ? 8 : id.opticalBdId;
  const bool cavrelClock = optics == 0 || optics == 8 ||
                           (optics == sBoardIdentity::kProductionOptics && id.boardRev == 1);
  steps.Up(cavrelClock ? 7 : 33);
  for (uint32_t row : {10, 16, 18, 19, 21, 24, 23}) {
    steps.Up(row);
  }
  steps.Wait(1);
  steps.Up(22);
  if (reset) {
    CmdTurnOnPower(3, kRailAll);
  }
  BoardTracePoint(kTraceCmdInitEnd);
  return 0;
}

int CPowerSupplyWq218::TurnOnAllRail() {
  TimeLine("TurnOnAllRail");
  return sendScript(std::size(kScript), kScript);
}

bool CPowerSupplyWq218::CmdTurnOnDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, true);
}

bool CPowerSupplyWq218::CmdTurnOffDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, false);
}

bool CPowerSupplyWq218::GetPowerRail(uint32_t channel, uint32_t rail,
                                     const sPowerRailDescr** descriptor) {
  if (descriptor != nullptr && channel == 4 && rail < 8 &&
      (sRailChoice::kSensorRails >> rail & 1) != 0) {
    *descriptor = EarlyBuild() ? HarroWq218_PowerRailSWidePreEVT : HarroWq218_PowerRailSWide;
    return true;
  }
  return RailChoose(kDescriptors, channel, rail, descriptor);
}

bool CPowerSupplyWq218::MiscOutputSet(ePowerOutputSrc source, float value, int flag,
                                      uint32_t channel) {
  switch (source) {
    case kOutputActuatorSupply:
    case kOutputActuatorPreset:
      return ActuatorSupplySet(*this, kActuatorRow, source, value, flag);
    case kOutputSecondAnalog:
      if (channel == 4) {
        return SecondAnalogSet(*this, 26, flag != 0 ? 2550 : 1950);
      }
      if (channel == 0) {
        return SecondAnalogSet(*this, 28, flag != 0 ? 2400 : 1950);
      }
      VRM_ERROR("%s: ch (%zu) not supported\n", Name(), static_cast<size_t>(channel));
      return false;
    default:
      VRM_ERROR("%s %s: %x not supported\n", Name(), "MiscOutputSet", source);
      return false;
  }
}

uint32_t CPowerSupplyWq218::ManualConversionRead(uint16_t reg, uint16_t index) {
  constexpr uint16_t kActuatorIndex = 16;
  if (index == 0) {
    return Conversion(CGPIODriverHarroPMU::instance, reg);
  }
  if (index == kActuatorIndex) {
    return Conversion(RowDriver(kActuatorRow), reg);
  }
  VRM_ERROR("%s %s: index 0x%x/regOffset 0x%x not supported\n", Name(), "ManualConversionRead",
            index, reg);
  return kNoConversion;
}

}  // namespace irisk
