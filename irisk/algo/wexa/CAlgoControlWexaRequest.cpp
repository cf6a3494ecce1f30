// A frame's engine request: the request slot from the engine's shared pool, the register sections
// copied into it, and the video or still flow kept set up for it. One implementation serves both
// flows; a table per flow gives its sections, its DMA switch map and its copies of what was sent.
#include <cstddef>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/wexa_request_streams.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CPoolSecured.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace wexa_request;

namespace {

struct sDmaRoute {
  uint8_t group;  // 0: never sent to this flow
  uint8_t id;
};

/// Switch index to EnableDma(group, id), for the video flow and the still flow.
constexpr sDmaRoute kVideoDma[kWexaDmaSwitches] = {
    {1, 1},  {1, 2},  {0, 0}, {0, 0}, {1, 6}, {1, 7}, {0, 0},  {0, 0},  {3, 1}, {6, 5}, {6, 6},
    {6, 1},  {9, 6},  {9, 9}, {3, 2}, {3, 4}, {6, 4}, {7, 5},  {7, 4},  {9, 8}, {1, 3}, {1, 8},
    {0, 0},  {0, 0},  {4, 5}, {0, 0}, {6, 3}, {0, 0}, {11, 4}, {8, 3},  {8, 4}, {8, 6}, {8, 8},
    {8, 10}, {8, 12}, {0, 0}, {8, 5}, {8, 7}, {8, 9}, {8, 11}, {8, 13}, {8, 2}};
constexpr sDmaRoute kStillDma[kWexaDmaSwitches] = {
    {1, 1}, {1, 2}, {0, 0}, {0, 0}, {1, 6}, {1, 7}, {0, 0},  {0, 0}, {3, 1}, {6, 5}, {6, 6},
    {6, 1}, {9, 6}, {9, 9}, {3, 2}, {3, 4}, {6, 4}, {0, 0},  {7, 4}, {9, 8}, {1, 3}, {1, 8},
    {4, 0}, {4, 4}, {4, 5}, {5, 0}, {6, 3}, {6, 7}, {11, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  {0, 0}, {8, 2}};
/// The further switches, group 2 on both flows.
constexpr uint8_t kFurtherDmaIds[kWexaFurtherDmaSwitches] = {1,  9,  10, 12, 13, 4,  11,
                                                             16, 24, 25, 27, 28, 19, 26};

/// The still section mask's bits: section, bit (-1: always).
struct sStillSection {
  uint8_t section;
  int8_t bit;
};
constexpr sStillSection kStillSections[] = {{24, 0},  {26, -1}, {27, 2}, {29, 15}, {30, 3},
                                            {31, 11}, {32, 12}, {33, 4}, {34, 5},  {35, 6},
                                            {43, -1}, {36, 7},  {37, -1}};

constexpr uint32_t kPassCountMax = 4;
constexpr uint32_t kStepCountMax = 5;

bool Bit(uint32_t word, unsigned bit) { return ((word >> bit) & 1U) != 0; }

/// The frame buffer of the work item, whose payload is the frame's metadata, or null.
vrm::CBuffer* FrameBufferOf(const sEntry* entry) {
  return entry != nullptr && entry->bufferCount > kRequestSlotMetadata
             ? entry->buffers[kRequestSlotMetadata]
             : nullptr;
}

}  // namespace

void CAlgoControlWexa::GetResource(uint64_t channel) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr) {
    return;
  }
  uint32_t index = kNoRequestIndex;
  CIspHWRegConfigWexa* request = nullptr;
  CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
  if (d->engineClient != nullptr && pool != nullptr) {
    vrm::CScopedLock hold(d->engineClient->Lock());
    if (void* element = pool->Get(); element != nullptr) {
      index = pool->IndexOf(element);
      request = CIspEngineClientWexa::RequestConfig(index);
    }
  }
  if (request == nullptr) {
    index = kNoRequestIndex;
  }
  d->ispReq = request;
  d->ispReqId = index;
  d->ispReqCopy = request;
  d->ispReqIdCopy = index;
}

void CAlgoControlWexa::ReturnIspClientReq(uint64_t channel, uint32_t index) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  CPoolSecured* pool = CIspEngineClientWexa::RequestIndexPool();
  if (d == nullptr || d->engineClient == nullptr || pool == nullptr || index == kNoRequestIndex ||
      index >= pool->PoolCapacity()) {
    return;
  }
  vrm::CScopedLock hold(d->engineClient->Lock());
  pool->Return(pool->ElementAt(index));
}

int CAlgoControlWexa::SendReqToFlow(uint64_t channel, sEntry* entry) {
  return SendReq(channel, entry, kWexaVideoFlow);
}

int CAlgoControlWexa::SendReqToStillFlow(uint64_t channel, sEntry* entry) {
  return SendReq(channel, entry, kWexaStillFlow);
}

sFlowBaseInputConfig CAlgoControlWexa::StoredInput(uint64_t channel, bool setup) const {
  const sAlgoControlChDescr& d = *DescriptorGet(channel);
  const sAlgoControlWexaCh& w = *WexaChannelGet(channel);
  sFlowBaseInputConfig input = w.storedInput;
  const sBTRect& crop = d.size.frameCrop;
  const bool still = d.stillFrame != 0;
  input.x = still ? 0 : static_cast<uint16_t>(crop.x + d.size.inputRect.x);
  input.y = still ? 0 : static_cast<uint16_t>(crop.y + d.size.inputRect.y);
  input.width = static_cast<uint16_t>(setup ? d.size.inputFrameSize.width : crop.width);
  input.height = static_cast<uint16_t>(setup ? d.size.inputFrameSize.height : crop.height);
  input.dualWindow = w.secondRawScaler;
  if (w.secondRawScaler != 0) {
    input.window2[0] = static_cast<uint16_t>(input.x + input.width / 2 - 64);
    input.window2[1] = input.y;
    input.window2[2] = d.size.rsclSrcSize.width;
    input.window2[3] = d.size.rsclSrcSize.height;
  }
  return input;
}

