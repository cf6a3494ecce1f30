// The pipeline blocks of a job: each programs the logical DMAs that its enable word, the pass's
// output selects and the run's buffers call for on the sub-job's register configuration, and
// connects the sub-job's source to its destinations.

#include <cstring>
#include <utility>

#include "base/address.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/flow/flow_numbers.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

enum eGroup : uint32_t {
  kGroupRscl = 1,
  kGroupStats = 2,
  kGroupBayer = 3,
  kGroupRsm = 4,
  kGroupNoise = 5,
  kGroupColour = 6,
  kGroupBes = 7,
  kGroupPyramid = 8,
  kGroupVision = 9,
  kGroupMultiScale = 10,
  kGroupHueMap = 11,
  kGroupFusion = 13,  // no word of its own: where a slot remembers what the block applied
};

constexpr uint32_t kPoolStats = 12;
constexpr uint32_t kPoolVision14 = 14;
constexpr uint32_t kPoolVision15 = 15;
constexpr uint32_t kPoolVision16 = 16;
constexpr uint32_t kPoolVision17 = 17;
constexpr uint32_t kKeyBytes = 4096;  // what DMA 239 writes
constexpr uint32_t kKeyOffset = 195;
constexpr uint32_t kNoiseRestartRegister = 0x50164;

/// One statistics DMA: its id and the bit of the statistics word that enables it.
struct sStatsDma {
  uint32_t id;
  uint32_t bit;
};
constexpr sStatsDma kStats0[] = {{36, 1}, {52, 9}, {53, 10}, {38, 4}, {55, 12}, {56, 13}, {54, 11}};
constexpr sStatsDma kStats1[] = {{44, 16}, {59, 24}, {60, 25}, {46, 19},
                                 {62, 27}, {63, 28}, {61, 26}};

bool ChromaFormat(uint32_t format) { return format >= 18 && format <= 21; }
bool Bit(uint32_t word, uint32_t bit) { return (word >> bit & 1) != 0; }

/// Whether the channel, in this format, moves half of the lines that its height register holds.
bool HalvesItsLines(uint32_t id, uint32_t format) {
  return CISPLogicalDMAWexa::CalculateLengthFromRegInfo(_eISPHWWexaDMAId{id}, 0, 2, 1, 0, format, 0,
                                                        0, 0, 0) == 1;
}

/// The bytes that a channel moves for `lines` lines of a plane: stride x lines, half that for the
/// 4:2:0 chroma channels. 0 without the plane.
uint64_t DmaPlaneBytes(uint32_t id, const vrm::CBuffer* buffer, uint32_t plane, uint32_t lines,
                       uint32_t format) {
  if (buffer == nullptr || plane >= buffer->PlaneCount()) {
    return 0;
  }
  return CISPLogicalDMAWexa::CalculateLengthFromRegInfo(_eISPHWWexaDMAId{id}, 0, lines,
                                                        static_cast<int>(buffer->Stride(plane)), 0,
                                                        format, 0, 0, 0, 0);
}

/// The channel that reads a memory input for a data source: the first of the source's own pair
/// (sources 5 to 9), else the read channel of the block that the source starts.
uint32_t InputDmaOf(uint32_t source) {
  switch (source) {
    case 6:
      return 25;
    case 7:
      return 27;
    case 8:
      return 29;
    case 9:
      return 31;
    case 24:
      return 86;
    case 28:
      return 133;
    default:
      return 23;
  }
}

}  // namespace

CISPLogicalDMAWexa* CVideoFlowWexa::Dma(sPpl& d, uint32_t id, bool compressed) {
  return CurrentSlot(d).manager->GetDma(_eISPHWWexaDMAId{id}, compressed ? 1 : 0);
}

void CVideoFlowWexa::DmaOff(sPpl& d, uint32_t id) { Dma(d, id)->SetEnable(false); }

bool CVideoFlowWexa::DmaPlane(sPpl& d, uint32_t id, vrm::CBuffer* buffer, uint32_t plane,
                              uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                              uint32_t format, uint32_t pack) {
  CISPLogicalDMAWexa* dma = Dma(d, id);
  // The engine moves the channel's length from the plane's start: a smaller plane is no buffer.
  const uint64_t needed = DmaPlaneBytes(id, buffer, plane, y + height, format);
  if (buffer == nullptr || plane >= buffer->PlaneCount() || needed > buffer->Size(plane)) {
    if (buffer != nullptr) {
      VRM_REPORT("FLOW ERR: ", "DMA %u: a plane of %u bytes is too small for %ux%u\n", id,
                 plane < buffer->PlaneCount() ? buffer->Size(plane) : 0u, width, height);
    }
    dma->SetEnable(false);
    return false;
  }
  sCISPLogicalDMASettings& s = dma->Settings();
  s.width = static_cast<uint16_t>(width);
  s.height = static_cast<uint16_t>(height);
  s.offset[0] = static_cast<int32_t>(x);
  s.offset[1] = static_cast<int32_t>(y);
  s.stride = buffer->Stride(plane);
  s.pixelFormat = format;
  s.formatBit16 = pack;
  s.address = base::ToAddress(buffer->Data<uint8_t>(plane));
  s.length = buffer->Size(plane);
  dma->SetEnable(true);
  return true;
}

