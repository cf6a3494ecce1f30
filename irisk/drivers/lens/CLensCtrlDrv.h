// The per-channel lens control driver "LensDrv<n>": it owns a camera's focus actuator, its
// optional stabiliser and its image sensor as far as lens control goes, and holds the state of the
// two servo loops that run on them, the focus position loop on the absolute-position sensor (APS)
// and the optical stabilisation (OIS) loop. Everything here runs on the lens controller's task, one
// event at a time, so nothing in it takes a lock of its own; interrupt handlers only signal the
// driver's semaphores.
//
// Lengths, targets and drives are signed fixed point with 8 fraction bits (x 256); stabiliser
// lengths are in Q8 µm (25600 is 100 µm). The servo path runs in single precision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/drivers/lens/aps_supervision.h"
#include "irisk/records/lens_calibration_results.h"
#include "irisk/records/lens_commands.h"
#include "irisk/records/lens_control.h"
#include "irisk/services/motion_records.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CFSM;
struct sFSM;
}  // namespace vrm

namespace irisk {

class CAutoFocusDevice;
class COisDevice;
class CImageSensor;
class CApsModelDrv;
class COisModelDrv;
class CLensService;
class DegradedOISMode;
struct ABWC_WorkerStruct;
struct sMetaData;
struct sCIspMetaDataShared;
struct sCVerIziredDataSample;
struct sCIspMetaDataSharedInput;
class CHostMetaBuffer;
struct sLCApsRecalibrationInfo;
struct sApsCalData;

/// Who the driver tells about its events; stored only.
struct _sLensCtrlDrvEventHandler;

/// The device classes, from what the channel's actuators can do.
enum eLensDeviceClass : uint32_t {
  kLensDeviceNone = 0,        // a focus actuator without a position sensor
  kLensDeviceOisOnly = 1,     // a stabiliser without a position sensor
  kLensDeviceApsOnly = 2,     // a focus actuator with a position sensor
  kLensDeviceApsOis = 3,      // one combined stabiliser and focus position device
  kLensDeviceSelfSample = 4,  // the device samples itself and only wants the tick
};

/// The focus inner loop's states and events, as its state machine numbers them.
enum eApsInnerLoopState : uint32_t {
  ApsIlStopped = 0,
  ApsIlStoppedWanted = 1,
  ApsIlOpen = 16,
  ApsIlClosed = 17,
  ApsIlEnabled = 18,
};
enum eApsInnerLoopEvent : uint32_t {
  ApsIlEvStop = 0,
  ApsIlEvStart = 1,
  ApsIlEvEnable = 2,
  ApsIlEvSettled = 3,
  ApsIlEvDisable = 4,
};

/// The stabiliser inner loop's states and events.
enum eOisInnerLoopState : uint32_t {
  OisLoopStoppedOff = 0,
  OisLoopStoppedOn = 1,
  OisLoopOpen = 16,
  OisLoopClosed = 17,
  OisLoopSettling = 18,
};
enum eOisInnerLoopEvent : uint32_t {
  OisLoopEvStop = 0,
  OisLoopEvStart = 1,
  OisLoopEvOn = 2,
  OisLoopEvSettled = 3,
  OisLoopEvOff = 4,
};

/// The APS status flags, as the host reads them.
inline constexpr uint32_t kApsStatusHardSaturation = 0x2;
inline constexpr uint32_t kApsStatusSearchTimedOut = 0x4;
inline constexpr uint32_t kApsStatusSearchMoving = 0x8;
inline constexpr uint32_t kApsStatusInstability = 0x10;
inline constexpr uint32_t kApsStatusOffsetTooLarge = 0x20;
inline constexpr uint32_t kApsStatusSearchPending = 0x80;
inline constexpr uint32_t kApsStatusBackup = 0x100;
inline constexpr uint32_t kApsStatusSaturated = 0x200;
inline constexpr uint32_t kApsStatusThermalShutdown = 0x400;

/// How the camera is mounted against the motion sensor: three angles, degrees.
struct sLCCameraAlignmentCalInfo {
  float angles[3];  // a0, a1, a2
};

/// What one combined sample read from the stabiliser, which also carries the focus sensor.
struct sOisSampleReadings {
  int32_t position[2];  // x 256
  int32_t positionWithoutFudge[2];
  int16_t drive[2];  // B1, B2
  int16_t hall[2];
  int16_t apsW;
  int16_t apsE;
};

/// Running sums of one value over a window of samples.
struct sLensAccumulator {
  float sum;
  float sumSquares;
  float minimum;
  float maximum;
  uint32_t count;
};

/// One axis of the re-centring measurement.
struct sOisSettlingAxis {
  uint32_t settleTime;  // samples; 15
  int32_t firstInside;  // -1 while outside the window
  int32_t low;
  int32_t high;
  uint32_t step;   // the target magnitude when the window started
  uint32_t final;  // magnitude at the end
};

/// The running statistics of one settling value over the windows measured so far.
struct sOisSettlingStat {
  uint32_t sum;
  float mean;
  uint32_t maximum;
};

/// Work buffers of the calibrations, which hold the lens task for a second or more; they are too
/// large for its stack, so they live with the driver.
struct sLensCalibrationBuffers {
  static constexpr int kStepSamples = 401;  // the level before the step, then 400 samples
  static constexpr int kBins = 61;
  static constexpr int kSweep = 199;  // drive values of the field end-stop sweep
  float response[2][kStepSamples];    // the focus, or the stabiliser's x and y
  float numerator[kStepSamples - 2];
  float derivative[kStepSamples - 3];
  float binsRe[kBins];
  float binsIm[kBins];
  float binsGain[kBins];
  float gelModel[2][kStepSamples - 2];  // the nominal plant's response and the running error
  float sweep[kSweep];                  // half the position signal less the coil's field
  int16_t sweepW[kSweep];
  int16_t sweepE[kSweep];
  int16_t sweepDrive[kSweep];
};

/// The sizes of the driver's sample rings and records, allocated zeroed with the driver. Every
/// ring opens with a 16-bit header word and a 16-bit count; the stabiliser's ring has a second
/// count, for its motion samples, and a pad before its entries.
inline constexpr uint32_t kApsRingSamples = 510;
inline constexpr uint32_t kApsSampleBytes = 120;
inline constexpr uint32_t kApsReducedSampleBytes = 12;
inline constexpr uint32_t kOisRingSamples = 510;
inline constexpr uint32_t kOisSampleBytes = 80;
inline constexpr uint32_t kOisRingMotionSamples = 110;
inline constexpr uint32_t kOisMotionSampleBytes = 100;
inline constexpr uint32_t kOisMotionCompanionBytes = 28;
inline constexpr uint32_t kApsRingBytes = 4 + kApsRingSamples * kApsSampleBytes;
inline constexpr uint32_t kApsReducedRingBytes = 4 + kApsRingSamples * kApsReducedSampleBytes;
inline constexpr uint32_t kOisRingBytes =
    8 + kOisRingSamples * kOisSampleBytes +
    kOisRingMotionSamples * (kOisMotionSampleBytes + kOisMotionCompanionBytes);
inline constexpr uint32_t kApsStatisticsBytes = 44;
inline constexpr uint32_t kOisStatisticsBytes = 100;
inline constexpr uint32_t kOrientationStatisticsBytes = 32;
/// The bits of the lens fields' motion word, which is 1 at a new frame.
inline constexpr uint32_t kMotionWordNoMotion = 0x1;  // no motion record since the frame began
inline constexpr uint32_t kMotionWordWatchdog = 0x2;
inline constexpr uint32_t kMotionWordTagNormal = 0x4;
inline constexpr uint32_t kMotionWordTagHighMotion = 0x8;

/// The parameters of the APS start-up checks that the host may change. The parameter
/// initialisation and every choice of an offset-correction scheme put these values back.
struct sApsStartupCheckParams {
  uint32_t searchLimit = 150;      // samples of the end-stop search
  uint32_t firstCommandLast = 12;  // the last sample that may send its first command
  uint32_t firstCommandWait = 30;  // samples after the first command before the walk
  float varianceThreshold = 4.0f;  // of the position reading on the stop
  int32_t upperMargin = 600;       // both sensors' upper limits are 2046 less it
  int32_t lowerMargin = 600;       // and their lower limits it less 2046
};

/// One line of an AF test script: a set-point that the loops apply for one combined sample.
/// Positions are x 256 in the first three values and whole units in the second three; a value at
/// its type's absent marker is not applied.
struct sAFTestScriptEntry {
  uint32_t type;  // eAFTestScriptType; other values do nothing
  int32_t oisX;   // stabiliser position or disturbance, x 256
  int32_t oisY;
  int32_t aps;        // focus position or disturbance, x 256
  int32_t secondX;    // stabiliser drive X (actuator lines) or position X in whole units
  int32_t secondY;    // stabiliser drive Y or position Y
  int32_t secondAps;  // focus drive or focus position in whole units
  int32_t spare;
};

enum eAFTestScriptType : uint32_t {
  kScriptPosition = 1,
  kScriptActuator = 2,
  kScriptOutputDisturbance = 3,
  kScriptInputDisturbance = 4,
};

/// The requests of the script's control property.
enum eAFTestScriptControl : uint32_t {
  kScriptControlClear = 0,
  kScriptControlStart = 1,
  kScriptControlStop = 2,
  kScriptControlRead = 3,
};

class CLensCtrlDrv : public vrm::CObject {
 public:
  struct Semaphores {
    vrm::Semaphore driverEvent;       // the focus device signals it when a position read completes
    vrm::Semaphore modeSwitchSettle;  // the OIS settle alarm signals it
  };

