// The IMX590's calibration memory and calibration data, the DNL built-in self test, the register
// dump to a host file, and the special-function entry of the debug and self-test tools.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "irisk/drivers/sensors/imx590_lists.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace imx590;

constexpr uint16_t kRegEcc = 0x3300;
constexpr uint16_t kRegPageControl = 0x3200;
constexpr uint16_t kRegPageStatus = 0x3201;
constexpr uint16_t kRegPageNumber = 0x3202;
constexpr uint16_t kRegPageData = 0x3204;
constexpr uint32_t kPageBytes = 64;
constexpr uint32_t kWordBytes = 4;
constexpr uint8_t kEccOn = 0x29;
constexpr uint8_t kEccOff = 0x21;

constexpr uint16_t kRegCapture = 0x4004;
constexpr uint16_t kRegStandbyRelease = 0x5EC3;
constexpr uint16_t kRegSoftwareReset = 0x0103;
constexpr uint16_t kRegDnlFrameByte = 0x0951;
constexpr uint16_t kBankWindow = 0x0300;

constexpr uint32_t kDumpTag = 0x4D495343;
constexpr uint32_t kDumpReads = 1076;
constexpr uint32_t kDumpReadBytes = 59;
constexpr uint32_t kDumpLastBytes = 55;
constexpr const char* kDumpName = "EskanRegs.bin";
constexpr int kDumpSettleTicks = 200;

/// Calibration-image offsets.
constexpr uint32_t kLayoutVersionAt = 4;
constexpr uint32_t kNewLayoutAbove = 63;
constexpr uint32_t kHpAt = 0x149;  // hp0, hp1, hp2
constexpr uint32_t kLowTransitionAt = 0x155;
constexpr uint32_t kLpAt = 0x156;  // p0, p1, p2 of the old layout
constexpr uint32_t kOldVersionAt = 0x17E;
constexpr uint32_t kVbdDieAt = 0xA78;
constexpr uint32_t kNewPAt = 0xA7E;  // p0, p1, p2 of the new layout
constexpr uint32_t kNewVersionAt = 0xA8A;
constexpr uint32_t kVbdVsetAt = 0x3BFD;
constexpr uint8_t kScaleVendor = 0x34;

constexpr float kP0Low = 17.0f;
constexpr float kP0High = 23.0f;
constexpr float kP0Default = 19.0f;
constexpr float kP1Low = 0.005f;
constexpr float kP1High = 0.1f;
constexpr float kP1Default = 0.025f;
constexpr float kBadVersionOffset = 0.6f;
constexpr uint8_t kBadVersionMax = 20;
constexpr uint16_t kVsetDefault = 512;
constexpr uint16_t kDieDefault = 0x3B00;

constexpr uint32_t kDnlFrameHeader = 4;  // a frame record's zero bytes before the image

