// What the whole-image tests of a focusing module share: a textured picture, the rows of a
// focusing stream, and their judge, the lens plant's true position (the stream's lens_um) against
// the depth of field of the module's thin lens, not anything the firmware reports. The depth of
// field is the thin lens's: a 4.2 mm f/2.2 lens over 1.12 um pixels, sharp while the blur circle
// is at most 3.94 um (the sensor's diagonal / 1500).
#pragma once

#include <gmock/gmock.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/devices/lens/optics.h"
#include "sim/host/shell/shell.h"

namespace sim {

/// A textured picture, grey blocks of 64, 8 and 1 pixels on top of one another: detail at every
/// scale, so that a focus measure sees the blur at every distance.
inline void WriteTexture(const std::string& path, int width, int height) {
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

/// A focusing stream's row: the frame, the scene's distance and the lens's true position, and
/// every field of the row as it came.
struct FocusRow {
  unsigned frame;
  double metres;
  double lens_um;
  std::vector<std::string> fields;
};

/// The rows of a stream that has the focus columns after its first seven, whatever follows them.
inline std::vector<FocusRow> FocusRows(const ShellRun& run) {
  std::vector<FocusRow> rows;
  EXPECT_FALSE(run.lines.empty());
  EXPECT_THAT(run.lines.front(), testing::HasSubstr(",start_us,distance_m,lens_um,blur_px"));
  for (size_t n = 1; n < run.lines.size(); ++n) {
    std::vector<std::string> fields;
    std::stringstream line(run.lines[n]);
    for (std::string field; std::getline(line, field, ',');) {
      fields.push_back(field);
    }
    if (fields.size() < 10 || fields[1].empty() || fields[7].empty()) {
      continue;  // a frame back without its metadata
    }
    rows.push_back({static_cast<unsigned>(std::stoul(fields[1])),
                    fields[7] == "far" ? ThinLens::kFar : std::stod(fields[7]),
                    std::stod(fields[8]), fields});
  }
  return rows;
}

/// Over the sensor's frames `from` to `to` (not included) the scene stood `metres` away: the lens
/// left the depth of field somewhere in the span, and its last ten frames lie within it.
inline void JudgeSpan(const std::vector<FocusRow>& rows, double metres, unsigned from,
                      unsigned to) {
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

/// Board `board`'s IMX403 streaming 120 frames of a textured picture at `distances` (a scene change
/// at frame 60), with `focus` the host's way of focusing and `more` the stream's other options.
inline std::vector<FocusRow> FocusStream(uint32_t board, const std::string& distances,
                                         const std::string& focus, const std::string& more = "") {
  std::string pattern = ::testing::TempDir() + "irisk_focus_XXXXXX";
  const std::string directory = mkdtemp(pattern.data());
  const std::string picture = directory + "/texture.ppm";
  WriteTexture(picture, 2112, 1588);
  const ShellRun run = RunFwsim("irisk stream --board " + std::to_string(board) +
                                " --sensor imx403 --frames 120 --scene " + picture +
                                " --distance " + distances + " --focus " + focus + more);
  std::remove(picture.c_str());
  std::remove(directory.c_str());
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<FocusRow> rows = FocusRows(run);
  EXPECT_GE(rows.size(), 110u) << run.output;
  return rows;
}

}  // namespace sim
