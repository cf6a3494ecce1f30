// The built-in frame configurations, from their distinguishing fields.

#include "irisk/capture/tof/tof_templates.h"

#include <cstring>
#include <initializer_list>

namespace irisk::tof {
namespace {

struct sEntry {
  uint8_t multiplier;
  uint16_t count;
};

struct sTemplateRow {
  uint16_t v;
  uint32_t period;
  uint32_t exposure;
  uint8_t subFrames;
  uint16_t intensity;
  uint8_t sensorType;  // configuration byte 1620
  bool multiBank;      // the ten-entry modulation of the multi-bank set
  sEntry entry;        // the single entry of the others
};

constexpr sEntry kMultiBankEntries[] = {{57, 1}, {59, 1}, {48, 1}, {46, 1}, {52, 1},
                                        {49, 1}, {54, 1}, {55, 1}, {56, 1}, {57, 1}};

constexpr sTemplateRow kTemplates[] = {
    {5, 761843, 738757, 0, 0, 19, false, {52, 1}},     // S0
    {6, 187500, 175000, 0, 52, 209, false, {51, 1}},   // S1
    {6, 187500, 175000, 0, 170, 209, false, {51, 1}},  // S2
    {5, 187500, 175000, 0, 170, 209, false, {51, 1}},  // S3
    {6, 86206, 79258, 2, 170, 19, true, {}},           // M0
    {6, 86206, 79258, 2, 170, 19, true, {}},           // M1
    {6, 86206, 79258, 2, 170, 19, true, {}},           // M2
    {6, 86206, 79258, 2, 170, 19, true, {}},           // M3
};

// The compliance frame: one entry of multiplier 48 (40 ns a unit), 7.5 ms of an 8 ms period.
constexpr uint32_t kCompliancePeriod = 200000;
constexpr uint32_t kComplianceExposure = 187500;
constexpr uint8_t kComplianceMultiplier = 48;
constexpr uint16_t kComplianceIntensity = 141;
constexpr uint8_t kComplianceMaskMode = 3;

void SetEntries(sCIspTofPriModulation* modulation, std::initializer_list<sEntry> entries) {
  uint8_t i = 0;
  for (const sEntry& entry : entries) {
    modulation->entries[i].multiplier = entry.multiplier;
    modulation->entries[i].count = entry.count;
    ++i;
  }
  modulation->entriesMinusOne = static_cast<uint8_t>(i - 1);
}

}  // namespace

void FrameTemplate(eTemplate which, sCIspTofFrameConfig* out) {
  std::memset(out, 0, sizeof *out);
  const sTemplateRow& row = kTemplates[which];
  out->v = row.v;
  out->bank.periodCount = row.period;
  out->bank.exposureCount = row.exposure;
  out->bank.sensorType = row.sensorType;
  out->global.subFrames = row.subFrames;
  out->global.intensity = row.intensity;
  if (row.multiBank) {
    uint8_t i = 0;
    for (const sEntry& entry : kMultiBankEntries) {
      out->global.modulation.entries[i].multiplier = entry.multiplier;
      out->global.modulation.entries[i].count = entry.count;
      ++i;
    }
    out->global.modulation.entriesMinusOne = static_cast<uint8_t>(i - 1);
    // Our stand-in for the sensor's patterns: each bank lights its own quarter of the columns.
    const auto bank = static_cast<uint8_t>(which - kTemplateM0);
    for (uint32_t r = 0; r < kTofScanRows; ++r) {
      out->bank.spCfg.spx[r] = static_cast<uint8_t>((r + 35u * bank) % 140);
      out->bank.spCfg.spy[r] = static_cast<uint8_t>(1 + r % 180);
    }
    out->bank.spCfg.bytePair[0] = bank;
    out->bank.spCfg.bytePair[1] = static_cast<uint8_t>(bank + 70);
  } else {
    SetEntries(&out->global.modulation, {row.entry});
  }
}

void ComplianceTemplate(CTofSequencer::sComplianceArea* out) {
  std::memset(out, 0, sizeof *out);
  sCIspTofFrameConfig& frame = out->frame;
  frame.v = 1;
  frame.bank.periodCount = kCompliancePeriod;
  frame.bank.exposureCount = kComplianceExposure;
  frame.bank.maskMode[0] = frame.bank.maskMode[1] = kComplianceMaskMode;
  frame.global.intensity = kComplianceIntensity;
  SetEntries(&frame.global.modulation, {{kComplianceMultiplier, 1}});
  out->mode = CTofSequencer::kComplianceOff;
}

}  // namespace irisk::tof
