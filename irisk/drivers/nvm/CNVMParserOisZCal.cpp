#include "irisk/drivers/nvm/CNVMParserOisZCal.h"

#include <algorithm>
#include <cstdio>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Every layout keeps the registers at 2, 4 and 6.
constexpr uint32_t kBiasAt = 2;
constexpr uint32_t kGainAt = 4;
constexpr uint32_t kOffsetAt = 6;
constexpr uint32_t kF24 = 3;
constexpr uint32_t kF16 = 2;

// Layout C's means, each of a value at 123 + 3i and one at 141 + 3i, and its posture offset.
constexpr uint32_t kMeanFirstAt = 123;
constexpr uint32_t kMeanSecondAt = 141;
constexpr uint32_t kPostureCodesAt[2] = {115, 117};
constexpr uint32_t kPostureModeAt = 119;
constexpr uint8_t kPostureModeRelative = 3;

}  // namespace

const sOisZLayout CNVMParserOisZCal_WI_V0::kLayout = {
    10, 46, {78, 81, 84, 92, 95, 98, 101}, false, false, 104, 110};
const sOisZLayout CNVMParserOisZCal_WI_V2::kLayout = {
    8, 44, {76, 79, 82, 90, 93, 96, 99}, false, true, 102, 416};
const sOisZLayout CNVMParserOisZCal_WI_V3::kLayout = {
    8, 44, {76, 79, 82, 89, 92, 95, 98}, true, true, 156, 476};
const sOisZLayout CNVMParserOisZCal_H4_Format1::kLayout = {
    8, 44, {76, 79, 82, 89, 92, 95, 98}, true, true, 156, 460};
const sOisZLayout CNVMParserOisZCal_H4_Format2::kLayout = {
    8, 44, {76, 79, 82, 89, 92, 95, 98}, true, true, 156, 460};

CNVMParserOisZCalLayout::CNVMParserOisZCalLayout(const char* name, vrm::CObject* owner,
                                                 const void* data, uint32_t size,
                                                 const sOisZLayout& layout)
    : CNVMParserOisZCalBase(name, owner, data, size), layout_(layout) {}

