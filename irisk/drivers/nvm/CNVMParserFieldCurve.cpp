#include "irisk/drivers/nvm/CNVMParserFieldCurve.h"

#include <algorithm>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint8_t kCrcPolynomial = 0xEA;

namespace v1 {
constexpr uint8_t kRevision = 1;
constexpr uint32_t kInfWinAt = 0x01;
constexpr uint32_t kMacroWinAt = 0x1F;
constexpr uint32_t kTiltsAt = 0x3D;
}  // namespace v1

namespace v2 {
constexpr uint8_t kRevision = 2;
constexpr uint32_t kCrcAt = 0x01;
constexpr uint32_t kInfCountAt = 0x02;
constexpr uint32_t kMacroCountAt = 0x03;
constexpr uint32_t kInfWinAt = 0x04;
constexpr uint32_t kMacroWinAt = 0x22;
constexpr uint32_t kTiltsAt = 0x40;
constexpr uint32_t kCrcFrom = 0x02;
constexpr uint32_t kCrcBytes = 70;
}  // namespace v2

/// One engineering build of one module stored its window values as plain signed integers.
constexpr uint16_t kIntegerProject = 0x3C;
constexpr uint8_t kIntegerBuild = 0x30;

/// The four tilts: infinity x, y, then macro x, y.
void ReadTilts(base::ByteView section, uint32_t at, sFieldCurveData* curve) {
  curve->inf_tiltX = LoadFloat16(section, at);
  curve->inf_tiltY = LoadFloat16(section, at + 2);
  curve->macro_tiltX = LoadFloat16(section, at + 4);
  curve->macro_tiltY = LoadFloat16(section, at + 6);
}

/// The window values as the raw words they are stored as, whatever their count, then the tilts.
void PrintWindowsAndTilts(base::ByteView section, uint32_t infAt, uint32_t macroAt,
                          uint32_t tiltsAt, vrm::Outputter print) {
  for (uint32_t i = 0; i < kFieldCurveWindows; ++i) {
    print("  inf_win[%d]         %d\n", static_cast<int>(i), int{section.U16(infAt + 2 * i)});
    print("  macro_win[%d]       %d\n", static_cast<int>(i), int{section.U16(macroAt + 2 * i)});
  }
  print("  inf_tiltX           %f\n", static_cast<double>(LoadFloat16(section, tiltsAt)));
  print("  inf_tiltY           %f\n", static_cast<double>(LoadFloat16(section, tiltsAt + 2)));
  print("  macro_tiltX         %f\n", static_cast<double>(LoadFloat16(section, tiltsAt + 4)));
  print("  macro_tiltY         %f\n", static_cast<double>(LoadFloat16(section, tiltsAt + 6)));
}

}  // namespace

// ---- Revision 1 ----

CNVMParserFieldCurve_H4_Kq9xBase::CNVMParserFieldCurve_H4_Kq9xBase(const char* name,
                                                                   vrm::CObject* parent,
                                                                   const void* data, uint32_t size)
    : CNVMParserFieldCurveBase(name, parent, data, size) {}

vrm::CObject* CNVMParserFieldCurve_H4_Kq9xBase::Create(const char* name, vrm::CObject* parent,
                                                       const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserFieldCurve_H4_Kq9xBase>(name, parent, data, size);
}

int CNVMParserFieldCurve_H4_Kq9xBase::Valid() {
  return pSectionData != nullptr && section.U8(0) == v1::kRevision ? 1 : 0;
}

int CNVMParserFieldCurve_H4_Kq9xBase::GetFieldCurveData(sFieldCurveData* curve) {
  if (curve == nullptr) {
    return 1;
  }
  curve->valid = static_cast<uint8_t>(Valid());
  if (curve->valid == 0) {
    return 1;
  }
  curve->inf_win_count = kFieldCurveWindows;
  curve->macro_win_count = kFieldCurveWindows;
  for (uint32_t i = 0; i < kFieldCurveWindows; ++i) {
    curve->inf_win[i] = LoadFloat16(section, v1::kInfWinAt + 2 * i);
    curve->macro_win[i] = LoadFloat16(section, v1::kMacroWinAt + 2 * i);
  }
  ReadTilts(section, v1::kTiltsAt, curve);
  return 0;
}

