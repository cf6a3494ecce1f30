// A multi-camera still: the master's history picks the frames, and the multi-camera machine
// gathers each slave's frame of the same instant and outputs the set on the master's output.

#include <algorithm>

#include "irisk/flow/history/CTimeMachineTamb.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Events posted to multiCapFsm_. SetToWaitingCapture posts the set event as a plain 1, so these
// numbers can't be changed here alone.
enum eMultiCapEvent : int { kEventCapture = 0, kEventSet = 1, kEventWait = 2, kEventDone = 3 };
constexpr unsigned kMaskShift = 16;
constexpr uint32_t kMaskBits = 0x7FFF;

}  // namespace

// Returns false, with status untouched, when the base should take the ordinary single-channel
// snapshot; true means the request ended here and status is filled in.
bool CTimeMachineTamb::MultiSnapShot(uint32_t word, const sTimeMachineSnapShot& request,
                                     int* status) {
  const uint32_t channel = word & 0xFFFF;
  // These settings reach every descriptor before the multi-camera bit is tested, so a
  // single-channel request changes them too. A count of zero or above kSnapShotFrames leaves them
  // as they were.
  if (request.count != 0 && request.count <= kSnapShotFrames) {
    for (ChTimeMachineDescr& d : descr_) {
      d.retain = request.retain != 0;
      d.captureTag = request.captureTag;
      d.selectionType = request.selectionType;
      d.bracketCounter = 0;
    }
  }
  if ((word & kMultiCameraBit) == 0) {
    if (request.count == 0) {
      VRM_WARNING("TM: numOfReqFrames zero but multibit is not set\n");
      *status = 0;
      return true;
    }
    return false;  // the base's single-channel snapshot
  }
  // The low 16 bits name the channel and the 15 above them the cameras wanted. Word 0x80060001
  // gives channel 1 and 0x8006 & 0x7FFF = 6, so channels 1 and 2.
  const uint32_t mask = word >> kMaskShift & kMaskBits;
  const uint8_t g = groupOfChannel_[channel];
  auto checkMask = [&] {
    if (g >= kGroups || (mask != 0 && (mask & ~groups_[g].activeMask) != 0)) {
      VRM_ERROR("channel %u is not valid for still captire channel mask 0x%x\n", channel, mask);
    }
    stillChannelMask_ = mask;
    stillChannelMaskCopy_ = mask;
  };
  if (request.count == 0) {
    checkMask();
    *status = 0;
    return true;
  }
  if (g >= kGroups || groups_[g].master == kNoChannel) {
    VRM_ERROR("TM: master chennel has not determined yet for channel %u\n", channel);
    *status = 1;
    return true;
  }
  checkMask();
  // A capture is started on the machine only from state 0. Otherwise, or with fewer than two
  // active channels, the named channel alone is captured, unless the tag carries kCaptureTagKeep.
  const bool busy = multiCapFsm_ == nullptr || vrm::CFSM::Get(multiCapFsm_) != 0;
  if (activeChannelCount_ < 2 || busy) {
    if ((request.captureTag & kCaptureTagKeep) == 0) {
      SnapShotBase(descr_[channel], request);
    }
    *status = 1;
    return true;
  }
  const uint8_t master = groups_[g].master;
  // FramesProcess reads this flag to send frames to the machine instead of the base. It covers
  // just this one call, so later snapshots take the base path again.
  multiSnapshot_ = true;
  *status = SnapShotBase(descr_[master], request);
  multiSnapshot_ = false;
  if ((descr_[master].captureTag & kCaptureTagKeep) == 0) {
    for (uint64_t c = 0; c < kChannels; ++c) {
      if ((groups_[g].configuredMask >> c & 1) != 0) {
        CaptureParamsReset(descr_[c]);
      }
    }
  }
  if ((request.captureTag & kCaptureTagKeep) == 0) {
    stillChannelMask_ = 0;
    stillChannelMaskCopy_ = 0;
  }
  return true;
}