  /// `focus` is required; `ois`, `sensor` and `context` may be null. The context is the capture
  /// side's state machine, read only for its state. `rate` and `handler` are stored only.
  CLensCtrlDrv(const char* name, vrm::CObject* parent, CAutoFocusDevice* focus, COisDevice* ois,
               CImageSensor* sensor, void* context, Semaphores semaphores, uint32_t channel,
               uint32_t rate, _sLensCtrlDrvEventHandler* handler);
  ~CLensCtrlDrv() override;

  uint64_t SpecialFn(uint64_t type, uint64_t a, uint64_t b, uint64_t c) override;
  void Info() const override;

  // --- Life cycle -------------------------------------------------------------------------

  int Start(bool resume);
  int Stop();
  int Suspend();
  int RecoverFromSafeMode();
  uint32_t SafeModeCount() const { return safeModeCount; }

  // --- Events, all on the lens task -------------------------------------------------------

  /// One tick of the 1 kHz lens timer: starts at most one position read, counts misses.
  virtual int TimerEvent(void* context, unsigned value);
  /// A position read completed: runs the sample of the loops that are on.
  virtual int I2CEvent(void* context, unsigned value);
  virtual int I2CEventApsOnly(void* context, unsigned value);
  virtual int I2CEventApsOis(void* context, unsigned value);
  /// Closes the frame's servo statistics once per frame: the first of the FV sync and the frame
  /// input to come does it.
  void ProcessFVSync();
  /// The close itself: the loops' per-frame sums into the statistics records and the lens-fields
  /// block, then their restart.
  void FrameStatisticsClose();
  void ProcessRVSync();
  void NewFrame(sMetaData* frame);
  void TemperatureReadout();
  /// 1 when this combined sample shows a thermal shutdown.
  int DetectTSDEvent();
  void MotionDataProcess(const sMotionDataMeta* record, bool aps, bool ois);
  void MotionGravityAndRates(const sMotionDataMeta& record);
  void MotionSampleStore(const sMotionDataMeta& record);

