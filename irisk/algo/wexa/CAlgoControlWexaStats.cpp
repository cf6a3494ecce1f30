// Statistics processing: when a frame's engine job is done, the flow returns the frame's statistics
// buffers, and these hand them to their consumers: the histogram-and-thumbnail buffer, the AFE and
// defective-pixel buffers, the front-end statistics of both blocks and the face-detection result,
// each on its output pin, with what the frame's engine request measured copied in beside them.
//
// Every buffer of the message belongs to it until a post; a pipe takes a reference of its own, and
// StatsBuffFree releases the message's references afterwards. Host-metadata regions are reached
// only through the bounded section accessor, so a region that its buffer does not hold counts as
// absent.
#include <algorithm>
#include <cstring>

#include "irisk/abi/host_metadata.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/wexa_stats_records.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPCLRProcDrv.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The host-metadata sections by the header word that holds their offset.
constexpr unsigned kMiscSection = HostMetaSectionOfWord(6);
constexpr unsigned kHithSummarySection = HostMetaSectionOfWord(20);
constexpr unsigned kHithDataSection = HostMetaSectionOfWord(29);
constexpr unsigned kBHistSection = HostMetaSectionOfWord(42);
constexpr unsigned kAfeSection = HostMetaSectionOfWord(51);

// Register tables that the engine fills with the frame's histograms.
constexpr uint32_t kHithHistogramTable = 113;
constexpr uint32_t kRgbHistogramTable = 117;
constexpr uint32_t kBHistogramTable = 130;

// The result registers of the compressed outputs: two words each, their low 28 bits a size.
struct sCompressedSizeRegs {
  uint32_t first;
  uint32_t second;
};
constexpr sCompressedSizeRegs kCompressedSizeRegs[3] = {
    {0x94E7C, 0x94ED8},  // back-end output 0
    {0x95154, 0x951B0},  // back-end output 1
    {0x94FF4, 0x95070},  // raw output
};

constexpr uint64_t kBHistFeatureBit = 37;
constexpr unsigned kFlowKindStill = kAlgoControlFlowStill;

void MarkForDevice(vrm::CBuffer* buffer) {
  if (buffer->IsCached()) {
    buffer->WriteBack();
    buffer->InvalidateRequest();
  }
}

}  // namespace

CIspHWRegConfigWexa* CAlgoControlWexa::StatRequestConfig(uint32_t requestId) {
  return CIspEngineClientWexa::SharedReady() && requestId < CIspEngineClientWexa::RequestCount()
             ? CIspEngineClientWexa::RequestConfig(requestId)
             : nullptr;
}

sWexaStatFrame CAlgoControlWexa::StatFrame(uint64_t channel, sEntry* entry) {
  sWexaStatFrame s = {};
  s.channel = channel;
  s.entry = entry;
  if (entry == nullptr) {
    return s;
  }
  s.processed = static_cast<sAlgoControlProcessedFrame*>(entry->Payload());
  const auto buffer = [entry](unsigned index) {
    return index < entry->bufferCount ? entry->buffers[index] : nullptr;
  };
  s.frame = buffer(kRequestSlotMetadata);
  s.meta = MetaOf(s.frame);
  s.hostMeta = buffer(kRequestSlotParameters);
  s.buffer4 = buffer(kRequestSlotCaptureCompanion);
  if (s.hostMeta != nullptr && s.hostMeta->PlaneCount() != 0) {
    s.host = CHostMetaBuffer(s.hostMeta->Data<uint8_t>(), s.hostMeta->Size());
  }
  s.request = StatRequestConfig(s.processed->requestId);
  s.flowKind = static_cast<uint8_t>(s.processed->flags >> processed_flags::kKindShift & 7);
  s.outputFlags = s.processed->statsEnables;
  return s;
}

bool CAlgoControlWexa::StatPost(uint64_t channel, uint32_t type,
                                std::span<vrm::CBuffer* const> list, const sWexaStatFrame& s) {
  const uint64_t pin = OutputPinIndexGet(channel, type);
  if (Output(pin) == nullptr) {
    return false;
  }
  // The consumers get the frame's processed record: its request words, flow kind and flags.
  const sAlgoControlProcessedFrame record =
      s.processed != nullptr ? *s.processed : sAlgoControlProcessedFrame{};
  return CIOObject::Deliver(pin, vrm::vrmMsg::Buffers(list, &record, sizeof record),
                            vrm::kNoWait) == 0;
}

