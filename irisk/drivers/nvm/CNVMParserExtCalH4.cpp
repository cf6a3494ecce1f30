#include "irisk/drivers/nvm/CNVMParserExtCalH4.h"

#include <cstdio>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint32_t kModelAt = 0x0B;
constexpr uint32_t kPairsAt[2] = {0x0C, 0x1E};   // six F24 each: translation x, y, z, then rotation
constexpr uint32_t kDEFLdtAt = 0x33;             // F24
constexpr uint32_t kTempCorrectedEFLAt = 0x36;   // f32
constexpr uint32_t kTempCorrectedTempAt = 0x3A;  // F16
constexpr const char* kPairLabels[2] = {"TELE_WIDE", "WIDE_SWIDE"};
/// The focus-sensor record keeps DEFLdt a thousand times larger than the section.
constexpr float kMicrometresPerMillimetre = 1000.0f;

}  // namespace

CNVMParserExtCalH4::CNVMParserExtCalH4(const char* name, vrm::CObject* parent, const void* data,
                                       uint32_t size, const char* className, uint8_t refTempAt)
    : CNVMParserExtCalBase(name, parent, data, size),
      revision_(section.U8(0)),
      refTempAt_(refTempAt) {
  vrm::CLogger::Print("%s pExtCal = %p version = 0x%x\n", className, data, unsigned{revision_});
}

void CNVMParserExtCalH4::Info() const {
  InfoPrint("\n");
  InfoPrint("  pExtCal             %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{section.U8(0)} : -1);
}

uint8_t CNVMParserExtCalH4::GetModelNumber() { return section.U8(kModelAt); }

int CNVMParserExtCalH4::ParseExtBaseCalData(sExtBaseCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  cal->version = kExtCalVersionPairs;
  for (uint32_t pair = 0; pair < 2; ++pair) {
    const uint32_t at = kPairsAt[pair];
    Coordinate3D t{LoadFloat24(section, at), LoadFloat24(section, at + 3),
                   LoadFloat24(section, at + 6)};
    Coordinate3D r{LoadFloat24(section, at + 9), LoadFloat24(section, at + 12),
                   LoadFloat24(section, at + 15)};
    cal->convertedModel = CoordinateConvertByModel(GetModelNumber(), t, r);
    cal->pairValid[pair] = 1;
    cal->transX[pair] = t.x;
    cal->transY[pair] = t.y;
    cal->transZ[pair] = t.z;
    cal->rotX[pair] = r.x;
    cal->rotY[pair] = r.y;
    cal->rotZ[pair] = r.z;
  }
  cal->DEFLdt = LoadFloat24(section, kDEFLdtAt);
  cal->tempCorrectedEFL = LoadFloat32(section, kTempCorrectedEFLAt);
  cal->tempCorrectedTemp = LoadFloat16(section, kTempCorrectedTempAt);
  cal->refTemp = LoadFloat16(section, refTempAt_);
  return 0;
}

int CNVMParserExtCalH4::GetAPSCalData(sApsCalData* cal) {
  if (pSectionData == nullptr || cal == nullptr) {
    return 0;
  }
  const float temperature = LoadFloat16(section, kTempCorrectedTempAt);
  cal->aps_EFL_Model_T = temperature;
  cal->EFL_Temp_Delta = temperature;
  cal->aps_EFL_TempCoef = LoadFloat24(section, kDEFLdtAt) * kMicrometresPerMillimetre;
  return 0;
}

void CNVMParserExtCalH4::PrintData() {
  sExtBaseCalData cal{};
  ParseExtBaseCalData(&cal);
  InfoPrint("  Distortion model number %u converted to %u\n", unsigned{GetModelNumber()},
            unsigned{cal.convertedModel});
  for (uint32_t pair = 0; pair < kExtCalPairs; ++pair) {
    if (cal.pairValid[pair] == 0) {
      continue;
    }
    const char* label = pair < 2 ? kPairLabels[pair] : "";
    InfoPrint("  %s transX %f\n", label, cal.transX[pair]);
    InfoPrint("  %s transY %f\n", label, cal.transY[pair]);
    InfoPrint("  %s transZ %f\n", label, cal.transZ[pair]);
    InfoPrint("  %s rotX   %f\n", label, cal.rotX[pair]);
    InfoPrint("  %s rotY   %f\n", label, cal.rotY[pair]);
    InfoPrint("  %s rotZ   %f\n", label, cal.rotZ[pair]);
  }
  InfoPrint("  refTemp %f\n", cal.refTemp);
  InfoPrint("  DEFLdt  %f\n", cal.DEFLdt);
  InfoPrint("  tempCorrectedEFL  %f\n", cal.tempCorrectedEFL);
  InfoPrint("  tempCorrectedTemp %f\n", cal.tempCorrectedTemp);
  char label[64];
  std::snprintf(label, sizeof label, "unsigned char EXTRINSIC_CAL_H2V%u", unsigned{section.U8(0)});
  CNVMParserBase::CStyleByteMapDump(InfoOutputter(), pSectionData,
                                    static_cast<int>(GetSectionSize()), label);
}

uint64_t CNVMParserExtCalH4::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  if (SpecialFnDataAsked(a, b, c, d)) {
    PrintData();
  }
  return 0;
}

// The reference temperature lies at 0x4B in the first integrator's layout, at 0x3C in the others.
CNVMParserExtCal_H4_Kq9xBase::CNVMParserExtCal_H4_Kq9xBase(const char* name, vrm::CObject* parent,
                                                           const void* data, uint32_t size)
    : CNVMParserExtCalH4(name, parent, data, size, "CNVMParserExtCal_H4_Kq9xBase", 0x4B) {}

CNVMParserExtCal_MB_V1::CNVMParserExtCal_MB_V1(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserExtCalH4(name, parent, data, size, "CNVMParserExtCal_MB_V1", 0x3C) {}

CNVMParserExtCal_H4_Uq52Base::CNVMParserExtCal_H4_Uq52Base(const char* name, vrm::CObject* parent,
                                                           const void* data, uint32_t size)
    : CNVMParserExtCalH4(name, parent, data, size, "CNVMParserExtCal_H4_Uq52Base", 0x3C) {}

vrm::CObject* CNVMParserExtCal_H4_Kq9xBase::Create(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCal_H4_Kq9xBase>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCal_MB_V1::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCal_MB_V1>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCal_H4_Uq52Base::Create(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCal_H4_Uq52Base>(name, parent, data, size);
}

}  // namespace irisk
