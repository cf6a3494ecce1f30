// A channel's host-supplied pools: what the host is told of them, the layout of the buffers it
// lends, the back-end outputs, the raw input pools, and the drain and recycling of the pools.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/pool_kinds.h"
#include "irisk/flow/CImageFlow.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint64_t kAlignment = 64;
constexpr uint32_t kPoolEntryConstant = 0x100000;

constexpr uint64_t RoundUp64(uint64_t value) { return (value + 63) & ~uint64_t{63}; }
/// A line of `width` pixels of `bytes` each, in whole 64-byte blocks.
constexpr uint64_t LineBytes(uint64_t width, uint64_t bytes) { return RoundUp64(width * bytes); }

/// The kinds with a single plane whose size and stride the host gives in the first plane record.
bool SinglePlaneKind(uint32_t kind) {
  return kind == kPoolBPMeta || kind == kPoolSensorRaw || kind == kPoolFullResMeta ||
         kind == kPoolSplitPD || kind == kPoolSensorRawSIFR;
}

/// The pool kind of each back-end output.
constexpr CImageFlowDynamicPooID kOutputPool[kOutputCount] = {kPoolPreview, kPoolPreviewScl1,
                                                              kPoolCaptureOutput};

}  // namespace

uint32_t CDSControllerBase::PoolReportFill(const sDSCChannelInfo* info,
                                           const sPoolReportFacts& facts,
                                           sCIspCmdChBufferPoolInfoGet* reply,
                                           uint32_t maxEntries) const {
  const uint32_t room = std::min({reply->count, maxEntries, kBufferPoolInfoEntries});
  const uint64_t rawSize = LineBytes(info->rawWidth, 2) * info->rawHeight;
  const uint64_t fullRes = LineBytes(facts.fullWidth, 2) * facts.fullHeight;
  uint32_t count = 0;
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    const sPoolKind& row = kPoolKindTable[kind];
    if (row.size == ePoolSizeRule::kNone) {
      continue;
    }
    if (count == room) {
      // The host's room ends the report; the kinds left over are not reported.
      VRM_ERROR("Not all the supported pools are reported!\n");
      break;
    }
    uint64_t size = 0;
    uint16_t granularity = row.granularity;
    switch (row.size) {
      case ePoolSizeRule::kNone:
      case ePoolSizeRule::kHostChooses:
        break;
      case ePoolSizeRule::kMetaData:
        size = RoundUp64(facts.metaDataSize);
        break;
      case ePoolSizeRule::kFaceDetection:
        size = imageFlow != nullptr ? imageFlow->FDBufferOutputSize() : 0;
        break;
      case ePoolSizeRule::kRaw:
        size = rawSize;
        break;
      case ePoolSizeRule::kFullResWide:
        size = LineBytes(facts.fullWidth, 8) * facts.fullHeight;
        break;
      case ePoolSizeRule::kFullRes:
        size = fullRes;
        break;
      case ePoolSizeRule::kConfigurationWord:
        size = facts.configurationWord;
        break;
      case ePoolSizeRule::kFixed512000:
        size = 512000;
        break;
      case ePoolSizeRule::kSplitPd:
        size = info->splitPdSize;
        granularity = info->splitPdWord;
        break;
      case ePoolSizeRule::kDepthMetaData:
        size = imageFlow != nullptr
                   ? RoundUp64(imageFlow->GetDepthMetaDataBufferSize(ChannelIndex(info->channel)))
                   : 0;
        break;
    }
    reply->entries[count] = {
        .hostType = row.hostType,
        .poolId = static_cast<uint16_t>(PoolId(static_cast<uint32_t>(info->channel),
                                               static_cast<CImageFlowDynamicPooID>(kind))),
        .alignment = kAlignment,
        .granularity = granularity,
        .size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)),
        .constant = kPoolEntryConstant,
    };
    ++count;
  }
  reply->count = count;
  return count;
}

