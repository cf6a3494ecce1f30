// The stand-in networks that irisk's filters call, run by tensa's image from the package that the
// host loads for irisk: each is described with the buffers, procedures and version that irisk
// expects, each call's outputs are what the host works out, and those outputs show what was placed
// in the scene.

#include "sim/host/tensa/stand_ins.h"

#include <gmock/gmock.h>

#include <cstring>

#include "sim/host/tensa/neural_client.h"
#include "sim/host/tensa/reference.h"
#include "sim/host/tensa/server_client.h"
#include "tensa/abi/server.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;
using Shared = TensaServerClient::Shared;

struct Expected {
  uint32_t id;
  uint32_t procedures;
  std::vector<std::pair<uint32_t, uint64_t>> buffers;  // kind, bytes, in descriptor order
};

const Expected kExpected[] = {
    {0, 1, {{0, 65536}, {1, 65536}}},
    {2, 1, {{0, 16384}, {1, 256}}},
    {3, 1, {{0, 16384}, {1, 8192}}},
    {8, 1, {{0, 16384}, {1, 16384}}},
    {9, 1, {{0, 608 * 448 * 4}, {1, 2150784}, {2, 65536}}},
    {10, 10, {{2, 65536}, {0, 163840}, {1, 163840}}},
    {11, 10, {{2, 65536}, {0, 163840}, {0, 655360}, {1, 10880}}},
    {12, 10, {{2, 65536}, {0, 655360}, {1, 104704}}},
    {13, 1, {{0, 608 * 448 * 4}, {1, 7168}, {2, 65536}}},
};

struct StandInRig : TensaRig {
  StandInRig() {
    const std::vector<uint8_t> package = WriteStandInPackage(networks);
    package_at = PlacePackage(chip, package);
    package_bytes = package.size();
  }
  uint16_t Load() { return PackageCommand(host, LOAD_MEVIK, package_at, package_bytes); }
  const TensaProgramBuilder& Program(uint32_t id) const {
    for (const StandInNetwork& network : networks) {
      if (network.builtin_id == id) {
        return network.program;
      }
    }
    ADD_FAILURE() << "no stand-in " << id;
    return networks.front().program;
  }
  std::vector<uint8_t> Bytes(const Shared& buffer, uint64_t size) {
    auto bytes = chip.host_memory().Bytes(buffer.address, size);
    return {bytes.begin(), bytes.end()};
  }

  std::vector<StandInNetwork> networks = BuildStandIns();
  uint64_t package_at = 0;
  uint64_t package_bytes = 0;
  TensaServerClient client{host};
};

