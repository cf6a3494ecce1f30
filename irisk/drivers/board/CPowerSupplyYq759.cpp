// Board Yq759: one Harro camera PMU; a wide pair (0 Wide on the left set, 4 SWide on the right),
// two eye cameras (2 left, 3 right) on one shared set, the Ivek depth camera (5) with its
// projector, and a bias DAC on I2C bus 6, where the projector's supply chip (Oxtra) also sits.
// Channel 1's Tele camera is not fitted.

#include <iterator>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CCD3710.h"
#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/power_sequence.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace power_table;

constexpr sPowerRailDescr HarroYq759_PowerRailWide[] = {Supply(1, 10), Supply(2, 13), Supply(3, 25),
                                                        Supply(4, 15), Supply(5, 27), kEnd};
constexpr sPowerRailDescr HarroYq759_PowerRailSWide[] = {
    Supply(1, 9), Supply(2, 14), Supply(3, 26), Supply(4, 12), Supply(5, 28), kEnd};
constexpr sPowerRailDescr HarroYq759_PowerRailECAM[] = {Supply(3, 24), Supply(1, 2), Supply(2, 4),
                                                        kEnd};
constexpr sPowerRailDescr HarroYq759_PowerRailIvek[] = {
    Supply(1, 2), Supply(2, 11), Supply(3, 21), Supply(4, 23), Supply(9, 16), Supply(5, 18), kEnd};

constexpr uint8_t kSensor = sRailChoice::kSensorRails;
constexpr sRailChoice kDescriptors[] = {
    {0, kSensor, HarroYq759_PowerRailWide}, {2, kSensor, HarroYq759_PowerRailECAM},
    {3, kSensor, HarroYq759_PowerRailECAM}, {4, kSensor, HarroYq759_PowerRailSWide},
    {5, kSensor, HarroYq759_PowerRailIvek},
};

constexpr sRailMasks kMasks = {
    .mask = {0x01, 0x01, 0x01, 0x01, 0x01, 0x09}, .throughMask = 0x0F, .photometer = true};

constexpr uint32_t kOxtraBus = 6;
constexpr uint16_t kOxtraAddress = 0x40;

// The bring-up, 24 steps.
constexpr sConfigScript kScript[] = {Up(19), Up(27),  Up(28),  Wait(1), Up(15),  Up(12),
                                     Up(25), Up(26),  Wait(2), Up(9),   Up(10),  Wait(1),
                                     Up(13), Up(14),  Up(24),  Up(16),  Up(21),  Up(18),
                                     Up(2),  Wait(1), Up(4),   Up(11),  Wait(2), kScriptEnd};
static_assert(std::size(kScript) == 24);

using Step = sDeviceStep;
constexpr Step kSteps[] = {
    {Step::kDevice, 2, kRailSensor, 2, 4, Step::kLevelTime,
     "    Enable ECAML CAM2_SHUTDOWN=%x TS: %f\n", "    Disable ECAML CAM2_SHUTDOWN=%x TS: %f\n",
     nullptr},
    {Step::kDevice, 3, kRailSensor, 3, 4, Step::kLevelTime,
     "    Enable ECAMR CAM3_SHUTDOWN=%x TS: %f\n", "    Disable ECAMR CAM3_SHUTDOWN=%x TS: %f\n",
     nullptr},
    {Step::kDevice, 0, kRailSensor, 0, 13, Step::kLevelTime, "    Enable WIDE_SHUTDOWN=%x TS: %f\n",
     "    Disable WIDE_SHUTDOWN=%x TS: %f\n", nullptr},
    {Step::kDevice, 4, kRailSensor, 7, 14, Step::kLevelTime,
     "    Enable SWIDE_SHUTDOWN=%x TS: %f\n", "    Disable SWIDE_SHUTDOWN=%x TS: %f\n", nullptr},
    {Step::kDevice, 5, kRailSensor, 8, 11, Step::kLevelTime, "    Enable IVEK_SHUTDOWN=%x TS: %f\n",
     "    Disable IVEK_SHUTDOWN=%x TS: %f\n", nullptr},
    {Step::kDevice, 1, kRailSensor, 1, kNoReadback, Step::kTimeOnly,
     "    Enable TELE not supported TS: %f\n", "    Disable TELE not supported TS: %f\n", nullptr},
    {Step::kDevice, 5, kRailStrobe, 9, kNoReadback, Step::kNoLine, nullptr, nullptr, nullptr},
};

