// The focus actuator's calibration sections ("AFCal" and "SingleAFCal"): the position sensor's
// model, the coil's, the end stops and linear range, the resonance, the visco-elastic model and the
// stabiliser's interaction, decoded into the focus record, with the controller settings that each
// module's project takes. The bracket calibration (several chart distances) and the calibration of
// the single module fill the same record through the same operation.
//
// Invariants: a parser is made only over a section that holds its whole layout. It writes only the
// record fields that its layout names and leaves the others as the caller had them.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/drivers/nvm/aps_section_layouts.h"
#include "vrm/log/CLogger.h"

namespace irisk {

class CNVMParserBase;

/// What every layout's decoding shares: the module's identity from the owner, the visco-elastic
/// model, the interaction sets by the module's side, the focus peaks and the fixed chart values.
class CNVMParserAPSComCalLayout : public CNVMParserAPSComCalBase {
 public:
  CNVMParserAPSComCalLayout(const char* name, vrm::CObject* owner, const void* data, uint32_t size);

 protected:
  template <typename Class>
  static vrm::CObject* Make(const char* name, vrm::CObject* owner, const void* data, uint32_t size,
                            uint32_t minimumSize, const char* created, const char* className) {
    if (data == nullptr || size < minimumSize) {
      return nullptr;
    }
    auto* parser = new Class(name, owner, data, size);
    vrm::CLogger::Print(created, className, data, unsigned{*static_cast<const uint8_t*>(data)});
    return parser;
  }

  uint16_t Project() const { return project_; }
  uint8_t Build() const { return build_; }
  /// The identity fields of the record, from the owner's build information.
  void Identity(sApsCalData* cal);
  /// The decoding of the Kq9x modules' common layout, with the step that sets the project's
  /// controller; `v2` adds the V2 additions.
  void DecodeKq9x(sApsCalData* cal, bool v2);
  /// The gravity sag at 313 and the two drive codes after it.
  void V2Additions(sApsCalData* cal);
  /// The defaults that every Kq9x project starts from.
  static void Kq9xDefaults(sApsCalData* cal, uint8_t revisionByte3);
  /// The project's controller settings of the Kq9x layout; false for a project it has none for.
  bool Kq9xProjectDefaults(sApsCalData* cal);
  void DecodeRows(eApsLayout layout, sApsCalData* cal, float gain = 1.0f);
  /// Decodes the visco-elastic model when its low temperature is above 0, and marks it valid or
  /// not.
  void ViscoElastic(eApsLayout layout, sApsCalData* cal, float gain = 1.0f);
  /// The interaction set of the module's side; none, with a report, for a module of neither.
  void Interaction(const sApsInteractionAt& at, sApsCalData* cal);
  void Peaks(sApsCalData* cal);
  static void FixedChartValues(sApsCalData* cal);
  static void FixedValues(sApsCalData* cal);
  void ReportUnsupported(const char* format);
  float Float16At(uint32_t at) const;
  uint16_t U16At(uint32_t at) const;

  CNVMParserBase* owner_;

 private:
  uint16_t project_ = 0;
  uint8_t build_ = 0;
};

/// The integrators' common class: it has no registry row, only the classes built on it do.
class CNVMParserAPSComCal_H4_Kq9xBase : public CNVMParserAPSComCalLayout {
 public:
  CNVMParserAPSComCal_H4_Kq9xBase(const char* name, vrm::CObject* owner, const void* data,
                                  uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;
};

class CNVMParserAPSComCal_H4_Kq9xBaseV2 final : public CNVMParserAPSComCalLayout {
 public:
  using CNVMParserAPSComCalLayout::CNVMParserAPSComCalLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;
};

/// An integrator's class built on the common one; some take the gravity sag from the byte
/// `sagAt` of their section (0: none).
template <uint16_t kSagAt, bool kSingle>
class CNVMParserAPSKq9xIntegrator : public CNVMParserAPSComCal_H4_Kq9xBase {
 public:
  using CNVMParserAPSComCal_H4_Kq9xBase::CNVMParserAPSComCal_H4_Kq9xBase;
  int GetAPSCalData(sApsCalData* cal) override;

 protected:
  static constexpr uint32_t kMinimumSize = kSagAt != 0 ? kSagAt + 2u : 305u;
  static constexpr const char* kCreated =
      kSingle ? "%s pAPSSingleCal = %p version = 0x%x, NOTE based on Kq9xBase\n"
              : "%s pAPSCommonCal = %p version = 0x%x, NOTE based on Kq9xBase\n";
};

#define IRISK_APS_INTEGRATOR(ClassName, sagAt, single)                                     \
  class ClassName final : public CNVMParserAPSKq9xIntegrator<sagAt, single> {              \
   public:                                                                                 \
    using CNVMParserAPSKq9xIntegrator::CNVMParserAPSKq9xIntegrator;                        \
    static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,   \
                                uint32_t size) {                                           \
      return Make<ClassName>(name, owner, data, size, kMinimumSize, kCreated, #ClassName); \
    }                                                                                      \
  }

IRISK_APS_INTEGRATOR(CNVMParserAPSComCal_QC_V1, 0, false);
IRISK_APS_INTEGRATOR(CNVMParserAPSComCal_QC_V2, 313, false);
IRISK_APS_INTEGRATOR(CNVMParserAPSComCal_MO_V1, 313, false);
IRISK_APS_INTEGRATOR(CNVMParserAPSComCal_AR_V1, 313, false);
IRISK_APS_INTEGRATOR(CNVMParserAPSComCal_WI_V2, 313, false);
IRISK_APS_INTEGRATOR(CNVMParserAPSSingleCal_QC_V2, 316, true);
IRISK_APS_INTEGRATOR(CNVMParserAPSSingleCal_MO_V1, 316, true);

#undef IRISK_APS_INTEGRATOR

/// The WI modules' first layout: its own offsets, and the controller of project 0x31 only.
class CNVMParserAPSComCal_WI_V0 final : public CNVMParserAPSComCal_H4_Kq9xBase {
 public:
  using CNVMParserAPSComCal_H4_Kq9xBase::CNVMParserAPSComCal_H4_Kq9xBase;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;
};

class CNVMParserAPSComCal_H2V20 final : public CNVMParserAPSComCalLayout {
 public:
  using CNVMParserAPSComCalLayout::CNVMParserAPSComCalLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;
};

/// The single calibration of QC modules, on the common layout with its V2 additions; both codes
/// come from 318.
class CNVMParserAPSSingleCal_QC_V3 final : public CNVMParserAPSComCalLayout {
 public:
  using CNVMParserAPSComCalLayout::CNVMParserAPSComCalLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;
};

class CNVMParserAPSSingleCal_H4_Format1 final : public CNVMParserAPSComCalLayout {
 public:
  using CNVMParserAPSComCalLayout::CNVMParserAPSComCalLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;
};

class CNVMParserAPSSingleCal_H4_Format2 final : public CNVMParserAPSComCalLayout {
 public:
  using CNVMParserAPSComCalLayout::CNVMParserAPSComCalLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;
};

/// A layout shifted from the common one, whose project's gain scales some codes and model terms.
class CNVMParserAPSSingleCal_H4_Format3 final : public CNVMParserAPSComCalLayout {
 public:
  using CNVMParserAPSComCalLayout::CNVMParserAPSComCalLayout;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  void Info() const override;
  int GetAPSCalData(sApsCalData* cal) override;
};

}  // namespace irisk
