#include "irisk/drivers/nvm/CNVMParserColorAFCalV3.h"

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint16_t kCentreCode = 1024;

constexpr sColorAFCalV3Layout kLayoutH2 = {14, 20, true, 56, 64, 66, false};
constexpr sColorAFCalV3Layout kLayoutV3 = {10, 16, false, 52, 60, 62, true};

/// The module whose revision byte one build wrote as 1 (with byte 1 = 0x23).
constexpr uint8_t kMisnumberedRevision = 1;
constexpr uint8_t kMisnumberedMarker = 0x23;
constexpr uint8_t kMendedRevision = 4;

bool RelativeProject(const sColorAFCalV3Layout& layout, uint16_t p) {
  if (layout.v3Projects) {
    return p == 23 || p == 24 || p == 25 || p == 35 || p == 36 || p == 44;
  }
  return p == 44 || p == 54 || p == 63;
}

}  // namespace

CNVMParserColorAFCalOlder::CNVMParserColorAFCalOlder(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size,
                                                     const sColorAFCalV3Layout& layout)
    : CNVMParserColorAFCalBase(name, parent, data, size),
      nvm(static_cast<CNVMParserBase*>(parent)),
      layout(layout) {}

void CNVMParserColorAFCalOlder::PrintCreated(const char* className, const void* data) {
  vrm::CLogger::Print("%s pColorAFCal = %p version = 0x%x\n", className, data,
                      unsigned{*static_cast<const uint8_t*>(data)});
}

uint16_t CNVMParserColorAFCalOlder::Project() const {
  return nvm != nullptr ? nvm->GetBuildInfoCameraProject() : 0;
}

void CNVMParserColorAFCalOlder::Info() const {
  InfoPrint("\n");
  if (pSectionData != nullptr) {
    InfoPrint("  pColorAFCal         %p / %3d\n", static_cast<const void*>(pSectionData),
              int{section.U8(0)});
  }
}

int CNVMParserColorAFCalOlder::GetABSColorCal(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
  if (nvm != nullptr && (nvm->GetColorCalOverride(a, b, c, d) & 1) != 0) {
    return 0;
  }
  NVMColourRatios(section, a, b, c, d);
  return 0;
}

int CNVMParserColorAFCalOlder::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  const uint16_t offset = RelativeProject(layout, Project()) ? kCentreCode : 0;
  if (infinity != nullptr) {
    *infinity = static_cast<uint16_t>(section.U16(layout.limitsAt) + offset);
  }
  if (macro != nullptr) {
    *macro = static_cast<uint16_t>(section.U16(layout.limitsAt + 2u) + offset);
  }
  return 0;
}

int CNVMParserColorAFCalOlder::GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) {
  const uint16_t project = Project();
  const bool relative = RelativeProject(layout, project);
  // The V3 layout keeps project 26's peaks as they stand.
  const bool absolute = layout.v3Projects && project == 26;
  const uint16_t offset = relative ? kCentreCode : 0;
  uint16_t values[3] = {};
  if (relative || absolute) {
    values[0] = static_cast<uint16_t>(section.U16(layout.peaksAt) + offset);
    values[1] = static_cast<uint16_t>(section.U16(layout.peaksAt + 2u) + offset);
    if (layout.thirdPeak) {
      values[2] = static_cast<uint16_t>(section.U16(layout.peaksAt + 4u) + offset);
    }
  }
  uint16_t* const outputs[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    if (outputs[i] != nullptr) {
      *outputs[i] = values[i];
    }
  }
  return relative || absolute ? 0 : 1;
}

int CNVMParserColorAFCalOlder::GetOISCalFromColorAFCal(sOisCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  cal->apsXResFreq = LoadFloat16(section, layout.resonanceAt);
  cal->apsXResQFactor = LoadFloat16(section, layout.resonanceAt + 2u);
  cal->apsYResFreq = LoadFloat16(section, layout.resonanceAt + 4u);
  cal->apsYResQFactor = LoadFloat16(section, layout.resonanceAt + 6u);
  return 0;
}

