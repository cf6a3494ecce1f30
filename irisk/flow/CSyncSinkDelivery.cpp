// The sync sink's deliveries: the check value of host metadata, the hand-over to the host, the
// cadence and latency of each channel's frames, and what Info shows.

#include <algorithm>
#include <cstring>

#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolDynamicManager.h"

namespace irisk {
namespace {

using vrm::CBuffer;

// The frame description's check value covers at most this many of its bytes.
constexpr uint64_t kCheckedBytes = 512;
constexpr int kReportDebugLevel = 21;
// Every this many frames the cadence report goes out, and its extremes start again.
constexpr uint32_t kReportInterval = 255;

constexpr uint64_t kHostMetaPoolKinds[] = {kPoolBPMeta, kPoolFullResMeta, kPoolDepthMeta};

CHostMetaBuffer HostMetaOf(const CBuffer* buffer) { return {buffer->Data(), buffer->Size()}; }

/// What a delivery reports of its frame.
struct sFrameNames {
  uint64_t poolKind = 0;
  uint32_t channel = 0;  // as the frame description gives it
  uint32_t frameCount = 0;
  uint32_t syncTag = 0;
  uint64_t timeCode = 0;  // frame start
};

sFrameNames FrameNamesOf(const CBuffer* buffer, uint64_t poolKind) {
  sFrameNames names{.poolKind = poolKind};
  const CHostMetaBuffer meta = HostMetaOf(buffer);
  sCIspMetaDataShared header;
  if (buffer->Data() != nullptr && buffer->Size() >= sizeof(header)) {
    std::memcpy(&header, buffer->Data(), sizeof(header));
    names.frameCount = header.frameCount;
    names.timeCode = uint64_t{header.frameTimeHigh} << 32 | header.frameTimeLow;
  }
  uint32_t syncWord = 0;
  uint16_t channel = 0;
  if (meta.Read(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, syncWord), &syncWord,
                sizeof(syncWord)) == eHostMetaAccess::kDone) {
    names.syncTag = syncWord & 0xFFFFFF;
  }
  if (meta.Read(kHostMetaInput, offsetof(sCIspMetaDataSharedInput, channel), &channel,
                sizeof(channel)) == eHostMetaAccess::kDone) {
    names.channel = channel;
  }
  return names;
}

uint32_t MicrosecondsBetween(uint64_t earlier, uint64_t later) {
  const uint64_t ticks = later >= earlier ? later - earlier : 0;
  return ClockToMicroSecondConvert(static_cast<uint32_t>(std::min<uint64_t>(ticks, 0xFFFFFFFF)));
}

}  // namespace

uint64_t CSyncSink::PoolKindOf(int64_t poolId) {
  return static_cast<uint64_t>(poolId) % kPoolIdStride;
}

uint64_t CSyncSink::PoolChannelOf(int64_t poolId) {
  return static_cast<uint64_t>(poolId) / kPoolIdStride;
}

int64_t CSyncSink::PoolIdOf(const CBuffer* buffer) {
  const vrm::CBufferPool* pool = buffer->Pool();
  return pool != nullptr ? pool->PoolIndex() : vrm::CBufferPool::kNotAHostPool;
}

void CSyncSink::CheckValueRefresh(CBuffer* buffer) {
  const int64_t poolId = PoolIdOf(buffer);
  if (poolId < 0 || PoolKindOf(poolId) != kPoolBPMeta) {
    return;
  }
  const CHostMetaBuffer meta = HostMetaOf(buffer);
  sCIspMetaDataSharedCRC::sEntry entry;
  if (meta.Read(kHostMetaCheckValues, 0, &entry, sizeof(entry)) != eHostMetaAccess::kDone) {
    return;
  }
  // The stored length is the host's; only what lies inside the section and the buffer is read.
  const uint64_t bytes = std::min<uint64_t>(entry.length, kCheckedBytes);
  uint32_t words[kCheckedBytes / sizeof(uint32_t)] = {};
  if (meta.Read(kHostMetaInput, 0, words, bytes) != eHostMetaAccess::kDone) {
    return;
  }
  const uint16_t check = CRC16Truncated(words, entry.length, kCheckedBytes);
  if (check != entry.check) {
    static_cast<void>(meta.Write(kHostMetaCheckValues,
                                 offsetof(sCIspMetaDataSharedCRC::sEntry, check), &check,
                                 sizeof(check)));
    buffer->WriteBackRequest();
  }
}