  // --- Metadata and statistics ------------------------------------------------------------

  void UpdateInternalMetaData(sMetaData* frame);
  /// Copies the frame's samples, statistics and lens fields into the host's record of `length`
  /// bytes; `frameTime` is the channel's last FV sync. 1 without a record.
  int UpdateHostMetaData(sCIspMetaDataShared* host, size_t length, uint64_t frameTime);
  /// Copies the lens sections from one host record to another. 1 without a record.
  int CopyHostMetaData(sCIspMetaDataShared* destination, size_t destinationLength,
                       const sCIspMetaDataShared* source, size_t sourceLength);
  /// The last of `count` samples of `size` bytes, each led by its 64-bit time, that is not later
  /// than `time`: 0, or 1 when there is none.
  int FindLastSampleByTs(uint16_t& index, uint64_t time, const void* samples, uint16_t count,
                         uint8_t size);
  /// Converts a motion sample for the host; needs no driver, so the capture filters call it too.
  static void MotionMetaDataUpdate(const sMotionDataMeta* record, sCVerIziredDataSample* slot);
  void EnableApsMetaData(bool on) { apsMetaDataEnable = on; }
  void EnableApsReducedMetaData(bool on) { apsReducedMetaDataEnable = on; }
  void EnableOisMetaData(bool on) { oisMetaDataEnable = on; }
  void EnableStatsMetaData(bool on) { statsMetaDataEnable = on; }
  void MetaLogCollectSet(bool on) { metaLogCollect = on; }

  // --- Commands of the lens controller ----------------------------------------------------

  void MoveToPosition(const sLCCmdMoveToPosition* command);
  void PWMModeset(int8_t a, int8_t b);
  int EnableAFRingingControlSet(uint8_t enable);
  int EnableAFRingingControlGet(uint8_t* enable);
  int LensTemperatureGet(int32_t* temperature);
  void SetPowerRegOffset(uint32_t offset) { powerRegOffset = offset; }
  /// The last stabiliser drives X and Y in the low 32 bits, the last focus drive in bits 32-47.
  uint64_t getCurret() const;
  uint32_t InnerLoopState(const vrm::sFSM* fsm) const;
  virtual int PropertyAccess(uint32_t property, uint32_t type, bool write);
  /// The device class of a channel's actuators.
  static eLensDeviceClass DeviceClassOf(const CAutoFocusDevice* focus, const COisDevice* ois);
  /// The field end-stop calibration's edge search: the index of the sweep's steepest edge.
  int Convolution(float* values, int count, float scale);
  void SetAdjacentLensPosition(const sLCOISPosition& position) { adjacentLensPosition = position; }
  uint64_t GetLensPosition();
  float FilteredLensTemperature() const { return apsFilteredTemperature; }

  // --- The focus loop ---------------------------------------------------------------------

  void ApsInit();
  void ApsInitParameter();
  void ApsCalibrationLoad();
  void ApsCalibrationApply();
  void ApsOffsetEstimatorCalibrationInit();
  void ApsStart(bool keepTarget);
  void ApsStop();
  void RunAps(eLCAbsolutePositionSystemMode mode, int oisX, int oisY, float neighbourAfCurrent,
              int16_t w, int16_t e, uint64_t ispTime, CLensService* neighbourRing, int16_t b1,
              int16_t b2);
  void ApsSaturationCheck(int16_t w, int16_t e);
  void ApsEndStopCalibration(int zReading);
  void ApsInnerLoopCheckSettle(bool force);
  void ApsSelectController(uint32_t version);
  void APSGetZLogicalFocusPosFromObjectDist(int distance, eLCAbsolutePositionSystemMode mode,
                                            int* out);
  int ApsInnerLoopEnable();
  int ApsInnerLoopDisable();
  int ApsInnerLoopClose();

  // --- Focus run modes and offset correction ----------------------------------------------

