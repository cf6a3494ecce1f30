// The flow's command fronts, the dispatch of its commands on its task, the commands that the
// base carries out itself and the property writes.

#include <algorithm>
#include <cstring>

#include "irisk/flow/CFlowBase.h"
#include "irisk/flow/flow_commands.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace flow_cmd;

// Carries a flow's settings from the caller to the flow's task and applies them there. The public
// methods pack their arguments behind a channel head and post them with CmdSend, or with CmdCall
// where a reply is read back. CmdProcessor then takes each command, checks the channel and passes
// the bytes after the head to InlineCmd, which writes the channel's record or calls the matching
// Cmd method. Front and case share one body struct per command, so both must change together. Cmd
// itself holds lock_ for the whole of the base class's call.
int CFlowBase::Cmd(vrm::sCIOObjectCmd* command, int timeout) {
  vrm::CScopedLock hold(lock_);
  return CMultiFilter::Cmd(command, timeout);
}

int CFlowBase::StopFlow(uint64_t channel) {
  return CmdSend(kFlowCmdStopFlow, sHead{channel, 0}, vrm::kForever);
}

int CFlowBase::ExitFlow(uint64_t channel, bool release) {
  return CmdSend(kFlowCmdExitFlow, Make(channel, static_cast<uint8_t>(release)), vrm::kForever);
}

// Goes through CmdCall with the address of a local command, because InlineCmd writes the channel's
// seqNum into the body and it is read back here. The body starts with a zero reply, so a command
// refused for its channel leaves 0 in seqNum. A null seqNum skips the read.
int CFlowBase::SetPassIdentifier(uint16_t identifier, uint32_t pass, uint64_t channel,
                                 uint32_t* seqNum) {
  auto command = Make(channel, sIdentifierBody{identifier, 0, pass, 0});
  const int result = CmdCall(kFlowCmdSetIdentifier, &command);
  if (seqNum != nullptr) {
    *seqNum = command.body.reply;
  }
  return result;
}

// The struct is copied into the command, so the caller may reuse its own once this returns. It is
// dereferenced here, before anything is posted, so config must not be null. SetPyramidConfig works
// the same way.
int CFlowBase::UpdateInputConfig(const sFlowBaseInputConfig* config, uint64_t channel) {
  return CmdSend(kFlowCmdUpdateInputConfig, Make(channel, *config), vrm::kForever);
}

int CFlowBase::EnableDma(uint32_t group, uint32_t bit, bool on, uint64_t channel) {
  return CmdSend(kFlowCmdEnableDma, Make(channel, sDmaBody{group, bit, on}), vrm::kForever);
}

int CFlowBase::ConfigOutStreamSelect(uint32_t select, uint32_t pass, uint64_t channel, bool on,
                                     bool toSink) {
  return CmdSend(kFlowCmdConfigOutStreamSelect,
                 Make(channel, sSelectBody{select, pass, on, toSink}), vrm::kForever);
}

int CFlowBase::ConfigOutStream(uint32_t select, const sFlowBaseOutStrmConfig* configs, uint32_t n,
                               uint64_t channel) {
  // The empty braces zero the entries that the copy does not fill: with n = 1, the second and
  // third stay zero.
  sStreamsBody body{select, {}, n};
  std::memcpy(body.configs, configs, std::min<uint32_t>(n, 3) * sizeof(sFlowBaseOutStrmConfig));
  return CmdSend(kFlowCmdConfigOutStream, Make(channel, body), vrm::kForever);
}

int CFlowBase::EnableSyncOutput(bool on, uint64_t channel) {
  return CmdSend(kFlowCmdEnableSyncOutput, Make(channel, static_cast<uint8_t>(on)), vrm::kForever);
}

int CFlowBase::PropertyWrite(uint64_t channel, uint32_t id, uint32_t value) {
  return CmdSend(kFlowCmdPropertyWrite, Make(channel, sPropertyBody{id, value}), vrm::kForever);
}

