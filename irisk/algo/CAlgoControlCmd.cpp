// The command path: senders on the caller's task, and the processor on the filter's task, which
// finds each command's row in one table and refuses there, before any handler runs, a block too
// short for its command, a channel that the filter does not have and an object that the command
// needs and the channel lacks: the sender then gets -1 and nothing changes. This unit also holds
// the set-up, property and channel-control commands.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/vis/CVisCtrlDrv.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The kernel-trace event of a channel whose drivers have been made.
constexpr uint32_t kTraceEventHWDriverCreated = 271;

// Tells whether the channel has the object that a command row asks for, so that handlers can use
// it without a null check of their own.
bool TargetPresent(const sAlgoControlChDescr& d, eAlgoCmdTarget target) {
  switch (target) {
    case kTargetNone:
      return true;
    case kTargetLux:
      return d.luxCtrl != nullptr;
    case kTargetRawProc:
      return d.rawProcDrv != nullptr;
    case kTargetClrProc:
      return d.clrProcDrv != nullptr;
    case kTargetFaceDrv:
      return d.fdDrv != nullptr;
    case kTargetLensShading:
      return d.lensShading != nullptr;
    case kTargetAdaptiveLS:
      return d.adaptiveLS != nullptr;
    case kTargetShadingBoth:
      return d.lensShading != nullptr && d.adaptiveLS != nullptr;
  }
  // A target value outside the list counts as absent, so its command is refused rather than run.
  return false;
}

// Names the missing object for the refusal message. The default is not reached from the processor
// for kTargetNone, since that target always counts as present.
const char* TargetName(eAlgoCmdTarget target) {
  switch (target) {
    case kTargetLux:
      return "lux controller";
    case kTargetRawProc:
      return "raw-processing driver";
    case kTargetClrProc:
      return "colour-processing driver";
    case kTargetFaceDrv:
      return "face-detection driver";
    case kTargetLensShading:
    case kTargetAdaptiveLS:
    case kTargetShadingBoth:
      return "lens-shading objects";
    default:
      return "handler";
  }
}

// Rows by command id, with nullptr where no row claims the id. The flag once stays true only if
// each id has exactly one row and no row has an id out of range.
struct sRowIndex {
  const sAlgoCmdRow* rows[kAlgoControlCmdCount] = {};
  bool once = true;
};

const sRowIndex& Index() {
  // Built on first use and constant afterwards; the language makes this initialisation happen once
  // even if two tasks arrive together. The entries point into the static row arrays, so nothing is
  // copied or freed.
  static const sRowIndex index = [] {
    sRowIndex built;
    const struct {
      const sAlgoCmdRow* rows;
      uint32_t count;
    } groups[] = {
        {CAlgoControlCmds::kSetup, CAlgoControlCmds::kSetupCount},
        {CAlgoControlCmds::kFeature, CAlgoControlCmds::kFeatureCount},
        {CAlgoControlCmds::kRaw, CAlgoControlCmds::kRawCount},
        {CAlgoControlCmds::kShading, CAlgoControlCmds::kShadingCount},
        {CAlgoControlCmds::kNoise, CAlgoControlCmds::kNoiseCount},
        {CAlgoControlCmds::kLux, CAlgoControlCmds::kLuxCount},
        {CAlgoControlCmds::kColour, CAlgoControlCmds::kColourCount},
        {CAlgoControlCmds::kBES, CAlgoControlCmds::kBESCount},
        {CAlgoControlCmds::kFace, CAlgoControlCmds::kFaceCount},
        {CAlgoControlCmds::kStats, CAlgoControlCmds::kStatsCount},
    };
    for (const auto& group : groups) {
      for (uint32_t i = 0; i < group.count; ++i) {
        const sAlgoCmdRow& row = group.rows[i];
        // The range test must come first, as it guards the array access. For a duplicate id the
        // first row in group order stays in use, and the flag records the clash.
        if (row.id >= kAlgoControlCmdCount || built.rows[row.id] != nullptr) {
          built.once = false;
          continue;
        }
        built.rows[row.id] = &row;
      }
    }
    // The loop above finds duplicates and bad ids; this one finds ids that no group has claimed.
    for (const sAlgoCmdRow* row : built.rows) {
      built.once = built.once && row != nullptr;
    }
    return built;
  }();
  return index;
}

}  // namespace

