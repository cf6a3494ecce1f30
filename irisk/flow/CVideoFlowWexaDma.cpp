// The pipeline blocks of a job: each programs the logical DMAs that its enable word, the pass's
// output selects and the run's buffers call for on the sub-job's register configuration, and
// connects the sub-job's source to its destinations. Here: the DMA steps, the statistics, and the
// raw-domain blocks up to the noise block; the colour block and those after it have a file of
// their own.
#include <cstring>
#include <iterator>
#include <utility>

#include "base/address.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/flow/video_flow_dma_support.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace video_flow_dma;

namespace {

// Turns the description of one run into settings of the raw-side logical DMAs and into
// source-to-destination connections. A block method has BlockWordApply clear its destinations'
// DMAs when the group's enable word has changed, then programs DMAs through DmaPlane or
// LinearRead, switches unused ones off with DmaOff, and connects its destinations. The description
// carries state between the methods: a buffer taken by one block is found there by a later one,
// and dmaShort records that a DMA could not be had. Connect without an explicit source uses the
// current sub-job's, so its place relative to AddSubJob matters.
constexpr uint32_t kPoolStats = 12;
// PrepareDmaNoiProc sets bit 0 of this register and writes the other bits back as it read them.
constexpr uint32_t kNoiseRestartRegister = 0x50164;

/// One statistics DMA: its id and the bit of the statistics word that enables it.
struct sStatsDma {
  uint32_t id;
  uint32_t bit;
};
// The order counts: entry 0 writes from the start of a buffer, and entry n takes areas[n - 1] of
// the descriptor. DMA 52, for instance, is entry 1 and starts at areas[0].offset.
constexpr sStatsDma kStats0[] = {{36, 1}, {52, 9}, {53, 10}, {38, 4}, {55, 12}, {56, 13}, {54, 11}};
constexpr sStatsDma kStats1[] = {{44, 16}, {59, 24}, {60, 25}, {46, 19},
                                 {62, 27}, {63, 28}, {61, 26}};
// After the first, each statistics DMA has its area in the descriptor.
static_assert(std::size(kStats0) == 1 + sFlowBaseStatsBufferInfo::kAreaCount);

}  // namespace

// Looks the DMA up in the current slot's manager. A null result marks the run in dmaShort and is
// passed on, so callers have to test it before they touch the settings.
CISPLogicalDMAWexa* CVideoFlowWexa::Dma(sPpl& d, uint32_t id, bool compressed) {
  CISPLogicalDMAWexa* dma =
      CurrentSlot(d).manager->GetDma(_eISPHWWexaDMAId{id}, compressed ? 1 : 0);
  if (dma == nullptr) {
    d.dmaShort = true;
  }
  return dma;
}

// Even switching off needs the lookup, so a DMA that cannot be had sets dmaShort here too.
void CVideoFlowWexa::DmaOff(sPpl& d, uint32_t id) {
  if (CISPLogicalDMAWexa* dma = Dma(d, id)) {
    dma->SetEnable(false);
  }
}

