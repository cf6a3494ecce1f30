/*
 * Chooses the parameters that turn a focus code into a lens position, and owns the rings that hold
 * the lens histories. A selection needs both a known module and a matching entry, and the two may
 * arrive in either order: SetSensorModuleInfo searches the board's table or the stored calibration
 * entries, and SetLensCalibrationInfo tests a new entry against a module already known. Both end
 * in Select, whose valid flag gates the position query, the calibration reply, the debug dump and
 * the printout. Run modes and open-loop positions are plain values kept for each camera under the
 * same lock.
 */
#include "irisk/services/CLensService.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr float kGravityFactor = 36.67f;
// SetSensorModuleInfo walks this many entries of whichever board table it gets, so each table must
// really fill them. A shorter list would be padded with zero entries, and a zero id matches any
// module.
constexpr unsigned kBoardTableEntries = 5;

// The arguments are lens, actuator, sensor, integrator, then the coefficients: c0 is the code at
// which the mapping changes line, c1 and c2 are offset and slope below it, c3 and c4 offset and
// slope from it upwards.
constexpr sLensParameters Entry(uint32_t lens, uint32_t actuator, uint32_t sensor,
                                uint8_t integrator, float c0, float c1, float c2, float c3,
                                float c4) {
  return {.lensId = lens,
          .actuatorId = actuator,
          .reserved = {},
          .sensorId = sensor,
          .integratorInfo = integrator,
          .coefficientsValid = 1,
          .reserved2 = {},
          .coefficients = {c0, c1, c2, c3, c4},
          .reserved3 = 0,
          .gravityFactor = kGravityFactor,
          .reserved4 = 0};
}

// Order matters in these tables, because the search stops at the first match. Sensor 0x237 with
// lens 0x12, actuator 0x2F and integrator 0x21 reduces to 0x10, 0x20 and 0x20, and so takes item 2
// here.
constexpr sLensParameters kBoard26[kBoardTableEntries] = {
    Entry(0x10, 0x10, 0x237, 0x10, 48, 2746.7f, 0.8952f, 2749.6f, 0.9086f),
    Entry(0x10, 0x20, 0x237, 0x10, 28, 2766.6f, 0.3263f, 2752.2f, 0.9899f),
    Entry(0x10, 0x20, 0x237, 0x20, 24, 2760.6f, 0.5059f, 2753.1f, 0.9893f),
    Entry(0x20, 0x20, 0x237, 0x10, 24, 2738.1f, 0.0086f, 2717.1f, 1.0286f),
    Entry(0x10, 0x10, 0x237, 0x20, 32, 2765.1f, 0.0986f, 2738.4f, 1.0716f),
};
constexpr sLensParameters kBoard42[kBoardTableEntries] = {
    Entry(0x10, 0x10, 0x237, 0x10, 48, 2746.7f, 0.8952f, 2749.6f, 0.9086f),
    Entry(0x10, 0x20, 0x237, 0x10, 48, 2757.2f, 0.9139f, 2764.8f, 0.7499f),
    Entry(0x10, 0x20, 0x237, 0x20, 48, 2748.3f, 1.019f, 2761.1f, 0.7745f),
    Entry(0x30, 0x20, 0x237, 0x20, 48, 2722.4f, 0.564f, 2709.9f, 0.8161f),
    Entry(0x30, 0x20, 0x237, 0x10, 48, 2726.3f, 0.5577f, 2715.2f, 0.7924f),
};
constexpr sLensParameters kBoard37[kBoardTableEntries] = {
    Entry(0x20, 0x20, 0x229, 0x10, 48, 2956.4f, 0.1069f, 2919.8f, 0.9021f),
    Entry(0x10, 0x20, 0x229, 0x10, 52, 2940.8f, 0.2074f, 2903.8f, 0.9461f),
    Entry(0x10, 0x20, 0x229, 0x20, 48, 2938.9f, 0.101f, 2904.9f, 0.7923f),
    Entry(0x10, 0x10, 0x229, 0x20, 48, 2950.0f, 0.0596f, 2902.8f, 1.0433f),
    Entry(0x10, 0x10, 0x229, 0x10, 52, 2947.0f, 0.0689f, 2897.0f, 1.0106f),
};

