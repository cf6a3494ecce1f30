// Board Vq57x: one Harro camera PMU, a rear camera (channel 0) and a front one (2). The rear
// camera's 2.6 V supply is ramped up in steps, and its companion chip (Nasker) is brought up
// after its supplies and taken down before them.

#include <iterator>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/power_sequence.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace power_table;

constexpr sPowerRailDescr HarroVq57x_PowerRailRCam[] = {
    Supply(1, 6), Supply(2, 8), Supply(3, 16), Supply(4, 17), Supply(5, 20), Supply(9, 1), kEnd};
constexpr sPowerRailDescr HarroVq57x_PowerRailFCAM[] = {Supply(1, 7), Supply(2, 9), Supply(3, 18),
                                                        Supply(5, 19), kEnd};

constexpr sRailChoice kDescriptors[] = {{0, sRailChoice::kSensorRails, HarroVq57x_PowerRailRCam},
                                        {2, sRailChoice::kSensorRails, HarroVq57x_PowerRailFCAM}};

constexpr sRailMasks kMasks = {
    .mask = {0x05, 0, 0x01, 0, 0, 0}, .throughMask = 0x07, .photometer = true};

// The rear camera's supplies and the Nasker chip's lines.
constexpr uint32_t kRear2V9 = 16;
constexpr uint32_t kRear2V6 = 17;
constexpr uint32_t kRear1V25 = 20;
constexpr uint32_t kNaskerReset = 3;
constexpr uint32_t kNaskerConfigDone = 4;
constexpr uint32_t kNaskerShutdown = 5;
constexpr int kRampFirst = 1250;
constexpr int kRampLast = 2600;
constexpr int kRampStep = 50;
constexpr int kRestingLevel = 1200;

void RearSequence(CPowerSupply& supply, bool on) {
  static_cast<CPowerSupplyVq57x&>(supply).EnablePowerRailSeqRCam(on);
}

using Step = sDeviceStep;
constexpr Step kSteps[] = {
    {Step::kDevice, 2, kRailSensor, 2, 9, Step::kOperationTimeLevel,
     "%s: TS: %f Enable FCAM FRONT_SHUTDOWN=%x\n", "%s: TS: %f Disable FCAM FRONT_SHUTDOWN=%x\n",
     nullptr},
    {Step::kDevice, 0, kRailSensor, 0, 8, Step::kOperationTimeLevel,
     "%s: TS: %f Enable RCAM REAR_SHUTDOWN=%x\n", "%s: TS: %f Disable RCAM REAR_SHUTDOWN=%x\n",
     RearSequence},
    {Step::kDevice, 0, kRailActuator, 10, 17, Step::kOperationTimeLevel,
     "%s: TS: %f Enable WIDE_AF_SHUTDOWN=%x\n", "%s: TS: %f Disable WIDE_AF_SHUTDOWN=%x\n",
     nullptr},
};

constexpr sDeviceSequence kSequence = {.steps = kSteps,
                                       .count = std::size(kSteps),
                                       .entry = sDeviceSequence::kOperationChannelWordTime,
                                       .onEntry = "%s: ch %ld ctrlWord 0x%x TS: %f \n",
                                       .offEntry = "%s: ch %ld ctrlWord 0x%x TS: %f \n",
                                       .onSettle = sDeviceSequence::kNoSettle,
                                       .fuseAloneSkips = false,
                                       .offSettle = sDeviceSequence::kNoSettle,
                                       .cameraBits = true,
                                       .reverseOff = false,
                                       .channelTableOnly = false,
                                       .timeCodes = true};

}  // namespace

CPowerSupplyVq57x::CPowerSupplyVq57x(const char* name, vrm::CObject* parent)
    : CPowerSupplyHarro(name, parent, 0) {}

uint32_t CPowerSupplyVq57x::ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) {
  return kMasks.Convert(channel, rail);
}