// Gives nullptr both for an id beyond the table and for an id without a row.
const sAlgoCmdRow* CAlgoControlCmds::Row(uint64_t id) {
  return id < kAlgoControlCmdCount ? Index().rows[id] : nullptr;
}

// A consistency check over all the row groups. It is worth running after adding a command, since a
// duplicate row is otherwise ignored without a message.
bool CAlgoControlCmds::EveryIdOnce() { return Index().once; }

// Answers a sender whose reply was put off. The stored handle is copied and cleared before the
// answer goes out, so the same handle cannot be answered again from this field.
void CAlgoControl::DeferredRelease(vrm::sDeferredCmd* command, int status) {
  const vrm::sDeferredCmd handle = *command;
  *command = {};
  CmdAcknowledge(handle, status);
}

// Relies on the channel number being the first eight bytes of a command block. A number out of
// range falls back to channel 0, so the reference is always to an existing element.
sAlgoControlChDescr& CAlgoControl::BlockDescriptor(const void* block) {
  uint64_t channel = 0;
  std::memcpy(&channel, block, sizeof(channel));
  return descriptors_[channel < channelCount_ ? channel : 0];
}

// Looks up the row, checks the block, then runs the handler. The return value is 0 on every path;
// a failure reaches the sender through CmdAcknowledge instead.
int CAlgoControl::CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/, void* arguments) {
  const sAlgoCmdRow* row = CAlgoControlCmds::Row(type);
  if (row == nullptr) {
    if (DbgLevel() >= vrm::kDebugLevelError) {
      VRM_REPORT("ALGO ERR: ", "unexpted command=%ld", static_cast<long>(type));
    }
    return 0;
  }
  // Stays null while the command is acceptable. The tests below form one chain, so the first
  // failing one gives the reason that is logged.
  const char* refusal = nullptr;
  uint64_t channel = 0;
  if (row->handler == nullptr) {
    // The length must be checked before the channel number is read, because a short block may not
    // even hold those eight bytes.
    refusal = "has no handler in this filter";
  } else if (length < row->size) {
    refusal = "is shorter than its arguments";
  } else if (row->channel) {
    std::memcpy(&channel, arguments, sizeof(channel));
    // This must come before TargetPresent, which indexes the descriptors with the number.
    if (channel >= channelCount_) {
      refusal = "names no channel of this filter";
    } else if (!TargetPresent(descriptors_[channel], row->target)) {
      refusal = TargetName(row->target);
    }
  }
  if (refusal != nullptr) {
    VRM_ERROR("command=%ld (%s) refused, ch=%ld: %s\n", static_cast<long>(type), row->name,
              static_cast<long>(channel), refusal);
    // One answer of -1 covers all the refusals; only the log line tells them apart.
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return 0;
  }
  // A row without a channel leaves the number at 0, so its handler is given descriptor 0 and
  // should ignore it, as the two such handlers in this unit do.
  if (row->handler(*this, descriptors_[channel], arguments) < 0) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
  }
  return 0;
}