TEST(TensaStandIns, EachIsDescribedWithIrisksBuffersProceduresAndVersionAndItsCallsRunAsWorkedOut) {
  StandInRig rig;
  ASSERT_EQ(rig.Load(), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  NeuralEngineClient irisk(rig.client);
  const uint32_t user = irisk.RegisterUser();
  uint32_t tag = 1;
  // One buffer of each kind for every call, as large as the largest descriptor of that kind: the
  // media bus maps only so many.
  const Shared by_kind[] = {rig.client.Share(stand_in::kDetectorInputBytes),
                            rig.client.Share(stand_in::kDetectorOutputBytes),
                            rig.client.Share(stand_in::kScratchBytes)};
  for (const Expected& expected : kExpected) {
    SCOPED_TRACE(testing::Message() << "program " << expected.id);
    ASSERT_TRUE(irisk.Describe(user, expected.id));
    const sTensaProgramDescription2& description = irisk.Description(expected.id);
    EXPECT_EQ(description.programVersion, NeuralEngineClient::RequiredVersion(expected.id));
    ASSERT_EQ(description.numProcedures, expected.procedures);
    for (uint32_t p = 0; p < expected.procedures; ++p) {
      const sTensaProcedureDescription& procedure = description.procedures[p];
      ASSERT_EQ(procedure.numIoBuffers, expected.buffers.size());
      for (size_t k = 0; k < expected.buffers.size(); ++k) {
        EXPECT_EQ(procedure.buffers[k].type, expected.buffers[k].first);
        EXPECT_EQ(procedure.buffers[k].size, expected.buffers[k].second);
      }
    }
    ASSERT_TRUE(irisk.Load(user, expected.id));

    // The inputs hold a pattern of the call's own and the outputs something that every stand-in
    // overwrites.
    for (uint32_t kind = 0; kind < 3; ++kind) {
      auto bytes = rig.chip.host_memory().Bytes(by_kind[kind].address, by_kind[kind].size);
      for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(kind == 0 ? i * 7 + expected.id : 0x5A);
      }
    }
    for (const uint32_t p : {0u, expected.procedures - 1}) {
      TensaBuffers buffers;
      const sTensaProcedureDescription& procedure = description.procedures[p];
      for (uint32_t k = 0; k < procedure.numIoBuffers; ++k) {
        const sCPemvoBufferDescriptor& io = procedure.buffers[k];
        buffers[io.bufferIndex] = rig.Bytes(by_kind[io.type], io.size);
      }
      const TensaBuffers worked = RunReference(rig.Program(expected.id), buffers, p);
      ASSERT_TRUE(irisk.Call(user, expected.id, static_cast<uint8_t>(p), tag, by_kind));
      ASSERT_TRUE(irisk.AwaitCompletion(user, tag, kSecond)) << "procedure " << p;
      ++tag;
      for (uint32_t k = 0; k < procedure.numIoBuffers; ++k) {
        const sCPemvoBufferDescriptor& io = procedure.buffers[k];
        if (io.type == kBufferOutput) {
          EXPECT_EQ(rig.Bytes(by_kind[io.type], io.size), worked.at(io.bufferIndex))
              << "procedure " << p;
        }
      }
    }
  }
  EXPECT_EQ(irisk.dropped(), 0u);
  EXPECT_EQ(irisk.lost(), 0u);
  EXPECT_EQ(rig.client.Close(), kStatusDone);
}

/// The output of a stand-in for `scene`, as the host works it out, with zeroed inputs.
std::vector<uint8_t> Output(uint32_t id, const StandInScene& scene) {
  const TensaProgramBuilder program = BuildStandIn(id, scene);
  const auto& generic =
      *reinterpret_cast<const sCPemvoCmdProgramGenericSection*>(program.generic.data());
  TensaBuffers buffers;
  uint32_t output = 0;
  for (uint32_t k = 0; k < generic.totalBufferNbr; ++k) {
    buffers[generic.buffers[k].bufferIndex].assign(generic.buffers[k].size, 0xEE);
    if (generic.buffers[k].type == kBufferOutput) {
      output = generic.buffers[k].bufferIndex;
    }
  }
  return RunReference(program, buffers).at(output);
}

