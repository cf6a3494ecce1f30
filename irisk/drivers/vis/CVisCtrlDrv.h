// The vision control driver of one camera channel. Once per frame the algorithm control hands it
// the frame's metadata and the warper's DMA buffer: it takes the motion samples that arrived since
// the previous frame (waiting a little at high frame rates for those that cover the frame), the
// lens positions of the optical stabilisation, runs the gyro stabilisation library, and has the
// back-end scaler driver write the band warps into the buffer. It also fills the host's
// stabilisation report and matrices sections. Runs on the algorithm control's task.
#pragma once

#include <cstdint>

#include "irisk/records/GVSRecords.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CBandWarper;
class CHostMetaBuffer;
struct sMetaData;
struct sMotionDataMeta;
struct GDCHeader;
struct GDCTable;
struct sGdcMetaInfo;

/// Where the driver reads the timer's rate and how it waits: the system's own unless a test says.
struct sVisCtrlSources {
  uint32_t (*timestampFrequency)();
  void (*delayMs)(int milliseconds);
};

/// The host metadata sections that the driver writes and reads.
inline constexpr unsigned kVisReportSection = 16;    // header byte 84
inline constexpr unsigned kVisMatricesSection = 20;  // header byte 100
inline constexpr unsigned kVisOisModeSection = 0;    // header byte 20
inline constexpr uint32_t kVisOisModeOffset = 428;

/// Where the pieces of the report section lie.
inline constexpr uint32_t kVisReportOptions = 8;
inline constexpr uint32_t kVisReportRaw = 76;
inline constexpr uint32_t kVisReportMatrices = 8044;
inline constexpr uint32_t kVisReportBlockA = 17260;
inline constexpr uint32_t kVisReportBlockB = 21108;
inline constexpr uint32_t kVisReportInputBefore = 24568;
inline constexpr uint32_t kVisReportStorage = 32792;
inline constexpr uint32_t kVisReportInputAfter = 49176;
inline constexpr uint32_t kVisReportBlockABytes = 3840;
inline constexpr uint32_t kVisReportBlockBBytes = 3456;
inline constexpr uint32_t kVisReportMatrixCount = 48;

/// Seconds on the ISP timer of a motion sample, under the environment's motion time base.
double VisMotionSampleSeconds(const sMotionDataMeta& sample, uint32_t frequency);

class CVisCtrlDrv : public vrm::CObject {
 public:
  static constexpr uint32_t kRingEntries = 128;
  static constexpr uint32_t kWarperBands = 47;

  struct _sVisProcessFrameInfo {
    uint16_t inputWidth;
    uint16_t inputHeight;
    uint16_t outputWidth;
    uint16_t outputHeight;
    uint16_t compareWidth;  // the size that the output is compared with for the pixel aspect
    uint16_t compareHeight;
  };

  struct sMotionEntry {
    sQuaternion orientation;
    double time;  // seconds
    uint8_t valid;
  };

  /// `channel` is below 6.
  CVisCtrlDrv(const char* name, vrm::CObject* parent, uint32_t channel,
              const sVisCtrlSources* sources = nullptr);

  void Info() const override;
  /// One frame's stabilisation. `shared` may be null; the three distortion arguments are all
  /// given or all null. `result` gets the warper's word count, 0 when nothing was programmed.
  virtual void Process(const CHostMetaBuffer* shared, const sMetaData* metaData,
                       CBandWarper* warper, const _sVisProcessFrameInfo* frameInfo, void* dmaBuffer,
                       uint32_t dmaWords, uint32_t* result, GDCHeader* gdcHeader,
                       const GDCTable* gdcTable, const sGdcMetaInfo* gdcMetaInfo);

  /// The algorithm control's switches: bit 0 enables the stabilisation, bit 1 the report.
  void SwitchesSet(uint32_t value) {
    enable_ = value & 1;
    report_ = (value >> 1) & 1;
  }
  /// At a channel start: the next frame sets the library up again.
  void ChannelStarted() {
    initialised_ = 0;
    lensDataLoaded_ = 0;
    nextLensIndex_ = 0;
    nextMotionIndex_ = 0;
    forcedHall_ = -1;
  }

  // Settings that a developer may change on a running driver.
  int32_t captureTimeOffsetMs = 0;
  int32_t rowsOverride = -1;        // orientation samples per frame
  int32_t bandHeightOverride = -1;  // as a power of two
  float marginSetting = -1.0f;      // used when it lies in (0, 0.5)

  // What tests and the report read.
  uint8_t Enabled() const { return enable_; }
  uint8_t Reporting() const { return report_; }
  uint8_t Initialised() const { return initialised_; }
  int32_t ForcedHall() const { return forcedHall_; }
  float LongestWaitMs() const { return longestWaitMs_; }
  const sGVSStorageCore& Storage() const { return storage_; }
  const sGVSPicInSource& RawRecord() const { return raw_; }
  const sGVSOptionIn& Options() const { return options_; }
  const float* BandMatrices() const { return &bands_[0][0]; }
  const sMotionEntry& RingEntry(uint32_t i) const { return ring_[i % kRingEntries]; }
  uint32_t RingWriteIndex() const { return writeIndex_; }
  uint32_t RingReadIndex() const { return readIndex_; }

 private:
  /// Steps of a frame; each returns false when the frame ends there.
  void WaitForMotion(const sMetaData& meta, const _sVisProcessFrameInfo& info, uint64_t* latest,
                     bool* haveLatest);
  void IngestMotion(const sMetaData& meta, uint64_t latest);
  void SetUp(const sMetaData& meta, float width, float height, const _sVisProcessFrameInfo& info);
  void FillRawRecord(const sMetaData& meta, float width, float height, float zoom);
  void TakeLensSamples();
  double Seconds(uint64_t ticks) const;
  float ZoomFactor() const;

  uint32_t writeIndex_ = 0;
  uint32_t readIndex_ = 0;
  uint32_t transferIndex_ = 0;
  sMotionEntry ring_[kRingEntries] = {};
  float gravity_[kRingEntries][3] = {};
  sGVSStorageCore storage_ = {};
  uint8_t setupDone_ = 0;
  uint8_t initialised_ = 0;
  float bands_[kGVSMaxBands][9] = {};
  sGVSPicInSource raw_ = {};
  sGVSPicInData picIn_ = {};
  sGVSOptionIn options_ = {};
  int32_t frameSize_[4] = {};  // width, height, crop width, crop height
  uint64_t nextLensIndex_ = 0;
  uint8_t blockA_[kVisReportBlockABytes] = {};
  uint8_t blockB_[kVisReportBlockBBytes] = {};
  uint8_t enable_ = 0;
  uint8_t report_ = 0;
  uint8_t lensDataLoaded_ = 0;  // the raw record's lens data came after the channel start
  int32_t forcedHall_ = -1;     // -1: automatic
  int32_t lastOisMode_ = 0;
  uint64_t nextMotionIndex_ = 0;
  float longestWaitMs_ = 0.0f;
  uint32_t channel_;
  sVisCtrlSources sources_;
};

}  // namespace irisk