const sAlgoCmdRow CAlgoControlCmds::kSetup[] = {
    {kAlgoCmdDownstreamInit, "CmdDownstreamInit",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       // The flows and the engine client are stored first, so that they are already in the
       // descriptor when the drivers are created and the processing pipe is set up. The pipe comes
       // after the drivers.
       const auto& command = BlockOf<sAlgoControlDownstreamCmd>(block);
       d.videoFlow = command.video;
       d.stillFlow = command.still;
       d.engineClient = command.client;
       f.CreateHWDriver(d.channel);
       TraceEventMark(kTraceEventHWDriverCreated);
       f.ProcessingPipeInit(d.channel);
       return 0;
     },
     BlockSize<sAlgoControlDownstreamCmd>(), kTargetNone, true},
    {kAlgoCmdPropertyWrite, "CmdPropertyWrite",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       const auto& command = BlockOf<sAlgoControlPropertyCmd>(block);
       f.Property(d, command.property, command.value);
       return 0;
     },
     BlockSize<sAlgoControlPropertyCmd>(), kTargetNone, true},
    {kAlgoCmdPropertyRead, "CmdPropertyRead",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       auto& command = BlockOf<sAlgoControlPropertyCmd>(block);
       // A property that has no value to read answers 0.
       command.value = f.PropertyValue(d, command.property);
       return 0;
     },
     BlockSize<sAlgoControlPropertyCmd>(), kTargetNone, true},
    {kAlgoCmdComponentEnable, "CmdComponentEnable",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       const auto& command = BlockOf<sAlgoControlComponentCmd>(block);
       // Any negative result is folded into -1 and anything else into 0, so the sender sees only
       // success or failure.
       return f.EnableComponent(d.channel, command.component, command.enable != 0) < 0 ? -1 : 0;
     },
     BlockSize<sAlgoControlComponentCmd>(), kTargetNone, true},
    {kAlgoCmdComponentRegionSet, "CmdComponentRegionSet",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       const auto& command = BlockOf<sAlgoControlComponentCmd>(block);
       return f.SetComponentRegion(d.channel, command.component, &command.region) < 0 ? -1 : 0;
     },
     BlockSize<sAlgoControlComponentCmd>(), kTargetNone, true},
    {kAlgoCmdComponentRegionSetNoSender, "CmdComponentRegionSet",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       // Does the same work as the row above under a second id. Both rows carry the same name, so
       // in the log only the number tells them apart.
       const auto& command = BlockOf<sAlgoControlComponentCmd>(block);
       return f.SetComponentRegion(d.channel, command.component, &command.region) < 0 ? -1 : 0;
     },
     BlockSize<sAlgoControlComponentCmd>(), kTargetNone, true},
    {kAlgoCmdReProcessingGo, "CmdReProcessingGo",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void*) {
       if (f.ChannelStateGet(d.channel) != CALGOCONTROL_CHSTATE_WAIT_GO) {
         // Nothing waits for the go: answer now, rather than hold the sender until some later
         // reprocessed frame happens to return.
         return -1;
       }
       // Only one go can be outstanding per channel. An earlier sender that is still held gets -1
       // here; without this its handle would be overwritten and it would never be answered.
       f.DeferredRelease(&d.goCmd, -1);
       // The handle is stored before the event is raised, so that anything the event sets off
       // already finds this sender in goCmd.
       d.goCmd = f.CmdDeferringRequest();
       f.ChannelEvent(d.channel, CALGOCONTROL_CHEV_GO);
       return kCmdAnswered;
     },
     BlockSize<sAlgoControlChannelCmd>(), kTargetNone, true},
    {kAlgoCmdFDSuspend, "CmdFDSuspend",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       // The switch belongs to the whole filter and not to a channel, which is why the row takes
       // no channel.
       f.fdSuspended_ = Flag(BlockOf<sAlgoControlFDSuspendCmd>(block).suspend);
       return 0;
     },
     BlockSize<sAlgoControlFDSuspendCmd>(), kTargetNone, false},
    {kAlgoCmdMSControlEnable, "CmdMSControlEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       f.GroupSet(BlockOf<sAlgoControlMSControlCmd>(block).mask);
       return 0;
     },
     BlockSize<sAlgoControlMSControlCmd>(), kTargetNone, false},
    {kAlgoCmdTFStopNoSender, "CmdTFStop",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void*) {
       f.TemporalFilterStop(d);
       return 0;
     },
     BlockSize<sAlgoControlChannelCmd>(), kTargetNone, true},
    {kAlgoCmdWaitOutputStreamChangeReady, "CmdWaitOutputStreamChangeReady",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void*) {
       // With no frames out in sentQ there is nothing to wait for, and the sender is answered at
       // once.
       if (d.sentQ->Count() == 0) {
         return 0;
       }
       // As with the go command, an earlier waiter is released with -1 before its place is taken.
       f.DeferredRelease(&d.waitOutputCmd, -1);
       // Marks the channel as draining; the sender stays held through waitOutputCmd until that
       // handle is acknowledged.
       d.waitDrain = 1;
       d.waitOutputCmd = f.CmdDeferringRequest();
       return kCmdAnswered;
     },
     BlockSize<sAlgoControlChannelCmd>(), kTargetNone, true},
    {kAlgoCmdReset, "CmdReset",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void*) {
       f.ChannelReset(d);
       return 0;
     },
     BlockSize<sAlgoControlChannelCmd>(), kTargetNone, true},
};
// Must stand after the array in this unit, because std::size needs its full type.
const uint32_t CAlgoControlCmds::kSetupCount = std::size(CAlgoControlCmds::kSetup);

