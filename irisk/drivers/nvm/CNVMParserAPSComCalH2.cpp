#include "irisk/drivers/nvm/CNVMParserAPSComCalH2.h"

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/aps_comcal_rows.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr sApsComCalLayout kLayoutRev2 = {
    .chartDistanceB = 32,
    .calTempB = 38,
    .afResonance = 46,
    .apsDelta = 58,
    .apsLin = 67,
    .pApsBZPos = 91,
    .tempModel = 97,
    .coilInitTemp = 112,
    .coilInitialRes = kApsRowAbsent,
    .endstopMI = 114,
    .deltaCodes = 120,
    .endstopTemp = 130,
    .endStopDacs = 138,
    .endStopZ = 146,
    .bzCoupling = 154,
    .comCalWords = 160,
    .oisInterB = 170,
    .coefBlockX = 182,
    .coefBlockY = kApsRowAbsent,
    .vcm = 254,
    .fullLinear = 284,
    .saddle = 296,
    .viscoElastic = 300,
};

constexpr sApsComCalLayout kLayoutRev3 = {
    .chartDistanceB = 32,
    .calTempB = 38,
    .afResonance = 46,
    .apsDelta = 58,
    .apsLin = 67,
    .pApsBZPos = 99,
    .tempModel = 105,
    .coilInitTemp = 120,
    .coilInitialRes = kApsRowAbsent,
    .endstopMI = 122,
    .deltaCodes = 128,
    .endstopTemp = 138,
    .endStopDacs = 146,
    .endStopZ = 154,
    .bzCoupling = 162,
    .comCalWords = 168,
    .oisInterB = 178,
    .coefBlockX = 190,
    .coefBlockY = 226,
    .vcm = 262,
    .fullLinear = 292,
    .saddle = 304,
    .viscoElastic = 308,
};

/// Revision 19: revision 3's order with one coefficient block, the rest moved up.
constexpr sApsComCalLayout kLayoutRev19 = [] {
  sApsComCalLayout layout = kLayoutRev3;
  layout.coefBlockY = kApsRowAbsent;
  layout.vcm = 226;
  layout.fullLinear = 256;
  layout.saddle = 268;
  layout.viscoElastic = 272;
  return layout;
}();

// The extra word of the extending revisions.
constexpr uint32_t kExtraWordRev7 = 342;
constexpr uint32_t kExtraWordRev16 = 350;

// One module keeps both visco-elastic temperatures in the F16 of the coil's temperature.
constexpr uint32_t kSharedTemperatureRev2 = 112;
constexpr uint32_t kSharedTemperatureRev3 = 120;

struct sModule {
  uint16_t project;
  uint8_t version;
  uint8_t plant;
};

sModule ModuleOf(CNVMParserBase* nvm) {
  if (nvm == nullptr) {
    return {};
  }
  return {nvm->GetBuildInfoCameraProject(), nvm->GetBuildInfoProjectVersion(),
          nvm->GetBuildInfoIntegratorPlantCode()};
}

bool Stereo(uint16_t project) { return project == 54 || project == 63; }

void PrintExtends(const char* className, const void* data, unsigned base) {
  vrm::CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE extends on version 0x%x\n",
                      className, data, unsigned{*static_cast<const uint8_t*>(data)}, base);
}

}  // namespace

vrm::CObject* CNVMParserAPSComCal_H2V1::Create(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V1>(name, parent, data, size);
}

// ---- What revisions 2, 3 and 19 share ----

CNVMParserAPSComCalH2Common::CNVMParserAPSComCalH2Common(const char* name, vrm::CObject* parent,
                                                         const void* data, uint32_t size,
                                                         const char* className,
                                                         const sApsComCalLayout& layout,
                                                         bool twoBlocks, bool limitRatios)
    : CNVMParserAPSComCalBase(name, parent, data, size),
      nvm(static_cast<CNVMParserBase*>(parent)),
      layout(layout),
      twoBlocks(twoBlocks),
      limitRatios(limitRatios) {
  PrintCreated(className, data);
}