// Picks count frames ending at index from the master's history and posts one capture event for
// each. Without the flag set by MultiSnapShot, or without a machine, the base does the work.
void CTimeMachineTamb::FramesProcess(ChTimeMachineDescr& d, uint64_t index, uint64_t ltmIndex,
                                     uint64_t count, uint32_t bracketingMode,
                                     uint32_t captureFrameType) {
  if (!multiSnapshot_ || multiCapFsm_ == nullptr) {
    CTimeMachine::FramesProcess(d, index, ltmIndex, count, bracketingMode, captureFrameType);
    return;
  }
  const uint64_t held = d.frameQueue->Count();
  if (held == 0 || count == 0) {
    return;
  }
  const uint8_t g = groupOfChannel_[d.channel];
  const uint32_t group = g < kGroups ? groups_[g].configuredMask : 0;
  for (uint64_t c = 0; c < kChannels; ++c) {
    // GetSlaveFrame decides by the slave's own retain whether to take frames or only look, so the
    // slaves must follow the master before the first event is posted.
    if ((group >> c & 1) != 0 && c != d.channel) {
      descr_[c].retain = d.retain;
      descr_[c].requestedIndex = d.requestedIndex;
    }
  }
  // Index 5 with count 3 gives positions 3 to 5. Index 1 with count 3 can't reach back that far,
  // so the window starts at 0 and runs to 2, cut to what is held.
  const uint64_t first = index + 1 >= count ? index + 1 - count : 0;
  const uint64_t last = std::min(first + count - 1, held - 1);
  d.outputCountTag = 1;
  // The machine reads its input from these members, which hold one frame at a time, so they are
  // set before the event and must be used before the next capture overwrites them.
  auto capture = [&](sFrameDescriptor* frame, uint64_t position) {
    StillFieldsMark(d, frame, bracketingMode, captureFrameType, position == ltmIndex);
    masterStillFrame_ = frame;
    masterFrameIndex_ = static_cast<uint32_t>(position);
    const sMetaData* meta = MetaOf(frame);
    captureFrameType_ = meta != nullptr ? meta->history.captureFrameType : captureFrameType;
    multiCapMaster_ = static_cast<uint8_t>(d.channel);
    vrm::CFSM::PostCallback(multiCapFsm_, kEventCapture);
  };
  if (d.retain != 0) {
    for (uint64_t position = first; position <= last; ++position) {
      capture(Peek(d, position), position);
    }
    return;
  }
  for (uint64_t position = 0; position <= last; ++position) {
    sFrameDescriptor* frame = TakeOldest(d);
    if (frame == nullptr) {
      break;
    }
    if (position >= first) {
      capture(frame, position);
      continue;
    }
    // The other cameras' histories stay aligned with the master's.
    ReleaseOneFrame(frame);
    for (uint64_t c = 0; c < kChannels; ++c) {
      if ((group >> c & 1) != 0 && c != d.channel) {
        ReleaseOneFrame(TakeOldest(descr_[c]));
      }
    }
  }
}

// Finds the slave's frame with the master's sync tag, or null. Without retain it releases the
// older frames on the way, a failed search empties the queue, and the frame returned has left the
// queue. With retain the queue is unchanged and still holds the frame.
CTimeMachine::sFrameDescriptor* CTimeMachineTamb::GetSlaveFrame(uint64_t channel, uint32_t tag) {
  ChTimeMachineDescr& d = descr_[channel];
  auto tagOf = [](const sFrameDescriptor* frame) {
    const sMetaData* meta = MetaOf(frame);
    return meta != nullptr ? sync_word::Tag(meta->exposure.syncWord) : ~0u;
  };
  if (d.retain == 0) {
    while (sFrameDescriptor* frame = TakeOldest(d)) {
      if (tagOf(frame) == tag) {
        return frame;
      }
      ReleaseOneFrame(frame);
    }
    return nullptr;
  }
  for (uint64_t i = 0; i < d.frameQueue->Count(); ++i) {
    if (tagOf(Peek(d, i)) == tag) {
      return Peek(d, i);
    }
  }
  return nullptr;
}

