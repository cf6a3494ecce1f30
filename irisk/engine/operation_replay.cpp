// The replay of a resolution-key pass over files that a debugger supplies.

#include "irisk/engine/operation_replay.h"

#include <cstring>

#include "base/address.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CRoot.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The operation's record starts this far after the offset that the entry gives.
constexpr uint32_t kRecordLead = 16;
/// The action list's bindings start this far after the offset that it gives.
constexpr uint32_t kBindingLead = 152;
constexpr uint32_t kBindings = 6;
constexpr uint32_t kNoBinding = 0x7FFFFFFF;
constexpr uint32_t kMemoryTag = 0x4D495343;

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

/// The u32 at byte 4 of a file, which locates what follows; false for a file too short to hold it.
bool OffsetOf(const sReplayFiles& files, uint32_t file, uint32_t& offset) {
  if (files.size[file] < 8) {
    return false;
  }
  std::memcpy(&offset, files.data[file] + 4, sizeof(offset));
  return true;
}

/// True when `bytes` from `offset` lie inside the file.
bool Inside(const sReplayFiles& files, uint32_t file, uint64_t offset, uint64_t bytes) {
  return files.data[file] != nullptr && offset <= files.size[file] &&
         bytes <= files.size[file] - offset;
}

class CReplay {
 public:
  explicit CReplay(const sReplayFiles& files) : files_(files) {}
  ~CReplay() {
    resource_.Release();
    delete operation_;
    if (memory_ != nullptr) {
      vrm::CSharedMemory::instance->Free(memory_, 0);
    }
  }

  int Run() {
    if (!Record() || !Bind()) {
      return -1;
    }
    const uint32_t bytes = CIspOperationResKeyWexa::sharedMemorySize();
    memory_ = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(bytes, kMemoryTag));
    if (memory_ == nullptr) {
      return -1;
    }
    resource_.Acquire();
    operation_ =
        new CIspOperationResKeyWexa("KeyOp", vrm::CRoot::Instance(), nullptr, memory_, bytes);
    operation_->setConfig(record_);
    return operation_->Operate(resource_, bound_, boundCount_);
  }

 private:
  /// Copies the record out of the file, where the file's offset may leave it unaligned.
  bool Record() {
    uint32_t offset = 0;
    if (!OffsetOf(files_, sReplayFiles::kOperation, offset) ||
        !Inside(files_, sReplayFiles::kOperation, uint64_t{offset} + kRecordLead,
                sizeof(record_))) {
      VRM_LOG_ERROR("Insufficient buf. size: Operation Buffer out of bound\n");
      return false;
    }
    std::memcpy(&record_, files_.data[sReplayFiles::kOperation] + offset + kRecordLead,
                sizeof(record_));
    return true;
  }

  bool Bind() {
    uint32_t offset = 0;
    if (!OffsetOf(files_, sReplayFiles::kAction, offset) ||
        !Inside(files_, sReplayFiles::kAction, uint64_t{offset} + kBindingLead,
                kBindings * sizeof(sIoBinding))) {
      VRM_LOG_ERROR("Insufficient buf. size: Action Buffer out of bound\n");
      return false;
    }
    const uint8_t* bindings = files_.data[sReplayFiles::kAction] + offset + kBindingLead;
    for (uint32_t n = 0; n < kBindings; ++n) {
      sIoBinding binding;
      std::memcpy(&binding, bindings + n * sizeof(binding), sizeof(binding));
      const uint32_t buffer = binding.buffer & kNoBinding;
      if (buffer == kNoBinding) {
        continue;
      }
      const uint32_t file = sReplayFiles::kFirstIo + buffer;
      if (file >= sReplayFiles::kCount ||
          !Inside(files_, file, binding.offset, uint64_t{binding.stride} * binding.height)) {
        VRM_LOG_ERROR("Insufficient buf. size: Action Buffer out of bound\n");
        VRM_LOG_ERROR("Buffer %d sz %zu\n",
                      file < sReplayFiles::kCount ? static_cast<int>(file) : -1,
                      static_cast<size_t>(file < sReplayFiles::kCount ? files_.size[file] : 0));
        return false;
      }
      planes_[boundCount_] = {.address = base::ToAddress(files_.data[file] + binding.offset),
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

  const sReplayFiles& files_;
  sCIspGeneralProcessGCPrimConf_KostrelResKey record_{};
  uint8_t* memory_ = nullptr;
  CIspOperationResKeyWexa::RunTimeResource resource_;
  CIspOperationResKeyWexa* operation_ = nullptr;
  sCIspBuffer planes_[kBindings] = {};
  const sCIspBuffer* bound_[kBindings] = {};
  uint32_t boundCount_ = 0;
};

}  // namespace

int ResKeyReplay(const sReplayFiles& files) {
  CReplay replay(files);
  return replay.Run();
}

}  // namespace irisk
