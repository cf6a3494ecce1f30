// The projector module's data: the emitter's one-time-programmed limits and serial number, the
// module's description for the capture filters, the host's calibration and serial-number blocks,
// the companion chips' data, and the debug commands with the register dumps.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "irisk/abi/projector_module.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/strobes/CJubo.h"
#include "irisk/drivers/strobes/CKelva.h"
#include "irisk/drivers/strobes/CStrobeFenn.h"
#include "irisk/drivers/strobes/fenn_registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace fenn;
using vrm::kDebugLevelError;

namespace {

constexpr uint32_t kOtpMainBytes = 64;
constexpr uint32_t kNvmShift = 16;  // the host's view of the image starts at its 17th byte
constexpr uint32_t kSerialBlockBytes = 15;
constexpr char kFixedCalibrationTag[4] = {'J', 'Y', 'K', 'Y'};
constexpr uint32_t kFixedCalPulseWidth = 2500;
constexpr uint32_t kFixedCalIout2 = 1754000;  // µA

const char* ModuleName(uint8_t variant) { return (variant & 1) != 0 ? "PELKO" : "WIRREL"; }

}  // namespace

// ---- The emitter's OTP

void CStrobeFenn::GetOTPVersion() {
  const bool empty =
      std::all_of(std::begin(otp_), std::end(otp_), [](uint8_t b) { return b == 0; });
  if (!empty) {
    return;
  }
  OneByteUpdateQueue(kOtpPage, 1);
  const bool read = ReadRegisters(kOtpWindow, otp_, kOtpMainBytes) == 0 &&
                    ReadRegisters(kOtpTail, otp_ + kOtpMainBytes, sizeof otp_ - kOtpMainBytes) == 0;
  OneByteUpdateQueue(kOtpPage, 0);
  if (!read) {
    // Left empty, the image is read again next time; until then the limits are those of an empty
    // image, not whatever part of it arrived.
    std::memset(otp_, 0, sizeof otp_);
    VRM_LOG_ERROR("%s: OTP read failed\n", Name());
  }
  LimitsFromOtp();
  vrm::CLogger::Print("FENN - SN: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", serial_[0],
                      serial_[1], serial_[2], serial_[3], serial_[4], serial_[5], serial_[6],
                      serial_[7], serial_[8], serial_[9]);
}

void CStrobeFenn::LimitsFromOtp() {
  // Each limit is an 8-bit step count spread over two bytes' nibbles.
  const auto steps = [this](int low) {
    return static_cast<uint32_t>((otp_[low + 1] & 0x0F) << 4 | otp_[low] >> 4);
  };
  const auto mainMax = [](uint32_t m) { return m < 41 ? 395 : (m * 9860 + 990) / 1000; };
  otpMax_[0] = mainMax(steps(53));
  otpMax_[1] = mainMax(steps(54));
  // A count below 10 would make the limit negative: no current is allowed then, not every one.
  const int64_t flood = (int64_t{steps(55)} * 8297 - 81980) / 1000;
  otpMax_[2] = flood > 0 ? static_cast<uint32_t>(flood) : 0;
  std::copy(std::begin(otpMax_), std::end(otpMax_), std::begin(maxCurrent_));
  serial_[0] = otp_[11];
  serial_[1] = static_cast<uint8_t>((otp_[24] & 0x3F) | (otp_[10] & 0xC0));
  for (int i = 0; i < 8; ++i) {
    serial_[2 + i] = otp_[23 - i];
  }
}

uint32_t CStrobeFenn::HardwareVersionGet() const {
  if (kelva_ == nullptr) {
    return 0;
  }
  const uint32_t family = (identity_ >> 16) == projector::fenn::kDevIdCurrent ? 0x200 : 0x100;
  return (otp_[63] & 0x3Fu) | family;
}