void CVideoFlowWexa::DmaCompression(sPpl& d, uint32_t id, vrm::CBuffer* buffer, uint32_t plane) {
  CISPLogicalDMAWexa* dma = Dma(d, id, true);
  if (buffer == nullptr || dma->Settings().enable == 0) {
    return;
  }
  // The pool's words per plane: type (1 for pictures), tile mode, header mode, header stride,
  // header bytes, the data's offset behind the header, data bytes, and two more header modes.
  const vrm::sCompressBufferConfig* all =
      buffer->Pool() != nullptr ? buffer->Pool()->CompressConfig() : nullptr;
  uint32_t words[9] = {};
  if (all == nullptr || all[0].enable == 0) {
    VRM_REPORT("WRN: ", "compressConfig didn't be initialized\n");
  } else if (all[plane].settings[0] != 1) {
    VRM_REPORT("ERR: ", "Wrong BufferPool compress type\n");
  } else {
    std::memcpy(words, all[plane].settings, sizeof(words));
  }
  const uint64_t start = base::ToAddress(buffer->Data<uint8_t>(plane));
  dma->DMACompTileModeConfig(static_cast<uint8_t>(words[1]));
  dma->DMACompHdrModeConfig(static_cast<uint8_t>(words[2]), 0, static_cast<uint8_t>(words[7]),
                            static_cast<uint8_t>(words[8]));
  dma->DMACompBfrConfig(words[3], words[6], start, words[4], 0);
  dma->Settings().address = start + words[5];
}

/// A linear read of an algorithm-data table: `length` bytes at `offset` of the buffer.
static void LinearRead(CISPLogicalDMAWexa* dma, const sFlowBaseAlgBuffer& table, uint32_t format,
                       uint32_t pack) {
  if (table.buffer == nullptr || table.offset >= table.buffer->Size() ||
      table.length > table.buffer->Size() - table.offset) {
    dma->SetEnable(false);
    return;
  }
  sCISPLogicalDMASettings& s = dma->Settings();
  s.pixelFormat = format;
  s.formatBit16 = pack;
  s.width = static_cast<uint16_t>(table.size);
  s.height = 1;
  s.stride = table.stride;
  s.length = table.length;
  s.offset[0] = s.offset[1] = 0;
  s.address = base::ToAddress(table.buffer->Data<uint8_t>()) + table.offset;
  dma->SetEnable(true);
}

void CVideoFlowWexa::BlockWordApply(sPpl& d, uint32_t group,
                                    std::initializer_list<uint32_t> destinations) {
  sDmaSlot& slot = CurrentSlot(d);
  const uint32_t word = d.dmaEnable[group];
  if (slot.appliedValid[group] && slot.applied[group] == word) {
    return;
  }
  for (uint32_t destination : destinations) {
    slot.manager->DisableAllDMAByDestination(eDataDestination{destination});
  }
  slot.applied[group] = word;
  slot.appliedValid[group] = true;
}

void CVideoFlowWexa::Connect(sChannelInfoWexa& c, sPpl& d, uint32_t destination) {
  Connect(c, d, CurrentSource(d), destination);
}

void CVideoFlowWexa::Connect(sChannelInfoWexa& c, sPpl& d, uint32_t source, uint32_t destination) {
  VRM_ASSERT_TEXT(d.connectionCount < kMaxConnections, "a run of more than 64 connections");
  d.connections[d.connectionCount++] = {static_cast<uint16_t>(source),
                                        static_cast<uint16_t>(destination)};
  c.engineClient->DataDestinationConfig(eDataSource{source}, eDataDestination{destination},
                                        d.frameIdentifier);
}

void CVideoFlowWexa::PrepareDmaStats(sChannelInfoWexa& c, sPpl& d) {
  // The statistics word is the channel's as it stands now, not the description's copy.
  const uint32_t word = c.dmaEnable[kGroupStats];
  BlockWordApply(d, kGroupStats, {546, 547, 548, 549});
  const auto side = [&](uint32_t which, const sStatsDma(&dmas)[7], eAlgOutput slot, uint32_t first,
                        uint32_t second) {
    vrm::CBuffer* buffer = PoolTake(c.channel, kPoolStats);
    if (buffer == nullptr) {
      // No statistics buffer for this frame: its statistics DMAs stay off.
      for (const sStatsDma& dma : dmas) {
        DmaOff(d, dma.id);
      }
    } else {
      d.algOutputs[slot] = buffer;
      for (uint32_t n = 0; n < 7; ++n) {
        CISPLogicalDMAWexa* dma = Dma(d, dmas[n].id);
        const sFlowBaseStatsBufferInfo& info = d.stats[which];
        // The first DMA writes the descriptor's own buffer when it names one.
        vrm::CBuffer* target = n == 0 && info.buffer != nullptr ? info.buffer : buffer;
        const uint32_t offset = n == 0 && info.buffer != nullptr ? 0 : info.offsets[n];
        if (!Bit(word, dmas[n].bit) || offset >= target->Size()) {
          dma->SetEnable(false);
          continue;
        }
        sCISPLogicalDMASettings& s = dma->Settings();
        s.address = base::ToAddress(target->Data<uint8_t>()) + offset;
        s.length = target->Size() - offset;
        dma->SetEnable(true);
      }
    }
    Connect(c, d, first);
    Connect(c, d, second);
  };
  if (Bit(d.destinationEnables, 10)) {
    side(0, kStats0, kAlgStats0, 546, 548);
  }
  if (Bit(d.destinationEnables, 11)) {
    side(1, kStats1, kAlgStats1, 547, 549);
  }
}