  void ApsModeSet(eLCAbsolutePositionSystemMode mode);
  void ApsAutoModeUpdate(eLCAbsolutePositionSystemMode requested);
  eLCAbsolutePositionSystemMode ApsModeGet() const { return apsMode; }
  eLCAbsolutePositionSystemMode ApsRequestedModeGet() const { return apsRequestedMode; }
  void APSDoModeSwitch(bool unconditional);
  void ApsOffsetForceBackupMode(bool on);
  void ApsOffsetSelectCorrMode(unsigned scheme);
  void ApsInnerLoopSet(bool enable);
  void ApsUpdateStabilityMonitor(int target, int z, int openLoopPosition);
  void ApsResetStabilityMonitor();
  void ApsMotionDataProcess(const sMotionDataMeta* record);
  void ApsUpdateTemperatureDisturbanceEst(float temperature);
  void ApsOutputDisturbanceSet(const sLCCmdApsPositionSet* command);
  void ApsInputDisturbanceSet(const sLCCmdApsPositionSet* command);
  void ApsPositionSet(const sLCCmdApsPositionSet* command);
  void ApsPositionGet(sLCCmdApsPositionGet* command);
  void ApsILGainSet(unsigned gain);
  void ApsILGainSetManual(uint32_t gain);
  int ApsDistanceSet(int distance);
  void ApsDistanceGet(sLCCmdApsDistanceGet* command);
  void ApsGetEFL(sLCCmdApsGetEFL* command);
  void ApsFocusOffsetOverwrite(const sLCCmdApsFocusOffsetOverwrite* command);
  int ApsReCalSet(const sLCCmdAPSRecalibrationSet* command);
  int ApsRecalibrationDataSet(const sLCApsRecalibrationInfo* info, uint32_t length);
  void ApsRawOffset(const sLCCmdApsRawOffset* command);
  void ApsActuatorSet(const sLCCmdApsActuator* command);
  void ApsActuatorGet(sLCCmdApsActuator* command);
  void AFSearchLimitsSet(const sLCCmdAFSearchLimitsSet* command);
  void ApsAfeBiasOn(bool on);
  void ApsVerboseFlag(bool on);
  void ApsOffsetCalculationEnable(bool on);
  void EnableOffsetCorrection(bool on);
  void ApsControlArchSet(uint32_t architecture);
  void ApsOpticalOffsetSetManual(uint32_t offset);
  void EnableCLToOLFocusPosMapping(bool on) { closedToOpenLoopMapping = on; }
  void AFSyncForFactoryEnableSet(bool on) { factoryAfSync = on; }
  bool AFSyncForFactoryEnableGet() const { return factoryAfSync; }
  void APSClampingModeSet(eLCAPSClampingMode mode);
  void APSClampingModeGet(sLCCmdApsClampingModeGet* command);
  void ApsOffsetCalParamSet(const sLCCmdChApsOffsetEstCal* command);
  void ApsOffsetCalParamGet(sLCCmdChApsOffsetEstCalP* command);
  void ApsStartupCalStatsGet(sLCCmdChApsStartupCalStatsP* command);
  void ApsOffsetCorrModeSet(const sLCCmdChApsOffsetCorrScehmeP* command);
  /// Whether the device has a position sensor, and whether it can run the compensated open loop.
  bool ApsPresent() const;
  bool GcolPresent() const;

  // --- The stabilisation loop -------------------------------------------------------------

  void OisInit();
  void OisInitParameter();
  void OisSelectController(uint32_t version);
  /// 0, or -1 for a mode that the stabiliser cannot run (its calibration was refused).
  int OisModeSet(eLCOpticalImageStabilizationMode mode);
  eLCOpticalImageStabilizationMode OisModeGet() const { return oisMode; }
  void OisModeSwitchEnter(uint32_t mode);
  void OisModeSwitchExit();
  bool OisModeRunnable(uint32_t mode) const;
  void OisStart(bool resume);
  void OisStop();
  void OisInnerLoopSet(bool on);
  void OisInnerLoopCheckSettle();
  int OisInnerLoopEnable(void* context);
  int OisInnerLoopDisable(void* context);
  int OisInnerLoopClose(void* context);
  void OisMotionDataProcess(const sMotionDataMeta* record);
  void OisMotionDataToTarget(const sLCCameraAlignmentCalInfo* alignment,
                             const _sQuaternion* attitude, int* x, int* y);
  void DegOisMotionDataToTargetRates(const sLCCameraAlignmentCalInfo* alignment,
                                     const _sQuaternion* attitude, float* rx, float* ry, double dt);
  void OisHardStopPosGet(int* px, int* nx, int* py, int* ny, bool limit);
  void OisGravityOffsetConstrained(int& x, int& y, bool limit);
  void OisGravityOffsetConstrainedVideo(int& x, int& y, bool centre);
  void OisUpdateExternalDisturbanceEst(int px, int py, int dx, int dy);
  bool OisSettlingEstimator(int x, int y);
  void OisUpdateSettlingStats();
  void OisPositionSet(const sLCCmdOisPositionSet* command);
  void OisPositionGet(sLCCmdOisPositionGet* command);
  void OisActuatorSet(const sLCCmdOisActuator* command);
  void OisActuatorGet(sLCCmdOisActuator* command);
  void OisEndstopGet(sLCCmdOisEndstopGet* command);
  void OisOutputDisturbanceSet(const sLCCmdOisPositionSet* command);
  void OisInputDisturbanceSet(const sLCCmdOisPositionSet* command);
  int16_t OisTemperatureGet();
  void OisBoostModeSet(eLCOpticalImageStabilizationBoostMode mode);
  eLCOpticalImageStabilizationBoostMode OisBoostModeGet() const { return oisBoostMode; }
  void OisAfeBiasOn(bool on);
  void OisVerboseFlag(uint32_t value);
  void OisContactStopValueSet(unsigned micrometres);
  unsigned OisContactStopValueGet() const;
  void OisSetVUVOverride(bool on);
  void OisUpdateTorviStatus(uint32_t& status);
  /// -1, keeping the limit, for a negative one.
  int OisActivePreviewLimitSet(int32_t limit);

