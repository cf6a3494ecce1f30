// The SPMI controller that the configurator makes on generation-12 hardware, up to three of them
// on lines 29 to 31: the ISP is master 0 of each, with a bus lock that orders pushing requests
// against matching their responses. It is usable as soon as it is constructed.

#pragma once

#include <cstdint>

#include "irisk/drivers/buses/CSpmiControllerVorn.h"

namespace irisk {

class CSpmiControllerWexa : public CSpmiControllerVorn {
 public:
  static constexpr uint32_t kFirstLine = 29;
  static constexpr uint32_t kLines = 3;

  CSpmiControllerWexa(const char* name, vrm::CObject* parent, uint64_t configBase,
                      uint64_t registerBase, uint32_t line, int priority);
  ~CSpmiControllerWexa() override;

  uint32_t ConfigAndBaseAddressSet(uint64_t configBase, uint64_t registerBase) override;
};

}  // namespace irisk
