// What a frame sent back for reprocessing carries besides its pixels: lens positions and motion
// samples that are replayed into the services as if they were live, and the calibration values
// of the frame. And the embedded channel commands of a set file.

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/address.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/lens_records.h"
#include "irisk/services/motion_records.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

// A frame sent back for reprocessing names the image it wants in the raw-output descriptor that
// opens its geometry section: the output format, then the plane layout that the firmware writes
// for it. The statistics filters read the same two words back as the frame's raw-output type and
// its enable.
constexpr unsigned kReprocessOutputSection = kHostMetaGeometry;
constexpr uint32_t kReprocessOutputBytes = 4;
constexpr uint16_t kTwoPlaneFormat = 1;
// The reprocess task takes the frame before the algorithms are told to go.
constexpr int kReprocessSettleTicks = 10;

// The plane layout of an output format, or -1 where the format keeps the host's.
int PlaneLayoutOf(uint16_t format) {
  if (format <= 1) {
    return 4;
  }
  if (format == 2) {
    return 3;
  }
  if (format == 3) {
    return 2;
  }
  if (format <= 15) {
    return format == 13 ? 5 : 1;
  }
  if (format == 17) {
    return 8;
  }
  if (format >= 20 && format <= 24) {
    return 9;
  }
  return -1;
}

// The host metadata record of a frame, as far as the replay reads it.
constexpr uint32_t kVersionOffset = 0x00;
constexpr uint32_t kCameraRecordOffset = 0x14;
constexpr uint32_t kOisSectionOffset = 0x48;
constexpr uint32_t kCalibrationOffset = 0x5C;
constexpr uint32_t kMotionSectionOffset = 0x68;
constexpr uint32_t kCameraIndexInRecord = 0x1CA;
constexpr uint16_t kMinMotionVersion = 0x126;

constexpr uint16_t kOisVersion = 4;
constexpr uint32_t kOisLensCount = 2;
constexpr uint32_t kOisMotionCount = 4;
constexpr uint32_t kOisLensSamples = 8;
constexpr uint32_t kOisMotionEntries = 0x9F68;
constexpr uint32_t kLensSampleBytes = 80;
constexpr uint32_t kMaxLensSamples = 511;

constexpr uint32_t kMotionCount = 2;
constexpr uint32_t kMotionEntries = 8;
constexpr uint32_t kMotionEntryBytes = 100;
constexpr uint32_t kMaxMotionEntries = 111;
constexpr uint16_t kConvertedMotion = 2;

constexpr double kQuaternionUnit = 1.0 / (1 << 30);
constexpr float kVectorUnit = 1.0f / (1 << 16);

/// The readable bytes of a record, with reads that stay inside it.
class CRecordView {
 public:
  CRecordView(const uint8_t* data, uint32_t length) : data_(data), length_(length) {}

  bool Holds(uint64_t offset, uint64_t bytes) const { return offset + bytes <= length_; }
  template <typename T>
  T Read(uint64_t offset) const {
    T value{};
    if (Holds(offset, sizeof(T))) {
      std::memcpy(&value, data_ + offset, sizeof(T));
    }
    return value;
  }

 private:
  const uint8_t* data_;
  uint32_t length_;
};

/// Entries of `bytes` each from `offset`, no more than `cap` and than the record holds.
uint32_t EntriesThatFit(uint64_t offset, uint32_t count, uint32_t cap, uint32_t bytes,
                        uint32_t length) {
  if (offset > length) {
    return 0;
  }
  const uint64_t room = (length - offset) / bytes;
  return static_cast<uint32_t>(std::min<uint64_t>({count, cap, room}));
}

}  // namespace

void CDSControllerBase::CalibrationRingPut(const float (&values)[4]) {
  uint8_t slot = calibrationRing_.current;
  if (slot == 0xFF) {
    slot = 0;
    calibrationRing_.current = 1;
  } else {
    calibrationRing_.current = slot ^ 1;
  }
  calibrationRing_.last = slot;
  std::memcpy(calibrationRing_.values[slot], values, sizeof values);
}

