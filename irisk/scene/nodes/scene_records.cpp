#include "irisk/scene/nodes/scene_records.h"

#include <cstring>

#include "vrm/log/report.h"

namespace irisk {

uint32_t bmElementSize(uint32_t dataType) {
  static constexpr uint8_t kSizes[] = {1, 1, 0, 2, 2, 2, 4, 2};
  return dataType < sizeof(kSizes) ? kSizes[dataType] : 0;
}

int acCheckDetNodeState(uint32_t version, uint32_t state, bool createdToo) {
  if (version != kAcNodeStateVersion) {
    VRM_LOG_ERROR("Incorrect det node state version (%u vs %u)\n", version, kAcNodeStateVersion);
    return -7;
  }
  return state == kAcNodeReady || (createdToo && state == kAcNodeCreated) ? 0 : -4;
}

bool acCopyNodeBlob(void* record, uint32_t size, const uint8_t* blob, uint32_t length,
                    const char* name) {
  if (length != size) {
    VRM_LOG_ERROR("Incorrect %s (expected %d, actual %d)\n", name, static_cast<int>(size),
                  static_cast<int>(length));
    return false;
  }
  std::memcpy(record, blob, size);
  return true;
}

void acCopyModelText(char* to, const char* from, uint32_t bytes) {
  std::strncpy(to, from, bytes - 1);
  to[bytes - 1] = 0;
}

int acAppendModelInfo(AcResultModelInfo& info, const char* name, const char* version) {
  if (info.numModels > kAcMaxModels - 1) {
    VRM_LOG_ERROR("AcResult modelInfo.numModels (%d) out of bounds!\n", info.numModels);
    return -4;
  }
  acCopyModelText(info.commitHash, AcCommitHash(), sizeof info.commitHash);
  acCopyModelText(info.modelName[info.numModels], name, sizeof info.modelName[0]);
  std::memcpy(info.modelVersion[info.numModels], version, sizeof info.modelVersion[0]);
  ++info.numModels;
  return 0;
}

const char* AcCommitHash() { return "1ccfab15"; }

}  // namespace irisk
