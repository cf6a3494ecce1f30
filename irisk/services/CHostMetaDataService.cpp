#include "irisk/services/CHostMetaDataService.h"

#include "irisk/records/host_metadata_writer.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

CHostMetaDataService::CHostMetaDataService(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  instance = this;
}

CHostMetaDataService::~CHostMetaDataService() {
  if (instance == this) {
    instance = nullptr;
  }
}

sCIspMetaDataSharedDMAEntry* CHostMetaDataService::DMAConfigOneSectionGet(
    uint32_t channel, sCIspMetaDataShared* metadata, size_t length) {
  VRM_ASSERT(channel < kServiceChannels);
  if (metadata == nullptr || length < sizeof(sCIspMetaDataShared) ||
      metadata->sectionOffset[kHostMetaDmaConfig] == 0) {
    return nullptr;
  }
  auto* section =
      CHostMetaBuffer(metadata, length).SectionAs<sCIspMetaDataSharedDMAConfig>(kHostMetaDmaConfig);
  if (section == nullptr) {
    return nullptr;
  }
  // Two drivers of one channel may finish their buffers at once: the count is taken and raised
  // under the lock, and tested there too, so that no seventeenth entry is handed out.
  vrm::CScopedLock hold(locks_[channel]);
  const uint32_t n = section->count;
  if (n >= kDmaConfigEntries) {
    return nullptr;
  }
  section->count = n + 1;
  return &section->entry[n];
}

}  // namespace irisk
