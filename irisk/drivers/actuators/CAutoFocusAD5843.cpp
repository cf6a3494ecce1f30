// The AD5843's chip half: probe, construction, bring-up and reset, the control word, start, the
// thermal-shutdown status, PWM, the focus drive path with its ringing control, and the status
// frame's stabilisation and temperature fields.

#include "irisk/drivers/actuators/CAutoFocusAD5843.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numbers>

#include "base/arithmetic.h"
#include "irisk/records/lens_control.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

namespace reg {
constexpr uint8_t kRevision = 0x01;  // 0: a chip this driver does not support
constexpr uint8_t kStart = 0x03;
constexpr uint8_t kDriveX = 0x04;  // bits 12-11 the stabilisation PWM mode
constexpr uint8_t kDriveY = 0x05;
constexpr uint8_t kFocusDrive = 0x06;  // bits 12-11 the focus PWM mode
constexpr uint8_t kHallTrim = 0x07;    // high byte Y, low byte X
constexpr uint8_t kAfeOffset = 0x08;
constexpr uint8_t kOisBias = 0x09;
constexpr uint8_t kApsBias = 0x0A;
constexpr uint8_t kAfeGain = 0x0E;
constexpr uint8_t kArc = 0x0F;
constexpr uint8_t kStatus = 0x28;  // bit 6 thermal shutdown
}  // namespace reg

constexpr uint16_t kResetCommand = 0x0800;
constexpr const char* kDeprecated = "ERROR: deprecated hardware.  This device is not supported \n";

/// The fixed set-up of the bring-up, written as it stands, before and after a two-tick wait.
constexpr struct {
  uint8_t reg;
  uint16_t value;
} kSetupFirst[] = {{0x0C, 0x040F}, {0x07, 0x8080}, {0x0D, 0x0018}, {0x10, 0x12D5}, {0x13, 0x11E3}},
  kSetupSecond[] = {{0x16, 0x0111}, {0x0B, 0x0A02}};

// The module lists are counted with sizeof in the model below, which equals the number of entries
// only because each entry is one byte; a wider element type would make the counts wrong.
constexpr uint8_t kWideModules[] = {0x17, 0x19, 0x23};
constexpr uint8_t kTeleModules[] = {0x18, 0x24};
constexpr CAutoFocusDeltaModel::sModelChip kAd5843Model = {
    .oisHeading = "CAutoFocusAD5843::Ois Calibration Data: \n",
    .apsHeading = "CAutoFocusAD5843::APS Calibration Data: \n",
    .clampFlagsLearned = true,
    .wideModules = kWideModules,
    .wideCount = sizeof kWideModules,
    .teleModules = kTeleModules,
    .teleCount = sizeof kTeleModules,
    .neutralFromHeightCubic = false,
    .topStopReference = false,
    .frameBytes = 9,
    .arcRegister = reg::kArc,
    .apsBiasBits = 0x0110,
    .oisBiasBits = 0x00A0,
    .eflCoefficientDivisor = 1000,
    .distortionDivisor = 256,
    .eflDeltaOffsetLine = false,
};

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

// The accept test looks only at the second identity byte. The probe also reports which address set
// answered, and the driver is built on that set. A null bus ends the attempt before any traffic.
CDeviceDriverPeripheral* CAutoFocusAD5843::IsAttached(CSMBusController* bus, const char* name,
                                                      vrm::CObject* parent, const void*,
                                                      uint32_t position) {
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  uint8_t identity[2] = {};
  bool alternate = false;
  const auto accept = [](const uint8_t* bytes) { return bytes[1] == 4; };
  const eProbe found = ChipProbe(bus, position, accept, &rails, identity, &alternate);
  // This branch does not return: a probe without an answer logs this line and then the general
  // failure line below, and the null return comes from there.
  if (found == eProbe::kNoAnswer) {
    vrm::CLogger::Print(
        "Failed to instantiate CAutoFocusAD5843 for MT line %d rcv: %02x %02x !!!!\n", __LINE__,
        unsigned{identity[0]}, unsigned{identity[1]});
  }
  if (found != eProbe::kFound) {
    vrm::CLogger::Print("Failed to instantiate CAutoFocusAD5843 line %d rcv: %02x %02x !!!!\n",
                        __LINE__, unsigned{identity[0]}, unsigned{identity[1]});
    return nullptr;
  }
  // The constructor already runs Reset, so the chip has been written before the camera position
  // and the rails are recorded here. The driver comes from new and leaves as a raw pointer;
  // nothing in this function frees it.
  auto* driver = new CAutoFocusAD5843(name, parent, bus,
                                      alternate ? kAlternateAddress : kPrimaryAddress, alternate);
  driver->CameraPositionSet(static_cast<int8_t>(position));
  driver->PowerRailUpdate(&rails);
  return driver;
}