int CDSControllerBase::BufferPoolConfig(sDSCChannelInfo* info,
                                        sCIspCmdChBufferPoolInfoSet* payload) {
  const uint32_t kind = payload->kind;
  vrm::CBufferPoolDynamic* pool = PoolOf(info, kind);
  if (kind >= kPoolKinds || payload->planeCount > kBufferPoolPlanes || pool == nullptr) {
    VRM_ERROR("ch=%u: no pool of kind %u with %u planes\n",
              info != nullptr ? static_cast<unsigned>(info->channel) : 0u, kind,
              payload->planeCount);
    return -1;
  }
  uint64_t sizes[kBufferPoolPlanes] = {};
  uint64_t strides[kBufferPoolPlanes] = {};
  uint64_t alignments[kBufferPoolPlanes] = {};
  if (SinglePlaneKind(kind)) {
    sizes[0] = payload->planes[0].plain.size;
    strides[0] = payload->planes[0].plain.stride;
    alignments[0] = kAlignment;
    pool->Configure(uint64_t{1}, sizes, alignments, strides);
    return 0;
  }
  if (payload->compressionType == CISP_COMPRESS_TYPE_COMP) {
    vrm::sCompressBufferConfig config[kBufferPoolPlanes] = {};
    for (uint32_t p = 0; p < payload->planeCount; ++p) {
      const sCIspBufferPlaneCompressed& plane = payload->planes[p].compressed;
      sizes[p] = uint64_t{plane.headerSize} + plane.payloadSize + plane.metaSize;
      strides[p] = plane.stride;
      alignments[p] = payload->alignment;
      const uint32_t settings[] = {plane.format,   plane.tileMode,    plane.headerSize,
                                   plane.stride,   plane.payloadSize, plane.payloadStride,
                                   plane.metaSize, plane.metaStride};
      std::copy(std::begin(settings), std::end(settings), config[p].settings);
      config[p].enable = 1;
    }
    pool->Configure(uint64_t{payload->planeCount}, sizes, alignments, strides,
                    static_cast<const vrm::sCompressBufferConfig*>(config));
    return 0;
  }
  if (payload->compressionType != CISP_COMPRESS_TYPE_NONCOMP) {
    VRM_ERROR(
        "Driver didn't initialize info->compressionType when non-compressed buffer pool, Forcing "
        "info->compressionType = CISP_COMPRESS_TYPE_NONCOMP\n");
    payload->compressionType = CISP_COMPRESS_TYPE_NONCOMP;
  }
  for (uint32_t p = 0; p < payload->planeCount; ++p) {
    sizes[p] = payload->planes[p].plain.size;
    strides[p] = payload->planes[p].plain.stride;
    alignments[p] = payload->alignment;
  }
  pool->Configure(uint64_t{payload->planeCount}, sizes, alignments, strides);
  return 0;
}

