// The frame configurations that the built-in sequences and the compliance mode start from.
//
// Only the fields that tell the templates apart are known here; a sensor's own scan patterns, mask
// tables, dithering and laser settings come with that sensor. The rest of each template is ours:
// zero, and a simple scan pattern per bank for the multi-bank set.
#pragma once

#include <cstdint>

#include "irisk/capture/tof/CTofSequencer.h"

namespace irisk::tof {

enum eTemplate : uint8_t {
  kTemplateS0,  // the sensor-variant sequence (204)
  kTemplateS1,  // 201, 301
  kTemplateS2,  // 202, 302
  kTemplateS3,  // 203, 303
  kTemplateM0,  // M0 to M3: one per bank (101, 102) or one for all banks (103)
  kTemplateM1,
  kTemplateM2,
  kTemplateM3,
};

/// The two tables of compliance frames: the capture core's, and the generation-6 filter's, whose
/// third and fourth frames differ.
enum eComplianceTable : uint8_t {
  kComplianceCore,
  kComplianceQuil,
};
/// Groups of compliance modes in a table: 0-11, 12-23 and 24-35 by mode mod 3, then 36-39.
inline constexpr uint32_t kComplianceRows = 10;

void FrameTemplate(eTemplate which, sCIspTofFrameConfig* out);
void ComplianceTemplate(CTofSequencer::sComplianceArea* out);
const CTofSequencer::sComplianceRow* ComplianceRows(eComplianceTable table);

}  // namespace irisk::tof