void CVideoFlowWexa::PrepareDmaRsclProc(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t word = d.dmaEnable[kGroupRscl];
  BlockWordApply(d, kGroupRscl, {560, 561, 562});
  const uint32_t source = CurrentSource(d);
  const uint32_t input = InputDmaOf(source);
  const sFlowBaseInputConfig& in = d.input;
  vrm::CBuffer* raw = d.request->Buffer(0);
  if (raw == nullptr) {
    if (SubLevel(2) >= vrm::kDebugLevelError) {
      VRM_REPORT("FLOW ERR: ", "No Input buffer provided,frame=%d!\n",
                 d.request->extra.frameNumber);
    }
    DmaOff(d, input);
  } else if (in.secondWindowForRscl != 0) {
    const uint16_t* w = in.window2;
    DmaPlane(d, input, raw, 0, w[2], w[3], w[0], w[1], in.dmaFormat, in.packType);
    if (input != 25) {
      DmaPlane(d, 25, raw, 0, w[2], w[3], w[0], w[1], in.dmaFormat, in.packType);
    }
  } else {
    DmaPlane(d, input, raw, 0, in.width, in.height, in.x, in.y, in.dmaFormat, in.packType);
  }
  if (raw != nullptr && in.compressed == 0) {
    sCISPLogicalDMASettings& s = Dma(d, input)->Settings();
    s.formatBit18 = in.rawModeFlags & 1;
    s.formatBit19 = (in.rawModeFlags >> 1) & 1;
  }
  const sFlowBaseAlgDataBlock& a = d.algData;
  if (Bit(d.destinationEnables, 0)) {
    if (Bit(word, 1)) {
      sFlowBaseAlgBuffer table = a.buffers[sFlowBaseAlgDataBlock::kE];
      table.length = (table.length + 1) & ~1u;
      LinearRead(Dma(d, 68), table, 4, 1);
    } else {
      DmaOff(d, 68);
    }
    DmaOff(d, 69);  // the side output has no buffer of its own in this flow
    const sFlowBaseOutStrmConfig& s4 = d.streams[4][0];
    if (Bit(word, 3) && d.select4Output != nullptr) {
      DmaPlane(d, 70, d.select4Output, 0, s4.width, s4.height, s4.x, s4.y, s4.dmaFormat,
               s4.packType);
    } else {
      DmaOff(d, 70);
    }
    DmaOff(d, 71);
    Connect(c, d, 560);
  }
  if (Bit(d.destinationEnables, 1)) {
    if (Bit(word, 6)) {
      LinearRead(Dma(d, 73), a.buffers[sFlowBaseAlgDataBlock::kF], 4, 1);
    } else {
      DmaOff(d, 73);
    }
    DmaOff(d, 74);
    const sFlowBaseOutStrmConfig& s3 = d.streams[3][0];
    if (d.select3Output != nullptr) {
      DmaPlane(d, 75, d.select3Output, 0, s3.width, s3.height, s3.x, s3.y, s3.dmaFormat,
               s3.packType);
    } else {
      DmaOff(d, 75);
    }
    DmaOff(d, 76);
    Connect(c, d, 561);
  }
  if (source == 11) {
    Connect(c, d, 562);
  }
}

void CVideoFlowWexa::PrepareDmaRsmProc(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t word = d.dmaEnable[kGroupRsm];
  BlockWordApply(d, kGroupRsm, {565});
  const sFlowBaseInputConfig& in = d.input;
  if (CurrentSource(d) == 24) {
    vrm::CBuffer* raw = d.request->Buffer(0);
    if (raw == nullptr) {
      if (SubLevel(2) >= vrm::kDebugLevelError) {
        VRM_REPORT("FLOW ERR: ", "No Input buffer provided!\n");
      }
      DmaOff(d, 86);
    } else {
      DmaPlane(d, 86, raw, 0, in.width, in.height, in.x, in.y, in.dmaFormat, in.packType);
    }
  }
  const uint32_t used = d.multiStepMode == 4 && d.step == 1 ? 94 : 91;
  DmaOff(d, used == 91 ? 94 : 91);
  if (Bit(word, 5) && d.multiScale[1] == nullptr) {
    d.multiScale[1] = PoolTake(c.channel, FLOW_POOL_SBS_LOW);
  }
  if (!Bit(word, 5) || d.multiScale[1] == nullptr ||
      !DmaPlane(d, used, d.multiScale[1], 1, in.width / 2, in.height / 2, 0, 0, 4, 0)) {
    DmaOff(d, used);
  } else if ((d.request->flags & frame_request_flags::kMultiScale) != 0) {
    Dma(d, used)->DMASetStreamId(eCIspMCacheStreamID{2});
  }
  Connect(c, d, 565);
}

void CVideoFlowWexa::PrepareDmaBayerProc(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t word = d.dmaEnable[kGroupBayer];
  BlockWordApply(d, kGroupBayer, {563});
  const sFlowBaseInputConfig& in = d.input;
  if ((d.outputSelect & 2) != 0) {
    const sFlowBaseOutStrmConfig& s = d.streams[1][0];
    DmaPlane(d, 80, d.select1Output, 0, s.width, s.height, s.x, s.y, s.dmaFormat, s.packType);
  } else if ((d.outputSelect & 8) == 0 && d.rawAuxOutput == nullptr) {
    d.rawAuxOutput = PoolTake(c.channel, FLOW_POOL_RAW_PROC);
    if (d.rawAuxOutput == nullptr || d.rawAuxOutput->Size() == 0 ||
        !DmaPlane(d, 80, d.rawAuxOutput, 0, in.width, in.height, 0, 0, in.dmaFormat, in.packType)) {
      DmaOff(d, 80);
    }
  } else {
    DmaOff(d, 80);
  }
  if (Bit(word, 1)) {
    LinearRead(Dma(d, 77), d.algData.buffers[sFlowBaseAlgDataBlock::kA], 4, 1);
  } else {
    DmaOff(d, 77);
  }
  if (Bit(word, 2)) {
    LinearRead(Dma(d, 78), d.algData.buffers[sFlowBaseAlgDataBlock::kC], 4, 0);
  } else {
    DmaOff(d, 78);
  }
  Connect(c, d, 563);
}

void CVideoFlowWexa::PrepareDmaMsProc(sChannelInfoWexa& c, sPpl& d) {
  VRM_ASSERT_TEXT(flowIndex_ <= 1, "a flow index above 1 in a compander configuration");
  BlockWordApply(d, kGroupMultiScale, {566});
  vrm::CBuffer* buffer = PoolTake(c.channel, FLOW_POOL_SBS_HIGH);
  const sFlowBaseInputConfig& in = d.input;
  d.multiScale[0] = buffer;
  const uint32_t line = (uint32_t{in.width} * 2 + 63) & ~63u;
  if (buffer == nullptr || !DmaPlane(d, 100, buffer, 0, in.width, in.height, 0, 0, 4, 0)) {
    DmaOff(d, 100);
  } else {
    Dma(d, 100)->Settings().stride = std::min(line, buffer->Stride());
  }
  for (uint32_t id : {103u, 107u, 110u, 113u}) {
    DmaOff(d, id);
  }
  Connect(c, d, 566);
  if (!AddSubJob(c, d, 27)) {
    return;
  }
  if (buffer == nullptr || !DmaPlane(d, 116, buffer, 0, in.width, in.height, 0, 0, 4, 0)) {
    DmaOff(d, 116);
  }
  for (uint32_t id : {119u, 123u, 126u, 129u}) {
    DmaOff(d, id);
  }
  Connect(c, d, 567);
}

