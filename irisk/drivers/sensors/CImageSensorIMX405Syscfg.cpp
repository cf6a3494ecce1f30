// The IMX405's factory calibration from the host: the system-configuration blob of boot argument
// 17 (colour re-calibration, camera extrinsics, lens distortion), the APS focus record built from
// it and from the module's memory, and the getters of the records.
//
// The blob lies in host memory and its lengths and offsets come from there: the driver maps only
// what the header says, refuses a payload above the largest blob it takes, and reads no field of a
// block that would pass the payload's end.

#include <cmath>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/sensors/CImageSensorIMX405.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kBootArgSysCfg = 17;
constexpr uint32_t kHeaderBytes = 36;
constexpr uint32_t kLengthOffset = 32;
/// The largest payload taken: far above any blob's few hundred bytes, far below the host's
/// memory.
constexpr uint32_t kPayloadMax = 0x10000;
constexpr uint8_t kRevision = 3;

// The payload's header: the revision, then the blocks' offsets from the payload's start.
constexpr uint32_t kRevisionAt = 2;
constexpr uint32_t kColourBlockAt = 18;
constexpr uint32_t kAuxiliaryBlockAt = 20;
constexpr uint32_t kExtrinsicsBlockAt = 22;
constexpr uint32_t kDistortionBlockAt = 26;

/// The bytes of each block that the driver reads.
constexpr uint32_t kColourBlockBytes = 12;
constexpr uint32_t kAuxiliaryBlockBytes = 49;
constexpr uint32_t kExtrinsicsBlockBytes = 62;
constexpr uint32_t kDistortionBlockBytes = 273;

constexpr uint32_t kDistortionMagic = 0xC306;
constexpr double kDefaultPixelUm = 0.9;

/// Where the records keep what the blob gives (the records' owners read them by these places).
/// The coordinate model that the extrinsics follow once converted.
constexpr uint8_t kConvertedModel = 3;
namespace dist {
constexpr uint32_t kCoefficients = 52;  // four groups of 64 bytes
constexpr uint32_t kFlags = 308;        // 16 bytes
constexpr uint32_t kFocusValues = 324;  // eight doubles
constexpr uint32_t kLastGroup = 388;    // five doubles
constexpr uint32_t kRepeat = 444;       // the seventh focus value again
constexpr uint32_t kAuxiliary = 452;
constexpr uint32_t kOutputSizes[6] = {1742, 1744, 1748, 1750, 1754, 1756};
constexpr uint16_t kOutputSizeValues[6] = {672, 1152, 480, 864, 360, 648};
}  // namespace dist

template <typename T>
void Put(void* record, uint32_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

/// The block at the payload's u16 `at`, when it lies whole in the payload; null for an absent
/// (0) or a short one.
const uint8_t* Block(const uint8_t* payload, uint32_t length, uint32_t at, uint32_t bytes) {
  const uint32_t offset = LoadU16(payload + at);
  if (offset == 0 || uint64_t{offset} + bytes > length) {
    return nullptr;
  }
  return payload + offset;
}

}  // namespace

