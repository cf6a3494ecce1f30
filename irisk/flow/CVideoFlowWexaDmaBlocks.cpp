// The pipeline blocks of a job from the colour block on: the colour and back-end blocks, the
// conversions, the hue map, the vision and pyramid blocks, replay and fusion. Each programs the
// logical DMAs that its enable word, the pass's output selects and the run's buffers call for.

#include <cstring>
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

// Programs the DMAs from the colour block to fusion and holds the methods that order all blocks
// for each kind of job. PrepareDmaRaw2Yuv and PrepareDmaYuvReplay pick blocks by destination bits,
// step and mode; the copy and conversion jobs program their few DMAs directly. Blocks pass buffers
// on through the description: colour output to the back end, back-end outputs to the pyramid,
// pyramid levels to fusion, so their order must hold. Runs of several steps also share outputs
// through the channel's stepOneDescription, matched by seqNum, and a taken-over buffer is retained
// for its new holder.
constexpr uint32_t kPoolVision14 = 14;
constexpr uint32_t kPoolVision15 = 15;
constexpr uint32_t kPoolVision16 = 16;
constexpr uint32_t kPoolVision17 = 17;
constexpr uint32_t kKeyBytes = 4096;  // what DMA 239 writes
constexpr uint32_t kKeyOffset = 195;

}  // namespace

// Writes the colour output, reads the block's tables and writes up to two side areas. With tiling
// it also adds the warp pass's sub-job, which PrepareDmaBesProc then expects to find last in the
// list.
void CVideoFlowWexa::PrepareDmaClrProc(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t word = d.dmaEnable[kGroupColour];
  BlockWordApply(d, kGroupColour, {570, 571});
  const bool frontEnd = Bit(d.destinationEnables, 6), backEnd = Bit(d.destinationEnables, 7);
  const bool tiled = d.tileGdc[0] != 0 && d.pipelineMode != 4;
  // The warp pass reads its picture from the colour output, so a tiled run needs this buffer even
  // when outputSelect doesn't ask for one.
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
    // Formats 20 and 21 have a second plane with half the lines, so both height and y are halved:
    // 1080 lines from y = 8 become 540 from y = 4.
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
  // A side DMA without a length has nothing to write: it stays off, as the channel's own
  // geometry would have the engine write a whole frame's worth from the offset on, past the side
  // buffer, and no side buffer is taken for the frame unless one of them writes.
  const auto sideWrites = [&](uint32_t n) {
    return Bit(word, 5 + n) && frontEnd && a.colourSideLength[n] != 0;
  };
  // Both side DMAs share one buffer, each with its own offset and length.
  if (sideWrites(0) || sideWrites(1)) {
    d.algOutputs[kAlgColourSide] = PoolTake(c.channel, VFLOWWEXA_BUFFER_POOL_HITH);
  }
  for (uint32_t n = 0; n < 2; ++n) {
    const uint32_t id = n == 0 ? 146 : 147;
    vrm::CBuffer* side = d.algOutputs[kAlgColourSide];
    const uint32_t offset = a.colourSideOffset[n], length = a.colourSideLength[n];
    // The offset is tested first so that the subtraction cannot wrap, and the length is compared
    // with what remains. In a buffer of 4096 bytes with offset 3072, a length of 1024 is accepted
    // and 1025 is not.
    if (!sideWrites(n) || side == nullptr || offset >= side->Size() ||
        length > side->Size() - offset) {
      DmaOff(d, id);
      continue;
    }
    CISPLogicalDMAWexa* dma = Dma(d, id);
    if (dma == nullptr) {
      continue;
    }
    dma->Settings().address = base::ToAddress(side->Data<uint8_t>()) + offset;
    dma->Settings().length = length;
    dma->SetEnable(true);
  }
  // The buffer was put there by PrepareDmaMsProc, which therefore has to run earlier in the same
  // run; without it DMA 149 stays off.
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
  // Added after the connections above, since those must still take the colour sub-job's source.
  if (tiled) {
    AddSubJob(c, d, 33);  // the warp pass
  }
}