static_assert(kAlgDataSlots == kStatTableSlots && kWexaStatBuffers == kStatTableSlots,
              "one table of references from the flow to the statistics processing");

void CAlgoControlWexa::StatsTableRoles(vrm::CBuffer* const* table, vrm::CBuffer** roles) {
  std::fill(roles, roles + kWexaStatBuffers, nullptr);
  roles[kWexaStatHith] = table[kAlgColourSide];
  roles[kWexaStatFe0] = table[kAlgStats0];
  roles[kWexaStatFe1] = table[kAlgStats1];
}

void CAlgoControlWexa::StatsBuffFree(uint64_t count, vrm::CBuffer** buffers) {
  if (buffers == nullptr) {
    return;
  }
  // The first fourteen references, then the retained buffer, which the channel took its own
  // reference to when it kept it.
  for (uint64_t i = 0; i < count && i < kWexaStatBuffers; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
      buffers[i] = nullptr;
    }
  }
}

int CAlgoControlWexa::ChannelStatProcess(uint64_t channel, vrm::CBuffer** message, sEntry* entry,
                                         const sAlgoControlStatPayload* descriptor) {
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w == nullptr || message == nullptr || descriptor == nullptr) {
    return -1;
  }
  sWexaStatsProcessing& p = w->stats.processing;
  bool histogram = false;
  switch (descriptor->multiStepMode) {
    case kMultiStepNone:
      histogram = true;
      break;
    case kMultiStepHR:
    case kMultiStepPyramid:
    case kMultiStepTileGDC:
      if (descriptor->stepIndex == 0) {
        vrm::CBuffer* kept = message[kWexaStatRetained];
        if (kept != nullptr) {
          kept->Retain();
        }
        if (p.retained != nullptr) {
          p.retained->Release();
        }
        p.retained = kept;
        return 0;
      }
      histogram = descriptor->stepIndex == 1;
      break;
    default:
      break;
  }
  if (message[kWexaStatHith] != nullptr) {
    HITHStatProcess(channel, message[kWexaStatHith], entry,
                    const_cast<sAlgoControlStatPayload*>(descriptor));
  }
  if (histogram) {
    RGBHistProcess(channel, entry);
  }
  if (message[kWexaStatAfeA0] != nullptr || message[kWexaStatAfeA1] != nullptr ||
      message[kWexaStatAfeB0] != nullptr || message[kWexaStatAfeB1] != nullptr) {
    vrm::CBuffer* a[2] = {message[kWexaStatAfeA0], message[kWexaStatAfeA1]};
    vrm::CBuffer* b[2] = {message[kWexaStatAfeB0], message[kWexaStatAfeB1]};
    AFEStatProcess(channel, a, b, entry, const_cast<sAlgoControlStatPayload*>(descriptor));
  }
  if (message[kWexaStatDpc0] != nullptr || message[kWexaStatDpc1] != nullptr) {
    vrm::CBuffer* pair[2] = {message[kWexaStatDpc0], message[kWexaStatDpc1]};
    DPCStatProcess(channel, pair, entry);
  }
  if (histogram) {
    TFDoneProcess(channel, entry);
  }
  vrm::CBuffer* fe[2] = {message[kWexaStatFe0], message[kWexaStatFe1]};
  FEStatProcess(channel, fe, entry);
  if (message[kWexaStatFd] != nullptr) {
    FDProcess(channel, message[kWexaStatFd], entry);
  }
  if (histogram) {
    BHistProcess(channel, entry);
  }
  return 0;
}

