// The time-of-flight frame sequencer. A ToF sensor holds four register banks, each a complete
// frame configuration, and captures a repeating pattern of frames taken from them. The host sends
// frames and offset frames (patches of a bank), then a table of runs of frame ids; the sequencer
// keeps the records in pools and lists, loads every bank one frame ahead of the sensor, programs
// its transmitter-bank cycle (TBC), stamps each captured frame with the configuration that made
// it, follows agile clock changes and paces the sensor from the ISP's own frame-sync timer.
//
// There is one sequencer in the system, owned by the capture core whose sensor is the ToF
// sensor. Every operation runs on that core's task except TimerISRCallBack (interrupt context)
// and EskanRecoverTask (its own short-lived task). Commands take the sequence lock waiting; the
// frame-done paths only try it and skip their work for the frame when a command holds it.

#pragma once

#include <cstdint>

#include "irisk/abi/tof_records.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/capture/tof/CTofVbdCtrlLoop.h"
#include "vrm/pools/pooled.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CTOFSensor;
class CStrobeDriver;
class CPowerSupply;
class CNVStorage;
class CISPTimer;
class CLPDPWexa;
struct sTofCalData;

// The sensor's sync modes that the sequencer selects: triggered from outside, or by its own FSync.
inline constexpr auto kTofSyncExternal = static_cast<eImageSensorMultiSync>(3);
inline constexpr auto kTofSyncInternal = static_cast<eImageSensorMultiSync>(4);

/// The part common to both kinds of record.
struct sCIspTofFrameSeqHeader {
  static constexpr uint32_t kFrame = 1;
  static constexpr uint32_t kOffsetFrame = 2;

  sCIspTofFrameSeqHeader* next;
  uint32_t kind;
  uint32_t frameId;
  sCIspTofBankCommandParams params;
};

/// A full frame configuration.
struct sCIspTofFrameSeqFrame {
  sCIspTofFrameSeqHeader header;
  uint8_t hardware[sizeof(sCIspTofFrameConfig)];  // in the sensor's form and byte order
  sCIspTofFrameConfig config;                     // host form, as corrected by validation
  float periodSeconds;                            // TP
  float exposureSeconds;                          // TE
};

/// A patch of a bank's configuration.
struct sCIspTofFrameSeqOffsetFrame {
  sCIspTofFrameSeqHeader header;
  uint32_t flags;  // eOffsetFlags
  sCIspTofBankXyShiftParams shift;
  uint8_t bytePair[2];
  uint8_t hardwareGlobal[sizeof(sCIspTofGlobalConfig)];  // sensor form: 153 or 66 bytes
  sCIspTofGlobalConfig global;
  sCIspTofOffsetFrameInternal timing;
};

/// What an offset frame changes in its bank.
enum eOffsetFlags : uint32_t {
  kOffsetXyShift = 0x1,
  kOffsetBytePair = 0x2,
  kOffsetIntensity = 0x4,
  kOffsetLaserPair = 0x8,
  kOffsetLaserThird = 0x10,
  kOffsetModulation = 0x20,
  kOffsetDithering = 0x40,
  kOffsetSubFrames = 0x200,  // the copy of global byte 137
  kOffsetGlobalTail = 0x4000,
  kOffsetTransient = 0x8000,  // relative shift; the bank's baseline stays
};

/// The sequencer's view of its owning capture core.
struct sTofLinks {
  const char* name = "";
  uint32_t channel = 0;
  CTOFSensor* sensor = nullptr;
  CStrobeDriver* projector = nullptr;  // the ToF laser
  bool projectorUsed = false;          // the channel drives its projector
  CPowerSupply* supply = nullptr;
  CNVStorage* nvm = nullptr;
  CLPDPWexa* lpdp = nullptr;
  vrm::Semaphore fsyncSemaphore = 0;  // signalled by the internal FSync timer
  CISPTimer* timer = nullptr;         // that timer; else one is taken from the configurator
  uint32_t sensorConfiguration = 0;
  uint16_t linkParameter = 0;     // the sensor's LPDP link parameter for the channel
  uint32_t initialFrameRate = 0;  // 8.8 frames per second, set by Init
  uint32_t frameDoneLimit = 0;    // frames, set by Init
};