int CDSControllerBase::BufferOutputConfigure(sDSCChannelInfo* info,
                                             const sCIspCmdChOutputConfigSet* payload,
                                             uint32_t output) {
  if (info == nullptr || output >= kOutputCount) {
    return -1;
  }
  const uint64_t height = payload->height;
  const uint64_t bufferHeight = payload->bufferHeight;
  const uint64_t padding = output == 1 ? 0 : payload->paddingRows;
  // A buffer lower than the image has no room for it; the host hears of it instead of getting a
  // pool of a wrapped size.
  if (bufferHeight < height) {
    VRM_ERROR("ch=%u output %u: buffer height %u below the height %u\n",
              static_cast<unsigned>(info->channel), output, payload->bufferHeight, payload->height);
    return -1;
  }
  const uint64_t lines = (bufferHeight - height) / 2 + height + padding;
  const uint32_t* s = payload->strides;
  uint64_t planes = 0;
  uint64_t sizes[3] = {};
  uint64_t strides[3] = {};
  switch (payload->format) {
    case 0:
    case 18:
    case 19:
      planes = 2;
      strides[0] = s[0];
      strides[1] = s[1];
      sizes[0] = lines * s[0];
      sizes[1] = ((padding + height) / 2 + (bufferHeight - height) / 4) * s[1];
      break;
    case 1:
    case 25:
    case 26:
    case 28:
      planes = 1;
      strides[0] = s[0];
      sizes[0] = lines * s[0];
      break;
    case 2:
      planes = 3;
      for (int p = 0; p < 3; ++p) {
        strides[p] = s[p];
        sizes[p] = lines * s[p];
      }
      break;
    case 27:
      planes = 2;
      strides[0] = s[1];
      strides[1] = s[2];
      sizes[0] = lines * s[1];
      sizes[1] = lines * s[2];
      break;
    default:
      break;
  }
  for (uint64_t p = 0; p < planes; ++p) {
    if (sizes[p] > UINT32_MAX) {
      VRM_ERROR("ch=%u output %u: plane %u of %llu bytes\n", static_cast<unsigned>(info->channel),
                output, static_cast<unsigned>(p), static_cast<unsigned long long>(sizes[p]));
      return -1;
    }
  }

  sDSCOutputConfig& record = info->outputs[output];
  record.x = 0;
  record.y = 0;
  record.width = payload->width;
  record.height = payload->height;
  record.paddingRows = static_cast<uint32_t>(padding);
  record.bufferHeight = payload->bufferHeight;
  record.compression = payload->compression;
  record.format = payload->format;
  record.spare = payload->spare;
  for (int p = 0; p < 3; ++p) {
    record.strides[p] = 0;
  }
  switch (payload->format) {
    case 27:
      record.strides[1] = s[1];
      record.strides[2] = s[2];
      break;
    default:
      for (uint64_t p = 0; p < planes; ++p) {
        record.strides[p] = s[p];
      }
      break;
  }
  if (output == 2) {
    record.colourRange = payload->colourRange;
  } else {
    info->outputs[0].colourRange = payload->colourRange;
    info->outputs[1].colourRange = payload->colourRange;
  }

  vrm::CBufferPoolDynamic* pool = PoolOf(info, kOutputPool[output]);
  if (pool == nullptr) {
    return -1;
  }
  const uint64_t alignments[3] = {kAlignment, kAlignment, kAlignment};
  pool->Configure(planes, sizes, alignments, strides);
  if (output == 2) {
    const uint64_t stride = LineBytes(payload->width, 2);
    const uint64_t size[1] = {stride * height};
    const uint64_t lineStride[1] = {stride};
    for (uint32_t kind : {kPoolRenderedRaw, kPoolCapturePDCRaw}) {
      if (vrm::CBufferPoolDynamic* raw = PoolOf(info, kind)) {
        raw->Configure(uint64_t{1}, size, alignments, lineStride);
      }
    }
  }
  return 0;
}

int CDSControllerBase::OutputBufferInfoGet(const sDSCChannelInfo* info,
                                           sCIspCmdOutputBufferInfoGet* reply) const {
  reply->alignment = kAlignment;
  const uint32_t format = reply->format;
  auto set = [reply](uint16_t divisor, uint16_t bytes) {
    reply->horizontalDivisor = divisor;
    reply->verticalDivisor = divisor;
    reply->bytesPerSample = bytes;
  };
  switch (format) {
    case 2:
    case 17:
    case 22:
      set(1, 8);
      break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      set(4, 4);
      break;
    case 9:
    case 10:
      set(2, 1);
      break;
    case 11:
    case 12:
      set(4, 1);
      break;
    case 14:
    case 15:
      set(2, 2);
      break;
    case 28:
      set(1, 1);
      break;
    case 16:
    case 19:
    case 26:
    case 27:
      break;  // the host's divisors stand
    default:
      if (format <= 28) {
        set(1, 2);
      }
      break;
  }
  if (format == 0 || format == 1 || format == 18 || format == 25) {
    reply->width = 0;
    reply->height = 0;
    return 0;
  }
  reply->width = static_cast<uint16_t>(
      base::DivideOrZero(info->sensorWidth, uint32_t{reply->horizontalDivisor}));
  reply->height = static_cast<uint16_t>(
      base::DivideOrZero(info->sensorHeight, uint32_t{reply->verticalDivisor}));
  return 0;
}

