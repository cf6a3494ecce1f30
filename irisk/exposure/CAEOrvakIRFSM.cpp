// The infrared exposure filter's Qelt machine: the face-identification flows as a table, and its
// actions. An enter action does its work only when the state is entered from another state.
//
// Each flow begins by finding a face with the flood illuminator (the FDAE states), then lets the
// projector light the face for a while and rests it for a growing time (projector on and off),
// captures the GMC frame, and finally the biometric doublets (and, in authentication, the secret
// capture) that the host asked for.

#include <algorithm>

#include "irisk/exposure/CAEAFEIR.h"
#include "irisk/exposure/CAEOrvakIR.h"
#include "vrm/log/report.h"

namespace irisk {

struct CAEOrvakIRActions {
  using F = CAEOrvakIR;
  static sCAERec& R(void* context) { return *static_cast<sCAERec*>(context); }
  static CAEOrvakIR& Of(void* context) { return *static_cast<CAEOrvakIR*>(R(context).owner); }
  static uint64_t Channel(void* context) { return R(context).channel; }

  static int FSMEnterNonQelt(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    f.Engine()->ResetQeltAEParams();
    f.litFrames_ = 0;
    f.unlitFrames_ = 0;
    f.projectorOffRepeat_ = 0;
    f.projectorOffStep_ = 0;
    f.gmcMask_ = 0;
    f.projectorAE_ = 0;
    f.gmcPassDone_ = 0;
    f.qeltMode_ = -1;
    f.SendMisc(kAEIRMiscQelt, -1, f.startValue_);
    f.RequestStrobe(F::kStrobeAfterFlow);
    return 0;
  }

  static int FSMEnterFDAE(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    f.Engine()->ResetQeltAEParams();
    f.litFrames_ = 0;
    f.unlitFrames_ = 0;
    f.projectorAE_ = 1;
    f.capturePending_ = 0;
    f.bioCaptureRequested_ = 0;
    f.secretCaptureRequested_ = 0;
    f.sendFDStatus(Channel(context), kQeltFaceSearching);
    f.RequestStrobe(F::kStrobeLit);
    return 0;
  }

  static int FSMEnterFDAEProjectorOn(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    uint32_t type = F::kStrobeLit;
    if (f.coaching_ != 0) {
      type = F::kStrobeProjector6;
      if (f.coachingPattern7_ != 0 && f.projectorOffRepeat_ >= 1) {
        type = F::kStrobeProjector7;
        f.coachingPattern7_ = 0;
      }
    }
    f.RequestStrobe(type);
    return 0;
  }

  static int FSMFDAEProjectorOnTimeOut(void* context) {
    CAEOrvakIR& f = Of(context);
    constexpr uint32_t kLastStep = 4;
    constexpr unsigned kWaitCounts = 5;  // the table's counts follow its five waits
    f.projectorOffStep_ = std::min(f.projectorOffStep_, kLastStep);
    ++f.projectorOffRepeat_;
    if (f.projectorOffRepeat_ >= f.projectorTiming_[kWaitCounts + f.projectorOffStep_]) {
      f.projectorOffRepeat_ = 0;
      f.projectorOffStep_ = std::min(f.projectorOffStep_ + 1, kLastStep);
    }
    f.RequestStrobe(R(context).operationMode == F::kStrobeLit ? F::kStrobeLit
                                                              : F::kStrobeProjector4);
    f.StreamingControl(Channel(context), false);
    f.TimerStart(f.projectorTiming_[f.projectorOffStep_]);
    return 0;
  }

  /// What the two GMC states do first.
  static void EnterGMC(void* context, bool match) {
    CAEOrvakIR& f = Of(context);
    f.sendFDStatus(Channel(context), kQeltFaceFound);
    f.Engine()->StoreQeltAEParams(f.projectorAE_ != 0);
    f.TimerStop();
    if (match) {
      f.projectorOffStep_ = 0;
    }
    f.StreamingControl(Channel(context), true);
  }

  static void GMCFrameCapture(void* context) {
    CAEOrvakIR& f = Of(context);
    sCAERec& r = R(context);
    VRM_ERROR_AT(f.DbgLevel(), "%s: Match flow enter GMC without biocapture. Should not happen.\n",
                 f.Name());
    r.bkt.legacy.mode = kAEBracketingGMC;
    r.bkt.legacy.count = 1;
    r.bkt.legacy.multiCamera = 0;
    r.bkt.legacy.flag = 0;
    r.bkt.mode = kAEBracketingGMC;
    f.DrusaSessionOn(r.channel);
    vrm::CFSM::PostCallback(r.pFSM, CAEOrvak::EvBracketingStart);
    f.gmcMask_ = 0;
  }