void CVideoFlowWexa::PrepareDmaNoiProc(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t word = d.dmaEnable[kGroupNoise];
  BlockWordApply(d, kGroupNoise, {569});
  // The temporal filter's buffers swap every frame, so their DMAs follow every frame.
  if (word != 0 || CurrentSource(d) == 28) {
    const sFlowBaseInputConfig& in = d.input;
    if (CurrentSource(d) == 28) {
      DmaPlane(d, 133, d.request->Buffer(0), 0, in.width, in.height, in.x, in.y, in.dmaFormat,
               in.packType);
    }
    const uint32_t w = d.ctfSize[0], h = d.ctfSize[1];
    for (uint32_t n = 0; n < 2; ++n) {
      const uint32_t read = n == 0 ? 134 : 136, write = n == 0 ? 138 : 140;
      if (d.ctfSwitch[n] == 0) {
        DmaOff(d, read);
        DmaOff(d, write);
        continue;
      }
      if (d.ctfRestart != 0) {
        DmaOff(d, read);
      } else {
        DmaPlane(d, read, d.ctfBuffers[0], n, w, h, 0, 0, d.ctfFormat, d.ctfPack);
      }
      DmaPlane(d, write, d.ctfBuffers[1], n, w, h, 0, 0, d.ctfFormat, d.ctfPack);
    }
  }
  if (d.ctfRestart != 0) {
    CIspHWRegConfigWexa* config = CIspEngineClientWexa::RequestConfig(d.frameIdentifier);
    uint32_t value = 0;
    config->ReadRegValue(kNoiseRestartRegister, value);
    config->WriteRegValue(kNoiseRestartRegister, value | 1);
  }
  Connect(c, d, 569);
}

void CVideoFlowWexa::PrepareDmaClrProc(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t word = d.dmaEnable[kGroupColour];
  BlockWordApply(d, kGroupColour, {570, 571});
  const bool frontEnd = Bit(d.destinationEnables, 6), backEnd = Bit(d.destinationEnables, 7);
  const bool tiled = d.tileGdc[0] != 0 && d.pipelineMode != 4;
  if (tiled && backEnd && d.colourOutput == nullptr) {
    d.colourOutput = PoolTake(c.channel, FLOW_POOL_CLR_BE_TILE);
  }
  const sFlowBaseOutStrmConfig& s = d.streams[2][0];
  if (((d.outputSelect & 4) != 0 || tiled) && backEnd && d.colourOutput != nullptr) {
    const bool compressed = s.Compressed();
    DmaPlane(d, compressed ? 154 : 164, d.colourOutput, 0, s.width, s.height, s.x, s.y, s.dmaFormat,
             s.packType);
    if (compressed) {
      DmaCompression(d, 154, d.colourOutput, 0);
    }
    if (s.dmaFormat == 20 || s.dmaFormat == 21) {
      DmaPlane(d, compressed ? 159 : 165, d.colourOutput, 1, s.width, s.height / 2, s.x, s.y / 2,
               s.dmaFormat, s.packType);
      if (compressed) {
        DmaCompression(d, 159, d.colourOutput, 1);
      }
    }
  } else {
    DmaOff(d, 164);
    DmaOff(d, 165);
  }
  const sFlowBaseAlgDataBlock& a = d.algData;
  if (Bit(word, 1) && frontEnd) {
    LinearRead(Dma(d, 145), a.buffers[sFlowBaseAlgDataBlock::kB], 4, 1);
  } else {
    DmaOff(d, 145);
  }
  if (Bit(word, 4) && backEnd) {
    LinearRead(Dma(d, 153), a.buffers[sFlowBaseAlgDataBlock::kD], 4, 1);
  } else {
    DmaOff(d, 153);
  }
  if ((Bit(word, 5) || Bit(word, 6)) && frontEnd) {
    d.algOutputs[kAlgColourSide] = PoolTake(c.channel, VFLOWWEXA_BUFFER_POOL_HITH);
  }
  for (uint32_t n = 0; n < 2; ++n) {
    const uint32_t id = n == 0 ? 146 : 147;
    vrm::CBuffer* side = d.algOutputs[kAlgColourSide];
    const uint32_t offset = a.colourSideOffset[n], length = a.colourSideLength[n];
    if (!Bit(word, 5 + n) || !frontEnd || side == nullptr || offset >= side->Size() ||
        length > side->Size() - offset) {
      DmaOff(d, id);
      continue;
    }
    CISPLogicalDMAWexa* dma = Dma(d, id);
    dma->Settings().address = base::ToAddress(side->Data<uint8_t>()) + offset;
    dma->Settings().length = length;
    dma->SetEnable(true);
  }
  if (Bit(word, 3) && d.multiScale[0] != nullptr) {
    DmaPlane(d, 149, d.multiScale[0], 1, d.input.width, d.input.height / 2, 0, 0, 4, 0);
  } else {
    DmaOff(d, 149);
  }
  if (frontEnd) {
    Connect(c, d, 570);
  }
  if (backEnd) {
    Connect(c, d, 571);
  }
  if (tiled) {
    AddSubJob(c, d, 33);  // the warp pass
  }
}

