// Model blobs that break the rules are refused whole at load; random damage to a good blob is
// either refused or runs without reaching outside its buffers (the sanitisers watch that).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "lumo/keyword/OrvakLumoVoiceTriggerEngineNuvrel.h"
#include "sim/host/lumo_keyword/tone_keyword.h"

namespace lumo {
namespace {

using namespace keyword;

// Size of the buffer that every Loader hands to its engine, and the limit that the oversized model
// exceeds by one byte.
constexpr uint32_t kBufferSize = 40960;

/// A blob with typed access to its parts, found through its own header.
struct Blob {
  std::vector<uint8_t> bytes;

  // Gives a reference into `bytes`, so writing through it damages the blob directly. The offset is
  // not checked: a test has to keep it inside the vector, and the reference ends if the vector is
  // resized.
  template <typename T>
  T& At(uint64_t offset) {
    return *reinterpret_cast<T*>(bytes.data() + offset);
  }
  sBlobHeader& header() { return At<sBlobHeader>(0); }
  sModelParameters& parameters() { return At<sModelParameters>(header().parametersOffset); }
  sFrontEndParameters& frontEnd() { return At<sFrontEndParameters>(header().frontEndOffset); }
  sNetworkHeader& network() { return At<sNetworkHeader>(header().networkOffset); }
  sLayerEntry& layer(uint32_t i) {
    // Rounds the text up to whole words as NdeNetwork::load does; 5 bytes of text move the table
    // by 8.
    const uint32_t table =
        header().networkOffset + sizeof(sNetworkHeader) + (network().textLength + 3) / 4 * 4;
    return At<sLayerEntry>(table + i * sizeof(sLayerEntry));
  }
  /// The state's record in decoder model `model`.
  sDecoderState& state(uint32_t model, uint32_t index) {
    // Skips the section's first word, then one whole model at a time: a 4-byte state count and 8
    // bytes per state. If model 0 has one state, model 1 starts 4 + 4 + 8 = 16 bytes into the
    // section and its state 2 lies at 16 + 4 + 16 = 36.
    uint64_t at = header().decoderOffset + 4;
    for (uint32_t m = 0; m < model; ++m) {
      at += 4 + 8ull * At<uint32_t>(at);
    }
    return At<sDecoderState>(at + 4 + 8ull * index);
  }
};

Blob ToneBlob() { return {sim::BuildKeywordBlob(sim::ToneKeyword::Model())}; }

// An engine together with the configuration buffer it works in, so a test can load and process in
// one line each.
class Loader {
 public:
  Loader() { engine_.SetConfigurationBuffer(buffer_.data(), buffer_.size()); }

  KalpStatus Load(const std::vector<uint8_t>& blob) {
    return engine_.Initialize(blob.data(), static_cast<uint32_t>(blob.size()));
  }
  // Feeds `count` samples of noise between -1000 and 999 and returns only the status, plus the
  // kind if asked for. The generator is seeded with the count, so equal counts always get equal
  // audio.
  KalpStatus Process(uint32_t count, int32_t* kind = nullptr) {
    std::vector<int16_t> audio(count);
    std::mt19937 random(count);
    for (int16_t& sample : audio) {
      sample = static_cast<int16_t>(random() % 2000) - 1000;
    }
    uint64_t time = 1000000, sampleTime = 16000, length = 0;
    int32_t ignored;
    uint32_t score;
    return engine_.Process(audio.data(), static_cast<int32_t>(count), &time, &sampleTime, &length,
                           kind != nullptr ? kind : &ignored, &score);
  }
  OrvakLumoVoiceTriggerEngineNuvrel& engine() { return engine_; }