// Null means that the board has no built-in table, which sends SetSensorModuleInfo to the host's
// calibration entries instead. A board with a table never consults those entries in that search.
const sLensParameters* BoardLensTable(uint32_t board) {
  switch (board) {
    case 26:
      return kBoard26;
    case 42:
      return kBoard42;
    case 37:
    case 56:
    case 57:
    case 59:
    case 60:
    case 61:
    case 62:
      return kBoard37;
    default:
      return nullptr;
  }
}

// What a camera without parameters answers: the record from its reserved words on, and two words
// more.
struct sLensCharacterisation {
  uint32_t reserved[4];
  uint32_t sensorId;
  uint8_t integratorInfo;
  uint8_t coefficientsValid;
  uint8_t reserved2[2];
  float coefficients[kLensCoefficients];
  uint32_t reserved3;
  float gravityFactor;
  uint32_t reserved4;
  uint32_t tail[2];
};
// GetLenCharacterizationData returns either this record or the tail of an sLensParameters through
// one untyped pointer, so the fields up to gravityFactor must sit at the same distance from the
// reserved words in both. A field added to one struct has to be added to the other.
static_assert(offsetof(sLensCharacterisation, gravityFactor) ==
              offsetof(sLensParameters, gravityFactor) - offsetof(sLensParameters, reserved));
constexpr sLensCharacterisation kDefaultCharacterisation = {
    .reserved = {},
    .sensorId = 4,
    .integratorInfo = 0x03,
    .coefficientsValid = 1,
    .reserved2 = {},
    .coefficients = {48, 2742.1f, 0.9846f, 2750.2f, 0.7917f},
    .reserved3 = 0,
    .gravityFactor = kGravityFactor,
    .reserved4 = 0,
    .tail = {2, 1}};

// The APS type of run modes 0 to 9.
constexpr uint32_t kApsTypeOfMode[] = {0, 2, 1, 2, 1, 0, 2, 2, 0, 1};

// Lens, actuator and integrator ids are matched against the tables by bits 4 to 7 alone: 0x23
// becomes 0x20, so modules that differ only in the low four bits share an entry. The sensor id is
// compared whole.
constexpr uint32_t kHighNibble = 0xF0;

// Without an environment the board reads as 0, which has no table, so the calibration entries are
// searched.
uint32_t EnvironmentBoard() {
  return vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
}

constexpr sLensServiceSources kSystemSources = {IspTimestampFrequency, EnvironmentBoard};

// A zero in the entry is a wildcard; a zero in the module is not, and matches only a zero entry.
bool AnyOrEqual(uint32_t entry, uint32_t module) { return entry == 0 || entry == module; }

}  // namespace

// The sources are copied, so the caller's struct need not outlive the call. Capacity and guard
// size every ring except the focal-length ones, which have their own constants.
CLensService::CLensService(const char* name, vrm::CObject* parent, uint32_t capacity,
                           uint32_t guard, const sLensServiceSources* sources)
    : CObject(name, parent), sources_(sources != nullptr ? *sources : kSystemSources) {
  for (uint32_t camera = 0; camera < kServiceChannels; ++camera) {
    xy_[camera] = new XYRing(capacity, guard);
    z_[camera] = new ZRing(capacity, guard);
    focal_[camera] =
        new CTimeStampedRing<sLensFocalLengthRecord>(kFocalLengthSlots, kFocalLengthGuard);
  }
  for (auto*& ring : neighbour_) {
    ring = new CTimeStampedRing<sLensNeighbourRecord>(capacity, guard);
  }
  for (auto*& ring : temperature_) {
    ring = new CTimeStampedRing<sLensTemperatureRecord>(capacity, guard);
  }
  // Published last, once all the rings exist, since callers that reach the service through this
  // pointer go straight to them. The destructor withdraws it first for the same reason.
  instance = this;
}

