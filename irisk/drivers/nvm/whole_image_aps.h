// The common focus-sensor block of the whole images as every revision from the second layout on
// keeps it, and the focus-chart values that the distortion block adds, shared by the parsers of
// those layouts.
#pragma once

#include <cstdint>

#include "base/bounds.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"

namespace irisk::whole_image {

/// A float field of the record and the block offset of its value.
struct sFloatField {
  float sApsCalData::*field;
  uint16_t offset;
};

/// Float24 values that every revision of the common block keeps in place.
inline constexpr sFloatField kCommonF24[] = {
    {&sApsCalData::APS_Delta_C0, 62},  {&sApsCalData::APS_Delta_C1, 65},
    {&sApsCalData::APS_Delta_C2, 68},  {&sApsCalData::APS_Lin_C0, 71},
    {&sApsCalData::APS_Lin_C1, 74},    {&sApsCalData::beta_Delta, 109},
    {&sApsCalData::alpha_Delta, 112},  {&sApsCalData::APS_Delta_A1, 115},
    {&sApsCalData::APS_Delta_A2, 118}, {&sApsCalData::rho_Delta, 121},
};
/// Float24 values that moved with the third layout's revision and stay there since.
inline constexpr sFloatField kMovedF24[] = {
    {&sApsCalData::Bz_emCoupling_p_Delta, 168},  {&sApsCalData::Bz_emCoupling_n_Delta, 171},
    {&sApsCalData::Cross_AF_emCoupling_C0, 190}, {&sApsCalData::Cross_AF_emCoupling_C1, 193},
    {&sApsCalData::aps_vcm_c0_mAum, 268},        {&sApsCalData::aps_vcm_c1_mAum, 271},
    {&sApsCalData::aps_vcm_c2_mAum, 274},        {&sApsCalData::aps_vcm_c3_mAum, 277},
};

template <size_t kCount>
void LoadFloat24Fields(base::ByteView block, const sFloatField (&fields)[kCount],
                       sApsCalData& cal) {
  for (const sFloatField& field : fields) {
    cal.*field.field = LoadFloat24(block, field.offset);
  }
}

/// A signed 16-bit value as a float.
inline float S16(base::ByteView block, uint32_t offset) {
  return static_cast<int16_t>(block.U16(offset));
}

/// Byte 3 of the common block: take the sag from the image rather than from the chart fit.
inline constexpr uint8_t kSagFromImage = 1u << 2;

/// The chart distances (mm) until a block says otherwise: slot 3 repeats the 1000-mm chart, for
/// these layouts have no 1500-mm one.
inline constexpr float kChartDefaults[kApsCharts] = {400.0f, 700.0f, 1000.0f, 1000.0f, 2000.0f};
/// The distortion block's actuator code and z estimate of each chart slot (focus position 3 and
/// 1 of charts 0, 1, 2, 2 and 3).
inline constexpr uint16_t kChartDac[kApsCharts] = {293, 303, 313, 313, 323};
inline constexpr uint16_t kChartZ[kApsCharts] = {345, 347, 349, 349, 351};

}  // namespace irisk::whole_image