// The body holds width and height before the two switches, unlike the parameter order here, so
// keep the initialiser in step with sCtfBody.
int CFlowBase::StartCTF(uint32_t format, uint32_t packType, bool first, bool second, uint16_t width,
                        uint16_t height, uint64_t channel) {
  return CmdSend(kFlowCmdStartCTF,
                 Make(channel, sCtfBody{format, packType, width, height, first, second}),
                 vrm::kForever);
}

int CFlowBase::StopCTF(uint64_t channel, bool release) {
  return CmdSend(kFlowCmdStopCTF, Make(channel, static_cast<uint8_t>(release)), vrm::kForever);
}

int CFlowBase::EnableOptionalPipeDst(uint32_t flags, uint64_t channel) {
  return CmdSend(kFlowCmdEnableOptionalPipeDst, Make(channel, flags), vrm::kForever);
}

int CFlowBase::EnableBEIF(bool on, uint64_t channel) {
  return CmdSend(kFlowCmdEnableBEIF, Make(channel, static_cast<uint8_t>(on)), vrm::kForever);
}

int CFlowBase::ConfigureMultiPassMultiStep(uint32_t passMode, uint32_t maxPass, uint32_t stepMode,
                                           uint32_t maxStep, uint64_t channel) {
  return CmdSend(kFlowCmdConfigureMultiPassMultiStep,
                 Make(channel, sPassStepBody{passMode, maxPass, stepMode, maxStep}), vrm::kForever);
}

// Taking a reference to an array of 68 bytes makes the compiler refuse any other length, so the
// copy below cannot read past the source. SetStripConfig does the same with 44.
int CFlowBase::SetMsMBNRM$Config(const uint8_t (&config)[68], uint64_t channel) {
  struct sBody {
    uint8_t bytes[68];
  } body;
  std::memcpy(body.bytes, config, sizeof(body.bytes));
  return CmdSend(kFlowCmdSetMsMBNRM$Config, Make(channel, body), vrm::kForever);
}

int CFlowBase::SetPyramidConfig(const sFlowBasePyramidConfig* config, uint64_t channel) {
  return CmdSend(kFlowCmdSetPyramidConfig, Make(channel, *config), vrm::kForever);
}

int CFlowBase::SetVIODownScaleFactor(uint16_t factor, uint64_t channel) {
  return CmdSend(kFlowCmdSetVIODownScaleFactor, Make(channel, factor), vrm::kForever);
}

int CFlowBase::EnableTileGDC(bool first, bool second, uint64_t channel) {
  const uint8_t body[2] = {first, second};
  struct sBody {
    uint8_t on[2];
  } switches{{body[0], body[1]}};
  return CmdSend(kFlowCmdEnableTileGDC, Make(channel, switches), vrm::kForever);
}

int CFlowBase::SetFrameCompanionM$Config(uint32_t word, uint32_t group, uint64_t channel) {
  return CmdSend(kFlowCmdSetFrameCompanionM$Config, Make(channel, sCompanionBody{word, group}),
                 vrm::kForever);
}

int CFlowBase::SetStripConfig(const uint8_t (&config)[44], uint64_t channel) {
  struct sBody {
    uint8_t bytes[44];
  } body;
  std::memcpy(body.bytes, config, sizeof(body.bytes));
  return CmdSend(kFlowCmdSetStripConfig, Make(channel, body), vrm::kForever);
}