// A raw frame of the host's goes back through the channel: its metadata is replayed into the
// services, its buffers are lent through the placeholder pool and posted to the channel's reprocess
// pipe, and unless the host holds it back the algorithms are told to go. The host is answered 0
// whatever became of the frame.
int CDSControllerBase::RawFrameProcessCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto& m = call.Message<sCIspCmdChRawFrameProcess>();
  const auto tag = [](const uint32_t(&words)[2]) { return uint64_t{words[1]} << 32 | words[0]; };
  auto* metadata = base::ToPointer<uint8_t>(m.metaAddress);
  const bool hasMetadata = m.metaAddress != 0 && m.metaSize != 0;
  if (hasMetadata) {
    RawReprocessMetadataProcess(metadata, m.metaSize);
  }
  vrm::CBuffer* second = nullptr;
  if (m.meta2Address != 0 && m.meta2Size != 0) {
    second = HostBufferLink(m.meta2Address, m.meta2Size, 1, tag(m.meta2Tag));
    RawReprocessMetadataProcess(base::ToPointer<uint8_t>(m.meta2Address), m.meta2Size);
  }
  vrm::CBuffer* list[3] = {};  // raw, metadata, output
  list[0] = m.rawAddress != 0 ? HostBufferLink(m.rawAddress, m.rawSize, m.rawStride, tag(m.rawTag))
                              : nullptr;
  list[1] = hasMetadata ? HostBufferLink(m.metaAddress, m.metaSize, 1, tag(m.metaTag)) : nullptr;

  // The descriptor is where the metadata's header says, and only when it lies inside the buffer.
  uint8_t* descriptor = nullptr;
  const CRecordView view(metadata, hasMetadata ? m.metaSize : 0);
  const auto at = view.Read<uint32_t>(HostMetaHeaderByte(kReprocessOutputSection));
  if (at != 0 && view.Holds(at, kReprocessOutputBytes)) {
    descriptor = metadata + at;
  } else if (at != 0) {
    VRM_ERROR("[%s] CH = 0x%x: the output descriptor at %u passes the metadata's %u bytes\n",
              Name(), ChannelWordOf(call), at, m.metaSize);
  }
  if (m.output0Address != 0) {
    uint16_t format = 0;
    if (descriptor != nullptr) {
      std::memcpy(&format, descriptor, sizeof format);
    }
    const int layout = PlaneLayoutOf(format);
    if (format == kTwoPlaneFormat) {
      void* const addresses[2] = {base::ToPointer<void>(m.output0Address),
                                  base::ToPointer<void>(m.output1Address)};
      const uint64_t sizes[2] = {m.output0Size, m.output1Size};
      const uint64_t strides[2] = {m.output0Stride, m.output1Stride};
      list[2] = dummyPool != nullptr
                    ? dummyPool->BufferLink(tag(m.outputTag), 2, addresses, sizes, strides, sizes)
                    : nullptr;
    } else if (layout >= 0) {
      list[2] = HostBufferLink(m.output0Address, m.output0Size, m.output0Stride, tag(m.outputTag));
    }
    if (layout >= 0 && descriptor != nullptr) {
      const auto code = static_cast<uint16_t>(layout);
      std::memcpy(descriptor + sizeof format, &code, sizeof code);
    }
    info->reprocessOutputFormat = format;
  }

  if (hasMetadata) {
    RawReprocessConfigurationUpdate(info, metadata, m.metaSize, false);
  }
  if (info->lscFilter != nullptr) {
    info->lscFilter->ConfigRawReprocessLSC(nullptr, list[1], nullptr, true);
  }
  int posted = -1;
  if (info->pipeReprocess != nullptr) {
    posted = info->pipeReprocess->Post(vrm::vrmMsg::Buffers(list), vrm::kNoWait);
  }
  Print("[%s] CH = 0x%x   Raw processing, pRaw = %p, meta = %p, output = %p\n", Name(),
        ChannelWordOf(call), static_cast<void*>(list[0]), static_cast<void*>(list[1]),
        static_cast<void*>(list[2]));
  for (vrm::CBuffer* buffer : {list[0], list[1], list[2], second}) {
    if (buffer != nullptr) {
      buffer->Release();  // the pipe holds its own references
    }
  }
  vrm::os::TaskDelay(kReprocessSettleTicks);
  if (posted == 0 && m.doNotStart == 0 && algoControl != nullptr) {
    algoControl->ReProcessingGo(info->channel);
  }
  return 0;
}

