/*
 * Decodes the stabiliser calibration section of a camera module's NVM image into sOisCalData, a
 * record of scales, angles, couplings and mechanical stops. The root's constructor settles sensor
 * order, signs and ratios; its GetOISCalData then converts the fields under rules chosen by
 * project, build and actuator. Classes for later revisions call the one they extend first, then
 * overwrite what their layout holds elsewhere. Stops pass through HardStops or ContactStops into
 * ComputeHardStop, which reads scales, angles and quadratic terms back from the record, so those
 * must be filled before. The two recalibration factories at the end only check, create and log.
 */
#include "irisk/drivers/nvm/CNVMParserTorviCalH2.h"

#include <cmath>
#include <new>

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr double kPi = 3.141592653589793;
// Given as GetOISCalData's fudge, this asks for the factor stored in the section. The comparison
// is exact, so another value, even 0, is taken as the factor itself.
constexpr float kNoFudge = -1.0f;
/// Hard stops never closer to the centre than 90 µm, in 1/256 µm.
constexpr int kHardStopLimit = 23040;
/// The coil's full drive at a stop.
constexpr float kFullDrive = 1023.0f;

// oisFlags.
constexpr uint8_t kLayoutBit0 = 1u << 0;
// Decides which fields GetOISCalData reads. It starts from the section's first byte, but Rules can
// clear it again for one build.
constexpr uint8_t kLayout24 = 1u << 1;
constexpr uint8_t kNewCalculation = 1u << 3;
constexpr uint8_t kHallSwap = 1u << 4;
constexpr uint8_t kContactStopsValid = 1u << 5;
constexpr uint8_t kProjectModel = 1u << 6;
constexpr uint8_t kContactStopsMoved = 1u << 7;

/// The section's first byte: bit 7 marks the 24-bit layout, the rest is the revision.
constexpr uint8_t kSection24 = 0x80;
// A first byte of 0x89 thus means revision 9 in the 24-bit layout.
constexpr uint8_t kRevisionMask = 0x7F;

namespace at {
constexpr uint32_t kBiasReg = 2;  // big-endian
constexpr uint32_t kTrim = 4;     // a byte per sensor
constexpr uint32_t kFudge = 6;
constexpr uint32_t kMagnetGain16[2] = {8, 10};
constexpr uint32_t kMagnetAngle[2] = {12, 16};  // f32 degrees
constexpr uint32_t kNeutral[2] = {24, 26};
constexpr uint32_t kHallSensitivity16[2] = {28, 30};
// The first two offsets feed zulpCoefA and the last two zulpCoefB, which is why the list does not
// ascend.
constexpr uint32_t kInteraction[4] = {56, 58, 32, 34};
constexpr uint32_t kHallAngle[2] = {36, 40};  // f32 degrees
constexpr uint32_t kRatioXX = 48, kRatioXY = 50, kRatioYX = 52, kRatioYY = 54;
// The stops run +X, -X, +Y, -Y at four bytes each, so the block covers bytes 60 to 75.
constexpr uint32_t kHardStopHall = 60;  // s16 (sensor 0, sensor 1) per stop
constexpr uint32_t kSpinMode = 77;
constexpr uint32_t kCouplingN[2] = {78, 82};
constexpr uint32_t kCouplingP[2] = {80, 84};
// The 24-bit layout.
constexpr uint32_t kMagnetAngle24[2] = {86, 92};
// Angles and gains alternate in three-byte steps here: angle 86, gain 89, angle 92, gain 95.
constexpr uint32_t kMagnetGain24[2] = {89, 95};
// A quadratic pair takes six bytes: the first-order coefficient, then the second-order one three
// bytes further on.
constexpr uint32_t kB2QuadX = 98;
constexpr uint32_t kB1QuadY = 104;
constexpr uint32_t kHallAngle24[2] = {110, 116};
constexpr uint32_t kHallSensitivity24[2] = {113, 119};
constexpr uint32_t kH1QuadX = 122;
constexpr uint32_t kH0QuadY = 128;
// Contact stops: the coils' drives, then the Hall readings, s16 (X, Y) per stop.
constexpr uint32_t kContactDrive = 134;
constexpr uint32_t kContactHall = 150;
// Revision 8's layout from byte 122.
constexpr uint32_t kV8SensorYAlongX = 122;
// Four coefficient pairs fill bytes 122 to 145 in this layout. They lie over the start of the
// root's contact drives at 134, so the contact stops move to 146 and 162.
constexpr uint32_t kV8SensorXAlongY = 128;
constexpr uint32_t kV8SensorYAlongY = 134;
constexpr uint32_t kV8SensorXAlongX = 140;
constexpr uint32_t kV8ContactDrive = 146;
constexpr uint32_t kV8ContactHall = 162;
constexpr uint32_t kV8Term = 178;
constexpr uint32_t kV8Temp = 194;
// Revision 9's additions.
constexpr uint32_t kV9SecondTerm = 194;
// Four 16-bit floats: the X and Y frequencies, then the X and Y quality factors. The second term
// before them begins at 194, where revision 8 keeps its temperature.
constexpr uint32_t kV9Resonance = 210;
constexpr uint32_t kV9Temp = 218;
// Revision 7's and 16's terms behind the root's bytes.
constexpr uint32_t kV7Term = 166;
constexpr uint32_t kV7Temp = 182;
// Revision 7 keeps its temperature at this offset, so a revision 16 section must have its
// temperature read from 206 instead.
constexpr uint32_t kV16SecondTerm = 182;
constexpr uint32_t kV16Resonance = 198;
constexpr uint32_t kV16Temp = 206;
}  // namespace at

// Camera projects.
constexpr uint16_t kP23 = 23, kP24 = 24, kP25 = 25, kP35 = 35, kP36 = 36, kP44 = 44, kP54 = 54,
                   kP63 = 63;