class CTofSequencer {
 public:
  static constexpr uint32_t kFramePool = 16;
  static constexpr uint32_t kOffsetFramePool = 730;
  static constexpr uint32_t kRate120 = 30720;  // 120 fps in 8.8
  static constexpr uint32_t kNoIntensity = 0xFFFFFFFF;
  static constexpr uint32_t kIntensityPending = 0x80000000;
  static constexpr int32_t kComplianceOff = -1;

  /// The compliance area: its frame, sequence table, bank parameters and mode.
  struct PACKED sComplianceArea {
    sCIspTofFrameConfig frame;
    sCIspTofFrameSequences sequences;
    sCIspTofBankCommandParams params;
    int32_t mode;
    uint8_t oneShot;
    uint16_t oneShotEndId;
    uint8_t reserved[3];
  };

  explicit CTofSequencer(const sTofLinks& links);
  virtual ~CTofSequencer();
  CTofSequencer(const CTofSequencer&) = delete;
  CTofSequencer& operator=(const CTofSequencer&) = delete;

  // Frames, offset frames and sequences.
  virtual int TofFrameSeqInit();
  /// Initialises a sequencer that its owner has just made, at the owner's debug level: false
  /// when it cannot run.
  bool Start(int ownerDebugLevel);
  /// Gives every record back, before the owner deletes it.
  void Stop();
  void TofFrameSeqCleanup();
  int TofFrameSeqAddFrame(const sCIspTofBankCommandParams* params,
                          const sCIspTofFrameConfig* config, unsigned frameId, bool scaleCounts);
  int TofFrameSeqAddOffsetFrame(const sCIspTofBankCommandParams* params,
                                const sCIspTofBankXyShiftParams* shift,
                                const unsigned char* bytePair, const sCIspTofGlobalConfig* global,
                                unsigned frameId, unsigned flags);
  virtual int TofFrameSeqCreateSequence(const sCIspTofFrameSequences* sequences);
  int TofFrameSeqConfigureSequence(const sCIspTofFrameSequences* sequences);
  void TofFrameSeqReset();
  void ValidateFrameConfig(sCIspTofFrameSeqFrame* frame, bool scaleCounts);

  // Sensor forms and bank loading.
  static void TofConvertFrameConfigToES1(const sCIspTofFrameConfig* in,
                                         sCIspTofFrameConfigES1* out);
  static void TofConvertGlobalConfigToES1(const sCIspTofGlobalConfig* in,
                                          sCIspTofGlobalConfigES1* out);
  static void TofFrameConfigSetHwByteOrder(sCIspTofFrameConfigES1* config);
  static void TofBankConfigSetHwByteOrder(sCIspTofBankConfig* config);
  static void TofGlobalConfigSetHwByteOrder(sCIspTofGlobalConfigES1* config);
  static void TofGlobalConfigSetHwByteOrder(sCIspTofGlobalConfig* config);
  static void TofCopyOffsetFrameFields(const sCIspTofGlobalConfig* src, sCIspTofGlobalConfig* dst,
                                       unsigned flags);
  int TofPreloadFrame(const sCIspTofBankCommandParams* params, const sCIspTofFrameConfig* config,
                      bool scaleCounts);
  int TofFrameSeqSetFrame(const sCIspTofFrameSeqHeader* record, bool toNext);
  void TofFrameSeqUpdateFWBankConfig(const sCIspTofFrameSeqHeader* record, bool toNext);
  virtual int TofFrameSeqConfigureHW();
  int TofFrameSeqSetHwTbcConfig(unsigned skip, bool fromPrevious);
  int SetTofBankOverride(unsigned kind, unsigned mask);
  void TofUseFrameConfigLaserIntensity(bool on) { useFrameIntensity_ = on; }
  void TofUseFrameSequenceTbc(bool on) { useSequenceTbc_ = on; }