// Programs the output streams, leaving out those whose scaler equals excludedScaler. Scaler 0 uses
// DMAs 179 to 184 and the other one 185 to 190; within each set compression decides the pair.
void CVideoFlowWexa::BesStreams(sChannelInfoWexa& c, sPpl& d, uint32_t excludedScaler) {
  const uint32_t count = std::min<uint32_t>(c.streamCount, 3);
  for (uint32_t n = 0; n < count; ++n) {
    const sFlowBaseOutStrmConfig& s = d.streams[0][n];
    if (s.width == 0 || s.Scaler() == excludedScaler) {
      continue;
    }
    // Stream 0 goes to the main output, and streams 1 and 2 both go to the second one.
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
      // The payload counts lines from the top of the plane, so a stream of 720 lines at y = 16
      // covers 736. It is set only when DmaPlane succeeded and the stream is not compressed.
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
    // The sequence number ties the held description to this frame; one left from another frame is
    // ignored and stays in the channel.
    if (held != nullptr && held->seqNum == d.seqNum) {
      for (auto [from, to] : {std::pair{held->colourOutput, &d.colourOutput},
                              std::pair{held->mainOutput, &d.mainOutput},
                              std::pair{held->secondOutput, &d.secondOutput}}) {
        // Only empty places are filled. The extra reference is needed because step 1's description
        // keeps its own pointer to the same buffer.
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
    // In pipeline mode 4 only one scaler is programmed here: without a main output scaler 1 is
    // left out, with one scaler 0 is. The value 2 is passed in the other cases.
    const uint32_t excluded =
        d.pipelineMode == 4 && c.streamCount != 0 ? (d.mainOutput == nullptr ? 1 : 0) : 2;
    BesStreams(c, d, excluded);
  }
  if (tiled && d.colourOutput != nullptr) {
    const sFlowBaseOutStrmConfig& s = d.streams[2][0];
    // The warp pass reads a size rounded up to 32 pixels by 4 lines: 1000x542 becomes 1024x544.
    // DmaPlane checks the rounded height, so the colour buffer must have room for the added lines.
    const uint32_t width = (uint32_t{s.width} + 31) & ~31u, height = (uint32_t{s.height} + 3) & ~3u;
    // The warp pass reads the colour output through the cache's stream 1.
    if (DmaPlane(d, 166, d.colourOutput, 0, width, height, 0, 0, s.dmaFormat, s.packType)) {
      Dma(d, 166)->DMASetStreamId(eCIspMCacheStreamID{1});
    }
    if (DmaPlane(d, 171, d.colourOutput, 1, width / 2, height / 2, 0, 0, s.dmaFormat, s.packType)) {
      Dma(d, 171)->DMASetStreamId(eCIspMCacheStreamID{1});
    }
    // Relies on the last sub-job being the warp pass that PrepareDmaClrProc added.
    d.subJobs[d.subJobCount - 1].deferred = d.tileGdc[1];
  }
  if (Bit(word, 4)) {
    LinearRead(Dma(d, 178), d.algData.buffers[sFlowBaseAlgDataBlock::kG], 9, 1);
  } else {
    DmaOff(d, 178);
  }
  // After tiling the current source is the warp pass's. Destination 573 still belongs to the
  // sub-job before it and gets that source, while 572 takes the current one. Without tiling both
  // get the same source.
  Connect(c, d, tiled && d.subJobCount > 1 ? d.subJobs[d.subJobCount - 2].source : previous, 573);
  Connect(c, d, 572);
}

// Runs the blocks of a raw job in pipeline order. Later blocks use buffers and sub-jobs that
// earlier ones left in the description, so calls cannot be moved freely.
void CVideoFlowWexa::PrepareDmaRaw2Yuv(sChannelInfoWexa& c, sPpl& d) {
  const uint32_t e = d.destinationEnables;
  const uint32_t ms = d.multiStepMode;
  // In modes 2, 3 and 5 a step 0 with a hue-map word does nothing but the hue map; statistics,
  // vision and the sync attachments are skipped.
  if ((ms == 2 || ms == 3 || ms == 5) && d.step == 0 && d.dmaEnable[kGroupHueMap] != 0) {
    PrepareDmaHueMap(c, d);
    return;
  }
  if (Bit(e, 10) || Bit(e, 11)) {
    PrepareDmaStats(c, d);
  }
  // Step 2 of mode 3 builds only the pyramid, apart from statistics, and gets its input from the
  // outputs of step 1.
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
    // Destination 564 has no enable word compared here, so its DMAs are disabled anew on each run
    // that uses it.
    if (!CurrentSlot(d).manager->DisableAllDMAByDestination(eDataDestination{564})) {
      d.dmaShort = true;
    }
    Connect(c, d, 564);
  }
  if (Bit(e, 4)) {
    PrepareDmaRsmProc(c, d);
  }
  if (Bit(e, 18) || Bit(e, 19)) {
    PrepareDmaMsProc(c, d);
  }
  bool pyramidDone = false;
  // Fusion reads this run's pyramid buffers, so in step 1 of mode 4 the pyramid has to come before
  // it. The flag keeps the back-end branch from programming the pyramid a second time.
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
    // The channel keeps a bare pointer, so this description has to live until step 2 has read it.
    c.stepOneDescription = &d;
  }
  // Comes last because the blocks above fill in the outputs; earlier the pointers could still be
  // null. Channel 3 attaches its select-3 output, the others the raw side output that
  // PrepareDmaBayerProc takes.
  if (d.sync != nullptr && syncOutput_ != 0) {
    d.sync->Attach(d.mainOutput != nullptr ? d.mainOutput : d.colourOutput);
    d.sync->Attach(d.request->Buffer(1));
    d.sync->Attach(c.channel == 3 ? d.select3Output : d.rawAuxOutput);
  }
}

