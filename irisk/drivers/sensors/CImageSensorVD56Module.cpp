// The VD56G0 family's calibration memory: reading it from the sensor, the module information,
// the per-module lens shading, the debug entry's shared types and the status dump.
//
// The memory is 1024 bytes, read through a register window (0x0310 on the VD56G0, 0x0400 on the
// VD56G2) once the sensor's firmware runs. The bytes that the driver reads:
//   212-219  sensor serial number          412  calibration-memory version (bits 1-3: layout)
//   415      integrator << 2               416  module build
//   418      IR-filter id << 5             420  sensor version << 2 (3 bits)
//   422      lens id << 5                  431-441  the module's unique id (serial text)
//   448/451  lens-shading layout revision  452-455  bar code
//   462-464  optical centre, two 12-bit values (build 64)   465-467  focal length and
//            calibration temperatures (build 64)
//   467-565  lens-shading gains (11 x 9, or 9 x 9 from 485)  566  their check byte
//   567-950  phase-detection gains         951-1022  phase-detection crosstalk
//   1015-1018  non-zero in a valid phase-detection section

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/sensors/CImageSensorVD56.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "irisk/records/pdaf/calibration_decoders.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace vd56g0;

constexpr uint32_t kReadChunk = 64;
constexpr uint32_t kNvmReadyPolls = 200;
constexpr uint8_t kNvmReadyBit = 0x04;
constexpr uint64_t kTraceNvmLoadDone = 358;

constexpr uint32_t kSensorSerial = 212;
constexpr uint32_t kNvmVersion = 412;
constexpr uint32_t kIntegrator = 415;
constexpr uint32_t kModuleBuild = 416;
constexpr uint32_t kIrFilter = 418;
constexpr uint32_t kSensorVersion = 420;
constexpr uint32_t kLens = 422;
constexpr uint32_t kUniqueId = 431;
constexpr uint32_t kLscRevisionNew = 448;
constexpr uint32_t kLscRevisionOld = 451;
constexpr uint32_t kBarCode = 452;
constexpr uint32_t kOpticalCentre = 462;
constexpr uint32_t kFocalLength = 465;
constexpr uint32_t kLscGainsOld = 467;
constexpr uint32_t kLscGainsNew = 485;
constexpr uint32_t kLscCheck = 566;
constexpr uint32_t kPdafGains = 567;
constexpr uint32_t kPdafCrosstalk = 951;
constexpr uint32_t kPdafGainBytes = kPdafCrosstalk - kPdafGains;
constexpr uint32_t kPdafCrosstalkBytes = 72;
constexpr uint32_t kPdpCheck = 1015;
constexpr uint32_t kPdpCheckBytes = 4;

constexpr uint16_t kBuildWithCentre = 64;
constexpr uint16_t kBuildWithoutBarCode = 80;
constexpr uint16_t kBuildNewLayout = 80;  // the old lens-shading layout stops here

// The lens-shading grids, as fractions of the image.
constexpr float kGrid9[9] = {0.005f,   0.12875f, 0.2525f,  0.37625f, 0.5f,
                             0.62375f, 0.7475f,  0.87125f, 0.995f};
constexpr float kGrid9Old[9] = {0.005f,  0.1288f, 0.2525f, 0.3763f, 0.5f,
                                0.6238f, 0.7475f, 0.8713f, 0.995f};
constexpr float kGrid11[11] = {0.005f, 0.104f, 0.203f, 0.302f, 0.401f, 0.5f,
                               0.599f, 0.698f, 0.797f, 0.896f, 0.995f};
constexpr int kColumns = 9;
constexpr int kRowsNew = 9;
constexpr int kRowsOld = 11;
constexpr int kPlanes = 4;

/// Rounds to nearest and keeps the byte's range.
uint8_t GainByte(float value) {
  const float rounded = std::floor(value + 0.5f);
  return static_cast<uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

/// The 27 status blocks of 8 bytes that every dump shows.
constexpr uint16_t kStatusBlocks[] = {0x0000, 0x0020, 0x00A0, 0x00A8, 0x00B0, 0x00B8, 0x00F0,
                                      0x0008, 0x0010, 0x0018, 0x0028, 0x0030, 0x0038, 0x0040,
                                      0x0048, 0x0050, 0x0058, 0x0060, 0x0068, 0x0070, 0x0078,
                                      0x0080, 0x0088, 0x0090, 0x0098, 0x00C0, 0x00C8};
static_assert(std::size(kStatusBlocks) == 27);
constexpr uint16_t kPageEnd = 0x0100;
constexpr uint16_t kKeyPageFirst = 0x0790;
constexpr uint16_t kKeyPageEnd = 0x07F0;
constexpr uint32_t kDumpRead = 32;
constexpr uint64_t kDumpPauseNs = 5000000;

bool IsPairingKey(uint32_t reg) {
  return reg >= kPairingKey && reg < kPairingKey + kPairingKeyBytes;
}

}  // namespace