CLensService::~CLensService() {
  instance = nullptr;
  for (uint32_t camera = 0; camera < kServiceChannels; ++camera) {
    delete xy_[camera];
    delete z_[camera];
    delete focal_[camera];
  }
  for (auto* ring : neighbour_) {
    delete ring;
  }
  for (auto* ring : temperature_) {
    delete ring;
  }
}

// Both callers hold lock_. The entry is copied, so a later change to the calibration list does not
// alter a camera's selection.
void CLensService::Select(uint32_t camera, const sLensParameters& entry) {
  selected_[camera] = entry;
  selectedValid_[camera] = 1;
}

void CLensService::SetSensorModuleInfo(uint32_t camera, uint32_t sensorId, uint32_t lensId,
                                       uint32_t actuatorId, uint32_t integratorId) {
  if (camera >= kServiceChannels) {
    return;
  }
  vrm::CScopedLock hold(lock_);
  // The module is recorded even when nothing matches below, so that a calibration entry arriving
  // later can still be tested against it. A failed search also leaves any earlier selection in
  // force.
  module_[camera] = {1, lensId, actuatorId, sensorId, integratorId};
  const sLensParameters* list = BoardLensTable(sources_.boardId());
  const uint32_t count = list != nullptr ? kBoardTableEntries : calibrationCount_;
  if (list == nullptr) {
    list = calibration_;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const sLensParameters& entry = list[i];
    if (AnyOrEqual(entry.sensorId, sensorId) && AnyOrEqual(entry.lensId, lensId & kHighNibble) &&
        AnyOrEqual(entry.integratorInfo, integratorId & kHighNibble) &&
        AnyOrEqual(entry.actuatorId, actuatorId & kHighNibble)) {
      vrm::CLogger::Log(
          "Matched one here for the sensorId (%x) lenID (%d) actuatorId (%d) integratorId (%d) in "
          "item %d\n",
          sensorId, lensId, actuatorId, integratorId, static_cast<int>(i));
      Select(camera, entry);
      return;
    }
  }
}

void CLensService::SetLensCalibrationInfo(uint32_t camera,
                                          const sCIspCmdChSensorLensCalibrationDataSet* set) {
  // The camera is the host's channel word.
  if (camera >= kServiceChannels) {
    return;
  }
  vrm::CScopedLock hold(lock_);
  // Once all ten slots are taken, a further entry is dropped before it is compared with the
  // module.
  if (calibrationCount_ >= kCalibrationEntries) {
    return;
  }
  sLensParameters& entry = calibration_[calibrationCount_];
  entry = {};
  entry.lensId = set->lensId;
  entry.actuatorId = set->actuatorId;
  entry.sensorId = set->sensorId;
  entry.integratorInfo = static_cast<uint8_t>(set->integratorId);
  entry.coefficientsValid = 1;
  for (unsigned k = 0; k < kLensCoefficients; ++k) {
    // The host sends 16.16 fixed point: 3145728 / 65536 gives 48.0. GetLensCalibrationInfo
    // multiplies by the same factor on the way back.
    entry.coefficients[k] = static_cast<float>(set->coefficients[k]) / 65536.0f;
  }
  entry.gravityFactor = static_cast<float>(set->gravityFactor) / 65536.0f;
  const sModuleInfo& module = module_[camera];
  // With no module known yet there is nothing to compare, so raising the count keeps the entry for
  // the search in SetSensorModuleInfo.
  if (module.present == 0) {
    ++calibrationCount_;
    return;
  }
  // The first selection wins: a calibration entry never replaces parameters the camera already
  // has, whether they came from a board table or from an earlier entry.
  if (selectedValid_[camera] == 1) {
    return;
  }
  // The record keeps the integrator in one byte, so only the low byte of each side is compared.
  if (AnyOrEqual(set->sensorId, module.sensorId) && AnyOrEqual(set->lensId, module.lensId) &&
      AnyOrEqual(set->integratorId & 0xFF, module.integratorId & 0xFF) &&
      AnyOrEqual(set->actuatorId, module.actuatorId)) {
    vrm::CLogger::Log(
        "Matched one here for the sensorId (0x%x) lenID (0x%x) actuatorId (%d) integratorId (%d) "
        "in item %d\n",
        module.sensorId, module.lensId, module.actuatorId, module.integratorId,
        static_cast<int>(calibrationCount_));
    Select(camera, entry);
  }
}