// Feeds a two-plane input through DMAs 166 and 171 into the output streams. Vision is prepared
// last, as it may point DMA 183, which BesStreams also uses, at a buffer of its own.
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

// Copies one plane unchanged: the window's offset applies to the read, and the output is written
// from its origin in the same format.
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
      if (DmaPlane(d, 261, in, 0, i.width, i.height / 2, 0, 0, i.dmaFormat, i.packType)) {
        // DmaPlane has set the address of the block's start, so the shift to the second plane can
        // only follow it.
        Dma(d, 261)->Settings().address += chromaStart;
      }
    }
  }
  DmaOff(d, 262);
  DmaOff(d, 263);
  vrm::CBuffer* out = d.request->Buffer(5);
  // A size of 0 means that none was given: it passes this test, and the whole buffer's size
  // becomes the length. A given address replaces the buffer's own below.
  if (out == nullptr || d.hueMap.size > out->Size()) {
    DmaOff(d, 264);
  } else if (CISPLogicalDMAWexa* dma = Dma(d, 264)) {
    dma->Settings().address =
        d.hueMap.address != 0 ? d.hueMap.address : base::ToAddress(out->Data<uint8_t>());
    dma->Settings().length = d.hueMap.size != 0 ? d.hueMap.size : out->Size();
    dma->SetEnable(true);
    d.algOutputs[kAlgHueMap] = out;
    // The buffer comes from the request, not from a pool, so its place in algOutputs needs a
    // reference of its own.
    out->Retain();
  }
  Connect(c, d, 35, 575);
}