// Makes the channels in the mask one synchronised group, and an empty mask dissolves it. With five
// channels the valid bits are 0x1F, so 0x22 is cut to 0x02. For 32 channels or more the full mask
// is used, since shifting a 32-bit one by 32 is undefined.
void CAlgoControl::GroupSet(uint32_t mask) {
  // Only channels of this filter can be members: the intake and the set-ups walk the mask.
  mask &= channelCount_ >= 32 ? UINT32_MAX : (uint32_t{1} << channelCount_) - 1;
  syncGroupMask_ = mask;
  syncEnabled_ = mask != 0 ? 1 : 0;
  syncGroupCount_ = 0;
  // The master channels are forgotten only when the group is dissolved; a change from one group to
  // another keeps them.
  if (mask == 0) {
    masterChannel_ = statsMasterChannel_ = 0;
    masterKnown_ = 0;
  }
  for (uint64_t c = 0; c < channelCount_; ++c) {
    sAlgoControlChDescr& d = descriptors_[c];
    // Both flags are written for all channels and not just for members, so a channel that has left
    // the group is cleared. The count is rebuilt from the same flags and therefore matches the
    // mask.
    d.msControlled = (mask >> c & 1) != 0 ? 1 : 0;
    d.groupMember = d.msControlled;
    syncGroupCount_ = static_cast<uint8_t>(syncGroupCount_ + d.msControlled);
    // Frames that are already queued are only reported. They stay in the queue and will be handled
    // under the new grouping.
    if (d.inQ->Count() != 0) {
      VRM_LOG_WARNING("there are frames pending in the preview input queue, ch=%ld",
                      static_cast<long>(c));
    }
    if (d.stillQ->Count() != 0) {
      VRM_LOG_WARNING("there are frames pending in the still input queue,ch=%ld",
                      static_cast<long>(c));
    }
  }
  // Progress recorded for the old membership would be wrong for the new one, so it starts over on
  // every change of the mask.
  stillDoneMask_ = 0;
  lastSyncStillChannel_ = lastSyncVideoChannel_ = 255;
}

// Stops the temporal filter of a channel and marks it disabled. Repeated calls do nothing once it
// is stopped, unless a stop is still pending.
void CAlgoControl::TemporalFilterStop(sAlgoControlChDescr& d) {
  if (d.ctfStopped != 0 && d.ctfStopPending == 0) {
    return;
  }
  if (d.videoFlow != nullptr) {
    // The pending flag is an argument here, so it must be read before it is cleared below. Without
    // a video flow only the channel's own state changes.
    d.videoFlow->StopCTF(d.channel, d.ctfStopPending != 0);
  }
  d.ctfStopPending = 0;
  d.ctfStopped = 1;
  d.tfDisabled = 1;
}