/// One frame's request to the video or the still flow: the register sections copied into the engine
/// request, the flow set up afresh or updated for the frame, then the frame's modes, stream
/// selections, DMA switches and side settings. It lives for one SendReq. Each step is called once,
/// on every frame, and is inline, so that the steps cost next to nothing over one function.
struct CAlgoControlWexa::CFlowRequest {
  CAlgoControlWexa& control;
  uint64_t channel;
  sEntry* entry;
  sAlgoControlChDescr& d;
  sAlgoControlWexaCh& w;
  bool video;
  CFlowControl* flow;
  const sMetaData* m;
  uint32_t inputMode;
  sWexaFlowSent& sent;
  // The destination words the back-end set-up left for the frame: the video flow's output
  // configuration word and the still flow's section mask.
  uint32_t c;
  uint32_t mask;
  uint32_t stepMode;
  bool hueStep;

  /// The multi-pass and multi-step modes that the frame's metadata asks for, and its raw output.
  struct sFrameModes {
    uint32_t pass;
    uint32_t step;
    uint32_t rawMode;
    bool rawOut;
  };

  void SectionsCopy();
  bool SetupNeeded();
  void FlowRestart(uint8_t& flowRunning);
  void CtfStop(uint8_t flowRunning);
  sFlowBaseStartInfo StartInfo() const;
  uint32_t PipeMask() const;
  void StatsBuffersSend();

  void FlowSetUp(sFlowBaseStartInfo& start);
  void SetupInputMake(sFlowBaseSetupInfo& info);
  void SetupStreamsMake(sFlowBaseSetupInfo& info);
  void SetupOutStreamsSend();

  void FlowUpdate(sFlowBaseStartInfo& start);
  void InputWindowUpdate();
  bool AuxAndFourthUpdate();
  void OutputCropUpdate();

  void PyramidAndStepsSend();
  sFrameModes FrameModes() const;
  void ModesSend(const sFrameModes& modes);
  void FollowerSelectsSend(const sFrameModes& modes, bool setupNeeded);
  void DmaSwitchesSend();
  void SideSettingsSend();
};

int CAlgoControlWexa::SendReq(uint64_t channel, sEntry* entry, eWexaFlow which) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sAlgoControlWexaCh* wp = WexaChannelGet(channel);
  if (dp == nullptr || wp == nullptr) {
    return -1;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlWexaCh& w = *wp;
  const bool video = which == kWexaVideoFlow;
  const sMetaData* m = MetaOf(FrameBufferOf(entry));
  const uint32_t stepMode = d.multiStepActive != 0 ? d.msMode : 0;
  CFlowRequest request = {
      .control = *this,
      .channel = channel,
      .entry = entry,
      .d = d,
      .w = w,
      .video = video,
      .flow = video ? d.videoFlow : d.stillFlow,
      .m = m,
      .inputMode = m != nullptr ? m->gen12.inputMode : 0,
      .sent = w.sent[which],
      .c = w.backEnd.destWord[kWexaVideoFlow],
      .mask = w.backEnd.destWord[kWexaStillFlow],
      .stepMode = stepMode,
      .hueStep = (stepMode == 2 || stepMode == 3 || stepMode == 5) && d.stepId == 0,
  };

  request.SectionsCopy();
  if (request.flow == nullptr) {
    return -1;  // nothing to send the request to
  }
  if (!video) {
    w.stillOutputCrop = StillOutputCrop(d);
  }
  const bool setupNeeded = request.SetupNeeded();
  sFlowBaseStartInfo start = request.StartInfo();
  if (setupNeeded) {
    request.FlowSetUp(start);
  } else {
    request.FlowUpdate(start);
  }
  request.PyramidAndStepsSend();
  const CFlowRequest::sFrameModes modes = request.FrameModes();
  request.ModesSend(modes);
  request.FollowerSelectsSend(modes, setupNeeded);
  request.DmaSwitchesSend();
  request.SideSettingsSend();
  return 0;
}

/// Copies the register sections that the frame uses from the channel's own shadow into the engine
/// request, and records the statistics and vision sources and destinations that go with them.
inline void CAlgoControlWexa::CFlowRequest::SectionsCopy() {
  CIspHWRegConfigWexa* request = d.ispReq;
  CIspHWRegConfigWexa* own = w.regConfig;
  auto copy = [&](uint32_t section) {
    if (request != nullptr && own != nullptr) {
      request->CopySectionFrom(own, section, section == 37, false, true);
    }
  };
  for (unsigned i = 0; i < 2; ++i) {
    if (w.statsEnable[i] != 0 && (video || Bit(mask, 13 + i))) {
      copy(18 + i);
      copy(20 + i);
      w.sourceWords[i] = inputMode == 1 ? static_cast<uint32_t>(channel) + 4 : 4;
      w.destWords[i] = 41 + i;
    }
  }
  if (video) {
    if (w.property5139 != 0 || w.visionRequest[0] != 0 || w.visionRequest[1] != 0) {
      copy(44);
      w.sourceWords[2] = d.rawResize != 0          ? static_cast<uint32_t>(channel) + 4
                         : w.visionSourceFlag != 0 ? 16
                                                   : 18;
    }
    if (w.property5139 != 0 || w.visionRequest[1] != 0) {
      copy(46);
      w.sourceWords[3] = 19;
    }
    copy(26);
    copy(24);
    if (w.secondRawScaler != 0 || inputMode == 1) {
      copy(25);
    }
    for (uint32_t section : {27U, 29U, 30U}) {
      copy(section);
    }
    if (Bit(c, 11)) {
      copy(31);
    }
    if (Bit(c, 12)) {
      copy(32);
    }
    for (uint32_t section : {33U, 34U, 35U, 43U, 36U, 39U, 37U}) {
      copy(section);
    }
  } else {
    if (Bit(mask, 8)) {
      copy(44);
      w.sourceWords[2] = w.visionSourceFlag != 0 ? 16 : 18;
    }
    if (Bit(mask, 9)) {
      copy(46);
      w.sourceWords[3] = 19;
    }
    for (const sStillSection& row : kStillSections) {
      if (row.section == 26 && (w.secondRawScaler != 0 || inputMode == 1)) {
        copy(25);
      }
      if (row.bit < 0 || Bit(mask, static_cast<unsigned>(row.bit))) {
        copy(row.section);
      }
    }
  }
  if (hueStep) {
    copy(52);
  }
  if (video ? Bit(c, 16) : Bit(mask, 16)) {
    copy(53);
  }
}