// When alternate is set, the address argument is ignored and the alternate address used.
// Everything that Reset sends, such as afeGainValue and the Hall trims, must have its value before
// the call to it further down.
CAutoFocusAD5843::CAutoFocusAD5843(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   uint32_t address, bool alternate)
    : CAutoFocusDeltaModel(name, parent, bus, alternate ? kAlternateAddress : address,
                           kAd5843Model) {
  stepSize = 143;
  gravitySag = 12800;  // 50 um until a record gives the module's
  endStopDacOption = 0;
  afeGainValue = 0x0900;
  // The stabilisation record held until the module's arrives, and the placeholder matrices from
  // it, whose drive matrix takes 256 where a calibration takes 65536.
  std::memset(&oisCal, 0, sizeof oisCal);
  std::memset(&apsCal, 0, sizeof apsCal);
  oisCal.oisFlags = 0x04;
  oisCal.emCoupling[0] = oisCal.emCoupling[1] = 0xF100;
  oisCal.micronsToB[0] = 0x10EA;
  oisCal.micronsToB[1] = 0x1109;
  // The two Hall angles (225 and 315 degrees) and the two coil angles (135 and 225 degrees) are
  // each a quarter turn apart, so the placeholder axes do not coincide.
  oisCal.radiansFromXtoH[0] = 5 * kPi / 4;
  oisCal.radiansFromXtoH[1] = 7 * kPi / 4;
  oisCal.radiansFromXtoB[0] = 3 * kPi / 4;
  oisCal.radiansFromXtoB[1] = 5 * kPi / 4;
  micronsToBScaled[0] = oisCal.micronsToB[0];
  micronsToBScaled[1] = oisCal.micronsToB[1];
  MatricesFromCalibration(256);
  // The base copies are taken after the matrices are computed, because the position-dependent
  // gains of modules 0x18 and 0x24 are worked out from them.
  std::copy(std::begin(hallToPosition), std::end(hallToPosition), hallToPositionBase);
  std::copy(std::begin(driveToPosition), std::end(driveToPosition), driveToPositionBase);
  // A failed bring-up is only logged; the object is still constructed and IsAttached still returns
  // it.
  if (const int status = Reset(); status != 0) {
    VRM_ERROR("%s: Init failed\n", Name());
  }
  SetEFLTemperatureCoe(1.07f);
}

// In power state 1 nothing is sent. Otherwise the focus current is taken to zero while the chip is
// still in its working state, and only then is the state changed.
CAutoFocusAD5843::~CAutoFocusAD5843() {
  if (PowerStateGet() != 1) {
    if (focusEnabled != 0 && currentDac != kZeroCurrentDac) {
      sendBiDirPosition(kZeroCurrentDac);
      currentDac = kZeroCurrentDac;
    }
    PowerStateSet(1);
  }
}

// Bring-up.