int CNVMParserColorAFCalOlder::GetAPSCalFromColorAFCal(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  const uint16_t project = Project();
  // The line through four charts' drive codes and lens positions (slot 3 repeats the 1000 mm
  // chart); its value at drive 0 less the bottom stop's position is half the stereo sag.
  const float shift = layout.v3Projects && project == 26 ? float{kCentreCode} : 0.0f;
  constexpr int kCharts[4] = {0, 1, 2, 4};
  float sx = 0.0f, sy = 0.0f, sxx = 0.0f, sxy = 0.0f;
  for (int i : kCharts) {
    const float x = static_cast<float>(cal->chartDAC[i]) - shift;
    const float y = cal->chartZEstimate[i];
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const float intercept = (sxx * sy - sxy * sx) / (4.0f * sxx - sx * sx);
  cal->vcmSagUmStereo = 2.0f * (intercept - cal->pAps_B_zPos);
  cal->vcmSagUm = LoadFloat16(section, layout.sagAt);
  // Bit 2 of the calibration-source byte marks a single-module sag for project 26.
  if (layout.v3Projects && project == 26 && (cal->apsCalByte3 & 0x04) == 0) {
    cal->vcmSagUm = cal->vcmSagUmStereo;
  }
  return GetAFPeakLimits(&cal->infdPeak, &cal->mcupPeak, &cal->afPeakAux);
}

// ---- H2 ----

CNVMParserColorAFCal_H2V1::CNVMParserColorAFCal_H2V1(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size)
    : CNVMParserColorAFCalOlder(name, parent, data, size, kLayoutH2) {
  PrintCreated("CNVMParserColorAFCal_H2V1", data);
}

vrm::CObject* CNVMParserColorAFCal_H2V1::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorAFCal_H2V1>(name, parent, data, size);
}

CNVMParserColorAFCal_H2V2::CNVMParserColorAFCal_H2V2(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size)
    : CNVMParserColorAFCal_H2V1(name, parent, data, size) {
  vrm::CLogger::Print("%s pColorAFCal = %p version = 0x%x, NOTE based on version 0x%x\n",
                      "CNVMParserColorAFCal_H2V2", data, unsigned{section.U8(0)}, 1u);
}

vrm::CObject* CNVMParserColorAFCal_H2V2::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorAFCal_H2V2>(name, parent, data, size);
}

int CNVMParserColorAFCal_H2V2::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  if (infinity != nullptr) {
    *infinity = 0;
  }
  if (macro != nullptr) {
    *macro = 0;
  }
  return 0;
}

// ---- V3, V4, V5 ----

CNVMParserColorAFCalV3::CNVMParserColorAFCalV3(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserColorAFCalOlder(name, parent, data, size, kLayoutV3),
      revision(static_cast<const uint8_t*>(data)[0]) {
  PrintCreated("CNVMParserColorAFCalV3", data);
}

vrm::CObject* CNVMParserColorAFCalV3::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorAFCalV3>(name, parent, data, size);
}

CNVMParserColorAFCalV4::CNVMParserColorAFCalV4(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserColorAFCalV3(name, parent, data, size), ownRevision(section.U8(0)) {
  uint16_t project = 0;
  uint8_t version = 0, build = 0, config = 0, plant = 0;
  if (nvm != nullptr) {
    project = nvm->GetBuildInfoCameraProject();
    version = nvm->GetBuildInfoProjectVersion();
    build = nvm->GetBuildInfoCameraBuild();
    config = nvm->GetBuildInfoConfigNumber();
    plant = nvm->GetBuildInfoIntegratorPlantCode();
  }
  if (ownRevision == kMisnumberedRevision && section.U8(1) == kMisnumberedMarker) {
    if (plant == 2 && project == 35 && version == 27 && build == 80 && config == 82) {
      vrm::CLogger::Print(
          "%s Sharp TX-R C5052 revision is written incorrectly as 0x%x, changing to 0x4\n",
          "CNVMParserColorAFCalV4", unsigned{kMisnumberedRevision});
    } else {
      vrm::CLogger::Print("Unexpected build info for ColorAFCal\n");
    }
    ownRevision = kMendedRevision;
  }
  revision = 3;
  vrm::CLogger::Print("%s pColorAFCal = %p version = 0x%x, NOTE only name change to version 0x%x\n",
                      "CNVMParserColorAFCalV4", data, unsigned{ownRevision}, 3u);
}

vrm::CObject* CNVMParserColorAFCalV4::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorAFCalV4>(name, parent, data, size);
}

CNVMParserColorAFCalV5::CNVMParserColorAFCalV5(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserColorAFCalV4(name, parent, data, size), fifthRevision(section.U8(0)) {
  ownRevision = 4;
  vrm::CLogger::Print("%s pColorAFCal = %p version = 0x%x, NOTE only name change to version 0x%x\n",
                      "CNVMParserColorAFCalV5", data, unsigned{fifthRevision}, 4u);
}

vrm::CObject* CNVMParserColorAFCalV5::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserColorAFCalV5>(name, parent, data, size);
}

}  // namespace irisk