constexpr uint8_t kBuildNo24Bit = 80;
constexpr uint32_t kBoardInwardContacts = 196;

int32_t Trunc(float value) { return base::SaturatingCast<int32_t>(value); }
int16_t Trunc16(float value) { return base::SaturatingCast<int16_t>(value); }
// Zero and NaN give 1, so a coil's full drive keeps its size whatever its angle.
float Sgn(float value) { return value < 0.0f ? -1.0f : 1.0f; }
float Radians(double degrees) { return static_cast<float>(degrees * kPi / 180.0); }

}  // namespace

/// What the project gives: the drive's gain g, the refinement passes n and the clamped model.
struct CNVMParserTorviCalRoot::sProjectRules {
  // hToMicrons is multiplied by it, while micronsToB and the second-order quadratic terms are
  // divided by it.
  float gain;
  uint8_t passes;
  bool clamped;
};

// h2 is fixed by the derived class and later picks the project table, the flags and whether the
// root computes contact stops. parent is cast without a check, so it has to be a CNVMParserBase or
// null; the methods test for null before they use it.
CNVMParserTorviCalRoot::CNVMParserTorviCalRoot(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size, bool h2,
                                               const char* className)
    : CNVMParserTorviCalBase(name, parent, data, size),
      // The parent is the whole-image parser that made this one through the registry.
      parent_(static_cast<CNVMParserBase*>(parent)),
      h2_(h2),
      revision_(Section().U8(0) & kRevisionMask) {
  vrm::CLogger::Print("%s pTorviCal = %p version = 0x%x\n", className, data, unsigned{revision_});
  const base::ByteView s = Section();
  // The alignment is worked out from the 32-bit angles even when the section is in the 24-bit
  // layout. The initialisers follow the struct's member order, so YX stands before XY although its
  // offset is the higher one.
  AlignmentDetectParams params = {
      LoadFloat32(s, at::kHallAngle[0]),   LoadFloat32(s, at::kHallAngle[1]),
      LoadFloat32(s, at::kMagnetAngle[0]), LoadFloat32(s, at::kMagnetAngle[1]),
      LoadFloat16(s, at::kRatioXX),        LoadFloat16(s, at::kRatioYY),
      LoadFloat16(s, at::kRatioYX),        LoadFloat16(s, at::kRatioXY),
  };
  // GetOISCalData and Stops rely on the swap, signs and ratios set here, so this must run before
  // either is called.
  DetectHxBxAlignment(params);
}

// Each extending constructor logs its own line after its base's, so creating an H2V9 parser logs
// H2V5, V6, V7, V8 and V9 in turn. A format given here must take the class name, the pointer, the
// revision and the base revision in that order.
void CNVMParserTorviCalRoot::PrintExtends(const char* format, const char* className,
                                          unsigned based) const {
  vrm::CLogger::Print(format, className, static_cast<const void*>(pSectionData),
                      static_cast<unsigned>(Section().U8(0) & kRevisionMask), based);
}