int CAutoFocusAD5843::Reset() {
  // The reset command goes out in a send of its own, ahead of the revision read. A revision of 0
  // skips the control word, the biases and the set-up tables, but the Hall trims below are still
  // written.
  Queue(kControlRegister, kResetCommand);
  Send();
  RegisterRead(reg::kRevision, &revision);
  if (revision != 0) {
    ControlRegSet();
    Queue(reg::kOisBias, oisBiasValue);
    Queue(reg::kApsBias, apsBiasValue);
    Queue(reg::kAfeGain, afeGainValue);
    // The AFE offset has no value of its own until a focus record gives one.
    if (afeOffsetValue != 0) {
      Queue(reg::kAfeOffset, afeOffsetValue);
    }
    Queue(reg::kArc, arcValue);
    Send();
    for (const auto& [r, value] : kSetupFirst) {
      Queue(r, value);
    }
    Send();
    vrm::os::TaskDelay(2);
    for (const auto& [r, value] : kSetupSecond) {
      Queue(r, value);
    }
    Send();
  } else {
    vrm::CLogger::Print(kDeprecated);
  }
  // This has to follow the set-up table, which puts 0x8080 in the same register. Each trim is cut
  // to its low byte, so a Y trim of -2 and an X trim of 3 give 0xFE03.
  Queue(reg::kHallTrim, static_cast<uint16_t>((oisCal.hallOffsetTrim[1] & 0xFF) << 8 |
                                              (oisCal.hallOffsetTrim[0] & 0xFF)));
  uint32_t status = Send();
  vrm::os::TaskDelay(1);
  // ControlRegSet has put the last focus code back in the drive register; with focus not enabled
  // the lens is moved to the fixed DAC instead.
  if (focusEnabled == 0) {
    sendBiDirPosition(fixedDac);
  }
  // Each mask drops the bits of one bias that is off: 0x0110 for focus, 0x00A0 for stabilisation.
  // With both off, keep becomes 0x1E4F. The rewrite's status then replaces that of the trim write.
  if (oisBiasOn == 0 || apsBiasOn == 0) {
    uint16_t keep = 0xFFFF;
    if (apsBiasOn == 0) {
      keep &= 0x1EEF;
    }
    if (oisBiasOn == 0) {
      keep &= 0x1F5F;
    }
    status = ControlRewrite(keep, 0);
  }
  // Until gravity is seen again, ApsGetBzNearEndStop goes by its faceUp argument instead of a
  // measured value.
  gravitySeen = 0;
  thermalCheckCount = 0;
  return static_cast<int>(status);
}

// The thermal choice adds bit 9. From 0x05BF, focus bias off gives 0x04AF, stabilisation bias off
// gives 0x051F, and both off give 0x040F.
uint16_t CAutoFocusAD5843::ControlWord() const {
  const bool thermal =
      apsCal.cameraModule == 0x19 && apsCal.cameraVersion == 0x11 && thermalShutdownEnabled != 0;
  uint16_t word = thermal ? 0x07BF : 0x05BF;
  if (apsBiasOn == 0) {
    word &= 0x06AF;
  }
  if (oisBiasOn == 0) {
    word &= 0xFF1F;
  }
  return word;
}

int CAutoFocusAD5843::ControlRegSet() {
  // Mode and code share one register, so neither can be written without the other. Mode 2 with
  // code -5 gives 0x1000 | 0x7FB = 0x17FB. The three drive words are sent before the control word.
  Queue(reg::kFocusDrive, static_cast<uint16_t>(afPwmMode << 11 | (lastFocusCode & 0x7FF)));
  Queue(reg::kDriveX, static_cast<uint16_t>((oisPwmMode & 3) << 11 | (rawDriveX & 0x7FF)));
  Queue(reg::kDriveY, static_cast<uint16_t>(rawDriveY & 0x7FF));
  Send();
  Put(kControlRegister, ControlWord());
  vrm::CLogger::Print("%s: %s Sending control reg\n", Name(), "ControlRegSet");
  return 0;
}

// A record that is still all zero, as after construction, fails the module test and gets 0x4F03.
int CAutoFocusAD5843::Start() {
  const sApsCalData& r = apsCal;
  const bool plant = (r.cameraModule == 0x17 || r.cameraModule == 0x18) &&
                     r.integratorPlantCode == 2 && r.cameraBuild == 0x50;
  Queue(reg::kStart, plant ? 0x0703 : 0x4F03);
  return static_cast<int>(Send());
}