  // The stabiliser's parts of the combined sample: the handling of a motion gap, the safe state
  // after a thermal shutdown, and the servo step with its statistics and logs.
  void OisNoMotionHandling();
  void OisEnterSafeState();
  void OisSampleStep(const sOisSampleReadings& readings, uint64_t now);

  // Parts of the stabilisation loop, used inside the driver only.
  void OisControlStep(const sOisSampleReadings& readings, int& x, int& y, uint64_t now);
  void OisLensFieldsUpdate();
  void OisLensServiceUpdate(const sOisSampleReadings& readings, int x, int y, uint64_t now);
  void OisSampleLog(const sOisSampleReadings& readings, int x, int y, uint64_t now);
  void OisStatisticsUpdate(int x, int y);
  void OisStatisticsRestart();
  void OisStillTarget(const _sQuaternion& attitude);
  void OisPreviewTarget(const _sQuaternion& attitude, double dt);
  void OisApplyEsBuffer(int* px, int* nx, int* py, int* ny) const;
  /// Modes 1, 7 and 8, and 2 without a host position, keep inside ±100 µm.
  bool OisLimitedMode() const;
  /// Q8 µm: from the actuator's focal length, or by project.
  double OisFocalLength() const;
  _sQuaternion OisAligned(const sLCCameraAlignmentCalInfo* alignment,
                          const _sQuaternion& attitude) const;
  void OisInnerLoopPost(eOisInnerLoopEvent event);
  void OisSettleAlarmStart();
  void OisMarkHostCommand();
  void OisSampleConsumed();

  // Parts of the frame close and the metadata copies.
  void OisFrameClose();
  void ApsFrameClose();
  void OrientationFrameClose();
  void ApsFrameRestart();
  void MotionFrameRestart();
  void ApsLensFieldsClose(sCIspMetaDataSharedInput& block);
  void OisSamplesToHost(const CHostMetaBuffer& meta, uint64_t frameTime);
  void ApsSamplesToHost(const CHostMetaBuffer& meta, uint64_t frameTime, uint8_t* ring,
                        unsigned section, uint32_t size, uint16_t type, const char* failure);
  void StatisticsToHost(const CHostMetaBuffer& meta, uint8_t* record, unsigned section, size_t size,
                        uint16_t type);
  void LensFieldsToHost(const CHostMetaBuffer& meta);
  bool LensFieldOwned(uint8_t owner) const;

  // --- Calibrations -----------------------------------------------------------------------

  void ApsFieldCalibration(sLCApsFieldCalibration* record);
  void ApsFieldCalibrationSet(const sLCCmdChApsFieldCalibration* command);
  void AfIdentCalibration(sLCCmdChAfIdentCalibrationP* command);
  void AfIdentCalibrationSet(const sLCCmdChAfIdentCalibration* command);
  void ZulpIdentCalibration(sLCCmdChZulpIdentCalibrationP* command);
  void ZulpIdentCalibrationSet(const sLCCmdChZulpIdentCalibration* command);
  void ApsZulpIntrCalibration(sLCCmdChApsZulpIntrCalibrationP* command);
  void ApsZulpIntrCalibrationSet(const sLCCmdChApsZulpIntrCalibration* command);
  void ZulpEndStopCalibration(sLCCmdChZulpEndStopCalibrationP* command);
  void ZulpEndStopCalibrationSet(const sLCCmdChZulpEndStopCalibration* command);

  // --- AF test scripts --------------------------------------------------------------------

  /// Loads `size` bytes of script text from the host's `address` into `driver` (a CLensCtrlDrv),
  /// after its entries when `append`. 0; -1 out of memory; -2 a script runs; -5 bad parameters.
  /// Runs on the host command task, under the script lock.
  static int CmdAFTestScriptSet(void* driver, uint64_t channel, uint32_t size, uint32_t address,
                                bool append);
  /// Parses one line into at most `maxCount` values: floats in mode 10, int32_t in mode 0, none
  /// (only counted) in other modes. The count of fields that a blank follows; 0 for a comment.
  static int ParseScriptCmd(char* line, void* values, int maxCount, int mode);
  /// Applies the entry at the script's position and moves on; the last one stops the script. On
  /// the lens task, from the sample handlers, while a loaded script runs.
  void RunAFTestScript();
  /// The script's control property: type 1 starts, 2 stops, 0 clears; a read, or type 3, answers
  /// the running flag.
  int AFTestScriptControl(uint32_t type, bool write);
  /// Frees the store; for the driver's destruction.
  void AFTestScriptRelease();
  // The loader's and the line's steps; under the script lock.
  int ScriptLoad(char* text, uint64_t size, bool append, unsigned long channel);
  void AFTestScriptFree();
  void ScriptLineApply(const sAFTestScriptEntry& line);

