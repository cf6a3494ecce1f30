// The host's `verbose` word: each bit prints one section of a stream's parameters in the log.

#include <gtest/gtest.h>

#include <vector>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"

namespace sim {
namespace {

using namespace vexo;

constexpr uint32_t kParameterSets = 0x2;
constexpr uint32_t kInitParameters = 0x10;
constexpr uint32_t kFrameStatistics = 0x80;

TEST(VexoDumps, TheVerboseWordChoosesTheSectionsThatAreLogged) {
  struct Case {
    bool hevc;
    uint32_t verbose;
    std::vector<const char*> logged;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {true,
       kParameterSets,
       // Of the three lines of each sub-layer, only the first names the record.
       {"----VEXO_VERBOSE_SPS_PPS----", "SPSparams.sps_max_dec_pic_buffering_minus1[0] 1",
        "sps_max_num_reorder_pics[0] 0", "used_by_curr_pic_lt_sps_flag[15] 0",
        "PPSParams.pps_cb_qp_offset[7] 0"},
       {"----VEXO_VERBOSE_INIT_PARAMS----", "SPSparams.sps_max_num_reorder_pics",
        "SPSparams.used_by_curr_pic_lt_sps_flag"}},
      // The HEVC init parameters end no line, so the parameter sets have to follow them here.
      {true,
       kInitParameters | kParameterSets,
       {"----VEXO_VERBOSE_INIT_PARAMS----ui32Width: 192ui32Height: 128",
        "pInVideoParams->split_mode 0, 0pInVideoParams->bEnableAdaptB: 0",
        "ultraFlatMbDeltaQP: -144----VEXO_VERBOSE_SPS_PPS----"},
       {}},
      {false,
       kInitParameters,
       {"----VEXO_VERBOSE_INIT_PARAMS----", "width: 192", "number of slices: "},
       {"----VEXO_VERBOSE_SPS_PPS----", "----VEXO_VERBOSE_BUFFERS----"}},
      {false,
       kInitParameters | kParameterSets,
       {"----VEXO_VERBOSE_INIT_PARAMS----", "----VEXO_VERBOSE_SPS_PPS----",
        "SPSparams.level_idc 40", "PPSParams.chroma_qp_index_offset[7] 0"},
       {}},
      {false, kFrameStatistics, {"SlicesSize[0] is ", "slices_per_frame is 1"}, {"----SPS----"}},
  };
  for (const Case& c : cases) {
    ConfiguredVexo vexo;
    StreamSettings settings;
    settings.hevc = c.hevc;
    settings.totalFrames = 1;
    settings.adjust = [&](VEXO_VIDEO_PARAMS& video) { video.verbose = c.verbose; };
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    stream.Encode(MovingPattern(192, 128, 1).frames[0]);
    stream.Finish();
    for (const char* text : c.logged) {
      EXPECT_TRUE(vexo.board.core.HasLogged(text)) << c.verbose << ": " << text;
    }
    for (const char* text : c.absent) {
      EXPECT_FALSE(vexo.board.core.HasLogged(text)) << c.verbose << ": " << text;
    }
  }
}

}  // namespace
}  // namespace sim