void CNVMParserFieldCurve_H4_Kq9xBase::Info() const {
  InfoPrint("\n");
  if (pSectionData == nullptr) {
    return;
  }
  InfoPrint("  pFieldCurve_H4_Kq9xBase      %p / %3d\n", static_cast<const void*>(pSectionData),
            int{section.U8(0)});
  InfoPrint("  crc                 N/A\n");
  PrintWindowsAndTilts(section, v1::kInfWinAt, v1::kMacroWinAt, v1::kTiltsAt, InfoOutputter());
}

// ---- Revision 2 ----

CNVMParserFieldCurve_H4_Kq9xBaseV2::CNVMParserFieldCurve_H4_Kq9xBaseV2(const char* name,
                                                                       vrm::CObject* parent,
                                                                       const void* data,
                                                                       uint32_t size)
    : CNVMParserFieldCurveBase(name, parent, data, size),
      nvm_(static_cast<CNVMParserBase*>(parent)) {}

vrm::CObject* CNVMParserFieldCurve_H4_Kq9xBaseV2::Create(const char* name, vrm::CObject* parent,
                                                         const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserFieldCurve_H4_Kq9xBaseV2>(name, parent, data, size);
}

int CNVMParserFieldCurve_H4_Kq9xBaseV2::Valid() {
  if (pSectionData == nullptr || section.U8(0) != v2::kRevision) {
    return 0;
  }
  const uint8_t* covered = section.At(v2::kCrcFrom, v2::kCrcBytes);
  return covered != nullptr && CNVMParserDualCamera::ComputeCRC8(
                                   covered, v2::kCrcBytes, kCrcPolynomial) == section.U8(v2::kCrcAt)
             ? 1
             : 0;
}

int CNVMParserFieldCurve_H4_Kq9xBaseV2::GetFieldCurveData(sFieldCurveData* curve) {
  if (curve == nullptr) {
    return 1;
  }
  curve->valid = static_cast<uint8_t>(Valid());
  if (curve->valid == 0) {
    return 1;
  }
  curve->inf_win_count = std::min<uint8_t>(section.U8(v2::kInfCountAt), kFieldCurveWindows);
  curve->macro_win_count = std::min<uint8_t>(section.U8(v2::kMacroCountAt), kFieldCurveWindows);
  const bool integers = nvm_ != nullptr && nvm_->GetBuildInfoCameraProject() == kIntegerProject &&
                        nvm_->GetBuildInfoCameraBuild() == kIntegerBuild;
  if (integers) {
    vrm::CLogger::Print(
        "NOTE: AR EVT detected; using int16 rather than float16 for field curvature data\n");
  }
  const auto value = [&](uint32_t at) {
    return integers ? static_cast<float>(static_cast<int16_t>(section.U16(at)))
                    : LoadFloat16(section, at);
  };
  for (uint32_t i = 0; i < curve->inf_win_count; ++i) {
    curve->inf_win[i] = value(v2::kInfWinAt + 2 * i);
  }
  for (uint32_t i = 0; i < curve->macro_win_count; ++i) {
    curve->macro_win[i] = value(v2::kMacroWinAt + 2 * i);
  }
  ReadTilts(section, v2::kTiltsAt, curve);
  return 0;
}

void CNVMParserFieldCurve_H4_Kq9xBaseV2::Info() const {
  InfoPrint("\n");
  if (pSectionData == nullptr) {
    return;
  }
  InfoPrint("  pFieldCurve_H4_Kq9xBaseV2      %p / %3d\n", static_cast<const void*>(pSectionData),
            int{section.U8(0)});
  InfoPrint("  crc                           0x%02X\n", unsigned{section.U8(v2::kCrcAt)});
  InfoPrint("  inf_win count       %d\n", int{section.U8(v2::kInfCountAt)});
  InfoPrint("  macro_win count     %d\n", int{section.U8(v2::kMacroCountAt)});
  PrintWindowsAndTilts(section, v2::kInfWinAt, v2::kMacroWinAt, v2::kTiltsAt, InfoOutputter());
}

}  // namespace irisk