// Points a DMA at a window of one buffer plane and returns true only if the DMA was enabled. A
// null buffer, a plane index out of range or a plane that is too small leaves it disabled. Width
// and height are stored in 16 bits, so they have to stay below 65536.
bool CVideoFlowWexa::DmaPlane(sPpl& d, uint32_t id, vrm::CBuffer* buffer, uint32_t plane,
                              uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                              uint32_t format, uint32_t pack) {
  CISPLogicalDMAWexa* dma = Dma(d, id);
  if (dma == nullptr) {
    return false;
  }
  // The engine moves the channel's length from the plane's start: a smaller plane is no buffer.
  const uint64_t needed = DmaPlaneBytes(id, buffer, plane, y + height, format);
  if (buffer == nullptr || plane >= buffer->PlaneCount() || needed > buffer->Size(plane)) {
    // A null buffer is an ordinary case and goes without a report. A plane index past the buffer's
    // count is reported with a size of 0 bytes.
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
  // The window's origin goes into the offsets, while the address below stays at the plane's start.
  // This is why the size test above counts y + height lines: a window of 1080 lines at y = 8 needs
  // 1088.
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

// Completes a DMA that DmaPlane has already enabled, so it must be called second: a disabled DMA
// is left alone, and the address set here replaces the one from DmaPlane.
void CVideoFlowWexa::DmaCompression(sPpl& d, uint32_t id, vrm::CBuffer* buffer, uint32_t plane) {
  CISPLogicalDMAWexa* dma = Dma(d, id, true);
  if (buffer == nullptr || dma == nullptr || dma->Settings().enable == 0) {
    return;
  }
  // The pool's words per plane: type (1 for pictures), tile mode, header mode, header stride,
  // header bytes, the data's offset behind the header, data bytes, and two more header modes.
  const vrm::sCompressBufferConfig* all =
      buffer->Pool() != nullptr ? buffer->Pool()->CompressConfig() : nullptr;
  // The words stay zero when the pool has no usable configuration. The calls below still run then,
  // with all modes 0 and the data address at the plane's start.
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
  // The picture data lies behind the header, so the DMA's address moves on by the data offset,
  // while the header keeps the plane's start in DMACompBfrConfig.
  dma->Settings().address = start + words[5];
}

// Disables the DMAs of the given destinations when the group's word differs from the one last
// applied to this slot. With an unchanged word nothing is touched and DMAs keep the state of the
// earlier run. The block methods therefore switch off explicitly what they don't use, and may not
// count on a clean start.
void CVideoFlowWexa::BlockWordApply(sPpl& d, uint32_t group,
                                    std::initializer_list<uint32_t> destinations) {
  sDmaSlot& slot = CurrentSlot(d);
  const uint32_t word = d.dmaEnable[group];
  // The valid flag keeps a word from matching an entry that was never recorded, which could
  // otherwise skip the first disabling.
  if (slot.appliedValid[group] && slot.applied[group] == word) {
    return;
  }
  for (uint32_t destination : destinations) {
    if (!slot.manager->DisableAllDMAByDestination(eDataDestination{destination})) {
      d.dmaShort = true;
      return;  // applied again by the next run
    }
  }
  slot.applied[group] = word;
  slot.appliedValid[group] = true;
}

void CVideoFlowWexa::Connect(sChannelInfoWexa& c, sPpl& d, uint32_t destination) {
  Connect(c, d, CurrentSource(d), destination);
}

// Notes the pair in the description and configures it in the engine client under the run's frame
// identifier. Both numbers are kept in 16 bits.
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
    // Each side takes its own buffer, and only when its destination bit is set, so a run with both
    // sides takes two from the pool.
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
        if (dma == nullptr) {
          continue;
        }
        const sFlowBaseStatsBufferInfo& info = d.stats[which];
        // The first DMA writes the descriptor's own buffer when it names one, else the frame's
        // buffer from its start; each other one writes its area of the frame's buffer.
        vrm::CBuffer* target = n == 0 && info.buffer != nullptr ? info.buffer : buffer;
        const uint32_t offset = n == 0 ? 0 : info.areas[n - 1].offset;
        // An offset at or past the end would make the length below zero or wrap it around.
        // Otherwise the length reaches to the buffer's end, not to the next area: offset 4096 in a
        // buffer of 65536 bytes gives 61440.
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
    // Both destinations are connected even when no buffer was found and the side's DMAs are off.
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

// Programs the raw input that belongs to the current source, then the DMAs of destinations 560 and
// 561 as their enable bits ask.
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
    // The second window is stored as x, y, width, height, whereas DmaPlane takes the size first,
    // hence the order 2, 3, 0, 1. DMA 25 gets the same window unless it already is the input.
    const uint16_t* w = in.window2;
    DmaPlane(d, input, raw, 0, w[2], w[3], w[0], w[1], in.dmaFormat, in.packType);
    if (input != 25) {
      DmaPlane(d, 25, raw, 0, w[2], w[3], w[0], w[1], in.dmaFormat, in.packType);
    }
  } else {
    DmaPlane(d, input, raw, 0, in.width, in.height, in.x, in.y, in.dmaFormat, in.packType);
  }
  // The two mode bits apply to uncompressed input only. They are set after DmaPlane, which doesn't
  // write them; a rawModeFlags of 2 gives formatBit18 = 0 and formatBit19 = 1.
  CISPLogicalDMAWexa* rawDma = raw != nullptr && in.compressed == 0 ? Dma(d, input) : nullptr;
  if (rawDma != nullptr) {
    sCISPLogicalDMASettings& s = rawDma->Settings();
    s.formatBit18 = in.rawModeFlags & 1;
    s.formatBit19 = (in.rawModeFlags >> 1) & 1;
  }
  const sFlowBaseAlgDataBlock& a = d.algData;
  if (Bit(d.destinationEnables, 0)) {
    if (Bit(word, 1)) {
      sFlowBaseAlgBuffer table = a.buffers[sFlowBaseAlgDataBlock::kE];
      // Rounds the length up to an even number, 101 to 102, in a local copy, so the description
      // keeps its own value.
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
  // Source 11 also feeds 562, whichever of the two destination bits above are set.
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
  // Only one of DMAs 91 and 94 is used in a run: 94 in step 1 of mode 4, otherwise 91. The other
  // is switched off because an unchanged enable word would leave it as it was.
  const uint32_t used = d.multiStepMode == 4 && d.step == 1 ? 94 : 91;
  DmaOff(d, used == 91 ? 94 : 91);
  if (Bit(word, 5) && d.multiScale[1] == nullptr) {
    d.multiScale[1] = PoolTake(c.channel, FLOW_POOL_SBS_LOW);
  }
  // Plane 1 of the low buffer takes the picture at half size in both directions: 1920x1080 input
  // gives 960x540.
  if (!Bit(word, 5) || d.multiScale[1] == nullptr ||
      !DmaPlane(d, used, d.multiScale[1], 1, in.width / 2, in.height / 2, 0, 0, 4, 0)) {
    DmaOff(d, used);
  } else if ((d.request->flags & frame_request_flags::kMultiScale) != 0) {
    Dma(d, used)->DMASetStreamId(eCIspMCacheStreamID{2});
  }
  Connect(c, d, 565);
}

// DMA 80 serves either the selected output or the raw side output, and the former wins. The side
// output is taken from the pool only if bit 8 of outputSelect is clear and the description has
// none yet.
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
  // Kept in the description because PrepareDmaClrProc later points DMA 149 at plane 1 of this same
  // buffer.
  d.multiScale[0] = buffer;
  // Two bytes per pixel, rounded up to a multiple of 64: a width of 1000 gives 2000 and then 2048.
  // It is applied after DmaPlane, which has set the buffer's own stride, and never exceeds that
  // stride.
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
  // Connect uses the current source, so 566 is connected before the new sub-job is added and 567
  // after it. If the sub-job cannot be added, the second half is left out.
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
      // On a restart the old picture is not read, but the new one is still written, so the next
      // frame can read it after the swap.
      if (d.ctfRestart != 0) {
        DmaOff(d, read);
      } else {
        DmaPlane(d, read, d.ctfBuffers[0], n, w, h, 0, 0, d.ctfFormat, d.ctfPack);
      }
      DmaPlane(d, write, d.ctfBuffers[1], n, w, h, 0, 0, d.ctfFormat, d.ctfPack);
    }
  }
  // Stands outside the test of the enable word, so a restart reaches the register even when the
  // block's word is 0.
  if (d.ctfRestart != 0) {
    CIspHWRegConfigWexa* config = CIspEngineClientWexa::RequestConfig(d.frameIdentifier);
    uint32_t value = 0;
    config->ReadRegValue(kNoiseRestartRegister, value);
    config->WriteRegValue(kNoiseRestartRegister, value | 1);
  }
  Connect(c, d, 569);
}

}  // namespace irisk
