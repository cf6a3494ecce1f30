// The IMX303's APS focus calibration from its module memory, field by field, with the rules by
// project, version and build that choose the focal length, temperatures and drive-step limits.
// Fields that a rule does not write keep what they held.

#include <cstddef>

#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/imx303_module_image.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {

using namespace imx303;

// Fills the record behind apsCal_, which must exist; ModuleInfoGetZR tests the pointer before
// calling. Values read through s16 and u16 are stored as raw words, while those passed through AS,
// QS or a division become numbers. The four helpers at the end complete the same record, and
// ApsDeltaApply reads back a temperature that TemperatureRuleApply has stored, so their order
// counts.
void CImageSensorIMX303::ApsCalDataLoadFromNVM() {
  const CModuleImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const uint32_t project = m.Project();
  const uint32_t version = m.Version();
  const uint32_t build = m.Build();
  const bool p13 = project == kProject13;
  const bool p14 = project == kProject14;
  const bool p13x = m.P13x();
  const auto s16 = [&](uint32_t k) { return static_cast<int16_t>(m.S(k)); };
  const auto u16 = [&](uint32_t k) { return static_cast<uint16_t>(m.W(k)); };
  // The byte is taken as signed, so 0xF6 is -10 and lowers the sensitivity worked out from it
  // below its base value.
  const int32_t mb = static_cast<int8_t>(m.b(1214));

  // Each sensor's polynomial, temperature terms and model constants, by their place in the record
  // (16-bit fields back to back): four coefficients then two zeros, three terms then two zeros,
  // and alpha, chi, beta, d2, lambda, rho with only alpha, beta and rho in the memory.
  struct sSide {
    // Put writes by offset, two bytes at a time, so reordering or widening these runs in the
    // record would send values to the wrong fields without a compile error.
    uint32_t c0, a1, alpha, temperature;    // record offsets
    uint16_t c, a, alphaAt, betaAt, rhoAt;  // memory offsets
  };
  const sSide sides[2] = {
      {offsetof(sApsCalData, APS_West_C0), offsetof(sApsCalData, APS_West_A1),
       offsetof(sApsCalData, alpha_W), offsetof(sApsCalData, ApsInitialTemp_W), 1248, 1320, 1312,
       1314, 1328},
      {offsetof(sApsCalData, APS_East_C0), offsetof(sApsCalData, APS_East_A1),
       offsetof(sApsCalData, alpha_E), offsetof(sApsCalData, ApsInitialTemp_E), 1256, 1338, 1330,
       1332, 1346},
  };
  // Zero in word 1266 means there is no value there, and word 1230 stands in. Both sensors and
  // coil_init_temp get this one result.
  const uint16_t initialTemp = u16(1266) != 0 ? u16(1266) : u16(1230);
  for (const sSide& side : sides) {
    for (uint32_t i = 0; i < 6; ++i) {
      // Reading must stop after four words: West's run from 1248 ends at 1254, and 1256 is already
      // East's first coefficient.
      Put(&r, side.c0 + 2 * i, static_cast<int16_t>(i < 4 ? s16(side.c + 2 * i) : 0));
    }
    for (uint32_t i = 0; i < 5; ++i) {
      // A fifth word would be the sensor's own rho, at 1328 for West and 1346 for East, so the
      // last two terms are set to zero instead.
      Put(&r, side.a1 + 2 * i, static_cast<int16_t>(i < 3 ? s16(side.a + 2 * i) : 0));
    }
    const int16_t constants[6] = {s16(side.alphaAt), 0, s16(side.betaAt), 0, 0, s16(side.rhoAt)};
    for (uint32_t i = 0; i < 6; ++i) {
      Put(&r, side.alpha + 2 * i, constants[i]);
    }
    Put(&r, side.temperature, static_cast<int16_t>(initialTemp));
  }
  // Eight words from 1268: the ADC offsets are the second and the sixth.
  r.reserved2 = s16(1268);
  r.b_adc_W = s16(1270);
  for (uint32_t i = 0; i < 3; ++i) {
    r.reserved3[i] = s16(1272 + 2 * i);
  }
  r.b_adc_E = s16(1278);
  r.reserved4[0] = s16(1280);
  r.reserved4[1] = s16(1282);
  // The stabiliser's interaction with each sensor, at the neutral position and at macro.
  const auto terms = [&](sApsTorviCalData& set, uint32_t at) {
    set.c0 = s16(at);
    set.c1 = s16(at + 2);
    set.c2 = s16(at + 4);
    set.c3 = s16(at + 6);
    set.c4 = s16(at + 8);
    set.c5 = s16(at + 10);
  };
  // Each set takes twelve bytes, so West's from 1424 ends just before East's at 1436; the macro
  // pair at 1472 and 1484 is laid out the same way.
  terms(r.oisInterW, 1424);
  terms(r.oisInterE, 1436);
  terms(r.oisInterW_M, 1472);
  terms(r.oisInterE_M, 1484);
  r.W_B1_emCoupling = s16(1448);
  r.W_B2_emCoupling = s16(1450);
  r.E_B1_emCoupling = s16(1452);
  r.E_B2_emCoupling = s16(1454);
  for (uint32_t i = 0; i < 4; ++i) {
    // Offsets count bytes, so these words start at odd addresses: 1361, 1363, 1365 and 1367.
    r.reserved7[i] = s16(1361 + 2 * i);
  }

  // A whole byte and a byte of 1/256 parts: 80 and 128 give 80.5. It has to be set before the
  // project 14 branch, which picks controller version 7 for 80.5 but 6 for 79.5.
  r.afResFreq = static_cast<float>(m.b(1208)) + static_cast<float>(m.b(1209)) / 256.0f;
  if (p13) {
    r.controllerVersion = 4;
    r.apsCurrentBiasReg = static_cast<uint16_t>(m.LE(1200));
    r.afeGainReg = u16(1206);
  } else if (p14) {
    r.controllerVersion = r.afResFreq < 80.0f ? 6 : 7;
    r.apsCurrentBiasReg = m.b(1200);
    r.afeOffsetRegC = static_cast<uint16_t>(m.LE(1204));
    // Project 14 reads this register through LE and project 13 through W, so the two branches
    // cannot be merged.
    r.afeGainReg = static_cast<uint16_t>(m.LE(1206));
  }
  r.afeOffsetReg = static_cast<uint16_t>(m.LE(1202));
  // The whole "or" is the condition here: version 10 reads the memory at any build, and other
  // versions from build 0x50 on take the constant.
  r.oisBiasReg = build < 0x50 || version == 10 ? static_cast<uint16_t>(m.LE(900)) : 0x1B1B;
  r.microsToB = static_cast<int8_t>(mb);

  // The higher-precision sensitivity first: the plain one may be replaced by it.
  if (build <= 0x3F) {
    // The divisor is 2 to the power 20, so a raw 0x180000 becomes 1.5.
    r.vcmHigherPrecision = static_cast<float>(m.T(1469)) / 1048576.0f;
  }
  if (build < 0x40) {
    // With mb at 25 this gives 1.85, or 2.25 for project 13 at build 0x30.
    r.vcmSensitivity = static_cast<float>(mb) / 100.0f + (p13 && build == 0x30 ? 2.0f : 1.6f);
  } else if (version == 10) {
    r.vcmSensitivity = static_cast<float>(mb) / 100.0f + 1.6f;
  } else {
    // The step is 1/128 for project 14 and 1/100 otherwise: mb at 64 gives 2.5 or 2.64.
    r.vcmSensitivity =
        p14 ? static_cast<float>(mb) / 128.0f + 2.0f : static_cast<float>(mb) / 100.0f + 2.0f;
  }
  // Up to build 0x3F the value from 1469 wins, so the byte-based result above survives only for
  // build 0x30 with P13x.
  if (build <= 0x3F && !(build == 0x30 && p13x)) {
    r.vcmSensitivity = r.vcmHigherPrecision;
  }
  // The same zero rule as for the initial temperature, with word 1228 as the fallback.
  r.coil_res = static_cast<int16_t>(u16(1264) != 0 ? u16(1264) : u16(1228));
  r.coil_init_temp = static_cast<int16_t>(initialTemp);
  r.reserved9[0] = s16(1236);
  r.reserved9[1] = s16(1238);
  r.reserved9[2] = s16(1224);
  r.reserved9[3] = s16(1226);

  // Both rules come before ApsDeltaApply, which copies aps_EFL_Model_T for modules without P13x
  // and would otherwise pick up the value of an earlier load.
  EflRuleApply();
  TemperatureRuleApply();

  if (p13x) {
    r.aps_W_ADC_PFL = s16(1224);
    r.aps_E_ADC_PFL = s16(1226);
  } else if (build < 0x50) {
    r.aps_W_ADC_PFL = s16(1898);
    r.aps_E_ADC_PFL = s16(1848);
  } else {
    // Extends the sign of a 12-bit number: 0x7FF stays 2047, 0x800 becomes -2048 and 0xFFF becomes
    // -1.
    const auto twelve = [](uint32_t v) {
      return static_cast<int16_t>((v & 0x800) ? v - 0x1000 : v);
    };
    // Three bytes hold two 12-bit numbers that share the middle one. Bytes 0x12, 0x3F, 0xFF give
    // 0x123, or 291, for West and 0xFFF, or -1, for East.
    r.aps_W_ADC_PFL = twelve(uint32_t{m.b(1814)} << 4 | m.b(1815) >> 4);
    r.aps_E_ADC_PFL = twelve((m.b(1815) & 0x0Fu) << 8 | m.b(1816));
  }
  if (p13x) {
    // The word counts quarters, so 4000 is a distance of 1000.
    r.aps_PFL_chartDistance = static_cast<float>(m.S(1356)) * 0.25f;
  }
  if (build < 0x40) {
    r.pflZEstimate = AS(m.D(1872), 15, 16);
  }
  r.calTempBWhole = static_cast<int16_t>(u16(1242));
  r.calTempAWhole = static_cast<int16_t>(u16(1230));
  // Multiplying by 257 repeats the byte in both halves, 0x1B becoming 0x1B1B; 255 gives 65535,
  // which still fits.
  r.reserved10[0] = static_cast<uint16_t>(m.b(1446) * 257);
  r.reserved10[1] = static_cast<uint16_t>(m.b(1445) * 257);
  // The division by 256 keeps just the upper byte of words 1406 and 1408. The array is copied as
  // one block, so its order is the order in the record and reserved11 must hold at least 18 bytes.
  const int16_t nine[9] = {s16(1270), s16(1278), s16(1286),
                           s16(1394), s16(1398), static_cast<int16_t>(m.W(1406) / 256),
                           s16(1396), s16(1400), static_cast<int16_t>(m.W(1408) / 256)};
  std::memcpy(r.reserved11, nine, sizeof nine);
  r.endstop_offset_W = s16(1370);
  r.endstop_offset_E = s16(1374);
  r.endstop_sensor_temp = s16(1382);
  r.endstop_coil_res = s16(1378);
  r.w_Bz_emCoupling_p = QS(m.b(1418), 1, 7);
  r.w_Bz_emCoupling_n = QS(m.b(1419), 1, 7);
  r.e_Bz_emCoupling_p = QS(m.b(1420), 1, 7);
  r.e_Bz_emCoupling_n = QS(m.b(1421), 1, 7);
  r.aps_vcm_c0 = QS(m.T(1457), 10, 14);
  r.aps_vcm_c1 = QS(m.T(1460), 4, 20);
  r.aps_vcm_c2 = QS(m.T(1463), 6, 18, 10);
  r.aps_vcm_c3 = QS(m.T(1466), 6, 18, 20);
  r.cameraVersion = static_cast<uint8_t>(version);
  r.cameraBuild = static_cast<uint8_t>(build);
  // A non-zero byte 2176 overrides byte 1223. TemperatureRuleApply tests the same byte for 253.
  r.apsCalibrationOption = m.b(2176) != 0 ? m.b(2176) : m.b(1223);
  r.dynamicDistortionFactor_m = QS(static_cast<uint32_t>(m.S(2118)), 2, 14, 8);
  r.dynamicDistortionFactor_b = QS(static_cast<uint32_t>(m.S(2120)), 4, 12);
  r.bottomRefCodeA = s16(1386);
  r.bottomRefCodeB = s16(1388);
  r.reserved14[0] = s16(1390);
  r.reserved14[1] = s16(1392);
  ApsDeltaApply();
  ApsFocusLimitsApply();
}