  // Timing, agile clocking and the internal FSync.
  static float TofGetFrameDuration(unsigned count, const sCIspTofPriModulation* modulation,
                                   unsigned char nSub, unsigned char sub, bool exactClock,
                                   uint16_t pllMultiplier = 800);
  void TofUpdateFrameDuration(sCIspTofFrameSeqFrame* frame,
                              const sCIspTofAgileClockingParams* params);
  void TofUpdateOffsetFrameDuration(sCIspTofFrameSeqOffsetFrame* frame,
                                    const sCIspTofAgileClockingParams* params);
  void TofFrameSeqUpdateFramesDuration(const sCIspTofAgileClockingParams* params);
  virtual void TofAgileClockingParamsUpdate();
  virtual int TofCurrAgileFreqArraySet(unsigned long channel, const unsigned* params,
                                       unsigned count);
  int UpdateFrameSyncParams();
  void setInternalTriggerSelection();
  void TofSetInternalFSync(unsigned mode);
  unsigned TofGetInternalFSync() const { return fsyncMode_; }
  void TofSetInternalFSyncFPS(unsigned fps) { fsyncFps_ = fps; }
  unsigned TofGetInternalFSyncFPS() const { return fsyncFps_; }
  void TofStartInternalFSyncTimer();
  virtual void TofOnFakeFSyncTimer();
  static void TofTimerISRCallBack(unsigned long expiry, void* sequencer);
  int ScheduleNextBurst(unsigned long long timestamp, bool now);

  // At run time.
  virtual int TofFrameSeqOnFrameDone(uint8_t* raw, uint64_t rawBytes);
  void applyNextFrameConfig();
  void TofSidebandErrorRecovery();
  virtual void TofUpdateTempMeasurements(bool hasMetadata);
  void TofInitCtrlLoop();
  void TofInitModuleNVM();
  bool IsDnlActive();
  bool IsTofComplianceModeEnabled() const { return compliance_.mode != kComplianceOff; }
  static void TofEskanRecoverTask(void* sequencer);
  /// Starts the link-recovery task after a frame-done timeout; 1 when one runs already.
  int TofEskanRecoverSpawn();
  /// Whether a recovery task may start: one at a time per link.
  bool RecoveryClaim();

  // Built-in sequences and compliance mode.
  int TofConfigureBuiltinSequence(unsigned type, unsigned index, unsigned b, unsigned c,
                                  unsigned d);
  virtual int TofStartComplianceMode(unsigned type, bool oneShot);

  /// Checks a host frame configuration against the ranges the sequencer's tables hold.
  static bool FrameConfigInRange(const sCIspTofFrameConfig& config);
  static bool GlobalConfigInRange(const sCIspTofGlobalConfig& global);

  // The owning core's state that the sequencer reads and keeps.
  sTofLinks links;
  uint32_t tofFrameRate = kRate120;  // 8.8 frames per second
  uint32_t appliedFrameRate = 0;     // published as the metadata frame rate
  uint32_t burstPeriodNs = 0;
  uint64_t burstTimestamp = 0;  // ISP time code
  uint64_t fsyncTime = 0;       // ISP time code of the last timer expiry
  int debugLevel = 10;          // the owning core's: errors from 10, notes from 20
  uint32_t biasDebugWord = 0;   // 1: the bias was set by hand
  uint32_t debugFlags = 0;      // 0x20 logs projector temperatures
  uint32_t frameCount = 0;
  bool stopping = false;  // the core is stopping or stopped
  bool projectorPowerOffRequest = false;
  bool sensorPowerOffRequest = false;
  uint32_t errorFlags = 0;  // 0x10: projector temperature fault
  bool sequencerActive = false;
  uint32_t configureNewSequenceState = 0;
  uint32_t temperature28Header = 0;
  int32_t temperature28[2] = {};  // the host section's two fixed-point temperatures
  bool temperature28Valid = false;
  CTofVbdCtrlLoop bias;

