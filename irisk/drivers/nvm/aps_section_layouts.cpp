/*
 * Decodes four layouts of the actuator-position section through one table. A row of kRows names a
 * record field, its group, its encoding and offset in each layout, and a rule for the gain.
 * ApsLayoutDecode walks the table for one layout and one group, reads through Float or Whole,
 * applies the gain and has Store copy the result into the record. Store writes raw bytes, so a
 * compile-time check ties the encodings to the field widths. The stabiliser coefficients have a
 * decoder of their own, which takes its offsets from the caller.
 */
#include "irisk/drivers/nvm/aps_section_layouts.h"

#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"

namespace irisk {
namespace {

/// How a field is stored in a section.
enum eEncoding : uint8_t {
  eNone,     // not in this layout
  eU8,       // a byte, zero-extended
  eU16,      // little-endian
  eU16Be,    // big-endian
  eS16,      // signed, widened to a float
  eF16,      // half precision
  eF24,      // the 24-bit calibration float
  eF32,      // a single-precision float, bit for bit
  eF16Int,   // half precision, truncated to a whole number
  eF16Q8,    // half precision x 256, truncated to a whole number
  eF16x256,  // half precision x 256, kept as a float
  eF24Raw,   // the three bytes of a 24-bit float, unconverted, in the low bits
};

/// What the Format3 layout's gain k does to a field.
enum eGainRule : uint8_t {
  eGainNone,
  eGainTimes,     // x k (a 16-bit field keeps the low 16 bits)
  eGainOver,      // / k
  eGainOverTwo,   // / k^2
  eGainOverThree  // / k^3
};

// Where one layout keeps a field. A default-made entry has eNone, which is how None marks a field
// that the layout lacks; the decoder then leaves the record's field alone.
struct sAt {
  eEncoding encoding = eNone;
  uint16_t offset = 0;
};

// One record field with its place in each layout. The field is described as an offset and a width
// in bytes, so one loop can fill fields of different types.
struct sRow {
  uint16_t field;  // offset in sApsCalData
  uint8_t width;   // of the field
  eApsRowGroup group;
  // Indexed by eApsLayout, so the four columns of ROW must stand in the order of that enum's
  // values.
  sAt at[eApsLayouts];
  eGainRule gain;
};

// The maker's name gives the encoding and its argument the byte offset in the section, so F24(53)
// covers bytes 53 to 55.
constexpr sAt U8(uint16_t at) { return {eU8, at}; }
constexpr sAt U16(uint16_t at) { return {eU16, at}; }
constexpr sAt U16Be(uint16_t at) { return {eU16Be, at}; }
constexpr sAt S16(uint16_t at) { return {eS16, at}; }
constexpr sAt F16(uint16_t at) { return {eF16, at}; }
constexpr sAt F24(uint16_t at) { return {eF24, at}; }
constexpr sAt F32(uint16_t at) { return {eF32, at}; }
constexpr sAt F16Int(uint16_t at) { return {eF16Int, at}; }
constexpr sAt F16Q8(uint16_t at) { return {eF16Q8, at}; }
constexpr sAt F16x256(uint16_t at) { return {eF16x256, at}; }
constexpr sAt F24Raw(uint16_t at) { return {eF24Raw, at}; }
constexpr sAt None{};

// Takes offset and width from the record's own declaration, so a field that moves or changes size
// there is followed here. Several rows may read the same bytes: in the Kq9x column, F16(19) feeds
// aps_EFL_Model_T, EFL_Temp_Delta and calTempA.
#define ROW(field, group, kq9x, wiV0, h2v20, format3, gain)                                        \
  sRow {                                                                                           \
    offsetof(sApsCalData, field), sizeof(sApsCalData::field), group, {kq9x, wiV0, h2v20, format3}, \
        gain                                                                                       \
  }

constexpr eApsRowGroup C = eApsRowsCommon;
// A call to ApsLayoutDecode handles one group, so these rows stay undecoded until a call names
// them.
constexpr eApsRowGroup V = eApsRowsViscoElastic;

// Kq9x, WI_V0, H2V20, Format3.
constexpr sRow kRows[] = {
    ROW(apsCurrentBiasReg, C, U8(10), U8(10), U16Be(10), U8(10), eGainNone),
    ROW(afeOffsetReg, C, U8(11), U8(11), U16(14), U8(11), eGainNone),
    ROW(afeGainReg, C, U8(12), U8(12), U16(16), U8(12), eGainNone),
    ROW(vcmSensitivity, C, F24(232), F24(226), F24(245), F24(207), eGainNone),
    ROW(aps_EFL_Model_T, C, F16(19), F16(19), F16(24), F16(22), eGainNone),
    ROW(calTempBWhole, C, F16Int(33), F16Int(33), F16Int(38), F16Int(36), eGainNone),
    ROW(calTempAWhole, C, F16Int(19), F16Int(19), F16Int(24), F16Int(22), eGainNone),
    ROW(vcmHigherPrecision, C, F24(232), F24(226), F24(245), F24(207), eGainNone),
    ROW(vcmSensitivityInverse, C, F24(217), F24(211), F24(230), F24(192), eGainNone),
    ROW(apsCalibrationOption, C, None, None, U8(2), None, eGainNone),
    ROW(apsCalByte3, C, U8(3), U8(3), U8(3), U8(3), eGainNone),
    ROW(afResFreq, C, F16(41), F16(41), F16(46), F16(58), eGainNone),
    ROW(afResFreqQ, C, F16(43), F16(43), F16(48), F16(60), eGainNone),
    ROW(afResFreqHTemp, V, F16(285), F16(279), F16(298), F16(260), eGainNone),
    ROW(afResFreqQHTemp, V, F16(287), F16(281), F16(300), F16(262), eGainNone),
    ROW(Bottom_endStop_DAC, C, U16(133), U16(127), U16(146), U16(150), eGainNone),
    ROW(Top_endStop_DAC, C, U16(139), U16(133), U16(152), U16(156), eGainNone),
    ROW(aps_bottomEndStop_zPos, C, F16(141), F16(135), F16(154), F16(158), eGainNone),
    ROW(aps_topEndStop_zPos, C, F16(147), F16(141), F16(160), F16(164), eGainNone),
    ROW(pAps_B_zPos, C, F16(91), F16(88), F16(99), F16(108), eGainNone),
    ROW(linear_Bottom_Delta_DAC, C, U16(135), U16(129), U16(148), U16(152), eGainNone),
    ROW(linear_Top_Delta_DAC, C, U16(137), U16(131), U16(150), U16(154), eGainNone),
    ROW(APS_Delta_C0, C, F24(53), F24(53), F24(58), F24(70), eGainNone),
    ROW(APS_Delta_C1, C, F24(56), F24(56), F24(61), F24(73), eGainOver),
    ROW(APS_Delta_C2, C, F24(59), F24(59), F24(64), F24(76), eGainOverTwo),
    ROW(APS_Delta_C3, C, F24(62), None, None, F24(79), eGainOverThree),
    ROW(APS_Delta_A1, C, F24(103), F24(100), F24(111), F24(120), eGainNone),
    ROW(APS_Delta_A2, C, F24(106), F24(103), F24(114), F24(123), eGainNone),
    ROW(APS_Delta_A3, C, F24(109), None, None, F24(126), eGainNone),
    ROW(alpha_Delta, C, F24(100), F24(97), F24(108), None, eGainNone),
    ROW(beta_Delta, C, F24(97), F24(94), F24(105), F24(114), eGainTimes),
    ROW(rho_Delta, C, F24(112), F24(106), F24(117), F24(129), eGainTimes),
    ROW(ApsInitialTemp_Delta, C, F16(115), F16(109), F16(120), F16(132), eGainNone),
    ROW(coilInitTemp_Delta, C, None, None, F16(120), None, eGainNone),
    ROW(APS_Lin_C0, C, F24(53), F24(53), F24(67), F24(70), eGainNone),
    ROW(APS_Lin_C1, C, F24(56), F24(56), F24(70), F24(73), eGainOver),
    ROW(Bz_emCoupling_p_Delta, C, F24(149), F24(143), F24(162), F24(166), eGainTimes),
    ROW(Bz_emCoupling_n_Delta, C, F24(152), F24(146), F24(165), F24(169), eGainTimes),
    ROW(emCouplingAux_p, C, None, None, U16(168), None, eGainNone),
    ROW(emCouplingAux_n, C, None, None, U16(170), None, eGainNone),
    ROW(aps_vcm_c0_mAum, C, F24(205), F24(199), F24(218), F24(180), eGainNone),
    ROW(aps_vcm_c1_mAum, C, F24(208), F24(202), F24(221), F24(183), eGainNone),
    ROW(aps_vcm_c2_mAum, C, F24(211), F24(205), F24(224), F24(186), eGainNone),
    ROW(aps_vcm_c3_mAum, C, F24(214), F24(208), F24(227), F24(189), eGainNone),
    ROW(aps_vcm_c0_ummA, C, F24(220), F24(214), F24(233), F24(195), eGainNone),
    ROW(aps_vcm_c1_ummA, C, F24(223), F24(217), F24(236), F24(198), eGainNone),
    ROW(aps_vcm_c2_ummA, C, F24(226), F24(220), F24(239), F24(201), eGainNone),
    ROW(aps_vcm_c3_ummA, C, F24(229), F24(223), F24(242), F24(204), eGainNone),
    ROW(deltaCode1, C, U16(119), U16(113), U16(128), U16(136), eGainTimes),
    ROW(deltaCode2, C, U16(121), U16(115), U16(130), U16(138), eGainTimes),
    ROW(deltaTemp1, C, F16(127), F16(121), F16(140), F16(144), eGainNone),
    ROW(deltaTemp2, C, F16(129), F16(123), F16(142), F16(146), eGainNone),
    ROW(linear_zLaser_BottomLin, C, F16Q8(143), F16Q8(137), F16Q8(156), F16Q8(160), eGainNone),
    ROW(linear_zLaser_TopLin, C, F16Q8(145), F16Q8(139), F16Q8(158), F16Q8(162), eGainNone),
    ROW(endstop_MI_Delta, C, U16(117), U16(111), U16(122), U16(134), eGainTimes),
    ROW(endstop_APS_Delta_temp, C, F16(125), F16(119), F16(138), F16(142), eGainNone),
    ROW(deltaCode3, C, U16(123), U16(117), U16(132), U16(140), eGainTimes),
    ROW(deltaTemp3, C, F16(131), F16(125), F16(144), F16(148), eGainNone),
    ROW(eflDeltaCode, C, U16(21), U16(21), U16(26), U16(24), eGainTimes),
    ROW(EFL_Temp_Delta, C, F16(19), F16(19), F16(24), F16(22), eGainNone),
    ROW(PFL_Temp_Delta, C, F16(23), F16(23), F16(28), F16(26), eGainNone),
    ROW(singleModulePFL, C, F32(15), F32(15), F32(20), F32(18), eGainNone),
    ROW(PFL_chart_distance, C, S16(13), S16(13), S16(18), S16(16), eGainNone),
    ROW(pflAuxQ8, C, F16Q8(25), F16Q8(25), F16Q8(30), F16Q8(28), eGainNone),
    ROW(calTempA, C, F16(19), F16(19), F16(24), F16(22), eGainNone),
    ROW(calTempB, C, F16(33), F16(33), F16(38), F16(36), eGainNone),
    ROW(chartDistanceA, C, S16(13), S16(13), S16(18), S16(16), eGainNone),
    ROW(chartDistanceB, C, S16(27), S16(27), S16(32), S16(30), eGainNone),
    ROW(vcmSagUm, C, None, None, None, F16(291), eGainNone),
    ROW(afResFreqQSaddle, C, F16(247), F16(241), F16(260), F16(222), eGainNone),
    ROW(afResFreqQSaddleHTemp, C, None, None, F16(302), None, eGainNone),
    ROW(aps_bottomFullLinearRegionZPos, C, F16x256(245), F16x256(239), F16x256(258), F16x256(220),
        eGainNone),
    ROW(aps_topFullLinearRegionZPos, C, F16x256(243), F16x256(237), F16x256(256), F16x256(218),
        eGainNone),
    ROW(aps_bottomFullLinearRegionADC, C, U16(241), U16(235), U16(254), U16(216), eGainTimes),
    ROW(aps_topFullLinearRegionADC, C, U16(239), U16(233), U16(252), U16(214), eGainTimes),
    ROW(aps_bottomFullLinearRegionDAC, C, U16(237), U16(231), U16(250), U16(212), eGainNone),
    ROW(aps_topFullLinearRegionDAC, C, U16(235), U16(229), U16(248), U16(210), eGainNone),
    ROW(VE_LowTemp_tau1, V, F32(249), F32(243), F32(262), F32(224), eGainNone),
    ROW(VE_LowTemp_tau2, V, F32(253), F32(247), F32(266), F32(228), eGainNone),
    ROW(VE_LowTemp_rho1, V, F32(257), F32(251), F32(270), F32(232), eGainNone),
    ROW(VE_LowTemp_rho2, V, F32(261), F32(255), F32(274), F32(236), eGainNone),
    ROW(VE_resFreqHTemp, V, F16(285), F16(279), None, F16(260), eGainNone),
    ROW(VE_resFreqQHTemp, V, F16(287), F16(281), None, F16(262), eGainNone),
    ROW(VE_LowTemp, V, F16(265), F16(259), F16(278), F16(240), eGainNone),
    ROW(VE_HighTemp_tau1, V, F32(267), F32(261), F32(280), F32(242), eGainNone),
    ROW(VE_HighTemp_tau2, V, F32(271), F32(265), F32(284), F32(246), eGainNone),
    ROW(VE_HighTemp_rho1, V, F32(275), F32(269), F32(288), F32(250), eGainNone),
    ROW(VE_HighTemp_rho2, V, F32(279), F32(273), F32(292), F32(254), eGainNone),
    ROW(VE_HighTemp, V, F16(283), F16(277), F16(296), F16(258), eGainNone),
    ROW(apsRefCode, C, U16(291), U16(285), None, U16(266), eGainTimes),
    ROW(apsExtCoefB, C, F24(296), F24(290), None, F24(271), eGainNone),
    ROW(apsExtCoefC, C, F24(299), F24(293), None, F24(274), eGainNone),
    ROW(apsExtCoefA, C, F24(293), F24(287), None, F24(268), eGainNone),
    ROW(apsExtCoefD, C, F24(302), F24(296), None, F24(277), eGainNone),
    ROW(APS_Delta_C0_f24, C, F24Raw(53), None, None, None, eGainNone),
    ROW(APS_Delta_C1_f24, C, F24Raw(56), None, None, None, eGainNone),
    ROW(APS_Delta_C2_f24, C, F24Raw(59), None, None, None, eGainNone),
    ROW(APS_Delta_C3_f24, C, F24Raw(62), None, None, None, eGainNone),
    ROW(apsAuxCode1, C, None, None, None, U16(293), eGainNone),
    ROW(apsAuxCode2, C, None, None, None, U16(295), eGainNone),
};

#undef ROW

// Splits the encodings between Float and Whole. An encoding listed here needs a case in Float, and
// any other one used in the table needs a case in Whole, or it would decode as 0. eF16Int and
// eF16Q8 are not listed because they end as whole numbers.
constexpr bool IsFloat(eEncoding encoding) {
  return encoding == eS16 || encoding == eF16 || encoding == eF24 || encoding == eF32 ||
         encoding == eF16x256;
}

/// Every row stores a value as wide as its field: floats into 32-bit fields, and whole numbers
/// into fields that can hold what their encoding gives.
constexpr bool RowsFitTheirFields() {
  for (const sRow& row : kRows) {
    for (const sAt& at : row.at) {
      // A layout without the field stores nothing, so there is no width to check.
      if (at.encoding == eNone) {
        continue;
      }
      // A float is copied as four bytes, so its field must be exactly that wide. A whole number is
      // copied out of a 32-bit variable, and a wider field would make Store read past its end.
      if (IsFloat(at.encoding) ? row.width != 4 : row.width > 4) {
        return false;
      }
      // The scaled value soon outgrows 16 bits: 200.0 is already 51200, beyond a signed 16-bit
      // field.
      if (at.encoding == eF16Q8 && row.width != 4) {
        return false;
      }
      // The three raw bytes need 24 bits, so the field is a 32-bit one whose top byte stays 0.
      if (at.encoding == eF24Raw && row.width != 4) {
        return false;
      }
    }
  }
  return true;
}
// A row that breaks the width rule stops the build.
static_assert(RowsFitTheirFields());

// Reads the encodings that IsFloat accepts; for the others, eNone included, it gives 0.
float Float(const sAt& at, base::ByteView section) {
  switch (at.encoding) {
    case eS16:
      // The int16_t step restores the sign: FFFE in hex becomes -2.0 and not 65534.0.
      return static_cast<float>(static_cast<int16_t>(section.U16(at.offset)));
    case eF16:
      return LoadFloat16(section, at.offset);
    case eF24:
      return LoadFloat24(section, at.offset);
    case eF32:
      return LoadFloat32(section, at.offset);
    case eF16x256:
      // Scales without truncating: 1.25 becomes 320.0, and what lies below 1/256 survives, which
      // eF16Q8 would drop.
      return LoadFloat16(section, at.offset) * 256.0f;
    default:
      return 0.0f;
  }
}

// Reads the whole-number encodings. The 64-bit result leaves room to multiply the gain in before
// the value is cut to its field. The width matters only to eF16Int, whose saturation limits depend
// on the field.
int64_t Whole(const sAt& at, base::ByteView section, uint8_t width) {
  switch (at.encoding) {
    case eU8:
      return section.U8(at.offset);
    case eU16:
      return section.U16(at.offset);
    case eU16Be:
      return section.BigEndian(at.offset, 2);
    case eF16Int:
      // Whole degrees into a 16-bit field: out of range (or infinite) saturates, NaN is 0.
      return width == 2 ? base::SaturatingCast<int16_t>(LoadFloat16(section, at.offset))
                        : base::SaturatingCast<int32_t>(LoadFloat16(section, at.offset));
    case eF16Q8:
      // 1.5 becomes 384 and -0.5 becomes -128; a fraction left after scaling is cut off.
      return base::SaturatingCast<int32_t>(LoadFloat16(section, at.offset) * 256.0f);
    case eF24Raw:
      // The third byte goes above the little-endian word of the first two, so bytes 01 02 03 in
      // hex become 030201.
      return int64_t{section.U8(at.offset + 2)} << 16 | section.U16(at.offset);
    default:
      return 0;
  }
}

// Applies a row's rule to a float value. With a gain of 2, a value of 8 becomes 16 under
// eGainTimes, 4 under eGainOver, 2 under eGainOverTwo and 1 under eGainOverThree. The gain must
// not be 0 where a dividing rule is used, as the quotient would be infinite or NaN.
float ApplyGain(float value, eGainRule rule, float gain) {
  switch (rule) {
    case eGainTimes:
      return value * gain;
    case eGainOver:
      return value / gain;
    case eGainOverTwo:
      // Divides by one factor at a time; a single division by gain * gain may round differently in
      // the last bit.
      return value / gain / gain;
    case eGainOverThree:
      return value / gain / gain / gain;
    default:
      return value;
  }
}

// Copies row.width bytes to the field's offset in the record, so value must point to at least that
// many. The field's type is not known here, and memcpy needs neither a matching type nor
// alignment.
void Store(sApsCalData* cal, const sRow& row, const void* value) {
  std::memcpy(reinterpret_cast<uint8_t*>(cal) + row.field, value, row.width);
}

}  // namespace

// Fills one group of record fields for one layout. Fields of the other group, and those the layout
// lacks, keep their values, so defaults stored before the call survive in them. The row's gain
// rule is applied whatever the layout, so a layout without a gain needs 1 here. The encoding of
// the entry, not the type of the field, decides between the float and the whole-number path.
void ApsLayoutDecode(eApsLayout layout, eApsRowGroup group, base::ByteView section, float gain,
                     sApsCalData* cal) {
  for (const sRow& row : kRows) {
    const sAt& at = row.at[layout];
    if (row.group != group || at.encoding == eNone) {
      continue;
    }
    if (IsFloat(at.encoding)) {
      const float value = ApplyGain(Float(at, section), row.gain, gain);
      Store(cal, row, &value);
      continue;
    }
    int64_t value = Whole(at, section, row.width);
    // Multiplication is the only rule that acts on whole numbers. The gain loses its fraction
    // first, so 4.5 counts as 4; then 20000 * 4 = 80000, of which a 16-bit field keeps 80000 -
    // 65536 = 14464.
    if (row.gain == eGainTimes) {
      // A whole number times the gain keeps the low bits of its field.
      value *= static_cast<int64_t>(gain);
    }
    // The unsigned conversion keeps the low 32 bits, so -2 becomes FFFFFFFE in hex and a 16-bit
    // field receives FFFE, which is still -2 if the field is signed.
    const uint32_t low = static_cast<uint32_t>(value);
    Store(cal, row, &low);  // little-endian: the field's width of low bytes
  }
}

// Gives the low temperature of the visco-elastic rows without writing a record, so it can be
// examined before that group is decoded. The row is found by its field offset, which leaves the
// section offset in the table alone. No gain is applied, in line with the row's eGainNone.
float ApsLayoutViscoElasticTemperature(eApsLayout layout, base::ByteView section) {
  for (const sRow& row : kRows) {
    if (row.field == offsetof(sApsCalData, VE_LowTemp)) {
      return Float(row.at[layout], section);
    }
  }
  // Reached only if the table has no row for VE_LowTemp.
  return 0.0f;
}

// Fills the two b terms and the twelve c terms of one set. Both sets share the b fields, so a
// second call for the other set writes them again and the last call's values stay.
void ApsInteractionDecode(const sApsInteractionAt& at, eApsInteractionSet set,
                          base::ByteView section, sApsCalData* cal) {
  constexpr uint32_t kF24 = 3;
  cal->ois_inter_b1 = LoadFloat24(section, at.b1);
  cal->ois_inter_b2 = LoadFloat24(section, at.b2);
  // The order is that of the packed values, the six neutral ones and then the six macro ones, so
  // index 6 is ois_inter_c0_M. A changed order would put values into the wrong fields without any
  // error.
  float* const wide[12] = {&cal->ois_inter_c0,   &cal->ois_inter_c1,   &cal->ois_inter_c2,
                           &cal->ois_inter_c3,   &cal->ois_inter_c4,   &cal->ois_inter_c5,
                           &cal->ois_inter_c0_M, &cal->ois_inter_c1_M, &cal->ois_inter_c2_M,
                           &cal->ois_inter_c3_M, &cal->ois_inter_c4_M, &cal->ois_inter_c5_M};
  float* const tele[12] = {
      &cal->ois_inter_c0_Tele,   &cal->ois_inter_c1_Tele,   &cal->ois_inter_c2_Tele,
      &cal->ois_inter_c3_Tele,   &cal->ois_inter_c4_Tele,   &cal->ois_inter_c5_Tele,
      &cal->ois_inter_c0_M_Tele, &cal->ois_inter_c1_M_Tele, &cal->ois_inter_c2_M_Tele,
      &cal->ois_inter_c3_M_Tele, &cal->ois_inter_c4_M_Tele, &cal->ois_inter_c5_M_Tele};
  // Any set other than eApsInteractionWide goes to the tele fields.
  float* const* fields = set == eApsInteractionWide ? wide : tele;
  // The twelve values take 36 bytes: with at.c at 172, the first is read at 172 and the last at
  // 172 + 33 = 205.
  for (uint32_t i = 0; i < 12; ++i) {
    *fields[i] = LoadFloat24(section, at.c + i * kF24);
  }
}

}  // namespace irisk