void CImageSensorIMX303::ApsDeltaApply() {
  const CModuleImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const bool p13x = m.P13x();
  const bool p14 = m.Project() == kProject14;
  // The two bit counts of each call add up to 16, the full width of the word.
  const auto qs = [&](uint32_t k, uint32_t i, uint32_t f, uint32_t h = 0) {
    return QS(static_cast<uint32_t>(m.S(k)), i, f, h);
  };
  r.APS_Delta_C0 = qs(2194, 10, 6);
  r.APS_Delta_C1 = qs(2196, 2, 14);
  r.APS_Delta_C2 = qs(2198, 12, 4, 20);
  r.APS_Delta_C3 = qs(2200, 14, 2, 30);
  // These terms have no word in the memory. They are cleared here because nothing else resets the
  // record before a load.
  r.APS_Delta_C4 = r.APS_Delta_C5 = 0;
  r.APS_Delta_A1 = qs(2234, 6, 10);
  r.APS_Delta_A2 = qs(2236, 4, 12, 10);
  r.APS_Delta_A3 = qs(2238, 6, 10, 20);
  r.APS_Delta_A4 = r.APS_Delta_A5 = 0;
  r.beta_Delta = qs(2232, 8, 8);
  r.d2_Delta = 0;
  r.rho_Delta = qs(2240, 6, 10, 10);
  r.ApsInitialTemp_Delta = qs(2204, 8, 8);
  r.coilInitialRes_Delta = qs(2202, 8, 8);
  r.ois_inter_c0 = qs(2296, 12, 4);
  r.ois_inter_c1 = qs(2298, 8, 8);
  r.ois_inter_c2 = qs(2300, 1, 15);
  r.ois_inter_c3 = qs(2302, 8, 8);
  r.ois_inter_c4 = qs(2304, 1, 15);
  r.ois_inter_c5 = qs(2306, 1, 15);
  r.ois_inter_b1 = qs(2292, 1, 15);
  r.ois_inter_b2 = qs(2294, 1, 15);
  r.ois_inter_c0_M = qs(2308, 12, 4);
  r.ois_inter_c1_M = qs(2310, 8, 8);
  r.ois_inter_c2_M = qs(2312, 1, 15);
  r.ois_inter_c3_M = qs(2314, 8, 8);
  r.ois_inter_c4_M = qs(2316, 1, 15);
  r.ois_inter_c5_M = qs(2318, 1, 15);
  r.Bz_emCoupling_p_Delta = qs(2288, 1, 15);
  r.Bz_emCoupling_n_Delta = qs(2290, 1, 15);
  r.UT_AF_emCOupling_Delta = qs(2254, 4, 12);
  r.apsAuxShort = static_cast<uint16_t>(m.W(2208));
  r.apsAuxWord = qs(2216, 8, 8);
  r.deltaCode1 = static_cast<uint16_t>(m.W(2272));
  r.deltaCode2 = static_cast<uint16_t>(m.W(2274));
  r.deltaTemp1 = qs(2280, 8, 8);
  r.deltaTemp2 = qs(2282, 8, 8);
  r.endstop_MI_Delta = static_cast<int16_t>(m.S(2256));
  r.endstop_APS_Delta_temp = qs(2264, 8, 8);
  r.eflDeltaCode = static_cast<uint16_t>(p14 || p13x ? m.S(2178) : 0);
  // Without P13x the temperature is the one TemperatureRuleApply has just stored, hence the call
  // order in the loader.
  r.EFL_Temp_Delta = p13x ? qs(2184, 8, 8) : r.aps_EFL_Model_T;
  if (p14) {
    // Word 2184 is the PFL temperature for project 14, but the EFL temperature under P13x, whose
    // PFL temperature is at 2180.
    r.PFL_Temp_Delta = qs(2184, 8, 8);
  } else if (p13x) {
    r.PFL_Temp_Delta = qs(2180, 8, 8);
    // An exact zero counts as no value, and the EFL temperature is used in its place.
    if (r.PFL_Temp_Delta == 0.0f) {
      r.PFL_Temp_Delta = r.EFL_Temp_Delta;
    }
  } else {
    r.PFL_Temp_Delta = 0;
  }
  if (p13x) {
    r.PFL_chart_distance = static_cast<float>(m.S(2250)) * 0.25f;
  }
}

