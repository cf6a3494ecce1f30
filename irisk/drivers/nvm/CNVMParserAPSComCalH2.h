// The actuator-position common calibration ("AFCal") of the images with header variant 2, in
// its more compact order: revisions 1, 2, 3, 7, 16, 17, 18 and 19. Revision 7 extends 2; 16, 17
// and 18 extend 3; 19 stands alone; 1 carries nothing usable. The camera projects known here are
// 44 (the "ON" family of the messages), 54 and 63.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;
struct sApsComCalLayout;
struct sApsComCalRows;

/// Reads nothing and answers success.
class CNVMParserAPSComCal_H2V1 : public CNVMParserAPSComCalBase {
 public:
  static constexpr uint32_t kMinimumSize = 1;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData*) override { return 0; }

  using CNVMParserAPSComCalBase::CNVMParserAPSComCalBase;
};

/// What revisions 2, 3 and 19 share: one layout each and the coefficient mapping of their family.
class CNVMParserAPSComCalH2Common : public CNVMParserAPSComCalBase {
 public:
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCalH2Common(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size, const char* className, const sApsComCalLayout& layout,
                              bool twoBlocks, bool limitRatios);

 protected:
  /// The stabiliser-interaction sets of the project; only the neutral ones with `neutralOnly`.
  void Coefficients(const sApsComCalRows& rows, bool neutralOnly) const;
  /// The saddle resonance; projects 54 and 63 take the 0.91 scale where their flag says so.
  void Saddle(const sApsComCalRows& rows, bool scale54, bool scale63) const;
  /// One module (project 44, version 16, plant 11) keeps both visco-elastic temperatures in the
  /// F16 at `temperatureAt`.
  void SharedTemperature(const sApsComCalRows& rows, uint32_t temperatureAt) const;

  CNVMParserBase* nvm;
  const sApsComCalLayout& layout;
  /// The revision-3 family carries a second coefficient block.
  bool twoBlocks;
  /// Revision 19 sets the limit ratios of projects 54 and 63.
  bool limitRatios;
};

class CNVMParserAPSComCal_H2V2 : public CNVMParserAPSComCalH2Common {
 public:
  static constexpr uint32_t kMinimumSize = 342;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);

  CNVMParserAPSComCal_H2V2(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

class CNVMParserAPSComCal_H2V3 : public CNVMParserAPSComCalH2Common {
 public:
  static constexpr uint32_t kMinimumSize = 350;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);

  CNVMParserAPSComCal_H2V3(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

class CNVMParserAPSComCal_H2V19 : public CNVMParserAPSComCalH2Common {
 public:
  static constexpr uint32_t kMinimumSize = 314;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);

  CNVMParserAPSComCal_H2V19(const char* name, vrm::CObject* parent, const void* data,
                            uint32_t size);
};

/// Revision 2 with the extra word of projects 54 and 63.
class CNVMParserAPSComCal_H2V7 : public CNVMParserAPSComCal_H2V2 {
 public:
  static constexpr uint32_t kMinimumSize = 344;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCal_H2V7(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

/// Revision 3 with the extra word; revisions 16 and 17 read alike, and 18 rewrites the
/// coefficients and takes the 0.91 saddle scale for project 54 only.
class CNVMParserAPSComCal_H2V16 : public CNVMParserAPSComCal_H2V3 {
 public:
  static constexpr uint32_t kMinimumSize = 352;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCal_H2V16(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                            const char* className, bool only54);

 private:
  bool only54;
};

class CNVMParserAPSComCal_H2V17 : public CNVMParserAPSComCal_H2V16 {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);

  using CNVMParserAPSComCal_H2V16::CNVMParserAPSComCal_H2V16;
};

class CNVMParserAPSComCal_H2V18 : public CNVMParserAPSComCal_H2V16 {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);

  using CNVMParserAPSComCal_H2V16::CNVMParserAPSComCal_H2V16;
};

}  // namespace irisk
