// Boards Kq57 and Yq746: two cameras (0 Wide, 2 front) switched by the ISP's own pins, with no
// power chip to program; Kq57's actuator supply is on the Quib expander.

#include <iterator>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/power_sequence.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace power_table;

constexpr sPowerRailDescr Kq57_PowerRailWide[] = {Supply(1, 0), Supply(2, 2), kEnd};
constexpr sPowerRailDescr Kq57_PowerRailWideAF[] = {Supply(8, 8), kEnd};
constexpr sPowerRailDescr Kq57_PowerRailFCAM[] = {Supply(1, 1), Supply(2, 3), kEnd};
constexpr sPowerRailDescr Yq746_PowerRailWide[] = {Supply(1, 0), Supply(2, 2), Supply(6, 6), kEnd};
constexpr sPowerRailDescr Yq746_PowerRailFCAM[] = {Supply(1, 1), Supply(2, 3), Supply(6, 7), kEnd};

constexpr sRailChoice kKq57Descriptors[] = {{0, sRailChoice::kSensorRails, Kq57_PowerRailWide},
                                            {0, 1u << kRailActuator, Kq57_PowerRailWideAF},
                                            {2, sRailChoice::kSensorRails, Kq57_PowerRailFCAM}};
constexpr sRailChoice kYq746Descriptors[] = {{0, sRailChoice::kSensorRails, Yq746_PowerRailWide},
                                             {2, sRailChoice::kSensorRails, Yq746_PowerRailFCAM}};

// Kq57 passes the photometer's rail through its mask too, which has no bit for it.
constexpr sRailMasks kKq57Masks = {
    .mask = {0x0D, 0, 0x01, 0, 0, 0}, .throughMask = 0x1F, .photometer = false};
constexpr sRailMasks kYq746Masks = {
    .mask = {0x0D, 0, 0x01, 0, 0, 0}, .throughMask = 0x0F, .photometer = true};

constexpr uint32_t kKq57StrobeEnable = 7;
constexpr uint32_t kKq57ActuatorRow = 8;
constexpr uint32_t kYq746StrobeEnable = 8;

using Step = sDeviceStep;

// Kq57: whatever the channel, its sensor, actuator and strobe; off runs last to first.
constexpr Step kKq57Steps[] = {
    {Step::kDevice, Step::kBitfieldChannel, kRailSensor, Step::kNoCameraBit, kNoReadback,
     Step::kNoLine, nullptr, nullptr, nullptr},
    {Step::kDevice, Step::kBitfieldChannel, kRailActuator, Step::kNoCameraBit, kNoReadback,
     Step::kNoLine, nullptr, nullptr, nullptr},
    {Step::kDevice, Step::kBitfieldChannel, kRailStrobe, Step::kNoCameraBit, kNoReadback,
     Step::kNoLine, nullptr, nullptr, nullptr},
};

constexpr sDeviceSequence kKq57Sequence = {.steps = kKq57Steps,
                                           .count = std::size(kKq57Steps),
                                           .entry = sDeviceSequence::kOperationWordTime,
                                           .onEntry = "%s: 0x:%x TS: %f \n",
                                           .offEntry = "%s: 0x:%x TS: %f \n",
                                           .onSettle = sDeviceSequence::kNoSettle,
                                           .fuseAloneSkips = false,
                                           .offSettle = sDeviceSequence::kNoSettle,
                                           .cameraBits = false,
                                           .reverseOff = true,
                                           .channelTableOnly = true,
                                           .timeCodes = false};

constexpr Step kYq746Steps[] = {
    {Step::kDevice, 2, kRailSensor, 2, 3, Step::kOperationTimeLevel,
     "%s: TS: %f Enable FCAM CAM2_SHUTDOWN=%x\n", "%s: TS: %f Disable FCAM CAM2_SHUTDOWN=%x\n",
     nullptr},
    {Step::kDevice, 0, kRailSensor, 0, 2, Step::kOperationTimeLevel,
     "%s: TS: %f Enable WIDE_SHUTDOWN=%x\n", "%s: TS: %f Disable WIDE_SHUTDOWN=%x\n", nullptr},
    {Step::kStrobe, 0, kRailStrobe, Step::kNoCameraBit, kNoReadback, Step::kNoLine, nullptr,
     nullptr, nullptr},
};