void CNVMParserAPSComCalH2Common::Coefficients(const sApsComCalRows& rows, bool neutralOnly) const {
  const uint16_t project = ModuleOf(nvm).project;
  auto put = [&](eApsCoefBlock block, eApsInterSet set) {
    rows.CoefSix(block, set, false);
    if (!neutralOnly) {
      rows.CoefSix(block, set, true);
    }
  };
  if (project == 44) {
    put(eApsCoefBlock::kX, eApsInterSet::kWide);
    if (twoBlocks) {
      put(eApsCoefBlock::kY, eApsInterSet::kTele);
    }
  } else if (Stereo(project)) {
    if (twoBlocks) {
      put(eApsCoefBlock::kY, eApsInterSet::kWide);
    }
    put(eApsCoefBlock::kX, eApsInterSet::kTele);
  }
}

void CNVMParserAPSComCalH2Common::Saddle(const sApsComCalRows& rows, bool scale54,
                                         bool scale63) const {
  sApsCalData& cal = rows.cal;
  const uint16_t project = ModuleOf(nvm).project;
  rows.SaddleRows();
  cal.apsQScale = 1.0f;
  cal.apsCalFlag2 = 1;
  if ((project == 54 && scale54) || (project == 63 && scale63)) {
    cal.apsQScale = ApsSaddleScale(cal.afResFreqQSaddle, 1.05, 0.91f);
  } else if (project == 44) {
    cal.apsQScale = ApsSaddleScale(cal.afResFreqQSaddle, 0.95, 0.85f);
  }
}

void CNVMParserAPSComCalH2Common::SharedTemperature(const sApsComCalRows& rows,
                                                    uint32_t temperatureAt) const {
  const sModule m = ModuleOf(nvm);
  if (m.project == 44 && m.version == 16 && m.plant == 11) {
    rows.cal.VE_LowTemp = rows.F16(temperatureAt);
    rows.cal.VE_HighTemp = rows.cal.VE_LowTemp;
  }
}

int CNVMParserAPSComCalH2Common::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 0;
  }
  const sApsComCalRows rows{Section(), layout, *cal};
  const sModule m = ModuleOf(nvm);
  rows.BuildInfo(nvm);

  rows.Defaults();
  cal->apsControllerParam4 = 0.0f;

  if (Stereo(m.project)) {
    ApsSetModeFlagLow(*cal, 1);
    ApsSetModeFlagHigh(*cal, 0);
    cal->apsGainHigh = 1.25f;
    cal->controllerVersion = 15;
    cal->controllerVersionIL = 21;
    cal->controllerVersionInverseDamp = 20;
    cal->apsControllerParam = 400.0f;
    cal->apsCalFlag4 = 1;
    cal->apsCalFlag5 = 0;
    cal->apsModeFlag1 = 1;
    cal->apsControllerParam4 = 10.0f;
    if (limitRatios) {
      cal->apsLimitRatioA = 2.0f;
      cal->apsLimitRatioB = 1.0f;
    }
  } else if (m.project == 44) {
    cal->apsGainHigh = 1.2f;
    ApsSetModeFlagLow(*cal, 1);
    cal->apsGainLow = 0.9f;
    if (m.version == 21 || m.version == 16) {
      cal->controllerVersionInverseDamp = 19;
      cal->controllerVersion = 15;
      cal->controllerVersionIL = 22;
    } else {
      VRM_ERROR("%s: Unsupport ON project version 0x%02x", "GetAPSCalData", m.version);
    }
    cal->apsControllerParam = 100.0f;
    cal->apsCalFlag4 = 1;
  } else {
    VRM_ERROR("%s: Unsupport project 0x%02x", "GetAPSCalData", unsigned{m.project});
  }

  rows.ClearReserved();
  rows.OptionBytes();
  rows.SensorModel();
  rows.EndStopsAndTemperatures(true);
  rows.VcmFromRows();
  if (m.project == 44 || Stereo(m.project)) {
    rows.InterB();
    Coefficients(rows, false);
  }
  rows.ChartDistances();
  rows.PeakLimits(nvm);
  rows.Copies();
  Saddle(rows, true, true);
  rows.ViscoElastic();
  if (limitRatios) {
    // Revision 19 alone takes the extra word's flag, and one module's shared temperature.
    cal->veResFreqValid = 1;
    SharedTemperature(rows, kSharedTemperatureRev3);
  }
  return 0;
}