int CPowerSupplyVq57x::CmdInit(bool) {
  const CPowerSteps steps(*this, "CmdInit");
  BoardTracePoint(kTraceCmdInitStart);
  TimeLine("CmdInit");
  steps.Clock(6, false);
  steps.Clock(7, false);
  steps.Attribute(8, 4);
  steps.Attribute(9, 4);
  for (uint32_t row : {10, 11, 12, 13}) {
    steps.Attribute(row, 1024);
  }
  steps.Attribute(14, 64);
  steps.Up(21);
  steps.Delay(2);
  steps.Attribute(8, 2);
  steps.Attribute(9, 2);
  if (HarroTrimIn(CGPIODriverHarroPMUVq57x::instance, {3, 4, 5, 6})) {
    steps.Voltage(15, 1400);
    steps.Voltage(kRear2V9, 2900);
    steps.Voltage(kRear1V25, 1250);
    steps.Voltage(18, 2850);
    steps.Voltage(19, 1215);
    steps.Voltage(kRear2V6, 1200);
  }
  steps.Up(15);
  EnablePowerRailSeqRCam(true);
  BoardTracePoint(kTraceCmdInitEnd);
  return 0;
}

void CPowerSupplyVq57x::EnablePowerRailSeqRCam(bool on) {
  const CPowerSteps steps(*this, "EnablePowerRailSeqRCam");
  CSystemConfigurator& configurator = *CSystemConfigurator::instance;
  const bool up = configurator.GpioRead(kRear2V6) != 0;
  if (on && !up) {
    steps.Up(kRear2V9);
    steps.Delay(1);
    steps.Up(kRear1V25);
    steps.Delay(2);
    steps.Up(kRear2V6);
    for (int millivolts = kRampFirst; millivolts <= kRampLast; millivolts += kRampStep) {
      steps.Voltage(kRear2V6, millivolts);
    }
    for (uint32_t row : {kNaskerShutdown, kNaskerReset, kNaskerConfigDone}) {
      steps.Up(row);
      steps.Delay(1);
    }
  } else if (!on && up) {
    for (uint32_t row :
         {kNaskerConfigDone, kNaskerReset, kNaskerShutdown, kRear2V6, kRear1V25, kRear2V9}) {
      steps.Down(row);
      steps.Delay(1);
    }
    steps.Voltage(kRear2V6, kRestingLevel);
  }
  steps.Delay(2);
}

int CPowerSupplyVq57x::TurnOnAllRail() {
  TimeLine("TurnOnAllRail");
  for (uint32_t channel = 0; channel < kChannels; ++channel) {
    CmdTurnOnPower(channel, kRailAll);
  }
  return 0;
}

bool CPowerSupplyVq57x::CmdTurnOnDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, true);
}

bool CPowerSupplyVq57x::CmdTurnOffDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, false);
}

bool CPowerSupplyVq57x::IsPowerOn(uint32_t channel, ePowerRail rail) {
  if (rail != kRailAll) {
    return CPowerSupply::IsPowerOn(channel, rail);
  }
  // Rail 6 asks whether the camera is up: the rails that it has.
  switch (channel) {
    case 0:
      return railOn_[0][kRailSensor] && railOn_[0][kRailActuator];
    case 2:
      return railOn_[2][kRailSensor];
    default:
      VRM_ASSERT(channel < kChannels);
      return true;
  }
}

bool CPowerSupplyVq57x::GetPowerRail(uint32_t channel, uint32_t rail,
                                     const sPowerRailDescr** descriptor) {
  return RailChoose(kDescriptors, channel, rail, descriptor);
}

uint32_t CPowerSupplyVq57x::ManualConversionRead(uint16_t reg, uint16_t) {
  CGPIODriverHarroPMUVq57x* pmu = CGPIODriverHarroPMUVq57x::instance;
  return pmu != nullptr ? Conversion(pmu, reg) : 0;
}

}  // namespace irisk