int CStrobeFenn::GetProjectorSpec(ProjectorSpec* spec) {
  if (spec == nullptr) {
    return 0;
  }
  *spec = {};
  const uint32_t version = HardwareVersionGet();
  kelvaBuild_ = kelva_ != nullptr ? kelva_->GetBrimselBuild() : 255;
  // The module's type follows from its version, pulse width and build.
  uint32_t type = 0;
  if (version == 0x102 && calPulseWidth_ == 3600) {
    type = kelvaBuild_ == 80 ? 1 : kelvaBuild_ == 81 ? 2 : 0;
  } else if (version == 0x103) {
    type = kelvaBuild_ == 83 && calPulseWidth_ == 7500   ? 4
           : kelvaBuild_ == 81 && calPulseWidth_ == 3600 ? 3
                                                         : 0;
  } else if (version == 0x104) {
    type = kelvaBuild_ == 66 && calPulseWidth_ == 9000 ? 6 : 0;
  } else if (version >= 0x201 && version <= 0x203) {
    type = 7;
  }
  // The type in the low half-word, the version in the high one.
  spec->kind = version << 16 | type;
  spec->defaultCurrent[0] = maxCurrent_[0];
  spec->defaultCurrent[1] = maxCurrent_[1];
  spec->defaultCurrent[2] = maxCurrent_[2];
  spec->maxCurrent[2] = (calIout2_ + 990) / 1000;
  spec->minExposureUs = specConstants_[0];
  spec->floodPulseThreshold = specConstants_[1];
  spec->minFloodSpacing = specConstants_[2];
  spec->maxFloodFrames = specConstants_[3];
  spec->further[1] = specConstants_[4];
  spec->further[2] = specConstants_[5];
  spec->further[0] = specConstants_[6];
  spec->floodPulseWidth = calPulseWidth_;
  spec->further[3] = kelvaBuild_;
  return 0;
}

// ---- Module data

uint32_t CStrobeFenn::NVMDataGet(eProjectorComponent component, uint32_t offset, uint8_t* buffer,
                                 uint32_t length) {
  if (buffer == nullptr) {
    return 0;
  }
  const uint8_t* image = nullptr;
  uint32_t size = 0;
  uint32_t shift = 0;
  if (component == 0) {
    image = otp_;
    size = kOtpMainBytes;
    shift = kNvmShift;
  } else if (component == 1 && kelva_ != nullptr) {
    image = kelva_->OTPDataGet(&size);
  }
  // The tail of the image from `offset`, when the caller's room reaches the end; nothing from past
  // the end.
  if (image == nullptr || offset >= size || uint64_t{offset} + length < size) {
    return 0;
  }
  const uint32_t count = size - offset;
  std::memcpy(buffer, image + shift + offset, count);
  return count;
}

int CStrobeFenn::GetSerialNumberString(char* buffer, uint32_t size) {
  if (buffer == nullptr || kelva_ == nullptr) {
    return 1;
  }
  uint32_t length = 0;
  const char* serial = kelva_->GetBrimselSN(&length);
  if (serial == nullptr || length > size) {
    return 1;
  }
  std::memcpy(buffer, serial, length);
  return 0;
}

int CStrobeFenn::ChangeOTPPage(uint32_t page) {
  if (page > 1) {
    if (DbgLevel() >= kDebugLevelError) {
      vrm::CLogger::Print("OTP page %u is out of range [0:1].\n", page);
    }
    return 1;
  }
  OneByteUpdateQueue(kOtpPage, static_cast<uint8_t>(page));
  return 0;
}

int CStrobeFenn::EnableTestMode(bool on) {
  OneByteUpdateQueue(kTestAccess, on ? projector::fenn::kTestModeCode : 0);
  return 0;
}

void CStrobeFenn::ReloadStrobeSN() {
  if (kelva_ != nullptr) {
    kelva_->GetOTPMap(true);
  }
}