  static int FSMEnterGMCEnrollment(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    EnterGMC(context, false);
    if (f.gmcPassDone_ != 0) {
      f.PostQelt(F::EvGMCDoubletReady);
      return 0;
    }
    f.gmcPassDone_ = 1;
    if (f.bioCaptureRequested_ != 0) {
      f.PostQelt(F::EvGMCDoubletWithBio);
    } else {
      GMCFrameCapture(context);
    }
    return 0;
  }

  static int FSMEnterGMC(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    EnterGMC(context, true);
    if (f.bioCaptureRequested_ == 0) {
      GMCFrameCapture(context);
    } else if (f.gmcPassDone_ != 0) {
      f.PostQelt(F::EvGMCDoubletReady);
    } else if (f.retry_ != 0) {
      f.gmcPassDone_ = 1;
      f.PostQelt(F::EvGMCDoubletWithBio);
    } else {
      f.PostQelt(F::EvGMCDoubletReady);
    }
    return 0;
  }

  static void GMCMark(void* context, uint32_t bit) {
    CAEOrvakIR& f = Of(context);
    f.gmcMask_ |= bit;
    if (f.gmcMask_ == 3) {
      f.PostQelt(F::EvGMCDoubletReady);
    }
  }
  static int FSMGMCCaptureDone(void* context) {
    GMCMark(context, 2);
    return 0;
  }
  static int FSMGMCDone(void* context) {
    GMCMark(context, 1);
    return 0;
  }

  static int FSMSimpleIRTimeOut(void* context) {
    CAEOrvakIR& f = Of(context);
    constexpr unsigned kSimpleWait = 2;  // the third wait of the table, 400 ms
    f.RequestStrobe(F::kStrobeProjector4);
    f.TimerStart(f.projectorTiming_[kSimpleWait]);
    return 0;
  }

  static int FSMSimpleIRTimeOutDone(void* context) {
    CAEOrvakIR& f = Of(context);
    f.RequestStrobe(f.projectorAE_ != 0 ? F::kStrobeLit : F::kStrobeNone);
    return 0;
  }

  static int FSMEnterBioMetricDoublet(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    if (f.capturePending_ == 0) {
      f.RequestStrobe(f.projectorAE_ != 0 ? F::kStrobeLit : F::kStrobeNone);
    }
    f.BracketingCaptureStart(Channel(context), f.pendingParams_.mode);
    return 0;
  }

  static int FSMEnterBioMetricGMCDoublet(void* context, int repeat) {
    if (repeat == 0) {
      Of(context).BracketingCaptureStart(Channel(context), kAEBracketingGMCDoublet);
    }
    return 0;
  }

  static int FSMBioMetricCaptured(void* context) {
    CAEOrvakIR& f = Of(context);
    constexpr unsigned kAfterCapture = 11;
    f.RequestStrobe(F::kStrobeProjector4);
    f.TimerStart(f.projectorTiming_[kAfterCapture]);
    return 0;
  }

  static int FSMEnterBioMetricDone(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    if (f.secretCaptureRequested_ != 0) {
      f.PostQelt(F::EvSecretCaptureRequested);
    } else if (f.bioCaptureRequested_ != 0) {
      f.PostQelt(F::EvBioCaptureRequested);
    }
    return 0;
  }

  static int FSMEnterSecret(void* context, int repeat) {
    if (repeat != 0) {
      return 0;
    }
    CAEOrvakIR& f = Of(context);
    f.DrusaSessionOn(Channel(context));
    f.BracketingCaptureStart(Channel(context), f.pendingParams_.mode);
    return 0;
  }

  static int FSMSecretCaptured(void* context) {
    Of(context).RequestStrobe(F::kStrobeAfterFlow);
    return 0;
  }

  static int FSMSetFDFound(void* context) {
    Of(context).sendFDStatus(Channel(context), kQeltFaceFound);
    return 0;
  }

