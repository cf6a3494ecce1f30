// The colour and focus sections of the older layouts: "H2" (header variant 2: `_H2V1`, and
// `_H2V2` without focus limits) and "V3" (header variant 1: `V3`, `V4` with its revision check,
// `V5`). Both carry the absolute colour ratios, the focus limits and peaks, the position sensor's
// resonance on both axes and the lens sag; they differ in where these lie and in which camera
// projects keep their drive codes relative to the centre code.
//
// Invariants: a parser is made only over a section that holds its whole layout (66 bytes for H2,
// 62 for V3); the camera project is asked of the whole-image parser on each call.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;

/// Where one layout keeps its fields, and the projects whose codes are relative.
struct sColorAFCalV3Layout {
  uint8_t limitsAt;     // two u16
  uint8_t peaksAt;      // two or three u16
  bool thirdPeak;       // H2 only
  uint8_t resonanceAt;  // F16 X frequency, X Q, Y frequency, Y Q
  uint8_t sagAt;        // F16, micrometres
  uint32_t size;
  /// The V3 layout keeps project 26's codes absolute but still reports its peaks.
  bool v3Projects;
};

class CNVMParserColorAFCalOlder : public CNVMParserColorAFCalBase {
 public:
  CNVMParserColorAFCalOlder(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                            const sColorAFCalV3Layout& layout);

  void Info() const override;
  /// The override section's ratios when it has them, else the section's own, in 2.14.
  int GetABSColorCal(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) override;
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
  /// 1, with zeros, for a project without peak limits.
  int GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) override;
  /// The stereo sag from the distortion charts already in the record, the lens sag and the peak
  /// limits; answers what the peak limits answer.
  int GetAPSCalFromColorAFCal(sApsCalData* cal) override;
  int GetOISCalFromColorAFCal(sOisCalData* cal) override;

 protected:
  static void PrintCreated(const char* className, const void* data);
  uint16_t Project() const;

  CNVMParserBase* nvm;
  const sColorAFCalV3Layout& layout;
};

class CNVMParserColorAFCal_H2V1 : public CNVMParserColorAFCalOlder {
 public:
  static constexpr uint32_t kMinimumSize = 66;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorAFCal_H2V1(const char* name, vrm::CObject* parent, const void* data,
                            uint32_t size);
};

/// H2 without focus limits.
class CNVMParserColorAFCal_H2V2 final : public CNVMParserColorAFCal_H2V1 {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorAFCal_H2V2(const char* name, vrm::CObject* parent, const void* data,
                            uint32_t size);
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
};

class CNVMParserColorAFCalV3 : public CNVMParserColorAFCalOlder {
 public:
  static constexpr uint32_t kMinimumSize = 62;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorAFCalV3(const char* name, vrm::CObject* parent, const void* data, uint32_t size);

 protected:
  uint8_t revision;
};

/// V3 that mends one module build's revision byte, which was written as 1.
class CNVMParserColorAFCalV4 : public CNVMParserColorAFCalV3 {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorAFCalV4(const char* name, vrm::CObject* parent, const void* data, uint32_t size);

 protected:
  uint8_t ownRevision;
};

class CNVMParserColorAFCalV5 final : public CNVMParserColorAFCalV4 {
 public:
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  CNVMParserColorAFCalV5(const char* name, vrm::CObject* parent, const void* data, uint32_t size);

 private:
  uint8_t fifthRevision;
};

}  // namespace irisk