void CVideoFlowWexa::BesStreams(sChannelInfoWexa& c, sPpl& d, uint32_t excludedScaler) {
  const uint32_t count = std::min<uint32_t>(c.streamCount, 3);
  for (uint32_t n = 0; n < count; ++n) {
    const sFlowBaseOutStrmConfig& s = d.streams[0][n];
    if (s.width == 0 || s.Scaler() == excludedScaler) {
      continue;
    }
    vrm::CBuffer* out = n == 0 ? d.mainOutput : d.secondOutput;
    const bool compressed = s.Compressed();
    const uint32_t luma = s.Scaler() == 0 ? (compressed ? 179 : 183) : (compressed ? 185 : 189);
    const uint32_t chroma = s.Scaler() == 0 ? (compressed ? 181 : 184) : (compressed ? 187 : 190);
    if (out == nullptr) {
      DmaOff(d, luma);
      DmaOff(d, chroma);
      continue;
    }
    // The host gets back as many bytes of each plane as its channel writes.
    if (DmaPlane(d, luma, out, 0, s.width, s.height, s.x, s.y, s.dmaFormat, s.packType) &&
        !compressed) {
      out->PayloadSet(0, static_cast<uint32_t>(
                             DmaPlaneBytes(luma, out, 0, uint32_t{s.y} + s.height, s.dmaFormat)));
    }
    if (compressed) {
      DmaCompression(d, luma, out, 0);
    }
    if (ChromaFormat(s.dmaFormat)) {
      // A channel that halves its lines itself (4:2:0 chroma) takes the stream's window; the
      // others take the chroma plane's half of it.
      const bool halves = HalvesItsLines(chroma, s.dmaFormat);
      const uint32_t lines = halves ? s.height : s.height / 2u;
      const uint32_t top = halves ? s.y : s.y / 2u;
      if (DmaPlane(d, chroma, out, 1, s.width, lines, s.x, top, s.dmaFormat, s.packType) &&
          !compressed) {
        out->PayloadSet(
            1, static_cast<uint32_t>(DmaPlaneBytes(chroma, out, 1, top + lines, s.dmaFormat)));
      }
      if (compressed) {
        DmaCompression(d, chroma, out, 1);
      }
    } else {
      DmaOff(d, chroma);
    }
  }
}

void CVideoFlowWexa::PrepareDmaBesProc(sChannelInfoWexa& c, sPpl& d) {
  BlockWordApply(d, kGroupBes, {572, 573});
  if (d.multiStepMode == 5 && d.step == 2) {
    // The last step writes into the outputs that step 1 took; the channel lets go of step 1.
    auto* held = static_cast<sPpl*>(c.stepOneDescription);
    if (held != nullptr && held->seqNum == d.seqNum) {
      for (auto [from, to] : {std::pair{held->colourOutput, &d.colourOutput},
                              std::pair{held->mainOutput, &d.mainOutput},
                              std::pair{held->secondOutput, &d.secondOutput}}) {
        if (from != nullptr && *to == nullptr) {
          from->Retain();
          *to = from;
        }
      }
      c.stepOneDescription = nullptr;
    }
  }
  const uint32_t word = d.dmaEnable[kGroupBes];
  const uint32_t previous = CurrentSource(d);
  const bool tiled = d.tileGdc[0] != 0 && d.pipelineMode != 4;
  if ((d.outputSelect & 1) != 0 || d.multiStepMode == 5) {
    const uint32_t excluded =
        d.pipelineMode == 4 && c.streamCount != 0 ? (d.mainOutput == nullptr ? 1 : 0) : 2;
    BesStreams(c, d, excluded);
  }
  if (tiled && d.colourOutput != nullptr) {
    const sFlowBaseOutStrmConfig& s = d.streams[2][0];
    const uint32_t width = (uint32_t{s.width} + 31) & ~31u, height = (uint32_t{s.height} + 3) & ~3u;
    // The warp pass reads the colour output through the cache's stream 1.
    if (DmaPlane(d, 166, d.colourOutput, 0, width, height, 0, 0, s.dmaFormat, s.packType)) {
      Dma(d, 166)->DMASetStreamId(eCIspMCacheStreamID{1});
    }
    if (DmaPlane(d, 171, d.colourOutput, 1, width / 2, height / 2, 0, 0, s.dmaFormat, s.packType)) {
      Dma(d, 171)->DMASetStreamId(eCIspMCacheStreamID{1});
    }
    d.subJobs[d.subJobCount - 1].deferred = d.tileGdc[1];
  }
  if (Bit(word, 4)) {
    LinearRead(Dma(d, 178), d.algData.buffers[sFlowBaseAlgDataBlock::kG], 9, 1);
  } else {
    DmaOff(d, 178);
  }
  Connect(c, d, tiled && d.subJobCount > 1 ? d.subJobs[d.subJobCount - 2].source : previous, 573);
  Connect(c, d, 572);
}

void CVideoFlowWexa::PrepareDmaRaw2Yuv(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t e = d.destinationEnables;
  const uint32_t ms = d.multiStepMode;
  if ((ms == 2 || ms == 3 || ms == 5) && d.step == 0 && d.dmaEnable[kGroupHueMap] != 0) {
    PrepareDmaHueMap(c, d);
    return;
  }
  if (Bit(e, 10) || Bit(e, 11)) {
    PrepareDmaStats(c, d);
  }
  if (ms == 3 && d.step == 2) {
    PrepareDmaAuxPyrProc(c, d);
    return;
  }
  if (Bit(e, 0) || Bit(e, 1)) {
    PrepareDmaRsclProc(c, d);
  }
  if (Bit(e, 2)) {
    PrepareDmaBayerProc(c, d);
  }
  if (Bit(e, 3)) {
    CurrentSlot(d).manager->DisableAllDMAByDestination(eDataDestination{564});
    Connect(c, d, 564);
  }
  if (Bit(e, 4)) {
    PrepareDmaRsmProc(c, d);
  }
  if (Bit(e, 18) || Bit(e, 19)) {
    PrepareDmaMsProc(c, d);
  }
  bool pyramidDone = false;
  if (ms == 4 && d.step == 1) {
    PrepareDmaAuxPyrProc(c, d);
    pyramidDone = true;
  }
  if (Bit(e, 22)) {
    PrepareDmaFuseProc(c, d);
  }
  if (Bit(e, 5)) {
    PrepareDmaNoiProc(c, d);
  }
  if (Bit(e, 6) || Bit(e, 7)) {
    PrepareDmaClrProc(c, d);
  }
  if (Bit(e, 8) || Bit(e, 9) || d.pyramid.enable != 0 || d.tileGdc[0] != 0) {
    PrepareDmaBesProc(c, d);
    if (d.pyramid.enable != 0 && !pyramidDone) {
      PrepareDmaAuxPyrProc(c, d);
    }
  }
  PrepareDmaVisProc(c, d);
  if ((d.multiStepMode == 3 || d.multiStepMode == 5) && d.step == 1) {
    c.stepOneDescription = &d;
  }
  if (d.sync != nullptr && syncOutput_ != 0) {
    d.sync->Attach(d.mainOutput != nullptr ? d.mainOutput : d.colourOutput);
    d.sync->Attach(d.request->Buffer(1));
    d.sync->Attach(c.channel == 3 ? d.select3Output : d.rawAuxOutput);
  }
}