int CDSControllerBase::BufferInputConfigure(sDSCChannelInfo* info) {
  vrm::CBufferPoolDynamic* sensorRaw = PoolOf(info, kPoolSensorRaw);
  const uint64_t stride = sensorRaw != nullptr ? sensorRaw->StrideGet(0) : 0;
  const uint64_t alignments[1] = {kAlignment};
  const uint64_t strides[1] = {stride};
  const uint64_t rawSize[1] = {stride * info->rawHeight};
  for (uint32_t kind : {kPoolSensorRaw, kPoolSensorRawSIFR}) {
    if (vrm::CBufferPoolDynamic* pool = PoolOf(info, kind)) {
      pool->Configure(uint64_t{1}, rawSize, alignments, strides);
    }
  }
  const uint64_t procSize[1] = {stride * info->procHeight};
  vrm::CBufferPoolDynamic* rawProc = PoolOf(info, kPoolRawProc);
  vrm::CBufferPoolDynamic* rawProc2 = PoolOf(info, kPoolRawProc2);
  if (ChipIDGet() == 5) {
    if (rawProc != nullptr) {
      rawProc->Configure(uint64_t{1}, rawSize, alignments, strides);
    }
    if (rawProc2 != nullptr) {
      rawProc2->Configure(uint64_t{1}, procSize, alignments, strides);
    }
    return 0;
  }
  const uint64_t procStride[1] = {LineBytes(info->procWidth, 2)};
  for (vrm::CBufferPoolDynamic* pool : {rawProc, rawProc2}) {
    if (pool != nullptr) {
      pool->Configure(uint64_t{1}, procSize, alignments, procStride);
    }
  }
  return 0;
}

int32_t CDSControllerBase::StatPixelOutputSrcConvert(uint32_t source) {
  return source >= 1 && source <= 9 ? static_cast<int32_t>(source - 1) : -1;
}

