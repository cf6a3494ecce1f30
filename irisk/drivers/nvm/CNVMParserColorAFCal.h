// The colour and focus sections of the later module integrators: the absolute colour calibration
// (four channel values, unless an override section gives them), the focus actuator's infinity,
// macro and peak limits, the focus-position sensor's resonances and a focus sag. One class holds
// the behaviour; the integrators' classes are built on it and differ in a rule or two, and the
// format classes keep their drive codes relative to the centre code for every module.
//
// Invariants: a parser is made only over a section that holds every field it reads.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "vrm/log/CLogger.h"

namespace irisk {

class CNVMParserBase;

/// What tells the classes apart.
struct sColorAFCalRules {
  enum eLimits : uint8_t {
    /// The drive codes are relative for a few modules, which then also have peak limits.
    eLimitsByModule,
    /// No focus limits: both read as 0.
    eLimitsNone,
    /// Relative drive codes and peak limits for every module.
    eLimitsAlwaysRelative,
  };
  const char* className;
  const char* createdFormat;
  eLimits limits;
  /// The focus record also takes the gravity sag of the section.
  bool sag;
};

class CNVMParserColorAFCalLayout : public CNVMParserColorAFCalBase {
 public:
  CNVMParserColorAFCalLayout(const char* name, vrm::CObject* owner, const void* data, uint32_t size,
                             const sColorAFCalRules& rules);

  void Info() const override;
  /// The override section's values when it has them, else the section's own.
  int GetABSColorCal(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) override;
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
  /// 1, with zeros, for a module without peak limits.
  int GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) override;
  /// The stereo gravity sag from the focus record's chart measurements, and the peak limits.
  int GetAPSCalFromColorAFCal(sApsCalData* cal) override;
  /// The focus-position sensor's resonance on both axes.
  int GetOISCalFromColorAFCal(sOisCalData* cal) override;

 protected:
  template <typename Class>
  static vrm::CObject* Make(const char* name, vrm::CObject* owner, const void* data,
                            uint32_t size) {
    if (!Fits(data, size, Class::kRules)) {
      return nullptr;
    }
    auto* parser = new Class(name, owner, data, size);
    vrm::CLogger::Print(Class::kRules.createdFormat, Class::kRules.className, data,
                        unsigned{*static_cast<const uint8_t*>(data)});
    return parser;
  }

 private:
  static bool Fits(const void* data, uint32_t size, const sColorAFCalRules& rules);
  /// Whether the drive codes of the owner's module are relative to the centre code.
  bool RelativeCodes();

  CNVMParserBase* owner_;
  const sColorAFCalRules& rules_;
};

/// The integrators' common class. It has no registry row: only the classes built on it do.
class CNVMParserColorAFCal_H4_Kq9xBase : public CNVMParserColorAFCalLayout {
 public:
  static const sColorAFCalRules kRules;
  CNVMParserColorAFCal_H4_Kq9xBase(const char* name, vrm::CObject* owner, const void* data,
                                   uint32_t size, const sColorAFCalRules& rules = kRules);
};

#define IRISK_COLOR_AF_CLASS(ClassName, Base)                                            \
  class ClassName final : public Base {                                                  \
   public:                                                                               \
    static const sColorAFCalRules kRules;                                                \
    ClassName(const char* name, vrm::CObject* owner, const void* data, uint32_t size)    \
        : Base(name, owner, data, size, kRules) {}                                       \
    static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data, \
                                uint32_t size) {                                         \
      return Make<ClassName>(name, owner, data, size);                                   \
    }                                                                                    \
  }

IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_QC_V2, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_AR_V1, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_MO_V1, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_WI_V2, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_WI_V3, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_BR_V1, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_MR_V1, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_MB_V1, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_QC_V1, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_PA_V1, CNVMParserColorAFCal_H4_Kq9xBase);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_H4_Format1, CNVMParserColorAFCalLayout);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_H4_Format2, CNVMParserColorAFCalLayout);
IRISK_COLOR_AF_CLASS(CNVMParserColorAFCal_H4_Format3, CNVMParserColorAFCalLayout);

#undef IRISK_COLOR_AF_CLASS

}  // namespace irisk
