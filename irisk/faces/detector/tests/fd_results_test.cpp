// The engagement text, the result comparisons and the test-values file's parsing.

#include "irisk/faces/detector/fd_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace irisk {
namespace {

// The lowest set bit picks the text. 0x180 has bits 7 and 8 set and gives bit 7's "FaceFov", while
// 0x100 alone gives "3DObs". Bits from 9 up have no text of their own, so 0x200 and 0xFFFFFE00
// both read "N/A".
TEST(FdResults, EngagementTextNamesTheLowestBit) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "Success"},     {0x1, "NoFace"},  {0x30, "NoAttn"}, {0x40, "CamObs"},
      {0x180, "FaceFov"}, {0x100, "3DObs"}, {0x200, "N/A"},   {0xFFFFFE00u, "N/A"}};
  for (auto [status, text] : cases) {
    EXPECT_STREQ(qeltEngagementStatusStrRepFirstMatch(status), text) << status;
  }
}

TEST(FdResults, ComparisonsReportTheFirstDifference) {
  sCIspFwDetectorADResults a{}, b{};
  a.attentionScore = 0.5f;
  b = a;
  EXPECT_EQ(compareADResult(a, b, 0), 0);
  // Scores match within a tolerance: a gap of 0.0005 passes here, and the gap of 0.002 below is
  // reported.
  b.attentionScore = 0.5005f;
  EXPECT_EQ(compareADResult(a, b, 0), 0);
  b.attentionScore = 0.502f;
  EXPECT_EQ(compareADResult(a, b, 0), -2);
  // Starting again from a equal b keeps earlier changes out of the next check, so each code can
  // come only from the fields set after it.
  b = a;
  b.landmarks.points[6].v = 1.0f;
  b.occluded = 1;
  EXPECT_EQ(compareADResult(a, b, 0), -3);  // landmarks come before the occlusion flag
  b = a;
  b.occluded = 1;
  EXPECT_EQ(compareADResult(a, b, 0), -4);
  b = a;
  b.grid[143] = 0.01f;
  EXPECT_EQ(compareADResult(a, b, 0), -5);

  sCIspFwDetectorOdResults p{}, q{};
  q.score = 0.002f;
  EXPECT_EQ(compareODResult(p, q, 0), -2);
  // The score still differs from the check above, so -1 instead of -2 shows that the detection
  // flag is compared first.
  q.detected = 1;
  EXPECT_EQ(compareODResult(p, q, 0), -1);
}

int AD(const std::string& text, sCIspFwDetectorADResults* r) {
  return fwDetectorDummyADFromText(text.data(), static_cast<uint32_t>(text.size()), r);
}

// A section header is "//", one character, then the name.
TEST(FdResults, TestValuesFillTheAttentionResult) {
  sCIspFwDetectorADResults r{};
  r.glassesScore = 0.25f;
  EXPECT_EQ(AD("// ATTENTION\n0.75\n", &r), 1);
  // The text gives only the score; the reader derives the flag from it.
  EXPECT_EQ(r.attentive, 1);
  EXPECT_EQ(r.attentionScore, 0.75f);
  EXPECT_EQ(r.glasses, 0);
  EXPECT_EQ(r.glassesScore, 0.25f);  // untouched

  sCIspFwDetectorADResults all{};
  const std::string file =
      "// FD\r\n10 20 30 40 0.9\r\n\n// ignored section\n1 2 3\n// GLASS\n0.6\n// ANGLE\n1 2 3 4\n"
      "// LANDMARK\n1 2 1\n3 4 1\n5 6 1\n7 8 1\n9 10 1\n11 12 1\n13 14 0\n// OCCLUSION\n"
      "0.1 0.2 0.3 0.4\r\n";
  EXPECT_EQ(AD(file, &all), 1);
  EXPECT_EQ(all.glasses, 1);
  // Exact equality needs the reader to round 0.6 to the same float as the literal.
  EXPECT_EQ(all.glassesScore, 0.6f);
  EXPECT_EQ(all.angles[3], 4.0f);
  EXPECT_EQ(all.landmarks.points[6].x, 13.0f);
  EXPECT_EQ(all.landmarks.points[6].v, 0.0f);
  EXPECT_EQ(all.occlusion[3], 0.4f);  // "\r\n" reads as "\n"
  EXPECT_EQ(all.occluded, 1);
  EXPECT_EQ(all.attentive, 0);  // the FD section is not the attention result's

  sCIspFwDetectorFace face{};
  // The same text goes to the face reader, which takes the FD line as x, y, width, height and
  // score. The selected flag and orientation 1 are not in the text; the reader sets them.
  EXPECT_EQ(fwDetectorDummyFDFromText(file.data(), static_cast<uint32_t>(file.size()), &face), 1);
  EXPECT_EQ(face.x, 10.0f);
  EXPECT_EQ(face.height, 40.0f);
  EXPECT_EQ(face.score, 0.9f);
  EXPECT_EQ(face.selected, 1);
  EXPECT_EQ(face.orientation, 1u);
  EXPECT_EQ(AD("", &all), 1);  // no sections: nothing fails

  // The box is read as whole pixels, whatever the host wrote.
  const std::string wide = "// FD\n12.7 1e30 -1e30 nan 0.5\n";
  // 12.7 loses its fraction, 1e30 and -1e30 stop at the ends of the 32-bit integer range, and nan
  // becomes 0. The score keeps its fraction.
  EXPECT_EQ(fwDetectorDummyFDFromText(wide.data(), static_cast<uint32_t>(wide.size()), &face), 1);
  EXPECT_EQ(face.x, 12.0f);
  EXPECT_EQ(face.y, 2147483647.0f);
  EXPECT_EQ(face.width, -2147483648.0f);
  EXPECT_EQ(face.height, 0.0f);
  EXPECT_EQ(face.score, 0.5f);
}

TEST(FdResults, TestValuesRefuseWhatDoesNotParse) {
  struct Case {
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"0.5\n// ATTENTION\n0.75\n", "a value before the first section"},
      {"// ANGLE\n1 2 3\n", "too few numbers"},
      {"// LANDMARK\n1 2 1\n1 2 1\n", "fewer than seven points"},
      {"// ATTENTION\nhigh\n", "not a number"},
      {"// ATTENTION\n" + std::string(256, '1') + "\n", "a line of 256 characters"},
      {"// ANGLE\n" +
           [] {
             // Sixteen lines of 8 bytes make 128 bytes, far below the file limit, so the line
             // count alone is what gets refused.
             std::string lines;
             for (int i = 0; i < 16; ++i)
               lines += "1 2 3 4\n";
             return lines;
           }(),
       "a section of 16 lines"},
      {"// ATTENTION\n0.75\n" + std::string(1010, ' ') + "\n", "a file of 1024 bytes or more"},
  };
  for (const Case& c : cases) {
    sCIspFwDetectorADResults r{};
    EXPECT_EQ(AD(c.text, &r), 0) << c.why;
  }
  // A failing section stops the reading; the one before it keeps what it wrote.
  sCIspFwDetectorADResults r{};
  EXPECT_EQ(AD("// ATTENTION\n0.75\n// GLASS\n\n// ANGLE\n1\n", &r), 0);
  EXPECT_EQ(r.attentionScore, 0.75f);
  sCIspFwDetectorFace face{};
  // Length 16 ends the text just before its final newline.
  EXPECT_EQ(fwDetectorDummyFDFromText("// ANGLE\n1 2 3 4\n", 16, &face), 0);
}

}  // namespace
}  // namespace irisk
