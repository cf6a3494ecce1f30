/*
 * Decodes the focus actuator's common calibration section, revisions 6, 7, 8, 9 and 16, into the
 * caller's record. Each decoding binds the section, a table of row offsets and the record into one
 * rows object, whose steps then fill the record. The parent parser supplies the module's project,
 * version, build and plant, and these choose controller settings, coefficient layout and the
 * source of the coil values. Revision 6 stands alone, while 8, 9 and 16 each run their
 * predecessor's decoding first and then add to or overwrite its results, so a change to revision 7
 * reaches all the later ones.
 */
#include "irisk/drivers/nvm/CNVMParserAPSComCal.h"

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/aps_comcal_rows.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Byte offsets into the section, shared by revisions 7 to 16. A row listed here is not necessarily
// decoded by each of them: the visco-elastic row at 314 is asked for by revision 16 alone.
constexpr sApsComCalLayout kLayoutV7 = {
    .chartDistanceB = 34,
    .calTempB = 40,
    .afResonance = 50,
    .apsDelta = 62,
    .apsLin = 71,
    .pApsBZPos = 103,
    .tempModel = 109,
    .coilInitTemp = 124,
    .coilInitialRes = 126,
    .endstopMI = 128,
    .deltaCodes = 134,
    .endstopTemp = 144,
    .endStopDacs = 152,
    .endStopZ = 160,
    .bzCoupling = 168,
    .comCalWords = 174,
    .oisInterB = 184,
    .coefBlockX = 196,
    .coefBlockY = 232,
    .vcm = 268,
    .fullLinear = 298,
    .saddle = 310,
    .viscoElastic = 314,
};

/// Revision 6 lacks the two common words.
constexpr sApsComCalLayout kLayoutV6 = [] {
  // Starting from a copy keeps the other offsets in step with revision 7. Dropping the words at
  // 174 shifts nothing after them: oisInterB stays at 184.
  sApsComCalLayout layout = kLayoutV7;
  layout.comCalWords = kApsRowAbsent;
  return layout;
}();

// Two module builds keep the um/mA cubic and the sensitivity in the whole image instead.
constexpr uint32_t kImageVcmAt = 1224;
// Follows the cubic directly: four coefficients of 3 bytes each, 1224 + 12 = 1236.
constexpr uint32_t kImageSensitivityAt = 1236;

enum class eCoefLayout : uint8_t { kNone, kA, kB };

/// Layout A puts block X into the wide set and Y into the tele set; B the other way round.
void ApplyLayout(const sApsComCalRows& rows, eCoefLayout layout, bool withB) {
  // With no layout, neither the coefficient sets nor the InterB row is touched, even when withB is
  // true.
  if (layout == eCoefLayout::kNone) {
    return;
  }
  // Both sets are written on each call, so a second call with the other layout replaces the first
  // one's choice.
  const bool a = layout == eCoefLayout::kA;
  rows.CoefBlock(a ? eApsCoefBlock::kX : eApsCoefBlock::kY, eApsInterSet::kWide);
  rows.CoefBlock(a ? eApsCoefBlock::kY : eApsCoefBlock::kX, eApsInterSet::kTele);
  if (withB) {
    rows.InterB();
  }
}

/// The um/mA cubic and both sensitivities from the whole image; the inverse sensitivity is the
/// sub-block's P. An image too short for them leaves them as they were.
void VcmFromImage(const sApsComCalRows& rows, CNVMParserBase* nvm, const sApsComCalLayout& layout) {
  sApsCalData& cal = rows.cal;
  // Read from the section at 268 + 12 = 280, before the image is checked, so it is set even when
  // the image turns out too short.
  cal.vcmSensitivityInverse = rows.F24(layout.vcm + 12);
  const base::ByteView image = nvm != nullptr ? nvm->Image() : base::ByteView();
  // One check covers all five reads: 1236 + 3 - 1224 = 15 bytes, four coefficients and the
  // sensitivity. Without a parser the view is empty and nothing is read from it.
  if (!image.Holds(kImageVcmAt, kImageSensitivityAt + 3 - kImageVcmAt)) {
    return;
  }
  float* const ummA[] = {&cal.aps_vcm_c0_ummA, &cal.aps_vcm_c1_ummA, &cal.aps_vcm_c2_ummA,
                         &cal.aps_vcm_c3_ummA};
  // Coefficients lie in ascending order, c0 at 1224, c1 at 1227, c2 at 1230 and c3 at 1233.
  for (uint32_t i = 0; i < 4; ++i) {
    *ummA[i] = LoadFloat24(image, kImageVcmAt + 3 * i);
  }
  cal.vcmHigherPrecision = LoadFloat24(image, kImageSensitivityAt);
  cal.vcmSensitivity = cal.vcmHigherPrecision;
}

