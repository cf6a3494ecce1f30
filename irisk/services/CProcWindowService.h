// The one place that keeps each channel's pipeline geometry: the current settings, and a ring of
// the last 32 frames' settings, each tagged with its frame number. Frames are processed several
// frames after their geometry was set, so every query names its frame and is answered from that
// frame's record; rectangles map between the pipeline's grids by that record too.
//
// A channel is in plain mode, where setters write the current settings, until the first
// ProcWindowSet that asks for history; from then until FlushData, calls without history change
// nothing and each frame gets its own ring entry. Setters and getters hold the channel's lock
// while they copy; SensorCfgSet, FlushData and the mappings take none and run on the tasks that
// own the channel. A channel of 6 or more, or a crop or size index past its table, stops the
// firmware.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/services/proc_window_records.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CProcWindowService : public vrm::CObject {
 public:
  static inline CProcWindowService* instance = nullptr;
  static constexpr uint8_t kMaxChannels = 6;
  static constexpr uint16_t kHistoryDepth = 32;

  struct sProcWindowChannel {
    bool historyOn;
    uint16_t writeIndex;  // the next ring entry to fill
    sProcWindowRectDatabase current;
    sProcWindowRectDatabase history[kHistoryDepth];
    sGdcCfg gdcCfg;
    eLensType lensType;
    uint32_t sensorWidth;
    uint32_t sensorHeight;
    bool verticalBinning;
    bool horizontalBinning;
    bool lastBesVirtualCropEnable;  // copied into every record that ProcWindowSet writes
  };

  /// Named by the registry as its own name with "ProcWin". `chipId` is where the chip's
  /// identifier comes from: the system's own unless a test gives one.
  CProcWindowService(const char* name, vrm::CObject* parent, uint8_t channels,
                     uint32_t (*chipId)() = nullptr);
  ~CProcWindowService() override;

  /// Empties the channel's history and returns it to plain mode. Takes no lock.
  void FlushData(uint8_t channel, bool clearCurrent);
  /// Stores the crops in `cropMask` and the sizes in `sizeMask` (bit n for index n) for the
  /// frame; `crops` and `sizes` are full tables of which only those entries are read.
  void ProcWindowSet(uint8_t channel, uint32_t frame, const sProcWindowRect* crops,
                     const sProcWindowSize* sizes, bool useHistory, uint32_t cropMask,
                     uint32_t sizeMask, eVisionPipe0Config vision, ePDEPipelineConfig pde, bool sbs,
                     bool fhs, bool setVision, bool setPde);
  /// Keeps `cfg` when given, and with `record` marks whether the frame is corrected.
  void GdcCfgSet(uint8_t channel, const sGdcCfg* cfg, uint32_t frame, bool sbs, bool fhs,
                 bool gdcEnable, bool record);
  void BESVirtualCropEn(uint8_t channel, bool enable, uint32_t frame);
  void ISPInputCropSet(uint8_t channel, const sBTRect* crop);
  void FsclEnableSet(uint8_t channel, bool video, bool still);
  void SbsStillEnableSet(uint8_t channel, bool enable);
  void AuxSclCascadeEn(uint8_t channel, bool enable);
  /// The sensor's extent and binning, which the distortion model needs. Takes no lock.
  void SensorCfgSet(uint8_t channel, eLensType lensType, uint32_t sensorWidth,
                    uint32_t sensorHeight, bool horizontalBinning, bool verticalBinning);

  /// The size in the frame's record; in history mode one without extent is the current size,
  /// as a mapping of the frame repairs it.
  void ProcWindowOutputSizeGet(uint8_t channel, eProcWindowSize size, sRectSize* out,
                               uint32_t frame);
  void ProcWindowAbsoluteCropGet(uint8_t channel, eProcWindowCrop crop, sBTRect* out,
                                 uint32_t frame);
  void ProcWindowNormalizedCropGet(uint8_t channel, eProcWindowCrop crop, sFloatRect* out,
                                   uint32_t frame);
  /// A sensor-domain rectangle in fractions of the frame's sensor size; (0, 0, 1, 1) without one.
  void NormalizeRawRect(uint8_t channel, const sBTRect* rect, sFloatRect* out, uint32_t frame);
  /// The corners of A's crop, zoomed about its centre, in fractions of B's crop: (left, top),
  /// (right, top), (left, bottom), (right, bottom).
  void GetRelativeFOV(uint8_t channelA, uint8_t channelB, eProcWindowCrop crop, uint32_t frameA,
                      uint32_t frameB, float zoom, float out[4][2]);
  /// A rectangle seen through a centred zoom: in thousandths, clipped to the frame, or all zero
  /// when it lies wholly outside.
  static void MapRawNormalizedRect(float zoom, const sCIspRectNormalized* in,
                                   sCIspRectNormalized* out);
  /// The same in fractions, unclipped.
  static void MapRawNormalizedRect(float zoom, const sFloatRect* in, sFloatRect* out);

  /// Maps a rectangle of the channel's frame from one grid to another, through the sensor
  /// domain. With `clip` it stays inside the grids on the way down; with `centredVirtual` the
  /// virtual-crop space is taken as centred where the lens distortion lies between the two grids.
  void MapAbsoluteRect(uint8_t channel, eProcWindowDomain from, eProcWindowDomain to,
                       const sBTRect* in, sBTRect* out, uint32_t frame, bool still, bool clip,
                       bool centredVirtual);
  /// The same for several rectangles of one frame, which finds the frame's record once.
  void MapAbsoluteRects(uint8_t channel, eProcWindowDomain from, eProcWindowDomain to,
                        std::span<const sBTRect> in, std::span<sBTRect> out, uint32_t frame,
                        bool still, bool clip, bool centredVirtual);
  /// Whether the grid lies behind the distortion correction in the frame's pipeline.
  bool IsDomainAfterGdc(uint8_t channel, eProcWindowDomain domain, uint32_t frame, bool still);
  /// Where the lens distortion model moves a sensor-domain rectangle, as a bounding box.
  static void gdcMapping(const sGdcCfg* cfg, sGdcMapInfo* info);
  /// Fills every crop and size of a ring entry that has no extent from the current settings.
  void ValidateData(uint8_t channel, sProcWindowRectDatabase* record);

  /// The channel's record, for the dump and for tests.
  const sProcWindowChannel& Channel(uint8_t channel) const;

 private:
  sProcWindowChannel& ChannelOf(uint8_t channel) const;
  /// The frame's record: the current settings outside history mode, else its ring entry, or the
  /// newest entry for a frame that none holds and that is not 32 older, or else the oldest.
  sProcWindowRectDatabase& Lookup(sProcWindowChannel& record, uint32_t frame) const;
  /// The ring entry of the frame, or null.
  static sProcWindowRectDatabase* Find(sProcWindowChannel& record, uint32_t frame);
  /// Claims the entry at the write index for a frame, seeded whole from the record before it.
  sProcWindowRectDatabase& Claim(sProcWindowChannel& record, uint32_t frame);
  void CommonFieldsSet(const sProcWindowChannel& record, sProcWindowRectDatabase& target, bool sbs,
                       bool fhs) const;
  /// The mapping's record: the frame's ring entry repaired, or the current settings.
  sProcWindowRectDatabase& MappingRecord(uint8_t channel, uint32_t frame);
  /// IsDomainAfterGdc on the frame's mapping record, found once for the whole mapping.
  static bool AfterGdc(const sProcWindowRectDatabase& d, eProcWindowDomain domain, bool still);

  uint8_t channelCount_;
  uint32_t (*chipId_)();
  vrm::CHeapArray<sProcWindowChannel> channels_;
  vrm::CHeapArray<vrm::CPooledResource> locks_;
};

}  // namespace irisk