/// A bit field's place in a frame list: the entry's index, or -1.
int FieldIndex(const uint16_t* list, uint16_t reg, uint16_t width, uint16_t shift) {
  for (uint32_t i = 0; i < kBistFrameEntries; ++i) {
    const uint16_t* entry = list + 4 * i;
    if (entry[0] == reg && entry[1] == width && entry[2] == shift) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

// The sensor's own calibration memory.

void CImageSensorIMX590::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
  if (IsExternalNVMDataLoaded(offset, size) || nvmLoaded != 0) {
    return;
  }
  // Only what the copy holds is read.
  if (offset >= nvmSize) {
    return;
  }
  size = std::min(size, nvmSize - offset);
  uint32_t argument = 0;
  if (vrm::CEnvironment::instance != nullptr) {
    vrm::CEnvironment::instance->BootArg(0, &argument);
  }
  Write8(kRegEcc, (argument & 3) != 0 ? kEccOn : kEccOff);
  auto* copy = static_cast<uint8_t*>(nvmData);
  const auto pageSelect = [&](uint32_t page) {
    Write8(kRegPageNumber, static_cast<uint8_t>(page));
    Write8(kRegPageControl, 1);
    for (int poll = 0; poll < kPagePolls; ++poll) {
      if ((ReadOneByte(kRegPageStatus) & 1) != 0) {
        return true;
      }
      vrm::os::TaskDelay(1);
    }
    VRM_ERROR("IMX590: calibration page %u not ready\n", page);
    return false;
  };
  if (offset == 0 && size % kPageBytes == 0) {
    for (uint32_t page = 0; page < size / kPageBytes; ++page) {
      if (!pageSelect(page)) {
        return;
      }
      ReadBytes(kRegPageData, copy + page * kPageBytes, kPageBytes);
    }
  } else {
    const uint32_t end = offset + size;
    for (uint32_t at = offset; at < end;) {
      if ((at == offset || at % kPageBytes == 0) && !pageSelect(at / kPageBytes)) {
        return;
      }
      // A word that would cross the page or the end stops there.
      const uint32_t inPage = at % kPageBytes;
      const uint32_t count = std::min({kWordBytes, kPageBytes - inPage, end - at});
      ReadBytes(static_cast<uint16_t>(kRegPageData + inPage), copy + at, count);
      at += count;
    }
  }
  nvmLoaded = size == nvmSize ? 1 : 0;
}

// The attached calibration image.

int CImageSensorIMX590::TofSetExternalNVM(void* image) {
  return TofSetExternalNVM(image, image == nvmData ? nvmSize : 0);
}

int CImageSensorIMX590::TofSetExternalNVM(void* image, uint32_t size) {
  externalNvm = image;
  externalNvmSize = image != nullptr ? size : 0;
  if (chipRevision == kES1) {
    vrm::CLogger::Print("IMX590ES1 C%02X%02X EEPROM=%02X\n", Cal(4), Cal(5), Cal(0));
  } else if (Cal(kLayoutVersionAt) > kNewLayoutAbove) {
    vrm::CLogger::Print(
        "IMX590 C%02X%02X EEPROM=%02X Proj=%02X,%02X,%02X Ven=%02X,%02X,%02X,%02X,%02X,%02X "
        "CAL=%02X,%02X,%02X,%02X,%02X,%02X\n",
        Cal(4), Cal(5), Cal(0), Cal(1), Cal(2), Cal(3), Cal(8), Cal(9), Cal(7), Cal(11), Cal(12),
        Cal(13), Cal(0xA8A), Cal(0xA8B), Cal(0xA8C), Cal(0xA8D), Cal(0xAA7), Cal(0xAA8));
  } else {
    vrm::CLogger::Print(
        "IMX590 C%02X%02X EEPROM=%02X Proj=%02X,%02X,%02X Ven=%02X,%02X,%02X,%02X,%02X,%02X "
        "CAL=%02X,%02X,%02X,%02X,%02X\n",
        Cal(4), Cal(5), Cal(0), Cal(1), Cal(2), Cal(3), Cal(8), Cal(9), Cal(7), Cal(11), Cal(12),
        Cal(13), Cal(0x17E), Cal(0x12A9), Cal(0x12A8), Cal(0x182), Cal(0x12A7));
  }
  return 0;
}

uint8_t CImageSensorIMX590::Cal(uint32_t offset) const {
  return externalNvm != nullptr && offset < externalNvmSize
             ? static_cast<const uint8_t*>(externalNvm)[offset]
             : 0xFF;
}

float CImageSensorIMX590::CalFloat(uint32_t offset) const {
  const uint32_t bits = uint32_t{Cal(offset)} | uint32_t{Cal(offset + 1)} << 8 |
                        uint32_t{Cal(offset + 2)} << 16 | uint32_t{Cal(offset + 3)} << 24;
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint16_t CImageSensorIMX590::CalWord(uint32_t offset) const {
  return static_cast<uint16_t>(Cal(offset) << 8 | Cal(offset + 1));
}

void CImageSensorIMX590::CalDataDefaults(sTofCalData* out, bool p2Too) const {
  float* p = out->coefficientsCold;
  // Written as "not inside" so that a NaN of an erased memory takes the default too.
  if (!(p[0] >= kP0Low && p[0] <= kP0High)) {
    p[0] = kP0Default;
    vrm::CLogger::Print("vbd_coeff_p0: NVM not programmed, using default: %f\n",
                        static_cast<double>(p[0]));
  }
  if (!(p[1] >= kP1Low && p[1] <= kP1High)) {
    p[1] = kP1Default;
    vrm::CLogger::Print("vbd_coeff_p1: NVM not programmed, using default: %f\n",
                        static_cast<double>(p[1]));
  }
  if (p2Too && p[2] != 0.0f) {
    p[2] = 0.0f;
    vrm::CLogger::Print("vbd_coeff_p2: NVM not programmed, using default: %f\n",
                        static_cast<double>(p[2]));
  }
}

int CImageSensorIMX590::TofCalDataGet(sTofCalData* out) {
  std::memset(out, 0, sizeof *out);
  out->intensityScale = 1.0f;
  out->nvmVersion = Cal(0) & 0xF;
  out->version = Cal(kLayoutVersionAt);
  const bool newLayout = out->version > kNewLayoutAbove;
  float* hp = out->coefficientsHot;
  float* p = out->coefficientsCold;
  // An image too short for the coefficients that its version bytes select gives the defaults.
  bool pastImage = false;
  const auto oldCoefficients = [&] {
    pastImage = kLpAt + 12 > externalNvmSize;
    for (int i = 0; i < 3; ++i) {
      hp[i] = CalFloat(kHpAt + 4 * i);
      p[i] = CalFloat(kLpAt + 4 * i);
    }
    out->threshold = Cal(kLowTransitionAt);
  };
  const auto newCoefficients = [&] {
    pastImage = kNewPAt + 12 > externalNvmSize;
    for (int i = 0; i < 3; ++i) {
      p[i] = CalFloat(kNewPAt + 4 * i);
    }
    out->threshold = 255;
  };
  if (chipRevision == kES3) {
    vrm::CLogger::Print("VBD L-H coefficient version: %d\n", Cal(kOldVersionAt));
    oldCoefficients();
    vrm::CLogger::Print(
        "VBD L coefficient values from NVM: low-trans=%hhu, lp0=%f, lp1=%f, lp2=%f\n",
        out->threshold, static_cast<double>(p[0]), static_cast<double>(p[1]),
        static_cast<double>(p[2]));
    vrm::CLogger::Print("VBD H coefficient values from NVM: hp0=%f, hp1=%f, hp2=%f\n",
                        static_cast<double>(hp[0]), static_cast<double>(hp[1]),
                        static_cast<double>(hp[2]));
    CalDataDefaults(out, false);
    return 0;
  }
  if (chipRevision != kES1 && newLayout) {
    const uint8_t version = Cal(kNewVersionAt);
    vrm::CLogger::Print("VBD coefficient version: %d\n", version);
    newCoefficients();
    if (version <= kBadVersionMax) {
      vrm::CLogger::Print("Bad VBD coefficient version! Applying 0.6v offset...\n");
      p[0] += kBadVersionOffset;
    }
    if (Cal(8) == kScaleVendor) {
      out->intensityScale = 1.25f;
    }
  } else if (chipRevision != kES1) {
    vrm::CLogger::Print("VBD coefficient version: %d\n", Cal(kOldVersionAt));
    oldCoefficients();
  } else {
    vrm::CLogger::Print("VBD NVM version: %d\n", out->nvmVersion);
    if (out->nvmVersion >= 8) {
      newCoefficients();
    } else {
      vrm::CLogger::Print("VBD-VSET value from NVM: %u\n", unsigned{CalWord(kVbdVsetAt)});
      out->vsetCode = kVsetDefault;
      vrm::CLogger::Print("VBD-VSET: Illegal value or NVM not programmed, using default: %u\n",
                          unsigned{out->vsetCode});
      vrm::CLogger::Print("VBD-DIE value from NVM: 0x%x\n", unsigned{CalWord(kVbdDieAt)});
      out->vspadCode = kDieDefault;
      vrm::CLogger::Print("VBD-DIE: NVM not programmed, using default: 0x%x\n",
                          unsigned{out->vspadCode});
    }
  }
  if (out->nvmVersion <= 7 && newLayout && !pastImage) {
    return 0;
  }
  vrm::CLogger::Print("VBD coefficient values from NVM: p0=%f, p1=%f, p2=%f\n",
                      static_cast<double>(p[0]), static_cast<double>(p[1]),
                      static_cast<double>(p[2]));
  CalDataDefaults(out, true);
  return 0;
}

// The self test.

void CImageSensorIMX590::sendSensorBistConfig(uint32_t count, const uint16_t* entries) {
  constexpr uint32_t kBurstBytes = 58;
  CSMBusController* bus = Bus();
  uint8_t burst[kBurstBytes];
  uint32_t length = 0;
  uint16_t first = 0;
  const auto flush = [&] {
    if (length == 0) {
      return;
    }
    const uint8_t sub[2] = {static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first)};
    if (bus != nullptr) {
      bus->Write(deviceAddress, sub, 2, burst, length, CIOController::kDefaultTimeout);
    }
    // As the base's bursts are logged: the register and the first two bytes, first byte lowest.
    EventLog(kEvtI2CWrite, uint64_t{sub[0]} | uint64_t{sub[1]} << 8,
             static_cast<uint32_t>(burst[0] | (length > 1 ? burst[1] << 8 : 0)));
    length = 0;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t* entry = entries + 4 * i;
    const uint16_t reg = entry[0];
    const uint16_t width = entry[1];
    const uint16_t shift = entry[2];
    uint8_t byte = static_cast<uint8_t>(entry[3]);
    if (width <= 7) {
      // The field's bits: width ones from `shift`, taken in 8 bits.
      const uint8_t mask = static_cast<uint8_t>(((1u << width) - 1u) << shift);
      flush();
      byte = static_cast<uint8_t>((ReadOneByte(reg) & ~mask) | ((entry[3] << shift) & mask));
    }
    if (length != 0 && (reg != first + length || length == kBurstBytes)) {
      flush();
    }
    if (length == 0) {
      first = reg;
    }
    burst[length++] = byte;
  }
  flush();
}

void CImageSensorIMX590::DnlFrameBuild(uint32_t frame) {
  const uint16_t* list = state.bistFrameList[frame];
  uint8_t* record = state._dnlFrameConfig[frame];
  const auto field = [&](uint16_t reg, uint16_t width, uint16_t shift = 0) -> uint16_t {
    const int i = FieldIndex(list, reg, width, shift);
    if (i < 0) {
      return 0;
    }
    const uint16_t bits = width > 7 ? 8 : width;
    return static_cast<uint16_t>(list[4 * i + 3] & ((1u << bits) - 1u));
  };
  const auto at = [&](uint16_t reg) -> uint8_t& {
    return record[kDnlFrameHeader + reg - kBankWindow];
  };
  at(0x0300) = static_cast<uint8_t>(field(0x0300, 8));
  at(0x0301) = static_cast<uint8_t>(field(0x0301, 8));
  // Four arrays of 144 big-endian words, each array one 12-bit value throughout.
  for (uint16_t array = 0; array < 4; ++array) {
    const uint16_t high = static_cast<uint16_t>(0xD2A8 + 2 * array);
    const uint16_t value = static_cast<uint16_t>(field(high, 4) << 8 | field(high + 1, 8));
    const uint16_t start = static_cast<uint16_t>(0x04B6 + array * 288);
    for (uint16_t i = 0; i < 144; ++i) {
      at(start + 2 * i) = static_cast<uint8_t>(value >> 8);
      at(start + 2 * i + 1) = static_cast<uint8_t>(value);
    }
  }
  at(0x0939) = static_cast<uint8_t>(field(0x0939, 6));
  at(0x093A) = static_cast<uint8_t>(field(0x093A, 8));
  at(0x093B) = static_cast<uint8_t>(field(0x093B, 8));
  at(0x093D) = static_cast<uint8_t>(field(0x093D, 6));
  at(0x093E) = static_cast<uint8_t>(field(0x093E, 8));
  at(0x093F) = static_cast<uint8_t>(field(0x093F, 8));
  at(0x094E) = static_cast<uint8_t>(field(0x094E, 2));
  at(0x094F) = static_cast<uint8_t>(field(0x094F, 8));
  at(0x0950) = static_cast<uint8_t>(field(0x0950, 4, 4) << 4 | field(0x0950, 4, 0));
  at(0x0952) = static_cast<uint8_t>(field(0x0952, 5));
  at(0x0953) = static_cast<uint8_t>(field(0x0953, 5));
  at(0x0966) = static_cast<uint8_t>(field(0x0131, 8));
  at(0x09FB) = static_cast<uint8_t>(field(0x0064, 2));
  at(0x09FC) = static_cast<uint8_t>(field(0x0065, 8));
}

void CImageSensorIMX590::DnlSelfTest(int frameList) {
  // The patch row comes from the tools (special function 4): only the table's rows are taken.
  const uint16_t row = std::min<uint16_t>(state._dnlBistConfigIndex, kDnlPatchRows - 1);
  // The writable lists start as built, the first time a self test needs them.
  if (state.bistFrameListsBuilt == 0) {
    for (uint32_t frame = 0; frame < kBistFrames; ++frame) {
      std::memcpy(state.bistFrameList[frame], kBistFrameLists[frame].data(),
                  sizeof state.bistFrameList[frame]);
    }
    state.bistFrameListsBuilt = 1;
  }
  for (uint32_t frame = 0; frame < kBistFrames; ++frame) {
    uint16_t* list = state.bistFrameList[frame];
    for (const sBitField& patch : dnlPatchTable[row]) {
      const int i = FieldIndex(list, patch.reg, patch.width, patch.shift);
      if (i >= 0) {
        list[4 * i + 3] = patch.value;
      }
    }
  }
  std::memset(state._dnlFrameConfig, 0, sizeof state._dnlFrameConfig);
  for (uint32_t frame = 0; frame < kBistFrames; ++frame) {
    DnlFrameBuild(frame);
  }
  constexpr uint16_t kReset[][2] = {{kRegStandbyRelease, 0x00}, {kRegSoftwareReset, 0x01}};
  sendSensorConfig(std::size(kReset), &kReset[0][0]);
  vrm::os::TaskDelay(4);
  sendSensorBistConfig(kBitFieldAEntries, &kBitFieldListA[0].reg);
  vrm::os::TaskDelay(2);
  if (frameList >= 0) {
    sendSensorBistConfig(kBistFrameEntries, state.bistFrameList[frameList]);
  }
  bistMode = 1;
}

// The register dump.

int CImageSensorIMX590::TofRegisterDump() {
  vrm::CSharedMemory* memory = vrm::CSharedMemory::instance;
  auto* buffer = memory != nullptr
                     ? static_cast<uint8_t*>(memory->Malloc(kDumpBytes, kDumpTag, this))
                     : nullptr;
  if (buffer == nullptr) {
    return 1;
  }
  Write8(kRegCapture, 1);
  vrm::os::TaskDelay(kDumpSettleTicks);
  int result = 0;
  for (uint32_t i = 0; i <= kDumpReads && result == 0; ++i) {
    const uint32_t count = i < kDumpReads ? kDumpReadBytes : kDumpLastBytes;
    result = static_cast<int>(
        ReadBytes(static_cast<uint16_t>(i * kDumpReadBytes), buffer + i * kDumpReadBytes, count));
  }
  if (result == 0) {
    CDebugUtility* files = CDebugUtility::instance;
    char name[CDebugUtility::kNameBytes];
    std::strncpy(name, kDumpName, sizeof name);
    if (files == nullptr || !files->saveDataFile(name, sizeof name, buffer, kDumpBytes)) {
      VRM_ERROR("IMX590: %s not written\n", kDumpName);
      result = 1;
    }
  }
  memory->Free(buffer, kDumpTag);
  return result;
}

// The special functions.

uint64_t CImageSensorIMX590::SpecialFn(uint64_t code, uint64_t a, uint64_t b, uint64_t /*c*/) {
  switch (code) {
    case 0:
      if (a == 1) {
        syncMode = eImageSensorMultiSync{3};
      } else if (a == 0) {
        syncMode = eImageSensorMultiSync{4};
      }
      return 0;
    case 1:
      if (a == 1) {
        for (const sRegisterCheck& check : kRegisterCheckTable) {
          const uint8_t value = ReadOneByte(check.reg);
          vrm::CLogger::Print("Reg %02x%02x = %02x vs %02x -- %s\n", check.reg >> 8,
                              check.reg & 0xFF, value, check.expected,
                              value == check.expected ? "match" : "mismatch");
        }
      } else if (a == 0) {
        TofRegisterDump();
      }
      return 0;
    case 2:
      if (a == 2) {
        vrm::CLogger::Print("IM590 VBD Stats: Val=%f Num=%lld\n", static_cast<double>(vbdMean),
                            static_cast<long long>(vbdSampleCount));
        return static_cast<uint64_t>(base::SaturatingCast<int64_t>(vbdMean));
      }
      if (a == 1 && vbdSampleCount != 0) {
        vbdMean += (static_cast<float>(b) - vbdMean) / static_cast<float>(vbdSampleCount);
        ++vbdSampleCount;
      } else if (a == 0) {
        vbdMean = 0.0f;
        vbdSampleCount = 1;
      }
      return 0;
    case 3:
      // Writes the caller's bit-field list: only a list that is there, of a bounded length.
      if (b != 0 && a <= kBistFrameEntries) {
        sendSensorBistConfig(static_cast<uint32_t>(a), reinterpret_cast<const uint16_t*>(b));
      }
      return 0;
    case 4:
      state._dnlBistConfigIndex = static_cast<uint16_t>(a);
      vrm::CLogger::Print("IMX590 DNL BIST Config index = %ul\n",
                          unsigned{state._dnlBistConfigIndex});
      return 0;
    case 5:
      if (a >= kBistFrames) {
        return 0;
      }
      state._dnlFrameConfig[a][kDnlFrameHeader + kRegDnlFrameByte - kBankWindow] =
          ReadOneByte(kRegDnlFrameByte);
      return base::ToAddress(state._dnlFrameConfig[a]);
    case 6:
      if (currentConfig >= 8 && currentConfig <= 11) {
        if (state.dnlSweep != 0 && a < 4) {
          currentConfig = static_cast<int16_t>(a + 8);
        }
        return static_cast<uint64_t>(currentConfig - 8);
      }
      if (currentConfig == 6) {
        currentConfig = 8;
        return 0;
      }
      return currentConfig == 14 ? 4 : a;
    case 7:
      return currentConfig == 6 || (currentConfig >= 8 && currentConfig <= 11) ||
                     currentConfig == 14
                 ? 1
                 : 0;
    case 8:
      return pllVtMultiplier;
    case 9:
      state.dnlSweep = static_cast<uint32_t>(a);
      return 0;
    case 10:
      return state.dnlSweep;
    case 11:
      return state._dnlBistConfigIndex;
    case 16:
      if (a == 1) {
        ListSend(_regs_sensor_recovery_esd_event1);
      } else if (a == 2) {
        ListSend(_regs_sensor_recovery_esd_event2);
      }
      Trigger();
      return 0;
    default:
      return 0;
  }
}

}  // namespace irisk
