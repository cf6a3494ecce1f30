// The generation-8 layer's data-file, side-by-side, multi-bit and vision commands: host files
// mapped and handed to the controller's generation, the back end's vision parameters, the vision
// resizers of the algorithm control and the raw resizer of the capture filter.

#include <algorithm>
#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/controller/pool_kinds.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/occlusion/FOD.h"
#include "irisk/stats/CVisionResize.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kHeader = 0x0C;
constexpr uint32_t kEntriesAt = 0x10;
constexpr uint32_t kFileEntryBytes = 12;  // type, address, size
constexpr uint32_t kVisControlProperty = 0x802;
constexpr uint32_t kFirstVisProperty = 0x804;
constexpr uint32_t kLastRawResizeFormat = 4;  // every larger value is taken as this one
constexpr uint32_t kRawResizeAlignment = 64;
constexpr uint32_t kVisPropertyCount = 4;
constexpr uint32_t kLastResizer = 3;

template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}

uint32_t WordOf(const sCommandCall& call) { return call.Message<sCIspCmdChHeader>().channel; }
uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }

/// The resizer that the host names: 1-3, any other value the first.
uint32_t ResizerOf(uint32_t value) { return value >= 1 && value <= kLastResizer ? value : 0; }

/// Maps the file, which stays mapped, and gives the record with its mapped address: 0 or the
/// mapping's failure.
int FileWire(sCIspCmdChDataFileLoad& file) {
  if (vrm::CMMU::instance == nullptr) {
    return 0;
  }
  const uint64_t mapped = vrm::CMMU::instance->WireShared(file.address, file.size, 0);
  if (mapped == 0 && file.address != 0) {
    return -1;
  }
  file.address = static_cast<uint32_t>(mapped);
  return 0;
}

}  // namespace

int CDSControllerSule::DataFileLoadCmd(const sCommandCall& call) {
  sCIspCmdChDataFileLoad file = call.Message<sCIspCmdChDataFileLoad>();
  if (FileWire(file) != 0) {
    return -1;
  }
  return ProcessDataFile(Record(WordOf(call)), file);
}

int CDSControllerSule::DataFileMultipleLoadCmd(const sCommandCall& call) {
  const uint32_t count = At<uint32_t>(call, kHeader);
  // Every entry that the count names must lie inside the message.
  if (count > (call.Extent() - kEntriesAt) / kFileEntryBytes) {
    return -1;
  }
  int wired = 0;
  int processed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sCIspCmdChDataFileLoad file{};
    file.header = call.Message<sCIspCmdChHeader>();
    std::memcpy(&file.type,
                reinterpret_cast<const uint8_t*>(call.message) + kEntriesAt + i * kFileEntryBytes,
                kFileEntryBytes);
    wired = FileWire(file);
    processed = ProcessDataFile(Record(WordOf(call)), file);
  }
  return wired | processed;
}

int CDSControllerSule::SbsEnableCmd(const sCommandCall& call) {
  Record(WordOf(call))->bSbsStill = At<uint8_t>(call, kHeader);
  return 0;
}

int CDSControllerSule::MultiBitEnableSetCmd(const sCommandCall& call) {
  property9Value = At<uint8_t>(call, kHeader) != 0 ? 1 : 0;
  return 0;
}

int CDSControllerSule::VisControlCmd(const sCommandCall& call) {
  const bool enable = At<uint32_t>(call, kHeader) != 0;
  const bool second = At<uint32_t>(call, kHeader + 4) != 0;
  suleInfo[ChannelOf(call)].visionControl = enable ? 1 : 0;
  return imageFlow->AlgoBESProcGet()->PropertyWrite(WordOf(call), kVisControlProperty,
                                                    (enable ? 1u : 0u) + (second ? 2u : 0u));
}

int CDSControllerSule::VisAlgParameterCmd(const sCommandCall& call) {
  CAlgoControlBESProc* backEnd = imageFlow->AlgoBESProcGet();
  int result = 0;
  for (uint32_t i = 0; i < kVisPropertyCount; ++i) {
    // A negative value goes as all ones, as the back end reads it unsigned.
    const int32_t value = At<int32_t>(call, kHeader + 4 * i);
    result |= backEnd->PropertyWrite(WordOf(call), kFirstVisProperty + i,
                                     value < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value));
  }
  return result;
}