int CDSControllerBase::RawReprocessMetadataProcess(const uint8_t* metadata, uint32_t length) {
  const CRecordView view(metadata, length);
  const uint32_t camera = view.Read<uint32_t>(kCameraRecordOffset);
  const uint32_t calibration = view.Read<uint32_t>(kCalibrationOffset);
  if (calibration != 0 && view.Holds(calibration, 4 * sizeof(float))) {
    float values[4];
    std::memcpy(values, metadata + calibration, sizeof values);
    CalibrationRingPut(values);
  }

  const uint32_t ois = view.Read<uint32_t>(kOisSectionOffset);
  uint64_t motion = 0;
  uint32_t motionCount = 0;
  if (ois != 0) {
    if (!view.Holds(ois, kOisMotionEntries)) {
      VRM_ERROR("OIS metadata at %#x lies beyond the %u bytes of the record\n", ois, length);
      return 0;
    }
    const auto version = view.Read<uint16_t>(ois);
    if (version != kOisVersion) {
      VRM_ERROR("OIS Metadata not matching, input(%d), current(%d).\n", version, kOisVersion);
      return 0;
    }
    uint32_t cameraIndex = 0;
    if (camera != 0) {
      cameraIndex = view.Holds(uint64_t{camera} + kCameraIndexInRecord, 2)
                        ? view.Read<uint16_t>(uint64_t{camera} + kCameraIndexInRecord)
                        : kMaxChannels;
    }
    const uint32_t samples =
        std::min<uint32_t>(view.Read<uint16_t>(ois + kOisLensCount), kMaxLensSamples);
    // The lens service keeps six cameras' histories; another index has none to add to.
    if (cameraIndex < kMaxChannels && CLensService::instance != nullptr) {
      for (uint32_t k = 0; k < samples; ++k) {
        const uint64_t at = uint64_t{ois} + kOisLensSamples + uint64_t{k} * kLensSampleBytes;
        if (!view.Holds(at, kLensSampleBytes)) {
          break;
        }
        _sLenPositionXY sample{};
        sample.time = view.Read<uint64_t>(at);
        sample.x = static_cast<float>(view.Read<int32_t>(at + 0x18)) / 256.0f;
        sample.y = static_cast<float>(view.Read<int32_t>(at + 0x1C)) / 256.0f;
        CLensService::instance->AddLenXYPos(cameraIndex, &sample);
      }
    }
    motion = uint64_t{ois} + kOisMotionEntries;
    motionCount = view.Read<uint16_t>(ois + kOisMotionCount);
  } else {
    const uint32_t section = view.Read<uint32_t>(kMotionSectionOffset);
    if (view.Read<uint16_t>(kVersionOffset) < kMinMotionVersion || section == 0 ||
        !view.Holds(section, kMotionEntries)) {
      return 0;
    }
    motion = uint64_t{section} + kMotionEntries;
    motionCount = view.Read<uint16_t>(uint64_t{section} + kMotionCount);
  }
  motionCount = EntriesThatFit(motion, motionCount, kMaxMotionEntries, kMotionEntryBytes, length);
  for (uint32_t k = 0; k < motionCount; ++k) {
    MotionSampleReplay(view.Read<sMotionEntry>(motion + uint64_t{k} * kMotionEntryBytes));
  }
  return 0;
}