// A non-negative type belongs to the flow and needs a payload that begins with sHead. The flow's
// result stays -1 unless InlineCmd runs, so a short payload, a channel outside the table and an
// empty channel slot all end as failures.
int CFlowBase::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  // A type with its top bit set is negative when read as signed. Those belong to the framework and
  // go to the base class before the payload is touched, since it need not start with a channel.
  if (static_cast<int64_t>(type) < 0) {
    return CMultiFilter::CmdProcessor(type, length, room, arguments);
  }
  auto* bytes = static_cast<uint8_t*>(arguments);
  uint64_t channel = 0;
  std::memcpy(&channel, bytes, sizeof(channel));
  int result = -1;
  if (length < sizeof(sHead) || channel >= channelCount_ || channels_[channel] == nullptr) {
    // The host controller's properties name the channel: one beyond the table changes nothing.
    VRM_REPORT("FLOW ERR: ", "command %ld for channel %ld, which the flow does not have\n",
               static_cast<long>(type), static_cast<long>(channel));
  } else {
    result = InlineCmd(type, *channels_[channel], channel, bytes + sizeof(sHead));
  }
  // Only a failure is acknowledged at this point, with its own code; a zero result is just
  // returned.
  if (result != 0) {
    CmdAcknowledge(CmdDeferringRequest(), result);
  }
  return result;
}

