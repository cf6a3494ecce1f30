// The stabiliser's calibration sections of the H2 layouts (revision 5 and the revisions built on
// it) and of the older revision 4 (and its revisions 5 and 6), with their re-calibration: the
// Hall sensitivities and angles, the magnets' gains and angles, the neutral position, couplings,
// the quadratic Hall model, hard and contact stops and the visco-elastic terms of the later
// revisions, turned into the stabiliser record. The module's project chooses the controller, the
// drive's gain and the number of refinement passes of the hard stops.
//
// Invariants: a parser is made only over a section that holds its revision's layout; the axis
// alignment is fixed when the first class of the chain is made; every call reads the section and
// the parent's build information again.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/drivers/nvm/CNVMParserTorviCal.h"

namespace irisk {

class CNVMParserBase;

/// The two roots, revision 5 of the H2 layouts and revision 4 of the older ones, share their
/// layout and differ by their project table, two flag bits and the contact stops.
class CNVMParserTorviCalRoot : public CNVMParserTorviCalBase {
 public:
  /// `h2` chooses revision 5's rules over revision 4's.
  CNVMParserTorviCalRoot(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                         bool h2, const char* className);

  void Info() const override;
  /// Fills the stabiliser record; `fudge` is the re-calibration's factor, -1 without one.
  int GetOISCalData(sOisCalData* cal, float fudge) override;
  /// The stabiliser's bias register, big-endian at byte 2. Answers 0.
  int GetAPSCalData(sApsCalData* cal) override;

 protected:
  /// The pointer line that every class of the family shows first.
  void InfoPointer() const;
  /// The creation line of a class built on another revision.
  void PrintExtends(const char* format, const char* className, unsigned based) const;
  uint16_t Project() const;
  /// Reports a project that the revision does not know.
  void ReportProject(uint16_t project) const;
  /// The controller versions of revisions 9 and 16, by project.
  void LaterControllers(sOisCalData* cal, uint16_t project) const;

  /// The hard stops from the readings at offset 60 and the coils' full drive.
  void HardStops(sOisCalData* cal, uint8_t passes, bool clamped) const;
  /// The contact stops from the drives at `driveAt` and the readings at `hallAt`.
  void ContactStops(sOisCalData* cal, uint8_t passes, uint32_t driveAt, uint32_t hallAt) const;
  /// One visco-elastic term (tau X, rho X, tau Y, rho Y as f32 at `termAt`) and the temperature.
  void ViscoElasticOne(sOisCalData* cal, uint32_t termAt, uint32_t tempAt) const;
  /// Two terms, then the resonance frequencies and Q values at `resonanceAt`, the temperature.
  void ViscoElasticTwo(sOisCalData* cal, uint32_t firstAt, uint32_t secondAt, uint32_t resonanceAt,
                       uint32_t tempAt) const;
  void PrintViscoElastic(uint32_t termAt, bool second) const;
  void PrintTemperature(uint32_t at) const;

  CNVMParserBase* parent_;

 private:
  struct sProjectRules;
  sProjectRules Rules(sOisCalData* cal, uint16_t project) const;
  void Stops(sOisCalData* cal, uint8_t passes, bool clamped, const QuadParams* drive,
             uint32_t hallAt, int32_t* out) const;

  bool h2_;
  uint8_t revision_;
};

class CNVMParserTorviCal_H2V5 : public CNVMParserTorviCalRoot {
 public:
  static constexpr uint32_t kMinimumSize = 166;
  CNVMParserTorviCal_H2V5(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

class CNVMParserTorviCal_H2V6 : public CNVMParserTorviCal_H2V5 {
 public:
  static constexpr uint32_t kMinimumSize = 166;
  CNVMParserTorviCal_H2V6(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

/// Adds one visco-elastic term.
class CNVMParserTorviCal_H2V7 : public CNVMParserTorviCal_H2V6 {
 public:
  static constexpr uint32_t kMinimumSize = 184;
  CNVMParserTorviCal_H2V7(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void Info() const override;
  int GetOISCalData(sOisCalData* cal, float fudge) override;
};

/// Its own layout from byte 122: both sensors' quadratic terms, the contact stops moved, one
/// visco-elastic term.
class CNVMParserTorviCal_H2V8 : public CNVMParserTorviCal_H2V7 {
 public:
  static constexpr uint32_t kMinimumSize = 196;
  CNVMParserTorviCal_H2V8(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void Info() const override;
  int GetOISCalData(sOisCalData* cal, float fudge) override;
};

/// Adds the second visco-elastic term and the resonances.
class CNVMParserTorviCal_H2V9 : public CNVMParserTorviCal_H2V8 {
 public:
  static constexpr uint32_t kMinimumSize = 220;
  CNVMParserTorviCal_H2V9(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void Info() const override;
  int GetOISCalData(sOisCalData* cal, float fudge) override;
};

class CNVMParserTorviCal_H2V10 : public CNVMParserTorviCal_H2V9 {
 public:
  CNVMParserTorviCal_H2V10(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void Info() const override;
};

class CNVMParserTorviCal_H2V17 : public CNVMParserTorviCal_H2V9 {
 public:
  CNVMParserTorviCal_H2V17(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void Info() const override;
};

/// On revision 7's layout: two visco-elastic terms from byte 166, and the stops by project.
class CNVMParserTorviCal_H2V16 : public CNVMParserTorviCal_H2V7 {
 public:
  static constexpr uint32_t kMinimumSize = 208;
  CNVMParserTorviCal_H2V16(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  void Info() const override;
  int GetOISCalData(sOisCalData* cal, float fudge) override;
};

class CNVMParserTorviCalV4 : public CNVMParserTorviCalRoot {
 public:
  static constexpr uint32_t kMinimumSize = 134;
  CNVMParserTorviCalV4(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

/// Adds the contact stops, with the margin by project.
class CNVMParserTorviCalV5 : public CNVMParserTorviCalV4 {
 public:
  static constexpr uint32_t kMinimumSize = 166;
  CNVMParserTorviCalV5(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetOISCalData(sOisCalData* cal, float fudge) override;
};

class CNVMParserTorviCalV6 : public CNVMParserTorviCalV5 {
 public:
  CNVMParserTorviCalV6(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

/// The re-calibration of revision 4, in images of header revision 2 or 3: it checks the
/// revision that some modules wrote wrongly.
class CNVMParserTorviReCal_H2V4 final : public CNVMParserTorviReCal_H4_Kq9xBase {
 public:
  using CNVMParserTorviReCal_H4_Kq9xBase::CNVMParserTorviReCal_H4_Kq9xBase;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

/// The re-calibration of revision 4, in images of header revision 1.
class CNVMParserTorviReCalV4 final : public CNVMParserTorviReCal_H4_Kq9xBase {
 public:
  using CNVMParserTorviReCal_H4_Kq9xBase::CNVMParserTorviReCal_H4_Kq9xBase;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
};

}  // namespace irisk