/// Whether the flow must be set up (again). The flag is the descriptor's, which the channel's stop
/// clears once it has stopped and exited the flow: the next start sets the flow up afresh, with
/// the engine client that the channel holds then. The video flow also starts again when its output
/// configuration turns on or off, on the channel's restart and when the YUV replay changed.
inline bool CAlgoControlWexa::CFlowRequest::SetupNeeded() {
  if (!video) {
    return d.stillFramesSent == 0 && d.stillFlowStarted == 0;
  }
  uint8_t& flowRunning = d.videoFlowStarted;
  bool setupNeeded = d.videoFramesSent == 0 && flowRunning == 0;
  if (c != w.outputConfigSent && (c == 0 || w.outputConfigSent == 0)) {
    FlowRestart(flowRunning);
    w.outputConfigSent = c;
    setupNeeded = true;
  }
  if (w.flowRestart != 0) {
    CtfStop(flowRunning);
    FlowRestart(flowRunning);
    w.flowRestart = 0;
    setupNeeded = true;
  }
  if (w.yuvReplayChanged != 0) {
    CtfStop(flowRunning);
    FlowRestart(flowRunning);
    setupNeeded = true;
  }
  return setupNeeded;
}

inline void CAlgoControlWexa::CFlowRequest::FlowRestart(uint8_t& flowRunning) {
  if (flowRunning != 0) {
    flow->StopFlow(channel);
    flow->ExitFlow(channel, false);
    control.FlushSentQueue(channel);
    control.ResetDMAEnableState(channel, 0);
    flowRunning = 0;
  }
}

/// The filter's stopped and started flags are the channel's, which the base's own stops (the
/// channel's stop, a synchronised partner's) read and write too.
inline void CAlgoControlWexa::CFlowRequest::CtfStop(uint8_t flowRunning) {
  if (flowRunning != 0 && !(d.ctfStopped != 0 && d.ctfStopPending == 0)) {
    flow->StopCTF(channel, d.ctfStopPending != 0);
    d.ctfStopPending = 0;
    d.ctfStopped = 1;
  }
}

inline sFlowBaseStartInfo CAlgoControlWexa::CFlowRequest::StartInfo() const {
  sFlowBaseStartInfo start = {};
  start.frameIdentifier = static_cast<uint16_t>(d.ispReqId);
  // The still flow looks each pass's engine request up by the pass that its frame carries, so the
  // request goes in under that pass; the video flow runs every frame as its pass 0.
  start.passIndex = !video && d.multiPassActive != 0 && d.passId < kFlowPasses
                        ? static_cast<uint16_t>(d.passId)
                        : 0;
  start.word = static_cast<uint16_t>(d.multiStepActive != 0 ? d.stepId : 0);
  control.AlgDataFill(channel, &start.block);
  return start;
}

/// The flow's optional pipe destinations from the frame's destination word.
inline uint32_t CAlgoControlWexa::CFlowRequest::PipeMask() const {
  const uint32_t word = video ? w.backEnd.destWord[kWexaVideoFlow] : mask;
  uint32_t e = (word & 7U) | (Bit(word, 15) ? 1U << 3 : 0) | (Bit(word, 3) ? 1U << 4 : 0) |
               (((word >> 4) & 7U) << 5) | (Bit(word, 7) ? 1U << 9 : 0) |
               (Bit(word, 8) ? 1U << 13 : 0) | (Bit(word, 9) ? 1U << 15 : 0) |
               (Bit(word, 10) ? 1U << 17 : 0) | (Bit(word, 11) ? 1U << 18 : 0) |
               (Bit(word, 12) ? 1U << 19 : 0);
  const bool statsBits = video || Bit(mask, 13) || Bit(mask, 14);
  if (statsBits) {
    e |= (w.statsEnable[0] != 0 ? 1U << 10 : 0) | (w.statsEnable[1] != 0 ? 1U << 11 : 0);
  }
  return e;
}

inline void CAlgoControlWexa::CFlowRequest::StatsBuffersSend() {
  for (unsigned i = 0; i < 2; ++i) {
    if (w.statsEnable[i] != 0 && w.feStatSetupDone != 0 && w.statsDma[i].buffer != nullptr) {
      sFlowBaseStatsBufferInfo info = StatsRecord(d, w, i);
      flow->StatsBufferConfig(&info, i, channel);
    }
  }
}