// ---- Revisions 2, 3 and 19 ----

CNVMParserAPSComCal_H2V2::CNVMParserAPSComCal_H2V2(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size)
    : CNVMParserAPSComCalH2Common(name, parent, data, size, "CNVMParserAPSComCal_H2V2", kLayoutRev2,
                                  false, false) {}

vrm::CObject* CNVMParserAPSComCal_H2V2::Create(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V2>(name, parent, data, size);
}

CNVMParserAPSComCal_H2V3::CNVMParserAPSComCal_H2V3(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size)
    : CNVMParserAPSComCalH2Common(name, parent, data, size, "CNVMParserAPSComCal_H2V3", kLayoutRev3,
                                  true, false) {}

vrm::CObject* CNVMParserAPSComCal_H2V3::Create(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V3>(name, parent, data, size);
}

CNVMParserAPSComCal_H2V19::CNVMParserAPSComCal_H2V19(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size)
    : CNVMParserAPSComCalH2Common(name, parent, data, size, "CNVMParserAPSComCal_H2V19",
                                  kLayoutRev19, false, true) {}

vrm::CObject* CNVMParserAPSComCal_H2V19::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V19>(name, parent, data, size);
}

// ---- Revision 7 ----

CNVMParserAPSComCal_H2V7::CNVMParserAPSComCal_H2V7(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size)
    : CNVMParserAPSComCal_H2V2(name, parent, data, size) {
  PrintExtends("CNVMParserAPSComCal_H2V7", data, 2);
}

vrm::CObject* CNVMParserAPSComCal_H2V7::Create(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V7>(name, parent, data, size);
}

int CNVMParserAPSComCal_H2V7::GetAPSCalData(sApsCalData* cal) {
  const int result = CNVMParserAPSComCal_H2V2::GetAPSCalData(cal);
  if (cal == nullptr) {
    return result;
  }
  const sApsComCalRows rows{Section(), layout, *cal};
  const uint16_t project = ModuleOf(nvm).project;
  Coefficients(rows, true);
  if (Stereo(project)) {
    cal->apsRefCode = section.U16(kExtraWordRev7);
  }
  cal->afResFreq = rows.F16(layout.afResonance);
  cal->afResFreqQ = rows.F16(layout.afResonance + 2);
  Saddle(rows, true, true);
  rows.ViscoElastic();
  SharedTemperature(rows, kSharedTemperatureRev2);
  cal->veResFreqValid = 1;
  return result;
}

// ---- Revisions 16, 17 and 18 ----

CNVMParserAPSComCal_H2V16::CNVMParserAPSComCal_H2V16(const char* name, vrm::CObject* parent,
                                                     const void* data, uint32_t size,
                                                     const char* className, bool only54)
    : CNVMParserAPSComCal_H2V3(name, parent, data, size), only54(only54) {
  PrintExtends(className, data, 3);
}

vrm::CObject* CNVMParserAPSComCal_H2V16::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V16>(name, parent, data, size,
                                                     "CNVMParserAPSComCal_H2V16", false);
}

vrm::CObject* CNVMParserAPSComCal_H2V17::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V17>(name, parent, data, size,
                                                     "CNVMParserAPSComCal_H2V17", false);
}

vrm::CObject* CNVMParserAPSComCal_H2V18::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCal_H2V18>(name, parent, data, size,
                                                     "CNVMParserAPSComCal_H2V18", true);
}

int CNVMParserAPSComCal_H2V16::GetAPSCalData(sApsCalData* cal) {
  const int result = CNVMParserAPSComCal_H2V3::GetAPSCalData(cal);
  if (cal == nullptr) {
    return result;
  }
  const sApsComCalRows rows{Section(), layout, *cal};
  const uint16_t project = ModuleOf(nvm).project;
  cal->apsRefCode = section.U16(kExtraWordRev16);
  if (!only54 || project == 54) {
    Coefficients(rows, true);
  }
  Saddle(rows, true, !only54);
  rows.ViscoElastic();
  SharedTemperature(rows, kSharedTemperatureRev3);
  cal->veResFreqValid = 1;
  return result;
}

}  // namespace irisk