void CLensService::GetLensCalibrationInfo(uint32_t camera,
                                          sCIspCmdChSensorLensCalibrationDataGet* reply) {
  if (camera >= kServiceChannels) {
    reply->valid = 0;
    return;
  }
  vrm::CScopedLock hold(lock_);
  // On failure only the valid word is written; the rest of the reply keeps what the caller had
  // there.
  if (module_[camera].present == 0 || selectedValid_[camera] != 1) {
    reply->valid = 0;
    return;
  }
  const sLensParameters& p = selected_[camera];
  reply->valid = 1;
  reply->lensId = p.lensId;
  reply->actuatorId = p.actuatorId;
  reply->sensorId = p.sensorId;
  reply->integratorInfo = p.integratorInfo;
  for (unsigned k = 0; k < kLensCoefficients; ++k) {
    // Saturating, because a large coefficient times 65536 can exceed the 32-bit field, and a plain
    // conversion from float would then be undefined.
    reply->coefficients[k] = base::SaturatingCast<int32_t>(p.coefficients[k] * 65536.0f);
  }
  reply->gravityFactor = base::SaturatingCast<uint32_t>(p.gravityFactor * 65536.0f);
}

const void* CLensService::GetLenCharacterizationData(uint32_t camera) const {
  if (camera >= kServiceChannels) {
    return nullptr;
  }
  if (selectedValid_[camera] == 1) {
    // This points into the live selection, not at a copy, so a later Select for the camera changes
    // what the caller sees.
    return &selected_[camera].reserved;
  }
  return &kDefaultCharacterisation;
}

// Gravity shifts the code first, then the result is held to 0..255, rounded to a whole code and
// put on one of two lines. With the first entry of board 26, code 40 at gravity 0 is below 48 and
// gives 2746.7 + 40 * 0.8952 = 2782.5. Code 100 at gravity 1 becomes 63.33, rounds to 63 and gives
// 2749.6 + 63 * 0.9086 = 2806.8.
int CLensService::GetLenPosition(float* position, uint32_t camera, uint32_t code, float gravity) {
  if (camera >= kServiceChannels || selectedValid_[camera] != 1) {
    return -1;
  }
  const sLensParameters& p = selected_[camera];
  float c = static_cast<float>(code) - p.gravityFactor * gravity;
  c = c < 0.0f ? 0.0f : c > 255.0f ? 255.0f : c;
  c = std::trunc(c + 0.5f);
  *position = c < p.coefficients[0] ? p.coefficients[1] + c * p.coefficients[2]
                                    : p.coefficients[3] + c * p.coefficients[4];
  return 0;
}

void CLensService::SetApsRunMode(uint32_t camera, eLCAbsolutePositionSystemMode mode) {
  if (camera >= kServiceChannels) {
    return;
  }
  vrm::CScopedLock hold(lock_);
  apsMode_[camera] = mode;
}

eLCAbsolutePositionSystemMode CLensService::GetApsRunMode(uint32_t camera) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  return apsMode_[camera];
}

uint32_t CLensService::GetApsType(uint32_t camera) {
  const eLCAbsolutePositionSystemMode mode = GetApsRunMode(camera);
  // Modes past the table answer type 0: mode 3 gives 2, mode 12 gives 0.
  return mode < std::size(kApsTypeOfMode) ? kApsTypeOfMode[mode] : 0;
}

