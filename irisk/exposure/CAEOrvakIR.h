// The exposure filter of the infrared camera, which works with the depth projector. It runs the
// infrared exposure engine on every lit or unlit frame, and a second state machine, the Qelt
// machine, that sequences the projector, the sensor's streaming and the bracketed captures of the
// face-identification flows: authentication (with a coaching variant), enrollment and attention.
//
// The filter requests a strobe type for the next frames by storing it in the engine's `aeMode`;
// the capture side turns it into a projector mode. It tells the capture side the capture-start
// settings, the Drusa session state and pauses and resumes of streaming in data messages on the
// channel's output pipe. A kernel timer times the projector's off periods and signals the
// filter's task through a semaphore.
//
// Everything runs on the filter's task but CaptureStartInit, which the controller calls at a
// channel start, before frames flow.
#pragma once

#include <cstdint>

#include "irisk/exposure/CAEOrvak.h"
#include "irisk/exposure/ae_ir_results.h"
#include "irisk/records/ae_bracketing.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CAEAFEIR;
class CMotionCaptureBase;
struct CAEOrvakIRActions;

class CAEOrvakIR : public CAEOrvak {
 public:
  enum eQeltState : int {
    NonQelt = 0,
    MatchFDAE = 1,
    MatchProjectorOn = 2,
    MatchProjectorOff = 3,
    MatchGMC = 4,
    MatchBioMetricDoublet = 5,
    MatchBioMetricGMCDoublet = 6,
    MatchBioMetricCaptured = 7,
    MatchBioMetricRetry = 8,
    MatchBioMetricDone = 9,
    Secret = 10,
    MatchSecretPending = 11,
    EnrollFDAE = 13,
    EnrollProjectorOn = 14,
    EnrollProjectorOff = 15,
    EnrollGMC = 16,
    EnrollBioMetricDoublet = 17,
    EnrollBioMetricGMCDoublet = 18,
    EnrollBioMetricCaptured = 19,
    AttentionFDAE = 20,
    AttentionProjectorOn = 21,
    AttentionProjectorOff = 22,
  };

  enum eQeltEvent : int {
    EvStartAuthentication = 0,
    EvStartEnrollment = 1,
    EvStartAttention = 2,
    EvStop = 3,
    EvLitFrame = 4,
    EvProjectorOnOver = 5,
    EvFaceFound = 6,
    EvTimer = 7,
    EvGMCCaptureDone = 9,
    EvGMCDoneNotification = 10,
    EvBioCaptureDone = 11,
    EvSecretCaptureDone = 12,
    EvGMCDoubletReady = 13,
    EvGMCDoubletWithBio = 14,
    EvBioCaptureRequested = 15,
    EvSecretCaptureRequested = 16,
    EvProjectorOnLockAE = 17,
  };

  /// The strobe types that the filter requests.
  enum eStrobeType : uint32_t {
    kStrobeNone = 0,
    kStrobeAfterFlow = 2,
    kStrobeLit = 3,
    kStrobeProjector4 = 4,
    kStrobeRepeat = 5,
    kStrobeProjector6 = 6,
    kStrobeProjector7 = 7,
    kStrobeLocked = 8,
  };

  static const vrm::sCFSMElem qeltFSMDefinition[];
  /// The projector-off waits (ms) by step, the number of waits at each step, and the wait after a
  /// biometric capture.
  static constexpr uint32_t kProjectorTiming[13] = {100, 250, 400, 800, 800, 5, 6,
                                                    7,   7,   1,   0,   0,   0};

  CAEOrvakIR(const char* name, vrm::CObject* parent, int priority, uint64_t channel,
             eAEMultiChUseCase useCase);
  ~CAEOrvakIR() override;

  void Info() const override;
  void CaptureStartInit(uint64_t channel, uint32_t projectorTime) override;
  /// The motion-capture filter that the Drusa commands go to; null while the image has none.
  void MotionCaptureSet(CMotionCaptureBase* filter) { motionCapture_ = filter; }