void CImageSensorIMX303::ApsFocusLimitsApply() {
  const CModuleImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const bool p13 = m.Project() == kProject13;
  const bool p14 = m.Project() == kProject14;
  // The end stops get the 1024 shift for every project but 14, whereas the peaks and drive steps
  // below get it for project 13 alone.
  const int32_t centre = p14 ? 0 : 1024;
  // The narrowing lets negative codes work: 0xFF9C, which is -100, plus 1024 is 66460 and wraps to
  // 924.
  r.bottomEndStopZDAC = static_cast<int16_t>(m.W(2352) + centre);
  r.topEndStopZDAC = static_cast<int16_t>(m.W(2354) + centre);
  for (uint32_t chart = 0; chart < kDistortionCharts; ++chart) {
    // The entries lie 20 bytes apart, so chart 2 reads 1872, the same value that pflZEstimate
    // takes on builds below 0x40.
    r.chartZEstimate[chart] = AS(m.D(1832 + 20 * chart), 15, 16);
    const auto distance = static_cast<float>(kDistortionChartDistances[chart]);
    r.chartDistance[chart] =
        p14 ? AS(static_cast<uint32_t>(m.S(964 + 2 * chart)), 7, 8, distance) : distance;
  }
  // Bit 1 of byte 80 picks one of two blocks, and the peaks sit 6 and 4 bytes before its base: 58
  // and 60 for base 64. FocusCalibrationPrint makes the same choice and must stay in step.
  const uint32_t base = (m.b(80) & 2) != 0 ? 89 : 64;
  if (p13 || p14) {
    r.infdPeak = static_cast<uint16_t>(m.W(base - 6) + (p13 ? 1024 : 0));
    r.mcupPeak = static_cast<uint16_t>(m.W(base - 4) + (p13 ? 1024 : 0));
  } else {
    r.infdPeak = r.mcupPeak = 0;
  }
  r.apsControllerParam = p13 ? 100.0f : p14 ? 400.0f : 0.0f;

  uint32_t start = m.W(1212);
  uint32_t end = 0;
  uint8_t endValid = 0;
  // Any of bits 1 to 3 of byte 0 selects the later pair of steps. OisCalDataLoadFromNVM tests the
  // same bits for its start step.
  if ((m.b(0) & 0x0E) != 0) {
    start = m.W(1219);
    end = m.b(2347) != 0 ? m.W(2350) : m.W(1221);
    endValid = 1;
  }
  r.vcmEndStepFlag = m.b(2347);
  if (p13 || p14) {
    const uint32_t offset = p13 ? 1024 : 0;
    r.vcmStartStepDAC = static_cast<uint16_t>(start + offset);
    r.vcmStartStepValid = 1;
    // With no end step, end is 0 and project 13 still stores 1024, so readers must go by
    // vcmEndStepValid and not by the code.
    r.vcmEndStepDAC = static_cast<uint16_t>(end + offset);
    r.vcmEndStepValid = endValid;
  } else {
    r.vcmStartStepDAC = r.vcmEndStepDAC = 0;
    r.vcmStartStepValid = r.vcmEndStepValid = 0;
  }
}