  // What tests and the owning core read back.
  uint32_t FreeFrames() const;
  uint32_t FreeOffsetFrames() const;
  uint32_t SequenceCount() const { return sequenceCount_; }
  const sCIspTofFrameSeqHeader* CurrentFrame() const { return current_; }
  const sCIspTofFrameSeqHeader* PreviousFrame() const { return previous_; }
  const sCIspTofFrameSeqHeader* NewFrames() const { return newFrames_; }
  const sCIspTofFrameSeqHeader* RuntimeUpdates() const { return updates_; }
  const sCIspTofFrameSeqHeader* BankFrame(unsigned bank) const { return bankFrames_[bank]; }
  const sCIspTofFrameConfig& CurrentImage(unsigned bank) const { return current_images_[bank]; }
  const sCIspTofFrameConfig& BaselineImage(unsigned bank) const { return baseline_[bank]; }
  uint8_t TbcNumber() const { return tbcNumber_; }
  uint8_t TbcCountdown() const { return tbcCountdown_; }
  uint32_t PendingIntensity() const { return pendingIntensity_; }
  float CountScale() const { return countScale_; }
  uint16_t BankWrites(unsigned bank) const { return writeCounts_[bank]; }
  uint8_t ProjectorEnabled(unsigned bank) const { return projectorEnable_[bank]; }
  bool BankForm() const { return bankForm_; }
  uint32_t AgileState() const { return agileState_; }
  uint16_t PllMultiplier() const { return pll_; }
  const sComplianceArea& Compliance() const { return compliance_; }
  uint8_t DnlIndex() const { return dnlIndex_; }
  bool MetadataMatched() const { return matched_; }

  /// The exposure and period counts of the four compliance frames of one group of modes.
  struct sComplianceRow {
    uint32_t exposure[4];
    uint32_t period[4];
    uint16_t intensity[4];  // kTemplateIntensity: the template's
    uint8_t multiplier;     // of entry 0; 0: the template's
    uint16_t oneShotEnd;
  };
  static constexpr uint16_t kTemplateIntensity = 0xFFFF;

 protected:
  struct sSequenceEntry {
    sCIspTofFrameSequence range;
    sCIspTofFrameSeqHeader* head;
  };

  /// Holds a resource when it was free, without waiting.
  class CTryLock {
   public:
    explicit CTryLock(vrm::Resource lock) : lock_(lock), held_(vrm::os::ResourceTryLock(lock)) {}
    ~CTryLock() {
      if (held_) {
        vrm::os::ResourceUnlock(lock_);
      }
    }
    CTryLock(const CTryLock&) = delete;
    CTryLock& operator=(const CTryLock&) = delete;
    bool Held() const { return held_; }

   private:
    vrm::Resource lock_;
    bool held_;
  };

  // Where the two sequencers part: how a built or compliance sequence is started, what the sensor
  // is told of its sync, and the laser and self-test steps of a frame done.
  virtual int SequenceStart(const sCIspTofFrameSequences* sequences);
  virtual void BuiltinSyncMode(unsigned type);
  virtual void ComplianceSyncMode();
  /// Reads back the captured frame's laser intensity and sets the one for the next frame's bank.
  virtual void FrameIntensity(uint8_t captured, uint8_t next, uint16_t* readBack);
  virtual void DnlFrameDone(uint8_t* raw, uint64_t rawBytes);

