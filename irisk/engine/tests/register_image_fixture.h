// The engine's shared state on the bench: made for each test and destroyed after it.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/address.h"
#include "irisk/engine/CIspFDRegConfig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

using regmap::kMemTables;

// Members are built before the constructor body and destroyed after the destructor body, so both
// Init calls and both Destroy calls run while the rig and the bench exist.
class RegisterImage : public testing::Test {
 public:
  RegisterImage() {
    CIspHWRegConfigWexa::Init(3, 3);
    CIspFDRegConfigWexa::Init(3);
  }
  ~RegisterImage() override {
    // Shadows must go before the state they share; left to the vector's own destructor, they would
    // outlive both Destroy calls.
    shadows_.clear();
    CIspFDRegConfigWexa::Destroy();
    CIspHWRegConfigWexa::Destroy();
  }

  // The reference stays good when more shadows are added, since the vector moves only the
  // pointers.
  CIspHWRegConfigWexa& NewShadow(const char* name) {
    shadows_.push_back(std::make_unique<CIspHWRegConfigWexa>(name, nullptr, 0, 0));
    return *shadows_.back();
  }

 public:
  static CIspHWRegConfigWexa& Live(uint32_t bank) {
    return *static_cast<CIspHWRegConfigWexa*>(CIspHWRegConfig::pHWBank[bank]);
  }
  static uint32_t Read(CIspHWRegConfig& image, uint32_t offset) {
    uint32_t value = 0;
    image.ReadRegValue(offset, value);
    return value;
  }
  static const uint32_t* ShadowCopy(const CIspHWRegConfigWexa& image, uint32_t table,
                                    uint32_t copy) {
    // Copies count from 1. TableCopyOffset is in bytes and starts 16 above data, so an offset of
    // 16 gives data itself.
    return image.TableRecord(table).data + (regmap::TableCopyOffset(table, copy) - 16) / 4;
  }
  static bool IsPort(uint32_t offset) {
    for (const regmap::sIspMemTable& t : kMemTables) {
      if (offset == t.port || offset == t.port + 4) {
        return true;
      }
    }
    return false;
  }
  static bool IsExcluded(uint32_t offset) {
    for (const regmap::sIspRange& range : regmap::kExcludedRanges) {
      // Both ends belong to the range.
      if (offset >= range.start && offset <= range.last) {
        return true;
      }
    }
    return false;
  }

  // bench_ is built from rig_, so this order must stay.
  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  std::vector<std::unique_ptr<CIspHWRegConfigWexa>> shadows_;
};

}  // namespace irisk