  static int FSMFDAEProjectorOnLocked(void* context) {
    Of(context).RequestStrobe(F::kStrobeLocked);
    return 0;
  }
};

using A = CAEOrvakIRActions;

const vrm::sCFSMElem CAEOrvakIR::qeltFSMDefinition[] = {
    vrm::FSMBegin("QELTFSM"),
    vrm::FSMState(NonQelt, "NonQelt", &A::FSMEnterNonQelt),
    vrm::FSMTransition(EvStartAuthentication, "auth", MatchFDAE, "MatchFDAE"),
    vrm::FSMTransition(EvStartEnrollment, "enroll", EnrollFDAE, "EnrollFDAE"),
    vrm::FSMTransition(EvStartAttention, "attention", AttentionFDAE, "AttentionFDAE"),

    vrm::FSMState(EnrollFDAE, "EnrollFDAE", &A::FSMEnterFDAE),
    vrm::FSMTransition(EvLitFrame, "lit", EnrollProjectorOn, "EnrollProjectorOn"),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", EnrollGMC, "EnrollGMC"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(EnrollProjectorOn, "EnrollProjectorOn", &A::FSMEnterFDAEProjectorOn),
    vrm::FSMTransition(EvProjectorOnOver, "over", EnrollProjectorOff, "EnrollProjectorOff",
                       &A::FSMFDAEProjectorOnTimeOut),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", EnrollGMC, "EnrollGMC"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(EnrollProjectorOff, "EnrollProjectorOff"),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", EnrollGMC, "EnrollGMC"),
    vrm::FSMTransition(EvTimer, "timer", EnrollProjectorOn, "EnrollProjectorOn"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(EnrollGMC, "EnrollGMC", &A::FSMEnterGMCEnrollment),
    vrm::FSMTransition(EvGMCCaptureDone, "gmcframe", EnrollGMC, "EnrollGMC", &A::FSMGMCCaptureDone),
    vrm::FSMTransition(EvGMCDoneNotification, "gmcdone", EnrollGMC, "EnrollGMC", &A::FSMGMCDone),
    vrm::FSMTransition(EvGMCDoubletReady, "doublet", EnrollBioMetricDoublet,
                       "EnrollBioMetricDoublet"),
    vrm::FSMTransition(EvProjectorOnOver, "over", EnrollGMC, "EnrollGMC", &A::FSMSimpleIRTimeOut),
    vrm::FSMTransition(EvTimer, "timer", EnrollGMC, "EnrollGMC", &A::FSMSimpleIRTimeOutDone),
    vrm::FSMTransition(EvGMCDoubletWithBio, "gmcdoublet", EnrollBioMetricGMCDoublet,
                       "EnrollBioMetricGMCDoublet"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(EnrollBioMetricDoublet, "EnrollBioMetricDoublet", &A::FSMEnterBioMetricDoublet),
    vrm::FSMTransition(EvBioCaptureDone, "captured", EnrollBioMetricCaptured,
                       "EnrollBioMetricCaptured", &A::FSMBioMetricCaptured),
    vrm::FSMTransition(EvProjectorOnOver, "over", EnrollBioMetricDoublet, "EnrollBioMetricDoublet",
                       &A::FSMSimpleIRTimeOut),
    vrm::FSMTransition(EvTimer, "timer", EnrollBioMetricDoublet, "EnrollBioMetricDoublet",
                       &A::FSMSimpleIRTimeOutDone),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(EnrollBioMetricGMCDoublet, "EnrollBioMetricGMCDoublet",
                  &A::FSMEnterBioMetricGMCDoublet),
    vrm::FSMTransition(EvBioCaptureDone, "captured", EnrollBioMetricCaptured,
                       "EnrollBioMetricCaptured", &A::FSMBioMetricCaptured),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(EnrollBioMetricCaptured, "EnrollBioMetricCaptured"),
    vrm::FSMTransition(EvTimer, "timer", EnrollFDAE, "EnrollFDAE"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),

    vrm::FSMState(AttentionFDAE, "AttentionFDAE", &A::FSMEnterFDAE),
    vrm::FSMTransition(EvLitFrame, "lit", AttentionProjectorOn, "AttentionProjectorOn"),
    vrm::FSMTransition(EvFaceFound, "face", AttentionFDAE, "AttentionFDAE", &A::FSMSetFDFound),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(AttentionProjectorOn, "AttentionProjectorOn", &A::FSMEnterFDAEProjectorOn),
    vrm::FSMTransition(EvProjectorOnOver, "over", AttentionProjectorOff, "AttentionProjectorOff",
                       &A::FSMFDAEProjectorOnTimeOut),
    vrm::FSMTransition(EvFaceFound, "face", AttentionProjectorOn, "AttentionProjectorOn",
                       &A::FSMSetFDFound),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(AttentionProjectorOff, "AttentionProjectorOff"),
    vrm::FSMTransition(EvTimer, "timer", AttentionProjectorOn, "AttentionProjectorOn"),
    vrm::FSMTransition(EvFaceFound, "face", AttentionProjectorOff, "AttentionProjectorOff",
                       &A::FSMSetFDFound),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),

    vrm::FSMState(MatchFDAE, "MatchFDAE", &A::FSMEnterFDAE),
    vrm::FSMTransition(EvLitFrame, "lit", MatchProjectorOn, "MatchProjectorOn"),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", MatchGMC, "MatchGMC"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchProjectorOn, "MatchProjectorOn", &A::FSMEnterFDAEProjectorOn),
    vrm::FSMTransition(EvProjectorOnLockAE, "lock", MatchProjectorOn, "MatchProjectorOn",
                       &A::FSMFDAEProjectorOnLocked),
    vrm::FSMTransition(EvProjectorOnOver, "over", MatchProjectorOff, "MatchProjectorOff",
                       &A::FSMFDAEProjectorOnTimeOut),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", MatchGMC, "MatchGMC"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchProjectorOff, "MatchProjectorOff"),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", MatchGMC, "MatchGMC"),
    vrm::FSMTransition(EvTimer, "timer", MatchProjectorOn, "MatchProjectorOn"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchGMC, "MatchGMC", &A::FSMEnterGMC),
    vrm::FSMTransition(EvGMCCaptureDone, "gmcframe", MatchGMC, "MatchGMC", &A::FSMGMCCaptureDone),
    vrm::FSMTransition(EvGMCDoneNotification, "gmcdone", MatchGMC, "MatchGMC", &A::FSMGMCDone),
    vrm::FSMTransition(EvGMCDoubletReady, "doublet", MatchBioMetricDoublet,
                       "MatchBioMetricDoublet"),
    vrm::FSMTransition(EvGMCDoubletWithBio, "gmcdoublet", MatchBioMetricGMCDoublet,
                       "MatchBioMetricGMCDoublet"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchBioMetricDoublet, "MatchBioMetricDoublet", &A::FSMEnterBioMetricDoublet),
    vrm::FSMTransition(EvBioCaptureDone, "captured", MatchBioMetricCaptured,
                       "MatchBioMetricCaptured", &A::FSMBioMetricCaptured),
    vrm::FSMTransition(EvProjectorOnOver, "over", MatchBioMetricDoublet, "MatchBioMetricDoublet",
                       &A::FSMSimpleIRTimeOut),
    vrm::FSMTransition(EvTimer, "timer", MatchBioMetricDoublet, "MatchBioMetricDoublet",
                       &A::FSMSimpleIRTimeOutDone),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchBioMetricGMCDoublet, "MatchBioMetricGMCDoublet",
                  &A::FSMEnterBioMetricGMCDoublet),
    vrm::FSMTransition(EvBioCaptureDone, "captured", MatchBioMetricCaptured,
                       "MatchBioMetricCaptured", &A::FSMBioMetricCaptured),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchBioMetricCaptured, "MatchBioMetricCaptured"),
    vrm::FSMTransition(EvTimer, "timer", MatchBioMetricDone, "MatchBioMetricDone"),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", MatchBioMetricRetry, "MatchBioMetricRetry"),
    vrm::FSMTransition(EvSecretCaptureRequested, "secret", MatchSecretPending,
                       "MatchSecretPending"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchBioMetricRetry, "MatchBioMetricRetry"),
    vrm::FSMTransition(EvTimer, "timer", MatchBioMetricDoublet, "MatchBioMetricDoublet"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchBioMetricDone, "MatchBioMetricDone", &A::FSMEnterBioMetricDone),
    vrm::FSMTransition(EvBioCaptureRequested, "bio", MatchBioMetricDoublet,
                       "MatchBioMetricDoublet"),
    vrm::FSMTransition(EvSecretCaptureRequested, "secret", Secret, "Secret"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(Secret, "Secret", &A::FSMEnterSecret),
    vrm::FSMTransition(EvSecretCaptureDone, "captured", NonQelt, "NonQelt", &A::FSMSecretCaptured),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMState(MatchSecretPending, "MatchSecretPending"),
    vrm::FSMTransition(EvTimer, "timer", Secret, "Secret"),
    vrm::FSMTransition(EvStop, "stop", NonQelt, "NonQelt"),
    vrm::FSMEnd(),
};

}  // namespace irisk