// Resets the parameters of a channel. One that has not started loses everything that ParamReset
// clears, while a started one gets the state of its current frame back afterwards.
void CAlgoControl::ChannelReset(sAlgoControlChDescr& d) {
  if (d.chStarted == 0) {
    ParamReset(d.channel);
    return;
  }
  // A started channel keeps what it has in flight: the engine request, and the pass and step of
  // the frame that holds it. (Only these fields: the descriptor is too large for the task's stack.)
  struct sFlight {
    CIspHWRegConfigWexa* ispReq;
    uint32_t ispReqId, mpMode, mpFrame, dataExp, dataAct, msMode, stepId, msFrame, requestIdCopy;
    uint16_t passId;
    uint8_t mpOnGoing, msOnGoing;
  };
  // The values are matched to the struct by position. Most of the fields are plain 32-bit numbers,
  // so two swapped entries would compile and silently exchange their values.
  const sFlight flight = {d.ispReq,  d.ispReqId,  d.mpMode,   d.mpFrame, d.dataExp,
                          d.dataAct, d.msMode,    d.stepId,   d.msFrame, d.requestIdCopy,
                          d.passId,  d.mpOnGoing, d.msOnGoing};
  // The saved fields are put back only after this call. A new field that must survive has to be
  // added in three places: the struct, the saving list and the restoring lines.
  ParamReset(d.channel);
  d.ispReq = flight.ispReq;
  d.ispReqId = flight.ispReqId;
  d.mpMode = flight.mpMode;
  d.passId = flight.passId;
  d.mpFrame = flight.mpFrame;
  d.dataExp = flight.dataExp;
  d.dataAct = flight.dataAct;
  d.mpOnGoing = flight.mpOnGoing;
  d.msMode = flight.msMode;
  d.stepId = flight.stepId;
  d.msFrame = flight.msFrame;
  d.msOnGoing = flight.msOnGoing;
  d.requestIdCopy = flight.requestIdCopy;
}

// Applies one property on the filter's task. Unknown numbers are ignored without an error, so the
// sender gets no sign of a mistyped property.
void CAlgoControl::Property(sAlgoControlChDescr& d, uint32_t property, uint32_t value) {
  sAlgoControlCmdParams& p = d.params;
  const uint8_t flag = Flag(value);
  switch (property) {
    case 0x802:
      // The value is kept in the parameters even if the driver does not exist, so PropertyValue
      // can still report it.
      p.visOn = value;
      if (d.visCtrlDrv != nullptr) {
        d.visCtrlDrv->SwitchesSet(value);
      }
      break;
    case 0x80B:
      p.visEff = value;
      if (d.besDrv != nullptr) {
        d.besDrv->WarpModeSet(value);
      }
      break;
    case 0x1400:
      // One property drives both the preview and the still switch; reading it back reports the
      // preview one.
      d.pdeEnPreview = d.pdeEnStill = flag;
      break;
    case 0x1401:
      d.dpmEn = flag;
      break;
    case 0x1402:
      p.prop1402En = flag;
      break;
    case 0x1403:
      p.prop1403En = flag;
      break;
    case 0x1404:
      p.prop1404En = flag;
      break;
    case 0x1405:
    case 0x1406:
      // The debug fixed crop window of the filter's distortion driver, which it is never given.
      break;
    case 0x140B:
      d.sqrtToneCurveEn = flag;
      break;
    case 0x140C:
      p.prop140CEn = flag;
      break;
    case 0x140D:
      p.ltmMetaDataEn = flag;
      break;
    case 0x140E:
      p.ltmFreeze = flag;
      break;
    case 0x140F:
      p.prop140FEn = flag;
      break;
    case 0x1410:
      d.rawResize = flag;
      break;
    case 0x1413:
      d.keyPointEn = flag;
      break;
    case 0x1414:
      // Not reduced to a flag like its neighbours: the low 8 bits are kept as a mode number.
      p.rawResizeMode = static_cast<uint8_t>(value);
      break;
    case 0x1423:
      p.prop1423En = flag;
      break;
    case kAlgoPropertyMultiStepGo:
      // The first write only arms the channel and stores the count. Later writes act on the state:
      // a waiting channel has its count set to 0, an idle one takes its next step, and in other
      // states the write has no effect.
      if (d.msGoArmed == 0) {
        d.msGoArmed = 1;
        d.msGoCount = static_cast<uint8_t>(value);
      } else if (d.msMode == 0) {
        VRM_ERROR("Not in multi-step processing mode!");
      } else if (ChannelStateGet(d.channel) == CALGOCONTROL_CHSTATE_WAIT_GO) {
        d.msGoCount = 0;
      } else if (ChannelStateGet(d.channel) == CALGOCONTROL_CHSTATE_IDLE) {
        ChannelEvent(d.channel, CALGOCONTROL_CHEV_NEXT_STEP);
        // The event above already accounts for one step, so a value of 3 leaves a count of 2.
        d.msGoCount = static_cast<uint8_t>(value - 1);
      }
      break;
    case kAlgoPropertyMultiStepGoClear:
      // Disarming means that the next multi-step go is treated as a first one again.
      d.msGoArmed = 0;
      d.msGoCount = 0;
      break;
    case kAlgoPropertyReprocessAsStill:
      // Applies to the whole filter, whichever channel the command names.
      reprocessAsStill_ = value != 0 ? 1 : 0;
      break;
    case kAlgoPropertyTraceMask:
      // Must be tested first: 101 is 0x65, which the next branch would take as a request to set
      // bit 5. It prints the list of trace names and leaves the mask alone.
      if (value == 101) {
        vrm::CLogger::Log("debugging tracing control property value for different use cases:\n");
        static const char* const kNames[] = {"stillCap", "multiPass", "cmd",      "io",      "gdc",
                                             "depth",    "awbreflow", "negStats", "hdrScore"};
        for (unsigned i = 0; i < 9; ++i) {
          vrm::CLogger::Log("  0x1%u: %s\n", i, kNames[i]);
        }
      } else if ((value & 0xF0) != 0) {
        // The low digit picks the bit and a non-zero high digit sets it: 0x12 turns bit 2 on and
        // 0x02 turns it off.
        traceMask_ |= 1u << (value & 0xF);
      } else {
        traceMask_ &= ~(1u << (value & 0xF));
      }
      break;
    default:
      break;
  }
}