void CVideoFlowWexa::PrepareDmaYuv2Yuv(sChannelInfoWexa& c, sPpl& d) {
  const sFlowBaseInputConfig& in = d.input;
  vrm::CBuffer* input = d.request->Buffer(0);
  BlockWordApply(d, kGroupBes, {572, 573});
  DmaPlane(d, 166, input, 0, in.width, in.height, in.x, in.y, in.dmaFormat, in.packType);
  if (Bit(d.dmaEnable[kGroupBes], 1)) {
    DmaPlane(d, 171, input, 1, in.width, in.height / 2, in.x, in.y / 2, in.dmaFormat, in.packType);
  } else {
    DmaOff(d, 171);
  }
  BesStreams(c, d, 3);
  Connect(c, d, 572);
  Connect(c, d, 573);
  PrepareDmaVisProc(c, d);
}

void CVideoFlowWexa::PrepareDmaDirectCopy(sChannelInfoWexa& c, sPpl& d) {
  const sFlowBaseInputConfig& in = d.input;
  BlockWordApply(d, kGroupBes, {572});
  DmaPlane(d, 166, d.request->Buffer(0), 0, in.width, in.height, in.x, in.y, in.dmaFormat,
           in.packType);
  DmaPlane(d, 183, d.mainOutput, 0, in.width, in.height, 0, 0, in.dmaFormat, in.packType);
  Connect(c, d, 572);
}

void CVideoFlowWexa::PrepareDmaHueMap(sChannelInfoWexa& c, sPpl& d) {
  BlockWordApply(d, kGroupHueMap, {575});
  // The hue map runs on its own source.
  d.subJobs[d.subJobCount - 1].source = 35;
  vrm::CBuffer* in = d.request->Buffer(4);
  const sFlowBaseInputConfig& i = d.input;
  if (in == nullptr) {
    DmaOff(d, 260);
    DmaOff(d, 261);
  } else {
    // One block holds both planes: the second follows the first from a 64-byte boundary.
    const uint64_t lumaBytes = uint64_t{in->Stride()} * i.height;
    const uint64_t chromaStart = (lumaBytes + 63) & ~uint64_t{63};
    const uint64_t chromaBytes = uint64_t{in->Stride()} * (i.height / 2);
    if (chromaStart + chromaBytes > in->Size()) {
      DmaOff(d, 260);
      DmaOff(d, 261);
    } else {
      DmaPlane(d, 260, in, 0, i.width, i.height, 0, 0, i.dmaFormat, i.packType);
      DmaPlane(d, 261, in, 0, i.width, i.height / 2, 0, 0, i.dmaFormat, i.packType);
      Dma(d, 261)->Settings().address += chromaStart;
    }
  }
  DmaOff(d, 262);
  DmaOff(d, 263);
  vrm::CBuffer* out = d.request->Buffer(5);
  if (out == nullptr || d.hueMap.size > out->Size()) {
    DmaOff(d, 264);
  } else {
    CISPLogicalDMAWexa* dma = Dma(d, 264);
    dma->Settings().address =
        d.hueMap.address != 0 ? d.hueMap.address : base::ToAddress(out->Data<uint8_t>());
    dma->Settings().length = d.hueMap.size != 0 ? d.hueMap.size : out->Size();
    dma->SetEnable(true);
    d.algOutputs[kAlgHueMap] = out;
    out->Retain();
  }
  Connect(c, d, 35, 575);
}

