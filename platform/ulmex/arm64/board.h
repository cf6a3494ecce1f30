// What the files of the port share.

#pragma once

#include <cstdint>

namespace vrm {

/// Where the start-up has mapped things; 0 until it has.
struct sBoardMap {
  uintptr_t scratchRegisters;
  uintptr_t counterBlock;
  uintptr_t cacheErrorRegisters;
  void* coreDumpArea;
};
extern sBoardMap gBoardMap;

/// Prints in any context; null until the start-up installs it.
extern int (*gExceptionPrint)(const char* format, ...);

/// Takes the host's memory out of the map, if it was mapped whole.
void SharedWindowUnmap();

}  // namespace vrm
