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
  uint16_t om;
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
    {5, 0, 761843, 738757, 0, 0, 19, false, {52, 1}},     // S0
    {6, 0, 187500, 175000, 0, 52, 209, false, {51, 1}},   // S1
    {6, 0, 187500, 175000, 0, 170, 209, false, {51, 1}},  // S2
    {5, 0, 187500, 175000, 0, 170, 209, false, {51, 1}},  // S3
    {6, 256, 86206, 79258, 2, 170, 19, true, {}},         // M0
    {6, 256, 86206, 79258, 2, 170, 19, true, {}},         // M1
    {6, 256, 86206, 79258, 2, 170, 19, true, {}},         // M2
    {6, 256, 86206, 79258, 2, 170, 19, true, {}},         // M3
};

// The compliance frame: one entry of multiplier 48 (40 ns a unit), 7.5 ms of an 8 ms period.
constexpr uint32_t kCompliancePeriod = 200000;
constexpr uint32_t kComplianceExposure = 187500;
constexpr uint8_t kComplianceMultiplier = 48;
constexpr uint16_t kComplianceIntensity = 141;
constexpr uint8_t kComplianceMaskMode = 3;
constexpr uint16_t kComplianceOm = 123;
constexpr uint8_t kSweepSecond = 70;  // the sweep template's second byte of the pair

void SetEntries(sCIspTofPriModulation* modulation, std::initializer_list<sEntry> entries) {
  uint8_t i = 0;
  for (const sEntry& entry : entries) {
    modulation->entries[i].multiplier = entry.multiplier;
    modulation->entries[i].count = entry.count;
    ++i;
  }
  modulation->entriesMinusOne = static_cast<uint8_t>(i - 1);
}

// Our stand-in for the sensor's scan patterns: a 12 x 12 grid of spots inside the sensor's
// address ranges (column c from x = 14 (c / 2), row r from y = 1 + 9r) and no closer than the
// sensor allows (14 apart in x between every other column, 9 in y between rows), moved by an
// offset. The scanned templates leave room for a raster scan's 17 steps right and 9 rows down.
constexpr uint8_t kGridColumns = 12;
constexpr uint8_t kGridStepX = 14;
constexpr uint8_t kGridStepY = 9;
constexpr uint8_t kGridBankX = 12;
constexpr uint8_t kGridBankY = 4;
constexpr uint8_t kGridScanX = 20;
constexpr uint8_t kGridScanY = 20;

void SpotGrid(sCIspTofBankSpCfg* spots, uint8_t dx, uint8_t dy) {
  for (uint32_t a = 0; a < kTofScanRows; ++a) {
    const uint32_t row = a / kGridColumns;
    const uint32_t column = a % kGridColumns;
    spots->spx[a] = static_cast<uint8_t>(kGridStepX * (column / 2) + dx);
    spots->spy[a] = static_cast<uint8_t>(1 + kGridStepY * row + dy);
  }
}

using Row = CTofSequencer::sComplianceRow;
constexpr uint16_t kKeep = CTofSequencer::kTemplateIntensity;

// Compliance exposures are given in 40 ns units (multiplier 48 at 1.2 GHz: 25000 are 1 ms); the
// modes of multiplier 47 count whole milliseconds of such units in its 39.17 ns ones.
constexpr uint32_t kUnitsPerMs = 25000;
constexpr double kMultiplier47UnitMs = 3.9166666e-5;
constexpr uint32_t kBlanking47 = 250000;

constexpr uint32_t Units47(uint32_t units) {
  return static_cast<uint32_t>(static_cast<double>(units / kUnitsPerMs) / kMultiplier47UnitMs);
}
static_assert(Units47(25000) == 25531 && Units47(25000 + kBlanking47) == 280851);

/// Frames 100 and 102 at (e0, p0), 101 and 103 at (e1, p1).
constexpr Row Pairs(uint32_t e0, uint32_t p0, uint32_t e1, uint32_t p1, uint16_t oneShotEnd) {
  return {{e0, e1, e0, e1}, {p0, p1, p0, p1}, {kKeep, kKeep, kKeep, kKeep}, 0, oneShotEnd};
}

constexpr Row Core47(uint32_t e) {
  const uint32_t exposure = Units47(e);
  const uint32_t period = Units47(e + kBlanking47);
  return {{exposure, exposure, exposure, exposure},
          {period, period, period, period},
          {170, 170, 170, 170},
          47,
          100};
}

