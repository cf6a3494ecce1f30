// The debug replay of one resolution-key pass from host files: each file is read into a working
// copy in shared memory, the pass runs over the copies, and every copy goes back to the host under
// "ref/".

#include <cstring>

#include "irisk/bases/CDebugUtility.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/engine/operation_replay.h"
#include "vrm/channel/CSharedMemory.h"

namespace irisk {

namespace {

/// The operation, the action list and the first I/O file are what the pass reads; the other two
/// I/O files start cleared, for it to write.
constexpr uint32_t kLastInput = sReplayFiles::kFirstIo;

/// Reads the host's file `n` into a working copy; the file counts as empty when the host has none.
void Load(sReplayFiles& files, uint32_t n, uint8_t*& loaded) {
  CDebugUtility* utility = CDebugUtility::instance;
  const char* name = sReplayFiles::kNames[n];
  const auto nameLength = static_cast<uint32_t>(std::strlen(name));
  uint32_t size = 0;
  if (utility == nullptr || !utility->getFileSize(name, nameLength, &size) || size == 0) {
    return;
  }
  vrm::CSharedMemory& memory = *vrm::CSharedMemory::instance;
  files.data[n] = static_cast<uint8_t*>(memory.Malloc(size, CIspEngineAgent::kSharedBlockTag));
  loaded = static_cast<uint8_t*>(memory.Malloc(size, CIspEngineAgent::kSharedBlockTag));
  if (files.data[n] == nullptr || loaded == nullptr ||
      !utility->loadDataFile(name, nameLength + 1, loaded, size)) {
    return;
  }
  files.size[n] = size;
  std::memset(files.data[n], 0, size);
  if (n <= kLastInput) {
    std::memcpy(files.data[n], loaded, size);
  }
}

}  // namespace

void CIspEngineAgentWexa::DebugReplay() {
  if (vrm::CSharedMemory::instance == nullptr) {
    return;
  }
  sReplayFiles files;
  uint8_t* loaded[sReplayFiles::kCount] = {};
  for (uint32_t n = 0; n < sReplayFiles::kCount; ++n) {
    Load(files, n, loaded[n]);
  }
  if (ResKeyReplay(files) == 0) {
    for (uint32_t n = 0; n < sReplayFiles::kCount; ++n) {
      if (files.size[n] != 0) {
        CDebugUtility::saveDebugFile(files.data[n], files.size[n], "ref/%s",
                                     sReplayFiles::kNames[n]);
      }
    }
  }
  for (uint32_t n = 0; n < sReplayFiles::kCount; ++n) {
    for (uint8_t* block : {files.data[n], loaded[n]}) {
      if (block != nullptr) {
        vrm::CSharedMemory::instance->Free(block, 0);
      }
    }
  }
}

}  // namespace irisk