  /// 1 with the reason logged when a table's runs are missing frames (with `framesPresent`) or
  /// overlap; 0 when it can be built.
  int SequencesCheck(const sCIspTofFrameSequences* sequences, bool framesPresent);
  /// Resets the sequencer and builds the table's runs from the waiting frames.
  int SequencesBuild(const sCIspTofFrameSequences* sequences);
  static bool AgileParamsCheck(const unsigned* params, unsigned count,
                               sCIspTofAgileClockingParams* out);
  void AgileLog(const sCIspTofAgileClockingParams* params) const;
  void UpdateFramesDuration(const sCIspTofAgileClockingParams* params);
  uint64_t MetadataOffset();
  void DnlBlockWrite(uint8_t* raw, uint64_t rawBytes, uint64_t offset);
  void DnlCount();
  /// Arms the self-test's next frame, one period after the last timer expiry.
  void DnlTimerStart();
  void PowerOffRequests();
  /// Powers a sensor that lost its power and configures it again: true when it had to.
  bool SensorPowerUp();
  /// After such a power-up: the next frame, streaming and the banks again.
  void StreamRestart();
  /// The first frame's laser intensity and the cycle from the active frame, after a load.
  int FirstFrameSet();

  int DebugLevel() const;
  void FreeRecord(sCIspTofFrameSeqHeader* record);
  sCIspTofFrameSeqHeader* TakeFrame();
  sCIspTofFrameSeqHeader* TakeOffsetFrame();

 public:
  void TofFrameSeqInsertSorted(sCIspTofFrameSeqHeader** list, sCIspTofFrameSeqHeader* record);
  sCIspTofFrameSeqHeader* TofFrameSeqExtractSequence(sCIspTofFrameSeqHeader** list,
                                                     const sCIspTofFrameSequence* range);

 protected:
  bool InAnySequence(uint32_t frameId) const;
  void BuildFrameHardware(sCIspTofFrameSeqFrame* frame) const;
  void BuildOffsetHardware(sCIspTofFrameSeqOffsetFrame* frame) const;
  uint8_t DefaultTbc(uint32_t rate) const;
  uint8_t SubFramesOf(const sCIspTofFrameSeqHeader* record) const;
  /// The next record of the pattern after `record`, stepping a copy of the position.
  const sCIspTofFrameSeqHeader* Advance(const sCIspTofFrameSeqHeader* record, uint32_t* position,
                                        uint32_t* repeat) const;
  void StepPattern();
  void ApplyRuntimeUpdate();
  void ApplyIntensityFor(uint8_t bank);
  void PauseForNewSequence();
  /// Has a streaming sensor take up its frames again: the internal sync started, or the external
  /// one's stream resumed.
  void StreamResume();
  void WriteFrameMetadata(uint8_t* raw, uint64_t rawBytes, uint64_t offset, uint8_t bank,
                          uint16_t intensity);
  void StopFsyncTimer();
  bool TimerTake();
  void TimerReturn();
  void RecomputeDurations();
  void SyncModeFor(bool external);
  bool FramesSet() const;
  /// Whether a new sequence waits for the end of the running cycle: only a running one has one.
  bool SequenceDeferred() const;
  /// Keeps `sequences` for the end of the running cycle.
  void SequenceDefer(const sCIspTofFrameSequences* sequences);
  /// A sequence sent now would be loaded into the streaming sensor at once.
  bool IntoStreamAtOnce() const;
  int DeferOrConfigure(const sCIspTofFrameSequences* sequences);
  int BuiltinOffsetFrames(unsigned type, unsigned first, unsigned banksFrom, unsigned banksTo,
                          unsigned* next);
  void BankForBuiltin(unsigned bank, const sCIspTofFrameConfig& from);
  void RecoveryRelease();