namespace {

/// The ratios and pixel size of a statistics-pixel source; false for an unknown source.
bool StatPixelRatios(uint32_t source, uint16_t* ratio, uint16_t* bytes) {
  if (source >= 1 && source <= 5) {
    *ratio = 4;
    *bytes = 4;
  } else if (source == 6 || source == 7) {
    *ratio = 2;
    *bytes = 1;
  } else if (source == 8 || source == 9) {
    *ratio = 4;
    *bytes = 1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int CDSControllerBase::StatPixelOutputWidthRatioGet(const sDSCChannelInfo* info, uint32_t source,
                                                    sStatPixelOutputInfo* out) const {
  uint16_t ratio = 0;
  uint16_t bytes = 0;
  if (StatPixelRatios(source, &ratio, &bytes)) {
    out->horizontalRatio = ratio;
    out->verticalRatio = ratio;
    out->bytesPerPixel = bytes;
  }
  out->width =
      static_cast<uint16_t>(base::DivideOrZero(info->sensorWidth, uint32_t{out->horizontalRatio}));
  out->height =
      static_cast<uint16_t>(base::DivideOrZero(info->sensorHeight, uint32_t{out->verticalRatio}));
  return 0;
}

int CDSControllerBase::StatPixelOutputBufferConfigure(const sDSCChannelInfo* info,
                                                      const sDSCChannelInfo* poolInfo,
                                                      uint32_t source) {
  uint16_t ratio = 0;
  uint16_t bytes = 0;
  StatPixelRatios(source, &ratio, &bytes);
  const uint64_t width = base::DivideOrZero(info->sensorWidth, uint32_t{ratio});
  const uint64_t height = base::DivideOrZero(info->sensorHeight, uint32_t{ratio});
  // No layer makes a pool of this kind in the base; the answer says so rather than pretending.
  vrm::CBufferPoolDynamic* pool = PoolOf(poolInfo, kPoolStatPixelOutput);
  if (pool == nullptr) {
    return -1;
  }
  const uint64_t stride[1] = {LineBytes(width, bytes)};
  const uint64_t size[1] = {stride[0] * height};
  const uint64_t alignment[1] = {kAlignment};
  pool->Configure(uint64_t{1}, size, alignment, stride);
  return 0;
}

uint64_t CDSControllerBase::LocalStreamingBufferCountGet(const sDSCChannelInfo* info,
                                                         bool perDecimation, uint64_t* extra,
                                                         uint64_t* /*unused*/) const {
  constexpr uint16_t k120Fps = 120 << 8;
  uint64_t base = info->bSifr != 0 ? 4 + (info->sifrMode != 1 ? 1 : 0) : 6;
  base += info->extraStreamingBuffers;
  if (info->maxFrameRate >= k120Fps) {
    base += 4;
  }
  uint64_t more = 0;
  if (perDecimation) {
    more = info->streamDecimation < 2
               ? base
               : (base + info->streamDecimation - 1) / info->streamDecimation;
  }
  if (extra != nullptr) {
    *extra = more;
  }
  return base + more;
}

namespace {

constexpr int kDrainWaitTicks = 3;
constexpr int kDrainWaits = 6;

}  // namespace

int CDSControllerBase::BufferReturn(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  const bool recycling = info->bRecycling != 0;
  // Every kind stops recycling, also when the channel does not recycle: a pool return leaves its
  // pool recycling whatever the channel does, and a drain of such a pool would take each buffer
  // back into it, so that the host never had it and a tear-down kept the pool for good.
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    hPoolMan->Recycle(channel * kPoolIdStride + kind, vrm::CBufferPoolDynamicManager::kRecycleNone);
  }
  if (recycling) {
    if (info->bRecycleWithoutSink == 0 && imageFlow != nullptr) {
      imageFlow->BindSink(channel);
    }
    info->bRecycling = 0;
  }
  int result = 0;
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    vrm::CBufferPoolDynamic* pool = PoolOf(info, kind);
    if (pool == nullptr) {
      continue;
    }
    // As many as the pool holds now: a pool that still recycles (a pool return turns it on
    // again) takes each released buffer back, and would be drained for ever.
    for (uint64_t queued = pool->BufferInPoolGet(); queued != 0; --queued) {
      if (vrm::CBuffer* buffer = pool->Get(vrm::kNoWait); buffer != nullptr) {
        buffer->Release();
      }
    }
    const uint64_t id = channel * kPoolIdStride + kind;
    uint64_t inFlight = hPoolMan->InFlight(id);
    for (int wait = 0; inFlight != 0 && wait < kDrainWaits; ++wait) {
      vrm::os::TaskDelay(kDrainWaitTicks);
      inFlight = hPoolMan->InFlight(id);
    }
    if (inFlight != 0) {
      // The host keeps what it has; the channel goes on with the next pool.
      VRM_ERROR("ch=%ld, %s Buffer pool %zu not empty (%zu,%ld)\n", static_cast<long>(channel),
                Name(), static_cast<size_t>(kind), static_cast<size_t>(pool->BufferInPoolGet()),
                static_cast<long>(inFlight));
      pool->Info();
      result = -1;
    }
  }
  if (recycling) {
    BufferRecycleStart(info);
  }
  return result;
}

void CDSControllerBase::BufferRecycleStart(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  if (info->bRecycleWithoutSink == 0 && imageFlow != nullptr) {
    imageFlow->UnbindSink(channel);
  }
  const uint32_t mode = info->bRecycleWithoutSink != 0
                            ? vrm::CBufferPoolDynamicManager::kRecycleEmpty
                            : vrm::CBufferPoolDynamicManager::kRecycleAll;
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    hPoolMan->Recycle(channel * kPoolIdStride + kind, mode);
  }
  info->bRecycling = 1;
}

void CDSControllerBase::BufferRecycleStop(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  for (uint32_t kind = 0; kind < kPoolKinds; ++kind) {
    hPoolMan->Recycle(channel * kPoolIdStride + kind, vrm::CBufferPoolDynamicManager::kRecycleNone);
  }
  if (info->bRecycleWithoutSink == 0 && imageFlow != nullptr) {
    imageFlow->BindSink(channel);
  }
  info->bRecycling = 0;
}

void CDSControllerBase::NotificationPipeInstall(uint32_t stream, vrm::CPipe* pipe) {
  if (imageFlow != nullptr && stream < channelCount) {
    imageFlow->BindNotificationChannel(stream, pipe);
  }
}

}  // namespace irisk