  // Parts of the run-mode switch and the host operations, used inside the driver only.
  void ApsArcSet(bool on);
  void ApsOpenLoopEntry(uint8_t arcInUse, bool selectOnlyWithAps);
  void ApsModeEntryFromOdd(eLCAbsolutePositionSystemMode mode);
  void ApsModeEntryFromEven(eLCAbsolutePositionSystemMode mode);
  void ApsSelectStartController();
  uint32_t ApsStartControllerVersion(eLCAbsolutePositionSystemMode mode);
  void ApsEndStartupChecks();
  void ApsStartupCheckReset();
  void ApsStartupStatsFill();
  void ApsRestoreHeldOis();
  void ApsEndStopFirstCommand(uint32_t n);
  void ApsEndStopDecide(uint32_t n);
  void ApsServoControl(eLCAbsolutePositionSystemMode mode, int32_t z, bool checkFinished,
                       int32_t openLoop, int* drive, int* dac, int32_t* clamped);
  void ApsTemperatureUpdate();
  void ApsServoLogSecondTarget(eLCAbsolutePositionSystemMode mode);
  void ApsServoLog(eLCAbsolutePositionSystemMode mode, uint64_t ispTime, int drive, int dac,
                   int32_t clamped);
  void ApsSwitchToBackup();
  void ApsBackupBump();
  void ApsInstabilityDetected();
  void ApsInnerLoopGainUpdate(int32_t gain);
  void ApsInnerLoopPost(eApsInnerLoopEvent event);
  bool ApsClosedLoopPossible();
  /// The sensors' linear range in the saturation check, from the host's margins.
  int32_t ApsSaturationLower() const { return apsStartupCheck.lowerMargin - 2046; }
  int32_t ApsSaturationUpper() const { return 2046 - apsStartupCheck.upperMargin; }

  // ======================================================================================
  // State. The loops' own parts read and write these directly; each group says who owns it.

  // The frame's, set at construction.
  int debugLevel = 0;
  _sLensCtrlDrvEventHandler* eventHandler;
  CAutoFocusDevice* focusDevice;
  COisDevice* oisDevice;
  CImageSensor* imageSensor;
  vrm::sFSM* context;  // the capture side's state machine, read only for its state
  uint32_t channel;
  CApsModelDrv* apsModel = nullptr;  // with a focus position sensor
  COisModelDrv* oisModel = nullptr;  // with a stabiliser
  eLensDeviceClass deviceClass = kLensDeviceNone;
  Semaphores semaphores;

  // Reads in flight and the ticks that found one still outstanding.
  uint32_t oisReadPending = 0;
  uint32_t apsReadPending = 0;
  uint16_t oisReadMisses = 0;
  uint16_t apsReadMisses = 0;

  // Thermal shutdown.
  uint32_t safeModeCount = 0;  // shutdowns handled since the last start
  uint8_t tsdEvent = 0;        // reported once in the host metadata
  uint8_t forcedTsd = 0;       // the next combined sample behaves as a shutdown
  uint8_t tsdDebug = 0;
  uint8_t tsdPreviousSeen = 0;
  sAFTSDDetectionVar tsdRecord{};

  float lensTemperature = 25.0f;  // °C, from the image sensor
  uint8_t lensTemperatureValid = 0;
  sLCOISPosition adjacentLensPosition{};
  uint64_t motionSampleCount = 0;
  uint8_t lastMotionRateBit = 0;
  uint8_t lastFeedForward = 0;
  uint32_t powerRegOffset = 0;
  uint8_t closedToOpenLoopMapping = 0;
  uint8_t factoryAfSync = 0;
  int16_t lastOisDrive[2] = {};
  int16_t lastFocusDrive = 0;
  int16_t lastOpenLoopDrive = 0;

  // AF test scripts: loaded from the host command task under the lock, run on the lens task.
  vrm::Resource scriptLock = 0;
  sAFTestScriptEntry* scriptStore = nullptr;  // new[]
  uint32_t scriptEntries = 0;
  uint32_t scriptRunning = 0;
  uint32_t scriptPosition = 0;

  // Metadata and statistics: enables, log words and the buffers, allocated zeroed with the driver.
  uint8_t apsMetaDataEnable = 0;
  uint8_t apsReducedMetaDataEnable = 0;
  uint8_t oisMetaDataEnable = 0;
  uint8_t statsMetaDataEnable = 0;
  uint8_t metaLogCollect = 0;
  uint8_t frameClosed = 0;
  uint32_t oisLogWord = 0;
  uint32_t oisSampleTotal = 0;
  uint32_t apsLogWord = 0;
  uint32_t apsSampleTotal = 0;
  uint8_t* apsSampleRing = nullptr;          // 510 x 120 bytes behind a 4-byte header
  uint8_t* oisSampleRing = nullptr;          // 510 OIS and 110 motion samples with companions
  uint8_t* apsReducedSampleRing = nullptr;   // 510 x 12 bytes
  uint8_t* apsStatistics = nullptr;          // 44 bytes
  uint8_t* oisStatistics = nullptr;          // 100 bytes
  uint8_t* orientationStatistics = nullptr;  // 32 bytes
  // The driver's image of the frame description: only its own fields are written.
  sCIspMetaDataSharedInput* lensFields = nullptr;
  sLensCalibrationBuffers* calibrationBuffers = nullptr;

