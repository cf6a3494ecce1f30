// On the build machine all memory is always there, so wiring only leaves a record for tests.
#pragma once

#include <cstdint>
#include <set>

namespace vrm {

struct sNativeMemoryMap {
  std::set<uint64_t> wiredPages;  // by virtual address; vrmMMUInit() empties it
  int status = 0;                 // what wiring and unwiring answer, to make them fail
};

sNativeMemoryMap& NativeMemoryMap();

}  // namespace vrm
