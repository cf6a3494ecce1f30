// The debug replay of one resolution-key pass from host files: the general-process list entry, its
// action list and up to three buffers, each read into a working copy; the pass runs over the
// copies, and every copy goes back to the host under "ref/".

#include <cstring>

#include "base/address.h"
#include "irisk/controller/CDebugUtility.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CRoot.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kFiles = 5;
constexpr const char* kFileNames[kFiles] = {"operationbuf.bin", "actionbuf.bin", "iobuf0.bin",
                                            "iobuf1.bin", "iobuf2.bin"};
constexpr uint32_t kOperationFile = 0;
constexpr uint32_t kActionFile = 1;
constexpr uint32_t kFirstIoFile = 2;
/// The operation's record starts this far after the offset that the entry gives.
constexpr uint32_t kRecordLead = 16;
/// The action list's bindings start this far after the offset that it gives.
constexpr uint32_t kBindingLead = 152;
constexpr uint32_t kBindings = 6;
constexpr uint32_t kNoBinding = 0x7FFFFFFF;

struct sIoBinding {
  uint32_t buffer;  // the low 31 bits: the I/O file 0, 1 or 2, or all ones for none
  uint32_t offset;
  uint16_t stride;
  uint16_t height;
  uint16_t width;
  uint16_t format;
  uint8_t reserved[68];
};
static_assert(sizeof(sIoBinding) == 84);

struct sReplayFile {
  uint32_t size = 0;
  uint8_t* working = nullptr;
  uint8_t* loaded = nullptr;
};

/// The u32 at byte 4 of a file, which locates what follows; false for a file too short to hold it.
bool OffsetOf(const sReplayFile& file, uint32_t& offset) {
  if (file.size < 8) {
    return false;
  }
  std::memcpy(&offset, file.working + 4, sizeof(offset));
  return true;
}

/// True when `bytes` from `offset` lie inside the file.
bool Inside(const sReplayFile& file, uint64_t offset, uint64_t bytes) {
  return offset <= file.size && bytes <= file.size - offset;
}

class CReplay {
 public:
  ~CReplay() {
    resource_.Release();
    delete operation_;
    if (memory_ != nullptr) {
      vrm::CSharedMemory::instance->Free(memory_, 0);
    }
    for (sReplayFile& file : files_) {
      for (uint8_t* block : {file.working, file.loaded}) {
        if (block != nullptr) {
          vrm::CSharedMemory::instance->Free(block, 0);
        }
      }
    }
  }

  void Run() {
    Load();
    const sCIspGeneralProcessGCPrimConf_KostrelResKey* record = Record();
    if (record == nullptr || !Bind()) {
      return;
    }
    memory_ = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(
        CIspOperationResKeyWexa::sharedMemorySize(), CIspEngineAgent::kSharedBlockTag));
    if (memory_ == nullptr) {
      return;
    }
    resource_.Acquire();
    operation_ = new CIspOperationResKeyWexa("KeyOp", vrm::CRoot::Instance(), nullptr, memory_,
                                             CIspOperationResKeyWexa::sharedMemorySize());
    operation_->setConfig(*record);
    operation_->Operate(resource_, bound_, boundCount_);
    for (uint32_t n = 0; n < kFiles; ++n) {
      if (files_[n].size != 0) {
        CDebugUtility::saveDebugFile(files_[n].working, files_[n].size, "ref/%s", kFileNames[n]);
      }
    }
  }

 private:
  void Load() {
    CDebugUtility* utility = CDebugUtility::instance;
    for (uint32_t n = 0; n < kFiles; ++n) {
      sReplayFile& file = files_[n];
      uint32_t size = 0;
      const uint32_t nameLength = static_cast<uint32_t>(std::strlen(kFileNames[n]));
      if (utility == nullptr || !utility->getFileSize(kFileNames[n], nameLength, &size) ||
          size == 0) {
        continue;
      }
      file.working = static_cast<uint8_t*>(
          vrm::CSharedMemory::instance->Malloc(size, CIspEngineAgent::kSharedBlockTag));
      file.loaded = static_cast<uint8_t*>(
          vrm::CSharedMemory::instance->Malloc(size, CIspEngineAgent::kSharedBlockTag));
      if (file.working == nullptr || file.loaded == nullptr ||
          !utility->loadDataFile(kFileNames[n], nameLength + 1, file.loaded, size)) {
        continue;
      }
      file.size = size;
      std::memset(file.working, 0, size);
      if (n <= kFirstIoFile) {
        std::memcpy(file.working, file.loaded, size);
      }
    }
  }

  // The offsets come from the host's files: a record or binding list that would lie beyond its
  // file ends the replay before anything runs.
  const sCIspGeneralProcessGCPrimConf_KostrelResKey* Record() const {
    const sReplayFile& file = files_[kOperationFile];
    uint32_t offset = 0;
    if (!OffsetOf(file, offset) || !Inside(file, uint64_t{offset} + kRecordLead,
                                           sizeof(sCIspGeneralProcessGCPrimConf_KostrelResKey))) {
      VRM_LOG_ERROR("Insufficient buf. size: Operation Buffer out of bound\n");
      return nullptr;
    }
    return reinterpret_cast<const sCIspGeneralProcessGCPrimConf_KostrelResKey*>(
        file.working + offset + kRecordLead);
  }

  bool Bind() {
    const sReplayFile& actions = files_[kActionFile];
    uint32_t offset = 0;
    if (!OffsetOf(actions, offset) ||
        !Inside(actions, uint64_t{offset} + kBindingLead, kBindings * sizeof(sIoBinding))) {
      VRM_LOG_ERROR("Insufficient buf. size: Action Buffer out of bound\n");
      return false;
    }
    for (uint32_t n = 0; n < kBindings; ++n) {
      sIoBinding binding;
      std::memcpy(&binding, actions.working + offset + kBindingLead + n * sizeof(binding),
                  sizeof(binding));
      const uint32_t buffer = binding.buffer & kNoBinding;
      if (buffer == kNoBinding) {
        continue;
      }
      const uint32_t position = kFirstIoFile + buffer;
      if (buffer > 2 ||
          !Inside(files_[position], binding.offset, uint64_t{binding.stride} * binding.height)) {
        VRM_LOG_ERROR("Insufficient buf. size: Action Buffer out of bound\n");
        VRM_LOG_ERROR("Buffer %d sz %zu\n", buffer > 2 ? -1 : static_cast<int>(position),
                      static_cast<size_t>(buffer > 2 ? 0 : files_[position].size));
        return false;
      }
      planes_[boundCount_] = {.address = base::ToAddress(files_[position].working + binding.offset),
                              .reserved = 0,
                              .width = binding.width,
                              .height = binding.height,
                              .stride = binding.stride,
                              .format = binding.format,
                              .slot = static_cast<uint16_t>(n),
                              .padding = 0};
      bound_[boundCount_] = &planes_[boundCount_];
      ++boundCount_;
    }
    return true;
  }

  sReplayFile files_[kFiles];
  uint8_t* memory_ = nullptr;
  CIspOperationResKeyWexa::RunTimeResource resource_;
  CIspOperationResKeyWexa* operation_ = nullptr;
  sCIspBuffer planes_[kBindings] = {};
  const sCIspBuffer* bound_[kBindings] = {};
  uint32_t boundCount_ = 0;
};

}  // namespace

void CIspEngineAgentWexa::DebugReplay() {
  if (vrm::CSharedMemory::instance == nullptr) {
    return;
  }
  CReplay replay;
  replay.Run();
}

}  // namespace irisk