// Bit 7 of this byte turns off the P and Q swap in VcmFromSubBlock; revision 6 also stores the
// whole byte in the record.
uint8_t SourceByte(base::ByteView section) { return section.U8(3); }

/// The bytes that the whole image's parser reports about the module.
struct sModule {
  uint16_t project;
  uint8_t version;
  uint8_t build;
  uint8_t plant;
};

sModule ModuleOf(CNVMParserBase* nvm) {
  if (nvm == nullptr) {
    // All zeros without a parser. Project 0 matches no case in the project checks below, so such a
    // module gets no project-specific settings.
    return {};
  }
  return {nvm->GetBuildInfoCameraProject(), nvm->GetBuildInfoProjectVersion(),
          nvm->GetBuildInfoCameraBuild(), nvm->GetBuildInfoIntegratorPlantCode()};
}

/// The um/mA cubic and sensitivities of the revisions that read them from their own rows, where
/// modules of projects 23 and 24 from one plant's build 48 swap P and Q.
void VcmFromSubBlock(const sApsComCalRows& rows, const sModule& m) {
  // The rows have to be decoded first, because the swap below exchanges values already in the
  // record.
  rows.VcmFromRows();
  // All four conditions must hold. For project 23, build 48, plant 2, a source byte of 0x00 swaps
  // and 0x80 does not.
  const bool swapped = (m.project == 23 || m.project == 24) && m.build == 48 && m.plant == 2 &&
                       (SourceByte(rows.section) & 0x80) == 0;
  if (swapped) {
    sApsCalData& cal = rows.cal;
    // P is kept aside because its field is overwritten next. With P = 2 and Q = 5, the inverse
    // becomes 5 and both sensitivities become 2.
    const float p = cal.vcmSensitivityInverse;
    cal.vcmSensitivityInverse = cal.vcmHigherPrecision;
    cal.vcmHigherPrecision = p;
    cal.vcmSensitivity = p;
  }
}

}  // namespace

// ---- Revision 6 ----

CNVMParserAPSComCalV6::CNVMParserAPSComCalV6(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserAPSComCalBase(name, parent, data, size), nvm(static_cast<CNVMParserBase*>(parent)) {
  // The parent is cast to CNVMParserBase without a runtime check, so callers must pass that type
  // or null. ModuleOf and VcmFromImage handle the null case.
  PrintCreated("CNVMParserAPSComCalV6", data);
}

vrm::CObject* CNVMParserAPSComCalV6::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCalV6>(name, parent, data, size);
}