/// The full set-up: the input and the streams, the flow's modes, its further output streams, the
/// vision destinations and the statistics buffers, then the start with the frame.
inline void CAlgoControlWexa::CFlowRequest::FlowSetUp(sFlowBaseStartInfo& start) {
  w.yuvReplayChanged = 0;
  sFlowBaseSetupInfo info = {};
  SetupInputMake(info);
  SetupStreamsMake(info);
  const uint32_t frameRawMode = m != nullptr ? m->gen12.rawOutputMode : 0;
  info.setupType = w.replay != 0 && w.inputKind == 33 ? 1 : w.yuvReplay != 0 ? 4 : c == 0 ? 3 : 0;
  if (w.replay != 0 || frameRawMode == 2) {
    info.streamCount = 1;
  }
  // The stream that the set-up's descriptor configures: the raw output's (2) when the frame
  // sends its raw output, else the back-end's (0); on the still flow the third back-end output
  // takes the raw output's place.
  const bool rawSetup = frameRawMode == 2 && (video || d.bes[2].outEn == 0);
  const uint32_t passMode = d.multiPassActive != 0 && d.mpMode <= kPassCountMax ? d.mpMode : 0;
  info.outputSelect = rawSetup ? 2 : 0;
  info.destinationEnables = PipeMask();
  info.multiPassMode = passMode;
  info.maxPass = kMultiPassCounts[passMode];
  info.frameRequestSemaphore = control.FlowAckSemaphoreGet();
  info.engineClient = static_cast<CIspEngineClientWexa*>(d.engineClient);
  sent.statsEnable[0] = w.statsEnable[0];
  sent.statsEnable[1] = w.statsEnable[1];
  flow->SetupFlow(&info, channel);
  if (stepMode != 0 && stepMode <= kStepCountMax) {
    flow->ConfigureMultiPassMultiStep(
        sent.passMode, kMultiPassCounts[sent.passMode < 5 ? sent.passMode : 0], sent.stepMode,
        kMultiStepCounts[sent.stepMode < 6 ? sent.stepMode : 0], channel);
  }
  if (video) {
    w.outputConfigSent = c;
  }
  SetupOutStreamsSend();
  VisionDestinationSend(*flow, d, w, channel);
  StatsBuffersSend();
  flow->StartFlow(&start, channel);
  (video ? d.videoFlowStarted : d.stillFlowStarted) = 1;
}

/// The set-up's input: the stored input, taken for a still from the frame's crop, for a replay at
/// its own size, for the hue map's step in binned pixels, and for a YUV replay from the back end.
inline void CAlgoControlWexa::CFlowRequest::SetupInputMake(sFlowBaseSetupInfo& info) {
  info.input = control.StoredInput(channel, true);
  info.input.dataSourceOverride = inputMode == 1 ? static_cast<uint32_t>(channel) + 5 : 5;
  if (!video && m != nullptr) {
    info.input.x = m->algo.frameCrop.x;
    info.input.y = m->algo.frameCrop.y;
    sent.inputSize[0] = info.input.width;
    sent.inputSize[1] = info.input.height;
  }
  if (w.replay != 0 && w.inputKind == 33) {
    // A replay takes its own size.
    info.input.width = control.Frame().extra != nullptr ? control.Frame().extra->width & ~3U : 0;
    info.input.height = control.Frame().extra != nullptr ? control.Frame().extra->height : 0;
  }
  if (hueStep && m != nullptr) {
    // The hue map's step: the window in binned pixels, and the hue map's destination.
    const uint32_t hf = m->gen12.binningH;
    const uint32_t vf = m->gen12.binningV;
    info.input.x = static_cast<uint16_t>(base::DivideOrZero<uint32_t>(info.input.x, hf) & ~1U);
    info.input.y = static_cast<uint16_t>(base::DivideOrZero<uint32_t>(info.input.y, vf) & ~1U);
    info.input.width = static_cast<uint16_t>(base::DivideOrZero<uint32_t>(info.input.width, hf));
    info.input.height = static_cast<uint16_t>(base::DivideOrZero<uint32_t>(info.input.height, vf));
    info.input.dataSourceOverride = 35;
    sFlowBaseHueMapDmaDstConfigInfo hue = {};
    hue.address = 4 | (uint64_t{1} << 32);
    hue.size = (((info.input.width / 2U) * 12U) & 0xFFFF) | ((info.input.height / 2U) << 16);
    flow->SetHueMapDmaDstConfig(&hue, channel);
  }
  if (w.yuvReplay != 0) {
    // A YUV replay reads back-end output 0 when it is on, else output 1.
    const unsigned o = d.bes[0].outEn != 0 ? 0 : 1;
    info.input.dataSourceOverride = o == 0 ? 32 : 31;
    info.input.dmaFormat = static_cast<uint32_t>(BesFlowFormat(d.bes[o].outFormat));
    info.input.packType = BesOutputOf(d, o).stride;
  }
}