 private:
  // Declared before the engine so that it is destroyed after it; the engine is given this memory
  // in the constructor.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBufferSize);
  OrvakLumoVoiceTriggerEngineNuvrel engine_;
};

TEST(LumoKeywordBlob, ShortBlobLeavesNoModel) {
  Loader loader;
  // A good model goes in first, so the checks below show that a refused load also drops the model
  // that was there.
  ASSERT_EQ(loader.Load(ToneBlob().bytes), KALP_ST_OK);
  EXPECT_EQ(loader.Load(std::vector<uint8_t>(47, 0)), KALP_ST_NO_RESOURCE);
  EXPECT_FALSE(loader.engine().hasModel());
  EXPECT_EQ(loader.Process(320), KALP_ST_BAD_STATE);
  EXPECT_EQ(loader.engine().Reset(), KALP_ST_BAD_STATE);
}

TEST(LumoKeywordBlob, BadHeaderMarksTheModelInvalidAndLaterCallsDoNothing) {
  Blob blob = ToneBlob();
  blob.header().version = 3;
  Loader loader;
  EXPECT_EQ(loader.Load(blob.bytes), KALP_ST_NO_RESOURCE);
  EXPECT_FALSE(loader.engine().hasModel());
  // Starts at a value other than 0, so the 0 expected below must have been written by Process.
  int32_t kind = -7;
  EXPECT_EQ(loader.Process(16000, &kind), KALP_ST_OK);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(loader.engine().Reset(), KALP_ST_OK);
  // A good model afterwards clears the flag.
  EXPECT_EQ(loader.Load(ToneBlob().bytes), KALP_ST_OK);
  EXPECT_TRUE(loader.engine().hasModel());
}

TEST(LumoKeywordBlob, ModelLargerThanTheBufferIsRefused) {
  Loader loader;
  std::vector<uint8_t> big(kBufferSize + 1);
  EXPECT_EQ(loader.Load(big), KALP_ST_NO_RESOURCE);
  // A null pointer or a zero length is a caller's mistake and has its own status, apart from that
  // of a refused model.
  EXPECT_EQ(loader.engine().Initialize(nullptr, 10), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(loader.engine().Initialize(big.data(), 0), KALP_ST_BAD_ARGUMENT);
}

// The first three break the header's own rules.
struct Fault {
  // Printed when an expectation fails, to tell which entry of the table it was.
  const char* what;
  std::function<void(Blob&)> damage;
};

// Each entry damages one field of an otherwise good blob. The test tells header faults by their
// position, so these three stay in front, and the 3 it compares with has to change if another one
// joins them. Some values are picked to reach one particular check: 60 layers is below the limit
// of 64 in NdeNetwork::load, so the table's end has to refuse it, not the layer cap.
const Fault kFaults[] = {
    {"network length wraps past the decoder",
     [](Blob& b) { b.header().networkLength = 0xFFFFFFF0; }},
    {"work area wraps past the end", [](Blob& b) { b.header().workLength = 0xFFFFFF00; }},
    {"work area longer than the blob", [](Blob& b) { b.header().workLength += 16; }},
    {"layer parameters start past the section",
     [](Blob& b) { b.layer(0).parameterOffset = 0x10000; }},
    {"layer parameters run past the section", [](Blob& b) { b.layer(0).parameterLength += 4000; }},
    {"layer parameters too short for its sizes", [](Blob& b) { b.layer(3).parameterLength -= 4; }},
    {"layer parameters off a word", [](Blob& b) { b.layer(1).parameterOffset += 2; }},
    {"last layer narrower than the network", [](Blob& b) { b.layer(4).outputSize = 3; }},
    {"softmax wider than its input", [](Blob& b) { b.layer(4).outputSize = 9; }},
    {"splice output not whole frames", [](Blob& b) { b.layer(1).outputSize = 64; }},
    {"network input not the feature size", [](Blob& b) { b.network().inputSize = 25; }},
    {"layer too wide for the stack", [](Blob& b) { b.layer(2).outputSize = 4000; }},
    {"no layers", [](Blob& b) { b.network().layers = 0; }},
    {"layer table past the section", [](Blob& b) { b.network().layers = 60; }},
    {"unknown layer type", [](Blob& b) { b.layer(4).type = 5; }},
    {"keyword model missing", [](Blob& b) { b.parameters().keywordModel = 2; }},
    {"filler model missing", [](Blob& b) { b.parameters().fillerModel = 7; }},
    {"state output past the network", [](Blob& b) { b.state(1, 2).outputIndex = 4; }},
    {"filler output past the network", [](Blob& b) { b.state(0, 0).outputIndex = 100; }},
    {"decoder states past the section",
     [](Blob& b) { b.At<uint32_t>(b.header().decoderOffset + 16) = 1000; }},
    {"secondary state past the keyword", [](Blob& b) { b.parameters().secondaryState = 5; }},
    {"normaliser window of 0",
     [](Blob& b) { b.parameters().normaliserEnabled = 1; }},  // the builder's window is 0
    {"frame of 10 ms", [](Blob& b) { b.frontEnd().windowLength = 100000.0f; }},
    {"frame of 40 ms", [](Blob& b) { b.frontEnd().windowLength = 400000.0f; }},
    {"no channels", [](Blob& b) { b.frontEnd().channels = 0; }},
    {"delta features", [](Blob& b) { b.frontEnd().deltaOrder = 1; }},
    {"reserved front-end byte set", [](Blob& b) { b.frontEnd().mustBeZero = 1; }},
    {"work area exhausted", [](Blob& b) { b.header().workLength = 2048; }},
};

TEST(LumoKeywordBlob, EachBrokenRuleIsRefusedAtLoad) {
  for (const Fault& fault : kFaults) {
    // Blob and loader are new for every fault, so neither earlier damage nor an invalid flag
    // carries over.
    Blob blob = ToneBlob();
    fault.damage(blob);
    Loader loader;
    EXPECT_EQ(loader.Load(blob.bytes), KALP_ST_NO_RESOURCE) << fault.what;
    EXPECT_FALSE(loader.engine().hasModel()) << fault.what;
    // Only a bad header leaves the invalid flag, under which processing does nothing.
    const bool header = &fault < kFaults + 3;
    EXPECT_EQ(loader.Process(320), header ? KALP_ST_OK : KALP_ST_BAD_STATE) << fault.what;
  }
}

// Damages a good blob at random, loads it and, if it is accepted, processes audio with it. Both
// outcomes are fine; a crash, another status or a sanitiser report is not.
TEST(LumoKeywordBlob, RandomDamageIsRefusedOrRunsSafely) {
  const Blob good = ToneBlob();
  // Leaves out the work area's length, so the changes fall on the header and the model's sections.
  const uint32_t sections = good.bytes.size() - sim::KeywordModel{}.work_length;
  // The fixed seed gives the same sequence on every run, so a failing trial number can be
  // reproduced.
  std::mt19937 random(12);
  // Edges as counts, sizes and offsets, then as floats: infinity, 2^31, 2^63 and -1.
  const uint32_t edges[] = {0,     1,          2,          3,          4,
                            15,    16,         255,        256,        257,
                            512,   0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0,
                            40960, 0x7F800000, 0x4F000000, 0x5F000000, 0xBF800000};
  int loaded = 0;
  // Shared by all trials, so each load also has to cope with the state that the previous model or
  // refusal left in the engine and its buffer.
  Loader loader;
  for (int trial = 0; trial < 4000; ++trial) {
    Blob blob = good;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      // Picks a whole word below `sections`, so a four-byte write stays inside the blob.
      const uint32_t at = random() % (sections / 4) * 4;
      switch (random() % 3) {
        case 0:
          // Flips a single bit in one of the word's four bytes.
          blob.bytes[at + random() % 4] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 1:
          blob.At<uint32_t>(at) = edges[random() % std::size(edges)];
          break;
        default:
          // Moves the word by -4 to +4 through unsigned wrapping: a draw of 1 gives 0xFFFFFFFD,
          // and adding that subtracts 3. A draw of 4 changes nothing.
          blob.At<uint32_t>(at) += static_cast<uint32_t>(random() % 9) - 4;
          break;
      }
    }
    const KalpStatus status = loader.Load(blob.bytes);
    ASSERT_TRUE(status == KALP_ST_OK || status == KALP_ST_NO_RESOURCE) << trial;
    if (status == KALP_ST_OK) {
      ++loaded;
      // An accepted model must also run: refusing the damage only at this point would fail the
      // trial.
      ASSERT_EQ(loader.Process(4000), KALP_ST_OK) << trial;
    }
  }
  // Most damage lands in weights and is legal; the rest must have been refused.
  EXPECT_GT(loaded, 100);
  // With the bound above, this keeps the test meaningful: if every blob were refused nothing would
  // be processed, and if every one loaded no refusal would have been tried.
  EXPECT_LT(loaded, 4000);
}

}  // namespace
}  // namespace lumo