int CAlgoControlWexa::ChannelStatStillProcess(uint64_t channel, vrm::CBuffer** message,
                                              sEntry* entry,
                                              const sAlgoControlStatPayload* descriptor) {
  if (WexaChannelGet(channel) == nullptr || message == nullptr || descriptor == nullptr) {
    return -1;
  }
  const uint32_t mp = descriptor->multiPassMode;
  const uint32_t pass = descriptor->passIndex;
  if (message[kWexaStatHith] != nullptr) {
    bool hith = mp == kMultiPassMode2 && pass == 2;
    if ((mp == kMultiPassMode3 || mp == kMultiPassMode4) && pass == 1) {
      const uint32_t ms = descriptor->multiStepMode;
      const uint32_t steps = ms < kMultiStepModes ? std::min<uint32_t>(kMultiStepCounts[ms], 5) : 1;
      hith = descriptor->stepIndex + 1u == steps;
    }
    if (hith) {
      HITHStatProcess(channel, message[kWexaStatHith], entry,
                      const_cast<sAlgoControlStatPayload*>(descriptor));
    }
  }
  if (mp == kMultiPassMode2 && pass == 3) {
    RGBHistProcess(channel, entry);
  }
  if (mp == kMultiPassMode2 && pass == 1) {
    vrm::CBuffer* fe[2] = {message[kWexaStatFe0], message[kWexaStatFe1]};
    FEStatProcess(channel, fe, entry);
  }
  BHistProcess(channel, entry);
  return 0;
}

int CAlgoControlWexa::HITHStatProcess(uint64_t channel, vrm::CBuffer* buffer, sEntry* entry,
                                      void*) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || buffer == nullptr || entry == nullptr ||
      buffer->PlaneCount() == 0) {
    return -1;
  }
  const sWexaStatFrame s = StatFrame(channel, entry);
  const sWexaHithInfo info = DecodeHithInfo(s.processed->hithInfo);
  // The buffer's three areas as the channel laid them out: layer data, summary, histogram.
  const uint32_t layerOffset = d->params.hithSectionOffsets[0];
  const uint32_t summaryOffset = d->params.hithSectionOffsets[1];
  const uint32_t histogramOffset = (summaryOffset + 6207) & ~63u;
  uint8_t* base = buffer->Data<uint8_t>();
  const uint64_t size = buffer->Size();
  if (size < sizeof(sWexaHithRecord)) {
    VRM_ERROR("ch=%zu HITH buffer of %llu bytes is too short\n", static_cast<size_t>(channel),
              static_cast<unsigned long long>(size));
    return -1;
  }
  sWexaHithRecord r = {};
  r.windowSize = uint32_t{info.width} << 16 | info.height;
  unsigned layers = 0;
  for (unsigned i = 0; i < 6; ++i) {
    r.layerOn[i] = info.flags >> i & 1;
    layers += r.layerOn[i];
  }
  r.factorH = info.factorH;
  r.factorV = info.factorV;
  r.layerCount = layers;
  r.secondWindowSize = uint32_t{info.secondWidth} << 16 | info.secondHeight;
  r.summaryPresent = static_cast<int16_t>(info.flags >> 7 & 1);
  r.constant64 = 64;
  std::copy(std::begin(info.values), std::end(info.values), r.values);
  r.constantWord = 0x60008;
  r.value8 = info.value8;
  r.option = static_cast<int16_t>(info.flags >> 6 & 1);
  r.imageSize = uint32_t{info.imageWidth} << 16 | info.imageHeight;
  r.layerData = reinterpret_cast<uintptr_t>(base) + layerOffset;
  r.layerDataOffset = layerOffset;
  r.layerDataSize =
      static_cast<uint32_t>(base::DivideOrZero<uint64_t>(info.width, info.factorH) *
                            base::DivideOrZero<uint64_t>(info.height, info.factorV) * layers * 2);
  r.summary = reinterpret_cast<uintptr_t>(base) + summaryOffset;
  r.summaryOffset = summaryOffset;
  r.summarySize = kWexaHithSummaryBytes;
  r.histogram = reinterpret_cast<uintptr_t>(base) + histogramOffset;
  r.histogramOffset = histogramOffset;
  r.optionWord = static_cast<uint32_t>(r.option) << 12;
  std::memcpy(base, &r, sizeof r);
  if (s.request != nullptr && uint64_t{histogramOffset} + 4 * kWexaHistogramWords <= size) {
    s.request->AccessTable(kHithHistogramTable, reinterpret_cast<uint32_t*>(base + histogramOffset),
                           kWexaHistogramWords, 0, 1, 0);
  }
  MarkForDevice(buffer);

  sWexaStatsProcessing& p = w->stats.processing;
  vrm::CBuffer* list[4] = {buffer, s.frame, nullptr, s.buffer4};
  bool posted = StatPost(channel, CALGOCONTROL_OUTPUT_LTM, list, s);
  if (!posted && p.hithDrop == 0) {
    if (vrm::CPipe* pipe = Output(OutputPinIndexGet(channel, CALGOCONTROL_OUTPUT_LTM))) {
      vrm::vrmMsg oldest = {};
      if (pipe->Pend(&oldest, vrm::kNoWait) == 0) {
        for (vrm::CBuffer* held : oldest.BufferList()) {
          if (held != nullptr) {
            held->Release();
          }
        }
      }
      posted = StatPost(channel, CALGOCONTROL_OUTPUT_LTM, list, s);
    }
  }
  if (posted) {
    p.hithDrop = s.flowKind == kFlowKindStill ? 1 : 0;
  }
  HithHostCopy(s, r, base, size);
  return 0;
}