int CDSControllerSule::VisionResEnableCmd(const sCommandCall& call) {
  return algoControl->VisionResEnable(ChannelOf(call), At<uint8_t>(call, kHeader) != 0,
                                      ResizerOf(At<uint32_t>(call, kHeader + 4)));
}

int CDSControllerSule::VisionResCropSetCmd(const sCommandCall& call) {
  const sBTRect rect = {At<uint32_t>(call, kHeader), At<uint32_t>(call, kHeader + 4),
                        At<uint32_t>(call, kHeader + 8), At<uint32_t>(call, kHeader + 12)};
  return algoControl->VisionResCropSet(ChannelOf(call), &rect, ResizerOf(At<uint32_t>(call, 0x1C)));
}

int CDSControllerSule::VisionResSizeSetCmd(const sCommandCall& call) {
  return algoControl->VisionResSizeSet(ChannelOf(call), At<uint16_t>(call, kHeader),
                                       At<uint16_t>(call, kHeader + 2),
                                       ResizerOf(At<uint32_t>(call, kHeader + 4)));
}

int CDSControllerSule::VisionRawResizeEnableCmd(const sCommandCall& call) {
  const bool enable = At<uint8_t>(call, kHeader) != 0;
  const int result = Record(WordOf(call))->icFilter->VisionRawResizeEnable(ChannelOf(call), enable);
  bFdVisionRawResize = enable ? 1 : 0;
  return result;
}

int CDSControllerSule::VisionRawResizeCropSetCmd(const sCommandCall& call) {
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  const sBTRect rect = {At<uint32_t>(call, kHeader), At<uint32_t>(call, kHeader + 4),
                        At<uint32_t>(call, kHeader + 8), At<uint32_t>(call, kHeader + 12)};
  sule.visionResizeCrop = rect;
  return sule.visionResize->InputCropSet(&rect);
}

int CDSControllerSule::VisionRawResizeOutputSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  const uint16_t width = At<uint16_t>(call, kHeader);
  const uint16_t height = At<uint16_t>(call, kHeader + 2);
  const uint32_t format = std::min(At<uint32_t>(call, kHeader + 4), kLastRawResizeFormat);
  sule.visionResizeOutput[0] = width;
  sule.visionResizeOutput[1] = height;
  sule.visionResizeFormat = format;
  int result = sule.visionResize->OutputFormatSet(static_cast<eDMAPixelFormat>(format));
  result |= sule.visionResize->OutputSizeSet(width, height);
  // One byte a pixel in format 0, two in the others; lines rounded to the pool's alignment.
  const uint64_t bytesPerPixel = format == 0 ? 1 : 2;
  const uint64_t stride =
      (bytesPerPixel * width + kRawResizeAlignment - 1) / kRawResizeAlignment * kRawResizeAlignment;
  if (vrm::CBufferPoolDynamic* pool = info->pools[kPoolVisionResizeRaw]) {
    uint64_t sizes[kBufferPoolPlanes] = {stride * height};
    uint64_t alignments[kBufferPoolPlanes] = {kRawResizeAlignment};
    uint64_t strides[kBufferPoolPlanes] = {stride};
    pool->Configure(uint64_t{1}, sizes, alignments, strides);
  }
  return result;
}

int CDSControllerSule::FodEnableCmd(const sCommandCall& call) {
  return imageFlow->FODGet()->Enable(At<uint8_t>(call, kHeader) != 0);
}

int CDSControllerSule::FodEnableGetCmd(const sCommandCall& call) {
  bool enabled = false;
  const int result = imageFlow->FODGet()->EnableGet(&enabled);
  if (result == 0) {
    command_bytes::Put<uint8_t>(call, kHeader, enabled ? 1 : 0);
  }
  return result;
}

}  // namespace irisk
