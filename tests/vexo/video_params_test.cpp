// How the firmware reads the host's video parameters of an init command.

#include <gtest/gtest.h>

#include <vector>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/avc.h"
#include "vexo/registers/motion.h"

namespace sim {
namespace {

using namespace vexo;

// H.264 reads the switch of the second search engine as a 16-bit word, so the byte behind it
// turns it on too.
TEST(VexoVideoParams, H264TakesTheSecondSearchEngineFromTheByteBehindItsSwitch) {
  struct Case {
    uint8_t enable, aux;
    uint32_t expected;
  };
  for (const Case c : {Case{0, 0, 0}, Case{0, 1, 1}}) {
    ConfiguredVexo vexo;
    const Video video = MovingPattern(192, 128, 2);  // an I frame, then a P frame
    StreamSettings settings;
    settings.totalFrames = 2;
    settings.adjust = [c](VEXO_VIDEO_PARAMS& params) {
      params.bSecondBlockEnable = c.enable;
      params.bSecondBlockAux = c.aux;
    };
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    EncodeAll(stream, video);
    stream.Finish();
    EXPECT_EQ(vexo.board.encoder.Get(reg::kSearchEngines[1].enable), c.expected)
        << "bytes " << int{c.enable} << ", " << int{c.aux};
  }
}

// The slice names its picture parameter set by id; the pipe takes the chroma offsets of that id's
// place in the stream's list. The record has offsets for eight places, so the ninth has none.
TEST(VexoVideoParams, H264PipeTakesTheChromaOffsetsOfTheSlicesPictureParameterSet) {
  struct Case {
    uint32_t place;  // of id 0, which the slices name
    uint32_t cb, cr;
  };
  namespace picture = reg::avc::picture;
  for (const Case c : {Case{3, 2, 0x1D}, Case{8, 0, 0}}) {
    ConfiguredVexo vexo;
    const Video video = MovingPattern(192, 128, 1);
    StreamSettings settings;
    settings.totalFrames = 1;
    settings.adjust = [c](VEXO_VIDEO_PARAMS& params) {
      params.numPps = VEXO_MAX_NUMBER_OF_PPS;
      for (uint32_t i = 0; i < VEXO_MAX_NUMBER_OF_PPS; ++i) {
        params.ppsIdList[i] = i < c.place ? i + 1 : i == c.place ? 0 : i;
      }
    };
    settings.adjustAvcPps = [](H264_PICTURE_HEADER_PARAMS& pps) {
      for (uint32_t i = 0; i < std::size(pps.chroma_qp_index_offset); ++i) {
        pps.chroma_qp_index_offset[i] = i == 3 ? 2 : 5;
        pps.second_chroma_qp_index_offset[i] = i == 3 ? -3 : 6;
      }
    };
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    stream.Encode(video.frames[0]);
    stream.Finish();
    const uint32_t word = vexo.board.encoder.Get(picture::kPps);
    EXPECT_EQ(picture::kCbQpOffset.Get(word), c.cb) << "place " << c.place;
    EXPECT_EQ(picture::kCrQpOffset.Get(word), c.cr) << "place " << c.place;
  }
}

}  // namespace
}  // namespace sim