int CImageSensorIMX405::ModuleInfoSyscfgGet() {
  const uint32_t address = BootArgument(kBootArgSysCfg);
  if (address == 0 || sysCfgPayload != nullptr) {
    return 0;
  }
  vrm::CMMU* mmu = vrm::CMMU::instance;
  const auto* header = base::ToPointer<const uint8_t>(address);
  if (mmu == nullptr || mmu->WireShared(header, kHeaderBytes, 0, 0, false) != 0) {
    return 1;
  }
  const uint32_t length = LoadU32(header + kLengthOffset);
  mmu->UnwireShared(header, kHeaderBytes, 0, 0);
  if (length < kDistortionBlockAt + 2 || length > kPayloadMax) {
    VRM_ERROR("%s: syscfg payload of %u bytes refused\n", Name(), length);
    return 1;
  }
  if (mmu->WireShared(header, kHeaderBytes + length, 0, 0, false) != 0) {
    return 1;
  }
  const uint8_t* payload = header + kHeaderBytes;
  sysCfgPayload = payload;
  sysCfgLength = length;
  if (payload[kRevisionAt] != kRevision) {
    vrm::CLogger::Print("syscfg header revision 0x%x unsupported\n", payload[kRevisionAt]);
    return 1;
  }
  colourReCalBlock = Block(payload, length, kColourBlockAt, kColourBlockBytes);
  if (colourReCalBlock != nullptr) {
    SysCfgColourReCal(colourReCalBlock);
  }
  auxiliaryBlock = Block(payload, length, kAuxiliaryBlockAt, kAuxiliaryBlockBytes);
  if (auxiliaryBlock != nullptr) {
    Put(distortionCal, dist::kAuxiliary, auxiliaryBlock[48]);
  }
  extrinsicsBlock = Block(payload, length, kExtrinsicsBlockAt, kExtrinsicsBlockBytes);
  if (extrinsicsBlock != nullptr) {
    SysCfgExtrinsics(extrinsicsBlock);
  }
  distortionBlock = Block(payload, length, kDistortionBlockAt, kDistortionBlockBytes);
  if (distortionBlock != nullptr && apsCal != nullptr) {
    ApsFromDistortion(*apsCal);
  }
  if (distortionBlock != nullptr) {
    SysCfgDistortion(distortionBlock);
  }
  return 0;
}

void CImageSensorIMX405::SysCfgColourReCal(const uint8_t* block) {
  *dualColorReCal = {.mode = 1,
                     .D50_R_G = static_cast<uint16_t>(LoadU16(block + 2) << 3),
                     .D50_B_G = static_cast<uint16_t>(LoadU16(block + 4) << 3),
                     .A_R_G = 0,
                     .A_B_G = 0,
                     .D50_AE_ratio = LoadFloat16(block + 10),
                     .A_AE_ratio = 0.0f};
  std::memcpy(moduleInfo->dualColourRecal, dualColorReCal, sizeof *dualColorReCal);
}

void CImageSensorIMX405::SysCfgExtrinsics(const uint8_t* block) {
  extBaseCal->version = kExtCalVersionPairs;
  coordinateModel = block[11];
  for (uint32_t set = 0; set < 2; ++set) {
    const uint8_t* at = block + 12 + 18 * set;
    double translation[3];
    double rotation[3];
    for (int i = 0; i < 3; ++i) {
      translation[i] = Float24ToFloat32(at + 3 * i);
      rotation[i] = Float24ToFloat32(at + 9 + 3 * i);
    }
    CoordinateConvertByModel(coordinateModel, translation, rotation);
    sExtBaseCalData& e = *extBaseCal;
    e.transX[set] = translation[0];
    e.transY[set] = translation[1];
    e.transZ[set] = translation[2];
    e.rotX[set] = rotation[0];
    e.rotY[set] = rotation[1];
    e.rotZ[set] = rotation[2];
    e.pairValid[set] = 1;
  }
  // The block's scalars: DEFLdt at 51 (F24), the corrected focal length at 54 (f32), its
  // temperature at 58 and the reference temperature at 60 (F16).
  extBaseCal->DEFLdt = Float24ToFloat32(block + 51);
  extBaseCal->tempCorrectedEFL = LoadFloat32(block + 54);
  extBaseCal->tempCorrectedTemp = LoadFloat16(block + 58);
  extBaseCal->refTemp = LoadFloat16(block + 60);
  extBaseCal->convertedModel = kConvertedModel;
}

