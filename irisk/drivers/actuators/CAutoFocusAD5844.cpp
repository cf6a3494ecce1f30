// The AD5844's chip half: probe, bring-up and reset, control and status, PWM and sensor biases, the
// status frame of the stream port, power and standby.

#include "irisk/drivers/actuators/CAutoFocusAD5844.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844Registers.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

namespace reg = ad5844::reg;

// Finds the chip on the bus, brings it up, and keeps its registers in step with the driver's
// members. The constructor fills in default calibration flags before it calls Reset, because Reset
// and ControlRegSet read them. Reset then rewrites set-up, biases, trim and drives from the
// members, so those settings outlive a chip reset, while the loop flags are cleared. Register
// writes are queued and leave together on Send. Measurements are decoded from a cached status
// frame that is refreshed when the caller asks for it.
constexpr uint16_t kResetCommand = 0x0800;

/// The fixed set-up of the bring-up, written as it stands.
constexpr struct {
  uint8_t reg;
  uint16_t value;
} kFixedSetup[] = {{0xFF, 0x0000}, {0x04, 0x1000}, {0x05, 0x0000}, {0x06, 0x1000}, {0x0E, 0x0A02},
                   {0x0F, 0x040F}, {0x10, 0x0018}, {0x13, 0x75D5}, {0x16, 0x73E5}, {0x19, 0x0111}};

// The model below takes sizeof as the entry count, which holds only while entries are one byte
// wide.
constexpr uint8_t kWideModules[] = {0x0D, 0x17, 0x19, 0x23, 0x2C, 0x31, 0x39, 0x58};
constexpr uint8_t kTeleModules[] = {0x0E, 0x18, 0x1A, 0x24, 0x36, 0x3C, 0x3F};
constexpr CAutoFocusDeltaModel::sModelChip kAd5844Model = {
    .oisHeading = "CAutoFocusAD5844::Ois Calibration Data: \n",
    .apsHeading = "CAutoFocusAD5844::APS Calibration Data: \n",
    .clampFlagsLearned = false,
    .wideModules = kWideModules,
    .wideCount = sizeof kWideModules,
    .teleModules = kTeleModules,
    .teleCount = sizeof kTeleModules,
    .neutralFromHeightCubic = true,
    .topStopReference = true,
    .frameBytes = 14,
    .arcRegister = ad5844::reg::kArc,
    .apsBiasBits = 0x0120,
    .oisBiasBits = 0x0090,
    .eflCoefficientDivisor = 1,
    .distortionDivisor = 1,
    .eflDeltaOffsetLine = true,
};

}  // namespace

double ad5844::Milliseconds() {
  // The time code is cut to 32 bits first, so the result starts over when those bits wrap.
  return ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())) / 1000.0;
}

CDeviceDriverPeripheral* CAutoFocusAD5844::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void*,
                                                      uint32_t position) {
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  uint8_t identity[2] = {};
  bool alternate = false;
  const auto accept = [](const uint8_t* bytes) { return bytes[0] == 5; };
  // No driver is allocated unless the probe succeeds; the probe also reports which address set
  // answered, and the constructor needs that.
  if (ChipProbe(bus, position, accept, &rails, identity, &alternate) != eProbe::kFound) {
    return nullptr;
  }
  auto* driver = new CAutoFocusAD5844(name, parent, bus,
                                      alternate ? kAlternateAddress : kPrimaryAddress, alternate);
  vrm::CLogger::Print(alternate ? "%s: %s AD5844 succeed\n" : "%s: %s AD5844 succeed!\n",
                      driver->Name(), "IsAttached");
  driver->CameraPositionSet(static_cast<int8_t>(position));
  driver->PowerRailUpdate(&rails);
  return driver;
}

CAutoFocusAD5844::CAutoFocusAD5844(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint32_t address, bool alternate)
    : CAutoFocusDeltaModel(name, parent, bus, alternate ? kAlternateAddress : address,
                           kAd5844Model) {
  oisVariant = 1;
  innerLoopFlag = 1;
  // Must precede Reset, which reads the trims and flags of this record.
  std::memset(&oisCal, 0, sizeof oisCal);
  std::memset(&apsCal, 0, sizeof apsCal);
  oisCal.oisFlags = 0x14;  // Hall swap and bit 2
  oisCal.signHx[0] = 1;
  oisCal.signHx[1] = -1;
  oisCal.autofocusDampingGel = 1;
  // Called from a constructor, this runs this class's Reset even for a derived object. A failure
  // is only logged and the object still exists.
  if (const int status = Reset(); status != 0) {
    VRM_ERROR("%s: Init failed\n", Name());
  }
}

