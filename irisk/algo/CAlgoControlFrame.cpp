// Start of frame: whether a channel may take the frame at the head of its queue now (the
// multi-camera ordering), the per-frame state and tuning it prepares, and the processing state's
// enter action, which has the generation layer program the frame.
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_meta.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace algo_meta;

namespace {

constexpr uint8_t kTraceLevelOn = 200;
constexpr uint8_t kTraceLevelNegStats = 255;

/// Tags are 24 bits and wrap: a is older than b by their signed difference.
bool TagBefore(uint32_t a, uint32_t b) {
  // The left shift drops the bits above 24 and the right shift brings the sign back from bit 23.
  // For a = 0xFFFFFE and b = 2 the difference is -4, so a counts as older although its number is
  // larger.
  const int32_t difference = static_cast<int32_t>((a - b) << 8) >> 8;
  return difference < 0;
}

}  // namespace

// Slot 1 or slot 2 is enough by itself; slot 0 counts only while the channel's pyramidSwitch is
// on.
bool CAlgoControl::OkToGeneratePyramid(const sAlgoControlChDescr* descriptor,
                                       const sMetaData* metadata) const {
  const sMetaAlgoControl& a = metadata->algoControl;
  return a.slotReady[2] != 0 || a.slotReady[1] != 0 ||
         (a.slotReady[0] != 0 && descriptor->pyramidSwitch != 0);
}

void CAlgoControl::TraceLevelsSet(const sAlgoControlChDescr& d, bool stillCap, bool multiPass) {
  for (unsigned category = 0; category < kTraceLevels; ++category) {
    // Bit n of traceMask_ enables category n: with mask 5, categories 0 and 2 are on. Two
    // categories also need a still or multi-pass frame, and one that is off falls back to
    // DbgLevel().
    bool on = (traceMask_ >> category & 1) != 0;
    if (category == kTraceStillCap) {
      on = on && stillCap;
    } else if (category == kTraceMultiPass) {
      on = on && multiPass;
    }
    traceLevels_[category] = !on                          ? static_cast<uint8_t>(DbgLevel())
                             : category == kTraceNegStats ? kTraceLevelNegStats
                                                          : kTraceLevelOn;
  }
  static_cast<void>(d);
}

// Decides whether the channel may start its next frame. In synchronised mode a positive answer
// also records the channel as the last one to start, so the call moves the turn on and is not a
// mere query.
bool CAlgoControl::SyncDecision(sAlgoControlChDescr& d, sMetaData* m, bool still) {
  const uint64_t ch = d.channel;
  vrm::CMsgQueue* q = outGoingQ_[still ? 1 : 0];
  const uint32_t inSync = ChInSync(*m);
  if (inSync != 0 && syncEnabled_ != 0) {
    const uint8_t last = still ? lastSyncStillChannel_ : lastSyncVideoChannel_;
    const bool twoCamera = inSync < 3;
    const bool previewMaster = m->algo.previewMaster != 0;
    const uint32_t bit = 1u << ch;
    // 1: may start, 0: waits, -1: it waits unless the video queue has grown too long.
    int decision = -1;
    // The channel that started last normally waits for another camera. The exception is a preview
    // master not yet recorded in masterChannel_, that is, just after the master has changed.
    if (!still && ch == last) {
      decision = previewMaster && ch != masterChannel_ ? 1 : -1;
    } else if (still && !previewMaster && twoCamera) {
      // With at most two cameras in sync, the following camera's still waits until the master's
      // still was the last to start.
      decision = masterChannel_ == lastSyncStillChannel_ ? 1 : 0;
    } else if (still && !previewMaster && d.groupMember != 0) {
      // In a larger group the done mask replaces the simple turn: the follower starts when the
      // master's bit is set and its own is not. With master 0 and channel 1, mask 1 lets it start,
      // while masks 0 and 3 do not.
      decision = (stillDoneMask_ >> masterChannel_ & 1) != 0 && (stillDoneMask_ & bit) == 0 ? 1 : 0;
    } else if (still && previewMaster && d.groupMember != 0 && !twoCamera) {
      decision = (stillDoneMask_ & bit) == 0 ? 1 : -1;
    } else {
      decision = ch != last ? 1 : -1;
    }
    if (decision < 0) {
      decision = 0;
      // Six queued video frames override the wait, so a camera whose partner has gone quiet does
      // not stall for good. Stills have no such way out.
      if (!still && d.inQ->Count() >= 6) {
        VRM_LOG_WARNING("more than 5 frames are accumulated");
        decision = 1;
      }
    }
    // A frame waiting in the outgoing queue overrules everything decided above: the channel starts
    // if that frame is another camera's, and waits if it is its own or has no metadata.
    if (q->Count() != 0) {
      const sMetaData* head = EntryMeta(q->PeekByIndex(0));
      decision = head != nullptr && head->channel != ch ? 1 : 0;
    }
    if (decision == 0) {
      return false;
    }
    if (still) {
      const uint32_t mode = PassMode(*m);
      // In modes 2 and 4 the turn is not recorded here, so lastSyncStillChannel_ keeps its earlier
      // value.
      if (mode != kMultiPassMode2 && mode != kMultiPassMode4) {
        lastSyncStillChannel_ = static_cast<uint8_t>(ch);
      }
      // A camera that follows the master takes the master's matched white balance.
      if (m->algo.statsMaster == 0 && !previewMaster && masterChannel_ < channelCount_ &&
          descriptors_[masterChannel_].mpMode == kMultiPassMode2) {
        CAWBOrvak::SetStatsSlaveCameraAWBSetting(m, &descriptors_[masterChannel_].awbCopy);
      }
    } else {
      lastSyncVideoChannel_ = static_cast<uint8_t>(ch);
    }
    return true;
  }
  // Reached when synchronisation is off or the frame names no cameras in sync. A frame on hold
  // starts once it is released, or when more than 3 frames are queued.
  if (m->algo.holdUntilReleased != 0) {
    return m->algo.releasedFrame != 0 || d.inQ->Count() > 3;
  }
  // Without a hold, only channel 1 can be kept waiting, for as long as the outgoing queue still
  // has an entry.
  return !(ch == 1 && q->Count() != 0);
}