void CVideoFlowWexa::PrepareDmaVisProc(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t e = d.destinationEnables;
  const uint32_t bes = d.dmaEnable[kGroupBes];
  const uint32_t word = d.dmaEnable[kGroupVision];
  const sFlowBaseVisProcDmaDstConfigInfo& v = d.vision;
  const bool besPath = v.besSwitch != 0 && Bit(bes, 5);
  if (!besPath && !Bit(e, 13) && !Bit(e, 14) && !Bit(e, 15)) {
    if (v.secondSwitch != 0) {
      Connect(c, d, 572);
    }
    return;
  }
  BlockWordApply(d, kGroupVision, {552, 553, 554, 555});
  if (besPath) {
    vrm::CBuffer* out = PoolTake(c.channel, kPoolVision15);
    d.algOutputs[kAlgVision0] = out;
    if (out == nullptr || !DmaPlane(d, 183, out, 0, v.width, v.height, 0, 0, v.dmaFormat, 0)) {
      DmaOff(d, 183);
    }
    if (Bit(bes, 4)) {
      if (d.algData.buffers[sFlowBaseAlgDataBlock::kG].buffer == nullptr) {
        if (SubLevel(2) >= vrm::kDebugLevelError) {
          VRM_REPORT("FLOW ERR: ", "Mesh buffer for GDC is missing ch=%d\n",
                     static_cast<int>(c.channel));
        }
        DmaOff(d, 178);
      } else {
        LinearRead(Dma(d, 178), d.algData.buffers[sFlowBaseAlgDataBlock::kG], 9, 1);
      }
    }
    Connect(c, d, 572);
  }
  if (Bit(e, 13) && Bit(word, 6)) {
    const bool pool16 = v.usePool16 != 0;
    vrm::CBuffer* out = PoolTake(c.channel, pool16 ? kPoolVision16 : kPoolVision15);
    d.algOutputs[kAlgVision1] = out;
    if (out == nullptr ||
        !DmaPlane(d, 234, out, 0, v.width, v.height, 0, 0, v.dmaFormat, pool16 ? 1 : 0)) {
      DmaOff(d, 234);
    }
    Connect(c, d, 552);
  }
  if (Bit(e, 14)) {
    Connect(c, d, 553);
  }
  if (Bit(e, 15)) {
    if (Bit(word, 8)) {
      vrm::CBuffer* out = PoolTake(c.channel, kPoolVision17);
      d.algOutputs[kAlgVision2] = out;
      CISPLogicalDMAWexa* dma = Dma(d, 239);
      const uint64_t start = out != nullptr ? base::ToAddress(out->Data<uint8_t>()) : 0;
      const uint64_t at = (start + kKeyOffset) & ~uint64_t{63};
      // The keys must fit behind their offset in the buffer.
      if (out == nullptr || at - start + kKeyBytes > out->Size()) {
        dma->SetEnable(false);
      } else {
        dma->Settings().address = at;
        dma->Settings().length = kKeyBytes;
        dma->SetEnable(true);
      }
    }
    if (Bit(word, 9)) {
      vrm::CBuffer* out = PoolTake(c.channel, kPoolVision14);
      d.algOutputs[kAlgVision3] = out;
      if (out == nullptr ||
          !DmaPlane(d, 240, out, 0, v.secondWidth, v.secondHeight, 0, 0, v.secondFormat, 0)) {
        DmaOff(d, 240);
      }
    }
    Connect(c, d, 554);
  }
}

void CVideoFlowWexa::PrepareDmaYuvReplay(sChannelInfoWexa& c, sPpl& d) {
  const sFlowBaseInputConfig& in = d.input;
  if ((d.outputSelect & 1) != 0 && !(d.multiStepMode == 5 && d.step == 2)) {
    vrm::CBuffer* frame = d.ownOutputBuffer
                              ? d.request->Buffer(3)
                              : (d.mainOutput != nullptr ? d.mainOutput : d.secondOutput);
    DmaPlane(d, 176, frame, 0, in.width, in.height, in.x, in.y, in.dmaFormat, in.packType);
    if (Bit(d.dmaEnable[kGroupBes], 3)) {
      DmaPlane(d, 177, frame, 1, in.width, in.height / 2, in.x, in.y / 2, in.dmaFormat,
               in.packType);
    } else {
      DmaOff(d, 177);
    }
  }
  const uint32_t e = d.destinationEnables;
  if (Bit(e, 8) || Bit(e, 9) || d.pyramid.enable != 0 || d.tileGdc[0] != 0) {
    PrepareDmaBesProc(c, d);
    if (d.pyramid.enable != 0) {
      PrepareDmaAuxPyrProc(c, d);
    }
  }
  if (Bit(e, 22)) {
    PrepareDmaFuseProc(c, d);
  }
  PrepareDmaVisProc(c, d);
}

void CVideoFlowWexa::PrepareDmaSif2BesBitPerfect(sChannelInfoWexa& c, sPpl& d) {
  const sFlowBaseInputConfig& in = d.input;
  BlockWordApply(d, kGroupBes, {572});
  DmaPlane(d, InputDmaOf(CurrentSource(d)), d.request->Buffer(0), 0, in.width, in.height, in.x,
           in.y, in.dmaFormat, in.packType);
  DmaPlane(d, 183, d.mainOutput, 0, in.width, in.height, 0, 0, in.dmaFormat, in.packType);
  DmaPlane(d, 184, d.mainOutput, 1, in.width, in.height / 2, 0, 0, in.dmaFormat, in.packType);
  const sFlowBaseAlgDataBlock& a = d.algData;
  const auto read = [&](uint32_t id, bool on, sFlowBaseAlgDataBlock::eBuffer which) {
    if (on) {
      LinearRead(Dma(d, id), a.buffers[which], 4, 1);
    } else {
      DmaOff(d, id);
    }
  };
  read(77, Bit(d.dmaEnable[kGroupBayer], 1), sFlowBaseAlgDataBlock::kA);
  read(145, Bit(d.dmaEnable[kGroupColour], 1), sFlowBaseAlgDataBlock::kB);
  read(78, Bit(d.dmaEnable[kGroupBayer], 2), sFlowBaseAlgDataBlock::kC);
  Connect(c, d, 572);
}