/// The set-up's output streams: the still's own, the raw output, or the back end's two outputs
/// with the frame's crop and a replay's output window.
inline void CAlgoControlWexa::CFlowRequest::SetupStreamsMake(sFlowBaseSetupInfo& info) {
  unsigned streams = 0;
  const uint32_t frameRawMode = m != nullptr ? m->gen12.rawOutputMode : 0;
  if (!video) {
    // The still flow writes the third back-end output, or the raw output in its place, into
    // the still's own buffer; the preview outputs are the video flow's.
    info.streams[streams++] = StillOutputStream(d, w, m, true);
    sent.outputCrop = w.stillOutputCrop;
  } else if (frameRawMode == 2) {
    info.streams[streams++] = RawStream(w, true);
  } else {
    for (unsigned o = 0; o < 2; ++o) {
      if (d.bes[o].outEn == 0) {
        continue;
      }
      sFlowBaseOutStrmConfig s = CentredStream(d, o, true);
      if (o == 0 && m != nullptr && m->gen12.outputCropSwitch != 0) {
        const sCIspRect& crop = m->gen12.outputCrop[0];
        s.x = static_cast<uint16_t>(crop.x);
        s.y = static_cast<uint16_t>(crop.y);
        s.width = static_cast<uint16_t>(crop.width);
        s.height = static_cast<uint16_t>(crop.height + BesOutputOf(d, 0).extraRows);
        s.flags |= out_strm_flags::kCrop;
      }
      if (o == 0 && w.replay != 0) {
        // A replay's own output window, when the geometry section holds one.
        uint32_t words[4] = {};
        const sWexaFrame& f = control.Frame();
        if (f.hostMetaSections.Read(kHostMetaGeometry,
                                    offsetof(sCIspMetaDataSharedGeometry, outputWindow[2]), words,
                                    sizeof(words)) == eHostMetaAccess::kDone &&
            words[2] != 0 && words[3] != 0) {
          s.x = static_cast<uint16_t>(words[0]);
          s.y = static_cast<uint16_t>(words[1]);
          s.width = static_cast<uint16_t>(words[2]);
          s.height = static_cast<uint16_t>(words[3]);
        }
      }
      info.streams[streams++] = s;
    }
  }
  info.streamCount = static_cast<uint8_t>(streams);
}

/// The streams that the set-up adds to those it configured: the raw output, a multi-pass still's
/// first pass, the auxiliary raw output, multi-step mode 5's strip and the fourth stream.
inline void CAlgoControlWexa::CFlowRequest::SetupOutStreamsSend() {
  const uint32_t setupRawMode = m != nullptr ? m->gen12.rawOutputMode : 0;
  if (setupRawMode == 2 || setupRawMode == 3) {
    const sFlowBaseOutStrmConfig raw = RawStream(w, true);
    flow->ConfigOutStream(2, &raw, 1, channel);
    flow->ConfigOutStreamSelect(2, 0, channel, true, true);
  }
  if (!video && m != nullptr && (m->gen12.multiPass & (1U << 16)) != 0 && d.passId == 0) {
    const sFlowBaseOutStrmConfig first = FourthStream(w, false);
    flow->ConfigOutStream(1, &first, 1, channel);
  }
  if (Bit(video ? c : mask, 1) && inputMode == 1 && w.auxRawSuppressed == 0) {
    const sFlowBaseOutStrmConfig aux = AuxRawStream(w, m);
    flow->ConfigOutStream(3, &aux, 1, channel);
    flow->ConfigOutStreamSelect(3, 0, channel, true, true);
  }
  if (d.multiStepActive != 0 && d.msMode == 5) {
    const sFlowBaseOutStrmConfig strip = StripStream(d, w);
    flow->ConfigOutStream(0, &strip, 1, channel);
  }
  if (w.fourthStream != 0) {
    const sFlowBaseOutStrmConfig fourth = FourthStream(w, video);
    flow->ConfigOutStream(4, &fourth, 1, channel);
    flow->ConfigOutStreamSelect(4, 0, channel, true, true);
    sent.fourthCrop = w.fourthCrop;
  }
}

/// The per-frame update: the frame's side buffers, and whatever of the input, the streams and the
/// pipe destinations changed since the last frame sent.
inline void CAlgoControlWexa::CFlowRequest::FlowUpdate(sFlowBaseStartInfo& start) {
  unsigned count = 0;
  flow->UpdateAlgData(&start, 0, &count, channel);
  StatsBuffersSend();
  const bool statsChanged =
      sent.statsEnable[0] != w.statsEnable[0] || sent.statsEnable[1] != w.statsEnable[1];
  const bool dmaChanged =
      sent.dma[12] != w.dma[12] || sent.dma[13] != w.dma[13] || sent.dma[19] != w.dma[19];
  const bool outputChanged = video && c != w.outputConfigSent;
  if (outputChanged) {
    w.outputConfigSent = c;
  }
  if (statsChanged) {
    sent.statsEnable[0] = w.statsEnable[0];
    sent.statsEnable[1] = w.statsEnable[1];
  }
  if (d.multiStepActive == 0) {
    InputWindowUpdate();
  }
  const bool auxSent = AuxAndFourthUpdate();
  if (!video) {
    StillStreamsUpdate(*flow, d, w, sent, m, channel);
  }
  if (video && m != nullptr && m->gen12.outputCropSwitch != 0 && d.bes[0].outEn != 0) {
    OutputCropUpdate();
  }
  if (outputChanged || statsChanged || dmaChanged || auxSent || w.pipeUpdate[0] != 0 ||
      w.pipeUpdate[1] != 0) {
    flow->EnableOptionalPipeDst(PipeMask() | (Bit(c, 16) ? 1U << 22 : 0), channel);
  }
  if (video && (dmaChanged || sent.dma[17] != w.dma[17])) {
    VisionDestinationSend(*flow, d, w, channel);
  }
}

/// The input window and crop, when they changed.
inline void CAlgoControlWexa::CFlowRequest::InputWindowUpdate() {
  const sFlowBaseInputConfig input = control.StoredInput(channel, false);
  const sBTRect window = {input.x, input.y, input.width, input.height};
  if (video ? std::memcmp(&window, &sent.crop, sizeof(window)) != 0
            : (input.width != sent.inputSize[0] || input.height != sent.inputSize[1])) {
    sent.crop = window;
    sent.inputSize[0] = input.width;
    sent.inputSize[1] = input.height;
    sFlowBaseInputConfig update = input;
    update.dataSourceOverride = 5;
    flow->UpdateInputConfig(&update, channel);
  }
}