const uint8_t* CImageSensorVD56::Nvm(uint32_t offset, uint32_t count) const {
  if (nvmData == nullptr || uint64_t{offset} + count > nvmSize) {
    return nullptr;
  }
  return static_cast<const uint8_t*>(nvmData) + offset;
}

void CImageSensorVD56::PdpSectionCheck() {
  const uint8_t* section = Nvm(kPdpCheck, kPdpCheckBytes);
  if (section == nullptr || std::count(section, section + kPdpCheckBytes, 0) != 0) {
    VRM_ERROR(registers_.texts.pdpInvalid);
  }
}

bool CImageSensorVD56::NvmRead(uint32_t offset, uint32_t length) {
  if (!WaitForState(registers_.nvmReady, kNvmReadyBit, kNvmReadyBit, kNvmReadyPolls)) {
    vrm::CLogger::Print(registers_.texts.nvmTimeout);
  }
  UpdateTimeStamp("NVMDataLoadFromSensor ready");
  // Only what lies inside the 1024-byte copy is read.
  const uint32_t start = std::min(offset, nvmSize);
  const uint32_t end =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{offset} + length, nvmSize));
  bool complete = true;
  for (uint32_t at = start; at < end;) {
    const uint32_t n = std::min(kReadChunk, end - at);
    if (nvmData == nullptr) {
      vrm::CLogger::Print("%s num: %d\n", "BASeqRead", static_cast<int>(n));
      complete = false;
    } else if (Read(static_cast<uint16_t>(registers_.nvmWindow + at),
                    static_cast<uint8_t*>(nvmData) + at, n) != 0) {
      complete = false;
    }
    at += n;
  }
  BoardTracePoint(kTraceNvmLoadDone);
  UpdateTimeStamp("NVMDataLoadFromSensor done.");
  PdpSectionCheck();
  return complete;
}

int CImageSensorVD56::ModuleInfoGet() {
  NVMDataLoadFromSensor(0, kNvmBytes);
  const uint8_t* nvm = Nvm(0, kNvmBytes);
  if (nvm == nullptr) {
    return 1;
  }
  sCImageSensorModuleInfo& info = *moduleInfo;
  SerialTextBuild(SerialNumbersFromId(nvm + kUniqueId), info.serial, sizeof info.serial,
                  eSerialOverflow::kQuestionMark);
  info.moduleConfigLoaded = 1;
  info.actuatorPresent = 0;
  info.actuatorId = 0;
  info.focusPresent = 0;
  info.focusId = 0;
  // The module's strobe is the depth projector beside it, which the board's strobe table gives
  // this sensor.
  info.ledPresent = 1;
  info.ledId = 0;
  std::memcpy(info.rawSerial, nvm + kSensorSerial, sizeof info.rawSerial);
  // The date is in the serial text: year digit, work week in two digits, day of the week.
  info.year = static_cast<uint16_t>(info.serial[3] + 1962);
  info.month = static_cast<uint16_t>(10 * info.serial[4] + info.serial[5] - 528);
  info.day = static_cast<uint16_t>(info.serial[6] - '0');
  info.integrator = nvm[kIntegrator] >> 2;
  info.lensId = nvm[kLens] >> 5;
  info.lensPresent = nvm[kLens] > 31 ? 1 : 0;
  info.irFilterId = nvm[kIrFilter] >> 5;
  info.irFilterPresent = nvm[kIrFilter] > 31 ? 1 : 0;
  info.moduleType = 0x00010001;
  info.chipRevision = (nvm[kSensorVersion] >> 2) & 7;
  info.moduleBuild = nvm[kModuleBuild];
  if (pdpPreset != nullptr) {
    int16_t scratch[64] = {};
    PDAF::GetPDPPreset_QH_VD56G0_1x1HV(nvm + kPdafGains, kPdafGainBytes, nvm + kPdafCrosstalk,
                                       kPdafCrosstalkBytes, 0, scratch, pdpPreset);
  }
  return 0;
}

uint32_t CImageSensorVD56::LscRevision() const {
  const uint8_t* nvm = Nvm(0, kNvmBytes);
  if (nvm == nullptr) {
    return 0;
  }
  return (nvm[kNvmVersion] & 0x0E) < 10 ? nvm[kLscRevisionOld] : nvm[kLscRevisionNew];
}