void CVideoFlowWexa::PrepareDmaAuxPyrProc(sChannelInfoWexa& c, sPpl& d) {
  constexpr uint32_t kLuma[] = {202, 208, 214, 220, 226};
  constexpr uint32_t kChroma[] = {205, 211, 217, 223, 229};
  BlockWordApply(d, kGroupPyramid, {574});
  const uint32_t word = d.dmaEnable[kGroupPyramid];
  if (d.multiStepMode == 3) {
    // The step-1 run's outputs are this run's pyramid input.
    auto* held = static_cast<sPpl*>(c.stepOneDescription);
    if (held != nullptr && held->seqNum == d.seqNum) {
      for (auto [from, to] : {std::pair{held->mainOutput, &d.mainOutput},
                              std::pair{held->secondOutput, &d.secondOutput}}) {
        if (from != nullptr && *to == nullptr) {
          from->Retain();
          *to = from;
        }
      }
      d.outputSelect = held->outputSelect;
      if (held->sync != nullptr && syncOutput_ != 0) {
        held->sync->Attach(d.mainOutput);
        held->sync->Attach(held->request != nullptr ? held->request->Buffer(1) : nullptr);
      }
    }
  }
  vrm::CBuffer* input = d.mainOutput != nullptr ? d.mainOutput : d.secondOutput;
  const bool colourOnly = input == nullptr && d.colourOutput != nullptr;
  if (colourOnly) {
    input = d.colourOutput;
  }
  const sFlowBaseOutStrmConfig& stream = colourOnly ? d.streams[2][0] : d.streams[0][0];
  const bool eight = stream.dmaFormat == 18 || stream.dmaFormat == 20;
  const uint32_t format = eight ? 22 : 23;
  if (sMetaData* m = const_cast<sMetaData*>(MetadataOf(*d.request))) {
    m->flow.pyramidPackType = static_cast<uint8_t>(stream.packType);
    m->flow.pyramidDepth = eight ? 8 : 10;
  }
  const uint32_t width = d.pyramid.sourceWidth, height = d.pyramid.sourceHeight;
  if (input == nullptr || !DmaPlane(d, 193, input, 0, width, height, 0, 0, format, 0)) {
    DmaOff(d, 193);
  }
  if (input == nullptr || !DmaPlane(d, 194, input, 1, width, height / 2, 0, 0, format, 0)) {
    DmaOff(d, 194);
  }
  if (colourOnly) {
    Connect(c, d, 34, 573);
  }
  if (Bit(word, 2)) {
    Dma(d, 195)->SetEnable(true);
  } else {
    DmaOff(d, 195);
  }
  if (Bit(word, 3)) {
    if (d.pyramidLevel0 == nullptr) {
      d.pyramidLevel0 = PoolTake(c.channel, FLOW_POOL_AUXSCL_PYR_SCALE0);
    }
    if (d.pyramidLevel0 == nullptr ||
        !DmaPlane(d, 199, d.pyramidLevel0, 0, width, height, 0, 0, format, 0)) {
      DmaOff(d, 199);
    }
  } else {
    DmaOff(d, 199);
  }
  if (d.pyramidLuma == nullptr) {
    d.pyramidLuma = PoolTake(c.channel, FLOW_POOL_AUXSCL_PYR_Y);
  }
  if (d.pyramid.chromaEnable != 0 && d.pyramidChroma == nullptr) {
    d.pyramidChroma = PoolTake(c.channel, FLOW_POOL_AUXSCL_PYR_UV);
  }
  // The levels lie one under the other in the luma and chroma buffers; level k is the source
  // halved k times, rounding up.
  const uint32_t levels = std::min<uint32_t>(d.pyramid.levelCount, 5);
  uint32_t w = width, h = height, row = 0;
  for (uint32_t k = 0; k < 5; ++k) {
    w = (w + 1) >> 1;
    h = (h + 1) >> 1;
    const bool on = k < levels;
    if (!on || !Bit(word, 4 + 2 * k) || d.pyramidLuma == nullptr ||
        !DmaPlane(d, kLuma[k], d.pyramidLuma, 0, w, h, 0, row, format, 0)) {
      DmaOff(d, kLuma[k]);
    }
    if (!on || !Bit(word, 5 + 2 * k) || d.pyramidChroma == nullptr ||
        !DmaPlane(d, kChroma[k], d.pyramidChroma, 0, w, (h + 1) / 2, 0, row / 2, format, 0)) {
      DmaOff(d, kChroma[k]);
    }
    row += h;
  }
  Connect(c, d, 574);
}

void CVideoFlowWexa::PrepareDmaFuseProc(sChannelInfoWexa& c, sPpl& d) {
  if (d.multiStepMode == 4 && !AddSubJob(c, d, 25)) {
    return;
  }
  BlockWordApply(d, kGroupFusion, {568});
  // The eleven pairs 266/267 to 306/307 stay off; the other ids from 269 to 308 read the two
  // pyramids' levels, four to a level: this run's luma and chroma, then the step-0 run's.
  for (uint32_t k = 0; k < 11; ++k) {
    DmaOff(d, 266 + 4 * k);
    DmaOff(d, 267 + 4 * k);
  }
  const sPpl* base = Kept(c, d.seqNum, 0, &d);
  const uint32_t format =
      d.streams[0][0].dmaFormat == 18 || d.streams[0][0].dmaFormat == 20 ? 22 : 23;
  uint32_t w = d.pyramid.sourceWidth, h = d.pyramid.sourceHeight;
  if (d.pyramidLevel0 == nullptr || !DmaPlane(d, 265, d.pyramidLevel0, 0, w, h, 0, 0, format, 0)) {
    DmaOff(d, 265);
  }
  if (base == nullptr || base->pyramidLevel0 == nullptr ||
      !DmaPlane(d, 268, base->pyramidLevel0, 0, w, h, 0, 0, format, 0)) {
    DmaOff(d, 268);
  }
  // The level reads: 269, 272, 273, 276 for level 0, and so on in steps of 8.
  const uint32_t levels = std::min<uint32_t>(d.pyramid.levelCount, 5);
  uint32_t row = 0;
  for (uint32_t k = 0; k < 5; ++k) {
    w = (w + 1) >> 1;
    h = (h + 1) >> 1;
    const uint32_t first = 269 + 8 * k;
    const uint32_t ids[4] = {first, first + 3, first + 4, first + 7};
    vrm::CBuffer* planes[4] = {d.pyramidLuma, d.pyramidChroma,
                               base != nullptr ? base->pyramidLuma : nullptr,
                               base != nullptr ? base->pyramidChroma : nullptr};
    for (uint32_t n = 0; n < 4; ++n) {
      const bool chroma = (n & 1) != 0;
      if (k >= levels || planes[n] == nullptr ||
          !DmaPlane(d, ids[n], planes[n], 0, w, chroma ? (h + 1) / 2 : h, 0, chroma ? row / 2 : row,
                    format, 0)) {
        DmaOff(d, ids[n]);
      }
    }
    row += h;
  }
  Connect(c, d, 568);
}

}  // namespace irisk