/// The auxiliary raw output and the fourth stream, when their switches (or a still's fourth crop)
/// changed; true when the auxiliary output was sent.
inline bool CAlgoControlWexa::CFlowRequest::AuxAndFourthUpdate() {
  bool auxSent = false;
  if (sent.dma[21] != w.dma[21] && inputMode == 1 && w.auxRawSuppressed == 0) {
    const sFlowBaseOutStrmConfig aux = AuxRawStream(w, m);
    flow->ConfigOutStream(3, &aux, 1, channel);
    flow->ConfigOutStreamSelect(3, 0, channel, w.dma[21] != 0, true);
    auxSent = true;
  }
  const bool fourthChanged =
      std::memcmp(&w.fourthCrop, &sent.fourthCrop, sizeof(w.fourthCrop)) != 0;
  if (sent.dma[20] != w.dma[20] || (!video && fourthChanged)) {
    const sFlowBaseOutStrmConfig fourth = FourthStream(w, video);
    flow->ConfigOutStream(4, &fourth, 1, channel);
    flow->ConfigOutStreamSelect(4, 0, channel, w.dma[20] != 0, true);
    sent.fourthCrop = w.fourthCrop;
  }
  return auxSent;
}

/// The video flow's first output with the frame's crop, when the crop changed.
inline void CAlgoControlWexa::CFlowRequest::OutputCropUpdate() {
  const sCIspRect& crop = m->gen12.outputCrop[0];
  const sWexaStreamCrop now = {static_cast<uint16_t>(crop.x), static_cast<uint16_t>(crop.y),
                               static_cast<uint16_t>(crop.width),
                               static_cast<uint16_t>(crop.height)};
  if (std::memcmp(&now, &sent.outputCrop, sizeof(now)) != 0) {
    sent.outputCrop = now;
    sFlowBaseOutStrmConfig streams[2] = {};
    streams[0] = {now.x,
                  now.y,
                  now.width,
                  now.height,
                  static_cast<uint32_t>(BesFlowFormat(d.bes[0].outFormat)),
                  BesOutputOf(d, 0).stride,
                  0,
                  static_cast<uint8_t>(out_strm_flags::kToSink | out_strm_flags::kCrop),
                  0};
    uint32_t n = 1;
    if (d.bes[1].outEn != 0) {
      streams[1] = CentredStream(d, 1, false);
      n = 2;
    }
    flow->ConfigOutStream(0, streams, n, channel);
  }
}

/// The pyramid, and in multi-step mode the step's pass configuration and a still's selections.
inline void CAlgoControlWexa::CFlowRequest::PyramidAndStepsSend() {
  if (w.yuvReplay != 0 && d.auxPyrEn != 0) {
    d.bGenPyramid = 1;
  }
  w.pyramid.enable = d.bGenPyramid;
  flow->SetPyramidConfig(&w.pyramid, channel);
  if (d.multiStepActive != 0) {
    control.UpdateMultiPassConfig(channel, entry, video ? 0 : 1);
    if (!video) {
      StillStepSelects(*flow, d, w, m, channel);
    }
  }
}

inline CAlgoControlWexa::CFlowRequest::sFrameModes CAlgoControlWexa::CFlowRequest::FrameModes()
    const {
  sFrameModes modes = {};
  modes.pass = m != nullptr ? (m->gen12.multiPass >> 12) & 0xF : 0;
  modes.step = d.multiStepActive != 0 && m != nullptr ? (m->gen12.multiStep >> 8) & 0xF : 0;
  modes.rawMode = m != nullptr ? m->gen12.rawOutputMode : 0;
  modes.rawOut = modes.rawMode == 2 || modes.rawMode == 3;
  return modes;
}

/// The frame's multi-pass and multi-step modes when they changed, with the input window and the
/// stream selections that go with them.
inline void CAlgoControlWexa::CFlowRequest::ModesSend(const sFrameModes& modes) {
  const uint32_t framePass = modes.pass;
  const uint32_t frameStep = modes.step;
  if (framePass == sent.passMode && frameStep == sent.stepMode) {
    return;
  }
  // Modes beyond the tables are taken as none.
  const uint32_t p = framePass <= kPassCountMax ? framePass : 0;
  const uint32_t s = frameStep <= kStepCountMax ? frameStep : 0;
  if (p != framePass || s != frameStep) {
    VRM_ERROR_AT(control.DbgLevel(),
                 "%s: ch %zu: multi-pass mode %u or multi-step mode %u beyond the tables\n",
                 control.Name(), static_cast<size_t>(channel), framePass, frameStep);
  }
  // Without a multi-step mode the flow reads the whole input window again: the video flow is
  // told before its modes change, the still flow after.
  const auto fullWindow = [&] {
    sFlowBaseInputConfig input = control.StoredInput(channel, true);
    input.dataSourceOverride = 5;
    flow->UpdateInputConfig(&input, channel);
  };
  if (s == 0 && video) {
    fullWindow();
  }
  sent.passMode = p;
  sent.stepMode = s;
  flow->ConfigureMultiPassMultiStep(p, kMultiPassCounts[p], s, kMultiStepCounts[s], channel);
  if (s == 0 && !video) {
    fullWindow();
  }
  if (video) {
    if (p == 0) {
      const bool prevMs = m != nullptr && m->algo.previewMaster != 0;
      const bool on = prevMs || w.slaveSelector == 0;
      if (modes.rawOut) {
        flow->ConfigOutStreamSelect(2, 0, channel, on, true);
      }
      for (unsigned o = 0; o < 2; ++o) {
        if (d.bes[o].outEn != 0) {
          flow->ConfigOutStreamSelect(0, 0, channel, on, true);
        }
      }
    }
  } else {
    // The still flow's output pass of the mode. The flow drops the selections of the mode
    // before as it takes the new one, so only the new pass's streams are selected here.
    uint32_t outputPass = 0;
    if (p >= 1) {
      flow->ConfigOutStreamSelect(1, 0, channel, true, true);
      outputPass = kStillOutputPass[p];
    }
    const bool rawUsed = d.bes[2].outEn == 0 && modes.rawMode == 2;
    flow->ConfigOutStreamSelect(rawUsed ? 2 : 0, outputPass, channel, true, true);
    flow->ConfigOutStreamSelect(4, outputPass, channel, w.fourthStream != 0, true);
  }
}

