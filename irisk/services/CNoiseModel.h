// The noise model of each channel's sensor, turned into noise-deviation tables: for a frame's
// analog and digital gains and pixel scale, the expected deviation at each signal level of the
// default axis (or of the caller's axis). The block drivers ask every frame, so the tables of gains
// 1 to 16 are made when a model is set and each channel keeps its last answer. No lock: one task
// asks for a channel at a time, and models are set outside those calls.
#pragma once

#include <cstdint>

#include "irisk/records/sensor_noise_model.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"

namespace irisk {

/// The camera's configuration mode; only mode 0 sets the tables that the precomputed path reads.
using eCIspCameraConfigModeEnum = uint32_t;

inline constexpr unsigned kNoiseAxisPoints = 33;
inline constexpr unsigned kNoiseTableGains = 5;
/// Signal levels in 10-bit units; the last point is 1023.
inline constexpr uint16_t kNoiseDefaultAxis[kNoiseAxisPoints] = {
    0,  2,  4,   6,   8,   10,  12,  14,  16,  20,  24,  28,  32,  40,  48,  56,  64,
    80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1023};
/// The gains of the tables, 8.8 fixed point.
inline constexpr uint16_t kNoiseTableGain[kNoiseTableGains] = {256, 512, 1024, 2048, 4096};
inline constexpr uint32_t kNoSensor = 0xFFFFFFFF;

/// The ten scalar inputs of a table request, which are also the key of the channel's cache.
struct sNoiseTableRequest {
  bool useTotalGain;  // the gain is analog x digital, and beyond 16 is raised in fixed point
  bool secondary;     // the secondary model's tables
  bool quarterDigitalGain;
  bool usePrecomputed;   // interpolate between the gain tables (with an axis scale of 1)
  bool keyFlag;          // only part of the key
  uint16_t keyWord1;     // only part of the key
  uint16_t analogGain;   // 8.8
  uint16_t digitalGain;  // 8.8
  uint16_t keyWord2;     // only part of the key
  uint16_t axisScale;    // 8.8; above 1 the levels are pixel values of a larger range

  bool operator==(const sNoiseTableRequest&) const = default;
};

class CNoiseModel : public vrm::CObject {
 public:
  static inline CNoiseModel* instance = nullptr;

  using Table = uint64_t[kNoiseAxisPoints];
  using TableSet = Table[kNoiseTableGains];

  struct sChannelRecord {
    sSensorNoiseModel primary;
    sSensorNoiseModel secondary;
    uint8_t nonMonotonic;
    TableSet base;  // from the primary model of mode 0
    TableSet primaryTables;
    TableSet secondaryTables;
    uint32_t sensorId;
    uint8_t cacheValid;
    sNoiseTableRequest cacheKey;
    uint32_t cached[kNoiseAxisPoints];
  };

  CNoiseModel(const char* name, vrm::CObject* parent, uint8_t count);
  ~CNoiseModel() override;

  /// Stores a model of the channel's sensor and makes its gain tables. Blocks nothing.
  void SensorNoiseModelSet(uint8_t channel, uint32_t sensorId, const sSensorNoiseModel* model,
                           eCIspCameraConfigModeEnum mode, bool secondary);
  /// The channel's record; its first field is the primary model.
  const sChannelRecord* SensorNoiseModelGet(uint8_t channel) const { return &records_[channel]; }

  /// Writes the deviations at the `pointCount` levels of `axis`. With the default axis and no
  /// `force` the 33 values come straight from the curve; otherwise they are interpolated in it.
  void GetStdTable(uint8_t channel, const sNoiseTableRequest& request, const uint16_t* axis,
                   uint8_t pointCount, uint32_t* out, bool force);
  /// The same for the first channel whose sensor has this identifier, else channel 0.
  void GetStdTableByID(uint32_t sensorId, const sNoiseTableRequest& request, const uint16_t* axis,
                       uint8_t pointCount, uint32_t* out, bool force);

  /// The model's deviation at `level` and gain `gain`, scaled by 2^22 of its conversion scale.
  static uint64_t Deviation(const sSensorNoiseModel& model, float level, float gain);

 private:
  using Curve = uint64_t[kNoiseAxisPoints];

  void CurveCompute(const sChannelRecord& record, const sNoiseTableRequest& request, Curve v) const;
  static void TablesFill(const sSensorNoiseModel& model, TableSet tables);

  vrm::CHeapArray<sChannelRecord> records_;
};

}  // namespace irisk