int CNVMParserAPSComCalV6::GetAPSCalData(sApsCalData* cal) {
  // A null record returns 0, the same value as a completed decoding, so the result does not tell
  // the two apart.
  if (cal == nullptr) {
    return 0;
  }
  const sApsComCalRows rows{Section(), kLayoutV6, *cal};
  const sModule m = ModuleOf(nvm);
  rows.BuildInfo(nvm);
  cal->apsCalByte3 = SourceByte(section);
  // Project 26 has its registers read from fixed offsets here instead of through the rows; a
  // project in neither branch keeps the register fields it came with.
  if (m.project == 23 || m.project == 24 || m.project == 25 || m.project == 35) {
    rows.Registers();
  } else if (m.project == 26) {
    cal->apsCurrentBiasReg = section.U8(10);
    cal->afeOffsetReg = section.U16(12);
    cal->afeOffsetRegC = section.U16(14);
    cal->afeGainReg = section.U16(16);
  }
  rows.ClearReserved();
  rows.OptionBytes();
  rows.SensorModel();
  // Project 35 needs both version 25 and build 80 to read from the image; project 25 needs build
  // 48 whatever its version.
  if ((m.project == 25 && m.build == 48) || (m.project == 35 && m.version == 25 && m.build == 80)) {
    VcmFromImage(rows, nvm, kLayoutV6);
  } else {
    VcmFromSubBlock(rows, m);
  }
  const bool layoutA = m.project == 23 || m.project == 25 || m.project == 35;
  const bool layoutB = m.project == 24 || m.project == 26;
  ApplyLayout(rows,
              layoutA   ? eCoefLayout::kA
              : layoutB ? eCoefLayout::kB
                        : eCoefLayout::kNone,
              true);
  // Has to follow the general choice, which has just applied layout A for project 25; this pass
  // overwrites both sets with layout B.
  if (m.project == 25 && m.build == 49 && cal->cameraVersion == 14) {
    // As in the later revisions, this build's coefficients are all in layout B.
    ApplyLayout(rows, eCoefLayout::kB, true);
  }
  rows.EndStopsAndTemperatures(false);
  rows.ChartDistances();
  rows.Copies();

  // A project without a case keeps the controller version the record already had, and no error is
  // reported for it in this revision.
  switch (m.project) {
    case 23:
      cal->controllerVersion = 8;
      break;
    case 24:
    case 36:
      cal->controllerVersion = 9;
      break;
    case 25:
      cal->controllerVersion = 10;
      break;
    case 26:
      cal->controllerVersion = 11;
      break;
    case 35:
      // Only version 25 with build 80 gets a controller. Anything else is reported, the version
      // check first, but decoding still completes and returns 0.
      if (m.version != 25) {
        VRM_ERROR("%s: Unsupport TX project version 0x%02x", "GetAPSCalData", m.version);
      } else if (m.build != 80) {
        VRM_ERROR("%s: Unsupport TX build 0x%02x", "GetAPSCalData", m.build);
      } else {
        cal->controllerVersion = 8;
      }
      break;
    default:
      break;
  }
  const bool nearChart = m.project == 23 || m.project == 25 || m.project == 35;
  const bool farChart = m.project == 24 || m.project == 26;
  // Written for every project, so one in neither chart group gets 0 rather than keeping an earlier
  // value.
  cal->apsControllerParam = nearChart ? 100.0f : farChart ? 400.0f : 0.0f;
  return 0;
}

// ---- Revision 7 ----

CNVMParserAPSComCalV7::CNVMParserAPSComCalV7(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserAPSComCalBase(name, parent, data, size), nvm(static_cast<CNVMParserBase*>(parent)) {
  // Later revisions construct through this class, so a revision 16 parser logs four creation
  // lines: 7, 8, 9 and then 16.
  PrintCreated("CNVMParserAPSComCalV7", data);
}

vrm::CObject* CNVMParserAPSComCalV7::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCalV7>(name, parent, data, size);
}