/// A frame-history follower at its last step takes the master's stream selection.
inline void CAlgoControlWexa::CFlowRequest::FollowerSelectsSend(const sFrameModes& modes,
                                                                bool setupNeeded) {
  const bool lastStep = d.multiStepActive == 0 ||
                        d.stepId + 1 == kMultiStepCounts[d.msMode < kMultiStepModes ? d.msMode : 0];
  if (!video || w.historyFollower == 0 || !lastStep) {
    return;
  }
  const bool prevMs = m != nullptr && m->algo.previewMaster != 0;
  const bool pipeUpdate = w.pipeUpdate[0] != 0 || w.pipeUpdate[1] != 0;
  const uint32_t slave = d.misc.slaveModeThisFrame;
  const bool slaveChanged = slave != w.slaveProcConfig;
  w.slaveProcConfig = slave;
  if (!prevMs && (pipeUpdate || slaveChanged || setupNeeded || modes.step != 0)) {
    const bool off = slave == 1 || slave == 2;
    const bool update = slave == 0 ? (w.slaveSelector != 1 && w.slaveSelector != 2) : !off;
    if (modes.rawOut) {
      flow->ConfigOutStreamSelect(2, 0, channel, !off, update);
    }
    if (modes.rawMode == 0 || modes.rawMode == 3 || modes.rawMode == 4) {
      flow->ConfigOutStreamSelect(0, 0, channel, !off && Bit(c, 7), update);
    }
  } else if (prevMs && (setupNeeded || w.pipeUpdate[0] != 0)) {
    if (modes.rawOut) {
      flow->ConfigOutStreamSelect(2, 0, channel, true, true);
    }
    flow->ConfigOutStreamSelect(0, 0, channel, true, true);
  }
}

/// The DMA switches that changed since the last frame sent to this flow.
inline void CAlgoControlWexa::CFlowRequest::DmaSwitchesSend() {
  const sDmaRoute* routes = video ? kVideoDma : kStillDma;
  for (unsigned i = 0; i < kWexaDmaSwitches; ++i) {
    if (routes[i].group != 0 && sent.dma[i] != w.dma[i]) {
      sent.dma[i] = w.dma[i];
      flow->EnableDma(routes[i].group, routes[i].id, w.dma[i] != 0, channel);
    }
  }
  for (unsigned i = 0; i < kWexaFurtherDmaSwitches; ++i) {
    if (sent.furtherDma[i] != w.furtherDma[i]) {
      sent.furtherDma[i] = w.furtherDma[i];
      flow->EnableDma(2, kFurtherDmaIds[i], w.furtherDma[i] != 0, channel);
    }
  }
}

/// The chroma temporal filter, the replayed curves, the synchronised output and tile GDC.
inline void CAlgoControlWexa::CFlowRequest::SideSettingsSend() {
  if (video) {
    control.CtfUpdate(*flow, d, w, channel);
  }
  // In replay the replayed curves have been handed on.
  if (vrm::CBuffer*& replayed = d.generationHeld[kWexaHeldLtmReplay];
      w.replay != 0 && replayed != nullptr) {
    std::exchange(replayed, nullptr)->Release();
  }
  const uint8_t sync = control.syncOutputEnable_[video ? 0 : 1];
  if (sync != sent.syncOutput) {
    sent.syncOutput = sync;
    flow->EnableSyncOutput(sync != 0, channel);
  }
  flow->EnableTileGDC(w.tileGdcFrame != 0, w.tileGdcFrame != 0 && d.tileGdc[video ? 0 : 1][1] != 0,
                      channel);
  // The raw stream of tile GDC; the video flow sends it only without the colour output.
  if (w.tileGdcFrame != 0 && (!video || d.YCCEn == 0)) {
    sFlowBaseOutStrmConfig raw = {};
    raw.width = d.size.rsclSrcSize.width;
    raw.height = d.size.rsclSrcSize.height;
    const sRawFormat format = RawFormat(w.rawFormat);
    raw.dmaFormat = static_cast<uint32_t>(format.flow);
    raw.packType = format.packed ? 1 : 0;
    raw.flags = out_strm_flags::kCompressed;
    flow->ConfigOutStream(2, &raw, 1, channel);
  }
}