void CDSControllerBase::MotionSampleReplay(const sMotionEntry& entry) {
  uint16_t kind;
  std::memcpy(&kind, entry.bytes + 0x10, sizeof kind);
  if (kind != kConvertedMotion || imageFlow == nullptr) {
    return;
  }
  vrm::CBufferPool* pool = nullptr;
  vrm::CPipe* pipe = nullptr;
  imageFlow->MotionCaputreInputInfoGet(&pool, &pipe);
  if (pool == nullptr || pipe == nullptr) {
    return;
  }
  vrm::CBuffer* buffer = pool->Get(vrm::kNoWait);
  if (buffer == nullptr) {
    return;
  }
  auto word = [&entry](uint32_t at) {
    int32_t value;
    std::memcpy(&value, entry.bytes + at, sizeof value);
    return value;
  };
  sMotionDataMeta sample{};
  std::memcpy(&sample.ispTime, entry.bytes + 0, sizeof sample.ispTime);
  std::memcpy(&sample.lumoTime, entry.bytes + 8, sizeof sample.lumoTime);
  sample.kind = kConvertedMotion;
  std::memcpy(&sample.spareTag, entry.bytes + 0x14, sizeof sample.spareTag);
  std::memcpy(&sample.sampleTag, entry.bytes + 0x16, sizeof sample.sampleTag);
  sample.attitude = {word(0x18) * kQuaternionUnit, word(0x1C) * kQuaternionUnit,
                     word(0x20) * kQuaternionUnit, word(0x24) * kQuaternionUnit};
  sample.gravity = {word(0x28) * kVectorUnit, word(0x2C) * kVectorUnit, word(0x30) * kVectorUnit};
  sample.predictedAttitude = {word(0x34) * kQuaternionUnit, word(0x38) * kQuaternionUnit,
                              word(0x3C) * kQuaternionUnit, word(0x40) * kQuaternionUnit};
  sample.acceleration = {word(0x58) * kVectorUnit, word(0x5C) * kVectorUnit,
                         word(0x60) * kVectorUnit};
  sample.packetErrCount = 0;
  const uint32_t bytes = std::min<uint32_t>(sizeof sample, buffer->Size());
  std::memcpy(buffer->Data(), &sample, bytes);
  buffer->PayloadSet(bytes);
  buffer->WriteBack();
  vrm::CBuffer* list[] = {buffer};
  if (pipe->Post(vrm::vrmMsg::Buffers(list), vrm::kNoWait) != 0) {
    VRM_WARNING("%s: a replayed motion sample is lost: the motion input is full\n", Name());
  }
  buffer->Release();
}

int CDSControllerBase::SetFileCommandsRun(sDSCChannelInfo* info, uint8_t* setfile, uint32_t size) {
  if (size < sizeof(sCIspSetFileHeader)) {
    VRM_ERROR("set file of %u bytes has no header\n", size);
    return -1;
  }
  uint32_t count;
  std::memcpy(&count, setfile + offsetof(sCIspSetFileHeader, count), sizeof count);
  uint64_t at = sizeof(sCIspSetFileHeader);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t length = 0;
    if (at + sizeof length <= size) {
      std::memcpy(&length, setfile + at, sizeof length);
    }
    at += sizeof length;
    // Every command must lie whole in the blob and hold at least a channel command's head.
    if (length < sizeof(sCIspCmdChHeader) || at + length > size) {
      VRM_ERROR("set file command %u: %u bytes at %llu of %u\n", k, length,
                static_cast<unsigned long long>(at), size);
      return -1;
    }
    uint8_t* bytes = setfile + at;
    at += length;
    // Commands of a length that is not a whole number of words leave the next one unaligned; those
    // run in a copy.
    std::unique_ptr<uint32_t[]> copy;
    uint8_t* command = bytes;
    if ((reinterpret_cast<uintptr_t>(bytes) & 3) != 0) {
      copy.reset(new uint32_t[(length + 3) / 4]);
      std::memcpy(copy.get(), bytes, length);
      command = reinterpret_cast<uint8_t*>(copy.get());
    }
    auto* message = reinterpret_cast<sCIspCmdChHeader*>(command);
    const uint32_t id = message->header.id;
    // A set file inside a set file would recurse on the controller's stack.
    if (id == CISP_CMD_CH_SET_FILE_LOAD) {
      VRM_ERROR("Cmd %#x failed\n", id);
      return -1;
    }
    message->channel = static_cast<uint32_t>(info->channel);
    message->header.status = 0;
    uint32_t room = length;
    uint32_t status = 0;
    const int result = ChannelCommand(&message->header, length, &room, &status, true);
    if (copy) {
      std::memcpy(bytes, command, length);
    }
    if (result != 0 || status != 0 || message->header.status != 0) {
      VRM_ERROR("Cmd %#x failed\n", id);
      return -1;
    }
  }
  return 0;
}

}  // namespace irisk