void CAlgoControlWexa::HithHostCopy(const sWexaStatFrame& s, const sWexaHithRecord& r,
                                    const uint8_t* base, uint64_t size) {
  // The summary: a header of the record's values, then 6144 bytes.
  if (r.summaryPresent != 0 && r.summaryOffset != 0 &&
      uint64_t{r.summaryOffset} + kWexaHithSummaryBytes <= size) {
    const int16_t head[6] = {r.summaryPresent, r.constant64, r.values[0], r.values[1], 8, 6};
    if (s.host.Write(kHithSummarySection, 0, head, sizeof head) == eHostMetaAccess::kDone) {
      static_cast<void>(s.host.Write(kHithSummarySection, sizeof head, base + r.summaryOffset,
                                     kWexaHithSummaryBytes));
    }
  }
  if (r.layerCount == 0 || r.layerDataOffset == 0) {
    return;
  }
  struct {
    uint16_t width;
    uint16_t height;
    uint16_t layerOn[6];
    uint16_t factorH;
    uint16_t factorV;
  } head = {static_cast<uint16_t>(r.windowSize >> 16),
            static_cast<uint16_t>(r.windowSize),
            {},
            r.factorH,
            r.factorV};
  std::copy(std::begin(r.layerOn), std::end(r.layerOn), head.layerOn);
  if (s.host.Write(kHithDataSection, 0, &head, sizeof head) != eHostMetaAccess::kDone) {
    return;
  }
  const uint64_t bytes =
      std::min<uint64_t>({r.layerDataSize, kWexaHithLayerCopyLimit,
                          size > r.layerDataOffset ? size - r.layerDataOffset : 0});
  static_cast<void>(s.host.Write(kHithDataSection, sizeof head, base + r.layerDataOffset, bytes));
}

int CAlgoControlWexa::AFEStatProcess(uint64_t channel, vrm::CBuffer** a, vrm::CBuffer** b,
                                     sEntry* entry, void*) {
  if (a == nullptr || b == nullptr || entry == nullptr) {
    return -1;
  }
  const sWexaStatFrame s = StatFrame(channel, entry);
  vrm::CBuffer* const order[4] = {a[0], b[0], a[1], b[1]};  // A0, B0, A1, B1
  for (unsigned i = 0; i < 4; ++i) {
    vrm::CBuffer* buffer = order[i];
    if (buffer == nullptr || buffer->PlaneCount() == 0) {
      continue;
    }
    buffer->PayloadSet(buffer->Size());
    MarkForDevice(buffer);
    uint32_t words[2] = {};
    if (s.host.Read(kAfeSection, 4 * kWexaAfeOffsetWords[i], words, sizeof words) !=
        eHostMetaAccess::kDone) {
      continue;
    }
    // The region's own offset and length words place the copy; one that would pass the region
    // or the buffer is left out.
    const uint64_t length = std::min<uint64_t>(words[1], buffer->Size());
    const eHostMetaAccess done = s.host.Write(kAfeSection, uint64_t{kWexaAfeDataStart} + words[0],
                                              buffer->Data<uint8_t>(), length);
    if (done != eHostMetaAccess::kDone) {
      VRM_ERROR("ch=%zu AFE copy %u at %u, %llu bytes, does not fit its region\n",
                static_cast<size_t>(channel), i, words[0], static_cast<unsigned long long>(length));
    }
  }
  vrm::CBuffer* list[5] = {s.frame, a[0], b[0], a[1], b[1]};
  StatPost(channel, CALGOCONTROL_OUTPUT_FPCAFE, list, s);
  return 0;
}