// Reads back what Property stored, without changing anything. A property that is added there also
// needs a case here, or reading it gives 0, as it does now for 0x140B, 0x1414 and 0x1423.
uint32_t CAlgoControl::PropertyValue(const sAlgoControlChDescr& d, uint32_t property) const {
  const sAlgoControlCmdParams& p = d.params;
  switch (property) {
    case 0x802:
      return p.visOn;
    case 0x80B:
      return p.visEff;
    case 0x1400:
      // The still switch is not consulted, so a difference between the two would not show here.
      return d.pdeEnPreview;
    case 0x1401:
      return d.dpmEn;
    case 0x1402:
      return p.prop1402En;
    case 0x1403:
      return p.prop1403En;
    case 0x1404:
      return p.prop1404En;
    case 0x140C:
      return p.prop140CEn;
    case 0x140D:
      return p.ltmMetaDataEn;
    case 0x140E:
      return p.ltmFreeze;
    case 0x140F:
      return p.prop140FEn;
    case 0x1410:
      return d.rawResize;
    case 0x1413:
      return d.keyPointEn;
    default:
      return 0;  // written only, or not a property
  }
}

// Like the other senders below, it fills a block on its own stack and hands it to CmdCall; the
// change itself is made in CmdProcessor.
int CAlgoControl::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  sAlgoControlPropertyCmd command = {
      .channel = channel, .flag = 1, .property = property, .value = value};
  return CmdCall(kAlgoCmdPropertyWrite, &command);
}

int CAlgoControl::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
  sAlgoControlPropertyCmd command = {.channel = channel, .flag = 1, .property = property};
  const int result = CmdCall(kAlgoCmdPropertyRead, &command);
  // On failure the caller's variable keeps its old value. A null pointer is accepted and merely
  // drops the answer.
  if (result == 0 && value != nullptr) {
    *value = command.value;
  }
  return result;
}

// Returns -1 straight away if the channel is not waiting for a go. Otherwise the answer is
// deferred, and it is also -1 if a second go replaces this one.
int CAlgoControl::ReProcessingGo(uint64_t channel) {
  sAlgoControlChannelCmd command = {.channel = channel, .flag = 1};
  return CmdCall(kAlgoCmdReProcessingGo, &command);
}

// Answered with 0 at once when no sent frames are outstanding; otherwise the answer is deferred. A
// later waiter on the same channel ends this one with -1.
int CAlgoControl::WaitOutputStreamChangeReady(uint64_t channel) {
  sAlgoControlChannelCmd command = {.channel = channel, .flag = 1};
  return CmdCall(kAlgoCmdWaitOutputStreamChangeReady, &command);
}

