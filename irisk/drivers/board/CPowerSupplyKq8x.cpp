// Board Kq8x: two Harro camera PMUs, five cameras (0 Wide, 1 Tele, 2 front, 3 Cavrel infrared,
// 4 SWide), the actuator supply on the Quib expander and a bias DAC on bridge bus 10. Boot
// arguments choose between the full configuration, with the second PMU, and a reduced one.

#include <iterator>
#include <utility>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CCD3710.h"
#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/power_sequence.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace power_table;

constexpr sPowerRailDescr HarroKq8x_PowerRailWide[] = {Supply(1, 11), Supply(2, 20), Supply(3, 51),
                                                       Supply(4, 35), Supply(5, 19), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailWideAF[] = {Supply(8, 57), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailSWide[] = {Supply(1, 12), Supply(2, 21), Supply(3, 34),
                                                        Supply(4, 33), Supply(5, 22), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailTele[] = {Supply(1, 39), Supply(2, 42), Supply(3, 52),
                                                       Supply(4, 53), Supply(5, 54), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailTeleAF[] = {Supply(8, 57), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailFCAM[] = {Supply(1, 13), Supply(2, 15), Supply(3, 32),
                                                       Supply(5, 36), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailCavrel[] = {Supply(1, 14), Supply(2, 16),
                                                         Supply(5, 37), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailMabrel[] = {Supply(2, 30), kEnd};
constexpr sPowerRailDescr HarroKq8x_PowerRailEFuse[] = {Supply(3, 31), kEnd};

constexpr uint8_t kSensor = sRailChoice::kSensorRails;
constexpr sRailChoice kDescriptors[] = {
    {sRailChoice::kAnyChannel, 1u << kRailPhotometer, HarroKq8x_PowerRailMabrel},
    {0, kSensor, HarroKq8x_PowerRailWide},
    {0, 1u << kRailActuator, HarroKq8x_PowerRailWideAF},
    {1, kSensor, HarroKq8x_PowerRailTele},
    {1, 1u << kRailActuator, HarroKq8x_PowerRailTeleAF},
    {2, kSensor, HarroKq8x_PowerRailFCAM},
    {3, kSensor, HarroKq8x_PowerRailCavrel},
    {3, 1u << kRailFuse, HarroKq8x_PowerRailEFuse},
    {4, kSensor, HarroKq8x_PowerRailSWide},
};

constexpr sRailMasks kMasks = {
    .mask = {0x0D, 0x0D, 0x01, 0x01, 0x09, 0}, .throughMask = 0x0F, .photometer = true};

constexpr uint32_t kPhotometerRow = 30;
constexpr uint32_t kActuatorRow = 57;
constexpr uint32_t kDacBus = 10;

// The full configuration's bring-up, 57 steps.
constexpr sConfigScript kFullScript[] = {
    Down(9), Down(10), Up(28), Wait(1), Up(31),  Up(19), Up(22),    Wait(1), Up(35),  Up(49),
    Wait(2), Up(11),   Up(12), Up(14),  Wait(1), Up(20), Wait(7),   Up(57),  Up(33),  Up(34),
    Wait(1), Up(21),   Up(37), Up(29),  Wait(2), Up(16), Up(36),    Up(32),  Up(13),  Wait(2),
    Up(15),  Up(47),   Up(56), Up(43),  Up(51),  Up(46), Wait(1),   Up(48),  Up(50),  Up(55),
    Up(9),   Up(52),   Up(54), Up(53),  Wait(2), Up(39), Up(40),    Up(41),  Wait(1), Up(42),
    Up(10),  Up(23),   Up(17), Up(25),  Up(26),  Up(30), kScriptEnd};
static_assert(std::size(kFullScript) == 57);

// The reduced configuration's, 41 steps.
constexpr sConfigScript kReducedScript[] = {
    Up(28), Up(31), Up(19),  Up(22),  Wait(1),   Up(35), Up(49),  Wait(2), Up(11),
    Up(12), Up(14), Wait(1), Up(20),  Wait(7),   Up(57), Up(33),  Up(22),  Wait(1),
    Up(21), Up(37), Up(29),  Wait(2), Up(16),    Up(58), Up(13),  Wait(2), Up(15),
    Up(59), Up(54), Up(53),  Wait(2), Up(39),    Up(41), Wait(1), Up(42),  Up(23),
    Up(17), Up(25), Up(26),  Up(30),  kScriptEnd};
static_assert(std::size(kReducedScript) == 41);

using Step = sDeviceStep;
constexpr Step kSteps[] = {
    {Step::kDevice, 2, kRailSensor, 2, 15, Step::kOperationTimeLevel,
     "%s: TS: %f Enable FCAM CAM2_SHUTDOWN=%x\n", "%s: TS: %f Disable FCAM CAM2_SHUTDOWN=%x\n",
     nullptr},
    {Step::kDevice, 3, kRailSensor, 3, 16, Step::kOperationTimeLevel,
     "%s: TS: %f Enable CAVREL_SHUTDOWN=%x\n", "%s: TS: %f Disable CAVREL_SHUTDOWN=%x\n", nullptr},
    {Step::kPhotometer, Step::kBitfieldChannel, kRailPhotometer, Step::kNoCameraBit, 0,
     Step::kNoLine, nullptr, nullptr, nullptr},
    {Step::kDevice, 0, kRailSensor, 0, 20, Step::kOperationTimeLevel,
     "%s: TS: %f Enable WIDE_SHUTDOWN=%x\n", "%s: TS: %f Disable WIDE_SHUTDOWN=%x\n", nullptr},
    {Step::kDevice, 4, kRailSensor, 7, 21, Step::kOperationTimeLevel,
     "%s: TS: %f Enable SWIDE_SHUTDOWN=%x\n", "%s: TS: %f Disable SWIDE_SHUTDOWN=%x\n", nullptr},
    {Step::kDevice, 1, kRailSensor, 1, 42, Step::kOperationTimeLevel,
     "%s: TS: %f Enable TELE_SHUTDOWN=%x\n", "%s: TS: %f Disable TELE_SHUTDOWN=%x\n", nullptr},
    {Step::kDevice, 0, kRailActuator, 10, 57, Step::kOperationTimeLevel,
     "%s: TS: %f Enable WIDE_AF_SHUTDOWN=%x\n", "%s: TS: %f Disable WIDE_AF_SHUTDOWN=%x\n",
     nullptr},
    {Step::kDevice, 1, kRailActuator, 11, 57, Step::kOperationTimeLevel,
     "%s: TS: %f Enable TELE_AF_SHUTDOWN=%x\n", "%s: TS: %f Disable TELE_AF_SHUTDOWN=%x\n",
     nullptr},
    {Step::kDevice, 0, kRailStrobe, Step::kNoCameraBit, kNoReadback, Step::kNoLine, nullptr,
     nullptr, nullptr},
    {Step::kDevice, 1, kRailStrobe, Step::kNoCameraBit, kNoReadback, Step::kNoLine, nullptr,
     nullptr, nullptr},
    {Step::kDevice, 4, kRailStrobe, Step::kNoCameraBit, kNoReadback, Step::kNoLine, nullptr,
     nullptr, nullptr},
};

constexpr sDeviceSequence kSequence = {.steps = kSteps,
                                       .count = std::size(kSteps),
                                       .entry = sDeviceSequence::kOperationWordTime,
                                       .onEntry = "%s: 0x:%x TS: %f \n",
                                       .offEntry = "%s: 0x:%x TS: %f \n",
                                       .onSettle = 5,
                                       .fuseAloneSkips = true,
                                       .offSettle = 1,
                                       .cameraBits = true,
                                       .reverseOff = false,
                                       .channelTableOnly = false,
                                       .timeCodes = true};

/// The full configuration has the second PMU; the board's GPIO map makes the same choice.
bool FullConfiguration() { return IsKq8xTwoPmu(BoardIdentityGet()); }

}  // namespace

CPowerSupplyKq8x::CPowerSupplyKq8x(const char* name, vrm::CObject* parent)
    : CPowerSupplyHarro(name, parent, 0) {
  photometerRow_ = kPhotometerRow;
  dac_ = nullptr;
}

CPowerSupplyKq8x::~CPowerSupplyKq8x() {
  // The task may still be programming the DAC.
  WaitHWReady();
  delete dac_;
  dac_ = nullptr;
}

uint32_t CPowerSupplyKq8x::ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) {
  return kMasks.Convert(channel, rail);
}

int CPowerSupplyKq8x::CmdInit(bool reset) {
  const CPowerSteps steps(*this, "CmdInit");
  BoardTracePoint(kTraceCmdInitStart);
  TimeLine("CmdInit");
  if (HarroTrimIn(CGPIODriverHarroPMU1::instance, {2, 4, 5, 6, 7})) {
    steps.Voltage(30, 3000);
    steps.Voltage(33, 1950);
    steps.Voltage(35, 1950);
    steps.Voltage(37, 1200);
  }
  steps.Voltage(53, 1950);
  steps.Attribute(27, 2);
  const sBoardIdentity id = BoardIdentityGet();
  if (FullConfiguration()) {
    for (const auto& [row, millivolts] : {std::pair{32, 2925},
                                          {34, 2925},
                                          {36, 1200},
                                          {47, 3300},
                                          {48, 3000},
                                          {50, 3300},
                                          {51, 2925},
                                          {52, 2925},
                                          {55, 1200}}) {
      steps.Voltage(row, millivolts);
    }
    steps.Clock(11, false);
    steps.Clock(12, false);
    steps.Clock(39, false);
    steps.Clock(13, true);
    steps.Clock(14, true);
    steps.Slot(38, 1);
    steps.Down(9);
    steps.Down(10);
    for (uint32_t row : {47, 56, 43, 46, 48, 50, 55, 9, 40, 10}) {
      steps.Up(row);
    }
    steps.Wait(10);
    if (dac_ == nullptr) {
      CSystemConfigurator* configurator = CSystemConfigurator::instance;
      CSMBusController* bus =
          configurator != nullptr ? configurator->SMBInstanceGet(kDacBus) : nullptr;
      // Without the bridge bus (its PMU did not come up) there is no DAC to make.
      if (bus != nullptr) {
        char dacName[kNameSize];
        dac_ = new CCD3710(NameAppend(dacName, "VSPAD"), this, bus);
      }
    }
    MiscOutputSet(kOutputDacNegative, -19750.0f, -1, static_cast<uint32_t>(-1));
    MiscOutputSet(kOutputDacPositive, 7300.0f, -1, static_cast<uint32_t>(-1));
  } else {
    steps.Voltage(49, 3300);
    if (id.opticalBdId == 9) {
      steps.Clock(11, false);
      steps.Clock(12, false);
      steps.Clock(39, false);
    }
    steps.Slot(58, 0);
    steps.Slot(59, 0);
  }
  for (uint32_t row : {29, 41, 17, 23, 25, 26, 28, 31, 38, 49, 30}) {
    steps.Up(row);
  }
  if (reset) {
    CmdTurnOnPower(3, kRailAll);
  }
  BoardTracePoint(kTraceCmdInitEnd);
  return 0;
}

int CPowerSupplyKq8x::TurnOnAllRail() {
  TimeLine("TurnOnAllRail");
  CmdInit(false);
  if (FullConfiguration()) {
    sendScript(std::size(kFullScript), kFullScript);
  } else {
    sendScript(std::size(kReducedScript), kReducedScript);
  }
  return 0;
}

bool CPowerSupplyKq8x::CmdTurnOnDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, true);
}

bool CPowerSupplyKq8x::CmdTurnOffDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, false);
}

bool CPowerSupplyKq8x::GetPowerRail(uint32_t channel, uint32_t rail,
                                    const sPowerRailDescr** descriptor) {
  return RailChoose(kDescriptors, channel, rail, descriptor);
}

bool CPowerSupplyKq8x::MiscOutputSet(ePowerOutputSrc source, float value, int flag,
                                     uint32_t channel) {
  switch (source) {
    case kOutputActuatorSupply:
    case kOutputActuatorPreset:
      return ActuatorSupplySet(*this, kActuatorRow, source, value, flag);
    case kOutputSecondAnalog: {
      int row = -1;
      int raised = 0;
      if (channel == 4) {
        row = 33;
        raised = 2550;
      } else if (channel == 1) {
        row = 53;
        raised = 2550;
      } else if (channel == 0) {
        row = 35;
        raised = 2400;
      } else {
        VRM_ERROR("%s: ch (%zu) not supported\n", Name(), static_cast<size_t>(channel));
        return false;
      }
      return SecondAnalogSet(*this, static_cast<uint32_t>(row), flag != 0 ? raised : 1950);
    }
    case kOutputDacPositive:
    case kOutputDacNegative:
      if (dac_ == nullptr) {
        VRM_ERROR("%s: %s pVSPAD not initialized\n", Name(), "MiscOutputSet");
        return false;
      }
      return DacLevelSet(*this, *dac_, source, value);
    default:
      VRM_ERROR("%s %s: %x not supported\n", Name(), "MiscOutputSet", source);
      return false;
  }
}

uint32_t CPowerSupplyKq8x::ManualConversionRead(uint16_t reg, uint16_t index) {
  constexpr uint16_t kActuatorIndex = 16;
  CGPIODriver* chip = nullptr;
  if (index == 0) {
    chip = CGPIODriverHarroPMU1::instance;
  } else if (index == 1) {
    chip = CGPIODriverHarroPMU2::instance;
  } else if (index == kActuatorIndex) {
    chip = RowDriver(kActuatorRow);
  } else {
    VRM_ERROR("%s %s: index 0x%x/regOffset 0x%x not supported\n", Name(), "ManualConversionRead",
              index, reg);
    return kNoConversion;
  }
  return Conversion(chip, reg);
}

}  // namespace irisk
