#include "irisk/drivers/nvm/CNVMParserTorviCal.h"

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kNoFudge = -1.0f;
/// Hard stops never closer to the centre than 90 µm, in 1/256 µm.
constexpr int kHardStopLimit = 23040;
/// The coil's full drive at a stop.
constexpr float kFullDrive = 1023.0f;

// oisFlags.
constexpr uint8_t kQuadModelBits = 0x03;
constexpr uint8_t kNewCalculation = 1u << 3;
constexpr uint8_t kHallSwap = 1u << 4;
constexpr uint8_t kProjectModelMask = 0xC0;
constexpr uint8_t kProjectModel = 0x40;

/// The section's first byte: its bit 7 chooses the quadratic model.
constexpr uint8_t kQuadModel = 0x80;

// Where the H4 layout keeps its values.
namespace at {
constexpr uint32_t kBiasReg = 2;
constexpr uint32_t kTrim = 4;
constexpr uint32_t kAuxReg = 6;
constexpr uint32_t kFudge = 8;
constexpr uint32_t kMagnetGain[2] = {10, 12};
constexpr uint32_t kMagnetAngle[2] = {14, 18};  // f32 degrees
constexpr uint32_t kNeutral[2] = {26, 28};
constexpr uint32_t kHallSensitivity[2] = {30, 32};
constexpr uint32_t kResonanceQ[2] = {34, 36};
constexpr uint32_t kHallAngle[2] = {38, 42};       // f32 degrees
constexpr uint32_t kRatios[4] = {50, 56, 54, 52};  // XX, YY, YX, XY
constexpr uint32_t kResonance[2] = {58, 60};
constexpr uint32_t kHardStopHall[2] = {62, 64};  // s16 x 4 each, interleaved
constexpr uint32_t kSpinMode = 79;
constexpr uint32_t kCouplingN[2] = {80, 84};
constexpr uint32_t kCouplingP[2] = {82, 86};
// The quadratic model.
constexpr uint32_t kQuadMagnetAngle[2] = {88, 94};
constexpr uint32_t kQuadMagnetGain[2] = {91, 97};
constexpr uint32_t kQuadB2[2] = {100, 103};
constexpr uint32_t kQuadB1[2] = {106, 109};
constexpr uint32_t kQuadHallAngle[2] = {112, 118};
constexpr uint32_t kQuadHallSensitivity[2] = {115, 121};
constexpr uint32_t kQuadH1[2] = {124, 127};
constexpr uint32_t kQuadH0[2] = {130, 133};
// Contact stops: the coils' drives and the Hall readings, s16, interleaved X/Y.
constexpr uint32_t kContactDrive = 148;
constexpr uint32_t kContactHall = 164;
constexpr uint32_t kFormat2Shift = 12;  // the Format2 layout keeps them 12 bytes earlier
// Visco-elastic constants.
constexpr uint32_t kVeX[4] = {180, 196, 184, 200};  // f32 tau1, tau2, rho1, rho2
constexpr uint32_t kVeY[4] = {188, 204, 192, 208};
constexpr uint32_t kVeResFreq[2] = {212, 214};
constexpr uint32_t kVeResQ[2] = {216, 218};
constexpr uint32_t kVeTemp = 220;
}  // namespace at

constexpr uint16_t kProjectWI = 0x31;

const sTorviProject kFormat1Projects[] = {
    {0x4A, 27, 1, 15, 2, 1.9f},
    {0x31, 27, 1, 15, 2, 1.7f},
    {0x48, 26, 0, 25, 2, 1.0f},
};
const sTorviProject kKq9xProjects[] = {
    {0x31, 27, 1, 15, 0, 1.7f},
    {0x3C, 26, 0, 25, 2, 1.0f},
    {0x39, 28, 0, 35, 0, 1.4f},
    {0x58, 28, 0, 35, 0, 1.4f},
};

int32_t Trunc(float value) { return base::SaturatingCast<int32_t>(value); }

}  // namespace