void CImageSensorVD56::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* count) {
  uint8_t c = 0;
  uint8_t r = 0;
  uint16_t n = 0;
  if (LscRevision() >= 2) {
    c = kColumns;
    r = kRowsNew;
    n = kColumns * kRowsNew * kPlanes;
  } else if (moduleInfo->moduleBuild < kBuildNewLayout) {
    c = kColumns;
    r = kRowsOld;
    n = kColumns * kRowsOld * kPlanes;
  } else {
    return;
  }
  if (columns != nullptr) {
    *columns = c;
  }
  if (rows != nullptr) {
    *rows = r;
  }
  if (count != nullptr) {
    *count = n;
  }
}

void CImageSensorVD56::PerModuleLSCGet(uint8_t* valid, uint8_t* gains, float* xs, float* ys) {
  const uint32_t revision = LscRevision();
  vrm::CLogger::Print(registers_.texts.lscRevision, "PerModuleLSCGet", revision);
  const uint8_t* nvm = Nvm(0, kNvmBytes);
  const bool newLayout = revision >= 2;
  if (nvm == nullptr || (!newLayout && moduleInfo->moduleBuild >= kBuildNewLayout)) {
    if (valid != nullptr) {
      *valid = 0;
    }
    return;
  }
  const int rows = newLayout ? kRowsNew : kRowsOld;
  const int cells = kColumns * rows;
  const uint8_t* stored = nvm + (newLayout ? kLscGainsNew : kLscGainsOld);
  uint8_t plane[kColumns * kRowsOld];
  std::memcpy(plane, stored, cells);
  const auto at = [&](int row, int column) {
    return static_cast<float>(stored[row * kColumns + column]);
  };
  for (const int row : {0, rows - 1}) {
    for (const int column : {0, kColumns - 1}) {
      const int inner = row == 0 ? 1 : rows - 2;
      const int next = column == 0 ? 1 : kColumns - 2;
      float value = 0.0f;
      if (newLayout) {
        // The corner moves outward along the diagonal, from its inner neighbour.
        const float neighbour = at(inner, next);
        value = (at(row, column) - neighbour) * 0.1238f / 0.104f + neighbour;
      } else {
        // First along the neighbouring row to the edge, then across to the corner's row.
        const float e = at(inner, column);
        const float f = at(inner, next);
        const float reference = (e - f) * 0.0248f / 0.1238f + f;
        value = (at(row, column) - reference) * 0.099f / 0.0792f + reference;
      }
      plane[row * kColumns + column] = GainByte(value);
    }
  }
  if (gains != nullptr) {
    for (int p = 0; p < kPlanes; ++p) {
      std::memcpy(gains + p * cells, plane, cells);
    }
  }
  if (xs != nullptr && ys != nullptr) {
    std::copy_n(newLayout ? kGrid9 : kGrid9Old, kColumns, xs);
    if (newLayout) {
      std::copy_n(kGrid9, kRowsNew, ys);
    } else {
      std::copy_n(kGrid11, kRowsOld, ys);
    }
  }
  if (valid != nullptr) {
    uint8_t sum = 0;
    for (int i = 0; i < cells; ++i) {
      sum = static_cast<uint8_t>(sum + stored[i]);
    }
    *valid = nvm[kLscCheck] == static_cast<uint8_t>(-sum) ? 1 : 0;
  }
}

void CImageSensorVD56::ModuleInfoPrint() const {
  const uint8_t* nvm = Nvm(0, kNvmBytes);
  if (nvm == nullptr) {
    return;
  }
  const sCImageSensorModuleInfo& info = *moduleInfo;
  vrm::CLogger::Print("nvm version: %x\n", nvm[kNvmVersion]);
  vrm::CLogger::Print("moduleSerialNumString: %17s\n", info.serial);
  vrm::CLogger::Print("moduleYear: %d\n", info.year);
  vrm::CLogger::Print("moduleWorkWeek: %02d\n", info.month);
  vrm::CLogger::Print("moduleDayofWeek: %d\n", info.day);
  vrm::CLogger::Print("moduleIRFilterID: 0x%04x\n", info.irFilterId);
  vrm::CLogger::Print("moduleIntegrator: 0x%04x\n", info.integrator);
  vrm::CLogger::Print("moduleLensID: 0x%04x\n", info.lensId);
  vrm::CLogger::Print("moduleBuild: 0x%04x\n", info.moduleBuild);
  vrm::CLogger::Print("sensor ver: 0x%04x\n", info.chipRevision);
  char serial[2 * sizeof info.rawSerial + 1] = {};
  for (size_t i = 0; i < sizeof info.rawSerial; ++i) {
    std::snprintf(serial + 2 * i, 3, "%02x", nvm[kSensorSerial + i]);
  }
  vrm::CLogger::Print("sensor SN: %s\n", serial);
  if (info.moduleBuild == kBuildWithCentre) {
    const uint8_t* centre = nvm + kOpticalCentre;
    vrm::CLogger::Print("optical center: %d, %d\n", centre[0] << 4 | centre[1] >> 4,
                        (centre[1] & 0x0F) << 8 | centre[2]);
    vrm::CLogger::Print("EFL: %d\n", nvm[kFocalLength]);
    vrm::CLogger::Print("sensor cal temp: %d\n", nvm[kFocalLength + 1]);
    vrm::CLogger::Print("lens cal temp: %d\n", nvm[kFocalLength + 2]);
  }
  if (info.moduleBuild != kBuildWithoutBarCode) {
    char code[5] = {};
    std::memcpy(code, nvm + kBarCode, 4);
    vrm::CLogger::Print("bar code: %s\n", code);
  }
}

