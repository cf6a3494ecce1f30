// A frame's engine request: the request slot from the engine's shared pool, the register sections
// copied into it, and the video or still flow kept set up for it. One implementation serves both
// flows; a table per flow gives its sections, its DMA switch map and its copies of what was sent.
#include <cstring>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CPoolSecured.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/flow/CFlowControl.h"
#include "irisk/flow/flow_records.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/port/kernel.h"

namespace irisk {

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

int CAlgoControlWexa::SendReq(uint64_t channel, sEntry* entry, eWexaFlow which) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sAlgoControlWexaCh* wp = WexaChannelGet(channel);
  if (dp == nullptr || wp == nullptr) {
    return -1;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlWexaCh& w = *wp;
  const bool video = which == kWexaVideoFlow;
  CFlowControl* flow = video ? d.videoFlow : d.stillFlow;
  CIspHWRegConfigWexa* request = d.ispReq;
  CIspHWRegConfigWexa* own = w.regConfig;
  const sMetaData* m = MetaOf(entry != nullptr && entry->bufferCount > kRequestSlotMetadata
                                  ? entry->buffers[kRequestSlotMetadata]
                                  : nullptr);
  const uint32_t inputMode = m != nullptr ? m->gen12.inputMode : 0;
  sWexaFlowSent& sent = w.sent[which];

  // 1. The register sections.
  auto copy = [&](uint32_t section) {
    if (request != nullptr && own != nullptr) {
      request->CopySectionFrom(own, section, section == 37, false, true);
    }
  };
  const uint32_t c = w.outputConfig;
  const uint32_t mask = w.stats.stillSectionMask;
  const uint32_t stepMode = d.multiStepActive != 0 ? d.msMode : 0;
  const bool hueStep = (stepMode == 2 || stepMode == 3 || stepMode == 5) && d.stepId == 0;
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
      w.sourceWords[2] = w.visionRawResize != 0    ? static_cast<uint32_t>(channel) + 4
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

  if (flow == nullptr) {
    return -1;  // nothing to send the request to
  }

  // 2. Whether the flow must be set up (again).
  bool setupNeeded;
  if (video) {
    setupNeeded = d.videoFramesSent == 0 && w.flowRunning[which] == 0;
    auto restart = [&] {
      if (w.flowRunning[which] != 0) {
        flow->StopFlow(channel);
        flow->ExitFlow(channel, false);
        FlushSentQueue(channel);
        ResetDMAEnableState(channel, 0);
        w.flowRunning[which] = 0;
      }
    };
    if (c != w.outputConfigSent && (c == 0 || w.outputConfigSent == 0)) {
      restart();
      w.outputConfigSent = c;
      setupNeeded = true;
    }
    auto ctfStop = [&] {
      if (w.flowRunning[which] != 0 && !(w.ctfStopped != 0 && w.ctfStarted == 0)) {
        flow->StopCTF(channel, w.ctfStarted != 0);
        w.ctfStarted = 0;
        w.ctfStopped = 1;
      }
    };
    if (w.flowRestart != 0) {
      ctfStop();
      restart();
      w.flowRestart = 0;
      setupNeeded = true;
    }
    if (w.yuvReplayChanged != 0) {
      ctfStop();
      restart();
      setupNeeded = true;
    }
  } else {
    setupNeeded = d.stillFramesSent == 0 && w.flowRunning[which] == 0;
  }

  const uint32_t passMode = d.multiPassActive != 0 && d.mpMode <= kPassCountMax ? d.mpMode : 0;
  sFlowBaseStartInfo start = {};
  start.frameIdentifier = static_cast<uint16_t>(d.ispReqId);
  start.passIndex = 0;
  start.word = static_cast<uint16_t>(d.multiStepActive != 0 ? d.stepId : 0);
  auto side = [&](sFlowBaseAlgBuffer& slot, const sWexaSideBuffer& buffer) {
    slot.buffer = buffer.buffer;
    slot.size = buffer.words[0];
    slot.offset = buffer.words[1];
    slot.stride = buffer.words[2];
    slot.length = buffer.words[3];
  };
  side(start.block.buffers[sFlowBaseAlgDataBlock::kA], w.lscTable);
  side(start.block.buffers[sFlowBaseAlgDataBlock::kB], w.ltmBuffer);
  side(start.block.buffers[sFlowBaseAlgDataBlock::kC], w.sbmBuffer);
  side(start.block.buffers[sFlowBaseAlgDataBlock::kD],
       stepMode == 5                                            ? w.motionTableMode5
       : w.motionTable.buffer != nullptr || w.tileGdcFrame == 0 ? w.motionTable
                                                                : w.motionTableFallback);

  auto statsBuffers = [&] {
    for (unsigned i = 0; i < 2; ++i) {
      if (w.statsEnable[i] != 0 && w.feStatSetupDone != 0 && w.statsDma[i].buffer != nullptr) {
        sFlowBaseStatsBufferInfo info = {};
        info.buffer = w.statsDma[i].buffer;
        flow->StatsBufferConfig(&info, i, channel);
      }
    }
  };
  auto pipeMask = [&] {
    uint32_t e = (c & 7U) | (Bit(c, 15) ? 1U << 3 : 0) | (Bit(c, 3) ? 1U << 4 : 0) |
                 (((c >> 4) & 7U) << 5) | (Bit(c, 7) ? 1U << 9 : 0) | (Bit(c, 8) ? 1U << 13 : 0) |
                 (Bit(c, 9) ? 1U << 15 : 0) | (Bit(c, 10) ? 1U << 17 : 0) |
                 (Bit(c, 11) ? 1U << 18 : 0) | (Bit(c, 12) ? 1U << 19 : 0);
    const bool statsBits = video || Bit(mask, 13) || Bit(mask, 14);
    if (statsBits) {
      e |= (w.statsEnable[0] != 0 ? 1U << 10 : 0) | (w.statsEnable[1] != 0 ? 1U << 11 : 0);
    }
    return e;
  };

  if (setupNeeded) {
    // 3. The full set-up.
    w.yuvReplayChanged = 0;
    sFlowBaseSetupInfo info = {};
    info.input = StoredInput(channel, true);
    info.input.rawInputMode = inputMode == 1 ? static_cast<uint32_t>(channel) + 5 : 5;
    if (!video && m != nullptr) {
      info.input.x = m->algo.frameCrop.x;
      info.input.y = m->algo.frameCrop.y;
      sent.inputSize[0] = info.input.width;
      sent.inputSize[1] = info.input.height;
    }
    unsigned streams = 0;
    for (unsigned o = 0; o < 2; ++o) {
      if (d.bes[o].outEn == 0) {
        continue;
      }
      const sWexaBesOutput& b = w.besOut[o];
      sFlowBaseOutStrmConfig& s = info.streams[streams++];
      s.x = static_cast<uint16_t>(((d.bes[o].outW - b.cropWidth) / 2) & ~1U);
      s.y = static_cast<uint16_t>(((d.bes[o].outH - b.cropHeight) / 2) & ~1U);
      s.width = b.cropWidth;
      s.height = static_cast<uint16_t>(b.cropHeight + b.extraRows);
      s.dmaFormat = static_cast<uint32_t>(BesFlowFormat(d.bes[o].outFormat));
      s.packType = b.stride;
      s.reserved0 = b.extraRows;
      s.flags = static_cast<uint8_t>(out_strm_flags::kToSink |
                                     (b.compressed != 0 ? out_strm_flags::kCompressed : 0) |
                                     (o == 1 ? (1U << 2) | (1U << 4) : 0));
    }
    info.streamCount = static_cast<uint8_t>(streams);
    info.setupType = c == 0 ? 3 : 0;
    info.destinationEnables = pipeMask();
    info.multiPassMode = passMode;
    info.maxPass = kMultiPassCounts[passMode];
    info.frameRequestSemaphore = FlowAckSemaphoreGet();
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
    statsBuffers();
    flow->StartFlow(&start, channel);
    w.flowRunning[which] = 1;
  } else {
    // 4. The per-frame update.
    unsigned count = 0;
    flow->UpdateAlgData(&start, 0, &count, channel);
    statsBuffers();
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
    if (outputChanged || statsChanged || dmaChanged || w.pipeUpdate[0] != 0 ||
        w.pipeUpdate[1] != 0) {
      flow->EnableOptionalPipeDst(pipeMask() | (Bit(c, 16) ? 1U << 22 : 0), channel);
    }
  }

  // 5. The tail.
  w.pyramid.enable = d.bGenPyramid;
  flow->SetPyramidConfig(&w.pyramid, channel);
  const uint32_t framePass = m != nullptr ? (m->gen12.multiPass >> 12) & 0xF : 0;
  const uint32_t frameStep =
      d.multiStepActive != 0 && m != nullptr ? (m->gen12.multiStep >> 8) & 0xF : 0;
  if (framePass != sent.passMode || frameStep != sent.stepMode) {
    const uint32_t p = framePass <= kPassCountMax ? framePass : 0;
    const uint32_t s = frameStep <= kStepCountMax ? frameStep : 0;
    sent.passMode = p;
    sent.stepMode = s;
    flow->ConfigureMultiPassMultiStep(p, kMultiPassCounts[p], s, kMultiStepCounts[s], channel);
  }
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
  flow->EnableTileGDC(w.tileGdcFrame != 0, w.tileGdcFrame != 0 && d.tileGdc[video ? 0 : 1][1] != 0,
                      channel);
  return 0;
}

void CAlgoControlWexa::UpdateMultiPassConfig(uint64_t channel, sEntry*, uint8_t kind) {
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