int CAutoFocusAD5843::GetThermalShutdownStatus(sAFTSDDetectionVar* var) {
  if (apsCal.cameraModule != 0x19 || apsCal.cameraVersion != 0x11) {
    return 0;
  }
  // The counter starts at 0 and rises once a call, so the 22nd call finds 21, reads, and sets it
  // back to 0. A read that the detection values cause earlier does not restart the count.
  bool read = thermalCheckCount >= 21;
  if (var != nullptr) {
    // Without detection values only the counter can cause a read. With them, a step from 25 to 70
    // degrees reads at once, since 45 is above 40.
    const bool still = std::equal(std::begin(var->values), std::end(var->values), var->previous);
    read = read || still || std::fabs(var->temperature - var->previousTemperature) > 40 ||
           var->temperature > 120;
  }
  int shutdown = 0;
  bool failed = false;
  if (read) {
    uint16_t value = 0;
    if (RegisterRead(reg::kStatus, &value) == 0) {
      shutdown = (value >> 6) & 1;
    } else {
      VRM_ERROR("%s: %s status read failed\n", Name(), "GetThermalShutdownStatus");
      failed = true;
    }
  }
  thermalCheckCount = thermalCheckCount <= 20 ? static_cast<uint16_t>(thermalCheckCount + 1) : 0;
  // A failed read reports no shutdown, and the next call reads again.
  if (failed) {
    thermalCheckCount = 21;
  }
  return shutdown;
}

// The field is 12 bits: the low nibble of byte 7, then byte 8. A nibble of 6 with 0xBA gives 1722,
// and (1722 - 1579) / 5.713 is about 25 degrees. The frame already held is used; nothing is read
// here.
float CAutoFocusAD5843::GetLensTemperture() {
  const uint32_t t = (statusFrame[7] & 0x0Fu) << 8 | statusFrame[8];
  return (static_cast<float>(t) - 1579) / 5.713f;
}

void CAutoFocusAD5843::SetPWM(int8_t oisMode, int8_t afMode) {
  oisPwmMode = static_cast<uint16_t>(oisMode & 3);
  afPwmMode = static_cast<uint16_t>(afMode & 3);
  // The last focus code is written again because the focus mode lies in the same register as the
  // code. The X drive word after it carries the stabilisation mode for the same reason.
  ApsSetRawActuatorValue(lastFocusCode);
  Queue(reg::kDriveX, static_cast<uint16_t>(oisPwmMode << 11 | (rawDriveX & 0x7FF)));
  Send();
}

// The focus drive.

uint32_t CAutoFocusAD5843::sendBiDirPosition(uint16_t dac) {
  const int16_t code = ClampCode(int32_t{dac} - kZeroCurrentDac);
  const uint16_t previousArc = arcValue;
  // The ringing control is chosen from the step between the old and the new code, so this must
  // come before lastFocusCode is overwritten. A changed value is queued ahead of the drive and
  // goes out in the same send.
  const uint16_t arc = UpdateARCControl(lastFocusCode, code, arcValue);
  if (arc != arcValue) {
    arcValue = arc;
    Queue(reg::kArc, arc);
  }
  Queue(reg::kFocusDrive, static_cast<uint16_t>(afPwmMode << 11 | (code & 0x7FF)));
  lastFocusCode = code;
  const uint32_t status = Send();
  if (status != 0) {
    // The ringing-control value is kept only once the chip has it, so that the next step sends
    // it again.
    arcValue = previousArc;
  }
  return status;
}

// The status frame.

void CAutoFocusAD5843::HallDecode(int16_t* x, int16_t* y) const {
  int16_t a = 0;
  int16_t b = 0;
  FramePairDecode(0, &a, &b);
  // The raw pair is turned to the module's axes. A pair of (100, -20) becomes (-20, -100) for 0x17
  // and 0x23, (-100, -20) for 0x18 and 0x24, and stays as it is for the others.
  switch (apsCal.cameraModule) {
    case 0x17:
    case 0x23:
      *x = b;
      *y = static_cast<int16_t>(-a);
      break;
    case 0x18:
    case 0x24:
      *x = static_cast<int16_t>(-a);
      *y = b;
      break;
    default:
      *x = a;
      *y = b;
  }
}

int CAutoFocusAD5843::OisGetRawSensorMeasurement(int16_t* x, int16_t* y, bool readNow,
                                                 int16_t* focus1, int16_t* focus2) {
  // Without readNow the values come from the frame of the last refresh. The stored temperature is
  // updated from the sensor getter in either case.
  if (readNow) {
    StatusFrameRefresh();
  }
  HallDecode(x, y);
  if (focus1 != nullptr && focus2 != nullptr) {
    FramePairDecode(3, focus1, focus2);
  }
  oisTemperature = base::SaturatingCast<int16_t>(SensorTemperatureGet());
  return 0;
}

}  // namespace irisk