constexpr sDeviceSequence kSequence = {.steps = kSteps,
                                       .count = std::size(kSteps),
                                       .entry = sDeviceSequence::kOperationChannelWordTime,
                                       .onEntry = "%s: ch %zu ctr 0x:%x TS: %f \n",
                                       .offEntry = "%s: ch %zu ctr 0x:%x TS: %f \n",
                                       .onSettle = sDeviceSequence::kNoSettle,
                                       .fuseAloneSkips = false,
                                       .offSettle = 1,
                                       .cameraBits = true,
                                       .reverseOff = false,
                                       .channelTableOnly = false,
                                       .timeCodes = true};

/// The Oxtra chip's fault registers 0x43 to 0x45, bit 0 first.
constexpr const char* kFaultTexts[3][8] = {
    {"SIMO_NO_SVC", "SIMO_BAD_FCE", "Input (Gosk) - Expected on Gosk fault...", "OTP",
     "TSD (Thermal Shutdown)", "RST (Digital Core Reset)", "SIMO_BAD_STATE.",
     "Clock (Bad Oscillator)"},
    {"VPOS_PROG (VPOS_VAL > VPOS_MAX)", "S1_IMAX (S1 Inductor Over-Current)",
     "VPOS_FLT_SU (PreCheck)", "VNEG_UV (Under-voltage)", "VPOS_UV (Under-voltage)",
     "VIN_UV (Under-voltage)", "V3_UV (Under-voltage)", "VIO_UV (Under-voltage)"},
    {"VNEG_PROG (VNEG_VAL > VNEG_MAX)", "S4_IMAX (S4 Inductor Over-Current)",
     "VNEG_IAVG (Average Over-Current)", "VNEG_OV (Over-voltage)", "VPOS_OV (Over-voltage)",
     "VIN_OV (Over-voltage)", "V3_OV (Over-voltage)", "VIO_OV (Over-voltage)"},
};

/// The Oxtra chip's registers that the check reads.
struct sOxtraState {
  static constexpr uint8_t kStateRegister = 0x53;             // 0x53 to 0x55
  static constexpr uint8_t kConfigRegister = 0x1F;            // one byte
  static constexpr uint8_t kConfigBlock = 0x25;               // 0x25 to 0x28
  static constexpr uint8_t kFaultRegister = 0x43;             // 0x43 to 0x45
  static constexpr uint8_t kStateReady[3] = {0x44, 0, 0x88};  // 0x53 and 0x55; 0x54 any

  uint8_t state[3];
  uint8_t config1F;
  uint8_t config[4];
  uint8_t fault[3];
};

}  // namespace

CPowerSupplyYq759::CPowerSupplyYq759(const char* name, vrm::CObject* parent)
    : CPowerSupplyHarro(name, parent, 0) {
  dac_ = nullptr;
}

CPowerSupplyYq759::~CPowerSupplyYq759() {
  WaitHWReady();
  delete dac_;
  dac_ = nullptr;
}

uint32_t CPowerSupplyYq759::ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) {
  return kMasks.Convert(channel, rail);
}

int CPowerSupplyYq759::CmdInit(bool reset) {
  const CPowerSteps steps(*this, "CmdInit");
  uint32_t optics = 0xFFFFFFFF;
  vrm::CEnvironment::instance->BootArg(13, &optics);
  BoardTracePoint(kTraceCmdInitStart);
  vrm::CLogger::Print("%s: TS: %f optical id %x\n", "CmdInit", PowerTimeSeconds(), optics);
  steps.Voltage(19, 1400);
  steps.Up(19);
  if (HarroTrimIn(CGPIODriverHarroPMUYq759::instance, {2, 4, 5, 6, 7})) {
    steps.Voltage(27, 1200);
    steps.Voltage(28, 1200);
  }
  steps.Voltage(24, 2850);
  steps.Voltage(25, 2850);
  steps.Voltage(26, 2850);
  steps.Up(30);
  steps.Voltage(22, 3000);
  steps.Voltage(21, 3000);
  steps.Voltage(23, 3300);
  steps.Voltage(20, 3300);
  steps.Attribute(17, 0x2820);
  steps.Slot(11, 1);
  steps.Slot(16, 2);
  steps.Slot(16, 1);
  steps.Slot(18, 1);
  steps.Clock(2, true);
  steps.Up(20);
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (dac_ == nullptr && configurator != nullptr) {
    steps.Delay(2);
    if (CSMBusController* bus = configurator->SMBInstanceGet(kOxtraBus)) {
      char dacName[kNameSize];
      dac_ = new CCD3710(NameAppend(dacName, "VSPAD"), this, bus);
    }
  }
  if (reset && dac_ != nullptr) {
    dac_->Reset();
  }
  MiscOutputSet(kOutputDacNegative, negativeLevel_, -1, static_cast<uint32_t>(-1));
  MiscOutputSet(kOutputDacPositive, positiveLevel_, -1, static_cast<uint32_t>(-1));
  BoardTracePoint(kTraceCmdInitEnd);
  return 0;
}

