#include "irisk/drivers/sensors/CSecureBootUpload.h"

#include <cstring>

#include "base/bounds.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

/// Host memory of the upload, wired for the time of the conversion where the firmware maps it.
class CWiredUpload {
 public:
  CWiredUpload(const void* blob, uint32_t size) : blob_(blob), size_(size) {
    vrm::CMMU* mmu = vrm::CMMU::instance;
    wired_ = mmu == nullptr || !mmu->IsWiringEnabled() ||
             mmu->WireShared(blob_, size_, 0, 0, false) == 0;
    unwire_ = wired_ && mmu != nullptr && mmu->IsWiringEnabled();
  }
  ~CWiredUpload() {
    if (unwire_) {
      vrm::CMMU::instance->UnwireShared(blob_, size_, 0, 0);
    }
  }
  CWiredUpload(const CWiredUpload&) = delete;
  CWiredUpload& operator=(const CWiredUpload&) = delete;
  bool Wired() const { return wired_; }

 private:
  const void* blob_;
  uint32_t size_;
  bool wired_ = false;
  bool unwire_ = false;
};

sSecureBootUploadHeader HeaderOf(const void* blob) {
  sSecureBootUploadHeader header;
  std::memcpy(&header, blob, sizeof header);
  return header;
}

}  // namespace

bool CSecureBootUpload::CSectionEditor::LastIs(uint16_t reg) const {
  return *count_ != 0 && upload_.pairs_[2 * (upload_.used_ - 1)] == reg;
}

bool CSecureBootUpload::CSectionEditor::DropLastIf(uint16_t reg) {
  if (!LastIs(reg)) {
    return false;
  }
  --*count_;
  --upload_.used_;
  return true;
}

bool CSecureBootUpload::CSectionEditor::Append(uint16_t reg, uint16_t value) {
  return upload_.Append(count_, reg, value);
}

bool CSecureBootUpload::CSectionEditor::AppendBytes(const uint16_t* registers, const uint8_t* bytes,
                                                    uint32_t count) {
  if (registers == nullptr || bytes == nullptr || upload_.room_ - upload_.used_ < count) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    upload_.Append(count_, registers[i], bytes[i]);
  }
  return true;
}

CSecureBootUpload::~CSecureBootUpload() { delete[] pairs_; }

bool CSecureBootUpload::Append(uint32_t* count, uint16_t reg, uint16_t value) {
  if (used_ >= room_) {
    return false;
  }
  pairs_[2 * used_] = reg;
  pairs_[2 * used_ + 1] = value;
  ++used_;
  ++*count;
  return true;
}

bool CSecureBootUpload::Acceptable(const void* blob, uint32_t size) {
  if (blob == nullptr || size < sizeof(sSecureBootUploadHeader) || size > kMaxBytes) {
    return false;
  }
  const CWiredUpload wired(blob, size);
  return wired.Wired() && SectionsFit(blob, size);
}

bool CSecureBootUpload::SectionsFit(const void* blob, uint32_t size) {
  const sSecureBootUploadHeader header = HeaderOf(blob);
  uint64_t sections = 0;
  for (uint32_t length : header.sectionBytes) {
    sections += length;
  }
  return base::RangeInside(size, sizeof header, sections);
}

CSecureBootUpload::eResult CSecureBootUpload::Load(const void* blob, uint32_t size,
                                                   uint32_t extraEntries, SectionFinish finish,
                                                   void* context) {
  if (Uploaded()) {
    return eResult::kAlreadyUploaded;
  }
  // Nothing of the blob is read before its range is known to be wired and its size bounded.
  if (blob == nullptr || size < sizeof(sSecureBootUploadHeader) || size > kMaxBytes ||
      extraEntries > kMaxBytes) {
    return eResult::kRefused;
  }
  const CWiredUpload wired(blob, size);
  if (!wired.Wired() || !SectionsFit(blob, size)) {
    return eResult::kRefused;
  }
  const sSecureBootUploadHeader header = HeaderOf(blob);
  uint32_t records = 0;
  for (uint32_t length : header.sectionBytes) {
    records += length / kRecordBytes;
  }
  room_ = records + extraEntries;
  pairs_ = new uint16_t[2 * (room_ > 0 ? room_ : 1)];
  used_ = 0;

  const auto* bytes = static_cast<const uint8_t*>(blob) + sizeof header;
  for (uint32_t section = 0; section < kSections; ++section) {
    first_[section] = used_;
    count_[section] = 0;
    const uint32_t entries = header.sectionBytes[section] / kRecordBytes;
    for (uint32_t i = 0; i < entries; ++i, bytes += kRecordBytes) {
      Append(&count_[section], static_cast<uint16_t>(bytes[0] << 8 | bytes[1]), bytes[2]);
    }
    // A section's bytes beyond its last whole record are skipped with it.
    bytes += header.sectionBytes[section] % kRecordBytes;
    if (finish != nullptr) {
      CSectionEditor editor(*this, &count_[section]);
      finish(context, section, editor);
    }
  }
  return eResult::kLoaded;
}

sSensorRegisterList CSecureBootUpload::Section(uint32_t index) const {
  if (!Uploaded() || index >= kSections || count_[index] == 0) {
    return {nullptr, 0};
  }
  return {&pairs_[2 * first_[index]], count_[index]};
}

uint32_t CSecureBootUpload::EntryCount() const { return count_[0] + count_[1] + count_[2]; }

}  // namespace irisk
