// Three small colour sections of the older layouts: the colour-calibration override, which
// replaces the colour-and-focus section's ratios while it is enabled; the dual-camera colour
// re-calibration of a module matched to its partner; and the lens-shading tables with their CRC.
//
// Invariants: a parser is made only over a section that holds its fixed fields; a shading grid
// whose size the section gives is copied only when it lies inside the section and fits the
// caller's buffer.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;

/// Every override class reads its section alike.
class CNVMParserOverrideCalOlder : public CNVMParserOverrideCalBase {
 public:
  /// Flags, one unread byte, then the ratios C, A, D, B.
  static constexpr uint32_t kMinimumSize = 10;
  /// The Create line shows the flags byte shifted right by `versionShift`.
  CNVMParserOverrideCalOlder(const char* name, vrm::CObject* parent, const void* data,
                             uint32_t size, const char* className, unsigned versionShift = 0);

  void Info() const override;
  /// 1, with the four ratios in 2.14, while bit 0 of the flags is clear; else 0 and nothing.
  int GetColorCalOverride(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) override;
};

class CNVMParserOverrideCal_H2V1 final : public CNVMParserOverrideCalOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserOverrideCal_H2V1(const char* name, vrm::CObject* parent, const void* data,
                             uint32_t size);
};

class CNVMParserOverrideCalV2 final : public CNVMParserOverrideCalOlder {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserOverrideCalV2(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

/// The D50 correction of a re-calibrated module; the classes differ in where the exposure ratio
/// lies.
class CNVMParserColorReCalOlder : public CNVMParserColorReCalBase {
 public:
  CNVMParserColorReCalOlder(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                            const char* className, uint8_t ratioAt);

  void Info() const override;
  int GetDualColorReCalData(sDualColorReCalData* cal) override;

 private:
  uint8_t ratioAt_;
};

class CNVMParserColorReCal_H2V1 final : public CNVMParserColorReCalOlder {
 public:
  static constexpr uint32_t kMinimumSize = 12;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorReCal_H2V1(const char* name, vrm::CObject* parent, const void* data,
                            uint32_t size);
};

class CNVMParserColorReCalV3 final : public CNVMParserColorReCalOlder {
 public:
  static constexpr uint32_t kMinimumSize = 8;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorReCalV3(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

/// How a shading class sizes its grid and reads its revision.
struct sColorShadingRules {
  const char* className;
  const char* createdFormat;
  /// The grid's bytes, or 0 when the two dimension bytes at 2 and 3 give it (x 4).
  uint32_t fixedTable;
  /// Header variant 2 keeps the revision in bits 6..2 and prints it; variant 1 in bits 7..2.
  bool variant2;
  /// One module build's CRC also covers the 640 bytes after the grid.
  bool longCrcFor53Build80;
};

class CNVMParserColorShadingOlder : public CNVMParserColorShadingBase {
 public:
  CNVMParserColorShadingOlder(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size, const sColorShadingRules& rules);

  void Info() const override;
  /// Copies the grid from byte 4 into `table` when it lies inside the section and fits there;
  /// answers 1 when the section has a CRC and it matches, else 0.
  int GetLSC(uint8_t* table, uint32_t tableSize) override;
  int GetLSCRevision(uint8_t* revision) override;

 protected:
  template <typename Class>
  static vrm::CObject* Make(const char* name, vrm::CObject* parent, const void* data,
                            uint32_t size);

 private:
  uint32_t TableBytes() const;

  CNVMParserBase* nvm_;
  const sColorShadingRules& rules_;
};

#define IRISK_SHADING_CLASS(ClassName)                                                    \
  class ClassName final : public CNVMParserColorShadingOlder {                            \
   public:                                                                                \
    static const sColorShadingRules kRules;                                               \
    ClassName(const char* name, vrm::CObject* parent, const void* data, uint32_t size)    \
        : CNVMParserColorShadingOlder(name, parent, data, size, kRules) {}                \
    static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data, \
                                uint32_t size) {                                          \
      return Make<ClassName>(name, parent, data, size);                                   \
    }                                                                                     \
  }

IRISK_SHADING_CLASS(CNVMParserColorShading_H2V1);
IRISK_SHADING_CLASS(CNVMParserColorShading_H2V2);
IRISK_SHADING_CLASS(CNVMParserColorShading_H2V3);
IRISK_SHADING_CLASS(CNVMParserColorShadingV1);
IRISK_SHADING_CLASS(CNVMParserColorShadingV2);

#undef IRISK_SHADING_CLASS

template <typename Class>
vrm::CObject* CNVMParserColorShadingOlder::Make(const char* name, vrm::CObject* parent,
                                                const void* data, uint32_t size) {
  // The header and, for the fixed grids, the grid itself.
  const uint32_t needed = 4 + Class::kRules.fixedTable;
  if (data == nullptr || size < needed) {
    return nullptr;
  }
  return new (std::nothrow) Class(name, parent, data, size);
}

}  // namespace irisk
