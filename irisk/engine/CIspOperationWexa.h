// The part of an engine operation that the engine's core reads: an operation is a light register
// image (no register space, no table memory) that names its data source and the sections it runs
// in. The kinds of operation build on it.

#pragma once

#include <cstdint>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {

class CIspOperationWexa : public CIspHWRegConfigWexa {
 public:
  static constexpr uint32_t kNoSource = 0xFF;

  CIspOperationWexa(const char* name, vrm::CObject* parent)
      : CIspHWRegConfigWexa(name, parent, 0, 0, true) {}

  uint32_t DataSource() const { return dataSource_; }
  uint32_t SectionCount() const { return sectionCount_; }
  const uint32_t* Sections() const { return sections_; }

 protected:
  uint32_t dataSource_ = kNoSource;
  uint32_t sectionCount_ = 0;
  uint32_t sections_[regmap::kSectionCount] = {};
};

}  // namespace irisk