// Programs the vision outputs, each with its own pool buffer and output slot. If none is asked
// for, it connects 572 when the second switch is set and leaves the vision DMAs untouched.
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
    // BesStreams uses DMA 183 for an uncompressed stream on scaler 0. As this method runs after
    // it, the vision buffer replaces that setting.
    if (out == nullptr || !DmaPlane(d, 183, out, 0, v.width, v.height, 0, 0, v.dmaFormat, 0)) {
      DmaOff(d, 183);
    }
    // The mesh is needed only with bit 4 of the back-end word; a missing one is reported and its
    // DMA stays off, while the output remains programmed.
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
    // The switch changes both the pool and the packing, so buffer and DMA setting stay matched.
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
      const uint64_t start = out != nullptr ? base::ToAddress(out->Data<uint8_t>()) : 0;
      // Rounding start + 195 down to 64 bytes gives the first boundary at least 132 bytes into the
      // buffer. From a start that is itself a multiple of 64 the keys begin at 192, and the buffer
      // needs 192 + 4096 = 4288 bytes.
      const uint64_t at = (start + kKeyOffset) & ~uint64_t{63};
      // The keys must fit behind their offset in the buffer.
      if (out == nullptr || at - start + kKeyBytes > out->Size()) {
        DmaOff(d, 239);
      } else if (CISPLogicalDMAWexa* dma = Dma(d, 239)) {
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

// Reads a finished picture back through DMAs 176 and 177 and then runs the back end, pyramid,
// fusion and vision as far as they are enabled.
void CVideoFlowWexa::PrepareDmaYuvReplay(sChannelInfoWexa& c, sPpl& d) {
  const sFlowBaseInputConfig& in = d.input;
  // Step 2 of mode 5 is left out here; the outputs of step 1 are handed over later, in
  // PrepareDmaBesProc.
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
  // Stays behind the pyramid, whose buffers fusion reads.
  if (Bit(e, 22)) {
    PrepareDmaFuseProc(c, d);
  }
  PrepareDmaVisProc(c, d);
}

// Writes the input's two planes to the main output in the input's own format. The input DMA
// follows from the current source.
void CVideoFlowWexa::PrepareDmaSif2BesBitPerfect(sChannelInfoWexa& c, sPpl& d) {
  const sFlowBaseInputConfig& in = d.input;
  BlockWordApply(d, kGroupBes, {572});
  DmaPlane(d, InputDmaOf(CurrentSource(d)), d.request->Buffer(0), 0, in.width, in.height, in.x,
           in.y, in.dmaFormat, in.packType);
  DmaPlane(d, 183, d.mainOutput, 0, in.width, in.height, 0, 0, in.dmaFormat, in.packType);
  DmaPlane(d, 184, d.mainOutput, 1, in.width, in.height / 2, 0, 0, in.dmaFormat, in.packType);
  const sFlowBaseAlgDataBlock& a = d.algData;
  // Only the back-end group is cleared above, so these table reads from the Bayer and colour
  // groups have to be switched off one by one when their bits are clear.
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

// Builds up to five halved levels of a picture, plus an optional full-size copy. The input is the
// main output, else the second, else the colour output. Buffers already in the description are
// kept, and missing ones come from the pools.
void CVideoFlowWexa::PrepareDmaAuxPyrProc(sChannelInfoWexa& c, sPpl& d) {
  constexpr uint32_t kLuma[] = {202, 208, 214, 220, 226};
  constexpr uint32_t kChroma[] = {205, 211, 217, 223, 229};
  BlockWordApply(d, kGroupPyramid, {574});
  const uint32_t word = d.dmaEnable[kGroupPyramid];
  if (d.multiStepMode == 3) {
    // The step-1 run's outputs are this run's pyramid input.
    auto* held = static_cast<sPpl*>(c.stepOneDescription);
    // Only a held run of the same frame is used. Its outputs fill empty places and are retained,
    // as two descriptions then point to them.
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
  // Formats 18 and 20 are read as 22 and noted as 8 bits deep; the others are read as 23 and noted
  // as 10.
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
    if (CISPLogicalDMAWexa* dma = Dma(d, 195)) {
      dma->SetEnable(true);
    }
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
  // From 1920x1080 the luma levels are 960x540 at row 0, 480x270 at row 540, 240x135 at row 810,
  // 120x68 at row 945 and 60x34 at row 1013, 1047 rows in all.
  uint32_t w = width, h = height, row = 0;
  for (uint32_t k = 0; k < 5; ++k) {
    w = (w + 1) >> 1;
    h = (h + 1) >> 1;
    const bool on = k < levels;
    // Each level has two bits of the word, luma first: level 0 uses bits 4 and 5, level 3 bits 10
    // and 11.
    if (!on || !Bit(word, 4 + 2 * k) || d.pyramidLuma == nullptr ||
        !DmaPlane(d, kLuma[k], d.pyramidLuma, 0, w, h, 0, row, format, 0)) {
      DmaOff(d, kLuma[k]);
    }
    if (!on || !Bit(word, 5 + 2 * k) || d.pyramidChroma == nullptr ||
        !DmaPlane(d, kChroma[k], d.pyramidChroma, 0, w, (h + 1) / 2, 0, row / 2, format, 0)) {
      DmaOff(d, kChroma[k]);
    }
    // Advances for a switched-off level too, so a level's place depends only on the source size.
    // PrepareDmaFuseProc repeats this walk and must stay in step with it.
    row += h;
  }
  Connect(c, d, 574);
}

void CVideoFlowWexa::PrepareDmaFuseProc(sChannelInfoWexa& c, sPpl& d) {
  // Mode 4 runs fusion as a sub-job of its own, added first so that the connection at the end
  // takes its source. If it cannot be added, nothing of fusion is programmed.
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
  // The step-0 run of the same frame supplies the second pyramid. If it is not found, its reads
  // stay off and this run's own are still programmed.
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
    // Level 1, for instance, uses 277, 280, 281 and 284. The order matches the planes below: own
    // luma and chroma, then the kept run's, so an odd index means chroma.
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