// Prints the whole first byte with the layout bit still in it, so 0x88 shows as 136; without a
// section it shows -1.
void CNVMParserTorviCalRoot::InfoPointer() const {
  InfoPrint("\n");
  InfoPrint("  pTorviCal          %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

void CNVMParserTorviCalRoot::Info() const { InfoPointer(); }

// Without a parent the project is 0, which matches none of the known ones and so ends in
// ReportProject.
uint16_t CNVMParserTorviCalRoot::Project() const {
  return parent_ != nullptr ? parent_->GetBuildInfoCameraProject() : 0;
}

// Only logs. The callers carry on with the values they have set so far.
void CNVMParserTorviCalRoot::ReportProject(uint16_t project) const {
  VRM_ERROR("%s: Unsupport project 0x%02x", "GetOISCalData", unsigned{project});
}

// Replaces the controller numbers that Rules chose, so it has to run after the root's
// GetOISCalData. For another project those numbers stay as they are.
void CNVMParserTorviCalRoot::LaterControllers(sOisCalData* cal, uint16_t project) const {
  if (project == kP44) {
    cal->oisControllerVersion = 24;
    cal->oisControllerVersionIL = 24;
  } else if (project == kP54 || project == kP63) {
    cal->oisControllerVersion = 25;
    cal->oisControllerVersionIL = 25;
  } else {
    ReportProject(project);
  }
}

// A null record also gives 0, so the result does not tell whether anything was written.
int CNVMParserTorviCalRoot::GetAPSCalData(sApsCalData* cal) {
  if (cal != nullptr) {
    cal->oisBiasReg = static_cast<uint16_t>(Section().BigEndian(at::kBiasReg, 2));
  }
  return 0;
}

// Besides returning the rules it changes the record: controller numbers, the project flag, and for
// some builds the layout flag or the fudge factor. The caller must therefore set oisFlags,
// focusActuatorId and calFudgeFactor before the call and read them back after it.
CNVMParserTorviCalRoot::sProjectRules CNVMParserTorviCalRoot::Rules(sOisCalData* cal,
                                                                    uint16_t project) const {
  const uint8_t build = parent_ != nullptr ? parent_->GetBuildInfoCameraBuild() : 0;
  const auto supported = [&](int32_t version, int32_t versionIL, bool projectModel) {
    cal->oisControllerVersion = version;
    cal->oisControllerVersionIL = versionIL;
    if (projectModel) {
      cal->oisFlags |= kProjectModel;
    }
  };
  if (h2_) {
    if (project == kP44) {
      supported(22, 22, true);
      return {1.4f, 0, false};
    }
    if (project == kP54 || project == kP63) {
      supported(23, 23, true);
      // Clearing the flag sends GetOISCalData to the 16-bit fields and zero quadratic terms. A
      // refinement pass would then only repeat the linear result, so none is asked for.
      if (build == kBuildNo24Bit) {
        // These modules carry the 24-bit flag but were measured for the 16-bit layout.
        cal->oisFlags &= static_cast<uint8_t>(~kLayout24);
        return {1.0f, 0, false};
      }
      return {1.0f, 2, false};
    }
  } else {
    const bool firstActuator = cal->focusActuatorId == 1;
    switch (project) {
      case kP35:
      case kP44: {
        supported(firstActuator ? 15 : 13, 20, true);
        const uint8_t version = parent_ != nullptr ? parent_->GetBuildInfoProjectVersion() : 0;
        // Builds 0x50 to 0x5F of project version 25 get a factor of 1, even over one that the
        // caller passed in.
        if (version == 25 && (build & 0xF0) == 0x50) {
          cal->calFudgeFactor = 1.0f;
        }
        return {1.4f, 0, false};
      }
      case kP23:
        supported(firstActuator ? 15 : 13, 29, true);
        return {1.22f, 0, false};
      // The one project with the clamped model: its two passes limit the linear correction to 10%
      // on X and 2% on Y.
      case kP24:
        supported(firstActuator ? 19 : 17, 29, true);
        return {1.0f, 2, true};
      case kP36:
        supported(firstActuator ? 19 : 17, 21, true);
        return {1.0f, 2, false};
      case kP25:
        supported(firstActuator ? 10 : 9, 29, false);
        return {1.22f, 0, false};
      default:
        break;
    }
  }
  // The controller numbers keep the 29 that GetOISCalData set before the call.
  ReportProject(project);
  return {0.0f, 0, false};
}

// The order of steps matters. Flags, fudge factor and actuator come before Rules, which reads and
// changes them; scales, angles and quadratic terms come before the stops, which are computed from
// them. A null record gives 0 and nothing is read.
int CNVMParserTorviCalRoot::GetOISCalData(sOisCalData* cal, float fudge) {
  if (cal == nullptr) {
    return 0;
  }
  const base::ByteView s = Section();
  const bool section24 = (s.U8(0) & kSection24) != 0;
  // Only the bits decided in this call are cleared, so other bits in the caller's record survive.
  // kContactStopsValid is left for the end, where it is set or cleared.
  uint8_t flags =
      cal->oisFlags & static_cast<uint8_t>(~(kLayoutBit0 | kLayout24 | kNewCalculation | kHallSwap |
                                             kProjectModel | kContactStopsMoved));
  flags |= kNewCalculation;
  if (hxBxSwap != 0) {
    flags |= kHallSwap;
  }
  if (section24) {
    flags |= kLayout24;
    if (h2_) {
      flags |= kLayoutBit0;
    }
  }
  cal->oisFlags = flags;
  cal->signHx[0] = signHx[0];
  cal->signHx[1] = signHx[1];
  if (h2_) {
    cal->oisLoopParam = 25;  // the contact stops' margin, µm
  }
  cal->calFudgeFactor = fudge == kNoFudge ? LoadFloat16(s, at::kFudge) : fudge;
  cal->focusActuatorId = parent_ != nullptr ? parent_->GetBuildInfoActuator() : 0;
  // A default for projects that Rules does not know; a known project overwrites both numbers.
  cal->oisControllerVersion = 29;
  cal->oisControllerVersionIL = 29;

  const uint16_t project = Project();
  const sProjectRules rules = Rules(cal, project);
  const float g = rules.gain;
  cal->hallOffsetTrim[0] = s.U8(at::kTrim);
  cal->hallOffsetTrim[1] = s.U8(at::kTrim + 1);
  cal->zulpCoefA[0] = LoadFloat16(s, at::kInteraction[0]);
  cal->zulpCoefA[1] = LoadFloat16(s, at::kInteraction[1]);
  cal->zulpCoefB[0] = LoadFloat16(s, at::kInteraction[2]);
  cal->zulpCoefB[1] = LoadFloat16(s, at::kInteraction[3]);
  // H2V7 and the classes built on it fill these fields themselves after this method returns.
  if (!h2_) {
    cal->viscoElasticX = {};
    cal->viscoElasticY = {};
    cal->veModelVersion = 0;
    cal->veValid = 0;
  }
  cal->zulp_Hall_Spin_Mode = s.U8(at::kSpinMode);

  // Stored as 1/256 of a Hall code: a neutral of -1.5 becomes -384 before swap and sign. Stops
  // reads the same two fields again as plain floats, because it subtracts them from raw readings.
  int neutral[2];
  CheckHxSignFlip(neutral, Trunc(LoadFloat16(s, at::kNeutral[0]) * 256.0f),
                  Trunc(LoadFloat16(s, at::kNeutral[1]) * 256.0f), true);
  cal->neutralHallPosition[0] = neutral[0];
  cal->neutralHallPosition[1] = neutral[1];
  CheckHxSignFlip(cal->zulp_BzH_emCoupling_p, LoadFloat16(s, at::kCouplingP[0]),
                  LoadFloat16(s, at::kCouplingP[1]), true);
  CheckHxSignFlip(cal->zulp_BzH_emCoupling_n, LoadFloat16(s, at::kCouplingN[0]),
                  LoadFloat16(s, at::kCouplingN[1]), true);
  // This must follow the two coupling calls above, which would put the section's values back. The
  // indices are drive axes by now, and zulp_BzH_emCoupling_p[0] keeps its value.
  if (!h2_ && project == kP24 && parent_ != nullptr) {
    const uint8_t build = parent_->GetBuildInfoCameraBuild();
    if (build == 49 || build == 32) {
      cal->zulp_BzH_emCoupling_n[0] = 0.0f;
      cal->zulp_BzH_emCoupling_n[1] = 0.0f;
      cal->zulp_BzH_emCoupling_p[1] = 0.0f;
    }
  }

  // Sensitivities and angles in drive-axis order; the quadratic model of the 24-bit layout.
  const float f = cal->calFudgeFactor;
  // The constructor already put ratios and signs in drive-axis order, so index 0 here goes with
  // index 0 of hs and ha after their reordering.
  const float r0 = hallRatio[0], r1 = hallRatio[1];
  const auto s0 = static_cast<float>(signHx[0]), s1 = static_cast<float>(signHx[1]);
  float hs[2], ha[2], bs[2], ba[2];
  if ((cal->oisFlags & kLayout24) != 0) {
    // The sensitivities are reordered but not signed, since a sensor's polarity is carried by its
    // angle and by the sign put on its readings. A sign here would count it once more.
    CheckHxSignFlip(hs, LoadFloat24(s, at::kHallSensitivity24[0]),
                    LoadFloat24(s, at::kHallSensitivity24[1]), false);
    CheckHxSignFlip(ha, LoadFloat24(s, at::kHallAngle24[0]), LoadFloat24(s, at::kHallAngle24[1]),
                    false);
    // The magnets define the drive axes, so their values are taken as stored and not swapped.
    for (int i = 0; i < 2; ++i) {
      bs[i] = LoadFloat24(s, at::kMagnetGain24[i]);
      ba[i] = LoadFloat24(s, at::kMagnetAngle24[i]);
    }
    const auto f24 = [&](uint32_t offset) { return LoadFloat24(s, offset); };
    // Every pair is scaled by 256 and the fudge factor, and its second-order half also divided by
    // the gain. The Hall pairs take their sensor's sign and ratio too: 0.002 with factor 1, sign
    // -1 and ratio 0.8 gives -0.64.
    cal->zulp_B1_quad_y[0] = f24(at::kB1QuadY) * f * 256.0f;
    cal->zulp_B1_quad_y[1] = f24(at::kB1QuadY + 3) * f / g * 256.0f;
    cal->zulp_B2_quad_x[0] = f24(at::kB2QuadX) * f * 256.0f;
    cal->zulp_B2_quad_x[1] = f24(at::kB2QuadX + 3) * f / g * 256.0f;
    cal->zulp_H0_quad_y[0] = f24(at::kH0QuadY) * s0 * f * 256.0f / r0;
    cal->zulp_H0_quad_y[1] = f24(at::kH0QuadY + 3) * s0 * f * 256.0f / g / r0;
    cal->zulp_H1_quad_x[0] = f24(at::kH1QuadX) * s1 * f * 256.0f / r1;
    cal->zulp_H1_quad_x[1] = f24(at::kH1QuadX + 3) * s1 * f * 256.0f / g / r1;
    cal->zulp_H0_quad_x[0] = 0.0f;
    cal->zulp_H0_quad_x[1] = 0.0f;
  } else {
    CheckHxSignFlip(hs, LoadFloat16(s, at::kHallSensitivity16[0]),
                    LoadFloat16(s, at::kHallSensitivity16[1]), false);
    CheckHxSignFlip(ha, LoadFloat32(s, at::kHallAngle[0]), LoadFloat32(s, at::kHallAngle[1]),
                    false);
    // This layout has no quadratic terms. They are zeroed so that values left in the record cannot
    // bend the stops, and refinement passes then just repeat the linear estimate.
    for (int i = 0; i < 2; ++i) {
      bs[i] = LoadFloat16(s, at::kMagnetGain16[i]);
      ba[i] = LoadFloat32(s, at::kMagnetAngle[i]);
      cal->zulp_B1_quad_y[i] = 0.0f;
      cal->zulp_B2_quad_x[i] = 0.0f;
      cal->zulp_H0_quad_y[i] = 0.0f;
      cal->zulp_H1_quad_x[i] = 0.0f;
      cal->zulp_H0_quad_x[i] = 0.0f;
    }
  }
  // Zero in both layouts at this level; H2V8 fills these and the H0 terms along X from its own
  // bytes.
  cal->zulp_H1_quad_y[0] = 0.0f;
  cal->zulp_H1_quad_y[1] = 0.0f;

  const float ratio[2] = {r0, r1};
  for (int i = 0; i < 2; ++i) {
    // With hs 4, bs 2, ratio 0.8 and factor and gain 1: micronsToB is 2 * 256 = 512, hToMicrons is
    // 65536 / 3.2 = 20480, or 0.3125 µm per code, and emCoupling is 2 * 0.2 * 65536, about 26214.
    // The fudge factor cancels out of the coupling.
    cal->micronsToB[i] = Trunc16(bs[i] / f / g * 256.0f);
    cal->hToMicrons[i] = Trunc(g * 65536.0f / (hs[i] / f * ratio[i]));
    cal->emCoupling[i] = Trunc(hs[i] / f / (bs[i] / f) * (1.0f - ratio[i]) * 65536.0f);
  }
  // The inputs are already in drive-axis order, so under a swap this call puts the two results
  // back into sensor order. emCorrection has its signs in the arguments, hence false there as
  // well.
  CheckHxSignFlip(cal->hToBScaling, bs[0] / hs[0] / r0, bs[1] / hs[1] / r1, false);
  CheckHxSignFlip(cal->emCorrection, (1.0f - r0) * s0 / r0, (1.0f - r1) * s1 / r1, false);
  // A Hall sensor of negative polarity looks the other way along its axis.
  cal->radiansFromXtoH[0] = Radians(signHx[0] == -1 ? double{ha[0]} - 180.0 : ha[0]);
  // ComputeHardStop multiplies this sensor's readings by the same -1, so turning the angle by 180
  // degrees keeps the projected position: 170 degrees with sign -1 becomes -10 degrees.
  cal->radiansFromXtoH[1] = Radians(signHx[1] == -1 ? double{ha[1]} - 180.0 : ha[1]);
  cal->radiansFromXtoB[0] = Radians(ba[0]);
  cal->radiansFromXtoB[1] = Radians(ba[1]);

  // Reads the angles, scales, coupling and quadratic terms set above, so it has to stay behind
  // them.
  HardStops(cal, rules.passes, rules.clamped);
  if (h2_) {
    ContactStops(cal, rules.passes, at::kContactDrive, at::kContactHall);
    cal->oisFlags |= kContactStopsValid;
  } else {
    cal->oisFlags &= static_cast<uint8_t>(~kContactStopsValid);
  }
  return 0;
}

// Shared by both kinds of stop. It turns the section's table of readings, stored per stop, into
// one QuadParams per sensor and writes four results to out as +X, -X, +Y, -Y in 1/256 µm, none of
// them closer to the centre than kHardStopLimit.
void CNVMParserTorviCalRoot::Stops(sOisCalData* cal, uint8_t passes, bool clamped,
                                   const QuadParams* drive, uint32_t hallAt, int32_t* out) const {
  const base::ByteView s = Section();
  float neutral[2];
  // The neutral position is swapped and signed here, while the readings below go on as stored,
  // because ComputeHardStop swaps and signs those itself.
  CheckHxSignFlip(neutral, LoadFloat16(s, at::kNeutral[0]), LoadFloat16(s, at::kNeutral[1]), true);
  // Four bytes per stop and two per sensor: with hallAt 60, stop 2 (+Y) of sensor 1 is at byte 70.
  const auto reading = [&](uint32_t stop, uint32_t sensor) {
    return static_cast<float>(s.Load<int16_t>(hallAt + 4 * stop + 2 * sensor));
  };
  const QuadParams hall0 = {reading(0, 0), reading(1, 0), reading(2, 0), reading(3, 0)};
  const QuadParams hall1 = {reading(0, 1), reading(1, 1), reading(2, 1), reading(3, 1)};
  QuadParams stops = {};
  ComputeHardStop(cal, passes, clamped, kHardStopLimit, neutral, drive, hall0, hall1, stops);
  out[0] = Trunc(stops.px);
  out[1] = Trunc(stops.nx);
  out[2] = Trunc(stops.py);
  out[3] = Trunc(stops.ny);
}

void CNVMParserTorviCalRoot::HardStops(sOisCalData* cal, uint8_t passes, bool clamped) const {
  // Each coil drives fully towards the stop, with the sign of its magnet's direction.
  QuadParams drive[2];
  // A magnet at 100 degrees has a negative cosine and a positive sine, so its coil gets -1023 at
  // +X, 1023 at -X, 1023 at +Y and -1023 at -Y. radiansFromXtoB must be set before this.
  for (int coil = 0; coil < 2; ++coil) {
    const float c = Sgn(std::cos(cal->radiansFromXtoB[coil])) * kFullDrive;
    const float n = Sgn(std::sin(cal->radiansFromXtoB[coil])) * kFullDrive;
    drive[coil] = {c, -c, n, -n};
  }
  Stops(cal, passes, clamped, drive, at::kHardStopHall, cal->hardStops);
}

// Takes the coils' drives from the section instead of assuming full drive. The offsets are
// parameters because revision 8 moves both tables. The caller sets kContactStopsValid.
void CNVMParserTorviCalRoot::ContactStops(sOisCalData* cal, uint8_t passes, uint32_t driveAt,
                                          uint32_t hallAt) const {
  const base::ByteView s = Section();
  const auto value = [&](uint32_t stop, uint32_t coil) {
    return static_cast<float>(s.Load<int16_t>(driveAt + 4 * stop + 2 * coil));
  };
  const QuadParams drive[2] = {{value(0, 0), value(1, 0), value(2, 0), value(3, 0)},
                               {value(0, 1), value(1, 1), value(2, 1), value(3, 1)}};
  Stops(cal, passes, false, drive, hallAt, cal->contactHardStops);
}

// Reads four floats in a row: tau and rho for X, then tau and rho for Y. Both axes are cleared
// first, so second-term and resonance values from an earlier fill do not remain, and both get the
// same temperature.
void CNVMParserTorviCalRoot::ViscoElasticOne(sOisCalData* cal, uint32_t termAt,
                                             uint32_t tempAt) const {
  const base::ByteView s = Section();
  const float temp = LoadFloat16(s, tempAt);
  cal->viscoElasticX = {};
  cal->viscoElasticY = {};
  cal->viscoElasticX.tau1 = s.Load<float>(termAt);
  cal->viscoElasticX.rho1 = s.Load<float>(termAt + 4);
  cal->viscoElasticY.tau1 = s.Load<float>(termAt + 8);
  cal->viscoElasticY.rho1 = s.Load<float>(termAt + 12);
  cal->viscoElasticX.temp = temp;
  cal->viscoElasticY.temp = temp;
  cal->veModelVersion = 1;
  cal->veValid = 0;
}

// Builds on ViscoElasticOne, which has to come first: it clears both axes and sets model 1 with
// veValid 0, and the end of this method raises these to 2 and 1.
void CNVMParserTorviCalRoot::ViscoElasticTwo(sOisCalData* cal, uint32_t firstAt, uint32_t secondAt,
                                             uint32_t resonanceAt, uint32_t tempAt) const {
  const base::ByteView s = Section();
  ViscoElasticOne(cal, firstAt, tempAt);
  cal->viscoElasticX.tau2 = s.Load<float>(secondAt);
  cal->viscoElasticX.rho2 = s.Load<float>(secondAt + 4);
  cal->viscoElasticY.tau2 = s.Load<float>(secondAt + 8);
  cal->viscoElasticY.rho2 = s.Load<float>(secondAt + 12);
  // The frequencies of both axes come before the quality factors, unlike the terms, which are
  // grouped by axis.
  cal->viscoElasticX.resFreqHz = LoadFloat16(s, resonanceAt);
  cal->viscoElasticY.resFreqHz = LoadFloat16(s, resonanceAt + 2);
  cal->viscoElasticX.resFreqQ = LoadFloat16(s, resonanceAt + 4);
  cal->viscoElasticY.resFreqQ = LoadFloat16(s, resonanceAt + 6);
  cal->veModelVersion = 2;
  cal->veValid = 1;
}

// Reads straight from the section, so it shows stored values whether or not GetOISCalData has run.
// second changes only the labels; the caller picks the matching offset.
void CNVMParserTorviCalRoot::PrintViscoElastic(uint32_t termAt, bool second) const {
  const base::ByteView s = Section();
  const char* const first[4] = {
      "  zulp_ViscoElastic_tau_x = %.3f\n", "  zulp_ViscoElastic_rho_x = %.3f\n",
      "  zulp_ViscoElastic_tau_y = %.3f\n", "  zulp_ViscoElastic_rho_y = %.3f\n"};
  const char* const later[4] = {
      "  zulp_ViscoElastic_tau_x2 = %.3f\n", "  zulp_ViscoElastic_rho_x2 = %.3f\n",
      "  zulp_ViscoElastic_tau_y2 = %.3f\n", "  zulp_ViscoElastic_rho_y2 = %.3f\n"};
  for (uint32_t i = 0; i < 4; ++i) {
    InfoPrint(second ? later[i] : first[i], double{s.Load<float>(termAt + 4 * i)});
  }
}

void CNVMParserTorviCalRoot::PrintTemperature(uint32_t at) const {
  InfoPrint("  zulp_ViscoElastic_temp  = %.1f\n", double{LoadFloat16(Section(), at)});
}

namespace {
constexpr const char* kBasedOn = "%s pTorviCal = %p version = 0x%x, NOTE based on version 0x%x\n";
constexpr const char* kExtends = "%s pTorviCal = %p version = 0x%x, NOTE extends on version 0x%x\n";
constexpr const char* kNameChange =
    "%s pTorviCal = %p version = 0x%x, NOTE only name change from version 0x%x\n";
}  // namespace

// Passing true makes this the base of the H2 family, and GetOISCalData is the root's own.
CNVMParserTorviCal_H2V5::CNVMParserTorviCal_H2V5(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserTorviCalRoot(name, parent, data, size, true, "CNVMParserTorviCal_H2V5") {}

// Adds only a log line; the layout and the conversion are those of H2V5.
CNVMParserTorviCal_H2V6::CNVMParserTorviCal_H2V6(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserTorviCal_H2V5(name, parent, data, size) {
  PrintExtends(kBasedOn, "CNVMParserTorviCal_H2V6", 5);
}

CNVMParserTorviCal_H2V7::CNVMParserTorviCal_H2V7(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserTorviCal_H2V6(name, parent, data, size) {
  PrintExtends(kExtends, "CNVMParserTorviCal_H2V7", 6);
}

void CNVMParserTorviCal_H2V7::Info() const {
  InfoPointer();
  PrintViscoElastic(at::kV7Term, false);
  PrintTemperature(at::kV7Temp);
}

// The term lies behind the root's bytes, so nothing the root wrote needs redoing.
int CNVMParserTorviCal_H2V7::GetOISCalData(sOisCalData* cal, float fudge) {
  const int result = CNVMParserTorviCal_H2V6::GetOISCalData(cal, fudge);
  if (cal != nullptr) {
    ViscoElasticOne(cal, at::kV7Term, at::kV7Temp);
  }
  return result;
}

CNVMParserTorviCal_H2V8::CNVMParserTorviCal_H2V8(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserTorviCal_H2V7(name, parent, data, size) {
  PrintExtends(kExtends, "CNVMParserTorviCal_H2V8", 7);
}

void CNVMParserTorviCal_H2V8::Info() const {
  InfoPointer();
  PrintViscoElastic(at::kV8Term, false);
  PrintTemperature(at::kV8Temp);
}

// The bytes from 122 on mean something else here than in the root's layout, so the contact stops
// and the visco-elastic term that the parent call reads from there are placeholders until this
// method replaces them. The rest of the root's fields are shared and kept.
int CNVMParserTorviCal_H2V8::GetOISCalData(sOisCalData* cal, float fudge) {
  // Revision 7's visco-elastic term lies elsewhere in this layout: it is read again below.
  const int result = CNVMParserTorviCal_H2V7::GetOISCalData(cal, fudge);
  if (cal == nullptr) {
    return result;
  }
  const uint16_t project = Project();
  const bool tele = project == kP54 || project == kP63;
  uint8_t passes = 0;
  if (tele) {
    passes = 2;
  } else if (project != kP44) {
    ReportProject(project);
  }
  // The flag is tested in the record and not in the section, because Rules clears it for one
  // build. The quadratic terms are then zero and the two passes below repeat the linear result.
  if (tele && (cal->oisFlags & kLayout24) != 0) {
    // Both sensors' quadratic terms, and the magnets' without the project's gain.
    const base::ByteView s = Section();
    const auto f24 = [&](uint32_t offset) { return LoadFloat24(s, offset); };
    const float f = cal->calFudgeFactor;
    cal->zulp_B1_quad_y[0] = f24(at::kB1QuadY) * f * 256.0f;
    cal->zulp_B1_quad_y[1] = f24(at::kB1QuadY + 3) * f * 256.0f;
    cal->zulp_B2_quad_x[0] = f24(at::kB2QuadX) * f * 256.0f;
    cal->zulp_B2_quad_x[1] = f24(at::kB2QuadX + 3) * f * 256.0f;
    // Handles one axis and one order for both sensors. The values are swapped and signed before
    // the division, since hallRatio is in drive-axis order: with a swap, signs (1, -1), factor 1
    // and ratios 0.8, inputs 0.001 and 0.002 give h0 0.64 and h1 -0.32.
    const auto pair = [&](uint32_t sensor0At, uint32_t sensor1At, float& h0, float& h1) {
      float a[2];
      CheckHxSignFlip(a, f24(sensor0At), f24(sensor1At), true);
      h0 = a[0] * f * 256.0f / hallRatio[0];
      h1 = f * a[1] * 256.0f / hallRatio[1];
    };
    pair(at::kV8SensorXAlongY, at::kV8SensorYAlongY, cal->zulp_H0_quad_y[0],
         cal->zulp_H1_quad_y[0]);
    // Three bytes on from the first-order coefficients lie the second-order ones.
    pair(at::kV8SensorXAlongY + 3, at::kV8SensorYAlongY + 3, cal->zulp_H0_quad_y[1],
         cal->zulp_H1_quad_y[1]);
    pair(at::kV8SensorXAlongX, at::kV8SensorYAlongX, cal->zulp_H0_quad_x[0],
         cal->zulp_H1_quad_x[0]);
    pair(at::kV8SensorXAlongX + 3, at::kV8SensorYAlongX + 3, cal->zulp_H0_quad_x[1],
         cal->zulp_H1_quad_x[1]);
  }
  // Both sets of stops are computed again: the hard stops because the quadratic terms may have
  // changed, the contact stops because the parent read them at the root's offsets.
  HardStops(cal, passes, false);
  ContactStops(cal, passes, at::kV8ContactDrive, at::kV8ContactHall);
  cal->oisFlags |= kContactStopsValid;
  ViscoElasticOne(cal, at::kV8Term, at::kV8Temp);
  return result;
}

CNVMParserTorviCal_H2V9::CNVMParserTorviCal_H2V9(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserTorviCal_H2V8(name, parent, data, size) {
  PrintExtends(kExtends, "CNVMParserTorviCal_H2V9", 8);
}

void CNVMParserTorviCal_H2V9::Info() const {
  InfoPointer();
  PrintViscoElastic(at::kV9SecondTerm, true);
  PrintTemperature(at::kV9Temp);
}

// The parent has read byte 194 as revision 8's temperature, but the second term starts there in
// this layout. ViscoElasticTwo reads everything again with the temperature from 218, so it must
// come after the parent's call.
int CNVMParserTorviCal_H2V9::GetOISCalData(sOisCalData* cal, float fudge) {
  const int result = CNVMParserTorviCal_H2V8::GetOISCalData(cal, fudge);
  if (cal == nullptr) {
    return result;
  }
  LaterControllers(cal, Project());
  ViscoElasticTwo(cal, at::kV8Term, at::kV9SecondTerm, at::kV9Resonance, at::kV9Temp);
  return result;
}

// GetOISCalData is inherited from H2V9 unchanged.
CNVMParserTorviCal_H2V10::CNVMParserTorviCal_H2V10(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size)
    : CNVMParserTorviCal_H2V9(name, parent, data, size) {
  PrintExtends(kExtends, "CNVMParserTorviCal_H2V10", 9);
}

void CNVMParserTorviCal_H2V10::Info() const { InfoPointer(); }

// Extends H2V9 directly, not H2V10, and likewise keeps its GetOISCalData.
CNVMParserTorviCal_H2V17::CNVMParserTorviCal_H2V17(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size)
    : CNVMParserTorviCal_H2V9(name, parent, data, size) {
  PrintExtends(kExtends, "CNVMParserTorviCal_H2V17", 9);
}

void CNVMParserTorviCal_H2V17::Info() const { InfoPointer(); }

// Extends H2V7 and not the classes from H2V8 on, because its bytes from 122 to 181 follow the
// root's layout and revision 7's term.
CNVMParserTorviCal_H2V16::CNVMParserTorviCal_H2V16(const char* name, vrm::CObject* parent,
                                                   const void* data, uint32_t size)
    : CNVMParserTorviCal_H2V7(name, parent, data, size) {
  PrintExtends(kExtends, "CNVMParserTorviCal_H2V16", 7);
}

void CNVMParserTorviCal_H2V16::Info() const {
  InfoPointer();
  PrintViscoElastic(at::kV7Term, false);
  PrintViscoElastic(at::kV16SecondTerm, true);
  PrintTemperature(at::kV16Temp);
}

// The contact stops stay at the root's offsets. Byte 182, read by the parent as a temperature,
// begins the second term here, so ViscoElasticTwo runs last to replace what the parent stored.
int CNVMParserTorviCal_H2V16::GetOISCalData(sOisCalData* cal, float fudge) {
  const int result = CNVMParserTorviCal_H2V7::GetOISCalData(cal, fudge);
  if (cal == nullptr) {
    return result;
  }
  const uint16_t project = Project();
  LaterControllers(cal, project);
  const uint8_t passes = project == kP54 || project == kP63 ? 2 : 0;
  HardStops(cal, passes, false);
  ContactStops(cal, passes, at::kContactDrive, at::kContactHall);
  cal->oisFlags |= kContactStopsValid;
  ViscoElasticTwo(cal, at::kV7Term, at::kV16SecondTerm, at::kV16Resonance, at::kV16Temp);
  return result;
}

// Passing false makes this the base of the other family: the root then uses the second project
// table, clears the visco-elastic fields and marks the contact stops as not valid.
CNVMParserTorviCalV4::CNVMParserTorviCalV4(const char* name, vrm::CObject* parent, const void* data,
                                           uint32_t size)
    : CNVMParserTorviCalRoot(name, parent, data, size, false, "CNVMParserTorviCalV4") {}

CNVMParserTorviCalV5::CNVMParserTorviCalV5(const char* name, vrm::CObject* parent, const void* data,
                                           uint32_t size)
    : CNVMParserTorviCalV4(name, parent, data, size) {
  PrintExtends(kExtends, "CNVMParserTorviCalV5", 4);
}

// Adds the contact stops that the root leaves out for this family. The root's call must come
// first, as it fills the scales and angles they need and clears kContactStopsValid.
int CNVMParserTorviCalV5::GetOISCalData(sOisCalData* cal, float fudge) {
  const int result = CNVMParserTorviCalV4::GetOISCalData(cal, fudge);
  if (cal == nullptr) {
    return result;
  }
  const uint16_t project = Project();
  uint8_t passes = 0;
  // oisLoopParam is the contact stops' margin in µm: 35 for this project, 25 for the next two.
  // Another project is reported and keeps the margin already in the record, with zero passes.
  if (project == kP35) {
    cal->oisLoopParam = 35;
  } else if (project == kP44 || project == kP36) {
    cal->oisLoopParam = 25;
    passes = project == kP36 ? 2 : 0;
  } else {
    ReportProject(project);
  }
  ContactStops(cal, passes, at::kContactDrive, at::kContactHall);
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  const uint8_t version = parent_ != nullptr ? parent_->GetBuildInfoProjectVersion() : 0;
  // Stops of 38400 and -38400 (150 µm) become 35840 and -33280, that is 140 and -130 µm. The shift
  // comes after the 90 µm clamp, so a positive stop at that limit ends at 80 µm.
  // kContactStopsMoved records that it was done.
  if (project == kP35 && version == 27 && environment != nullptr &&
      environment->PlatformId() == kBoardInwardContacts) {
    // This board's modules stop 10 µm (positive side) and 20 µm (negative side) further in.
    cal->contactHardStopPX -= 2560;
    cal->contactHardStopNX += 5120;
    cal->contactHardStopPY -= 2560;
    cal->contactHardStopNY += 5120;
    cal->oisFlags |= kContactStopsMoved;
  }
  cal->oisFlags |= kContactStopsValid;
  return result;
}

// Only the logged name differs from V5; the layout and the conversion are the same.
CNVMParserTorviCalV6::CNVMParserTorviCalV6(const char* name, vrm::CObject* parent, const void* data,
                                           uint32_t size)
    : CNVMParserTorviCalV5(name, parent, data, size) {
  PrintExtends(kNameChange, "CNVMParserTorviCalV6", 5);
}

// Each class needs the bytes of its own layout, or of the one it extends.
vrm::CObject* CNVMParserTorviCal_H2V5::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  // The class named here decides which GetOISCalData and Info the section gets.
  return NVMSectionCreate<CNVMParserTorviCal_H2V5>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCal_H2V6::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCal_H2V6>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCal_H2V7::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCal_H2V7>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCal_H2V8::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCal_H2V8>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCal_H2V9::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCal_H2V9>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCal_H2V10::Create(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCal_H2V10>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCal_H2V17::Create(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCal_H2V17>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCal_H2V16::Create(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCal_H2V16>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCalV4::Create(const char* name, vrm::CObject* parent, const void* data,
                                           uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCalV4>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCalV5::Create(const char* name, vrm::CObject* parent, const void* data,
                                           uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCalV5>(name, parent, data, size);
}

vrm::CObject* CNVMParserTorviCalV6::Create(const char* name, vrm::CObject* parent, const void* data,
                                           uint32_t size) {
  return NVMSectionCreate<CNVMParserTorviCalV6>(name, parent, data, size);
}

namespace {
// The factories below refuse a section shorter than this before they read its first byte.
constexpr uint32_t kReCalSize = 8;
constexpr uint8_t kProject44Build80 = 80;
}  // namespace

// Gives null for missing or short data and when the allocation fails, so a caller must check the
// result. The revision is worked out for the log alone: an unexpected one does not stop the parser
// from being returned.
vrm::CObject* CNVMParserTorviReCal_H2V4::Create(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  if (data == nullptr || size < kReCalSize) {
    return nullptr;
  }
  auto* parser = new (std::nothrow) CNVMParserTorviReCal_H2V4(name, parent, data, size);
  if (parser == nullptr) {
    return nullptr;
  }
  // The revision is the high four bits here, unlike the calibration sections, where it is the low
  // seven: 0x43 means revision 4.
  const uint8_t first = *static_cast<const uint8_t*>(data);
  unsigned revision = first >> 4;
  // A first byte up to 15 has a zero high nibble. Without a parent, project and build count as 0
  // and the unexpected-build message is logged.
  if (first <= 15) {
    // Some modules left the revision nibble 0; only those of one build are known to mean 4.
    auto* image = static_cast<CNVMParserBase*>(parent);
    const uint16_t project = image != nullptr ? image->GetBuildInfoCameraProject() : 0;
    const uint8_t build = image != nullptr ? image->GetBuildInfoCameraBuild() : 0;
    if (project == kP44 && build == kProject44Build80) {
      vrm::CLogger::Print(
          "%s C5.0 ON module revision is written incorrectly as 0x%x, changing to "
          "0x4\n",
          "CNVMParserTorviReCal_H2V4", 0u);
      revision = 4;
    } else {
      vrm::CLogger::Print("Unexpected build info for TorviReCal\n");
    }
  }
  vrm::CLogger::Print("%s pTorviReCal = %p version = 0x%x\n", "CNVMParserTorviReCal_H2V4", data,
                      revision);
  return parser;
}

// Makes the same checks on data and size as the H2 factory, but logs a zero revision nibble as it
// stands, without looking at project or build.
vrm::CObject* CNVMParserTorviReCalV4::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  if (data == nullptr || size < kReCalSize) {
    return nullptr;
  }
  auto* parser = new (std::nothrow) CNVMParserTorviReCalV4(name, parent, data, size);
  if (parser != nullptr) {
    vrm::CLogger::Print("%s pTorviReCal = %p version = 0x%x\n", "CNVMParserTorviReCalV4", data,
                        unsigned{*static_cast<const uint8_t*>(data)} >> 4);
  }
  return parser;
}

}  // namespace irisk
