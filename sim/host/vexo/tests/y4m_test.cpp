// What the encoder's host takes as video, and what it refuses with one line.

#include "sim/host/vexo/y4m.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/core/error.h"

namespace sim {
namespace {

// Frame i is filled with the byte i + 1, so a test can tell from one byte which frame it got. With
// `frames` 0 the file ends after its header line.
std::vector<uint8_t> File(const std::string& header, size_t frames, size_t frameBytes) {
  std::string text = header + "\n";
  for (size_t i = 0; i < frames; ++i) {
    text += "FRAME\n" + std::string(frameBytes, static_cast<char>(i + 1));
  }
  return {text.begin(), text.end()};
}

TEST(Y4m, TakesEachFrameOfAnEvenSizeAndItsRate) {
  const Video video =
      ParseY4m(File("YUV4MPEG2 W192 H128 F25:1 Ip A1:1 C420jpeg", 3, 192 * 128 * 3 / 2), "in");
  // Each frame carries 192 * 128 * 3 / 2 = 36864 bytes, a full luma plane and two quarter-size
  // chroma planes.
  EXPECT_EQ(video.width, 192u);
  EXPECT_EQ(video.height, 128u);
  EXPECT_EQ(video.rateNumerator, 25u);
  ASSERT_EQ(video.frames.size(), 3u);
  // The third frame is filled with 3, so frames were neither skipped nor shifted by their FRAME
  // lines.
  EXPECT_EQ(video.frames[2].front(), 3);
}

TEST(Y4m, RefusesWhatTheEncoderCannotTake) {
  struct Case {
    std::string header;
    size_t frames;
    size_t frameBytes;
    const char* complaint;
  };
  // Most cases have far too few frame bytes as well, so they also pin that the header's complaint
  // comes before "cut short". 1922 and 190 are multiples of 2 and are refused all the same.
  const Case cases[] = {
      {"RIFF", 1, 10, "not a YUV4MPEG2 file"},
      {"YUV4MPEG2 W192", 1, 10, "no size"},
      {"YUV4MPEG2 W191 H128", 1, 191 * 128 * 3 / 2, "not an even size"},
      {"YUV4MPEG2 W1922 H1080", 1, 10, "not an even size"},
      {"YUV4MPEG2 W190 H128", 1, 10, "not an even size"},
      {"YUV4MPEG2 W192 H128 C444", 1, 10, "colour space"},
      {"YUV4MPEG2 W192 H128 C420p10", 1, 10, "colour space"},
      {"YUV4MPEG2 W192 H128 It", 1, 10, "progressive"},
      {"YUV4MPEG2 W192 H128 F30:0", 1, 10, "frame rate"},
      {"YUV4MPEG2 W192 H128", 1, 100, "cut short"},
      {"YUV4MPEG2 W192 H128", 0, 0, "no frames"},
  };
  for (const Case& c : cases) {
    try {
      ParseY4m(File(c.header, c.frames, c.frameBytes), "in.y4m");
      // Reached only when ParseY4m accepts the file, which is the failure here.
      ADD_FAILURE() << c.header;
    } catch (const Error& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(c.complaint), std::string::npos) << c.header << ": " << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
      EXPECT_TRUE(text.starts_with("in.y4m: ")) << text;
    }
  }
}

TEST(MovingPattern, MovesFromFrameToFrame) {
  const Video video = MovingPattern(192, 128, 3);
  ASSERT_EQ(video.frames.size(), 3u);
  EXPECT_EQ(video.frames[0].size(), video.FrameBytes());
  // Only neighbouring frames are compared; frames 0 and 2 may be equal.
  EXPECT_NE(video.frames[0], video.frames[1]);
  EXPECT_NE(video.frames[1], video.frames[2]);
}

}  // namespace
}  // namespace sim