sToneCurveFrameControl CAlgoControlWexa::ToneCurveControlMake(uint64_t channel,
                                                              const sWexaStatFrame& s) {
  sToneCurveFrameControl c = {};
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || s.meta == nullptr) {
    return c;
  }
  const sMetaData& m = *s.meta;
  // The curve asked for is the one after the last that arrived: the filter computes a new curve
  // only for the number it posted last, so a curve still on its way is never asked for twice.
  c.sequence = d->toneCurveFirst;
  // A frozen curve: the filter keeps its curve and tells the host that it is not updating.
  c.hold = d->toneCurveFreeze;
  c.hostStatusRequest = d->toneCurveFreeze;
  // The forcing bytes stay clear: a forced curve clears the filter's pending update for the rest
  // of the stream, and the fixed-parameter modes force every frame by themselves.
  c.forceUpdateA = 0;
  c.forceUpdateB = 0;
  c.toneMode = m.pdaf.toneMode;
  uint8_t& last = w->stats.processing.lastToneMode;
  c.reinitialise = last != 0xFF && last != m.pdaf.toneMode ? 1 : 0;
  last = m.pdaf.toneMode;
  // The colour block's histograms are R, G and B; the luma of the contrast measure is made from
  // them.
  c.histogramSource = kHistSelRgb;
  c.lux = m.ae.luxLevel;
  c.gain = static_cast<uint16_t>(
      std::min<uint32_t>(uint32_t{m.ae.analogGain} * m.ae.sensorDigitalGain >> 8, 0xFFFF));
  // The ratio search runs on the frame whose tag matches the frame's own HDR counter.
  c.hdrFrameTag = m.pdaf.hdrFrameCounter;
  return c;
}

int CAlgoControlWexa::RGBHistProcess(uint64_t channel, sEntry* entry) {
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w == nullptr || entry == nullptr) {
    return -1;
  }
  const sWexaStatFrame s = StatFrame(channel, entry);
  const sWexaStatsProcessing& p = w->stats.processing;
  if ((s.outputFlags & 0x10) != 0 && p.histInStats == 0) {
    // A still pass with the frame's own parameters has its histogram only on pass 3 of
    // multi-pass mode 2.
    const uint32_t passStep = s.processed->passStep;
    const bool histogramPass = (passStep & 0xF) == kMultiPassMode2 && (passStep >> 4 & 0xF) == 3;
    const uint64_t pin = OutputPinIndexGet(channel, CALGOCONTROL_OUTPUT_RGBHIST);
    vrm::CBufferPool* pool = Pool(PoolIndexGet(channel, 0, CALGOCONTROL_POOL_RGB_HIST));
    if (Output(pin) == nullptr || pool == nullptr ||
        (s.flowKind == kAlgoControlFlowOwnParameters && !histogramPass)) {
      return 0;
    }
    vrm::CBuffer* histogram = pool->Get(vrm::kNoWait);
    if (histogram == nullptr) {
      return 0;
    }
    if (histogram->PlaneCount() != 0 && histogram->Size() >= 4 * kWexaHistogramWords) {
      histogram->PayloadSet(4 * kWexaHistogramWords);
      if (s.request != nullptr) {
        s.request->AccessTable(kRgbHistogramTable, histogram->Data<uint32_t>(), kWexaHistogramWords,
                               0, 1, 0);
      }
      const uint8_t kind = s.meta != nullptr ? s.meta->frameKind : 0;
      const bool withMeta = (s.outputFlags & 0x20) != 0 || kind == 5 || kind == 6;
      vrm::CBuffer* list[3] = {histogram, withMeta ? s.hostMeta : nullptr, s.frame};
      const sToneCurveFrameControl control = ToneCurveControlMake(channel, s);
      static_cast<void>(CIOObject::Deliver(
          pin, vrm::vrmMsg::Buffers(list, &control, sizeof control), vrm::kNoWait));
    }
    histogram->Release();
    return 0;
  }
  if (p.histInStats == 0) {
    return 0;
  }
  uint32_t* misc =
      reinterpret_cast<uint32_t*>(s.host.Locate(kMiscSection, 0, 4 * wexa_misc::kWords));
  if (misc == nullptr) {
    return 0;
  }
  if (s.request != nullptr) {
    s.request->AccessTable(kRgbHistogramTable, misc + wexa_misc::kHistogram, kWexaHistogramWords, 0,
                           1, 0);
  }
  misc[wexa_misc::kHistogramTag] = wexa_misc::kHistogramTagValue;
  const auto* hist = reinterpret_cast<const uint32_t(*)[256]>(misc + wexa_misc::kHistogram);
  const float score = CalculateHDRScore(channel, hist);
  std::memcpy(&misc[wexa_misc::kHdrScore], &score, sizeof score);
  const int shadow =
      CalculateHDRShadowScore(channel, s.meta != nullptr ? &s.meta->ae : nullptr, hist, 0, 0, 0);
  misc[wexa_misc::kHdrShadowScore] = static_cast<uint32_t>(shadow);
  return 0;
}

