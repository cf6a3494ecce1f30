// Each camera's lens data, shared by the lens controllers and by the code that needs lens positions
// after the fact: the parameters that map a focus code to a position (from the board's tables or
// the host's calibration entries), the histories of focus (Z) moves and stabilisation (X/Y)
// positions with queries by index and time and time-weighted means, the absolute-position
// system's mode and rings, and the open-loop position. One recursive lock serialises it all.
#pragma once

#include <cstdint>

#include "irisk/services/CHostMetaDataService.h"
#include "irisk/services/CTimeStampedRing.h"
#include "irisk/services/lens_records.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

/// Where the service reads the timer's rate and the board: the system's own unless a test says.
struct sLensServiceSources {
  uint32_t (*timestampFrequency)();
  uint32_t (*boardId)();
};

class CLensService : public vrm::CObject {
 public:
  static inline CLensService* instance = nullptr;
  static constexpr uint32_t kCalibrationEntries = 10;
  static constexpr uint32_t kNeighbourRings = 2;
  static constexpr uint32_t kTemperatureRings = 4;
  static constexpr uint32_t kDebugZRecords = 32;
  static constexpr uint32_t kDebugInfoBytes = 1592;
  static constexpr int kEmptySpan = -8;
  /// The focal-length history of each camera: its slots, and those kept clear of the writer.
  static constexpr uint32_t kFocalLengthSlots = 16;
  static constexpr uint32_t kFocalLengthGuard = 2;

  CLensService(const char* name, vrm::CObject* parent, uint32_t capacity, uint32_t guard,
               const sLensServiceSources* sources = nullptr);
  ~CLensService() override;

  void SetSensorModuleInfo(uint32_t camera, uint32_t sensorId, uint32_t lensId, uint32_t actuatorId,
                           uint32_t integratorId);
  void SetLensCalibrationInfo(uint32_t camera, const sCIspCmdChSensorLensCalibrationDataSet* set);
  void GetLensCalibrationInfo(uint32_t camera, sCIspCmdChSensorLensCalibrationDataGet* reply);
  /// From the reserved words on: the camera's parameters, or the default characterisation.
  const void* GetLenCharacterizationData(uint32_t camera) const;
  /// The lens position of a focus code under `gravity` along the axis; -1 until parameters exist.
  int GetLenPosition(float* position, uint32_t camera, uint32_t code, float gravity);

  int AddLenXYPos(uint32_t camera, const _sLenPositionXY* sample);
  int GetLenXYByIndex(uint32_t camera, uint64_t index, _sLenPositionXY* sample);
  /// How many X/Y positions the camera has had: the running index of the next one.
  uint64_t GetLenXYCount(uint32_t camera);
  int GetLenXYIndexByTs(uint32_t camera, uint64_t timestamp, uint64_t& lower, uint64_t& upper,
                        bool& beyond);
  /// The time-weighted mean X and Y between two times.
  int GetAvgXYPos(uint32_t camera, uint64_t start, uint64_t end, float& x, float& y);
  void ResetLenXY();

  int AddLenZPos(const _sLenPositionZ* record, uint32_t camera);
  int GetLenZByIndex(uint64_t index, _sLenPositionZ* record, uint32_t camera);
  int GetLenZIndexByTs(uint64_t timestamp, uint64_t& lower, uint64_t& upper, bool& beyond,
                       uint32_t camera);
  /// The time-weighted mean focus position over [start, end]: 0, -1, or kEmptySpan.
  int GetAvgZPos(uint64_t start, uint64_t end, uint32_t camera, float* position);

  /// Fills a dump of at least kDebugInfoBytes with the Z records since the last one.
  void GetLenServiceDebugInfo(void* buffer, uint32_t size, uint32_t camera);

  /// A new pair of focal lengths for the camera's history.
  void AddFocalLengths(uint32_t camera, float efl, float pfl);
  /// The camera's newest pair while it is still inside the history's window; false without one.
  bool NewestFocalLengths(uint32_t camera, float* efl, float* pfl);

  void SetApsRunMode(uint32_t camera, eLCAbsolutePositionSystemMode mode);
  eLCAbsolutePositionSystemMode GetApsRunMode(uint32_t camera);
  uint32_t GetApsType(uint32_t camera);
  void SetLogicalOLPosFromDAC(uint32_t camera, uint16_t dac);
  uint16_t GetLogicalOLPosFromDAC(uint32_t camera);

  // The lens controllers read and write these directly, holding Lock().
  vrm::Resource Lock() const { return lock_; }
  CTimeStampedRing<sLensNeighbourRecord>& NeighbourRing(uint32_t ring);
  CTimeStampedRing<sLensTemperatureRecord>& TemperatureRing(uint32_t ring);
  /// The stabilisation's neutral position, kept from its initialisation for the APS's.
  float neutralPosition[2] = {};

  void Info() const override;

 private:
  struct sModuleInfo {
    uint32_t present;
    uint32_t lensId;
    uint32_t actuatorId;
    uint32_t sensorId;
    uint32_t integratorId;
  };
  struct sXYRecord {
    float x, y, ux, uy;
    uint64_t time;
    uint64_t xPositive, xNegative, yPositive, yNegative;  // sums of position x 2^-18 s
  };
  using ZRing = CTimeStampedRing<_sLenPositionZ>;
  using XYRing = CTimeStampedRing<sXYRecord>;

  void Select(uint32_t camera, const sLensParameters& entry);
  /// The search by time of the motion service, on any ring with a `time` field. With
  /// `singleBeyond` a single record older than t answers as the newest.
  template <typename Ring>
  static int IndexByTs(const Ring& ring, uint64_t t, uint64_t& lower, uint64_t& upper, bool& beyond,
                       bool singleBeyond);
  int ZRecordFor(uint64_t time, uint32_t camera, uint64_t* index);
  float ZSpanIntegral(const _sLenPositionZ& move, uint64_t s, uint64_t f) const;

  sLensServiceSources sources_;
  sLensParameters selected_[kServiceChannels] = {};
  uint32_t selectedValid_[kServiceChannels] = {};
  sModuleInfo module_[kServiceChannels] = {};
  vrm::CPooledResource lock_;
  XYRing* xy_[kServiceChannels];
  ZRing* z_[kServiceChannels];
  uint64_t debugCursor_[kServiceChannels] = {};
  sLensParameters calibration_[kCalibrationEntries] = {};
  uint32_t calibrationCount_ = 0;
  CTimeStampedRing<sLensNeighbourRecord>* neighbour_[kNeighbourRings];
  CTimeStampedRing<sLensTemperatureRecord>* temperature_[kTemperatureRings];
  CTimeStampedRing<sLensFocalLengthRecord>* focal_[kServiceChannels];
  eLCAbsolutePositionSystemMode apsMode_[kServiceChannels] = {};
  uint16_t openLoopPosition_[kServiceChannels] = {};
};

}  // namespace irisk