void CImageSensorIMX303::EflRuleApply() {
  const CModuleImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const uint32_t project = m.Project();
  const uint32_t build = m.Build();
  // Turns a length into 16.16 fixed point: 4.0 becomes 262144, which is 0x40000, the nominal value
  // used below.
  const auto fixed16 = [](double value) { return base::SaturatingCast<uint32_t>(value * 65536.0); };
  if (m.P13x()) {
    // The first byte counts quarters and the second 1/256 parts, both scaled to 16.16: bytes 16
    // and 16 give 0x41000, or 4.0625.
    const uint32_t e1 = uint32_t{m.b(1352)} << 14 | uint32_t{m.b(1353)} << 8;
    const uint32_t e2 = uint32_t{m.b(2246)} << 14 | uint32_t{m.b(2247)} << 8;
    // The fallback of 4.0 applies to aps_EFL alone; the image distance is worked out from e1 as
    // read.
    r.aps_EFL = e1 != 0 ? e1 : 0x40000;
    r.aps_PFL_imageDistance = static_cast<float>((e1 + 2.0 * m.S(1350)) / 65536.0);
    r.EFL = e2;
    r.singleModulePFL = static_cast<float>((e2 + 2.0 * m.S(2244)) / 65536.0);
  } else if (((project == kProject13 && m.Version() == 13) || project == kProject14) &&
             build < 0x50) {
    const float t = project == kProject13 ? 4.0f : 6.6f;
    r.aps_EFL = fixed16(AS(m.D(1512), 1, 30, t));
    r.EFL = r.aps_EFL;
    r.aps_PFL_Q16 = static_cast<float>(fixed16(AS(m.D(1722), 1, 30, t)));
  } else if (project == kProject13 && m.Version() == 13) {
    const uint32_t rr = m.W(1843) & 0x7FFE;
    // A set top bit means add, a clear one subtract: rr of 0x1000 gives 0x41000 or 0x3F000. The
    // "or" equals an addition because rr never reaches bit 18.
    r.aps_EFL = (m.b(1843) & 0x80) != 0 ? rr | 0x40000 : 0x40000 - rr;
  } else if (project == kProject14) {
    const uint32_t rr = m.W(1843) & 0x7FFE;
    const double base = 432537.6;  // 6.6 x 65536
    // The nominal value is not a whole number here, so the sum is formed in double and converted
    // afterwards.
    r.aps_EFL = static_cast<uint32_t>(
        base::SaturatingCast<int32_t>((m.b(1843) & 0x80) != 0 ? base + rr : base - rr));
  }
}