// The caller has already checked that ch is in range and r exists, so the cases and the Cmd
// methods behind them index channels_ without testing again. The casts of p rely on the front
// having packed the same struct.
int CFlowBase::InlineCmd(uint64_t type, sChannelInfoBase& r, uint64_t ch, uint8_t* p) {
  switch (type) {
    case kFlowCmdSetupFlow:
      return CmdSetupFlow(ch, reinterpret_cast<sFlowBaseSetupInfo*>(p));
    case kFlowCmdStartFlow: {
      auto* body = reinterpret_cast<sStartBody*>(p);
      return CmdStartFlow(ch, body->identifier, body->pass, body->block);
    }
    case kFlowCmdStopFlow: {
      // The stop comes first because StopOutputSync reads runningMask_ to decide how much to drop,
      // and should see it as the stop left it. The command still answers with the result of the
      // stop, not of the sync clean-up.
      const int result = CmdStopFlow(ch);
      if (syncOutput_ != 0) {
        StopOutputSync(ch);
      }
      return result;
    }
    case kFlowCmdExitFlow:
      return CmdExitFlow(ch);
    case kFlowCmdUpdateAlgData: {
      auto* body = reinterpret_cast<sStartBody*>(p);
      return CmdUpdateAlgData(ch, body->identifier, body->pass, body->block, &body->inOut);
    }
    case kFlowCmdSetIdentifier: {
      auto* body = reinterpret_cast<sIdentifierBody*>(p);
      // The pass indexes passIdentifier directly, so it has to be checked before the write. For
      // example, identifier 7 for pass 2 sets passIdentifier[2] and currentIdentifier to 7 and
      // leaves the other passes alone.
      VRM_ASSERT_TEXT(body->pass < kFlowPasses, "a pass index of 5 or more");
      r.passIdentifier[body->pass] = body->identifier;
      r.currentIdentifier = body->identifier;
      body->reply = r.seqNum;
      return 0;
    }
    case kFlowCmdUpdateInputConfig:
      std::memcpy(&r.input, p, sizeof(r.input));
      // The override replaces the data source only when it holds a real value. With
      // kNoDataSourceOverride the channel keeps the source it had, even one set by an earlier
      // override.
      if (r.input.dataSourceOverride != kNoDataSourceOverride) {
        r.dataSource = r.input.dataSourceOverride;
      }
      return 0;
    case kFlowCmdJobDone: {
      uint32_t tag = 0;
      // The payload is a plain byte pointer, so the tag is copied out instead of being read
      // through a cast.
      std::memcpy(&tag, p, sizeof(tag));
      return ProcessIspEngJobDone(tag);
    }
    case kFlowCmdEnableDma: {
      auto* body = reinterpret_cast<sDmaBody*>(p);
      return CmdEnableDma(ch, body->group, body->bit, body->on != 0);
    }
    case kFlowCmdStatsBufferConfig: {
      auto* body = reinterpret_cast<sStatsBody*>(p);
      return CmdStatsBufferConfig(ch, body->which, &body->info);
    }
    case kFlowCmdConfigOutStreamSelect: {
      auto* body = reinterpret_cast<sSelectBody*>(p);
      return CmdConfigOutStreamSelect(ch, body->select, body->pass, body->on != 0,
                                      body->toSink != 0);
    }
    case kFlowCmdConfigOutStream: {
      auto* body = reinterpret_cast<sStreamsBody*>(p);
      return CmdConfigOutStrm(ch, body->select, body->configs, body->n);
    }
    case kFlowCmdEnableSyncOutput:
      syncOutput_ = p[0];
      if (syncOutput_ == 0) {
        StopOutputSync(ch);
      }
      return 0;
    case kFlowCmdPropertyWrite: {
      auto* body = reinterpret_cast<sPropertyBody*>(p);
      CmdPropertyWrite(ch, body->id, body->value);
      return 0;
    }
    case kFlowCmdStartCTF: {
      auto* body = reinterpret_cast<sCtfBody*>(p);
      return CmdStartCTF(ch, body->format, body->packType, body->width, body->height,
                         body->first != 0, body->second != 0);
    }
    case kFlowCmdStopCTF:
      return CmdStopCTF(ch, p[0] != 0);
    case kFlowCmdEnableOptionalPipeDst: {
      uint32_t flags = 0;
      std::memcpy(&flags, p, sizeof(flags));
      return CmdEnableOptionalPipeDst(ch, flags);
    }
    case kFlowCmdEnableBEIF:
      return CmdEnableBEIF(ch, p[0] != 0);
    case kFlowCmdConfigureMultiPassMultiStep: {
      auto* body = reinterpret_cast<sPassStepBody*>(p);
      VRM_ASSERT_TEXT(body->passMode < kFlowPasses, "a pass mode of 5 or more");
      VRM_ASSERT_TEXT(body->stepMode < kFlowStepModes, "a step mode above 5");
      // A change of either mode makes the earlier output selections meaningless for the new one,
      // so all of them are cleared. Sending the same two modes again, perhaps with new maxima,
      // keeps them.
      if (body->passMode != r.multiPassMode || body->stepMode != r.multiStepMode) {
        r.multiPassMode = body->passMode;
        r.multiStepMode = body->stepMode;
        std::memset(r.outputSelect, 0, sizeof(r.outputSelect));
      }
      // The maxima are kept per mode: pass mode 2 with a maximum of 3 writes maxPass[2] alone, and
      // the other modes keep theirs.
      r.maxPass[body->passMode] = static_cast<uint8_t>(body->maxPass);
      r.maxStep[body->stepMode] = static_cast<uint8_t>(body->maxStep);
      return 0;
    }
    case kFlowCmdSetMsMBNRM$Config:
      std::memcpy(r.mbnrConfig, p, sizeof(r.mbnrConfig));
      return 0;
    case kFlowCmdSetPyramidConfig: {
      std::memcpy(&r.pyramid, p, sizeof(r.pyramid));
      uint32_t width = r.pyramid.sourceWidth;
      uint32_t height = r.pyramid.sourceHeight;
      // Halves the size once more than vioLevel says, rounding up each time. A source of 1920 x
      // 1080 at level 1 becomes 960 x 540, then 480 x 270; an odd height of 1081 at level 0 gives
      // 541. The result uses the level at the time of this command, so a later change of level
      // does not update it.
      for (uint32_t n = 0; n <= r.vioLevel; ++n) {
        width = (width + 1) >> 1;
        height = (height + 1) >> 1;
      }
      r.pyramidWidth = static_cast<uint16_t>(width);
      r.pyramidHeight = static_cast<uint16_t>(height);
      return 0;
    }
    case kFlowCmdSetVIODownScaleFactor: {
      uint16_t factor = 0;
      std::memcpy(&factor, p, sizeof(factor));
      return CmdSetVIODownScaleFactor(ch, factor);
    }
    case kFlowCmdEnableTileGDC:
      r.tileGdc[0] = p[0];
      r.tileGdc[1] = p[1];
      return 0;
    case kFlowCmdSetFrameCompanionM$Config: {
      auto* body = reinterpret_cast<sCompanionBody*>(p);
      return CmdSetFrameCompanionM$Config(ch, body->word, body->group);
    }
    case kFlowCmdSetStripConfig:
      return CmdSetStripConfig(ch, p);
    default:
      return ExtraCmdProcessor(type, ch, p);
  }
}