  // What the generation-6 filter's sequencer sets otherwise.
  uint8_t formByte_ = 1;                       // metadata byte 2052
  const char* spotImageName_ = "metadataCfg";  // the image named by the spot warnings
  bool spotEachAxis_ = false;                  // warn of x and y apart, not y only without x
  bool singleBankFromFirst_ = false;           // a single bank's frame takes the first id
  bool indexSequenceOneBank_ = false;          // the one-template set cycles one bank
  bool endlessAtZero_ = false;                 // a run whose repeat count is 0 never ends
  bool variantByBank_ = true;                  // the sensor variant is asked of each bank
  bool standbyBeforePowerOff_ = true;          // a laser powered off is first put in standby
  bool subFramesLoadedAtDone_ = false;         // frames with sub-frames load as the others do
  const sComplianceRow* complianceRows_;

  vrm::CPooledResource* sequenceLock_ = nullptr;
  vrm::CPooledResource* updateLock_ = nullptr;
  sCIspTofFrameSeqFrame* framePool_ = nullptr;
  sCIspTofFrameSeqOffsetFrame* offsetPool_ = nullptr;
  sCIspTofFrameSeqHeader* freeFrames_ = nullptr;
  sCIspTofFrameSeqHeader* freeOffsets_ = nullptr;
  sCIspTofFrameSeqHeader* newFrames_ = nullptr;
  sCIspTofFrameSeqHeader* updates_ = nullptr;
  sSequenceEntry sequences_[kTofSequences] = {};
  uint32_t sequenceCount_ = 0;
  sCIspTofFrameSeqHeader* bankFrames_[kTofBanks] = {};
  sCIspTofFrameSeqHeader* current_ = nullptr;
  sCIspTofFrameSeqHeader* previous_ = nullptr;
  uint32_t position_ = 0;  // of the current frame
  uint32_t repeat_ = 0;
  uint32_t previousPosition_ = 0;  // of the previous frame
  uint32_t previousRepeat_ = 0;

  bool bankForm_ = true;
  sCIspTofFrameConfig* current_images_ = nullptr;  // four each
  sCIspTofFrameConfig* next_images_ = nullptr;
  sCIspTofFrameConfig* baseline_ = nullptr;
  float baselineTp_[kTofBanks] = {};
  float baselineTe_[kTofBanks] = {};
  sCIspTofFrameSeqFrame* preload_ = nullptr;  // four
  uint32_t preloadMask_ = 0;
  sCIspTofBankXyShiftParams bankShift_[kTofBanks] = {};
  uint16_t writeCounts_[kTofBanks] = {};
  uint8_t projectorEnable_[kTofBanks] = {1, 1, 1, 1};
  bool useFrameIntensity_ = false;
  bool useSequenceTbc_ = false;
  uint8_t tbcNumber_ = 0;
  uint8_t tbcCountdown_ = 0;
  uint8_t hostTbc_ = 0;
  uint32_t pendingIntensity_ = kNoIntensity;
  bool matched_ = true;

  uint16_t pll_ = 800;
  sCIspTofAgileClockingParams agile_ = {};
  bool agileOn_ = false;
  uint32_t agileState_ = 0;
  uint32_t fsyncMode_ = 2;
  float countScale_ = 1.0f;
  uint32_t fsyncFps_ = 30;
  uint64_t projectorSetupNs_ = 0;
  CISPTimer* timer_ = nullptr;

  sCIspTofFrameSequences pendingSequences_ = {};
  // A compliance mode whose sequence waits for the end of the running cycle, and that mode while
  // its sequence is being built: the reset that starts the sequence must not end it.
  int32_t pendingCompliance_ = kComplianceOff;
  int32_t startingCompliance_ = kComplianceOff;
  sComplianceArea compliance_ = {};
  sCIspTofFrameConfig* work_ = nullptr;  // four: the built-in sequences' banks
  bool idBase_ = false;                  // false: 10000, true: 20000

  uint8_t* nvmImage_ = nullptr;
  sTofCalData* calibration_ = nullptr;
  uint8_t dnlIndex_ = 0;
  uint32_t dnlFrames_ = 0;
  bool dnlPending_ = false;
  bool dnlApplied_ = false;
  uint32_t recoveryRunning_ = 0;
};

}  // namespace irisk
