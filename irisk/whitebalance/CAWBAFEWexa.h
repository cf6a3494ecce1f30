// The generation-12 white-balance engine: one frame of statistics to a white point, gains, a
// colour temperature and a colour-correction matrix. It builds the frame's chroma histogram (the
// block's own and one sample a tile), filters it over time, weights it by lux zone, finds the
// white point with the core of the base's building blocks, limits how fast the committed point
// moves, and derives the rest. A one-frame white point without temporal filtering serves still
// captures, with a near-source correction for very dark scenes.
//
// Runs on its filter's task only.
#pragma once

#include <cstdint>

#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/CAWBAFEPhotometerAssist.h"
#include "irisk/whitebalance/awb_orvak_commands.h"

namespace irisk {

struct sAWBMetaData;
struct sCIspMetaDataShared;

/// The digital-flash correction's working values, in histogram bins.
struct sAWBDigitalFlashWP {
  float centroidX;
  float centroidY;
  float targetX;
  float targetY;
  float coreX;  // the core's one-frame point
  float coreY;
  float flashX;  // the point after the correction
  float flashY;
};

class CAWBAFEWexa : public CAWBAFE {
 public:
  CAWBAFEWexa(const char* name, vrm::CObject* parent);
  ~CAWBAFEWexa() override;

  void ComputeChromaHistfromTile() override { TileSamples(); }
  void InitialReset(bool flag) override;
  void MinimalReset() override;
  void Process(sMetaData* meta) override;
  void ProcessMatchSlaveAWB(uint8_t camera, SensorConfigAWBParams* config,
                            sSlaveCameraAWBParam* out, sCIspMetaDataSharedAWB* shared) override;
  void ProjectFlashWP(float mixRatio, float strength, eFlashLEDType type,
                      sPerModuleLEDCalibData calibration) override;
  void SetSlaveCameraColorMatchingModel(
      const sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry* entry) override;
  void SetSlaveCameraListColorMatchingModel(
      uint32_t count,
      const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry* entries) override;

  /// The gains of another camera of the group (`slave`) that render this camera's white point:
  /// through the single colour-matching model or the list, chosen by the slave's set-file key.
  void calculateSlaveCameraWBGain(const uint32_t gains[3], float out[3], uint32_t key) const;
  void calculateSlaveCameraWBGainNew(const uint32_t gains[3], float out[3], uint32_t key) const;
  /// Histogram coordinates of a colour under another camera's colour configuration, from the
  /// step that `state` names. A configuration with no scale or luma weights leaves x, y alone.
  void GetBinIndicesWithConfig(float* x, float* y, const float rgb[3], eAWBStatState state,
                               const sSlaveCameraColorConfig* config) const;

  /// Keeps the flicker detector's verdict and values (x 65536) for the host's section.
  void SetFlickerDetectionResult(uint32_t status, int32_t value0, int32_t value1, int32_t count,
                                 const uint32_t* extra) override;

  /// The automatic scheme's frame; returns whether the white point has settled.
  uint8_t ComputeAWBGains(uint16_t lux, uint16_t gainWord);
  void ComputeAWBChromaHistogram(uint16_t lux, uint16_t gainWord);
  /// Adds one sample a tile to `trimmedHist`; returns half the pixels of the weighted samples.
  uint32_t TileSamples();
  /// The white-point core: one histogram to a white point in (`wpX`, `wpY`).
  void ComputeAWBGainsCore(const uint32_t* hist, const int16_t (*projection)[2],
                           sAWBInternalParams* p);
  /// The colour-correction strength with a face's skin: 1.0 without one.
  float calculateCCMDesatFactorForSkin(float strength, uint16_t lux,
                                       const int16_t (*projection)[2]);
  /// The module's LED calibration, measured on the wide camera, as this camera sees it: through
  /// the single colour-matching model, or the list model.
  void calculateSTRBkeyFromWideCamera(sPerModuleLEDCalibData* calib) const;
  void calculateSTRBkeyFromWideCameraNew(sPerModuleLEDCalibData* calib) const;
  /// The near-source correction of a dark scene's one-frame point, into p's external point.
  void ComputeDigitalFlashAWB(const uint32_t* hist, sAWBInternalParams* p);

  /// The record and, when there is one, the host's section. The base fills what is common.
  void GetMetaData(sAWBMetaData* out, sCIspMetaDataSharedAWB* shared) override;
  void GetOneFrameAWBMetaData(sAWBMetaData* out, sCIspMetaDataSharedAWB* shared);

  CAWBAFEPhotometerAssist* photometerAssist = nullptr;
  sPhotometerAWBMetadata* photometerMeta = nullptr;
  float photometerLuxMean = 0.0f;  // the frame's lux mean, for the chroma filter
  uint16_t frameLux0 = 0;          // the lux that the automatic scheme was given
  uint8_t camera = 0;
  float oneFrameWPX = 0.0f;
  float oneFrameWPY = 0.0f;
  sAWBDigitalFlashWP digitalFlashWP{};
  uint64_t settleExposure = 0;
  float binCentre[kAWBChromaSide] = {};
  sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry slaveColorModel{};
  uint32_t slaveColorModelListCount = 0;
  uint8_t slaveColorModelListSet = 0;
  sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry
      slaveColorModelList[kAWBColorMatchingEntries] = {};
  /// The frame's projection points, after the daylight and snow adjustments.
  int16_t frameProjection[kAWBProjectionPoints][2] = {};

 private:
  void TakeMatchedWhitePoint(const sMetaData& meta);
  void TakeLuxAndExposure(const sMetaData& meta);
  /// The day-light blend of the white loci by the photometer's detection.
  void DaylightProjection(uint16_t lux);
  void ChooseActiveWeights(uint16_t lux);
  void OneFrameWhitePoint(uint16_t lux);
  uint8_t LimitWhitePointRate();
};

}  // namespace irisk