void CImageSensorIMX405::SysCfgDistortion(const uint8_t* block) {
  sDistortionCalData& cal = *distortionCal;
  for (uint32_t i = 0; i < 6; ++i) {
    Put(&cal, dist::kOutputSizes[i], dist::kOutputSizeValues[i]);
  }
  cal.version = kDistortionMagic;
  cal.efl = LoadFloat32(block + 11);
  cal.radius = Float24ToFloat32(block + 15);
  const double sign = coordinateModel == 1 ? -1.0 : 1.0;
  cal.dis_oc_x = sign * Float24ToFloat32(block + 18);
  cal.dis_oc_y = Float24ToFloat32(block + 21);
  cal.oc_X = sign * Float24ToFloat32(block + 24);
  cal.oc_Y = Float24ToFloat32(block + 27);
  // Four groups, each five floats widened to doubles and six words as they stand.
  for (uint32_t group = 0; group < 4; ++group) {
    const uint8_t* from = block + 30 + 44 * group;
    const uint32_t to = dist::kCoefficients + 64 * group;
    for (uint32_t i = 0; i < 5; ++i) {
      Put(&cal, to + 8 * i, double{LoadFloat32(from + 4 * i)});
    }
    std::memcpy(reinterpret_cast<uint8_t*>(&cal) + to + 40, from + 20, 24);
  }
  std::memcpy(reinterpret_cast<uint8_t*>(&cal) + dist::kFlags, block + 206, 16);
  for (uint32_t i = 0; i < 8; ++i) {
    Put(&cal, dist::kFocusValues + 8 * i, double{LoadFloat16(block + 222 + 2 * i)});
  }
  Put(&cal, dist::kRepeat, double{LoadFloat16(block + 234)});
  for (uint32_t i = 0; i < 5; ++i) {
    Put(&cal, dist::kLastGroup + 8 * i, double{LoadFloat32(block + 238 + 4 * i)});
  }
  const float pixel = LoadFloat16(block + 271);
  cal.pixSize_um = pixel != 0.0f ? double{pixel} : kDefaultPixelUm;
}

void CImageSensorIMX405::ApsFromDistortion(sApsCalData& aps) const {
  const uint8_t* block = distortionBlock;
  const float focal = LoadFloat32(block + 11);
  aps.EFL = base::SaturatingCast<uint32_t>(focal * 65536.0f);
  aps.reserved7[0] = static_cast<int16_t>(LoadU32(block + 238));
  aps.reserved7[1] = static_cast<int16_t>(LoadU32(block + 238) >> 16);
  aps.dynamicDistortionFactor_b = LoadFloat32(block + 242);  // the fixed pin-hole focal length
  aps.vcmSagUm = LoadFloat16(block + 226);
  aps.vcmSagUmStereo = LoadFloat16(block + 222);
  aps.afResFreqQSaddle = LoadFloat16(block + 224);
  aps.afResFreqQSaddleHTemp = LoadFloat16(block + 226);
  aps.afResFreqPhaseSaddle = LoadFloat16(block + 226);
  aps.EFL_Temp_Delta = LoadFloat16(block + 228);
  aps.dynamicDistortionFactor_m = LoadFloat32(block + 246);
}