void CSyncSink::DeliverHead(uint64_t channel) {
  auto* record = static_cast<SyncBuffer*>(queues_[channel].queue.Get());
  const auto held = std::span(record->buffers, record->bufferCount);
  for (CBuffer* buffer : held) {
    CheckValueRefresh(buffer);
  }
  // A lone buffer of the capture's host metadata is a frame that no other stage completed.
  const bool lone = record->bufferCount == 1 && PoolKindOf(PoolIdOf(held[0])) == kPoolBPMeta;
  if (!lone) {
    manager_->GiveAccessToHost(static_cast<uint32_t>(record->firstInput), record->bufferCount,
                               record->buffers, static_cast<uint32_t>(record->payloadLength),
                               record->payload);
    Measure(channel, *record);
  }
  Free(record);
}

void CSyncSink::Measure(uint64_t channel, const SyncBuffer& record) {
  const auto held = std::span(record.buffers, record.bufferCount);
  const auto meta = std::ranges::find_if(held, [](const CBuffer* buffer) {
    return std::ranges::count(kHostMetaPoolKinds, PoolKindOf(PoolIdOf(buffer))) != 0;
  });
  const sFrameNames frame =
      meta != held.end() ? FrameNamesOf(*meta, PoolKindOf(PoolIdOf(*meta))) : sFrameNames{};
  const uint32_t frameId = frame.syncTag != 0 ? frame.syncTag : frame.frameCount;

  sChannelQueue& queue = queues_[channel];
  const uint64_t now = IspTimeCodeGet();
  const uint32_t cadence = queue.delivered ? MicrosecondsBetween(queue.lastDelivery, now) : 0;
  if (cadence != 0) {
    cadence_.minimum = std::min(cadence_.minimum, cadence);
    cadence_.maximum = std::max(cadence_.maximum, cadence);
    if (cadence_.maximum > cadence_.overallMaximum) {
      cadence_.overallMaximum = cadence_.maximum;
      vrm::CLogger::Print("SINK: ch=%d, frame=%d,%d, maxCadence=%d (us)\n",
                          static_cast<int>(frame.channel), static_cast<int>(frame.frameCount),
                          static_cast<int>(frame.syncTag), static_cast<int>(cadence));
    }
  }
  if (frameId % kReportInterval == 0 && DbgLevel() >= kReportDebugLevel) {
    vrm::CLogger::Print(
        "SINK: ID=%ld, ch=%d, frame=%d,%d, latency=%d(us), cadence=%d(us), min=%d(us), "
        "max=%d(us) in 256 frames\n",
        static_cast<long>(frame.poolKind), static_cast<int>(frame.channel),
        static_cast<int>(frame.frameCount), static_cast<int>(frame.syncTag),
        static_cast<int>(MicrosecondsBetween(frame.timeCode, now)), static_cast<int>(cadence),
        static_cast<int>(cadence_.minimum), static_cast<int>(cadence_.maximum));
    cadence_.minimum = 0xFFFFFFFF;
    cadence_.maximum = 0;
  }
  queue.lastDelivery = now;
  queue.delivered = true;
}

void CSyncSink::QueueInfo(uint64_t channel, bool dropping) const {
  const vrm::CFifo& queue = queues_[channel].queue;
  const vrm::Outputter print = dropping ? vrm::CLogger::Print : InfoOutputter();
  if (dropping) {
    print("ch=%ld SyncBufQSize=%ld\n", static_cast<long>(channel),
          static_cast<long>(queue.Count()));
  } else {
    print("ch=%ld SyncBufQSize=%ld, waterMark=%ld,drops=%ld\n", static_cast<long>(channel),
          static_cast<long>(queue.Count()), static_cast<long>(queues_[channel].waterMark),
          static_cast<long>(queues_[channel].drops));
  }
  const auto* head = static_cast<const SyncBuffer*>(queue.PeekByIndex(0));
  if (head == nullptr) {
    return;
  }
  if (dropping) {
    print("  SyncBufQ Head: buffers=%ld are dropped to avoid out-of-order delivery\n",
          static_cast<long>(head->bufferCount));
  } else {
    print("  SyncBufQ Head: buffers=%ld\n", static_cast<long>(head->bufferCount));
  }
  for (const CBuffer* buffer : std::span(head->buffers, head->bufferCount)) {
    if (dropping) {
      print("    ID=%ld, RetainCnt=%d\n", static_cast<long>(PoolIdOf(buffer)), buffer->GetRetain());
    } else {
      print("    ID=%ld, RetainCnt=%ld\n", static_cast<long>(PoolIdOf(buffer)),
            static_cast<long>(buffer->GetRetain()));
    }
  }
}

void CSyncSink::Info() const {
  CMultiSink::Info();
  InfoPrint("  Dynamic manager = %p, [%s]\n", static_cast<const void*>(manager_),
            manager_ != nullptr ? manager_->Name() : "-");
  for (uint64_t channel = 0; channel < channels_; ++channel) {
    QueueInfo(channel, false);
  }
}

}  // namespace irisk