// Reached for each type that has no case in InlineCmd. The -1 goes back through InlineCmd to
// CmdProcessor, which acknowledges the request with it; the debug level decides only whether the
// type is logged.
int CFlowBase::ExtraCmdProcessor(uint64_t type, uint64_t /*channel*/, void* /*payload*/) {
  if (DbgLevel() >= vrm::kDebugLevelError) {
    VRM_REPORT("FLOW ERR: ", "unsupported command=%ld\n", static_cast<long>(type));
  }
  return -1;
}

int CFlowBase::CmdEnableOptionalPipeDst(uint64_t channel, uint32_t flags) {
  channels_[channel]->destinationEnables = flags;
  return 0;
}

int CFlowBase::CmdSetVIODownScaleFactor(uint64_t channel, uint16_t factor) {
  channels_[channel]->vioFactor = factor;
  return 0;
}

// InlineCmd answers 0 whatever happens here, so the sender does not learn that an id or value was
// ignored.
void CFlowBase::CmdPropertyWrite(uint64_t channel, uint32_t id, uint32_t value) {
  // The mask leaves bits 0 to 2 and bit 8 free, so 0x2000 to 0x2007 and 0x2100 to 0x2107 pass. Bit
  // 8 has no effect afterwards: 0x2105 acts like 0x2005.
  if ((id & ~0x107u) != 0x2000) {
    return;
  }
  sChannelInfoBase& r = *channels_[channel];
  switch (id & 7) {
    case 0:
      // A value below 256 sets the first two levels together. Above that the lowest flag from
      // 0x100 to 0x800 picks one target and the low byte is the level: 0x205 sets subLevel_[1] to
      // 5, and 0x305 sets only subLevel_[0]. These levels belong to the flow, not to the channel.
      if (value < 256) {
        subLevel_[0] = subLevel_[1] = static_cast<int>(value);
      } else if ((value & 0x100) != 0) {
        subLevel_[0] = static_cast<int>(value & 0xFF);
      } else if ((value & 0x200) != 0) {
        subLevel_[1] = static_cast<int>(value & 0xFF);
      } else if ((value & 0x400) != 0) {
        subLevel_[2] = static_cast<int>(value & 0xFF);
      } else if ((value & 0x800) != 0) {
        dropReportLevel_ = static_cast<uint16_t>(value & 0xFF);
      }
      break;
    case 1:
      r.propertySwitch = value != 0;
      break;
    case 2:
      // One 32-bit value carries two arguments: 0x00100020 passes 0x10 and then 0x20.
      DumpHWRegisters(channel, value >> 16, value & 0xFFFF, 0xFFFF, true);
      break;
    case 3:
      DumpHWLutTables(channel, 0, value >> 16, value & 0xFFFF);
      break;
    case 4:
      property_ = static_cast<uint16_t>(value);
      break;
    case 5:
      r.outputSideSwitch = value != 0;
      break;
    case 6:
      DumpHWRegisters(channel, value >> 16, value & 0xFFFF, 0xFFFF, false);
      break;
    case 7:
      // Differs from case 2 by setting bit 20 of the second argument, which the 16-bit half cannot
      // carry: 0x00010040 passes 1 and 0x100040.
      DumpHWRegisters(channel, value >> 16, 0x100000 | (value & 0xFFFF), 0xFFFF, true);
      break;
  }
}

}  // namespace irisk