constexpr Row kCoreRows[kComplianceRows] = {
    Pairs(25000, 150000, 25000, 150000, 101),
    Pairs(25000, 150000, 250000, 375000, 101),
    Pairs(25000, 150000, 1250000, 1375000, 101),
    Pairs(25000, 2525000, 25000, 2525000, 100),
    Pairs(250000, 2750000, 250000, 2750000, 100),
    {{2500000, 1750000, 2500000, 1750000},
     {3000000, 2000000, 3000000, 2000000},
     {141, 0, 141, 0},
     0,
     100},
    Core47(25000),
    Core47(250000),
    Core47(2500000),
    Core47(175000),
};

// The generation-6 filter's: the fourth frame of modes 0 to 11 is 25 000 units shorter in period,
// the third of the modes from 12 on 125 000 units (250 000 for the alternating-intensity modes).
constexpr Row QuilShort(uint32_t d) {
  return {{25000, d, 25000, d},
          {150000, d + 125000, 150000, d + 100000},
          {kKeep, kKeep, kKeep, kKeep},
          0,
          101};
}

constexpr uint32_t kQuilBlankingLong = 2500000;

constexpr Row QuilLong(uint32_t e) {
  const uint32_t b = kQuilBlankingLong;
  return {
      {e, e, e, e}, {e + b, e + b, e + b - 125000, e + b}, {kKeep, kKeep, kKeep, kKeep}, 0, 100};
}

constexpr Row Quil47(uint32_t e) {
  const uint32_t exposure = Units47(e);
  const uint32_t period = Units47(e + kBlanking47);
  return {{exposure, exposure, exposure, exposure},
          {period, period, Units47(e + kBlanking47 - 125000), period},
          {170, 170, 170, 170},
          47,
          100};
}

constexpr Row kQuilRows[kComplianceRows] = {
    QuilShort(25000),
    QuilShort(250000),
    QuilShort(1250000),
    QuilLong(25000),
    QuilLong(250000),
    {{2500000, 1750000, 2500000, 1750000},
     {3000000, 2000000, 2750000, 2000000},
     {141, 0, 141, 0},
     0,
     100},
    Quil47(25000),
    Quil47(250000),
    Quil47(2500000),
    Quil47(175000),
};

}  // namespace

const CTofSequencer::sComplianceRow* ComplianceRows(eComplianceTable table) {
  return table == kComplianceQuil ? kQuilRows : kCoreRows;
}

void FrameTemplate(eTemplate which, sCIspTofFrameConfig* out) {
  std::memset(out, 0, sizeof *out);
  const sTemplateRow& row = kTemplates[which];
  out->v = row.v;
  out->om = row.om;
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
    // Each bank's grid lies a little further along the rows and down the columns.
    const auto bank = static_cast<uint8_t>(which - kTemplateM0);
    SpotGrid(&out->bank.spCfg, static_cast<uint8_t>(kGridBankX * bank),
             static_cast<uint8_t>(kGridBankY * bank));
    out->bank.spCfg.bytePair[0] = bank;
    out->bank.spCfg.bytePair[1] = static_cast<uint8_t>(bank + 70);
  } else {
    SetEntries(&out->global.modulation, {row.entry});
    SpotGrid(&out->bank.spCfg, kGridScanX, kGridScanY);
  }
  if (which == kTemplateS3) {
    out->bank.spCfg.bytePair[1] = kSweepSecond;
  }
}

void ComplianceTemplate(CTofSequencer::sComplianceArea* out) {
  std::memset(out, 0, sizeof *out);
  sCIspTofFrameConfig& frame = out->frame;
  frame.v = 1;
  frame.om = kComplianceOm;
  frame.bank.periodCount = kCompliancePeriod;
  frame.bank.exposureCount = kComplianceExposure;
  frame.bank.maskMode[0] = frame.bank.maskMode[1] = kComplianceMaskMode;
  frame.global.intensity = kComplianceIntensity;
  SetEntries(&frame.global.modulation, {{kComplianceMultiplier, 1}});
  SpotGrid(&frame.bank.spCfg, kGridScanX, kGridScanY);
  out->mode = CTofSequencer::kComplianceOff;
}

}  // namespace irisk::tof