// Writes only the fields that the project's case names. Fields it skips keep what rows.Defaults()
// or the caller left there.
void CNVMParserAPSComCalV7::ProjectDefaults(sApsCalData& cal) const {
  const sModule m = ModuleOf(nvm);
  switch (m.project) {
    case 23:
      cal.controllerVersion = 8;
      cal.apsControllerParam = 100.0f;
      ApsSetModeFlagHigh(cal, 1);
      break;
    case 24:
      cal.controllerVersion = 9;
      cal.apsControllerParam = 400.0f;
      ApsSetModeFlagHigh(cal, 1);
      break;
    case 25:
      cal.controllerVersion = 10;
      cal.apsControllerParam = 100.0f;
      break;
    case 26:
      cal.apsCurrentBiasReg = section.U8(10);
      cal.controllerVersion = 11;
      cal.apsControllerParam = 400.0f;
      cal.afeOffsetRegC = section.U16(14);
      cal.afeOffsetReg = section.U16(12);
      break;
    case 35:
    case 44:
      // The two gains are reciprocal, 0.8 * 1.25 = 1. They and the controller parameter are set
      // even when the version or build below is reported as unsupported.
      cal.apsGainLow = 0.8f;
      ApsSetModeFlagLow(cal, 1);
      cal.apsGainHigh = 1.25f;
      if (m.version == 25) {
        if (m.build == 0x51) {
          // nvm cannot be null here: without a parser ModuleOf returns project 0, which never
          // reaches this case.
          const uint8_t actuator = nvm->GetBuildInfoActuator();
          // Another actuator value leaves controllerVersion unchanged and reports nothing.
          if (actuator == 1) {
            cal.controllerVersion = 12;
          } else if (actuator == 2) {
            cal.controllerVersion = 14;
          }
        } else if (m.build < 0x50 && (m.build & 0x0E) == 0) {
          // Reached by builds below 0x50 whose low digit is 0 or 1, since 0x0E tests bits 1 to 3.
          // Build 0x31 passes; 0x12 leaves 2 after the mask and is reported, as is 0x50 itself.
          cal.controllerVersion = 15;
          cal.controllerVersionIL = 16;
          cal.controllerVersionInverseDamp = 18;
        } else {
          VRM_ERROR("%s: Unsupport TX build 0x%02x", "GetAPSCalData", m.build);
        }
      } else if (m.version == 27) {
        // Version 27 takes the same three controllers as the early builds of version 25, whatever
        // its own build.
        cal.controllerVersion = 15;
        cal.controllerVersionIL = 16;
        cal.controllerVersionInverseDamp = 18;
      } else {
        VRM_ERROR("%s: Unsupport TX project version 0x%02x", "GetAPSCalData", m.version);
      }
      cal.apsControllerParam = 100.0f;
      break;
    case 36: {
      cal.controllerVersion = 9;
      cal.controllerVersionIL = 17;
      cal.apsControllerParam = 400.0f;
      cal.apsCalFlag1 = 1;
      ApsSetModeFlagHigh(cal, 1);
      // Builds are matched exactly, not by range: 0x31 is listed and 0x30 is not. The offset also
      // needs plant 1; otherwise the field is left alone.
      constexpr uint8_t kOffsetBuilds[] = {0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x31};
      bool offsetBuild = false;
      for (uint8_t b : kOffsetBuilds) {
        offsetBuild = offsetBuild || m.build == b;
      }
      if (m.plant == 1 && offsetBuild) {
        cal.EFL_Temp_Delta_Offset = 2.25f;
      }
      break;
    }
    default:
      // An unknown project is only reported; the caller goes on to decode the rows.
      VRM_ERROR("%s: Unsupport project 0x%02x", "GetAPSCalData", unsigned{m.project});
      break;
  }
}

void CNVMParserAPSComCalV7::Coefficients(const sApsComCalRows& rows, bool withB) const {
  const sModule m = ModuleOf(nvm);
  const uint16_t p = m.project;
  if (p == 23 || p == 25 || p == 35 || p == 44) {
    ApplyLayout(rows, eCoefLayout::kA, withB);
    // The second pass replaces both sets just written in layout A, so the order matters. Projects
    // in neither group leave the sets untouched.
    if (p == 25 && m.build == 49 && rows.cal.cameraVersion == 14) {
      ApplyLayout(rows, eCoefLayout::kB, withB);
    }
  } else if (p == 24 || p == 26 || p == 36) {
    ApplyLayout(rows, eCoefLayout::kB, withB);
  }
}

int CNVMParserAPSComCalV7::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 0;
  }
  const sApsComCalRows rows{Section(), kLayoutV7, *cal};
  const sModule m = ModuleOf(nvm);
  rows.BuildInfo(nvm);

  // General defaults go first so that the project's values, written next, win wherever both set
  // the same field.
  rows.Defaults();
  ProjectDefaults(*cal);

  rows.ClearReserved();
  rows.OptionBytes();
  rows.SensorModel();
  // Narrower than revision 6: project 35 has no image case here and takes its coil values from the
  // section.
  if (m.project == 25 && m.build == 48) {
    VcmFromImage(rows, nvm, kLayoutV7);
  } else {
    VcmFromSubBlock(rows, m);
  }
  Coefficients(rows, true);
  rows.EndStopsAndTemperatures(true);
  rows.ChartDistances();
  rows.PeakLimits(nvm);
  rows.Copies();
  return 0;
}