void CAlgoControlWexa::AlgDataFill(uint64_t channel, sFlowBaseAlgDataBlock* block) const {
  const sAlgoControlChDescr& d = *DescriptorGet(channel);
  const sAlgoControlWexaCh& w = *WexaChannelGet(channel);
  const sWexaBayerState& b = w.bayer;
  const sWexaFrame& f = Frame();
  auto put = [block](sFlowBaseAlgDataBlock::eBuffer slot, vrm::CBuffer* buffer, uint32_t size,
                     uint32_t stride, uint32_t length, uint32_t offset = 0) {
    block->buffers[slot] = {buffer, size, offset, stride, length};
  };
  // The shading table: its lines back to back, each the record's table size long.
  put(sFlowBaseAlgDataBlock::kA, b.lscTable, b.lscTableSize * b.lscTableLines, b.lscTableSize,
      b.lscTableRoom, b.lscTableOffset);
  // In replay without a curve buffer of its own, or when the frame replays stored curves, the
  // replayed ones.
  vrm::CBuffer* ltm = b.ltm.inUse;
  if ((w.replay != 0 && ltm == nullptr) || b.ltmReplay != 0) {
    ltm = d.generationHeld[kWexaHeldLtmReplay];
  }
  put(sFlowBaseAlgDataBlock::kB, ltm, b.ltm.curveStride * b.ltm.curveRows, b.ltm.curveStride,
      b.ltm.curveStride * b.ltm.curveRows);
  block->messageWords[0] = w.tfLtmGeometry[0];
  block->messageWords[1] = w.tfLtmGeometry[1];
  if (w.hrRan != 0 && f.buffer3 != nullptr) {
    put(sFlowBaseAlgDataBlock::kC, f.buffer3, w.hueMapPlane.planeSize, w.hueMapPlane.pitch,
        w.hueMapPlane.rowBytes);
  }
  put(sFlowBaseAlgDataBlock::kD, b.sbm.grid, 0, b.sbm.gridStride, 0);
  if (w.dma[0] != 0 && w.dma[4] != 0) {
    put(sFlowBaseAlgDataBlock::kE, w.staticDefect[0], 0, 0, 0);
    put(sFlowBaseAlgDataBlock::kF, w.staticDefect[1], 0, 0, 0);
  }
  const sWexaSideBuffer& motion = d.multiStepActive != 0 && d.msMode == 5 ? w.motionTableMode5
                                  : w.motionTable.buffer != nullptr       ? w.motionTable
                                  : w.tileGdcFrame != 0                   ? w.motionTableFallback
                                                                          : w.motionTable;
  block->buffers[sFlowBaseAlgDataBlock::kG] = {motion.buffer, motion.words[0], motion.words[1],
                                               motion.words[2], motion.words[3]};
}

void CAlgoControlWexa::CtfUpdate(CFlowControl& flow, sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                                 uint64_t channel) const {
  const uint32_t mode = d.multiStepActive != 0 && d.msMode < kMultiStepModes ? d.msMode : 0;
  if (d.multiStepActive != 0 && d.stepId + 1 != kMultiStepCounts[mode]) {
    return;
  }
  const bool bypass = (w.bayer.ctfState & 2U) != 0;
  const uint16_t width = d.size.noiSize.width;
  const uint16_t height = d.size.noiSize.height;
  const bool changed = width != w.ctfSent[0] || height != w.ctfSent[1];
  auto start = [&] {
    flow.StartCTF(w.tfBufferFormat, w.tfDataFormat == 0 ? 1 : 0, true, w.ctfMode != 0, width,
                  height, channel);
    d.ctfStopPending = 1;
    w.ctfSent[0] = width;
    w.ctfSent[1] = height;
    d.ctfStopped = bypass ? 1 : 0;
  };
  if (d.ctfStopped == 0) {
    if (changed) {
      flow.StopCTF(channel, false);
      if (bypass) {
        d.ctfStopped = 1;
      } else {
        start();
      }
    } else if (bypass) {
      flow.StopCTF(channel, false);
      d.ctfStopped = 1;
    }
  } else if (!bypass) {
    start();
  }
}

void CAlgoControlWexa::UpdateMultiPassConfig(uint64_t channel, sEntry* entry, uint8_t kind) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr) {
    return;
  }
  CFlowControl* flow = kind == 0 ? d->videoFlow : d->stillFlow;
  const uint32_t m = d->msMode;
  if (flow == nullptr || m < 2 || m > 5) {
    return;
  }
  const uint32_t s = d->stepId;
  const bool reconfigure = ((m == 2 || m == 4) && s + 1 != kMultiStepCounts[m]) ||
                           ((m == 3 || m == 5) && (s == 0 || s == 2));
  if (reconfigure) {
    for (uint32_t stream = 0; stream < 5; ++stream) {
      flow->ConfigOutStreamSelect(stream, 0, channel, false, true);
    }
    sWexaFlowSent& sent =
        WexaChannelGet(channel)->sent[kind == 0 ? kWexaVideoFlow : kWexaStillFlow];
    const uint32_t passMode = d->multiPassActive != 0 && d->mpMode <= kPassCountMax ? d->mpMode : 0;
    sent.passMode = passMode;
    sent.stepMode = m;
    flow->ConfigureMultiPassMultiStep(passMode, kMultiPassCounts[passMode], m, kMultiStepCounts[m],
                                      channel);
    return;
  }
  if ((m == 3 || m == 5) && s != 1) {
    return;
  }
  // The raw output goes out at the step that completes the frame; on the still flow only when the
  // third back-end output does not take its place at the last step of modes 2 and 4.
  const sMetaData* meta = MetaOf(FrameBufferOf(entry));
  const uint32_t rawMode = meta != nullptr ? meta->gen12.rawOutputMode : 0;
  if (rawMode == 2 || rawMode == 3) {
    const bool on = kind == 0 || m == 3 || m == 5 || d->bes[2].outEn == 0;
    flow->ConfigOutStreamSelect(2, 0, channel, on, true);
  }
  if (d->bes[0].outEn != 0) {
    flow->ConfigOutStreamSelect(0, 0, channel, true, true);
  }
  if (d->bes[1].outEn != 0) {
    flow->ConfigOutStreamSelect(0, 0, channel, true, true);
  }
  if (d->stillFrame != 0 && d->bes[2].outEn != 0) {
    flow->ConfigOutStreamSelect(0, 0, channel, true, true);
  }
}

}  // namespace irisk
