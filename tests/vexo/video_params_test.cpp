// How the firmware reads the host's video parameters of an init command.

#include <gtest/gtest.h>

#include <vector>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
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
    Vexo vexo;
    vexo.host.Config();
    const Video video = MovingPattern(192, 128, 2);  // an I frame, then a P frame
    StreamSettings settings;
    settings.totalFrames = 2;
    settings.adjust = [c](VEXO_VIDEO_PARAMS& params) {
      params.bSecondBlockEnable = c.enable;
      params.bSecondBlockAux = c.aux;
    };
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    for (const std::vector<uint8_t>& picture : video.frames) {
      stream.Encode(picture);
    }
    stream.Finish();
    EXPECT_EQ(vexo.board.encoder.Get(reg::kSearchEngines[1].enable), c.expected)
        << "bytes " << int{c.enable} << ", " << int{c.aux};
  }
}

}  // namespace
}  // namespace sim