  // --- The focus loop's state -----------------------------------------------------------
  sApsCalData* apsCalData = nullptr;  // the module's calibration, allocated with the driver
  uint8_t apsDefaultControllerUsable = 0;
  uint8_t apsCalSpecial = 0;      // the calibration opens with the bytes 25, 17
  int16_t apsStopValues[4] = {};  // the device's readings at its end stops
  eLCAbsolutePositionSystemMode apsMode = kApsModeOff;
  eLCAbsolutePositionSystemMode apsRequestedMode = kApsModeOff;
  int32_t apsTarget = 0;
  int32_t apsSecondTarget = 0;  // what the open-loop modes 6 and 7 follow
  int32_t apsDistance = 25600;
  int32_t apsOutputDisturbance = 0;
  int32_t apsInputDisturbance = 0;
  int32_t apsMeasured = 0;
  int32_t apsOpticalPosition = 0;
  int32_t apsObjectDistance = 0;
  int32_t apsOpenLoopPosition = 0;
  int32_t apsDeviceZ = 0;
  int16_t apsW = 0;
  int16_t apsE = 0;
  int16_t apsRawActuator = 0;
  int32_t apsFilteredError = 0;
  int32_t apsDriveDelta = 0;
  uint64_t apsSampleCounter = 0;
  float apsLensTemperature = 25.0f;
  float apsFilteredTemperature = -1000.0f;  // below -100: not yet filtered
  uint8_t apsExternalTemperature = 0;
  int32_t apsReference = 0;
  int32_t apsDacBase = 0;
  int32_t apsReferenceTarget = 0;
  uint8_t apsPositionSetFlag = 0;
  float apsOffsetThreshold = 40.0f;          // how far the end stop may lie from its calibration
  sApsOffsetEstimator apsOffsetEstimator{};  // the host set the target since the start
  int32_t apsStartupCountdown = 0;
  uint8_t apsRestartRequest = 0;
  uint8_t apsInnerLoopMode = 0;
  uint8_t apsFeedForward = 0;
  uint8_t apsUseModelInMode6 = 0;
  uint8_t apsEndStopSearchRequested = 0;
  uint8_t apsEndStopSearchRunning = 0;
  uint8_t apsEndStopSearchDone = 0;
  uint8_t apsSaturationCheckRequested = 0;
  uint8_t apsSaturationCheckRunning = 0;
  uint8_t apsSaturationCheckDone = 0;
  uint8_t apsHardSaturation = 0;
  uint8_t apsSaturationCheckLogging = 0;
  uint32_t apsSaturationCount = 0;
  int16_t apsSaturationExtremes[4] = {};  // min E, max E, min W, max W
  uint32_t apsSearchSample = 0;
  float apsSearchLowestVariance = 1000.0f;
  float apsSearchMeanZ = 0.0f;
  float apsSearchGravityZ[2] = {};
  sApsEndStopSearch apsSearch{};
  uint8_t apsArcDisable = 0;   // from the calibration: the search runs without ringing control
  float apsSearchStep = 5.0f;  // 1200.0 with the calibration's large-step flag
  int8_t apsDirection = -1;    // +1 with the calibration's direction flag  // the smallest and
                               // largest gravity z during the search
  uint32_t apsStatus = 0;
  sLCApsStartupCalStats apsStartupStats{};
  sLCApsOffsetEstCal apsOffsetEstCal{};
  vrm::sFSM* apsInnerLoopFsm = nullptr;
  uint16_t apsSettleCounter = 0;
  float apsInnerLoopGain = 0.0f;
  uint8_t apsGainOverride = 0;
  int32_t apsGainOverrideValue = 0;
  int16_t apsManualRaw = 0;
  sInnerLoopParams apsInnerLoopParams{};
  uint32_t apsControlArchitecture = 0;
  int32_t apsOpticalOffsetManual = 0;
  uint64_t apsLastSampleTime = 0;  // cleared by Suspend so that the loop sees a restart
  uint64_t oisLastSampleTime = 0;
  uint32_t apsServoVerbose = 0;
  uint32_t apsStartupVerbose = 0;
  uint32_t apsStabilityVerbose = 0;
  // Per-frame sums, read and cleared at the frame's close.
  sLensAccumulator apsFrameMeasured{};
  sLensAccumulator apsFrameError{};
  sLensAccumulator apsFramePosition{};
  float apsFrameSums[10] = {};  // optical, distance, open loop, second Z, EFL, temperature, DDF,
                                // W, E, |coil current|
  float apsFrameLargestError = 0.0f;

  // Run modes, offset correction and the stability monitor.
  uint8_t apsForcedBackup = 0;
  uint8_t apsOffsetBackup = 0;
  uint8_t apsAutomaticEntry = 0;
  uint8_t apsOffsetCalculation = 0;
  uint8_t apsOffsetCorrection = 0;
  eLCAPSOffsetCorrScheme apsOffsetScheme = 0;
  uint8_t apsModeSwitchEnable = 0;  // the stability monitor may switch to the backup
  // The stabiliser is held centred for the end-stop search: while it is, its mode changes only
  // the mode to restore, and a host position only the flag to restore.
  eLCOpticalImageStabilizationMode apsSavedOisMode = OisModeOff;
  uint8_t apsSavedOisFlag = 0;
  uint8_t apsOisHeld = 0;
  int32_t apsBackupBump = 0;
  int32_t stabilityLastTarget = 0;
  int32_t stabilityStep = 0;
  uint32_t stabilitySamples = 0;
  uint16_t stabilityWindowIndex = 0;
  sApsStabilityWindow stabilityError{};     // (target - z) / 256
  sApsStabilityWindow stabilityOpenLoop{};  // open-loop position / 256
  float stabilityTrackingStart = 0.0f;      // the tracking error when the target last stepped
  float stabilityErrorMaximum = 0.0f;
  float stabilityErrorMinimum = 0.0f;
  float stabilityPeakToPeak = 0.0f;
  uint8_t stabilityUnstableNow = 0;
  uint8_t stabilityInstability = 0;
  sApsInstabilityMarks stabilityMarks{};
  uint32_t stabilityConfirmed = 0;
  uint32_t stabilityShockHoldOff = 0;
  uint32_t stabilityLogging = 0;
  // Motion statistics of the frame; the end-stop search reads the latest values.
  sLensAccumulator motionAcceleration{};
  sLensAccumulator motionRotation{};
  float motionGravitySums[3] = {};
  float motionLatestAcceleration = 0.0f;
  float motionLargestAcceleration = 0.0f;
  float motionLatestRotation = 0.0f;
  float motionLargestRotation = 0.0f;
  float motionLatestGravityZ = 0.0f;
  // Decoded from the host's recalibration record.
  sApsRecalibration recalibration{};
  sLCApsFieldCalibration fieldCalibration{};  // the last one the host set
  sApsStartupCheckParams apsStartupCheck{};
  // The motion history's index up to which the calibrations' motion check has looked.
  uint64_t motionCheckIndex = 0;

