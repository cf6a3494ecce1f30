// Hands out the entries of a frame's DMA-configuration section, one to each DMA driver that wrote a
// buffer for the frame. The section's offset is the host's word, so an entry is handed out only
// when it lies inside that section and inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/host_metadata_dma.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

inline constexpr uint32_t kServiceChannels = 6;

class CHostMetaDataService : public vrm::CObject {
 public:
  static inline CHostMetaDataService* instance = nullptr;

  CHostMetaDataService(const char* name, vrm::CObject* parent);
  ~CHostMetaDataService() override;

  /// The next free entry of the section in the `length` bytes of `metadata`, counted in; null when
  /// the metadata is missing, lists no section, or its section is full or passes the buffer. A
  /// channel above 5 stops the firmware. Blocks on the channel's lock.
  sCIspMetaDataSharedDMAEntry* DMAConfigOneSectionGet(uint32_t channel,
                                                      sCIspMetaDataShared* metadata, size_t length);

 private:
  vrm::CPooledResource locks_[kServiceChannels];
};

}  // namespace irisk