int CTimeMachineTamb::FSMCheckQueue(int /*repeat*/) {
  std::fill_n(multiCapFrames_, kChannels, nullptr);
  if (multiCapMaster_ == kNoChannel) {
    return vrm::CFSM::PostCallback(multiCapFsm_, kEventWait) < 0 ? -1 : 0;
  }
  const uint8_t master = multiCapMaster_;
  ChTimeMachineDescr& md = descr_[master];
  const uint8_t g = groupOfChannel_[master];
  const uint32_t group = g < kGroups ? groups_[g].configuredMask : (1u << master);
  if (masterStillFrame_ == nullptr) {
    HistoryFlushGroup(group);
    return vrm::CFSM::PostCallback(multiCapFsm_, kEventWait) < 0 ? -1 : 0;
  }
  const sMetaData* meta = MetaOf(masterStillFrame_);
  // Missing metadata counts as one frame, so the early return below also guarantees that meta
  // isn't null afterwards.
  md.outputCountTag = meta != nullptr ? sync_word::Count(meta->exposure.syncWord) : 1;
  if (md.outputCountTag < 2) {
    if (md.retain == 0) {
      ReleaseOneFrame(masterStillFrame_);
    }
    masterStillFrame_ = nullptr;
    HistoryFlushGroup(group);
    return vrm::CFSM::PostCallback(multiCapFsm_, kEventWait) < 0 ? -1 : 0;
  }
  multiCapFrames_[master] = masterStillFrame_;
  const uint32_t tag = sync_word::Tag(meta->exposure.syncWord);
  // Mask 0 means the whole group; group 0b111 with mask 0b110 asks for channels 1 and 2.
  const uint32_t wanted = stillChannelMask_ != 0 ? group & stillChannelMask_ : group;
  for (uint64_t c = 0; c < kChannels; ++c) {
    if ((wanted >> c & 1) == 0 || c == master) {
      continue;
    }
    multiCapFrames_[c] = GetSlaveFrame(c, tag);
    if (multiCapFrames_[c] == nullptr) {
      VRM_WARNING("no frame in slave channel %zu\n", static_cast<size_t>(c));
      --md.outputCountTag;
    }
  }
  // A second loop, because the count is final only when every slave has been looked up: a count of
  // 3 with one slave missing is written as 2.
  for (uint64_t c = 0; c < kChannels; ++c) {
    sMetaData* slave = c != master ? MetaOf(multiCapFrames_[c]) : nullptr;
    if (slave != nullptr) {
      slave->history.bracketingMode = meta->history.bracketingMode;
      slave->exposure.syncWord = sync_word::WithCount(slave->exposure.syncWord, md.outputCountTag);
      descr_[c].outputCountTag = md.outputCountTag;
    }
  }
  return vrm::CFSM::PostCallback(multiCapFsm_, kEventSet) < 0 ? -1 : 0;
}

int CTimeMachineTamb::FSMOutputMultiCap(int /*repeat*/) {
  const uint8_t master = multiCapMaster_;
  if (master < kChannels) {
    auto out = [&](uint64_t c, uint32_t type, uint8_t retain) {
      sFrameDescriptor* frame = multiCapFrames_[c];
      if (frame == nullptr) {
        return;
      }
      // CaptureProcess takes no retain argument, so the value wanted for this one output is lent
      // to the descriptor and then restored.
      const uint8_t saved = descr_[c].retain;
      descr_[c].retain = retain;
      CaptureProcess(descr_[c], frame, type, master);
      descr_[c].retain = saved;
    };
    const uint8_t masterRetain = descr_[master].retain;
    if (descr_[master].configuratorFlag != 0) {
      for (uint64_t c = 0; c < kChannels; ++c) {
        if (c != master) {
          out(c, captureFrameType_, descr_[c].retain);
        }
      }
      out(master, captureFrameType_, masterRetain);
    } else if (captureFrameType_ == kCaptureFrameMainThenSifr) {
      // The main pass retains every frame because the SIFR pass outputs the same ones; only that
      // second pass applies the master's own retain.
      out(master, kCaptureFrameMain, 1);
      for (uint64_t c = 0; c < kChannels; ++c) {
        if (c != master) {
          out(c, kCaptureFrameMain, 1);
        }
      }
      out(master, kCaptureFrameSifr, masterRetain);
      for (uint64_t c = 0; c < kChannels; ++c) {
        if (c != master) {
          out(c, kCaptureFrameSifr, masterRetain);
        }
      }
    } else {
      out(master, captureFrameType_, masterRetain);
      for (uint64_t c = 0; c < kChannels; ++c) {
        if (c != master) {
          out(c, captureFrameType_, descr_[c].retain);
        }
      }
    }
  }
  // Clearing these ends the capture: with no master set, the next FSMCheckQueue just waits.
  std::fill_n(multiCapFrames_, kChannels, nullptr);
  masterStillFrame_ = nullptr;
  multiCapMaster_ = kNoChannel;
  return vrm::CFSM::PostCallback(multiCapFsm_, kEventDone) < 0 ? -1 : 0;
}

}  // namespace irisk