void CNVMParserOisZCalLayout::Info() const {
  InfoPrint("\n");
  InfoPrint("  pOISZCal            %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

int CNVMParserOisZCalLayout::GetOisZCalData(sOisZCalData* cal) {
  if (cal == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL param", Name(), "GetOisZCalData");
    return 1;
  }
  const base::ByteView section = Section();
  if (layout_.printsRevision) {
    vrm::CLogger::Print("%s pOisZCal_revision = %d\n", "GetOisZCalData", int{section.U8(0)});
  }
  cal->oisZValid = 1;
  cal->oisZBias = section.U16(kBiasAt);
  cal->oisZOffset = section.U16(kOffsetAt);
  cal->oisZGain = section.U16(kGainAt);
  float* const drift[12] = {
      &cal->OISZ_delta_0deg_x_c1,   &cal->OISZ_delta_0deg_y_c1,   &cal->OISZ_delta_0deg_z_c1,
      &cal->OISZ_delta_0deg_z_c0,   &cal->OISZ_delta_180deg_x_c1, &cal->OISZ_delta_180deg_y_c1,
      &cal->OISZ_delta_180deg_z_c1, &cal->OISZ_delta_180deg_z_c0, &cal->OISZ_delta_z_a1_0deg,
      &cal->OISZ_delta_z_a0_0deg,   &cal->OISZ_delta_z_a1_180deg, &cal->OISZ_delta_z_a0_180deg};
  for (uint32_t i = 0; i < 12; ++i) {
    *drift[i] = LoadFloat24(section, layout_.drift + i * kF24);
  }
  float* const posture[4] = {&cal->OISZ_delta_posture_ADC_0deg, &cal->OISZ_delta_posture_ADC_180deg,
                             &cal->OISZ_delta_posture_zPos_0deg,
                             &cal->OISZ_delta_posture_zPos_180deg};
  for (uint32_t i = 0; i < 4; ++i) {
    *posture[i] = LoadFloat16(section, layout_.posture + i * kF16);
  }
  float* const coefficients[7] = {&cal->oisZCoef0, &cal->oisZCoef1, &cal->oisZCoef2,
                                  &cal->oisZCoef3, &cal->oisZCoef4, &cal->oisZCoef5,
                                  &cal->oisZCoef6};
  for (uint32_t i = 0; i < 7; ++i) {
    *coefficients[i] = LoadFloat24(section, layout_.coefficients[i]);
  }
  if (!layout_.means) {
    return 0;
  }
  float* const means[5] = {&cal->oisZMeanCoef0, &cal->oisZMeanCoef1, &cal->oisZMeanCoef2,
                           &cal->oisZMeanCoef3, &cal->oisZMeanCoef4};
  for (uint32_t i = 0; i < 5; ++i) {
    *means[i] = (LoadFloat24(section, kMeanFirstAt + i * kF24) +
                 LoadFloat24(section, kMeanSecondAt + i * kF24)) *
                0.5f;
  }
  cal->oisZPostureHalfSpan =
      (cal->OISZ_delta_posture_zPos_180deg - cal->OISZ_delta_posture_zPos_0deg) * 0.5f;
  // The posture offset: the coefficient times the mean of two posture codes, taken relative to
  // the two measured positions in one mode.
  const float mean = (static_cast<float>(static_cast<int16_t>(section.U16(kPostureCodesAt[0]))) +
                      static_cast<float>(static_cast<int16_t>(section.U16(kPostureCodesAt[1])))) *
                     0.5f;
  const float product = cal->oisZCoef5 * mean;
  cal->oisZPostureOffset =
      section.U8(kPostureModeAt) == kPostureModeRelative
          ? cal->OISZ_delta_posture_zPos_0deg + (product - cal->OISZ_delta_posture_zPos_180deg)
          : product;
  return 0;
}

uint64_t CNVMParserOisZCalLayout::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  if (SpecialFnDataAsked(a, b, c, d)) {
    PrintData();
  }
  return 0;
}

void CNVMParserOisZCalLayout::PrintData() {
  sOisZCalData cal = {};
  GetOisZCalData(&cal);
  InfoPrint("OISZ Bias, Offset, Gain = (0x%4X, 0x%4X, 0x%4X)\n", unsigned{cal.oisZBias},
            unsigned{cal.oisZOffset}, unsigned{cal.oisZGain});
  InfoPrint("OISZ_delta_0deg, x/y/z_c1, z_c0 = (%f, %f, %f, %f)\n", cal.OISZ_delta_0deg_x_c1,
            cal.OISZ_delta_0deg_y_c1, cal.OISZ_delta_0deg_z_c1, cal.OISZ_delta_0deg_z_c0);
  InfoPrint("OISZ_delta_180deg, x/y/z_c1, z_c0 = (%f, %f, %f, %f)\n", cal.OISZ_delta_180deg_x_c1,
            cal.OISZ_delta_180deg_y_c1, cal.OISZ_delta_180deg_z_c1, cal.OISZ_delta_180deg_z_c0);
  InfoPrint("OISZ_delta_z_a1/a0_0deg = (%f, %f)\n", cal.OISZ_delta_z_a1_0deg,
            cal.OISZ_delta_z_a0_0deg);
  InfoPrint("OISZ_delta_z_a1/a0_180deg = (%f, %f)\n", cal.OISZ_delta_z_a1_180deg,
            cal.OISZ_delta_z_a0_180deg);
  InfoPrint("OISZ_delta_posture_ADC, 0deg/180deg = (%f, %f)\n", cal.OISZ_delta_posture_ADC_0deg,
            cal.OISZ_delta_posture_ADC_180deg);
  InfoPrint("OISZ_delta_posture_zPos, 0deg/180deg = (%f, %f)\n", cal.OISZ_delta_posture_zPos_0deg,
            cal.OISZ_delta_posture_zPos_180deg);
  char label[64];
  std::snprintf(label, sizeof(label), "unsigned char RCAM_OISZ_CAL_WI_V%u",
                unsigned{Section().U8(0)});
  // The dump shows the layout's whole block, but never more than the section holds.
  const auto length = static_cast<int>(std::min<uint64_t>(layout_.dumpSize, Section().size()));
  CNVMParserBase::CStyleByteMapDump(InfoOutputter(), pSectionData, length, label);
}

}  // namespace irisk