const sTorviLayout CNVMParserTorviCal_H4_Format1::kLayout = {kFormat1Projects, 3, false, false,
                                                             222};
const sTorviLayout CNVMParserTorviCal_H4_Kq9xBase::kLayout = {kKq9xProjects, 4, false, true, 222};
const sTorviLayout CNVMParserTorviCal_H4_Format2::kLayout = {nullptr, 0, true, false, 168};

/// The model values of one section: Hall sensitivities and angles, the magnets' gains and angles.
struct CNVMParserTorviCalH4::sModel {
  float hs[2], ha[2], b[2], ba[2];
};

CNVMParserTorviCalH4::CNVMParserTorviCalH4(const char* name, vrm::CObject* owner, const void* data,
                                           uint32_t size, const sTorviLayout& layout)
    : CNVMParserTorviCalBase(name, owner, data, size),
      // The owner is the whole-image parser that made this one through the registry.
      owner_(static_cast<CNVMParserBase*>(owner)),
      layout_(layout) {
  const base::ByteView s = Section();
  AlignmentDetectParams params = {
      LoadFloat32(s, at::kHallAngle[0]),   LoadFloat32(s, at::kHallAngle[1]),
      LoadFloat32(s, at::kMagnetAngle[0]), LoadFloat32(s, at::kMagnetAngle[1]),
      LoadFloat16(s, at::kRatios[0]),      LoadFloat16(s, at::kRatios[1]),
      LoadFloat16(s, at::kRatios[2]),      LoadFloat16(s, at::kRatios[3]),
  };
  DetectHxBxAlignment(params);
}

