// The lens-shading sections of the integrators' layouts, and their colour re-calibration. A
// shading section is a grid of four-byte points measured at the factory, sized by its own width
// and height bytes and guarded by a CRC-8 that also covers those two bytes; the classes differ
// only in whether they trace their calls and in how far the CRC reaches past the grid.
//
// Invariants: a shading parser is made only over a section that holds its header, its grid and
// every byte its CRC covers; the grid goes only into a buffer that holds it whole.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserColorSections.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

struct sColorShadingH4Rules {
  const char* className;
  /// Create, GetLSC and GetLSCRevision each print a line with their name first.
  bool traced;
  /// Bytes after the grid that the CRC covers (and the section must hold).
  uint32_t crcExtra;
};

class CNVMParserColorShadingH4 : public CNVMParserColorShadingBase {
 public:
  static constexpr uint32_t kHeaderSize = 4;
  CNVMParserColorShadingH4(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                           const sColorShadingH4Rules& rules);

  void Info() const override;
  /// Copies the grid into `table` when it holds `tableSize` >= width x height x 4 bytes; answers 1
  /// when the section carries a CRC and it matches. The grid is copied whatever the CRC says.
  int GetLSC(uint8_t* table, uint32_t tableSize) override;
  int GetLSCRevision(uint8_t* revision) override;

  /// The grid's bytes as the section's width and height give them.
  static uint32_t GridBytes(base::ByteView section);

 protected:
  template <typename Class>
  static vrm::CObject* Make(const char* name, vrm::CObject* parent, const void* data,
                            uint32_t size);

 private:
  const sColorShadingH4Rules& rules_;
};

#define IRISK_SHADING_H4_CLASS(ClassName)                                                 \
  class ClassName final : public CNVMParserColorShadingH4 {                               \
   public:                                                                                \
    static const sColorShadingH4Rules kRules;                                             \
    ClassName(const char* name, vrm::CObject* parent, const void* data, uint32_t size)    \
        : CNVMParserColorShadingH4(name, parent, data, size, kRules) {}                   \
    static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data, \
                                uint32_t size) {                                          \
      return Make<ClassName>(name, parent, data, size);                                   \
    }                                                                                     \
  }

IRISK_SHADING_H4_CLASS(CNVMParserColorShading_QC_V1);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_QC_V2);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_QC_V3);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_MO_V2);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_MO_V3);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_MB_V3);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_MR_V3);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_BR_V3);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_17x13_Kq9xBase);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_H4_19x15_Base);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_PA_V4);
IRISK_SHADING_H4_CLASS(CNVMParserColorShading_PA_V5);

#undef IRISK_SHADING_H4_CLASS

template <typename Class>
vrm::CObject* CNVMParserColorShadingH4::Make(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  const base::ByteView section(data, size);
  if (!section.Holds(0, kHeaderSize) ||
      !section.Holds(kHeaderSize, uint64_t{GridBytes(section)} + Class::kRules.crcExtra)) {
    return nullptr;
  }
  return new (std::nothrow) Class(name, parent, data, size);
}

/// The D50 re-calibration of the integrators' layouts: the exposure ratio at byte 10.
class CNVMParserColorReCal_H4_Kq9xBase final : public CNVMParserColorReCalOlder {
 public:
  static constexpr uint32_t kMinimumSize = 12;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorReCal_H4_Kq9xBase(const char* name, vrm::CObject* parent, const void* data,
                                   uint32_t size);
};

}  // namespace irisk
