// Board 172's rear wide module focusing on a picture in the real image: contrast focus, and phase
// detection alone, each move the lens through the actuator until the scene is sharp, and again
// when the scene moves. Judged by the lens plant's true position (the stream's lens_um) against the
// depth of field of the module's thin lens, not by anything the firmware reports.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/devices/lens/optics.h"
#include "sim/host/shell/shell.h"

namespace sim {
namespace {

/// A textured picture, grey blocks of 64, 8 and 1 pixels on top of one another: detail at every
/// scale, so that a focus measure sees the blur at every distance.
void WriteTexture(const std::string& path, int width, int height) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<double> value(static_cast<size_t>(width) * height, 0);
  for (const int size : {64, 8, 1}) {
    const int columns = (width + size - 1) / size, rows = (height + size - 1) / size;
    std::vector<double> blocks(static_cast<size_t>(columns) * rows);
    for (double& b : blocks) {
      b = uniform(random);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        value[static_cast<size_t>(y) * width + x] += blocks[(y / size) * columns + x / size] / 3;
      }
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (const double v : value) {
    const auto byte = static_cast<unsigned char>(std::lround(255 * (0.05 + 0.85 * v)));
    const unsigned char rgb[3] = {byte, byte, byte};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

struct FocusRow {
  unsigned frame;
  double metres;
  double lens_um;
};

std::vector<FocusRow> FocusRows(const ShellRun& run) {
  std::vector<FocusRow> rows;
  EXPECT_FALSE(run.lines.empty());
  EXPECT_THAT(run.lines.front(), testing::EndsWith(",start_us,distance_m,lens_um,blur_px"));
  for (size_t n = 1; n < run.lines.size(); ++n) {
    std::vector<std::string> fields;
    std::stringstream line(run.lines[n]);
    for (std::string field; std::getline(line, field, ',');) {
      fields.push_back(field);
    }
    if (fields.size() != 10 || fields[1].empty() || fields[7].empty()) {
      continue;  // a frame back without its metadata
    }
    rows.push_back({static_cast<unsigned>(std::stoul(fields[1])),
                    fields[7] == "far" ? ThinLens::kFar : std::stod(fields[7]),
                    std::stod(fields[8])});
  }
  return rows;
}

/// Over the sensor's frames `from` to `to` (not included) the scene stood `metres` away: the lens
/// left the depth of field somewhere in the span, and its last ten frames lie within it.
void JudgeSpan(const std::vector<FocusRow>& rows, double metres, unsigned from, unsigned to) {
  const ThinLens lens(ThinLens::kRearWide);
  bool outside = false;  // somewhere in the search, the scene was out of focus
  for (const FocusRow& row : rows) {
    if (row.frame < from || row.frame >= to) {
      continue;
    }
    EXPECT_EQ(row.metres, metres) << "frame " << row.frame;
    outside = outside || !lens.InFocus(metres, row.lens_um);
  }
  EXPECT_TRUE(outside) << "the lens never left the depth of field of " << metres << " m";
  const ThinLens::Range sharp = lens.FocusRange(metres);
  for (const FocusRow& row : rows) {
    if (row.frame + 10 >= to && row.frame < to) {
      EXPECT_TRUE(lens.InFocus(metres, row.lens_um))
          << "frame " << row.frame << ": the lens at " << row.lens_um << " um, sharp from "
          << sharp.lowest_um << " to " << sharp.highest_um;
    }
  }
}

/// The stream of 120 frames of a textured picture at `distances` (a scene change at frame 60),
/// with `focus` the host's way of focusing.
std::vector<FocusRow> FocusStream(const std::string& distances, const std::string& focus) {
  std::string pattern = ::testing::TempDir() + "irisk_focus_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string picture = directory + "/texture.ppm";
  WriteTexture(picture, 2112, 1588);
  const ShellRun run = RunFwsim("irisk stream --board 172 --sensor imx403 --frames 120 --scene " +
                                picture + " --distance " + distances + " --focus " + focus);
  std::remove(picture.c_str());
  std::remove(directory.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<FocusRow> rows = FocusRows(run);
  EXPECT_GE(rows.size(), 110u) << run.output;
  return rows;
}

// Half a metre away, then far from frame 60 on: the host asks for a focus once exposure holds and
// again when the scene moves. The lens ends each search within the depth of field of the scene's
// distance and stays there, having started outside it each time.
TEST(IriskFocusStream, ContrastFocusBringsTheLensWithinTheDepthOfFieldNearThenFar) {
  const std::vector<FocusRow> rows = FocusStream("0.5,60:far", "contrast");
  JudgeSpan(rows, 0.5, 0, 60);
  JudgeSpan(rows, ThinLens::kFar, 60, 120);
}

// The same by phase detection alone, no contrast search: 30 cm away, then far. Continuous focus
// steps the lens to where the focus pixels' phase says the scene is sharp, the host asking for a
// focus now once exposure holds and again when the scene moves.
TEST(IriskFocusStream, PhaseDetectionAloneBringsTheLensWithinTheDepthOfFieldNearThenFar) {
  const std::vector<FocusRow> rows = FocusStream("0.3,60:far", "phase");
  JudgeSpan(rows, 0.3, 0, 60);
  JudgeSpan(rows, ThinLens::kFar, 60, 120);
}

}  // namespace
}  // namespace sim