TEST(TensaStandIns, TheDetectorsOutputsHoldTheFaceInItsCellAndEveryPooledParent) {
  StandInScene scene;
  scene.detections = {{.x = 13, .y = 9, .anchor = 0, .class_channel = 1, .class_logit = 90},
                      {.level = 1, .x = 2, .y = 3, .anchor = 4, .class_channel = 3}};
  const std::vector<uint8_t> out = Output(9, scene);
  const auto at = [&out](uint32_t offset) { return static_cast<int8_t>(out[offset]); };
  // Level 0's class output: 70 channels of 56 rows of 128 bytes; level 0's objectness maps of 10
  // channels, the full map on 76 columns, then pooled by 2 six times.
  constexpr uint32_t kClassAt = 901120,
                     kObjAt[7] = {1703936, 0, 32768, 81920, 98304, 114688, 131072};
  constexpr uint32_t kObjWidth[7] = {76, 38, 19, 10, 5, 3, 2};
  constexpr uint32_t kObjHeight[7] = {56, 28, 14, 7, 4, 2, 1};
  EXPECT_EQ(at(kClassAt + (0 * 7 + 1) * 56 * 128 + 9 * 128 + 13), 90);
  EXPECT_EQ(at(kClassAt + (0 * 7 + 0) * 56 * 128 + 9 * 128 + 13), -128);
  EXPECT_EQ(at(kClassAt + (0 * 7 + 1) * 56 * 128 + 9 * 128 + 14), -128);
  for (uint32_t m = 0; m < 7; ++m) {
    const uint32_t stride = (kObjWidth[m] + 63) / 64 * 64;
    SCOPED_TRACE(m);
    EXPECT_EQ(at(kObjAt[m] + (9 >> m) * stride + (13 >> m)), 127);
    EXPECT_EQ(at(kObjAt[m] + (1 * kObjHeight[m] + (9 >> m)) * stride + (13 >> m)), -128);
  }
  int lit = 0;
  for (uint32_t row = 0; row < 56; ++row) {
    for (uint32_t column = 0; column < 76; ++column) {
      lit += at(kObjAt[0] + row * 128 + column) != -128;
    }
  }
  EXPECT_EQ(lit, 1);
  // Level 1, anchor 4, class 3: class output of 70 channels of 28 rows of 64 bytes.
  EXPECT_EQ(at(573440 + (4 * 7 + 3) * 28 * 64 + 3 * 64 + 2), 100);
  EXPECT_EQ(at(573440 + (4 * 7 + 4) * 28 * 64 + 3 * 64 + 2), -128);
  // Box offsets and angle bins are 0 for a box at its anchor; what the detector never reads, the
  // scores of an anchor that nothing takes, is left as it was.
  EXPECT_EQ(at(1409024 + 9 * 128 + 13), 0);
  EXPECT_EQ(at(1785856), 0);
  EXPECT_EQ(out[kClassAt + (1 * 7 + 1) * 56 * 128 + 9 * 128 + 13], 0xEE);
}

TEST(TensaStandIns, ADetectionsShiftIsItsBoxOffsetInStepsOfTheAnchorsSize) {
  StandInScene scene;
  scene.detections = {{.x = 13, .y = 9, .shift_x = 2.5f, .shift_y = -4.0f}};
  const std::vector<uint8_t> out = Output(9, scene);
  // Level 0's offsets: four channels an anchor, each 56 rows of 128 bytes; a step is the level's
  // scale, 0.014962, of the anchor's 17.92 pixels.
  constexpr uint32_t kOffsetsAt = 1409024, kPlane = 56 * 128;
  const auto step = [&out](uint32_t channel) {
    return static_cast<int8_t>(out[kOffsetsAt + channel * kPlane + 9 * 128 + 13]);
  };
  EXPECT_EQ(step(0), 9);    // 2.5 / 0.26812
  EXPECT_EQ(step(1), -15);  // -4 / 0.26812
  EXPECT_EQ(step(2), 0);
  EXPECT_EQ(step(3), 0);
}

TEST(TensaStandIns, TheSaliencyMapIsBrightOverTheSalientBoxAlone) {
  StandInScene scene;
  scene.salient = {10, 5, 20, 3};
  const std::vector<uint8_t> out = Output(13, scene);
  for (uint32_t row = 0; row < 56; ++row) {
    for (uint32_t column = 0; column < 76; ++column) {
      const bool inside = row >= 5 && row < 8 && column >= 10 && column < 30;
      ASSERT_EQ(static_cast<int8_t>(out[row * 128 + column]), inside ? 127 : -128)
          << row << ", " << column;
    }
  }
}