constexpr sDeviceSequence kYq746Sequence = {.steps = kYq746Steps,
                                            .count = std::size(kYq746Steps),
                                            .entry = sDeviceSequence::kOperationChannelWordTime,
                                            .onEntry = "%s: ch:%zu ctrlWord:0x:%x TS: %f \n",
                                            .offEntry = "%s: ch %zu, ctrlWord: 0x%x TS: %f \n",
                                            .onSettle = sDeviceSequence::kNoSettle,
                                            .fuseAloneSkips = false,
                                            .offSettle = 1,
                                            .cameraBits = true,
                                            .reverseOff = false,
                                            .channelTableOnly = false,
                                            .timeCodes = false};

// The bring-up, 12 steps.
constexpr sConfigScript kYq746Script[] = {Up(0), Wait(1), Up(2), Up(6), Wait(3), Up(8),
                                          Up(1), Wait(1), Up(3), Up(7), Wait(3), kScriptEnd};
static_assert(std::size(kYq746Script) == 12);

/// The init of a board without a power chip: only its strobe driver's enable.
void StrobeEnableInit(const CPowerSupply& supply, uint32_t row) {
  BoardTracePoint(kTraceCmdInitStart);
  vrm::CLogger::Print("%s: TS: %f \n", "CmdInit", PowerTimeSeconds());
  CPowerSteps(supply, "CmdInit").Up(row);
  BoardTracePoint(kTraceCmdInitEnd);
}

constexpr uint32_t kDeviceIdNone = 0xFFFF;

}  // namespace

CPowerSupplyKq57::CPowerSupplyKq57(const char* name, vrm::CObject* parent)
    : CPowerSupply(name, parent, kDeviceIdNone) {
  Run();
  instance = this;
}

CPowerSupplyKq57::~CPowerSupplyKq57() {
  if (instance == this) {
    instance = nullptr;
  }
}

int CPowerSupplyKq57::CmdInit(bool) {
  StrobeEnableInit(*this, kKq57StrobeEnable);
  return 0;
}

int CPowerSupplyKq57::TurnOnAllRail() {
  TimeLine("TurnOnAllRail");
  return CmdInit(false);
}

bool CPowerSupplyKq57::CmdTurnOnDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kKq57Sequence, bitfield, true);
}

bool CPowerSupplyKq57::CmdTurnOffDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kKq57Sequence, bitfield, false);
}

uint32_t CPowerSupplyKq57::ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) {
  return kKq57Masks.Convert(channel, rail);
}

bool CPowerSupplyKq57::GetPowerRail(uint32_t channel, uint32_t rail,
                                    const sPowerRailDescr** descriptor) {
  return RailChoose(kKq57Descriptors, channel, rail, descriptor);
}

bool CPowerSupplyKq57::MiscOutputSet(ePowerOutputSrc source, float value, int flag, uint32_t) {
  if (source == kOutputActuatorSupply || source == kOutputActuatorPreset) {
    return ActuatorSupplySet(*this, kKq57ActuatorRow, source, value, flag);
  }
  VRM_ERROR("%s %s: %x not supported\n", Name(), "MiscOutputSet", source);
  return false;
}

uint32_t CPowerSupplyKq57::ManualConversionRead(uint16_t reg, uint16_t index) {
  constexpr uint16_t kActuatorIndex = 16;
  if (index == kActuatorIndex) {
    return Conversion(RowDriver(kKq57ActuatorRow), reg);
  }
  VRM_ERROR("%s %s: index 0x%x/regOffset 0x%x not supported\n", Name(), "ManualConversionRead",
            index, reg);
  return kNoConversion;
}

bool CPowerSupplyKq57::MeasurementsReadGet(sPowerSupplyMeasurements* measurements) {
  return CPowerSupplyHarro::GpioDumpRequest(measurements);
}

CPowerSupplyYq746::CPowerSupplyYq746(const char* name, vrm::CObject* parent)
    : CPowerSupply(name, parent, 0) {
  // The task names the instance when it starts.
  Run();
}

int CPowerSupplyYq746::CmdInit(bool) {
  StrobeEnableInit(*this, kYq746StrobeEnable);
  return 0;
}

int CPowerSupplyYq746::TurnOnAllRail() {
  TimeLine("TurnOnAllRail");
  return sendScript(std::size(kYq746Script), kYq746Script);
}

bool CPowerSupplyYq746::CmdTurnOnDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kYq746Sequence, bitfield, true);
}

bool CPowerSupplyYq746::CmdTurnOffDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kYq746Sequence, bitfield, false);
}

uint32_t CPowerSupplyYq746::ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) {
  return kYq746Masks.Convert(channel, rail);
}

bool CPowerSupplyYq746::GetPowerRail(uint32_t channel, uint32_t rail,
                                     const sPowerRailDescr** descriptor) {
  return RailChoose(kYq746Descriptors, channel, rail, descriptor);
}

}  // namespace irisk