// The three pointers are kept in the channel's descriptor, so the objects must outlive the
// channel's use of them, not just this call.
int CAlgoControl::DownstreamInit(uint64_t channel, CFlowControl* video, CFlowControl* still,
                                 CIspEngineClient* client) {
  sAlgoControlDownstreamCmd command = {
      .channel = channel, .flag = 1, .video = video, .still = still, .client = client};
  return CmdCall(kAlgoCmdDownstreamInit, &command);
}

// Bits for channels that do not exist are dropped without an error, and 0 ends the
// synchronisation.
int CAlgoControl::MSControlEnable(uint32_t mask) {
  sAlgoControlMSControlCmd command = {.mask = mask};
  return CmdCall(kAlgoCmdMSControlEnable, &command);
}

int CAlgoControl::Reset(uint64_t channel) {
  sAlgoControlChannelCmd command = {.channel = channel, .flag = 1};
  return CmdCall(kAlgoCmdReset, &command);
}

int CAlgoControl::ComponentEnable(uint64_t channel, int32_t component, bool enable, bool flag) {
  sAlgoControlComponentCmd command = {
      .channel = channel, .flag = flag, .component = component, .enable = enable};
  return CmdCall(kAlgoCmdComponentEnable, &command);
}

int CAlgoControl::ComponentRegionSet(uint64_t channel, int32_t component, const sBTRect* region,
                                     bool flag) {
  sAlgoControlComponentCmd command = {.channel = channel, .flag = flag, .component = component};
  // Without a region the block's default one is sent; the command is not refused here.
  if (region != nullptr) {
    command.region = *region;
  }
  return CmdCall(kAlgoCmdComponentRegionSet, &command);
}

int CAlgoControl::FDSuspend(bool suspend) {
  sAlgoControlFDSuspendCmd command = {.suspend = suspend};
  return CmdCall(kAlgoCmdFDSuspend, &command);
}

// Picks the clock from the number of still frames at hand, so it has to be called again after
// stillInQ_ changes to have an effect.
void CAlgoControl::ISPPowerControl() {
  uint32_t bootArg5 = 0;
  // A non-zero boot argument 5 leaves the clock alone. A missing environment or a failed read
  // counts as not set, and control goes on.
  if (vrm::CEnvironment::instance != nullptr &&
      vrm::CEnvironment::instance->BootArg(5, &bootArg5) == 0 && bootArg5 != 0) {
    return;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // A locked clock in the system configuration is respected in both directions, neither raised nor
  // set back.
  if (configurator == nullptr || configurator->SysConfigGet()->ispClockLocked != 0) {
    return;
  }
  // Any still frame asks for the 533 MHz clock; with none left the default request takes its
  // place.
  if (stillInQ_ != 0) {
    configurator->ENRIKFrequencyRequest(kISPClock533MHz);
  } else {
    configurator->ENRIKFrequencyRequestDefault();
  }
}

// Takes a packed record and stores it for the whole filter: a 16-bit value at offset 0, a float at
// offset 2 and a flag byte at offset 6. A null or short record changes nothing, and extra bytes
// are ignored.
void CAlgoControl::FODDataProcess(uint64_t /*channel*/, const void* record, uint64_t length) {
  // Comes to 7 bytes. It is added up from the parts because a struct with these members would be
  // padded and larger.
  constexpr uint64_t kRecordBytes = sizeof(uint16_t) + sizeof(float) + 1;
  if (record == nullptr || length < kRecordBytes) {
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(record);
  uint16_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  // The float lies at offset 2, which is not aligned for it, so it is copied bytewise rather than
  // read through a pointer.
  std::memcpy(&fodScore_, bytes + 2, sizeof(fodScore_));
  fodValue_ = value;
  fodFlag_ = bytes[6];
  for (uint64_t c = 0; c < channelCount_; ++c) {
    // The channel argument is not used: each member of the synchronised group is told that new
    // data is pending. This follows the stores above, so the values are in place when the flag is
    // set.
    if (descriptors_[c].msControlled != 0) {
      descriptors_[c].fodPending = 1;
    }
  }
}

}  // namespace irisk