void CNVMParserTorviCalH4::Info() const {
  InfoPrint("\n");
  InfoPrint("  pTorviCal          %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

int CNVMParserTorviCalH4::GetAPSCalData(sApsCalData* cal) {
  if (cal != nullptr) {
    cal->oisBiasReg = Section().U16(at::kBiasReg);
    cal->oisAuxReg = Section().U16(at::kAuxReg);
  }
  return 1;
}

int CNVMParserTorviCal_H4_Format2::GetAPSCalData(sApsCalData*) { return 1; }

int CNVMParserTorviCalH4::GetOISCalData(sOisCalData* cal, float fudge) {
  if (cal == nullptr) {
    return 1;
  }
  const base::ByteView s = Section();
  const bool quad = (s.U8(0) & kQuadModel) != 0;
  cal->oisFlags = static_cast<uint8_t>(
      (cal->oisFlags & ~(kQuadModelBits | kNewCalculation | kHallSwap)) |
      (quad ? kQuadModelBits : 0) | kNewCalculation | (hxBxSwap != 0 ? kHallSwap : 0));
  cal->signHx[0] = signHx[0];
  cal->signHx[1] = signHx[1];
  cal->oisLoopParam = 25;
  // A re-calibration's factor, even 0, stands; without one the section's own.
  const float factor = fudge == kNoFudge ? LoadFloat16(s, at::kFudge) : fudge;
  cal->calFudgeFactor = factor;
  cal->focusActuatorId = owner_ != nullptr ? owner_->GetBuildInfoActuator() : 0;
  cal->oisModeFlag = 0;
  cal->oisControllerVersionIL = 29;

  const uint16_t project = owner_ != nullptr ? owner_->GetBuildInfoCameraProject() : 0;
  if (layout_.controlParam) {
    cal->zulpControlParam = project == kProjectWI ? 10.0f : 15.0f;
  }
  uint8_t iterations = 0;
  float boost = 0.0f;
  if (layout_.format2) {
    // No project table: one module, no boost of its own.
    boost = 1.0f;
  } else {
    cal->oisModeFlag = 0;
    cal->oisLoopParam = 25;
    for (uint32_t i = 0; i < layout_.projectCount; ++i) {
      const sTorviProject& row = layout_.projects[i];
      if (row.project == project) {
        cal->oisControllerVersion = row.controllerVersion;
        cal->oisModeFlag = row.modeFlag;
        cal->oisLoopParam = row.loopParam;
        cal->oisFlags = static_cast<uint8_t>((cal->oisFlags & ~kProjectModelMask) | kProjectModel);
        iterations = row.iterations;
        boost = row.boost;
      }
    }
  }
  if (!layout_.format2) {
    cal->hallOffsetTrim[0] = s.U16(at::kTrim);
  }
  cal->zulp_Hall_Spin_Mode = s.U8(at::kSpinMode);
  cal->zulpCoefA[0] = LoadFloat16(s, at::kResonance[0]);
  cal->zulpCoefA[1] = LoadFloat16(s, at::kResonance[1]);
  cal->zulpCoefB[0] = LoadFloat16(s, at::kResonanceQ[0]);
  cal->zulpCoefB[1] = LoadFloat16(s, at::kResonanceQ[1]);

  int neutral[2];
  CheckHxSignFlip(neutral, Trunc(LoadFloat16(s, at::kNeutral[0]) * 256.0f),
                  Trunc(LoadFloat16(s, at::kNeutral[1]) * 256.0f), true);
  cal->neutralHallPosition[0] = neutral[0];
  cal->neutralHallPosition[1] = neutral[1];
  cal->neutralHallPositionCopy[0] = neutral[0];
  cal->neutralHallPositionCopy[1] = neutral[1];
  CheckHxSignFlip(cal->zulp_BzH_emCoupling_p, LoadFloat16(s, at::kCouplingP[0]),
                  LoadFloat16(s, at::kCouplingP[1]), true);
  CheckHxSignFlip(cal->zulp_BzH_emCoupling_n, LoadFloat16(s, at::kCouplingN[0]),
                  LoadFloat16(s, at::kCouplingN[1]), true);

  sModel model = {};
  ReadModel(model, factor, boost, cal);
  Derive(model, factor, boost, cal);
  HardStops(cal, iterations);
  ViscoElastic(cal);
  return 0;
}

void CNVMParserTorviCalH4::ReadModel(sModel& model, float fudge, float boost,
                                     sOisCalData* cal) const {
  const base::ByteView s = Section();
  const auto pair = [](float(&target)[2], float first, float second) {
    target[0] = first;
    target[1] = second;
  };
  pair(cal->zulp_H1_quad_y, 0.0f, 0.0f);
  pair(cal->zulp_H0_quad_x, 0.0f, 0.0f);
  if ((cal->oisFlags & 0x02) == 0) {
    CheckHxSignFlip(model.hs, LoadFloat16(s, at::kHallSensitivity[0]),
                    LoadFloat16(s, at::kHallSensitivity[1]), false);
    CheckHxSignFlip(model.ha, LoadFloat32(s, at::kHallAngle[0]), LoadFloat32(s, at::kHallAngle[1]),
                    false);
    pair(model.b, LoadFloat16(s, at::kMagnetGain[0]), LoadFloat16(s, at::kMagnetGain[1]));
    pair(model.ba, LoadFloat32(s, at::kMagnetAngle[0]), LoadFloat32(s, at::kMagnetAngle[1]));
    pair(cal->zulp_B1_quad_y, 0.0f, 0.0f);
    pair(cal->zulp_B2_quad_x, 0.0f, 0.0f);
    pair(cal->zulp_H0_quad_y, 0.0f, 0.0f);
    pair(cal->zulp_H1_quad_x, 0.0f, 0.0f);
    return;
  }
  CheckHxSignFlip(model.hs, LoadFloat24(s, at::kQuadHallSensitivity[0]),
                  LoadFloat24(s, at::kQuadHallSensitivity[1]), false);
  CheckHxSignFlip(model.ha, LoadFloat24(s, at::kQuadHallAngle[0]),
                  LoadFloat24(s, at::kQuadHallAngle[1]), false);
  pair(model.b, LoadFloat24(s, at::kQuadMagnetGain[0]), LoadFloat24(s, at::kQuadMagnetGain[1]));
  pair(model.ba, LoadFloat24(s, at::kQuadMagnetAngle[0]), LoadFloat24(s, at::kQuadMagnetAngle[1]));
  // The second-order terms scale with the boost; a module without one keeps the record's.
  const float signX = signHx[0];
  const float signY = signHx[1];
  const float scaleX = hallRatio[0];
  const float scaleY = hallRatio[1];
  cal->zulp_B1_quad_y[0] = LoadFloat24(s, at::kQuadB1[0]) * fudge * 256.0f;
  cal->zulp_B2_quad_x[0] = LoadFloat24(s, at::kQuadB2[0]) * fudge * 256.0f;
  cal->zulp_H0_quad_y[0] = LoadFloat24(s, at::kQuadH0[0]) * signX * fudge * 256.0f / scaleX;
  cal->zulp_H1_quad_x[0] = LoadFloat24(s, at::kQuadH1[0]) * signY * fudge * 256.0f / scaleY;
  if (boost != 0.0f) {
    cal->zulp_B1_quad_y[1] = LoadFloat24(s, at::kQuadB1[1]) * fudge / boost * 256.0f;
    cal->zulp_B2_quad_x[1] = LoadFloat24(s, at::kQuadB2[1]) * fudge / boost * 256.0f;
    cal->zulp_H0_quad_y[1] =
        LoadFloat24(s, at::kQuadH0[1]) * signX * fudge * 256.0f / boost / scaleX;
    cal->zulp_H1_quad_x[1] =
        LoadFloat24(s, at::kQuadH1[1]) * signY * fudge * 256.0f / boost / scaleY;
  }
}

void CNVMParserTorviCalH4::Derive(const sModel& model, float fudge, float boost,
                                  sOisCalData* cal) const {
  const float scale[2] = {hallRatio[0], hallRatio[1]};
  const float sign[2] = {static_cast<float>(signHx[0]), static_cast<float>(signHx[1])};
  float scaling[2];
  float correction[2];
  for (int i = 0; i < 2; ++i) {
    if (boost != 0.0f) {
      // A module without a boost of its own keeps the record's drive and Hall scales.
      cal->micronsToB[i] = base::SaturatingCast<int16_t>(model.b[i] / fudge / boost * 256.0f);
      cal->hToMicrons[i] = Trunc(boost * 65536.0f / (model.hs[i] / fudge * scale[i]));
    }
    scaling[i] = model.b[i] / model.hs[i] / scale[i];
    cal->emCoupling[i] =
        Trunc(model.hs[i] / fudge / (model.b[i] / fudge) * (1.0f - scale[i]) * 65536.0f);
    correction[i] = (1.0f - scale[i]) * sign[i] / scale[i];
    const float hallAngle = sign[i] < 0.0f ? model.ha[i] - 180.0f : model.ha[i];
    cal->radiansFromXtoH[i] = hallAngle * kPi / 180.0f;
    cal->radiansFromXtoB[i] = model.ba[i] * kPi / 180.0f;
  }
  CheckHxSignFlip(cal->hToBScaling, scaling[0], scaling[1], false);
  CheckHxSignFlip(cal->emCorrection, correction[0], correction[1], false);
}

void CNVMParserTorviCalH4::HardStops(sOisCalData* cal, uint8_t iterations) const {
  const base::ByteView s = Section();
  const auto s16 = [&s](uint32_t offset) {
    return static_cast<float>(static_cast<int16_t>(s.U16(offset)));
  };
  float reference[2];
  CheckHxSignFlip(reference, LoadFloat16(s, at::kNeutral[0]), LoadFloat16(s, at::kNeutral[1]),
                  true);
  // The coils drive full scale towards each stop, in the direction of their magnets' axes.
  const auto full = [](float value, bool positiveStop) {
    return (value >= 0.0f) == positiveStop ? kFullDrive : -kFullDrive;
  };
  const float cosX = std::cos(cal->radiansFromXtoB[0]);
  const float sinX = std::sin(cal->radiansFromXtoB[0]);
  const float cosY = std::cos(cal->radiansFromXtoB[1]);
  const float sinY = std::sin(cal->radiansFromXtoB[1]);
  const QuadParams drive[2] = {
      {full(cosX, true), full(cosX, false), full(sinX, true), full(sinX, false)},
      {full(cosY, true), full(cosY, false), full(sinY, true), full(sinY, false)},
  };
  const auto readings = [&s16](uint32_t first) {
    return QuadParams{s16(first), s16(first + 4), s16(first + 8), s16(first + 12)};
  };
  QuadParams stops = {};
  ComputeHardStop(cal, iterations, false, kHardStopLimit, reference, drive,
                  readings(at::kHardStopHall[0]), readings(at::kHardStopHall[1]), stops);
  cal->hardStopPX = Trunc(stops.px);
  cal->hardStopNX = Trunc(stops.nx);
  cal->hardStopPY = Trunc(stops.py);
  cal->hardStopNY = Trunc(stops.ny);

  // The contact stops: the drives and readings that the module measured there.
  const uint32_t shift = layout_.format2 ? at::kFormat2Shift : 0;
  const uint32_t driveAt = at::kContactDrive - shift;
  const uint32_t hallAt = at::kContactHall - shift;
  const QuadParams contactDrive[2] = {readings(driveAt), readings(driveAt + 2)};
  QuadParams contact = {};
  ComputeHardStop(cal, iterations, false, kHardStopLimit, reference, contactDrive, readings(hallAt),
                  readings(hallAt + 2), contact);
  cal->contactHardStopPX = Trunc(contact.px);
  cal->contactHardStopNX = Trunc(contact.nx);
  cal->contactHardStopPY = Trunc(contact.py);
  cal->contactHardStopNY = Trunc(contact.ny);
  for (uint32_t i = 0; i < 8; ++i) {
    cal->contactLimits[i] = s16(driveAt + 2 * i);
  }
}

void CNVMParserTorviCalH4::ViscoElastic(sOisCalData* cal) const {
  cal->veModelVersion = 2;
  cal->veValid = 1;
  if (layout_.format2) {
    return;
  }
  const base::ByteView s = Section();
  sOisViscoElastic* const axes[2] = {&cal->viscoElasticX, &cal->viscoElasticY};
  const uint32_t* const words[2] = {at::kVeX, at::kVeY};
  for (int i = 0; i < 2; ++i) {
    sOisViscoElastic& ve = *axes[i];
    ve.tau1 = LoadFloat32(s, words[i][0]);
    ve.tau2 = LoadFloat32(s, words[i][1]);
    ve.rho1 = LoadFloat32(s, words[i][2]);
    ve.rho2 = LoadFloat32(s, words[i][3]);
    ve.resFreqHz = LoadFloat16(s, at::kVeResFreq[i]);
    ve.resFreqQ = LoadFloat16(s, at::kVeResQ[i]);
    ve.temp = LoadFloat16(s, at::kVeTemp);
  }
}

// The classes and their creation lines.

CNVMParserTorviCal_H4_Kq9xBase::CNVMParserTorviCal_H4_Kq9xBase(const char* name,
                                                               vrm::CObject* owner,
                                                               const void* data, uint32_t size)
    : CNVMParserTorviCalH4(name, owner, data, size, kLayout) {
  vrm::CLogger::Print("%s pTorviCal = %p version = Kq9xBase\n", "CNVMParserTorviCal_H4_Kq9xBase",
                      data);
}

CNVMParserTorviCal_H4_Format1::CNVMParserTorviCal_H4_Format1(const char* name, vrm::CObject* owner,
                                                             const void* data, uint32_t size)
    : CNVMParserTorviCalH4(name, owner, data, size, kLayout) {}

CNVMParserTorviCal_H4_Format2::CNVMParserTorviCal_H4_Format2(const char* name, vrm::CObject* owner,
                                                             const void* data, uint32_t size)
    : CNVMParserTorviCalH4(name, owner, data, size, kLayout) {}

vrm::CObject* CNVMParserTorviCal_H4_Format1::Create(const char* name, vrm::CObject* owner,
                                                    const void* data, uint32_t size) {
  return Make<CNVMParserTorviCal_H4_Format1>(name, owner, data, size,
                                             "%s pTorviCal = %p version = Kq9xBase\n",
                                             "CNVMParserTorviCal_H4_Format1");
}

vrm::CObject* CNVMParserTorviCal_H4_Format2::Create(const char* name, vrm::CObject* owner,
                                                    const void* data, uint32_t size) {
  return Make<CNVMParserTorviCal_H4_Format2>(name, owner, data, size,
                                             "%s pTorviCal = %p version = Kq9xBase\n",
                                             "CNVMParserTorviCal_H4_Format2");
}

#define IRISK_TORVI_CREATE(ClassName)                                                      \
  vrm::CObject* ClassName::Create(const char* name, vrm::CObject* owner, const void* data, \
                                  uint32_t size) {                                         \
    return Make<ClassName>(name, owner, data, size,                                        \
                           "%s pTorviCal = %p version = 0x%x, NOTE based on Kq9xBase\n",   \
                           #ClassName);                                                    \
  }

IRISK_TORVI_CREATE(CNVMParserTorviCal_QC_V1)
IRISK_TORVI_CREATE(CNVMParserTorviCal_QC_V2)
IRISK_TORVI_CREATE(CNVMParserTorviCal_AR_V1)
IRISK_TORVI_CREATE(CNVMParserTorviCal_MO_V1)
IRISK_TORVI_CREATE(CNVMParserTorviCal_WI_V1)

#undef IRISK_TORVI_CREATE

// The re-calibration.

namespace {
constexpr uint8_t kReCalNeutral = 0x02;
constexpr uint8_t kReCalFudge = 0x04;
constexpr uint32_t kReCalFudgeAt = 2;
constexpr uint32_t kReCalNeutralAt[2] = {4, 6};
constexpr uint32_t kReCalSize = 8;
}  // namespace

vrm::CObject* CNVMParserTorviReCal_H4_Kq9xBase::Create(const char* name, vrm::CObject* owner,
                                                       const void* data, uint32_t size) {
  if (data == nullptr || size < kReCalSize) {
    return nullptr;
  }
  auto* parser = new CNVMParserTorviReCal_H4_Kq9xBase(name, owner, data, size);
  vrm::CLogger::Print("%s pTorviReCal = %p version = 0x%x\n", "CNVMParserTorviReCal_H4_Kq9xBase",
                      data, unsigned{*static_cast<const uint8_t*>(data)} >> 4);
  return parser;
}

void CNVMParserTorviReCal_H4_Kq9xBase::Info() const {
  InfoPrint("\n");
  InfoPrint("  pTorviReCal         %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

float CNVMParserTorviReCal_H4_Kq9xBase::GetFudgeFactor() const {
  return (Section().U8(0) & kReCalFudge) != 0 ? LoadFloat16(Section(), kReCalFudgeAt) : kNoFudge;
}

int CNVMParserTorviReCal_H4_Kq9xBase::GetOISCalData(sOisCalData* cal,
                                                    CNVMParserTorviCalBase* calibration) {
  if (cal == nullptr || calibration == nullptr || (Section().U8(0) & kReCalNeutral) == 0) {
    return 0;
  }
  int neutral[2];
  calibration->CheckHxSignFlip(neutral, Trunc(LoadFloat16(Section(), kReCalNeutralAt[0]) * 256.0f),
                               Trunc(LoadFloat16(Section(), kReCalNeutralAt[1]) * 256.0f), true);
  cal->neutralHallPosition[0] = neutral[0];
  cal->neutralHallPosition[1] = neutral[1];
  return 0;
}

int CNVMParserTorviReCal_H4_Kq9xBase::GetAPSCalData(sApsCalData*) { return 0; }

}  // namespace irisk