  static bool BioMetricAllowed(int state);
  /// The name of a flow's mode as the filter logs it.
  static const char* QeltModeName(int32_t mode);
  void GMCDoneNotification();
  int QeltState() const;
  int32_t QeltMode() const { return qeltMode_; }
  CAEAFEIR* Engine() const;
  uint32_t ProjectorOffStep() const { return projectorOffStep_; }
  bool CapturePending() const { return capturePending_ != 0; }

 protected:
  void Stopped() override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;
  int SignalProcessor(vrm::Semaphore signal) override;
  bool RunProcess(uint64_t channel, const sMetaData* meta, bool ignoreLock, bool forceSkip,
                  uint32_t stillType) override;
  void ProcessRepeatSequence(uint64_t channel, sMetaData* meta, sCIspMetaDataSharedAE* hostAE,
                             sCIspMetaDataShared* host) override;
  /// The faces come on their own input.
  void ProcessFDInput(uint64_t /*channel*/, sMetaData* /*meta*/) override {}
  bool RequestOutputBuffer(uint64_t channel) override;
  void CounterReset(sCAERec* rec) override;
  void PostExposureControlProcess(uint64_t channel, sMetaData* meta, sCIspMetaDataShared* host,
                                  bool skipped) override;
  void PreExposureControlProcess(uint64_t channel, sAEMetaData* ae) override;

  /// Starts the stored capture, as `mode` (100: the GMC doublet).
  virtual void BracketingCaptureStart(uint64_t channel, uint32_t mode);
  /// The face of the frame's host metadata in `buffer`.
  virtual void ProcessFDInput(uint64_t channel, vrm::CBuffer* buffer);

 private:
  friend struct CAEOrvakIRActions;

  int CmdBracketingParamsSet(uint64_t channel, void* record);
  int CmdQeltStart(uint64_t channel, void* record);
  int CmdQeltStop(uint64_t channel, void* record);
  int CmdProjectorSequenceSet(uint64_t channel, void* record);
  static void RunQueuedIR(void* filter, uint64_t type, uint64_t length, void* record);

  void PostQelt(int event);
  void RequestStrobe(uint32_t type);
  void UpdateDrusaSessionState(uint64_t channel, uint32_t state, uint32_t value);
  /// The session state on, unless it is on already.
  void DrusaSessionOn(uint64_t channel);
  void StreamingControl(uint64_t channel, bool resume);
  void sendFDStatus(uint64_t channel, uint32_t status);
  void SendMisc(eAEIRMiscKind kind, int32_t value, uint32_t value2 = 0);
  void PostData(uint64_t channel, const uint32_t* words, unsigned count);
  void TimerStart(uint32_t milliseconds);
  void TimerStop();
  const char* QeltLabel() const;
  double Seconds(uint64_t timeCode) const;
  void PostQeltStateChecks(int state, bool lit, uint32_t litFrames);

  sAEProjectorRepeatSequenceParams repeatSequence_ = {};
  vrm::Timer timer_ = 0;
  vrm::sFSM* qelt_ = nullptr;
  uint32_t gmcMask_ = 0;
  uint64_t lastBracketingCommandTime_ = 0;
  uint32_t projectorTiming_[13] = {};
  vrm::Semaphore semaphore_ = 0;  // the timer's: the task's one extra signal
  uint32_t litFrames_ = 0;
  uint32_t projectorOffRepeat_ = 0;
  uint32_t unlitFrames_ = 0;
  uint32_t projectorOffStep_ = 0;
  uint8_t projectorAE_ = 0;
  uint8_t capturePending_ = 0;
  uint8_t bioCaptureRequested_ = 0;
  uint8_t secretCaptureRequested_ = 0;
  uint32_t lastLitIntegrationUs_ = 0;
  uint32_t coaching_ = 0;
  uint8_t coachingPattern7_ = 0;
  uint8_t gmcPassDone_ = 0;
  uint8_t retry_ = 0;
  int32_t qeltMode_ = -1;
  uint32_t startValue_ = 0;
  sAEBracketingParams pendingParams_ = {};
  uint8_t drusaOn_ = 0;
  uint64_t channel_;
  CMotionCaptureBase* motionCapture_ = nullptr;
};

}  // namespace irisk