CAutoFocusAD5844::~CAutoFocusAD5844() = default;

// Bring-up.

int CAutoFocusAD5844::Reset() {
  Queue(kControlRegister, kResetCommand);
  Send();
  RegisterRead(reg::kRevision, &revision);
  // A revision of zero skips the control and bias set-up, but the trim and inner loops below are
  // still written.
  if (revision != 0) {
    ControlRegSet();
    for (const auto& [r, value] : kFixedSetup) {
      Put(r, value);
    }
    Queue(reg::kOisBias, oisBiasValue);
    Queue(reg::kApsBias, apsBiasValue);
    Queue(reg::kAfeGain, afeGainValue);
    Queue(reg::kAfeOffset, afeOffsetValue);
    Queue(reg::kArc, arcValue);
    Send();
  } else {
    vrm::CLogger::Print(ad5844::kDeprecated);
  }
  // Each trim keeps its low byte, the second in the upper half: 0x12 and 0x34 give 0x3412.
  Queue(reg::kHallTrim, static_cast<uint16_t>((oisCal.hallOffsetTrim[1] & 0xFF) << 8 |
                                              (oisCal.hallOffsetTrim[0] & 0xFF)));
  uint32_t status = Send();
  InitInnerLoop();
  vrm::os::TaskDelay(1);
  // With focus disabled the lens is parked at fixedDac, converted from a DAC value to the signed
  // code the write expects.
  if (focusEnabled == 0) {
    ApsDACWrite(ClampCode(int32_t{fixedDac} - kZeroCurrentDac), false);
  }
  if (oisBiasOn == 0 || apsBiasOn == 0) {
    uint16_t keep = 0xFFFF;
    if (apsBiasOn == 0) {
      // Clears the focus bias bits 0x0120, as the stabiliser mask below clears 0x0090. With both
      // biases off the masks combine to 0x0E4F.
      keep &= 0x0EDF;
    }
    if (oisBiasOn == 0) {
      keep &= 0x0F6F;
    }
    status = ControlRewrite(keep, 0);
  }
  // The loops do not survive a reset and have to be enabled and closed again.
  oisLoopEnabled = oisLoopClosed = apsLoopEnabled = apsLoopClosed = 0;
  gravitySeen = 0;
  return static_cast<int>(status);
}

uint16_t CAutoFocusAD5844::ControlWord() const {
  // The two words differ in bit 9, which enables thermal shutdown. The masks below drop the same
  // bias bits as in Reset, so with shutdown on and both biases off the word is 0x060F.
  uint16_t word = thermalShutdownEnabled != 0 ? 0x07BF : 0x05BF;
  if (apsBiasOn == 0) {
    word &= 0x069F;
  }
  if (oisBiasOn == 0) {
    word &= 0x072F;
  }
  return word;
}

int CAutoFocusAD5844::ControlRegSet() {
  const bool swapped = (oisCal.oisFlags & ad5844::kHallSwap) != 0;
  // Bit 15 carries the Hall swap, which HallDecode must mirror when it assigns the channels.
  Queue(reg::kLoopSwitch, swapped ? 0xD7FF : 0x57FF);
  // The PWM mode sits above an 11-bit two's complement code: mode 2 with code -5 gives 0x17FB.
  Queue(reg::kFocusDrive, static_cast<uint16_t>(afPwmMode << 11 | (lastFocusCode & 0x7FF)));
  Queue(reg::kDriveX, static_cast<uint16_t>((oisPwmMode & 3) << 11 | (rawDriveX & 0x7FF)));
  Queue(reg::kDriveY, static_cast<uint16_t>(rawDriveY & 0x7FF));
  Send();
  // Both flags drop once the drive words have gone out with their current modes.
  register6Flag = 0;
  oisRewrite = 0;
  Put(kControlRegister, ControlWord());
  vrm::CLogger::Print("%s: %s Sending control reg\n", Name(), "ControlRegSet");
  return 0;
}

int CAutoFocusAD5844::Start() {
  if (busController->IsDummy()) {
    return 0;
  }
  Queue(reg::kStart, 0x00E3);
  Send();
  // Activity is checked twice with a delay between; a failed read counts as inactive and so uses
  // up a try.
  if (IsDeviceActive() != 0) {
    return 0;
  }
  vrm::os::TaskDelay(1);
  if (IsDeviceActive() != 0) {
    return 0;
  }
  vrm::os::TaskDelay(1);
  vrm::CLogger::Print("%s: %s AD5844 device inactive after %u tries\n", Name(), "Start", 2u);
  return 1;
}