void CImageSensorIMX405::GetAPSCalData(sApsCalData* record) {
  if (record == nullptr || apsBlockA == nullptr || apsBlockB == nullptr) {
    return;
  }
  sApsCalData& aps = *record;
  const auto* nvm = static_cast<const uint8_t*>(nvmData);
  aps.cameraModule = Nvm(34);
  aps.cameraVersion = Nvm(35);
  aps.cameraBuild = Nvm(37);
  // Block A: the position sensor's fit, as the delta format keeps it.
  float* const delta[] = {&aps.APS_Delta_C0,
                          &aps.APS_Delta_C1,
                          &aps.APS_Delta_C2,
                          &aps.APS_Delta_C3,
                          &aps.APS_Delta_C4,
                          &aps.APS_Delta_C5,
                          &aps.APS_Delta_A1,
                          &aps.APS_Delta_A2,
                          &aps.APS_Delta_A3,
                          &aps.APS_Delta_A4,
                          &aps.APS_Delta_A5,
                          &aps.alpha_Delta,
                          &aps.beta_Delta,
                          &aps.d2_Delta,
                          &aps.rho_Delta,
                          &aps.ApsInitialTemp_Delta,
                          &aps.coilInitialRes_Delta,
                          &aps.coilInitTemp_Delta};
  constexpr uint32_t kFloats24[] = {26, 29, 32, 35, 38, 41, 44, 47,  50,
                                    53, 80, 83, 86, 89, 95, 98, 101, 104};
  static_assert(std::size(kFloats24) == std::size(delta));
  for (size_t i = 0; i < std::size(kFloats24); ++i) {
    *delta[i] = Float24ToFloat32(apsBlockA + kFloats24[i]);
  }
  aps.Bz_emCoupling_p_Delta = LoadFloat16(apsBlockA + 14);
  aps.Bz_emCoupling_n_Delta = LoadFloat16(apsBlockA + 24);
  aps.UT_AF_emCOupling_Delta = LoadFloat16(apsBlockA + 68);
  aps.Cross_AF_emCoupling_C0 = LoadFloat16(apsBlockA + 78);
  aps.APS_Lin_C0 = LoadFloat16(apsBlockA + 18) * 256.0f;
  aps.APS_Lin_C1 = LoadFloat16(apsBlockA + 20) * 256.0f;
  aps.apsCurrentBiasReg = LoadU16(apsBlockA + 2);
  aps.afeOffsetReg = LoadU16(apsBlockA + 4);
  aps.afeOffsetRegC = LoadU16(apsBlockA + 6);
  aps.afeGainReg = LoadU16(apsBlockA + 8);
  aps.oisBiasReg = LoadU16(apsBlockA + 58);
  aps.coil_res = static_cast<int16_t>(LoadU16(apsBlockA + 60));
  aps.afResFreq = LoadFloat16(nvm + 174);
  aps.afResFreqQ = LoadFloat16(nvm + 176);
  aps.afResFreqHTemp = LoadFloat16(nvm + 130);
  aps.afResFreqQHTemp = LoadFloat16(nvm + 132);
  // Block B: chart distances, focal lengths and the calibration temperatures.
  aps.chartDistanceA = static_cast<float>(LoadU16(apsBlockB));
  aps.PFL_chart_distance = aps.chartDistanceA;
  aps.chartDistanceB = static_cast<float>(LoadU16(apsBlockB + 2));
  const float focal = LoadFloat32(apsBlockB + 4);
  aps.singleModulePFL = focal;
  // The module's own focal length completes a calibration from its memory; it does not replace
  // the one that the host's distortion block gave.
  if (distortionCal->version != kDistortionMagic) {
    distortionCal->efl = focal;
  }
  aps.EFL = base::SaturatingCast<uint32_t>(focal * 65536.0f);
  aps.aps_EFL = base::SaturatingCast<uint32_t>(LoadFloat32(apsBlockB + 8) * 65536.0f);
  aps.calTempA = LoadFloat16(apsBlockB + 12);
  aps.calTempB = LoadFloat16(apsBlockB + 14);
  aps.coil_init_temp = base::SaturatingCast<int16_t>(aps.calTempA);
  aps.endstop_sensor_temp = base::SaturatingCast<int16_t>(aps.calTempB);
  aps.infdPeak = LoadU16(reinterpret_cast<const uint8_t*>(moduleInfo) + 138);
  aps.mcupPeak = LoadU16(reinterpret_cast<const uint8_t*>(moduleInfo) + 140);
  // The model's constants, the first from the extrinsics' focal length when there is one.
  float model = 0.8f;
  if (extrinsicsBlock != nullptr) {
    const float extrinsicFocal = Float24ToFloat32(extrinsicsBlock + 51);
    model = (extrinsicFocal != 0.0f ? extrinsicFocal : Float24ToFloat32(extrinsicsBlock + 48)) *
            1000.0f;
  }
  aps.EFL_Model_Temp_COE = model;
  aps.aps_PFL_temp = 31.0f;
  aps.endstop_APS_Delta_temp = 31.0f;
  aps.EFL_Temp_Delta_Offset = 31.0f;
  if (distortionBlock != nullptr) {
    ApsFromDistortion(aps);
  }
  if (extrinsicsBlock != nullptr) {
    aps.pflZEstimate = LoadFloat16(extrinsicsBlock + 58);
  }
}