uint64_t CImageSensorVD56::SpecialFnShared(uint64_t type, uint64_t kind, uint64_t a,
                                           bool& handled) {
  // The debug selector of type 2 that prints the keys the sensor has published.
  constexpr uint64_t kDumpKeys = 1;
  constexpr uint64_t kDebugFlagsSet = 255;
  handled = true;
  switch (type) {
    case 0:
      switch (kind) {
        case 0:
          syncMode = eImageSensorMultiSync{2};
          break;
        case 1:
          syncMode = eImageSensorMultiSync{0};
          break;
        case 2:
        case 3:
        case 4:
          miscControl = static_cast<uint8_t>((kind - 2) * 0x10);
          break;
        case 16:
          outputControl = static_cast<uint8_t>(a & 3);
          break;
        case 32:
        case 33:
          ChargePumpFreqConfigSet(static_cast<uint32_t>(kind - 32));
          break;
        case 240:
        case 241: {
          const bool on = kind == 240;
          const uint8_t values[4] = {0x0F, 0xFF, 0x8F, 0xFF};
          for (uint16_t i = 0; i < 4; ++i) {
            Write8(static_cast<uint16_t>(0x0125 + i), on ? values[i] : 0);
          }
          break;
        }
        default:
          break;
      }
      return 0;
    case 1:
      if (kind == 0) {
        ModuleInfoPrint();
        const uint8_t* code = Nvm(kBarCode, 4);
        return code != nullptr ? uint64_t{code[0]} << 24 | uint64_t{code[1]} << 16 |
                                     uint64_t{code[2]} << 8 | code[3]
                               : 0;
      }
      if (kind == 1) {
        return static_cast<uint64_t>(lineTime * static_cast<float>(exposureLines));
      }
      handled = false;
      return 0;
    case 2:
      if (kind == kDumpKeys) {
        vrm::CLogger::Print(registers_.texts.keysTitle);
        for (uint32_t line = 0; line < vd56g0::kPublicKeyBytes / 8; ++line) {
          const uint8_t* k = sensorPublicKey + 8 * line;
          vrm::CLogger::Print("    0x%04x: %02x %02x %02x %02x %02x %02x %02x %02x\n",
                              vd56g0::kSensorKey + 8 * line, k[0], k[1], k[2], k[3], k[4], k[5],
                              k[6], k[7]);
        }
        vrm::CLogger::Print(registers_.texts.kcvStatus, kcvStatus[0], kcvStatus[1], kcvStatus[2],
                            kcvStatus[3]);
      } else if (kind == kDebugFlagsSet) {
        debugFlags = static_cast<uint16_t>(a);
      }
      return 0;
    default:
      handled = false;
      return 0;
  }
}

void CImageSensorVD56::StatusRegistersDump(bool shortOnly) {
  const auto line = [this](uint16_t reg, const uint8_t* b) {
    char text[8][3];
    for (uint32_t i = 0; i < 8; ++i) {
      if (IsPairingKey(reg + i)) {
        std::strcpy(text[i], "--");
      } else {
        std::snprintf(text[i], sizeof text[i], "%02x", b[i]);
      }
    }
    vrm::CLogger::Print("%04x : %s %s %s %s %s %s %s %s\n", reg, text[0], text[1], text[2], text[3],
                        text[4], text[5], text[6], text[7]);
  };
  int lines = 0;
  for (const uint16_t block : kStatusBlocks) {
    uint8_t bytes[8] = {};
    Read(block, bytes, sizeof bytes);
    line(block, bytes);
    if (++lines % 4 == 0) {
      vd56g0_time::DelayNs(kDumpPauseNs);
    }
  }
  if (shortOnly) {
    return;
  }
  for (const auto& [first, end] :
       {std::pair{uint16_t{0}, kPageEnd}, {kKeyPageFirst, kKeyPageEnd}}) {
    for (uint16_t reg = first; reg < end; reg = static_cast<uint16_t>(reg + kDumpRead)) {
      uint8_t bytes[kDumpRead] = {};
      Read(reg, bytes, kDumpRead);
      for (uint32_t i = 0; i < kDumpRead; i += 8) {
        line(static_cast<uint16_t>(reg + i), bytes + i);
      }
    }
  }
}

}  // namespace irisk