// ---- Revision 8 ----

CNVMParserAPSComCalV8::CNVMParserAPSComCalV8(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserAPSComCalV7(name, parent, data, size) {
  vrm::CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE extends on version 0x%x\n",
                      "CNVMParserAPSComCalV8", data, unsigned{section.U8(0)}, 7u);
}

vrm::CObject* CNVMParserAPSComCalV8::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCalV8>(name, parent, data, size);
}

int CNVMParserAPSComCalV8::GetAPSCalData(sApsCalData* cal) {
  // The base decoding runs before the null check because it accepts a null record itself, and its
  // 0 does not reveal that nothing was decoded.
  const int result = CNVMParserAPSComCalV7::GetAPSCalData(cal);
  if (cal == nullptr) {
    return result;
  }
  const sApsComCalRows rows{Section(), kLayoutV7, *cal};
  // Cleared after the base decoding, so nothing it or the caller left in these two fields
  // survives.
  cal->Cross_AF_emCoupling_C0 = 0.0f;
  cal->Cross_AF_emCoupling_C1 = 0.0f;
  rows.SaddleRows();
  // A scale of 1 is the neutral value for the other projects. For 35 and 44 it is replaced by one
  // computed from afResFreqQSaddle, which is why the saddle rows come earlier.
  cal->apsQScale = 1.0f;
  const uint16_t project = ModuleOf(nvm).project;
  if (project == 35 || project == 44) {
    cal->apsCalFlag2 = 1;
    cal->apsQScale = ApsSaddleScale(cal->afResFreqQSaddle, 0.95, 0.85f);
  }
  return result;
}

// ---- Revision 9 ----

CNVMParserAPSComCalV9::CNVMParserAPSComCalV9(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserAPSComCalV8(name, parent, data, size) {
  vrm::CLogger::Print(
      "%s pAPSCommonCal = %p version = 0x%x, NOTE only name change to version 0x%x\n",
      "CNVMParserAPSComCalV9", data, unsigned{section.U8(0)}, 8u);
}

vrm::CObject* CNVMParserAPSComCalV9::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCalV9>(name, parent, data, size);
}

int CNVMParserAPSComCalV9::GetAPSCalData(sApsCalData* cal) {
  const int result = CNVMParserAPSComCalV8::GetAPSCalData(cal);
  if (cal == nullptr) {
    return result;
  }
  const sApsComCalRows rows{Section(), kLayoutV7, *cal};
  rows.FocalTemperatures();
  const uint16_t project = ModuleOf(nvm).project;
  if (project == 35 || project == 44) {
    // Revision 7 has already decoded the InterB row for these projects, so false rewrites just the
    // two coefficient sets.
    ApplyLayout(rows, eCoefLayout::kA, false);
  } else if (project == 36) {
    ApplyLayout(rows, eCoefLayout::kB, false);
  } else {
    // Projects 23 to 26 are decoded by the base but reported here; they keep the base's
    // coefficients and the result is unchanged.
    VRM_ERROR("%s: Unsupport project 0x%02x", "GetAPSCalData", unsigned{project});
  }
  return result;
}

// ---- Revision 16 ----

CNVMParserAPSComCalV16::CNVMParserAPSComCalV16(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserAPSComCalV9(name, parent, data, size) {
  vrm::CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE extends on version 0x%x\n",
                      "CNVMParserAPSComCalV16", data, unsigned{section.U8(0)}, 9u);
}

vrm::CObject* CNVMParserAPSComCalV16::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserAPSComCalV16>(name, parent, data, size);
}

int CNVMParserAPSComCalV16::GetAPSCalData(sApsCalData* cal) {
  const int result = CNVMParserAPSComCalV9::GetAPSCalData(cal);
  if (cal == nullptr) {
    return result;
  }
  const sApsComCalRows rows{Section(), kLayoutV7, *cal};
  // The one row this revision adds; everything else in the record comes from the chain through
  // revisions 9, 8 and 7.
  rows.ViscoElastic();
  return result;
}

}  // namespace irisk