int CPowerSupplyYq759::TurnOnAllRail() {
  TimeLine("TurnOnAllRail");
  CmdInit(false);
  return sendScript(std::size(kScript), kScript);
}

bool CPowerSupplyYq759::CmdTurnOnDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, true);
}

bool CPowerSupplyYq759::CmdTurnOffDevicePower(uint32_t bitfield) {
  return DeviceSequenceRun(kSequence, bitfield, false);
}

bool CPowerSupplyYq759::GetPowerRail(uint32_t channel, uint32_t rail,
                                     const sPowerRailDescr** descriptor) {
  return RailChoose(kDescriptors, channel, rail, descriptor);
}

bool CPowerSupplyYq759::MiscOutputSet(ePowerOutputSrc source, float value, int, uint32_t) {
  switch (source) {
    case kOutputDacPositive:
    case kOutputDacNegative:
      if (dac_ == nullptr) {
        VRM_ERROR("%s: %s pVSPAD not initialized\n", Name(), "MiscOutputSet");
        return false;
      }
      (source == kOutputDacPositive ? positiveLevel_ : negativeLevel_) = value;
      return DacLevelSet(*this, *dac_, source, value);
    case kOutputSecondAnalog:
      return true;  // the board has no such supply
    default:
      VRM_ERROR("%s %s: %x not supported\n", Name(), "MiscOutputSet", source);
      return false;
  }
}

uint32_t CPowerSupplyYq759::ManualConversionRead(uint16_t reg, uint16_t index) {
  if (index == 0) {
    return Conversion(CGPIODriverHarroPMUYq759::instance, reg);
  }
  VRM_ERROR("%s %s: index 0x%x/regOffset 0x%x not supported\n", Name(), "ManualConversionRead",
            index, reg);
  return kNoConversion;
}

uint32_t CPowerSupplyYq759::ValidateConfig() {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CSMBusController* bus =
      configurator != nullptr ? configurator->SMBInstanceGet(kOxtraBus) : nullptr;
  if (bus == nullptr) {
    vrm::CLogger::Log("OXTRA I2C Missing!\n");
    return kOxtraFault;
  }
  sOxtraState chip = {};
  const struct {
    uint8_t reg;
    uint8_t* data;
    uint64_t length;
  } reads[] = {{sOxtraState::kStateRegister, chip.state, sizeof chip.state},
               {sOxtraState::kConfigRegister, &chip.config1F, 1},
               {sOxtraState::kConfigBlock, chip.config, sizeof chip.config},
               {sOxtraState::kFaultRegister, chip.fault, sizeof chip.fault}};
  // Any read that fails leaves its bytes unknown, so the chip's state cannot be judged.
  for (const auto& read : reads) {
    const uint32_t status = bus->Read(kOxtraAddress, &read.reg, 1, read.data, read.length,
                                      CIOController::kDefaultTimeout);
    if (status != 0) {
      vrm::CLogger::Log("OXTRA I2C error! (%x)\n", status);
      return kOxtraFault;
    }
  }
  vrm::CLogger::Log(
      "OXTRA (%x): FLT 0x43=0x%x 0x44=0x%x 0x45=0x%x CFG 0x1F=0x%x 0x25=0x%x 0x26=0x%x "
      "0x28=0x%x FSM 0x53=0x%x 0x54=0x%x 0x55=0x%x\n",
      0, chip.fault[0], chip.fault[1], chip.fault[2], chip.config1F, chip.config[0], chip.config[1],
      chip.config[3], chip.state[0], chip.state[1], chip.state[2]);
  uint32_t result = 0;
  for (int reg = 0; reg < 3; ++reg) {
    for (int bit = 0; bit < 8; ++bit) {
      if ((chip.fault[reg] >> bit & 1) != 0) {
        vrm::CLogger::Log("OXTRA Fault Decode 0x%x bit %d: %s\n", sOxtraState::kFaultRegister + reg,
                          bit, kFaultTexts[reg][bit]);
        result = kOxtraFault;
      }
    }
  }
  if (chip.state[0] != sOxtraState::kStateReady[0] ||
      chip.state[2] != sOxtraState::kStateReady[2]) {
    vrm::CLogger::Log("OXTRA FSM Fault!\n");
    result = kOxtraFault;
  }
  if (chip.config1F == 0 || chip.config[0] == 0 || chip.config[1] == 0 || chip.config[3] != 0xFF) {
    vrm::CLogger::Log("OXTRA Config Fault!\n");
    result = kOxtraFault;
  }
  return result;
}

}  // namespace irisk
