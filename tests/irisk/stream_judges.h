// What the whole-image tests of a camera's stream share: the frames' rows as `fwsim irisk stream`
// gives them, and the judge of a flash capture, the light that the frames took by the strobe
// model's own record of its currents.
#pragma once

#include <gmock/gmock.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/host/shell/shell.h"

namespace sim {

/// What the stream's table gives of a frame that came back with its metadata.
struct FrameRow {
  unsigned frame;
  unsigned exposure;  // us
  unsigned gain;      // 8.8
  long long start;    // us
};
inline std::optional<FrameRow> FrameRowOf(const std::string& line) {
  unsigned channel = 0, frame = 0, exposure = 0, gain = 0;
  long long time = 0, start = 0;
  char sizes[64] = {};
  if (std::sscanf(line.c_str(), "%u,%u,%lld,%63[^,],%u,%u,%lld", &channel, &frame, &time, sizes,
                  &exposure, &gain, &start) != 7) {
    return std::nullopt;
  }
  return FrameRow{frame, exposure, gain, start};
}

/// The IMX403 of board `board`, whose module has a strobe, takes a flash capture: the host's flash
/// parameters start the capture filter's sequence, whose pre-flash and main flash run on the
/// module's LM3566, the main flash fired by the sensor's strobe output. The light reaches the
/// frames as the chip's log of its currents gives it: among the frames of one exposure and gain,
/// each takes the emission that fell within its rows' integration (flash_mas), and its preview is
/// the brighter the more it took, by as much as that emission adds to the scene's light (1 mA s
/// is the light of 1 ms of the illuminant at 1 m; the preview's tone curve passes a small rise on
/// at a share of it). The torch never carries more than the chip's 179.6 mA of its highest code
/// on an output. The main flash lands on the frame that the exposure filter planned for it: that
/// frame takes the most light of all, more than its unlit twins of the same exposure and gain by
/// what the emission adds, and comes out about as bright as the scene did before the flash.
inline void JudgeFlashCapture(uint32_t board) {
  std::string pattern = ::testing::TempDir() + "irisk_imx403_flash_XXXXXX";
  const std::string log = std::string(mkdtemp(pattern.data())) + "/log";
  constexpr int kFrames = 30;
  const ShellRun run = RunShell(FwsimProgram().string() + " irisk stream --board " +
                                std::to_string(board) + " --sensor imx403 --flash " + "--frames " +
                                std::to_string(kFrames) + " 2>" + log + " </dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), kFrames + 1u) << run.output;
  EXPECT_EQ(run.lines[0],
            "channel,frame,time_us,sizes,exposure_us,analog_gain,start_us,distance_m,lens_um,"
            "blur_px,flash_mas,luma");
  const ShellRun trace = RunShell("cat " + log);
  EXPECT_THAT(trace.output, testing::HasSubstr("CIC_CMD_DO_FLASH start at FLASH_IDLE"));

  struct Row {
    unsigned frame, exposure, gain;
    double flash, luma;
  };
  std::vector<Row> rows;
  for (size_t n = 1; n < run.lines.size(); ++n) {
    const std::string& line = run.lines[n];
    const std::optional<FrameRow> row = FrameRowOf(line);
    ASSERT_TRUE(row.has_value()) << line;
    double flash = 0, luma = 0;
    const size_t luma_at = line.rfind(',');
    const size_t flash_at = line.rfind(',', luma_at - 1);
    ASSERT_EQ(std::sscanf(line.c_str() + flash_at, ",%lf,%lf", &flash, &luma), 2) << line;
    rows.push_back({row->frame, row->exposure, row->gain, flash, luma});
  }
  // The request goes once frame 10 is back: no frame before it took any light of the strobe.
  const auto lit = std::ranges::find_if(rows, [](const Row& r) { return r.flash > 0; });
  ASSERT_NE(lit, rows.end()) << run.output;
  EXPECT_GT(lit->frame, 10u) << run.output;
  // The frame before the first lit one is the ambient of those that share its exposure and gain.
  ASSERT_NE(lit, rows.begin());
  const Row& ambient = *std::prev(lit);
  std::vector<Row> same;
  for (auto row = lit; row != rows.end(); ++row) {
    if (row->flash > 0 && row->exposure == ambient.exposure && row->gain == ambient.gain) {
      same.push_back(*row);
    }
  }
  ASSERT_GE(same.size(), 2u) << run.output;
  for (const Row& row : same) {
    const double added = row.flash * 1e-3 / (ambient.exposure * 1e-6);
    const double rise = row.luma / ambient.luma - 1;
    EXPECT_GT(rise, 0.3 * added) << "frame " << row.frame << "\n" << run.output;
    EXPECT_LT(rise, 1.05 * added) << "frame " << row.frame << "\n" << run.output;
  }
  std::ranges::sort(same, {}, &Row::flash);
  for (size_t n = 1; n < same.size(); ++n) {
    // Frames wholly within the pre-flash take the same light.
    if (same[n].flash > same[n - 1].flash * 1.001) {
      EXPECT_GT(same[n].luma, same[n - 1].luma) << "frame " << same[n].frame << " took more light";
    } else {
      EXPECT_NEAR(same[n].luma, same[n - 1].luma, 0.5) << "frame " << same[n].frame;
    }
  }
  // The main-flash frame, and the frames of its exposure and gain that the flash missed.
  const Row& main = *std::ranges::max_element(rows, {}, &Row::flash);
  EXPECT_GT(main.flash, 4 * same.back().flash) << "frame " << main.frame << "\n" << run.output;
  const Row* twin = nullptr;
  for (const Row& row : rows) {
    if (row.frame != main.frame && row.exposure == main.exposure && row.gain == main.gain &&
        row.flash < 0.01 * main.flash && (twin == nullptr || row.flash < twin->flash)) {
      twin = &row;
    }
  }
  ASSERT_NE(twin, nullptr) << "no unlit frame of the main flash's exposure\n" << run.output;
  const double added = main.flash * 1e-3 / (main.exposure * 1e-6);
  const double rise = main.luma / twin->luma - 1;
  EXPECT_GT(rise, 0.3 * added) << "frame " << main.frame << "\n" << run.output;
  EXPECT_LT(rise, 1.05 * added) << "frame " << main.frame << "\n" << run.output;
  EXPECT_GT(main.luma, 0.7 * ambient.luma) << "frame " << main.frame << "\n" << run.output;
  EXPECT_LT(main.luma, 1.3 * ambient.luma) << "frame " << main.frame << "\n" << run.output;
  // The chip's own record: the main flash fired, and the torch kept to its limit.
  const size_t at = trace.output.find("fwsim: strobe 0 (LM3566) peaks in mA, torch: ");
  ASSERT_NE(at, std::string::npos) << trace.output;
  double torch[2] = {}, flash[2] = {};
  int flashes = 0;
  ASSERT_EQ(std::sscanf(trace.output.c_str() + at,
                        "fwsim: strobe 0 (LM3566) peaks in mA, torch: %lf %lf, flash: %lf %lf; %d",
                        &torch[0], &torch[1], &flash[0], &flash[1], &flashes),
            5);
  EXPECT_GT(torch[0] + torch[1], 0) << "no pre-flash";
  EXPECT_LE(torch[0], 179.6);
  EXPECT_LE(torch[1], 179.6);
  EXPECT_GE(flashes, 1) << "no main flash";
  EXPECT_GT(flash[0] + flash[1], torch[0] + torch[1]);
  RunShell("rm -r " + log.substr(0, log.rfind('/')));
}

}  // namespace sim