int CAutoFocusAD5844::IsDeviceActive() {
  uint16_t value = 0;
  if (RegisterRead(kControlRegister, &value) != 0) {
    vrm::CLogger::Print("%s: %s I2C read failed\n", Name(), "IsDeviceActive");
    return 0;
  }
  // The top three bits are ignored; any other set bit means the chip is running.
  return (value & 0x1FFF) != 0 ? 1 : 0;
}

int CAutoFocusAD5844::GetThermalShutdownStatus(sAFTSDDetectionVar*) {
  uint16_t value = 0;
  // A failed read reports no shutdown and reads again at the next call.
  if (RegisterRead(reg::kStatus, &value) != 0) {
    VRM_ERROR("%s: %s status read failed\n", Name(), "GetThermalShutdownStatus");
    return 0;
  }
  vrm::CLogger::Print("%s: %s Status %#04x\n", Name(), "GetThermalShutdownStatus",
                      static_cast<unsigned>(value));
  // Bit 6 is the shutdown flag, so 0x0040 returns 1.
  return (value >> 6) & 1;
}

float CAutoFocusAD5844::GetLensTemperture() {
  // A 12-bit reading from the cached frame, with 1569 at zero and 5.72 counts per degree. Bytes
  // 0x06 and 0xB0 give 1712, which is 25 degrees.
  const uint32_t t = (statusFrame[7] & 0x0Fu) << 8 | statusFrame[8];
  return (static_cast<float>(t) - 1569) / 5.72f;
}

// PWM and biases.

void CAutoFocusAD5844::SetPWM(int8_t oisMode, int8_t afMode) {
  oisPwmMode = static_cast<uint16_t>(oisMode & 3);
  afPwmMode = static_cast<uint16_t>(afMode & 3);
  // Raised before the focus write, because that write repeats the code already in force and only
  // the mode is new.
  register6Flag = 1;
  ApsSetRawActuatorValue(lastFocusCode);
  // The stabiliser mode travels in the X word alone, so Y needs no rewrite.
  Queue(reg::kDriveX, static_cast<uint16_t>(oisPwmMode << 11 | (rawDriveX & 0x7FF)));
  Send();
  oisRewrite = 0;
}

// The status frame.

void CAutoFocusAD5844::HallDecode(int16_t* x, int16_t* y) const {
  int16_t a = 0;
  int16_t c = 0;
  FramePairDecode(0, &a, &c);
  // The swap comes before the signs, so a sign belongs to the output axis and not to the channel.
  // Raw 100 and 40, swapped, with signs 1 and -1 give x = 40 and y = -100.
  const bool swapped = (oisCal.oisFlags & ad5844::kHallSwap) != 0;
  *x = static_cast<int16_t>((swapped ? c : a) * oisCal.signHx[0]);
  *y = static_cast<int16_t>((swapped ? a : c) * oisCal.signHx[1]);
}

int CAutoFocusAD5844::OisGetRawSensorMeasurement(int16_t* x, int16_t* y, bool readNow,
                                                 int16_t* focus1, int16_t* focus2) {
  // Without readNow the values come from the last frame fetched.
  if (readNow) {
    StatusFrameRefresh();
  }
  HallDecode(x, y);
  // The focus pair is delivered only if both pointers are given; one alone is left untouched.
  if (focus1 != nullptr && focus2 != nullptr) {
    FramePairDecode(3, focus1, focus2);
  }
  oisTemperature = base::SaturatingCast<int16_t>(SensorTemperatureGet());
  return 0;
}

bool CAutoFocusAD5844::ChipApsRecordUsable(const sApsCalData& r) const {
  // The finite test is needed because a NaN also compares unequal to zero.
  const auto nonZero = [](float v) { return v != 0.0f && std::isfinite(v); };
  if (!nonZero(r.vcmHigherPrecision)) {
    return false;
  }
  // The focal length and chart distance matter only for this one module and version; other records
  // pass without them.
  return !(r.cameraModule == 0x23 && r.cameraVersion == 0x1B) ||
         (nonZero(r.singleModulePFL) && nonZero(r.PFL_chart_distance));
}

// Interaction terms of the focus model.

bool CAutoFocusAD5844::InteractionTermQueue(int which, int16_t value) {
  // The index must be 0 for the self term, 1 for X or 2 for Y; it is not checked.
  static constexpr uint8_t kRegisters[3] = {reg::kSelfTerm, reg::kTermX, reg::kTermY};
  // True means queued, not sent: the terms leave with InteractionTermsSend.
  return Queue(kRegisters[which], static_cast<uint16_t>(value)) == 0;
}

}  // namespace irisk