int CAlgoControlWexa::BHistProcess(uint64_t channel, sEntry* entry) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  const sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || entry == nullptr) {
    return -1;
  }
  const sWexaStatFrame s = StatFrame(channel, entry);
  uint8_t* region = s.host.Locate(kBHistSection, 0, sizeof(sWexaBHistHeader) + 4 * kWexaBHistBins);
  if (region == nullptr) {
    return 0;
  }
  // The feature mask of the frame's flow: the metadata items that the host asked for.
  const uint64_t mask = d->params.metaDataRequired[s.flowKind == kAlgoControlFlowVideo ? 0 : 1];
  const bool feature = (mask >> kBHistFeatureBit & 1) != 0;
  if (!feature || w->stats.processing.bHistSwitch == 0 || d->clrProcDrv == nullptr) {
    std::memset(region, 0, sizeof(uint16_t));
    return 0;
  }
  // Through the interface: the colour driver's class is the colour package's.
  CISPCLRProcDrv* colour = d->clrProcDrv;
  const sBTRect r = colour->BHistRegionGet();
  const sWexaBHistHeader head = {kWexaBHistTag, static_cast<uint16_t>(r.x),
                                 static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.x + r.width),
                                 static_cast<uint16_t>(r.y + r.height)};
  std::memcpy(region, &head, sizeof head);
  if (s.request != nullptr) {
    s.request->AccessTable(kBHistogramTable, reinterpret_cast<uint32_t*>(region + sizeof head),
                           kWexaBHistBins, 0, 1, 0);
  }
  return 0;
}

void CAlgoControlWexa::CompressedSizeProcess(uint64_t channel, sEntry* entry) {
  const sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  if (w == nullptr || d == nullptr || entry == nullptr) {
    return;
  }
  const sWexaStatFrame s = StatFrame(channel, entry);
  uint32_t* sizes = reinterpret_cast<uint32_t*>(
      s.host.Locate(kMiscSection, 4 * wexa_misc::kCompressedSizes, 6 * sizeof(uint32_t)));
  if (sizes == nullptr) {
    return;
  }
  std::memset(sizes, 0, 6 * sizeof(uint32_t));
  if (s.request == nullptr) {
    return;
  }
  // The compression switches that the frame's engine request was built with.
  const bool compressed[3] = {BesOutputOf(*d, 0).compressed != 0,
                              BesOutputOf(*d, 1).compressed != 0, w->rawCompressed != 0};
  for (unsigned k = 0; k < 3; ++k) {
    if (!compressed[k]) {
      continue;
    }
    uint32_t value = 0;
    s.request->ReadRegValue(kCompressedSizeRegs[k].first, value);
    sizes[2 * k] = value & 0x0FFFFFFF;
    s.request->ReadRegValue(kCompressedSizeRegs[k].second, value);
    sizes[2 * k + 1] = value & 0x0FFFFFFF;
  }
}

}  // namespace irisk
