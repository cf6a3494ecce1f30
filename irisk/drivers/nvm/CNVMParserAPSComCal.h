// The actuator-position common calibration ("AFCal") of the images with header variant 1:
// revisions 6, 7, 8, 9 and 16. Revision 7 is the base of a chain (8 adds the saddle resonance, 9
// writes the temperatures and the project's coefficient layout again, 16 adds the visco-elastic
// model); revision 6 stands alone. The camera projects known here are 23, 24, 25, 26, 35, 36 and
// 44; an unknown one keeps the defaults and is reported at debug level 10.
//
// The parent is the whole-image parser, asked for the build information, the peak limits and,
// for two module builds, a few bytes of the whole image.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;
struct sApsComCalRows;

class CNVMParserAPSComCalV6 : public CNVMParserAPSComCalBase {
 public:
  static constexpr uint32_t kMinimumSize = 298;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCalV6(const char* name, vrm::CObject* parent, const void* data, uint32_t size);

 protected:
  CNVMParserBase* nvm;
};

class CNVMParserAPSComCalV7 : public CNVMParserAPSComCalBase {
 public:
  static constexpr uint32_t kMinimumSize = 310;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCalV7(const char* name, vrm::CObject* parent, const void* data, uint32_t size);

 protected:
  /// The project's coefficient layout (A, B or none).
  void Coefficients(const sApsComCalRows& rows, bool withB) const;
  CNVMParserBase* nvm;

 private:
  void ProjectDefaults(sApsCalData& cal) const;
};

class CNVMParserAPSComCalV8 : public CNVMParserAPSComCalV7 {
 public:
  static constexpr uint32_t kMinimumSize = 314;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCalV8(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

class CNVMParserAPSComCalV9 : public CNVMParserAPSComCalV8 {
 public:
  static constexpr uint32_t kMinimumSize = 314;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCalV9(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

class CNVMParserAPSComCalV16 : public CNVMParserAPSComCalV9 {
 public:
  static constexpr uint32_t kMinimumSize = 356;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  int GetAPSCalData(sApsCalData* cal) override;

  CNVMParserAPSComCalV16(const char* name, vrm::CObject* parent, const void* data, uint32_t size);
};

}  // namespace irisk