// One temperature serves both the EFL model and aps_PFL_temp. aps_PFL_T differs from it only under
// P13x outside builds 0x40 to 0x4F, when the second word is chosen.
void CImageSensorIMX303::TemperatureRuleApply() {
  const CModuleImage m(ModuleMemory());
  sApsCalData& r = *apsCal_;
  const uint32_t build = m.Build();
  const bool p13x = m.P13x();
  float value = 0;
  float pfl = 0;
  if (build < 0x50 || m.Version() == 10) {
    if (build >= 0x40 && build <= 0x4F) {
      if (p13x) {
        value = m.W(1230) / 256.0f;
      } else if (m.ModuleField() == 3) {
        // A linear sensor code: 100 gives 41.11 - 9.7984, about 31.31. PostDistortionCaldataLoad
        // uses the same two constants.
        value = static_cast<float>(m.b(1948) * 0.4111 - 9.7984);
      } else {
        value = m.b(1948);
      }
      pfl = value;
    } else if (p13x) {
      value = m.W(1230) / 256.0f;
      const bool second =
          m.b(2176) == 253 || (m.ModuleField() == 2 && (m.b(5) == 53 || m.b(5) == 50));
      pfl = second ? m.W(1232) / 256.0f : value;
    } else {
      // Here the byte at 1949 adds a 1/256 fraction to the whole number that the branch above
      // reads alone.
      value = m.W(1948) / 256.0f;
      pfl = value;
    }
  } else {
    value = static_cast<float>(m.b(1833) * 0.4111 - 9.7984);
    pfl = value;
  }
  r.aps_EFL_Model_T = value;
  r.aps_PFL_temp = value;
  r.aps_PFL_T = pfl;
}

}  // namespace irisk