void CAlgoControl::StillQueueRecovery(sAlgoControlChDescr& d, bool still) {
  vrm::CMsgQueue* q = outGoingQ_[1];
  if (!still || d.channel != 1 || channelCount_ < 2 || q->Count() == 0) {
    return;
  }
  const uint32_t completed = descriptors_[0].lastStillSyncTag;
  const sMetaData* head = EntryMeta(q->PeekByIndex(0));
  // Takes the head of the still queue out when its tag is more than 10 behind the last still
  // completed on channel 0. With 100 completed, tag 89 is flushed and tag 90 stays. A completed
  // tag of 0 counts as none, and at most one entry is flushed per call.
  if (completed == 0 || head == nullptr || !TagBefore(SyncTag(*head), completed - 10)) {
    return;
  }
  sEntry* flushed = q->GetBuffRef();
  const uint64_t owner = head->channel < channelCount_ ? head->channel : d.channel;
  // The log reads head, which lies in the flushed entry, so it has to come before the entry is
  // handed on.
  VRM_ERROR("Flush outgoing Q: ch=%d, frame=%d, tag=%d,%d", static_cast<int>(owner),
            head->frameCount, SyncTag(*head), completed);
  OutputBufferToFlow(owner, flushed);
}

// False means that the frame cannot be processed now: the ordering holds it back, its multi-pass
// data is incomplete, or the arguments are bad. The method may run again for the same frame, so
// what it does before the ordering decision has to bear repeating.
bool CAlgoControl::StartOfFrameInit(uint64_t channel, sMetaData* m, bool still) {
  if (m == nullptr || channel >= channelCount_) {
    return false;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  const sMetaHistoryInfo& history = m->history;
  if (history.enqueuePresent != 0 && m->algo.previewMaster != 0) {
    const unsigned entries = std::min<unsigned>(history.enqueueCount, 4);
    for (unsigned i = 0; i < entries; ++i) {
      const sMetaEnqueueEntry& change = history.enqueueEntry[i];
      if (change.channel >= channelCount_) {
        continue;
      }
      sAlgoControlChDescr& named = descriptors_[change.channel];
      // The flag is set on a real change only. If the frame has to wait and comes through here
      // again, the stored value already matches and no second change is marked.
      if (named.cropChangeValue != change.slaveProcessingMode) {
        named.cropChanged = 1;
      }
      named.cropChangeValue = change.slaveProcessingMode;
    }
  }
  const bool start = SyncDecision(d, m, still);
  // Runs even when the frame has to wait, since flushing a stale head can be what lets a later
  // attempt through.
  StillQueueRecovery(d, still);
  if (!start) {
    return false;
  }
  const unsigned kind = still ? 1 : 0;
  d.multiStepActive = 0;
  // A pass mode takes precedence over a step mode; multiStepActive is set further down only if the
  // pass mode is 0.
  d.multiPassActive = PassMode(*m) != 0 ? 1 : 0;
  d.stillFrame = still ? 1 : 0;
  if (still) {
    d.dualRsclActive = 0;
    // A still uses the configured SBS only if its metadata selects it with 1; with another value
    // it is forced to 1. Video takes the configured value.
    d.sbsActive = m->algoControl.sbsSelect == 1 ? d.SBS : 1;
  } else {
    d.dualRsclActive = d.DualRscl;
    d.sbsActive = d.SBS;
  }
  d.bGenPyramid = m->algo.pyramid;
  d.flashStill = 0;
  d.gdc = d.tileGdcMaster != 0 ? d.tileGdc[kind][0] : 0;
  if (CProcWindowService::instance != nullptr) {
    CProcWindowService::instance->GdcCfgSet(static_cast<uint8_t>(channel), nullptr, m->frameCount,
                                            d.sbsActive != 0, d.sbsMode,
                                            d.gdc != 0 && d.bVIOReplay == 0, true);
  }
  d.gdc2 = d.tileGdc[kind][1];
  d.gdcStrengthFrame = d.GDCStrength[kind];
  // The bit is set here but not cleared again in this method, so it lasts beyond this frame;
  // StreamStopParamReset takes it off.
  if (m->algo.previewMaster == 0 && d.cropChangeValue != 0) {
    d.tfConfigBits |= 0x2;
  }
  if (m->flashFrame != 0 && m->algoControl.flashRequest != 0) {
    d.flashStill = m->algoControl.flashRequestValue == 1 ? 1 : 0;
    // A flash still of a camera that follows another takes the white balance kept for it.
    if (d.flashStill != 0 && d.secondaryAwbSwitch != 0 && m->algo.statsMaster == 0) {
      CAWBOrvak::SetStatsSlaveCameraAWBSetting(m, &d.awbCopy);
    }
  }
  // The kept white balance applies from the frame it was kept at onwards: with awbFrame 50, frame
  // 49 is left alone and frame 50 gets the copy. AdjustAWBForHR comes second because it has to
  // work on the copied values.
  if (m->wb.awbReflow != 0 && d.reflowSwitch == 0 && d.awbFrame != UINT32_MAX &&
      m->frameCount >= d.awbFrame) {
    AwbReflowCopy(*m, d.awbCopy);
    AdjustAWBForHR(channel, m);
  }
  WindowUpdate(d, m);
  // A following camera's flash frame takes the master's white balance after the steps above, so
  // this one prevails. The channel keeps a copy too, for its own later frames.
  if (m->flashFrame != 0 && MultiCameraBits(*m) && syncEnabled_ != 0 &&
      m->algo.previewMaster == 0 && m->algo.statsMaster == 0 &&
      (channel == 0 || channel == 1 || channel == 4) && masterChannel_ < channelCount_) {
    const sAlgoControlChDescr& master = descriptors_[masterChannel_];
    CAWBOrvak::SetStatsSlaveCameraAWBSetting(m, &master.awbCopy);
    m->wb.reflowFrame = master.awbFrame;
    std::memcpy(&d.awbCopy, &master.awbCopy, sizeof(d.awbCopy));
  }
  TraceLevelsSet(d, still || d.mpOnGoing != 0, d.mpOnGoing != 0 || d.msOnGoing != 0);
  if (still) {
    vrm::CLogger::Log(
        "Algo: frame=%d,ch=%ld,mp=%d,ms=%d,still=%d,prevMS=%d,statMS=%d,syncTag=%d,chInSync=%d,"
        "gdc=%d,skipDepth=%d\n",
        m->frameCount, static_cast<long>(channel), PassMode(*m), StepMode(*m), 1,
        m->algo.previewMaster, m->algo.statsMaster, SyncTag(*m), ChInSync(*m), d.gdc,
        m->algo.logSkipDepth);
    vrm::CLogger::Log(
        "Algo: frame=%d,ch=%ld,flash=%d,%d,hrOn=%d,brM=%d,PB=%d,BC=%d,SIFR=%d,genHue=%d,"
        "bNightMode=%d,bGenPyramid=%d\n",
        m->frameCount, static_cast<long>(channel), m->flashFrame, d.flashStill, m->algo.hrOn,
        m->algo.logBrM, m->algo.logPB, m->algo.logBC, m->sifrEnabled, m->algo.logGenHue,
        NightMode(*m) ? 1 : 0, d.bGenPyramid);
  }
  bool result = true;
  const uint32_t passMode = PassMode(*m);
  if (passMode == 0) {
    const uint32_t stepMode = StepMode(*m);
    if (stepMode != 0) {
      d.multiStepActive = 1;
      MultiStepInfoInit(d, stepMode < kMultiStepModes ? stepMode : 0, m->frameCount,
                        m->algo.logGenHue != 0);
    }
  } else {
    const uint32_t mode = passMode < kMultiPassModes ? passMode : 0;
    // The tag is passed on only for mode 2 on channel 1 or 4 and only if it is usable; UINT32_MAX
    // stands for no tag.
    const uint32_t tag =
        mode == kMultiPassMode2 && (channel == 1 || channel == 4) && SyncTagUsable(*m) ? SyncTag(*m)
                                                                                       : UINT32_MAX;
    // The frame keeps its white balance for later passes; the AWB area of the record itself is
    // the white-balance filter's to copy.
    if (mode == kMultiPassMode2 && m->algoControl.keepAwb != 0) {
      d.awbFrame = m->frameCount;
      d.awbTag = SyncTag(*m);
    }
    MultiPassInfoInit(d, mode, m->frameCount, NoStatsFirst(*m),
                      m->algoControl.awbReflowSelector != 0, tag);
    // The frame may go on only when as much data has arrived as the sequence expects. The tuning
    // below is prepared in either case.
    result = d.dataExp == d.dataAct;
  }
  TuningParamsUpdate(channel, m);
  return result;
}

void CAlgoControl::WindowUpdate(sAlgoControlChDescr& d, sMetaData* m) {
  const uint64_t channel = d.channel;
  if (d.previewMaster != 0) {
    const sCIspRect* windows[3] = {&m->algo.inputRect, &m->algo.frameCrop, &m->algo.rawCrop};
    const uint8_t selector = m->algoControl.windowSelector;
    // An unknown selector or a missing service leaves windowRecord as an earlier frame set it.
    if (selector >= 3 || CProcWindowService::instance == nullptr) {
      return;  // no mapping
    }
    CProcWindowService::instance->MapAbsoluteRect(
        static_cast<uint8_t>(channel), static_cast<eProcWindowDomain>(5),
        static_cast<eProcWindowDomain>(0), windows[selector], &d.windowRecord, m->frameCount, false,
        true, true);
    // Each scale that is not 0 multiplies the size by twice its value: a width of 100 with scale 2
    // becomes 400. Zero means no scaling, and the position is not touched.
    for (uint8_t scale : m->algoControl.windowScale) {
      if (scale != 0) {
        d.windowRecord.width *= 2 * scale;
        d.windowRecord.height *= 2 * scale;
      }
    }
    return;
  }
  const int64_t master =
      channel == 3 ? 2 : CSystemConfigurator::MasterChannelGet(static_cast<uint32_t>(channel));
  if (master >= 0 && static_cast<uint64_t>(master) < channelCount_) {
    // A camera that is not the preview master takes over its master's last window, so the value is
    // as recent as the master's last pass through the branch above. Without a valid master the
    // metadata keeps its own window.
    m->algoControl.controlWindow = descriptors_[master].windowRecord;
  }
}

// Fills d.tuning for the frame from the use case first; a valid bracket entry then overrides it.
// The gains are worked out at the end for both.
void CAlgoControl::TuningParamsUpdate(uint64_t channel, sMetaData* m) {
  sAlgoControlChDescr& d = descriptors_[channel];
  sFrameTuning& t = d.tuning;
  const bool still = d.stillFrame != 0;
  // The alternate flag is tested first, so it prevails over the still and video choice.
  const unsigned u = m->algoControl.stillAlternate != 0 ? kUseCaseStillAlternate
                     : still                            ? kUseCaseStill
                                                        : kUseCaseVideo;
  std::memcpy(t.mbnrStrength, d.mbnr[u].lumaStrength, sizeof(d.mbnr[u].lumaStrength));
  t.mbnrHw = d.mbnrHwEn[u];
  t.rnfStrength = d.rnfStrength[u];
  t.colour = t.noise = 0;
  t.toneCurveType = 2;
  t.hostMetaValue = 0;
  const bool bracketed = d.bracketingTuning.bracketCount != 0 && IsBracketed(*m);
  if (d.flashStill != 0) {
    t.tuning[0] = t.tuning[1] = 0;
  } else {
    const uint8_t* pair = still ? d.stillTuning : d.videoTuning;
    t.tuning[0] = pair[0];
    // The second value of the pair is used only for a plain still; video and bracketed stills take
    // the first value for both.
    t.tuning[1] = still && !bracketed ? pair[1] : pair[0];
  }
  t.sqrtToneCurve =
      m->flashFrame != 0 ? d.flashStill : (still && !bracketed ? d.sqrtToneCurveEn : 0);
  if (bracketed) {
    const uint8_t i = m->algoControl.bracketIndex;
    // An index out of range is logged, and the frame keeps the use-case values set above.
    if (i >= d.bracketingTuning.bracketCount || i >= kBracketEntries) {
      VRM_ERROR("uBracketingCount[%d] smaller total tuning bracketing count[%d]!!!", i,
                d.bracketingTuning.bracketCount);
    } else {
      const sBracketEntry& e = d.bracketingTuning.bracket[i];
      std::memcpy(t.mbnrStrength, e.strength, sizeof(t.mbnrStrength));
      t.mbnrHw = e.mbnrMode != 2 ? 1 : 0;
      t.tuning[0] = e.tuning[0];
      t.tuning[1] = e.tuning[1];
      t.rnfStrength = e.rnfStrength;
      t.colour = e.colour;
      t.hostMetaValue = e.hostMetaValue;
      // An override ends at curve type 2 whatever type the entry asks for. Without an override,
      // type 1 turns the square-root curve on, while type 2 merely logs and leaves the flag alone.
      if (e.toneCurveOverride != 0) {
        t.toneCurveType = 2;
        if (e.toneCurveType != 2) {
          VRM_LOG_WARNING("Not supported type %d, force to 709", e.toneCurveType);
        }
      } else if (e.toneCurveType == 1) {
        t.sqrtToneCurve = 1;
      } else if (e.toneCurveType == 2) {
        VRM_LOG_WARNING("ToneCurve 709 is not supported, sqrtToneCurve %d", t.sqrtToneCurve);
      }
    }
  }
  // The product is formed in double because four gains would overflow 32 bits. Dividing by 2^24
  // brings it back to the scale of one gain: four gains of 256 give 256. A result too large for 32
  // bits is then clamped.
  const double gains = static_cast<double>(m->frameGainA) * m->frameGainB * m->frameGainC *
                       static_cast<double>(m->ispGain) / 16777216.0;
  t.totalGain = base::SaturatingCast<uint32_t>(gains);
  t.secondGain = static_cast<uint32_t>((uint32_t{m->ispGain} * m->frameGainC) >> 8);
  const uint32_t base = m->algo.hrOn != 0 ? m->tone.hdrExposureRatio / 16u : 256u;
  // What is left of the 16-bit range after the white and black levels sets the gain. A range of
  // 57087 gives r = 4096 and, with hrOn off, hrGain = 256 * 4096 / 4096 = 256. A range of 0 ends
  // in a gain of 0, not in a division by zero.
  const int32_t range = static_cast<int32_t>(65535 - d.whiteLevel) -
                        static_cast<int32_t>(m->algo.blackLevel + d.blackLevelOffset);
  const int32_t r = base::DivideOrZero(int32_t{233828352}, range);
  t.hrGain = base::DivideOrZero(base * 4096u, static_cast<uint32_t>(r));
  t.fsclScale = 1.0f;
  if (d.fscl != 0 && !still) {
    const double in = static_cast<double>(d.fsclIn[0]) * d.fsclIn[1];
    if (in > 0) {
      // The root of the area ratio gives one linear factor: 4000 by 3000 scaled to 2000 by 1500
      // gives 0.5. Stills and an empty input size keep 1.
      t.fsclScale =
          static_cast<float>(std::sqrt(static_cast<double>(d.fsclOut[0]) * d.fsclOut[1] / in));
    }
  }
}

// Takes the frame, has it programmed and posts exactly one event on each path, which is what moves
// the channel out of PROCESS.
void CAlgoControl::ProcessEntry(sAlgoControlChDescr& d) {
  const uint64_t ch = d.channel;
  bool last = true;
  sEntry* entry = nullptr;
  if (d.multiPassActive != 0 || d.multiStepActive != 0) {
    if (d.msMode < kMultiStepModes && d.mpMode < kMultiPassModes) {
      // Both counters start at 0, so a sequence of 3 passes with 1 step ends at passId 2 and
      // stepId 0.
      last =
          d.stepId + 1 == kMultiStepCounts[d.msMode] && d.passId + 1u == kMultiPassCounts[d.mpMode];
    }
    // Tested before an entry is taken, so the frame stays in its queue, or held, for the retry.
    if (d.ispReq == nullptr) {
      ChannelEvent(ch, CALGOCONTROL_CHEV_NO_RESOURCE);
      return;
    }
    // The reference lets the first pass store the entry in the descriptor. Later passes find it
    // there and work on the same frame instead of taking the next one from the queue.
    sEntry*& held = d.stillFrame != 0 ? d.heldStillEntry : d.heldVideoEntry;
    if (held == nullptr) {
      held = (d.stillFrame != 0 ? d.stillQ : d.inQ)->GetBuffRef();
    }
    entry = held;
  } else {
    if (d.ispReq == nullptr) {
      ChannelEvent(ch, CALGOCONTROL_CHEV_NO_RESOURCE);
      return;
    }
    entry = (d.stillFrame != 0 ? d.stillQ : d.inQ)->GetBuffRef();
  }
  d.curEntry = entry;
  const sMetaData* m = EntryMeta(entry);
  if (entry == nullptr) {
    // Nothing to program: the request goes back and the channel idles.
    ReturnIspClientReq(ch, d.ispReqId);
    d.ispReq = nullptr;
    d.ispReqId = UINT32_MAX;
    ChannelEvent(ch, CALGOCONTROL_CHEV_DONE);
    return;
  }
  d.reprocessFrame = m != nullptr && IsReprocess(*m) ? 1 : 0;
  d.captureConfig = m != nullptr ? m->algoControl.captureConfig : 0;
  d.frameInWork = m != nullptr ? m->frameCount : 0;
  if (d.multiPassActive != 0 || d.multiStepActive != 0) {
    ChannelMultiPassProcessInit(ch, entry);
    ChannelMultiPassProcess(ch, entry);
  } else {
    ChannelProcessInit(ch, entry);
    ChannelProcess(ch, entry);
  }
  // Only the last pass of a reprocessed frame waits for GO; its earlier passes end with DONE like
  // other frames, so that the next pass can start from IDLE.
  ChannelEvent(
      ch, d.reprocessFrame != 0 && last ? CALGOCONTROL_CHEV_DONE_WAIT_GO : CALGOCONTROL_CHEV_DONE);
}

void CAlgoControl::SyncAndMasterSwitch(sAlgoControlChDescr& d, sMetaData* m) {
  const uint64_t ch = d.channel;
  if (syncEnabled_ != 0 && MultiCameraBits(*m) && d.groupMember != 0) {
    if (m->algo.previewMaster != 0) {
      masterChannel_ = static_cast<uint32_t>(ch);
      masterKnown_ = 1;
    }
    if (m->algo.statsMaster != 0) {
      statsMasterChannel_ = static_cast<uint32_t>(ch);
    }
  }
  const uint32_t frame = m->frameCount;
  // Frame 0 adopts the role given in its metadata, so it does not count as a switch.
  if (frame == 0) {
    d.previewMaster = m->algo.previewMaster;
  }
  auto ramp = [&] {
    // The ramp counts the switching frame as its first: with a step of 128 it gives 128 there and
    // reaches 1024 on the eighth frame. The 64-bit product cannot wrap before it is clamped.
    const uint64_t value = uint64_t{d.rampStep} * (uint64_t{frame} - d.rampStartFrame + 1);
    return static_cast<uint32_t>(std::min<uint64_t>(1024, value));
  };
  // A switch drops the buffer kept from the old pairing and restarts the ramp; a channel outside
  // the group goes straight to 1024. switchedMark lasts for this frame, while masterSwitched stays
  // set until the stream is reset.
  if (m->algo.previewMaster != d.previewMaster) {
    d.switchedMark = 1;
    HeldRelease(&syncBuffer_);
    d.previewMaster = m->algo.previewMaster;
    d.masterSwitched = 1;
    d.rampStartFrame = frame;
    d.masterSwitchRamp = d.groupMember != 0 ? ramp() : 1024;
  } else {
    d.switchedMark = 0;
    if (d.groupMember != 0 && d.masterSwitchRamp < 1024) {
      d.masterSwitchRamp = ramp();
    }
  }
}

void CAlgoControl::ChannelProcessInit(uint64_t channel, sEntry* entry) {
  sAlgoControlChDescr& d = descriptors_[channel];
  d.mbnrApplied = d.ltmUsed = 0;
  sMetaData* m = EntryMeta(entry);
  if (m == nullptr) {
    return;
  }
  vrm::CMsgQueue* q = outGoingQ_[d.stillFrame != 0 ? 1 : 0];
  if (q->Count() != 0) {
    const sMetaData* head = EntryMeta(q->PeekByIndex(0));
    // A waiting frame of the same camera has not been paired with another one, so it is sent out
    // before the new frame is processed.
    if (head != nullptr && head->channel == m->channel) {
      OutputBufferToFlow(head->channel, q->GetBuffRef());
    }
  }
  // Has to come before the defaults below, since it updates previewMaster, which becomes the
  // default of entry 5.
  SyncAndMasterSwitch(d, m);
  uint8_t* e = d.decimationEnables;
  const uint8_t defaults[8] = {1, 1, 1, 1, 1, d.previewMaster, 1, 0};
  std::memcpy(e, defaults, sizeof(defaults));
  const auto* extra = static_cast<const sFrameExtraInfo*>(entry->Payload());
  const bool video =
      extra->flowKind != kAlgoControlFlowStill && extra->flowKind != kAlgoControlFlowOwnParameters;
  // The slots are consulted for live video only. Frame 0, stills and reprocessed frames keep the
  // defaults, as do sensor modes whose tuning does not ask for decimation.
  if (CPipelineDecimationService::instance != nullptr && CTuningParamService::instance != nullptr &&
      !IsReprocess(*m) && m->frameCount != 0 && channel < kAlgoControlMaxChannels && video) {
    CSensorTuningParam* tuning =
        CTuningParamService::instance->TuningParamsOfChannel(static_cast<uint32_t>(channel));
    if (tuning != nullptr && tuning->UseAlgoCtrlDecimation(m->algo.sensorMode) != 0) {
      e[0] = SlotReady(18, channel, *m) ? 1 : 0;
      e[2] = SlotReady(5, channel, *m) ? 1 : 0;
      e[3] = SlotReady(7, channel, *m) ? 1 : 0;
      e[4] = SlotReady(6, channel, *m) ? 1 : 0;
      e[5] = SlotReady(20, channel, *m) ? 1 : 0;
      if (m->algo.previewMaster != 0) {
        e[6] = e[7] = SlotReady(11, channel, *m) ? 1 : 0;
      }
    }
  }
  // A group member that is not the statistics master gives up entry 3, even if its slot is ready.
  if (d.groupMember != 0 && m->algo.statsMaster == 0) {
    e[3] = 0;
  }
  if (m->algoControl.statsForce[0] != 0 && m->algoControl.statsForce[1] != 0) {
    e[2] = e[1] = 1;
  } else {
    // Entry 1 is derived last, because it must be on if at least one of entries 2 to 5 is on after
    // the changes above. With just entry 4 set it becomes 1; with all four at 0 it becomes 0.
    e[1] = e[2] | e[3] | e[4] | e[5];
  }
}

}  // namespace irisk