void CLensService::SetLogicalOLPosFromDAC(uint32_t camera, uint16_t dac) {
  if (camera >= kServiceChannels) {
    return;
  }
  vrm::CScopedLock hold(lock_);
  openLoopPosition_[camera] = dac;
}

uint16_t CLensService::GetLogicalOLPosFromDAC(uint32_t camera) {
  VRM_ASSERT(camera < kServiceChannels);
  vrm::CScopedLock hold(lock_);
  return openLoopPosition_[camera];
}

// Returns a reference that outlives this call's checks; the caller must hold Lock() for as long as
// it uses the ring.
CTimeStampedRing<sLensNeighbourRecord>& CLensService::NeighbourRing(uint32_t ring) {
  VRM_ASSERT(ring < kNeighbourRings);
  return *neighbour_[ring];
}

CTimeStampedRing<sLensTemperatureRecord>& CLensService::TemperatureRing(uint32_t ring) {
  VRM_ASSERT(ring < kTemperatureRings);
  return *temperature_[ring];
}

void CLensService::GetLenServiceDebugInfo(void* buffer, uint32_t size, uint32_t camera) {
  if (buffer == nullptr || size < kDebugInfoBytes) {
    return;
  }
  VRM_ASSERT(camera < kServiceChannels);
  auto* info = static_cast<sLensServiceDebugInfo*>(buffer);
  info->version = kLensDebugVersion;
  vrm::CScopedLock hold(lock_);
  info->parametersValid = static_cast<uint16_t>(selectedValid_[camera]);
  // Without a selection the coefficient fields are left as the buffer had them, so a reader must
  // look at parametersValid first.
  if (selectedValid_[camera] != 0) {
    std::memcpy(info->coefficients, selected_[camera].coefficients, sizeof(info->coefficients));
    info->gravityFactor = selected_[camera].gravityFactor;
  }
  const ZRing& ring = *z_[camera];
  const uint64_t total = ring.Total();
  // The cursor is the running index of the first Z record not yet dumped, kept for each camera
  // between calls.
  uint64_t& cursor = debugCursor_[camera];
  // Older records are given up so that at most 32 remain for info->z: with the cursor at 10 and a
  // total of 100 it jumps to 68 and records 68 to 99 are written. Testing total > cursor first
  // keeps the unsigned difference from wrapping.
  if (total > cursor && total - cursor > kDebugZRecords) {
    cursor = total - kDebugZRecords;
  }
  uint16_t count = 0;
  for (; cursor < total; ++cursor) {
    // A record that is no longer readable is skipped but still passed, so zCount can be smaller
    // than the distance the cursor moved.
    if (ring.IsReadable(cursor)) {
      info->z[count++] = ring.At(cursor);
    }
  }
  info->zCount = count;
}

// Only camera 0's selected parameters, and nothing at all before it has them.
void CLensService::Info() const {
  if (selectedValid_[0] != 1) {
    return;
  }
  const sLensParameters& p = selected_[0];
  InfoPrint(" pSetFileList[%d].actuatorId = 0x%x\n", 0, p.actuatorId);
  InfoPrint(" pSetFileList[%d].lensId = 0x%x\n", 0, p.lensId);
  InfoPrint(" pSetFileList[%d].value.gravityFactor = %f\n", 0,
            static_cast<double>(p.gravityFactor));
  InfoPrint(" pSetFileList[%d].value.integratorInfo = 0x%x\n", 0, p.integratorInfo);
  InfoPrint(" pSetFileList[%d].value.sensorID = 0x%x\n", 0, p.sensorId);
  InfoPrint(" pSetFileList[%d].value.lensCoefficientsValid = 0x%d\n", 0, p.coefficientsValid);
  for (unsigned k = 0; k < kLensCoefficients; ++k) {
    InfoPrint(" pSetFileList[%d].value.lensCoefficients[%d] = %f\n", 0, static_cast<int>(k),
              static_cast<double>(p.coefficients[k]));
  }
}

}  // namespace irisk
