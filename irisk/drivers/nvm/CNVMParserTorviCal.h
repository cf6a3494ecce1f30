// The stabiliser's calibration sections of the later integrators ("ZulpCal") and their
// re-calibration ("ZulpReCal"): Hall sensitivities and angles, the magnets' gains and angles, the
// neutral position, couplings, the quadratic Hall model, hard and contact stops and the
// visco-elastic constants, turned into the stabiliser record; each module's project gives the
// controller and the boost of its drive.
//
// Invariants: a parser is made only over a section that holds its layout; the axis alignment is
// fixed when it is made.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "vrm/log/CLogger.h"

namespace irisk {

class CNVMParserBase;

/// One project's controller for the stabiliser: its versions and loop, and the drive's boost k
/// with the hard-stop iterations n.
struct sTorviProject {
  uint16_t project;
  int32_t controllerVersion;
  uint8_t modeFlag;
  int32_t loopParam;
  uint8_t iterations;
  float boost;
};

/// What tells the layouts apart.
struct sTorviLayout {
  const sTorviProject* projects;
  uint32_t projectCount;
  /// The Format2 layout: no project table, no trim, no visco-elastic constants, and the contact
  /// stops twelve bytes earlier.
  bool format2;
  /// The module controller's parameter, and the one module with its own.
  bool controlParam;
  uint32_t minimumSize;
};

class CNVMParserTorviCalH4 : public CNVMParserTorviCalBase {
 public:
  CNVMParserTorviCalH4(const char* name, vrm::CObject* owner, const void* data, uint32_t size,
                       const sTorviLayout& layout);

  void Info() const override;
  int GetOISCalData(sOisCalData* cal, float fudge) override;
  /// The stabiliser's two driver registers; answers 1.
  int GetAPSCalData(sApsCalData* cal) override;

 protected:
  template <typename Class>
  static vrm::CObject* Make(const char* name, vrm::CObject* owner, const void* data, uint32_t size,
                            const char* created, const char* className) {
    if (data == nullptr || size < Class::kLayout.minimumSize) {
      return nullptr;
    }
    auto* parser = new Class(name, owner, data, size);
    vrm::CLogger::Print(created, className, data,
                        unsigned{*static_cast<const uint8_t*>(data) & 0x7Fu});
    return parser;
  }

 private:
  struct sModel;
  void ReadModel(sModel& model, float fudge, float boost, sOisCalData* cal) const;
  void Derive(const sModel& model, float fudge, float boost, sOisCalData* cal) const;
  void HardStops(sOisCalData* cal, uint8_t iterations) const;
  void ViscoElastic(sOisCalData* cal) const;

  CNVMParserBase* owner_;
  const sTorviLayout& layout_;
};

#define IRISK_TORVI_CLASS(ClassName, Base)                                               \
  class ClassName final : public Base {                                                  \
   public:                                                                               \
    using Base::Base;                                                                    \
    static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data, \
                                uint32_t size);                                          \
  }

/// The integrators' common class: it has no registry row, only the classes built on it do.
class CNVMParserTorviCal_H4_Kq9xBase : public CNVMParserTorviCalH4 {
 public:
  static const sTorviLayout kLayout;
  CNVMParserTorviCal_H4_Kq9xBase(const char* name, vrm::CObject* owner, const void* data,
                                 uint32_t size);
};

class CNVMParserTorviCal_H4_Format1 final : public CNVMParserTorviCalH4 {
 public:
  static const sTorviLayout kLayout;
  CNVMParserTorviCal_H4_Format1(const char* name, vrm::CObject* owner, const void* data,
                                uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
};

class CNVMParserTorviCal_H4_Format2 final : public CNVMParserTorviCalH4 {
 public:
  static const sTorviLayout kLayout;
  CNVMParserTorviCal_H4_Format2(const char* name, vrm::CObject* owner, const void* data,
                                uint32_t size);
  /// Writes nothing; answers 1.
  int GetAPSCalData(sApsCalData* cal) override;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
};

IRISK_TORVI_CLASS(CNVMParserTorviCal_QC_V1, CNVMParserTorviCal_H4_Kq9xBase);
IRISK_TORVI_CLASS(CNVMParserTorviCal_QC_V2, CNVMParserTorviCal_H4_Kq9xBase);
IRISK_TORVI_CLASS(CNVMParserTorviCal_AR_V1, CNVMParserTorviCal_H4_Kq9xBase);
IRISK_TORVI_CLASS(CNVMParserTorviCal_MO_V1, CNVMParserTorviCal_H4_Kq9xBase);
IRISK_TORVI_CLASS(CNVMParserTorviCal_WI_V1, CNVMParserTorviCal_H4_Kq9xBase);

#undef IRISK_TORVI_CLASS

/// The re-calibration: a fudge factor for the sensitivities and a new neutral position, each when
/// its flag in the first byte says so.
class CNVMParserTorviReCal_H4_Kq9xBase : public CNVMParserTorviReCalBase {
 public:
  using CNVMParserTorviReCalBase::CNVMParserTorviReCalBase;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);
  void Info() const override;
  /// Replaces the neutral position, in the drive-axis order of `calibration`. Answers 0.
  int GetOISCalData(sOisCalData* cal, CNVMParserTorviCalBase* calibration) override;
  /// Writes nothing; answers 0.
  int GetAPSCalData(sApsCalData* cal) override;
  /// -1.0 without one.
  float GetFudgeFactor() const override;
};

}  // namespace irisk
