// The part of board support that is the same on every board.

#include "vrm/bsp/board.h"

#include "vrm/bsp/console.h"
#include "vrm/bsp/processor.h"

namespace vrm {

namespace {

void (*gPut)(char ch, void* argument);
void* gPutArgument;

}  // namespace

void BSP_print_route(void (*put)(char ch, void* argument), void* argument) {
  gPut = put;
  gPutArgument = argument;
}

void BSP_console_put(char ch) {
  if (gPut != nullptr) {
    gPut(ch, gPutArgument);
  }
}

const char* BSP_processorMode() { return ""; }

const char* BSP_cacheType() {
  constexpr const char* kNames[] = {"WRITEBACK", "UNKNOWN"};
  return kNames[ArmCacheType()];
}

const char* BSP_cacheArchitectureType() {
  constexpr const char* kNames[] = {"UNIFIED", "SEPARATE", "UNKNOWN"};
  return kNames[ArmCacheArchitecture()];
}

}  // namespace vrm