void CStrobeFenn::SetBrimselParams(uint8_t* data, uint32_t length) {
  if (kelva_ != nullptr) {
    kelva_->SetBrimselParams(data, length);
  }
}

void CStrobeFenn::SetWirrelSN(uint8_t* serial, uint32_t length) {
  if (serial == nullptr || length < kSerialBlockBytes) {
    VRM_LOG_ERROR("%s: serial number of %u bytes refused\n", Name(), length);
    return;
  }
  if (std::memcmp(serial + 11, kFixedCalibrationTag, sizeof kFixedCalibrationTag) == 0) {
    variant_ |= 1;
    calPulseWidth_ = kFixedCalPulseWidth;
    calIout2_ = kFixedCalIout2;
  }
  vrm::CLogger::Print("%s SN: %.*s, cal current %d uA pw %d uS\n", ModuleName(variant_),
                      static_cast<int>(length), reinterpret_cast<const char*>(serial), calIout2_,
                      calPulseWidth_);
}

void CStrobeFenn::SetCalCurrents(uint32_t* values) {
  if (values != nullptr && values[2] != 0 && (variant_ & 1) == 0) {
    calIout2_ = values[2] * 25;
  }
  vrm::CLogger::Print("update %s: cur %d pw %d\n", ModuleName(variant_), calIout2_, calPulseWidth_);
}

void CStrobeFenn::SetDebugEntry(uint32_t value) {
  vrm::CLogger::Print("B0 %s\n", "SetDebugEntry");
  if (value == 0) {
    return;
  }
  OneByteUpdateQueue(kTestAccess, projector::fenn::kTestModeCode);
  OneByteUpdateQueue(kOtpPage, 1);
  // The image goes back to 0xB0-0xFF in groups of up to four bytes, the test-bank switch skipped.
  uint32_t reg = kOtpWindow;
  while (reg <= 0xFF) {
    if (reg == kTestBank) {
      ++reg;
      continue;
    }
    uint32_t end = std::min<uint32_t>(reg + 4, 0x100);
    if (reg < kTestBank && end > kTestBank) {
      end = kTestBank;
    }
    uint8_t bytes[4] = {};
    for (uint32_t r = reg; r < end; ++r) {
      bytes[r - reg] = otp_[r < kOtpTail ? r - kOtpWindow : kOtpMainBytes + (r - kOtpTail)];
    }
    if (CSMBusController* bus = Bus(); bus != nullptr) {
      const auto at = static_cast<uint8_t>(reg);
      bus->Write(kAddress, &at, 1, bytes, end - reg, kTimeout);
    }
    vrm::os::TaskDelay(1);
    reg = end;
  }
  OneByteUpdateQueue(kOtpPage, 0);
  debugEntry_ = value;
}

// ---- Dumps

void CStrobeFenn::RegDump(const char* title, const uint32_t* list) {
  vrm::CLogger::Print("B0 %s\n", "RegDump");
  if (title != nullptr) {
    vrm::CLogger::Print("FENN B0 - %s\n", title);
  }
  const bool paced = (flags_ & kFlagScriptRunning) != 0;
  if (list != nullptr) {
    for (int i = 0; list[i] <= 0xFF; ++i) {
      uint8_t value = 0;
      ReadRegisters(static_cast<uint8_t>(list[i]), &value, 1);
      vrm::CLogger::Print("FENN -  %02x: %02x\n", list[i], value);
      if (paced) {
        vrm::os::TaskDelay(1);
      }
    }
    return;
  }
  for (uint32_t reg = 0; reg <= 0xFF; reg += 4) {
    uint8_t values[4] = {};
    ReadRegisters(static_cast<uint8_t>(reg), values, sizeof values);
    vrm::CLogger::Print("FENN -  %02x: %02x %02x %02x %02x\n", reg, values[0], values[1], values[2],
                        values[3]);
    if (paced) {
      vrm::os::TaskDelay(1);
    }
  }
}

}  // namespace irisk