  // --- The stabilisation loop's state -----------------------------------------------------
  eLCOpticalImageStabilizationMode oisMode = OisModeOff;
  eLCOpticalImageStabilizationMode oisLoopMode = OisModeOff;  // the copy that the loop reads
  eLCOpticalImageStabilizationMode oisSavedMode = OisModeOff;
  eLCOpticalImageStabilizationBoostMode oisBoostMode = OisBoostOff;
  int32_t oisTarget[2] = {};
  int32_t oisRequestedTarget[2] = {};
  int32_t oisPosition[2] = {};
  uint16_t oisRawSample[4] = {};  // Hall 1, Hall 2, actuator 1, actuator 2
  int32_t oisGravityOffset[2] = {};
  int32_t oisGravityOffsetEstimate[2] = {};
  double oisEstimatorInputs[2][4] = {};
  double oisEstimatorOutputs[2][3] = {};
  int32_t oisPreviewTarget[2] = {};
  int32_t oisLastStillTarget[2] = {};
  int32_t oisPreviewOffset[2] = {};
  uint8_t oisResumePreview = 0;
  int32_t oisSaturationFeedback[2] = {};
  int32_t oisOutputDisturbance[2] = {};
  int32_t oisInputDisturbance[2] = {};
  uint8_t oisHostPosition = 0;
  // A temporary switch to a still mode: armed by OisModeSwitchEnter, ended at the frame after the
  // one that carries the mode-switch mark.
  uint8_t oisModeSwitchExitPending = 0;
  uint8_t oisModeSwitchArmed = 0;
  uint8_t oisModeSwitchSettle = 0;  // reported as status bit 0x10 until the settle alarm
  uint8_t oisExtendedStroke = 1;
  uint8_t oisEsDetection = 0;
  uint8_t oisEsBufferEnable = 0;
  uint8_t oisEsdRecovery = 0;
  sLCDynamicEsBuffer oisEsBuffer{};
  int32_t oisContactStopBuffer = 0;
  int32_t oisActivePreviewLimit = 12800;  // 50 µm
  sLCCameraAlignmentCalInfo oisAlignment{};
  uint32_t oisAlignmentEnable = 0;
  _sQuaternion oisStillReference = kQuaternionIdentity;
  _sQuaternion oisDegradedReference = kQuaternionIdentity;
  _sQuaternion oisDegradedPrevious = kQuaternionIdentity;
  _sQuaternion oisVideoState = kQuaternionIdentity;
  _sQuaternion oisVideoOutput = kQuaternionIdentity;
  ABWC_WorkerStruct* oisBandwidthWorkers = nullptr;  // three, one per axis
  uint64_t oisLastMotionTime = 0;
  uint64_t oisLastMotionStamp = 0;
  uint8_t oisMotionLost = 0;  // the watchdog fired; the next sample restarts the references
  uint32_t oisMotionTimeouts = 0;
  uint8_t oisSafeState = 0;
  // The device refused the module's stabilisation calibration, so its readings are no position:
  // only off and the host's raw drive are run, and no loop drives the lens.
  uint8_t oisCalibrationRefused = 0;
  sOisSafeModeParams oisSafeMode{0.99f, 0, {}, {}};
  uint8_t oisRecentreRequest = 0;
  uint8_t oisForceDegraded = 0;
  sOisSettlingAxis oisSettling[2] = {{15, -1, 0, 0, 0, 0}, {15, -1, 0, 0, 0, 0}};
  uint32_t oisSettlingSamples = 0;
  uint8_t oisSettlingEnable = 0;
  uint8_t oisSettlingDone = 0;
  uint32_t oisSettlingResults = 0;
  sOisSettlingStat oisSettlingStats[6] = {};  // settle, step, final; X then Y each
  uint64_t oisStatSamples = 0;
  float oisStatSums[8] = {};  // x, y, r, x², y², r², t - r, (t - r)²
  float oisStatLargestR = 0.0f;
  float oisStatSmallestR = 0.0f;
  float oisStatLargestError = 0.0f;
  float oisStatNearestStop = 0.0f;
  float oisStatCoilCurrent = 0.0f;
  uint32_t oisStatBins[6] = {};
  uint32_t oisErrorSums[2] = {};
  uint32_t oisControlSteps = 0;
  uint32_t oisVerbose = 0;
  vrm::sFSM* oisInnerLoopFsm = nullptr;
  uint16_t oisInnerLoopTicks = 0;
  uint32_t oisSampleState = 0;  // 1 read outstanding, 2 sample consumed
  vrm::Timer oisSettleAlarm = 0;
  DegradedOISMode* oisDegraded = nullptr;
  uint8_t oisStatusSecond = 0;
};

}  // namespace irisk
