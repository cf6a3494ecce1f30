// What the whole-image tests of a module's lens shading share: the table that each frame's engine
// job reads through the raw block's shading input, taken from host memory as the job starts, and
// its judge, the lens model's own fall-off: at each grid point, spread evenly over the frame from
// corner to corner, a colour's gain times that colour's transmission there is unity.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "irisk/regmap/bank_description.h"
#include "sim/devices/sensor/register_sensor.h"
#include "sim/host/irisk/module_shading.h"
#include "tests/irisk/fixtures.h"

namespace sim {

constexpr int32_t kShadingTableDma = 77;  // the raw block's shading unit reads its gains here

/// Where the bank holds a DMA channel's register set.
inline uint32_t DmaSetOf(int32_t dma) {
  for (const irisk::regmap::bank::Registers& set : irisk::regmap::bank::kRegisters) {
    if (set.dma == dma) {
      return set.start;
    }
  }
  ADD_FAILURE() << "no register set for DMA " << dma;
  return 0;
}

/// The shading unit's table as one frame's job had it: for every grid row a line of red and
/// green-on-red gains and a line of green-on-blue and blue gains, two 16-bit gains (8192 = 1) a
/// grid point, each line padded to 64 bytes.
struct ShadingTable {
  static constexpr uint32_t kColumns = kCalibrationColumns;  // the calibration's lines, over the
  static constexpr uint32_t kRows = kCalibrationRows;        // frame's crop
  static constexpr uint32_t kPitch = (kColumns * 4 + 63) / 64 * 64;
  static constexpr uint32_t kBytes = kRows * 2 * kPitch;

  std::vector<uint8_t> bytes;

  /// The gain of `colour` (the lens model's: 0 R, 1 Gr, 2 Gb, 3 B) at grid point (c, r).
  double Gain(unsigned colour, uint32_t c, uint32_t r) const {
    const size_t at = (r * 2 + colour / 2) * kPitch + c * 4 + (colour & 1) * 2;
    return (bytes[at] | bytes[at + 1] << 8) / 8192.0;
  }
};

/// From now on, the shading table of each job that `source` of `isp` starts goes into `jobs`
/// (none for a job whose shading input is off).
inline void RecordShadingTables(IspHardware& isp, unsigned source,
                                std::vector<std::optional<ShadingTable>>& jobs) {
  const uint32_t set = DmaSetOf(kShadingTableDma);
  isp.top_level.on_start = [&isp, &jobs, source, set, engine = isp.top_level.on_start](
                               unsigned started, uint32_t go) {
    engine(started, go);
    if (started != source) {
      return;
    }
    const RegisterBank& bank = isp.banks[isp.engine.bank(started)];
    std::optional<ShadingTable>& job = jobs.emplace_back();
    if ((bank.Peek(set) & 1) == 0) {
      return;
    }
    const std::span<uint8_t> bytes =
        isp.engine_port.HostMemory(bank.Peek(set + 16), ShadingTable::kBytes);
    if (!bytes.empty()) {
      job = ShadingTable{{bytes.begin(), bytes.end()}};
    }
  };
}

/// Every job read a table that undoes `lens` on a sensor of `width` x `height` within 2 %, its
/// centre unity and its corners lifted most for red and least for blue; the worst error.
inline double JudgeShadingTables(const std::vector<std::optional<ShadingTable>>& jobs,
                                 const LensFalloff& lens, uint32_t width, uint32_t height) {
  double worst = 0;
  for (size_t n = 0; n < jobs.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "job " << n);
    EXPECT_TRUE(jobs[n].has_value()) << "the job reads no shading table";
    if (!jobs[n].has_value()) {
      continue;
    }
    const ShadingTable& table = *jobs[n];
    for (unsigned colour = 0; colour < 4; ++colour) {
      for (uint32_t r = 0; r < ShadingTable::kRows; ++r) {
        for (uint32_t c = 0; c < ShadingTable::kColumns; ++c) {
          const double u = static_cast<double>(c) / (ShadingTable::kColumns - 1);
          const double v = static_cast<double>(r) / (ShadingTable::kRows - 1);
          const double error =
              table.Gain(colour, c, r) * lens.Transmission(colour, u, v, width, height) - 1;
          worst = std::max(worst, std::abs(error));
          EXPECT_NEAR(error, 0, 0.02) << "colour " << colour << " at " << c << ", " << r;
        }
      }
      EXPECT_NEAR(table.Gain(colour, 8, 6), 1.0, 0.01) << "the centre, colour " << colour;
    }
    EXPECT_GT(table.Gain(0, 0, 0), table.Gain(1, 0, 0)) << "red's corner above green's";
    EXPECT_GT(table.Gain(2, 0, 0), table.Gain(3, 0, 0)) << "green's above blue's";
  }
  return worst;
}

}  // namespace sim