TEST(TensaStandIns, EveryScoreMapPeaksWhereTheObjectMovedWithSymmetricNeighbours) {
  StandInScene scene;
  scene.peak_dx = 2;
  scene.peak_dy = -1;
  const std::vector<uint8_t> out = Output(11, scene);
  const auto half = [&out](uint32_t slot, uint32_t row, uint32_t column) {
    const uint32_t at = slot * 17 * 64 + row * 64 + 2 * column;
    return static_cast<uint16_t>(out[at] | out[at + 1] << 8);
  };
  for (uint32_t slot = 0; slot < 10; ++slot) {
    for (uint32_t row = 0; row < 17; ++row) {
      for (uint32_t column = 0; column < 17; ++column) {
        uint16_t want = 0;
        if (row == 7 && column == 10) {
          want = 0x3C00;  // 1.0
        } else if ((row == 7 && (column == 9 || column == 11)) ||
                   (column == 10 && (row == 6 || row == 8))) {
          want = 0x3800;  // 0.5
        }
        ASSERT_EQ(half(slot, row, column), want) << slot << ": " << row << ", " << column;
      }
    }
  }
}

TEST(TensaStandIns, TheLandmarkMapsPeakAtEachLandmarkAndCarryTheOcclusionValue) {
  StandInScene scene;
  scene.occlusion = 2.5f;
  const std::vector<uint8_t> out = Output(3, scene);
  const auto value = [&out](uint32_t row, uint32_t column, uint32_t channel) {
    float v;
    std::memcpy(&v, out.data() + 4 * (row * 128 + column * 8 + channel), 4);
    return v;
  };
  for (uint32_t k = 0; k < 7; ++k) {
    const auto [r, c] = scene.landmarks[k];
    EXPECT_EQ(value(r, c, k), 1.0f) << k;
    EXPECT_EQ(value(r, c + 1, k), 0.5f) << k;
    EXPECT_EQ(value(r - 1, c, k), 0.5f) << k;
    EXPECT_EQ(value(r + 1, c + 1, k), 0.0f) << k;
  }
  EXPECT_EQ(value(0, 0, 7), 2.5f);
  EXPECT_EQ(value(15, 15, 7), 2.5f);
}

TEST(TensaStandIns, EachFacesAttributeBlocksHoldTheChannelLogits) {
  StandInScene scene;
  scene.attributes[0] = {-20, 30};
  scene.attributes[6] = {1, 2, 3, 4};
  const std::vector<uint8_t> out = Output(12, scene);
  for (uint32_t face = 0; face < 10; ++face) {
    EXPECT_EQ(static_cast<int8_t>(out[81920 + face * 128]), -20);
    EXPECT_EQ(static_cast<int8_t>(out[81920 + face * 128 + 64]), 30);
    EXPECT_EQ(out[81920 + face * 128 + 1], 0);
    EXPECT_EQ(out[face * 256 + 192], 4);
  }
}

// The face stand-in lights the cells of the post-processing's grid whose centre is bright in its
// picture: feature 0 of cell (row, column) at byte 64 x row + column takes the pixel at
// (30 x column + 15, 32 x row + 16); everything else is 0.
TEST(TensaStandIns, FacesLightTheCellsWhoseCentreIsBrightAndObjectsPassTheirInputThrough) {
  const TensaProgramBuilder faces = BuildStandIn(0);
  TensaBuffers buffers;
  buffers[7].assign(65536, 3);
  for (uint32_t y = 100; y < 130; ++y) {  // a bright patch over the centre of cell (3, 2) alone
    for (uint32_t x = 60; x < 90; ++x) {
      buffers[7][y * 256 + x] = 250;
    }
  }
  buffers[8].assign(65536, 0xEE);
  const std::vector<uint8_t> features = RunReference(faces, buffers).at(8);
  for (uint32_t i = 0; i < features.size(); ++i) {
    const uint32_t row = i / 64, column = i % 64;
    const uint8_t expected = row < 8 && column < 7 ? (row == 3 && column == 2 ? 250 : 3) : 0;
    ASSERT_EQ(features[i], expected) << "byte " << i;
  }

  const TensaProgramBuilder objects = BuildStandIn(8);
  buffers[7].resize(16384);
  buffers[8].assign(16384, 0xEE);
  const std::vector<uint8_t> out = RunReference(objects, buffers).at(8);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2048, buffers[7].begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 2048, out.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace sim
