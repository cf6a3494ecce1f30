// The output streams and records of a frame's engine request: each back-end, raw, auxiliary, strip
// and fourth stream as the flow takes it, the vision destination, the still flow's per-step streams
// and the statistics records.

#include <cstddef>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats.h"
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

namespace irisk::wexa_request {

sRawFormat RawFormat(uint32_t format) {
  switch (format) {
    case 0:
      return {20, true};
    case 1:
      return {16, true};
    case 18:
      return {21, true};
    case 19:
      return {21, false};
    case 25:
      return {19, true};
    case 26:
      return {17, false};
    case 27:
      return {18, true};
    default:
      return {-1, true};
  }
}

/// The flow pixel format of the auxiliary raw stream's format byte (0 to 15).
int32_t AuxRawFormat(uint32_t format) {
  constexpr int32_t kFormats[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};
  return format < 16 ? kFormats[format] : -1;
}

sFlowBaseOutStrmConfig Stream(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                              int32_t format, uint32_t word, uint8_t flags) {
  sFlowBaseOutStrmConfig s = {};
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.dmaFormat = static_cast<uint32_t>(format);
  s.packType = word;
  s.flags = flags;
  return s;
}

/// Back-end output `o` centred in its output: x and y rounded down to even; the set-up's form
/// carries the extra rows and the compression switch.
sFlowBaseOutStrmConfig CentredStream(const sAlgoControlChDescr& d, unsigned o, bool setup) {
  const sWexaBesOutput b = BesOutputOf(d, o);
  const uint32_t outW = b.outWidth;
  const uint32_t outH = b.outHeight;
  const auto x = static_cast<uint16_t>((outW > b.cropWidth ? (outW - b.cropWidth) / 2 : 0) & ~1U);
  const auto y = static_cast<uint16_t>((outH > b.cropHeight ? (outH - b.cropHeight) / 2 : 0) & ~1U);
  uint8_t flags = out_strm_flags::kToSink;
  if (o == 1) {
    flags |= (1U << 2) | (1U << 4);
  }
  if (setup && b.compressed != 0) {
    flags |= out_strm_flags::kCompressed;
  }
  const uint16_t height = setup ? static_cast<uint16_t>(b.cropHeight + b.extraRows) : b.cropHeight;
  sFlowBaseOutStrmConfig s =
      Stream(x, y, b.cropWidth, height, BesFlowFormat(d.bes[o].outFormat), b.stride, flags);
  s.reserved0 = setup ? b.extraRows : 0;
  return s;
}

/// The raw output from the raw-output crop; the set-up's form carries the compression switch.
sFlowBaseOutStrmConfig RawStream(const sAlgoControlWexaCh& w, bool setup) {
  const sRawFormat format = RawFormat(w.rawFormat);
  uint8_t flags = out_strm_flags::kToSink;
  if (setup && w.rawCompressed != 0) {
    flags |= out_strm_flags::kCompressed;
  }
  return Stream(w.rawCrop.x, w.rawCrop.y, w.rawCrop.width, w.rawCrop.height, format.flow,
                format.packed ? 1 : 0, flags);
}

/// The auxiliary raw stream: the channel's raw input size, the frame's auxiliary format.
sFlowBaseOutStrmConfig AuxRawStream(const sAlgoControlWexaCh& w, const sMetaData* m) {
  const uint32_t description = m != nullptr ? m->algo.rawFormatWord : 0;
  return Stream(0, 0, w.rawInputSize[0], w.rawInputSize[1],
                AuxRawFormat(m != nullptr ? m->algo.rawFormatCode : 0xFF), description & 0xF,
                out_strm_flags::kToSink);
}

/// Multi-step mode 5's output 0 for the step's strip: the first strip at step 1, the second at
/// step 2, nothing at other steps.
sFlowBaseOutStrmConfig StripStream(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w) {
  if (d.stepId != 1 && d.stepId != 2) {
    return Stream(0, 0, 0, 0, BesFlowFormat(d.bes[2].outFormat), BesOutputOf(d, 2).stride,
                  out_strm_flags::kToSink);
  }
  const sWexaStreamCrop& strip = w.stripX[d.stepId - 1];
  return Stream(d.stepId == 1 ? 0 : strip.x, 0, strip.width, BesOutputOf(d, 2).cropHeight,
                BesFlowFormat(d.bes[2].outFormat), BesOutputOf(d, 2).stride,
                out_strm_flags::kToSink);
}

/// The fourth stream: the raw input size on the video flow, the fourth-stream crop on the still
/// flow; format 3, word 1.
sFlowBaseOutStrmConfig FourthStream(const sAlgoControlWexaCh& w, bool video) {
  if (video) {
    return Stream(0, 0, w.rawInputSize[0], w.rawInputSize[1], 3, 1, out_strm_flags::kToSink);
  }
  return Stream(w.fourthCrop.x, w.fourthCrop.y, w.fourthCrop.width, w.fourthCrop.height, 3, 1,
                out_strm_flags::kToSink);
}

/// The vision-processing destination: the raw-resize description, the vision destination's or
/// the default one.
void VisionDestinationSend(CFlowControl& flow, const sAlgoControlChDescr& d,
                           const sAlgoControlWexaCh& w, uint64_t channel) {
  sFlowBaseVisProcDmaDstConfigInfo info = {};
  info.word0 = d.rawResize != 0        ? w.visionRawResizeWord
               : w.visionDestFlag != 0 ? w.visionDestWord
                                       : w.visionDefaultWord;
  info.word1 = w.visionInput[0];
  info.besSwitch = d.rawResize;
  info.secondSwitch = w.visionDestFlag;
  info.usePool16 = w.visionDestByte;
  info.width = static_cast<uint16_t>(w.visionInput[1] & 0xFFFF);
  info.height = static_cast<uint16_t>(w.visionInput[1] >> 16);
  flow.SetVisProcDmaDstConfig(&info, channel);
}

bool StillRawUsed(const sAlgoControlChDescr& d, const sMetaData* m) {
  const uint32_t rawMode = m != nullptr ? m->gen12.rawOutputMode : 0;
  return d.bes[2].outEn == 0 && rawMode == 2;
}

sWexaStreamCrop StillOutputCrop(const sAlgoControlChDescr& d) {
  const sAlgoControlImageSize& s = d.size;
  return {s.stillOutputOrigin.width, s.stillOutputOrigin.height, s.stillOutputSize.width,
          s.stillOutputSize.height};
}

sFlowBaseOutStrmConfig StillOutputStream(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                                         const sMetaData* m, bool setup) {
  if (StillRawUsed(d, m)) {
    return RawStream(w, setup);
  }
  const sWexaStreamCrop& crop = w.stillOutputCrop;
  uint8_t flags = out_strm_flags::kToSink;
  if (setup && d.params.outFlag[2] != 0) {
    flags |= out_strm_flags::kCompressed;
  }
  return Stream(crop.x, crop.y, crop.width, crop.height, BesFlowFormat(d.bes[2].outFormat),
                BesOutputOf(d, 2).stride, flags);
}

/// The still flow's per-frame streams: the strip of multi-step mode 5, or the still output crop
/// when it changed; then stream 1 with the fourth-stream crop.
void StillStreamsUpdate(CFlowControl& flow, const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                        sWexaFlowSent& sent, const sMetaData* m, uint64_t channel) {
  if (d.multiStepActive != 0 && d.msMode == 5) {
    const sFlowBaseOutStrmConfig strip = StripStream(d, w);
    flow.ConfigOutStream(0, &strip, 1, channel);
  } else if (std::memcmp(&w.stillOutputCrop, &sent.outputCrop, sizeof(w.stillOutputCrop)) != 0) {
    sent.outputCrop = w.stillOutputCrop;
    const sFlowBaseOutStrmConfig out = StillOutputStream(d, w, m, false);
    flow.ConfigOutStream(StillRawUsed(d, m) ? 2 : 0, &out, 1, channel);
  }
  if (w.dma[15] != 0 && (std::memcmp(&w.fourthCrop, &sent.stream1Crop, sizeof(w.fourthCrop)) != 0 ||
                         sent.dma[15] == 0)) {
    sent.stream1Crop = w.fourthCrop;
    const sFlowBaseOutStrmConfig first = FourthStream(w, false);
    flow.ConfigOutStream(1, &first, 1, channel);
  }
}

/// The still flow's stream selection for a step: its output pass at the last step, the streams
/// off for the others.
void StillStepSelects(CFlowControl& flow, const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                      const sMetaData* m, uint64_t channel) {
  const uint32_t mode = d.msMode < kMultiStepModes ? d.msMode : 0;
  const bool last = d.stepId + 1 == kMultiStepCounts[mode] || (mode == 5 && d.stepId == 1);
  const uint32_t passMode = d.multiPassActive != 0 && d.mpMode < kMultiPassModes ? d.mpMode : 0;
  const uint32_t rawMode = m != nullptr ? m->gen12.rawOutputMode : 0;
  const bool rawUsed = d.bes[2].outEn == 0 && rawMode == 2;
  if (last) {
    uint32_t pass = 0;
    if (passMode >= 1) {
      flow.ConfigOutStreamSelect(1, 0, channel, true, true);
      pass = kStillOutputPass[passMode];
    }
    flow.ConfigOutStreamSelect(rawUsed ? 2 : 0, pass, channel, true, true);
    flow.ConfigOutStreamSelect(4, pass, channel, w.fourthStream != 0, true);
    return;
  }
  const uint32_t pass = d.multiPassActive != 0 ? d.passId : 0;
  for (uint32_t stream = 0; stream < 5; ++stream) {
    flow.ConfigOutStreamSelect(stream, pass, channel, false, true);
  }
}

/// The statistics record of kind `i`: its DMA description, then the six areas of its header.
sFlowBaseStatsBufferInfo StatsRecord(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                                     unsigned i) {
  // Where each area's offset and byte count lie in the hardware statistics header.
  constexpr size_t kAreaWords[sFlowBaseStatsBufferInfo::kAreaCount][2] = {
      {offsetof(_FE_3A_Stats_Wexa, mainStatsOffset), offsetof(_FE_3A_Stats_Wexa, mainStatsBytes)},
      {offsetof(_FE_3A_Stats_Wexa, tileStatsOffset), offsetof(_FE_3A_Stats_Wexa, tileStatsBytes)},
      {offsetof(_FE_3A_Stats_Wexa, thumbnailOffset), offsetof(_FE_3A_Stats_Wexa, thumbnailBytes)},
      {offsetof(_FE_3A_Stats_Wexa, localHistOffset), offsetof(_FE_3A_Stats_Wexa, localHistBytes)},
      {offsetof(_FE_3A_Stats_Wexa, localHistEnd), offsetof(_FE_3A_Stats_Wexa, fpnsBytes)},
      {offsetof(_FE_3A_Stats_Wexa, afTileStatsOffset),
       offsetof(_FE_3A_Stats_Wexa, afTileStatsBytes)},
  };
  const sWexaStatsDma& dma = w.statsDma[i];
  sFlowBaseStatsBufferInfo info = {};
  info.buffer = dma.buffer;
  info.size = dma.size[0];
  info.secondAddress = dma.secondAddress;
  info.secondSize = dma.size[1];
  info.stride = dma.stride << 16 | dma.stride >> 16;
  info.word = dma.word;
  const uint8_t* header = d.statHeader[i];
  const auto headerWord = [header](size_t at) {
    uint32_t word = 0;
    if (header != nullptr && at + sizeof(word) <= kStatHeaderBytes) {
      std::memcpy(&word, header + at, sizeof(word));
    }
    return word;
  };
  for (unsigned k = 0; k < sFlowBaseStatsBufferInfo::kAreaCount; ++k) {
    info.areas[k] = {headerWord(kAreaWords[k][0]), headerWord(kAreaWords[k][1])};
  }
  return info;
}

}  // namespace irisk::wexa_request