void CImageSensorIMX405::Euler2Rot(const float angles[3], float matrix[3][3]) {
  const float cx = std::cos(angles[0]);
  const float sx = std::sin(angles[0]);
  const float cy = std::cos(angles[1]);
  const float sy = std::sin(angles[1]);
  const float cz = std::cos(angles[2]);
  const float sz = std::sin(angles[2]);
  const float rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
  const float ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const float rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
  const auto multiply = [](const float(&a)[3][3], const float(&b)[3][3], float(&out)[3][3]) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
      }
    }
  };
  float zy[3][3];
  multiply(rz, ry, zy);
  float zyx[3][3];
  multiply(zy, rx, zyx);
  std::memcpy(matrix, zyx, sizeof zyx);
}

int CImageSensorIMX405::CoordinateConvertByModel(uint8_t model, double* t, double* r) {
  constexpr uint32_t kConverted = 3;
  if (model != 1 && model != 2) {
    return kConverted;
  }
  constexpr double kRadian = M_PI / 180.0;
  float angles[3];
  if (model == 1) {
    angles[0] = static_cast<float>(-r[0] * kRadian);
    angles[1] = static_cast<float>(-r[1] * kRadian);
    angles[2] = static_cast<float>(-r[2] * kRadian);
    t[0] = -t[0];
  } else {
    angles[0] = static_cast<float>(-r[0] * kRadian);
    angles[1] = static_cast<float>(r[1] * kRadian);
    angles[2] = static_cast<float>(-r[2] * kRadian);
    t[2] = -t[2];
  }
  float rotation[3][3];
  Euler2Rot(angles, rotation);
  float m[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m[i][j] = rotation[j][i];
    }
  }
  const float root = std::sqrt(m[2][1] * m[2][1] + m[2][2] * m[2][2]);
  r[0] = std::atan2(double{m[2][1]}, double{m[2][2]}) / kRadian;
  r[1] = -std::atan2(double{-m[2][0]}, double{root}) / kRadian;
  r[2] = -std::atan2(double{m[1][0]}, double{m[0][0]}) / kRadian;
  return kConverted;
}

int CImageSensorIMX405::ApsCalDataGet(sApsCalData* out) {
  if (out == nullptr || apsCal == nullptr) {
    vrm::CLogger::Print("ApsCalDataGet() failed %s !!!!\n", Name());
    return 1;
  }
  *out = *apsCal;
  return 0;
}

int CImageSensorIMX405::DistCalDataGet(sDistortionCalData* out) {
  if (out == nullptr || distortionCal == nullptr) {
    return 1;
  }
  if (distortionCal->version == kDistortionMagic) {
    *out = *distortionCal;
    return 0;
  }
  const sDistortionCalData& cal = *distortionCal;
  if (cal.pixSize_um != 0.0 && cal.efl != 0.0 && cal.oc_X != 0.0 && cal.oc_Y != 0.0) {
    vrm::CLogger::Print(
        "%s: %s: Partial DistCal, pixSize %.2f um EFL %.2f mm ocXY (%.4f,%.4f) mm\n", Name(),
        "DistCalDataGet", cal.pixSize_um, cal.efl, cal.oc_X, cal.oc_Y);
    *out = cal;
    out->version = kDistortionMagic;
  }
  return 1;
}

int CImageSensorIMX405::ExtBaseCalDataGet(sExtBaseCalData* out) {
  if (out == nullptr || extBaseCal == nullptr) {
    return 1;
  }
  *out = *extBaseCal;
  return 0;
}

int CImageSensorIMX405::ExtBaseCalDataSet(sExtBaseCalData* in) {
  if (in == nullptr || extBaseCal == nullptr) {
    return 1;
  }
  *extBaseCal = *in;
  return 0;
}

}  // namespace irisk
