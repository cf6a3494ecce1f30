// The Bayer, noise and tone set-ups of a generation-12 channel, over real block drivers on a
// register shadow, with frames whose metadata the tests build. Each result is read back from the
// drivers and judged against the rule recomputed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/algo/wexa/wexa_backend_state.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"
#include "irisk/engine/blocks/CISPLSCDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"
#include "irisk/engine/blocks/colour/clr_registers.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/lensshading/lsc_output.h"
#include "irisk/lensshading/tests/lsc_block_model.h"
#include "irisk/lensshading/tests/lsc_fixture.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/services/overlay_records.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class CProbe : public CAlgoControlWexa {
 public:
  explicit CProbe(uint64_t channels = 1)
      : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, channels) {}
  vrm::CBufferPoolStatic* LtmAuxPool() { return ltmAuxPool_; }
  void MasterSet(bool known, uint32_t channel) {
    masterKnown_ = known ? 1 : 0;
    masterChannel_ = channel;
  }
  using CAlgoControlWexa::CCMSetup;
  using CAlgoControlWexa::ColorRangeSetup;
  using CAlgoControlWexa::ComputeSlaveStillLTMSizeGridInfo;
  using CAlgoControlWexa::CTFSetup;
  using CAlgoControlWexa::EnableComponent;
  using CAlgoControlWexa::FrameBegin;
  using CAlgoControlWexa::GOCSetup;
  using CAlgoControlWexa::LSCSetup;
  using CAlgoControlWexa::LTMSetup;
  using CAlgoControlWexa::MakeMotiontable;
  using CAlgoControlWexa::MBNRSetup;
  using CAlgoControlWexa::NFSetup;
  using CAlgoControlWexa::RNFSetup;
  using CAlgoControlWexa::ToneCurveSetup;
  using CAlgoControlWexa::WBGSetup;
};

class AlgoWexaBayer : public ::testing::Test {
 protected:
  // `board` is the board number that the environment reports; the tests run on channel 0 of
  // `channels`.
  explicit AlgoWexaBayer(uint32_t board = 0, uint64_t channels = 1)
      : rig_{{.channels = true, .platformId = board}} {
    CIspHWRegConfigWexa::Init(3, 3);
    shadow_ = std::make_unique<CIspHWRegConfigWexa>("Req", nullptr, 0, 0);
    const uint64_t sizes[1] = {kMetaDataBytes};
    const uint64_t alignments[1] = {64};
    metas_ = std::make_unique<vrm::CBufferPoolStatic>("Meta", nullptr, 2, 1, sizes, alignments);
    algo_ = std::make_unique<CProbe>(channels);
    image_ = shadow_.get();
    sAlgoControlWexaCh& w = *algo_->WexaChannelGet(0);
    w.regConfig = image_;
    wbg_ = std::make_unique<CISPGOCDrvWexa>("WBG", nullptr, blocks::SubBlockOf(*image_, 0x445B0));
    w.wbg = wbg_.get();
    meta_ = metas_->Get(vrm::kNoWait);
    std::memset(meta_->Data(), 0, kMetaDataBytes);
    std::memset(storage_, 0, sizeof(storage_));
    entry_ = reinterpret_cast<sEntry*>(storage_);
    entry_->bufferCount = 2;
    entry_->buffers[1] = meta_;
  }
  ~AlgoWexaBayer() override {
    noi_.reset();
    clr_.reset();
    if (meta_ != nullptr) {
      meta_->Release();
    }
    algo_.reset();
    metas_.reset();
    shadow_.reset();
    CIspHWRegConfigWexa::Destroy();
  }

  sMetaData& Meta() { return *meta_->Data<sMetaData>(); }
  // An exposure of `us` microseconds at unit gains, as the tone-mapping driver forms its product.
  void LtmExposure(uint32_t us) {
    Meta().ae.exposureTimeUs = us;
    Meta().tone.exposureGain[0] = 256;
    Meta().tone.exposureGain[1] = 256;
    Meta().tone.statsGain = 1.0f;
  }
  // The frame's host-metadata buffer, or none.
  void HostMetaSet(vrm::CBuffer* host) {
    entry_->bufferCount = host != nullptr ? 3 : 2;
    entry_->buffers[kRequestSlotParameters] = host;
  }
  sFrameExtraInfo& Extra() { return *static_cast<sFrameExtraInfo*>(entry_->Payload()); }
  sAlgoControlChDescr& D() { return *algo_->DescriptorGet(0); }
  sAlgoControlWexaCh& W() { return *algo_->WexaChannelGet(0); }
  void Begin() { algo_->FrameBegin(0, entry_); }
  struct sRawFilters;
  CISPNOIProcDrvWexa& Noi() {
    if (noi_ == nullptr) {
      noi_ = std::make_unique<CISPNOIProcDrvWexa>("Noi", nullptr, image_);
      W().noiProcDrv = noi_.get();
    }
    return *noi_;
  }
  CISPCLRProcDrvWexa& Clr() {
    if (clr_ == nullptr) {
      clr_ = std::make_unique<CISPCLRProcDrvWexa>("Clr", nullptr, image_);
      D().clrProcDrv = clr_.get();
    }
    return *clr_;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  std::unique_ptr<CIspHWRegConfigWexa> shadow_;
  std::unique_ptr<vrm::CBufferPoolStatic> metas_;
  std::unique_ptr<CProbe> algo_;
  CIspHWRegConfigWexa* image_ = nullptr;
  std::unique_ptr<CISPGOCDrvWexa> wbg_;
  std::unique_ptr<CISPNOIProcDrvWexa> noi_;
  std::unique_ptr<CISPCLRProcDrvWexa> clr_;
  vrm::CBuffer* meta_ = nullptr;
  alignas(16) uint8_t storage_[kEntryBytes];
  sEntry* entry_ = nullptr;
};

/// One zeroed record of the shading filter, in a pool of its own.
struct sShadingRecord {
  static constexpr uint64_t kSizes[1] = {sizeof(sLSCOutput)};
  static constexpr uint64_t kAlignments[1] = {64};
  vrm::CBufferPoolStatic pool{"Lsc", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  sLSCOutput* out = static_cast<sLSCOutput*>(std::memset(buffer->Data(), 0, sizeof(sLSCOutput)));
};

/// A host's metadata buffer with the sections asked for, laid out and cleared.
struct sHostSections {
  static constexpr uint64_t kSizes[1] = {16 * 1024};
  static constexpr uint64_t kAlignments[1] = {64};
  explicit sHostSections(std::initializer_list<std::pair<unsigned, uint32_t>> sections) {
    auto* header = buffer->Data<sCIspMetaDataShared>();
    std::memset(header, 0, kSizes[0]);
    uint32_t bytes[kHostMetaSections] = {};
    uint64_t present = 0;
    for (const auto& [section, size] : sections) {
      bytes[section] = size;
      present |= 1ull << section;
    }
    HostMetaLayOut(present, bytes, kSizes[0], header);
  }
  ~sHostSections() { buffer->Release(); }
  uint8_t* Section(unsigned section) {
    return buffer->Data<uint8_t>() + buffer->Data<sCIspMetaDataShared>()->sectionOffset[section];
  }
  vrm::CBufferPoolStatic pool{"Host", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
};

// The raw path's shading stage as the set-up programs it, call by call.
class CRecordingLsc : public CISPLSCDrv {
 public:
  CRecordingLsc() : CISPLSCDrv("LSC", nullptr, block) {}
  void Enable(bool on) override { enabled = on; }
  void ConfigFirstPix(eFEFirstPixelType type) override { firstPixel = static_cast<uint32_t>(type); }
  void RegionSet(uint16_t, uint16_t, uint16_t, uint16_t) override {}
  void RegionGet(sBTRect*) override {}
  void GridIntervalSet(uint32_t h, uint32_t v) override { interval[0] = h, interval[1] = v; }
  void GridAccessSet() override {}
  void GridOffsetSet(uint32_t h, uint32_t v) override { offset[0] = h, offset[1] = v; }
  void GridSpacingSet(uint16_t h, uint16_t v) override { spacing[0] = h, spacing[1] = v; }
  void LSCTableSet() override {}
  void ConfigPixelFormat() override {}
  uint32_t block[16] = {};
  bool enabled = false;
  uint32_t firstPixel = 99, interval[2] = {}, offset[2] = {}, spacing[2] = {};
};

// The shading filter's record reaches the raw path: its adjusted table's configuration places the
// grid at the frame's crop, and the flow reads that table out of the record.
TEST_F(AlgoWexaBayer, LensShadingTakesTheAdjustedTableOfTheShadingFiltersRecord) {
  CRecordingLsc lsc;
  W().lsc = &lsc;
  W().bayer.lscSwitch = 1;
  sShadingRecord shadingRecord;
  vrm::CBuffer* record = shadingRecord.buffer;
  sLSCOutput* out = shadingRecord.out;
  out->meta.baseConfig = {.enable = 1, .stepXMinus1 = 15, .stepYMinus1 = 15};
  out->meta.adjustedConfig = {.enable = 1,
                              .stepXMinus1 = 63,
                              .stepYMinus1 = 31,
                              .gridOffsetX = 8,
                              .gridOffsetY = 4,
                              .reserved = 0x00020003,
                              .tableColumns = 17,
                              .tableRows = 13,
                              .tablePitch = 128};
  entry_->bufferCount = kRequestSlotCaptureCompanion + 1;
  entry_->buffers[kRequestSlotCaptureCompanion] = record;
  Meta().algo.rawCrop = {.x = 120, .y = 60, .width = 1000, .height = 700};
  Meta().algo.inputRect = {.x = 8, .y = 4, .width = 1200, .height = 800};
  Meta().formatWord = uint64_t{2} << format_word::kFirstPixelShift;  // blue first
  Begin();
  algo_->LSCSetup(0, entry_);
  EXPECT_TRUE(lsc.enabled);
  EXPECT_EQ(W().bayer.lscApplied, 1);
  EXPECT_EQ(lsc.firstPixel, 2u);  // the sensor's phase, not the record's enable word
  const sLscGrid g = LscCellGrid(63, 31, 120 + 8 + 8, 60 + 4 + 4);
  EXPECT_EQ(lsc.interval[0], g.intervalX);
  EXPECT_EQ(lsc.interval[1], g.intervalY);
  EXPECT_EQ(lsc.offset[0], g.offsetX);
  EXPECT_EQ(lsc.offset[1], g.offsetY);
  EXPECT_EQ(lsc.spacing[0], 3u);
  EXPECT_EQ(lsc.spacing[1], 2u);
  EXPECT_EQ(W().bayer.lscTable, record);
  EXPECT_EQ(W().bayer.lscTableOffset, offsetof(sLSCOutput, meta.adjustedTable));
  // The table's input reads the record's table whole: 13 rows of two 128-byte lines, in the
  // table's 36,864-byte area.
  EXPECT_EQ(W().bayer.lscTableSize, 128u);
  EXPECT_EQ(W().bayer.lscTableLines, 26u);
  EXPECT_EQ(W().bayer.lscTableRoom, kLSBlockTableBytes);

  // A buffer too short for the record switches the stage off for the frame.
  vrm::CBuffer* meta = entry_->buffers[kRequestSlotMetadata];
  entry_->buffers[kRequestSlotCaptureCompanion] = meta;
  Begin();
  algo_->LSCSetup(0, entry_);
  EXPECT_FALSE(lsc.enabled);
  EXPECT_EQ(W().bayer.lscTable, nullptr);
  EXPECT_EQ(W().bayer.lscTableSize * W().bayer.lscTableLines, 0u);
  entry_->buffers[kRequestSlotCaptureCompanion] = nullptr;
  entry_->bufferCount = 2;
  record->Release();
  W().lsc = nullptr;
}

// The whole road of a vignetted flat field: the shading filter's engine makes the table from the
// host's calibration, the set-up programs the raw path's stage from the record and the frame's
// format word, and the stage, modelled from its register description, leaves every channel flat.
// It holds for each Bayer phase of the sensor: the calibration's channel k sits at the quad
// position that the phase gives it (bit 0 of the code mirrors columns, bit 1 rows), while the
// table keeps the red-first order of every record.
TEST_F(AlgoWexaBayer, AVignettedFlatFieldComesOutFlatThroughTheStageTheSetUpPrograms) {
  constexpr uint32_t kWidth = 1024;
  constexpr uint32_t kHeight = 768;
  constexpr uint16_t kStep = 32;
  const testing::Vignetting v;
  uint32_t block[16] = {1};  // the stage's sub-block, bypassed at reset
  CISPLSCDrvWexa lsc("LSC", nullptr, block);
  W().lsc = &lsc;
  W().bayer.lscSwitch = 1;
  Meta().algo.rawCrop = {.x = 0, .y = 0, .width = kWidth, .height = kHeight};
  Meta().algo.inputRect = {.x = 0, .y = 0, .width = kWidth, .height = kHeight};
  const sLSParamsCropped crop = testing::WholeFrame(kWidth, kHeight);

  struct Phase {
    uint32_t code;
    const char* name;
  };
  // Red first is the IMX248 of the usual boards, blue first the same sensor on board 37.
  for (const Phase phase :
       {Phase{0, "Gr first"}, Phase{1, "R first"}, Phase{2, "B first"}, Phase{3, "Gb first"}}) {
    SCOPED_TRACE(phase.name);
    const auto message = testing::CalibrationMessage(
        17, 13, kStep, kWidth, kHeight, [&](unsigned k, uint32_t c, uint32_t r) {
          const double x = 2.0 * kStep * c + ((k & 1) ^ (phase.code & 1));
          const double y = 2.0 * kStep * r + ((k >> 1) ^ (phase.code >> 1));
          return static_cast<uint16_t>(std::lround(8192.0 / v.At(k, x, y)));
        });
    auto calibration = std::make_unique<CLSCCalibration>();
    ASSERT_EQ(calibration->Set(message), kLSCAccepted);
    auto shading = std::make_unique<CLensShadingQuil>();
    shading->SetLSParamFullImage(calibration->Config(), false);
    sShadingRecord shadingRecord;
    vrm::CBuffer* record = shadingRecord.buffer;
    sLSCOutput* out = shadingRecord.out;
    shading->GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, 256, false,
                               &out->meta.baseProfile);
    shading->GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, 256, true,
                               &out->meta.adjustedProfile);
    shading->GetLSConfigsFromProfiles(&out->meta);
    ASSERT_EQ(out->meta.adjustedConfig.enable, 1u);  // the record is the same for every phase

    std::fill(block, block + 16, 0u);
    block[0] = 1;
    Meta().formatWord = uint64_t{phase.code} << format_word::kFirstPixelShift;
    entry_->bufferCount = kRequestSlotCaptureCompanion + 1;
    entry_->buffers[kRequestSlotCaptureCompanion] = record;
    Begin();
    ASSERT_EQ(algo_->LSCSetup(0, entry_), 0);
    ASSERT_EQ(W().bayer.lscTable, record);
    EXPECT_EQ(block[5], phase.code);  // the sensor's own phase, the whole word

    const uint8_t* table = record->Data<uint8_t>() + W().bayer.lscTableOffset;
    const testing::LscBlockModel model{block, table, out->meta.adjustedConfig.tablePitch,
                                       out->meta.adjustedProfile.columns,
                                       out->meta.adjustedProfile.rows};
    ASSERT_FALSE(model.Bypassed());
    std::vector<double> raw(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        raw[y * kWidth + x] = 1000.0 * v.At(((y & 1) * 2 + (x & 1)) ^ phase.code, x, y);
      }
    }
    const std::vector<double> flat = model.Apply(raw, kWidth, kHeight);
    double worst = 0;
    for (uint32_t i = 0; i < flat.size(); ++i) {
      worst = std::max(worst, std::abs(flat[i] / 1000.0 - 1.0));
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_LT(*std::min_element(raw.begin(), raw.end()), 450.0);  // a dark corner: work to do

    entry_->buffers[kRequestSlotCaptureCompanion] = nullptr;
    entry_->bufferCount = 2;
    record->Release();
  }
  W().lsc = nullptr;
}

// A still makes its own table from the host's calibration: the vignetted flat field comes out
// flat through the stage even though the shading filter's record holds no table. A flash still
// keeps of the calibrated fall-off what its pre-flash frames give: none after one frame (only the
// colour ratios are corrected), all of it after nine.
TEST_F(AlgoWexaBayer, AStillMakesItsOwnShadingTableFromTheHostsCalibration) {
  constexpr uint32_t kWidth = 1024;
  constexpr uint32_t kHeight = 768;
  constexpr uint16_t kStep = 32;
  const testing::Vignetting v;
  uint32_t block[16] = {1};
  CISPLSCDrvWexa lsc("LSC", nullptr, block);
  W().lsc = &lsc;
  W().bayer.lscSwitch = 1;
  Meta().algo.rawCrop = {.x = 0, .y = 0, .width = kWidth, .height = kHeight};
  Meta().algo.inputRect = {.x = 0, .y = 0, .width = kWidth, .height = kHeight};
  Meta().formatWord = uint64_t{1} << format_word::kFirstPixelShift;  // red first
  const auto message = testing::CalibrationMessage(
      17, 13, kStep, kWidth, kHeight, [&](unsigned k, uint32_t c, uint32_t r) {
        const double x = 2.0 * kStep * c + ((k & 1) ^ 1);
        const double y = 2.0 * kStep * r + (k >> 1);
        return static_cast<uint16_t>(std::lround(8192.0 / v.At(k, x, y)));
      });
  CLSCCalibration calibration;
  ASSERT_EQ(calibration.Set(message), kLSCAccepted);
  CLensShadingQuil shading;
  CAdaptiveLS2 adaptive;
  shading.SetLSParamFullImage(calibration.Config(), false);
  D().lensShading = &shading;
  D().adaptiveLS = &adaptive;
  D().params.lsFullImageCfg = calibration.Config();
  const sLSParamsCropped crop = testing::WholeFrame(kWidth, kHeight);
  std::memcpy(D().params.lsCropped, &crop, sizeof crop);
  D().params.lsCroppedValid = 1;
  sShadingRecord shadingRecord;  // zeroed: no table of its own
  entry_->bufferCount = kRequestSlotCaptureCompanion + 1;
  entry_->buffers[kRequestSlotCaptureCompanion] = shadingRecord.buffer;
  Extra().flowKind = kAlgoControlFlowStill;

  const struct {
    const char* name;
    uint8_t flash;
    uint16_t flashFrames;
    bool flat;
  } cases[] = {{"no flash", 0, 0, true},
               {"flash, one frame", 1, 1, false},
               {"flash, nine frames", 1, 9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Meta().flashFrame = c.flash;
    Meta().flash.frameCount = c.flashFrames;
    std::fill(block, block + 16, 0u);
    block[0] = 1;
    Begin();
    ASSERT_EQ(algo_->LSCSetup(0, entry_), 0);
    vrm::CBuffer* table = W().bayer.lscTable;
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table, shadingRecord.buffer);
    EXPECT_EQ(W().bayer.lscTableOffset, 0u);
    EXPECT_EQ(W().bayer.lscTableSize, LSBlockTablePitch(17));
    EXPECT_EQ(W().bayer.lscTableLines, 26u);
    const testing::LscBlockModel model{block, table->Data<uint8_t>(), LSBlockTablePitch(17), 17,
                                       13};
    ASSERT_FALSE(model.Bypassed());
    std::vector<double> raw(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        raw[y * kWidth + x] = 1000.0 * v.At(((y & 1) * 2 + (x & 1)) ^ 1, x, y);
      }
    }
    const std::vector<double> flat = model.Apply(raw, kWidth, kHeight);
    double worst = 0;
    for (const double value : flat) {
      worst = std::max(worst, std::abs(value / 1000.0 - 1.0));
    }
    if (c.flat) {
      EXPECT_LT(worst, 0.01);
    } else {
      EXPECT_GT(worst, 0.3);
    }
  }
  entry_->buffers[kRequestSlotCaptureCompanion] = nullptr;
  entry_->bufferCount = 2;
  shadingRecord.buffer->Release();
  D().lensShading = nullptr;
  D().adaptiveLS = nullptr;
  D().params.lsFullImageCfg = nullptr;
  W().lsc = nullptr;
}

TEST_F(AlgoWexaBayer, WhiteBalanceGainsAndShiftFromEachSource) {
  uint32_t* block = blocks::SubBlockOf(*image_, 0x445B0);
  struct Case {
    uint32_t mode;
    uint16_t gains[4];  // R, Gr, Gb, B of the source
    uint32_t lsc;       // the second lens-shading gain word
    uint8_t shift;
  };
  const Case cases[] = {
      {0, {65535, 4096, 4096, 9000}, 8192, 0},   // largest 65535: no halving
      {0, {32768, 4096, 4096, 9000}, 16384, 1},  // 65536: one halving
      {2, {7000, 4096, 4096, 5000}, 8192, 0},    // the host's manual gains
      {1, {1, 1, 1, 1}, 8192, 0},                // the last gains, those of the case before
  };
  uint16_t last[4] = {};
  for (const Case& c : cases) {
    D().params.paramManual.mode[0] = c.mode;
    std::copy(c.gains, c.gains + 4, c.mode == 2 ? D().params.paramManual.wbGain[0] : Meta().wbGain);
    Meta().calValue[1] = c.lsc;
    Begin();
    ASSERT_EQ(algo_->WBGSetup(0, entry_), 0);
    const uint16_t* source = c.mode == 1 ? last : c.gains;
    // The block's channels 0 to 3 take Gr, R, B and Gb.
    const unsigned from[4] = {1, 0, 3, 2};
    uint16_t programmed[4];
    wbg_->GainGet(programmed);
    for (unsigned ch = 0; ch < 4; ++ch) {
      const uint64_t scaled = (uint64_t{c.lsc} * source[from[ch]]) >> 13;
      EXPECT_EQ(programmed[ch], scaled >> c.shift) << "mode " << c.mode << " channel " << ch;
      EXPECT_EQ((block[5 + ch] >> 20) & 7, c.shift) << "mode " << c.mode;
    }
    if (c.mode != 1) {
      std::copy(source, source + 4, last);
    }
  }
}

TEST_F(AlgoWexaBayer, OnlyTheBayerModeWordBypassesTheColours) {
  // A frame that came through memory carries input mode 1 in its format word; it is white
  // balanced like any other. Only the Bayer mode word's bits 8-11 equal to 1 pass the colours
  // through at unity gain with the pipeline's pedestal added back.
  struct Case {
    uint64_t formatWord;
    uint32_t bayerModeWord;
    bool bypass;
  };
  const Case cases[] = {
      {uint64_t{1} << format_word::kInputModeShift, 0, false},  // a memory frame of the front
      {0, 0x100, true},
      {uint64_t{1} << format_word::kInputModeShift, 0x1100, true},
      {0, 0x200, false},
  };
  for (const Case& c : cases) {
    Meta().formatWord = c.formatWord;
    Meta().bayerModeWord = c.bayerModeWord;
    const uint16_t gains[4] = {9000, 4096, 4096, 4096};  // R, Gr, Gb, B
    std::copy(gains, gains + 4, Meta().wbGain);
    Meta().calValue[1] = 8192;
    D().params.paramManual.mode[0] = 0;
    Begin();
    ASSERT_EQ(algo_->WBGSetup(0, entry_), 0);
    uint16_t programmed[4];
    wbg_->GainGet(programmed);
    // The block's channel 1 takes R.
    EXPECT_EQ(programmed[1], c.bypass ? 4096 : 9000) << "mode word " << c.bayerModeWord;
    EXPECT_EQ(programmed[0], 4096);
    uint32_t low = 0;
    uint32_t high = 0;
    wbg_->ClipsGet(eColorChannel{1}, low, high);
    EXPECT_EQ(high, c.bypass ? 0xFFFFu : 57087u) << "mode word " << c.bayerModeWord;
  }
}

TEST_F(AlgoWexaBayer, ColourMatrixOfEachSourceMode) {
  Noi();
  const int16_t fromExposure[9] = {4096, -100, 20, 0, 4096, 0, -7, 0, 4096};
  const int16_t manual[9] = {3000, 1, 2, 3, -3000, 5, 6, 7, 3001};
  std::memcpy(Meta().ae.ccm, fromExposure, sizeof(fromExposure));
  std::memcpy(D().params.paramManual.ccm, manual, sizeof(manual));
  auto programmed = [&] {
    int16_t c[9];
    noi_->CSCCoefficientsGet(eCNoiClrProcComponent{7}, c);
    return std::vector<int16_t>(c, c + 9);
  };
  D().params.paramManual.mode[1] = 0;
  Begin();
  algo_->CCMSetup(0, entry_);
  EXPECT_EQ(programmed(), std::vector<int16_t>(fromExposure, fromExposure + 9));
  D().params.paramManual.mode[1] = 2;
  algo_->CCMSetup(0, entry_);
  EXPECT_EQ(programmed(), std::vector<int16_t>(manual, manual + 9));
  // Mode 1 repeats the last matrix, here the manual one, whatever the frame carries.
  D().params.paramManual.mode[1] = 1;
  Meta().ae.ccm[0] = 1;
  algo_->CCMSetup(0, entry_);
  EXPECT_EQ(programmed(), std::vector<int16_t>(manual, manual + 9));
}

TEST_F(AlgoWexaBayer, ACaptureFrameKeepsOnlyTheFirstRowAndTheNextFrameGetsAllBack) {
  Clr();
  const int16_t matrix[9] = {1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333};
  std::memcpy(D().params.cscCfg[0].coefficients, matrix, sizeof(matrix));
  const std::vector<int16_t> all(matrix, matrix + 9);
  std::vector<int16_t> firstRow(matrix, matrix + 3);
  firstRow.resize(9, 0);
  // The same setting on every frame; only the capture-kind word changes.
  struct Case {
    uint32_t captureKind;
    const std::vector<int16_t>* expected;
  };
  // An ordinary frame (kind 1), as the capture core marks every frame of a stream, is not a
  // capture frame.
  const Case cases[] = {{0, &all}, {6, &firstRow}, {6, &firstRow}, {0, &all},
                        {1, &all}, {2, &firstRow}, {1, &all}};
  for (const Case& c : cases) {
    Meta().flash.aePhase = c.captureKind;
    Begin();
    ASSERT_EQ(algo_->ColorRangeSetup(0, entry_), 0);
    int16_t programmed[9];
    clr_->CSCCoefficientsGet(programmed);
    EXPECT_EQ(std::vector<int16_t>(programmed, programmed + 9), *c.expected)
        << "capture kind " << c.captureKind;
  }
}

TEST_F(AlgoWexaBayer, LtmLumaCoefficientsFollowTheExposureAgainstTheReference) {
  Clr();
  struct Case {
    uint32_t exposure;  // microseconds, with unit gains
    double yScale;      // reference / current
  };
  // The first frame with an exposure is the reference.
  const Case cases[] = {{10000, 1.0}, {5000, 2.0}, {3000, 10000.0 / 3000.0}, {20000, 0.5}};
  for (const Case& c : cases) {
    LtmExposure(c.exposure);
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    int n = 1;
    while (std::ldexp(1.0, n) < c.yScale) {
      ++n;
    }
    const uint32_t coefficient =
        static_cast<uint32_t>(std::floor(c.yScale * std::ldexp(1.0, 15 - n)));
    int16_t avg[3];
    uint16_t max[3];
    clr_->LTMCoeffAvgYGet(avg);
    clr_->LTMCoeffMaxYGet(max);
    EXPECT_EQ(max[0], coefficient) << c.exposure;
    EXPECT_EQ(max[2], coefficient) << c.exposure;
    // BT.709's weights to three places: 0.213, 0.715, 0.072.
    EXPECT_NEAR(avg[0], 0.213 * coefficient, 1.0) << c.exposure;
    EXPECT_NEAR(avg[1], 0.715 * coefficient, 1.0) << c.exposure;
    EXPECT_NEAR(avg[2], 0.072 * coefficient, 1.0) << c.exposure;
  }
  const sWexaLtmState& l = W().bayer.ltm;
  EXPECT_EQ(l.combinedScale, 4096);
  EXPECT_EQ(l.secondStageGain, 256);
}

TEST_F(AlgoWexaBayer, LtmWithoutAnExposureStoresNoReference) {
  Clr();
  Meta().ae.exposureTimeUs = 0;  // the first frame, before any exposure
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(W().bayer.ltm.referenceSet, 0);
  uint16_t max[3];
  clr_->LTMCoeffMaxYGet(max);
  EXPECT_EQ(max[0], 16384);  // yScale 1
  LtmExposure(8000);
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_EQ(W().bayer.ltm.referenceSet, 1);
  clr_->LTMCoeffMaxYGet(max);
  EXPECT_EQ(max[0], 16384);
}

TEST_F(AlgoWexaBayer, LtmStatisticsWithoutAnExposureFollowTheSwitchAndScaleByTheExposure) {
  Clr();
  D().params.hithSwitchA = 1;
  Meta().ae.exposureTimeUs = 0;
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(W().dma[bayer_dma::kHith], 0);  // no exposure, the switch off: nothing gathered
  W().bayer.ltm.statsSwitch = 1;
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(W().dma[bayer_dma::kHith], 1);

  // A frame at a quarter of the reference exposure: yScale 4, and without the static colour
  // table the global histogram's luma scale is 256 / 4.
  W().bayer.ltm.statsSwitch = 0;
  LtmExposure(8000);
  Begin();
  algo_->LTMSetup(0, entry_);
  Meta().ae.exposureTimeUs = 2000;
  Begin();
  algo_->LTMSetup(0, entry_);
  const uint32_t expected[4] = {256, 256, 256, 64};
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_EQ(blocks::RegRead(*image_, clr::kGlobalHistScales + 4 * k), expected[k]) << k;
  }
}

// The host's switch of the local histogram is the statistics request's own, so frames that gather
// statistics keep it as the host left it.
TEST_F(AlgoWexaBayer, TheHistogramSwitchesHoldOverFrames) {
  // Component 40 is the local histogram, which the global one follows; 41 is the global one
  // alone.
  Clr();
  W().bayer.ltm.statsSwitch = 1;
  D().params.hithSwitchB = 1;
  for (const int id : {40, 41}) {
    for (const bool on : {false, true}) {
      algo_->EnableComponent(0, id, on);
      for (int frame = 0; frame < 2; ++frame) {
        Begin();
        ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
        const bool local = W().dma[bayer_dma::kLocalHist] != 0;
        const bool global = (blocks::RegRead(*image_, clr::kGlobalHist) & 1u) != 0;
        EXPECT_EQ(local, id == 40 ? on : true) << id << " " << on << " frame " << frame;
        EXPECT_EQ(global, on) << id << " " << on << " frame " << frame;
      }
    }
  }
}

TEST_F(AlgoWexaBayer, HithSizeCountsTheGridsBlocksWhateverTheirSize) {
  Clr();
  D().params.hithSwitchA = 1;
  W().bayer.ltm.statsSwitch = 1;
  D().params.thumbEn[0] = 1;
  D().params.thumbEn[2] = 1;
  // The grid command's block size of a 4032 x 3024 frame: 472 x 464 pixels, 8 x 6 blocks.
  D().params.ltmGridSize[0] = 472;
  D().params.ltmGridSize[1] = 464;
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(W().bayer.ltm.hithSize, 2u * 8 * 6);
}

TEST_F(AlgoWexaBayer, GlobalToneGainIsTheSecondStageTimesSixteen) {
  Clr();
  W().bayer.ltm.secondStageGain = 4093;
  Begin();
  ASSERT_EQ(algo_->GOCSetup(0, entry_), 0);
  uint32_t gains[3];
  clr_->GOC1GainsGet(gains);
  EXPECT_EQ(gains[0], 65488u);
  EXPECT_EQ(gains[2], 65488u);
}

TEST_F(AlgoWexaBayer, TheToneCurveIsWrittenOnceForIdenticalFrames) {
  Clr().GammaBypass(false);
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    D().params.gammaTable[i] = static_cast<uint16_t>(i * 255);
  }
  Begin();
  ASSERT_EQ(algo_->ToneCurveSetup(0, entry_), 0);
  uint16_t table[kCurveEntries];
  clr_->GammaMemAccess(table, 0, 0, kCurveEntries, false);
  EXPECT_EQ(table[10], 2550);
  // A second identical frame leaves the table alone: an edit to the image shows it.
  table[10] = 7;
  clr_->GammaMemAccess(table, 0, 0, kCurveEntries, true);
  algo_->ToneCurveSetup(0, entry_);
  clr_->GammaMemAccess(table, 0, 0, kCurveEntries, false);
  EXPECT_EQ(table[10], 7);
  // A new curve from the host is written.
  D().toneCurveUpdated = 1;
  algo_->ToneCurveSetup(0, entry_);
  clr_->GammaMemAccess(table, 0, 0, kCurveEntries, false);
  EXPECT_EQ(table[10], 2550);
}

TEST_F(AlgoWexaBayer, ThrottledFramesKeepTheLastCaptureFramesCurve) {
  Clr().GammaBypass(false);
  W().backEnd.throttledStats = 1;
  auto programmed = [&](uint16_t step) {
    for (unsigned i = 0; i < kCurveEntries; ++i) {
      D().params.gammaTable[i] = static_cast<uint16_t>(i * step);
    }
    Begin();
    EXPECT_EQ(algo_->ToneCurveSetup(0, entry_), 0);
    uint16_t table[kCurveEntries];
    clr_->GammaMemAccess(table, 0, 0, kCurveEntries, false);
    return table[10];
  };
  // Before any capture frame a frame keeps its own curve, not an empty one.
  EXPECT_EQ(programmed(100), 1000);
  // A capture frame's curve is kept, and the frames after it take it instead of their own.
  Meta().backEnd.captureMark = 1;
  EXPECT_EQ(programmed(200), 2000);
  Meta().backEnd.captureMark = 0;
  EXPECT_EQ(programmed(50), 2000);
  // The host's override curve still wins.
  D().params.paramManual.mode[2] = 2;
  std::fill(std::begin(D().params.paramManual.gtc), std::end(D().params.paramManual.gtc), 9);
  EXPECT_EQ(programmed(50), 9);
  // Without throttled statistics every frame takes its own curve again.
  D().params.paramManual.mode[2] = 0;
  W().backEnd.throttledStats = 0;
  D().toneCurveUpdated = 1;
  EXPECT_EQ(programmed(50), 500);
}

TEST_F(AlgoWexaBayer, AForcedFrameGetsTheSquareRootCurve) {
  Clr().GammaBypass(false);
  D().tuning.sqrtToneCurve = 1;  // the frame's square-root switch
  Begin();
  ASSERT_EQ(algo_->ToneCurveSetup(0, entry_), 0);
  uint16_t table[kCurveEntries];
  clr_->GammaMemAccess(table, 0, 0, kCurveEntries, false);
  const uint16_t head[5] = {0, 4096, 5793, 7094, 8192};
  EXPECT_EQ(std::vector<uint16_t>(table, table + 5), std::vector<uint16_t>(head, head + 5));
  EXPECT_EQ(table[64], 32768);  // 65535 / 2 = 32767.5, rounded up
  EXPECT_EQ(table[256], 65535);
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    EXPECT_EQ(table[i], std::lround(65535.0 * std::sqrt(i / 256.0))) << i;
  }
}

TEST_F(AlgoWexaBayer, AnOwnParametersFrameTakesTheSquareRootCurveOnlyForItsPatterns) {
  Clr().GammaBypass(false);
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    D().params.gammaTable[i] = static_cast<uint16_t>(i * 100);
  }
  D().tuning.sqrtToneCurve = 1;
  D().sqrtToneCurveEn = 1;
  struct {
    uint8_t pattern;
    uint8_t channelSwitch;
    uint16_t entry4;
  } cases[] = {
      {6, 1, 8192}, {1, 1, 8192}, {2, 1, 400}, {15, 1, 400}, {6, 0, 400},
  };
  for (const auto& c : cases) {
    D().sqrtToneCurveEn = c.channelSwitch;
    Meta().ae.bracketMode = c.pattern;
    Extra().flowKind = kAlgoControlFlowOwnParameters;
    Begin();
    ASSERT_EQ(algo_->ToneCurveSetup(0, entry_), 0);
    uint16_t table[kCurveEntries];
    clr_->GammaMemAccess(table, 0, 0, kCurveEntries, false);
    EXPECT_EQ(table[4], c.entry4) << int{c.pattern} << " " << int{c.channelSwitch};
  }
}

TEST_F(AlgoWexaBayer, AReplayedFrameWritesTheChannelsCurveBufferForItsEntries) {
  Clr().GammaBypass(false);
  for (unsigned i = 0; i < kCurveEntries; ++i) {
    D().params.gammaTable[i] = 3;
  }
  // A buffer of 100 entries: only those are written, the rest of the table stays as it was.
  static constexpr uint64_t kSizes[1] = {100 * sizeof(uint16_t)};
  static constexpr uint64_t kAlignments[1] = {64};
  vrm::CBufferPoolStatic pool{"Tc", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  uint16_t* curve = buffer->Data<uint16_t>();
  for (unsigned i = 0; i < 100; ++i) {
    curve[i] = static_cast<uint16_t>(1000 + i);
  }
  uint16_t before[kCurveEntries];
  std::fill(std::begin(before), std::end(before), uint16_t{77});
  clr_->GammaMemAccess(before, 0, 0, kCurveEntries, true);
  D().toneCurveBuf = buffer;
  Meta().frameKind = kMetaFrameKindReprocess;
  Begin();
  ASSERT_EQ(algo_->ToneCurveSetup(0, entry_), 0);
  uint16_t table[kCurveEntries];
  clr_->GammaMemAccess(table, 0, 0, kCurveEntries, false);
  EXPECT_EQ(table[0], 1000);
  EXPECT_EQ(table[99], 1099);
  EXPECT_EQ(table[100], 77);  // neither the channel's own curve nor zeros
  EXPECT_EQ(W().bayer.toneCurveProgrammed, 1);
  D().toneCurveBuf = nullptr;
  buffer->Release();
}

TEST_F(AlgoWexaBayer, NoiseFilterTablesComeFromTheFramesNoiseModelAndArea) {
  // A sensor whose noise the model knows, and the frame's gains, noise values and white balance.
  CNoiseModel model("NoiseModel", nullptr, 6);
  const sSensorNoiseModel sensor = {{7, 49152, 19661, 81920}};
  model.SensorNoiseModelSet(2, 0x248, &sensor, 0, false);
  CTuningParamService tuning("Tuning", nullptr);
  CSensorTuningParam params("Params", nullptr);
  tuning.DefaultTuningParamRegister(&params);
  CNoiseModel::instance = &model;
  CTuningParamService::instance = &tuning;
  Noi();
  sMetaData& m = Meta();
  m.tuningId = 0x248;
  m.frameGainA = 512;
  m.frameGainB = 300;
  m.frameGainC = 999;
  m.statsGen12.noiseModelInput[0] = 7;
  m.statsGen12.noiseModelInput[1] = 256;
  m.modeValue = 3;
  m.flashFrame = 1;
  const uint16_t wb[4] = {400, 256, 256, 300};
  std::copy(wb, wb + 4, m.wbGain);
  // A 1920 x 1080 frame of a 3840 x 2160 sensor: a quarter of the area, 256 in 1/1024.
  m.exposure.imageWidth = 1920;
  m.exposure.imageHeight = 1080;
  m.statsGen12.rawWidth = 3840;
  m.statsGen12.rawHeight = 2160;
  // The level is the lux-adaptive knob, held here; the chroma level is the host's.
  D().params.nfKnob = 100;
  D().analysis.luxLevelHold = 1;
  D().analysis.luxKnob = 100;
  D().params.cnfKnob = 90;
  Begin();
  ASSERT_EQ(algo_->NFSetup(0, entry_), 0);
  const std::vector<uint16_t> luma(noi_->YNoiseLut(), noi_->YNoiseLut() + 33);
  const std::vector<uint8_t> strength(noi_->NFStrength(), noi_->NFStrength() + 5);
  EXPECT_GT(luma[32], 0);

  // The same tables from the noise driver given the frame's values in the order the block takes
  // them: sensor, pass, levels, gainA, third gain, gainB, noise, flash, extra gain, mode value,
  // second noise, area, multi-scale switch, white balance and the BT.601 matrix.
  CISPNOIProcDrvWexa judge("Judge", nullptr, image_);
  static constexpr int16_t kYcc[9] = {1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333};
  const sBTRGGB16 gains = {400, 256, 256, 300};
  judge.NFProcess(0x248, false, 100, 90, 512, 999, 300, 7, true, false, 3, 256, 256, false, &gains,
                  kYcc);
  EXPECT_EQ(luma, std::vector<uint16_t>(judge.YNoiseLut(), judge.YNoiseLut() + 33));
  EXPECT_EQ(strength, std::vector<uint8_t>(judge.NFStrength(), judge.NFStrength() + 5));
  for (uint32_t j = 0; j < 17; ++j) {
    for (uint32_t k = 0; k < 17; ++k) {
      EXPECT_EQ(noi_->CbNoiseLut()[j][k], judge.CbNoiseLut()[j][k]);
    }
  }
  // A raw frame of the host's own takes the same area from the raw size in its frame
  // description, the geometry section of these set-ups; the other values it lacks are the
  // frame's.
  {
    sHostSections host({{kHostMetaInput, sizeof(sCIspMetaDataSharedInput)},
                        {kHostMetaGeometry, sizeof(sCIspMetaDataSharedGeometry)}});
    auto* input = reinterpret_cast<sCIspMetaDataSharedInput*>(host.Section(kHostMetaInput));
    input->rawWidth = 3840;
    input->rawHeight = 2160;
    HostMetaSet(host.buffer);
    m.frameKind = kMetaFrameKindReprocess;
    Begin();
    ASSERT_EQ(algo_->NFSetup(0, entry_), 0);
    EXPECT_EQ(luma, std::vector<uint16_t>(noi_->YNoiseLut(), noi_->YNoiseLut() + 33));
    m.frameKind = 0;
    HostMetaSet(nullptr);
  }
  // The next frame, not due by the decimation service's absence, keeps the tables.
  m.frameCount = 1;
  m.frameGainA = 2048;
  D().prevStillFrame = 0;
  Begin();
  algo_->NFSetup(0, entry_);
  EXPECT_EQ(luma, std::vector<uint16_t>(noi_->YNoiseLut(), noi_->YNoiseLut() + 33));
  CNoiseModel::instance = nullptr;
  CTuningParamService::instance = nullptr;
}

TEST_F(AlgoWexaBayer, RawNoiseFilterTakesTheNoiseModelKeysThatTheOtherRawTablesRead) {
  // The HRD and MBNR tables ask the noise model with the frame's binning flag and its noise-model
  // flag (flag A or B) in the places of the request where the RNF puts its flags A and B; the
  // RNF must be given the same fields, as well as the noise parameter, selector and level. The
  // control's own mode value, flash, extra-gain and second noise values, set to something else,
  // must not take their place.
  CNoiseModel model("NoiseModel", nullptr, 6);
  const sSensorNoiseModel sensor = {{7, 49152, 19661, 81920}};
  model.SensorNoiseModelSet(2, 0x248, &sensor, 0, false);
  CNoiseModel::instance = &model;
  CISPRawProcDrvWexa raw("Raw", nullptr, image_);
  D().rawProcDrv = &raw;
  D().params.rnfEn = 1;
  D().params.rnfKnob = 100;
  sMetaData& m = Meta();
  m.tuningId = 0x248;
  m.frameGainA = 700;  // between two of the model's table gains
  m.frameGainB = 300;
  m.statsGen12.noiseModelInput[0] = 256;
  m.statsGen12.noiseModelInput[1] = 7;
  m.modeValue = 9;
  m.flashFrame = 0;
  m.algo.extraGainFlag = 0;
  m.algo.noiseModelValue1 = 999;
  m.algo.noiseModelValue4 = 256;  // an axis scale of 1, at which the model heeds both keys
  m.algo.noiseSelector = 3;
  const uint16_t wb[4] = {400, 256, 256, 300};
  std::copy(wb, wb + 4, m.wbGain);

  CIspHWRegConfigWexa judgeImage("Judge", nullptr, 0, 0);
  CISPRawProcDrvWexa judge("Judge", nullptr, &judgeImage);
  const uint16_t wbRgb[3] = {400, 256, 300};
  const struct {
    uint8_t binning[2], flagA, flagB;
    bool binned, noiseModelFlag;
  } kCases[] = {
      {{0, 0}, 0, 0, false, false}, {{1, 0}, 0, 0, true, false}, {{0, 2}, 0, 0, true, false},
      {{0, 0}, 1, 0, false, true},  {{0, 0}, 0, 1, false, true}, {{1, 1}, 1, 1, true, true},
  };
  std::set<std::vector<uint32_t>> distinct;
  for (const auto& c : kCases) {
    m.algo.binning[0] = c.binning[0];
    m.algo.binning[1] = c.binning[1];
    m.algo.noiseModelFlagA = c.flagA;
    m.algo.noiseModelFlagB = c.flagB;
    Begin();
    ASSERT_EQ(algo_->RNFSetup(0, entry_), 0);
    // A preview frame: the level 100 x 1.2. The driver takes the noise-model flag before the
    // binning flag.
    judge.RNFProcess(0x248, false, 120, 0, 700, 300, D().tuning.secondGain, 256, 0, wbRgb, 0, 256,
                     c.noiseModelFlag, c.binned, 3, false, false, 0, false, false);
    for (uint32_t ch = 0; ch < 4; ++ch) {
      const std::vector<uint32_t> expected(judge.RNFThresholds(ch), judge.RNFThresholds(ch) + 33);
      EXPECT_GT(expected[32], 0u) << ch;
      EXPECT_EQ(std::vector<uint32_t>(raw.RNFThresholds(ch), raw.RNFThresholds(ch) + 33), expected)
          << "binning " << int{c.binning[0]} << int{c.binning[1]} << " flags " << int{c.flagA}
          << int{c.flagB} << " channel " << ch;
    }
    distinct.insert(std::vector<uint32_t>(raw.RNFThresholds(0), raw.RNFThresholds(0) + 33));
  }
  // The model's tables, which the noise-model flag selects, take no digital gain of their own, so
  // the binning flag counts only without it: three answers, which tell the cases apart.
  EXPECT_EQ(distinct.size(), 3u);
  D().rawProcDrv = nullptr;
  CNoiseModel::instance = nullptr;
}

TEST_F(AlgoWexaBayer, AStillPassBypassesTheTemporalFilterAndLeavesItsMotionTable) {
  Noi().CTFBypass(false);
  W().bayer.motionTableLoaded = 0;
  W().bayer.motionTable[5] = 1234;
  for (uint8_t kind : {uint8_t{kAlgoControlFlowStill}, uint8_t{kAlgoControlFlowOwnParameters}}) {
    Extra().flowKind = kind;
    Begin();
    ASSERT_EQ(algo_->CTFSetup(0, entry_), 0);
    EXPECT_TRUE(noi_->IsCTFBypass()) << int{kind};
    EXPECT_EQ(W().bayer.ctfState & 2, 2) << int{kind};
    EXPECT_EQ(W().bayer.motionTableLoaded, 0);
    EXPECT_EQ(W().bayer.motionTable[5], 1234);
  }
}

// A raw frame that the host has processed itself says so in its frame description, the geometry
// section of these set-ups; with its raw section's switch the temporal filter is then bypassed.
TEST_F(AlgoWexaBayer, AHostProcessedFrameBypassesTheTemporalFilterByItsFrameDescription) {
  Noi();
  D().tfDisabled = 0;  // the host's temporal-filter switch on
  sHostSections host({{kHostMetaInput, sizeof(sCIspMetaDataSharedInput)},
                      {kHostMetaGeometry, sizeof(sCIspMetaDataSharedGeometry)},
                      {kWexaRawSection, kHostMetaSectionBytes[kWexaRawSection]}});
  HostMetaSet(host.buffer);
  Meta().frameKind = kMetaFrameKindReprocess;
  const struct {
    uint8_t described, elsewhere, rawSwitch;
    bool bypass;
  } kCases[] = {{1, 0, 1, true}, {0, 1, 1, false}, {1, 1, 0, false}};
  for (const auto& c : kCases) {
    host.Section(kHostMetaInput)[kWexaHostProcessedByte] = c.described;
    host.Section(kHostMetaGeometry)[kWexaHostProcessedByte] = c.elsewhere;
    host.Section(kWexaRawSection)[69] = c.rawSwitch;
    Begin();
    ASSERT_EQ(algo_->CTFSetup(0, entry_), 0);
    EXPECT_EQ((W().bayer.ctfState & 2) != 0, c.bypass)
        << int{c.described} << int{c.elsewhere} << int{c.rawSwitch};
  }
  HostMetaSet(nullptr);
}

// A raw frame of the host's own brings its motion thresholds in its exposure section, beside
// (not in place of) its exposure and gains.
TEST_F(AlgoWexaBayer, AHostFramesMotionThresholdsComeFromItsExposureSection) {
  Noi();
  D().tfDisabled = 0;
  sHostSections host({{kWexaExposureSection, sizeof(sCIspMetaDataSharedAE)}});
  auto* ae = reinterpret_cast<sCIspMetaDataSharedAE*>(host.Section(kWexaExposureSection));
  ae->exposureTimeUs = 33000;
  ae->analogGain = 512;
  ae->totalDigitalGain = 300;
  ae->motionThresholds[0] = 1.5f;
  ae->motionThresholds[1] = 2.5f;
  HostMetaSet(host.buffer);
  Meta().frameKind = kMetaFrameKindReprocess;
  Begin();
  ASSERT_EQ(algo_->CTFSetup(0, entry_), 0);
  EXPECT_EQ(W().bayer.lastThresholds[0], 1.5f);
  EXPECT_EQ(W().bayer.lastThresholds[1], 2.5f);
  HostMetaSet(nullptr);
}

TEST_F(AlgoWexaBayer, MotionCurvesTakeTheirAmplitudesFromTuningFloats23To27) {
  struct CTuning : CSensorTuningParam {
    CTuning() : CSensorTuningParam("Params", nullptr) {
      for (unsigned k = 0; k < kMotionCurves; ++k) {
        table.t[23 + k] = 0.125f * static_cast<float>(k + 1);
      }
    }
    const sCTFTuningParam* CTFTuningParamGet() override { return &table; }
    sCTFTuningParam table = {};
  };
  CTuning params;
  CTuningParamService tuning("Tuning", nullptr);
  tuning.TuningParamRegister(0, &params);
  CTuningParamService::instance = &tuning;
  Meta().channel = 0;
  float sigmas[kMotionCurves] = {1, 1, 1, 1, 1};
  uint16_t table[kMotionTableEntries] = {};
  EXPECT_EQ(algo_->MakeMotiontable(table, kMotionTableEntries, &Meta(), 0.0f, sigmas), 0.0f);
  CTuningParamService::instance = nullptr;
  // With a step of 0 every entry of curve k is its amplitude x 0.8 in 0.16.
  for (unsigned k = 0; k < kMotionCurves; ++k) {
    const auto expected =
        static_cast<uint16_t>(0.125f * static_cast<float>(k + 1) * 0.8f * 65535.0f);
    EXPECT_EQ(table[kMotionCurvePoints * k], expected) << k;
    EXPECT_EQ(table[kMotionCurvePoints * k + 64], expected) << k;
  }
}

TEST_F(AlgoWexaBayer, AveragingLoadsTheAverageTableWithItsShiftAndOffset) {
  Noi();
  uint16_t average[kMotionTableEntries];
  for (unsigned i = 0; i < kMotionTableEntries; ++i) {
    average[i] = static_cast<uint16_t>(100 + i);
  }
  // A shift and offset left from before, which the averaged table replaces.
  uint8_t shift = 5;
  uint16_t offset = 77;
  noi_->CTFMotionMemAccess(average, 0, 0, shift, offset, true);
  D().tfDisabled = 0;
  D().params.tnrAvgEn = 1;
  std::copy(average, average + kMotionTableEntries, D().block325);
  W().bayer.averageTableReady = 1;
  Meta().algo.temporalFilterInput = 1;
  Begin();
  ASSERT_EQ(algo_->CTFSetup(0, entry_), 0);
  uint16_t loaded[kMotionTableEntries] = {};
  noi_->CTFMotionMemAccess(loaded, 0, kMotionTableEntries, shift, offset, false);
  EXPECT_EQ(shift, 3);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(std::vector<uint16_t>(loaded, loaded + kMotionTableEntries),
            std::vector<uint16_t>(average, average + kMotionTableEntries));
}

TEST_F(AlgoWexaBayer, TheOverlayGetsTheFramesLtmGridWhenItDrawsIt) {
  Clr();
  COverlayService overlay("Overlay", nullptr);
  // A grid starting half a block left and a quarter block above the region, of 472 x 464 blocks.
  D().size.ltmGridStart[0] = -0x8000;
  D().size.ltmGridStart[1] = -0x4000;
  D().size.ltmBlockSize = {472, 464};
  Meta().frameCount = 77;
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_EQ(overlay.Camera(0)->gridFrame, 0u) << "not asked for";
  overlay.overlayFlags = OVERLAY_FLAG_LTC_GRID;
  algo_->LTMSetup(0, entry_);
  const sDebugOverlay_camera& c = *overlay.Camera(0);
  EXPECT_EQ(std::vector<int64_t>({c.ltcGrid.x, c.ltcGrid.y, c.ltcGrid.width, c.ltcGrid.height}),
            std::vector<int64_t>({-0x8000, -0x4000, 472, 464}));
  EXPECT_EQ(c.gridFrame, 77u);
  EXPECT_EQ(std::vector<int64_t>(
                {c.ltcBoxGrid.x, c.ltcBoxGrid.y, c.ltcBoxGrid.width, c.ltcBoxGrid.height}),
            std::vector<int64_t>({236, 116, 472, 464}));
  EXPECT_EQ(c.ltcBoxGridFrame, 77u);
}

TEST_F(AlgoWexaBayer, LtmCurvesOfAValidBufferAreProgrammedAndOthersSwitchedOff) {
  Clr();
  const uint64_t sizes[1] = {sizeof(sLTMMetaDataBuffer)};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic pool("Ltm", nullptr, 1, 1, sizes, alignments);
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  auto* ltm = buffer->Data<sLTMMetaDataBuffer>();
  std::memset(static_cast<void*>(ltm), 0, sizeof(*ltm));
  for (unsigned i = 0; i < kLtmCurvePoints; ++i) {
    ltm->globalCurveTable[i] = static_cast<uint16_t>(i * 200);
  }
  ltm->gridColumns = 8;
  ltm->gridRows = 6;
  ltm->rowPitchBytes = 1088;
  LtmExposure(1000);

  // Without a buffer the curve stages are off and so is the curve output.
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_FALSE(clr_->IsLTCEnable());
  EXPECT_EQ(W().dma[11], 0);
  // A buffer whose tables are not ready is no better.
  D().ltmLatest = buffer;
  algo_->LTMSetup(0, entry_);
  EXPECT_FALSE(clr_->IsLTCEnable());
  // A ready one: its global curve goes into table 109 and the curves are on, and the debug
  // overlay, when it draws tone curves, is given the curves in use.
  ltm->dataValid = 1;
  ltm->tablesReady = 1;
  COverlayService overlay("Overlay", nullptr);
  overlay.overlayFlags = OVERLAY_FLAG_LOCAL_TONE_CURVES;
  algo_->LTMSetup(0, entry_);
  EXPECT_EQ(overlay.Camera(0)->ltm, ltm);
  EXPECT_TRUE(clr_->IsLTCEnable());
  EXPECT_EQ(W().dma[11], 1);
  EXPECT_EQ(W().bayer.ltm.curveRows, 6u);
  EXPECT_EQ(W().bayer.ltm.curveStride, 1088u);
  uint16_t table[kLtmCurvePoints] = {};
  image_->AccessTable(109, table, kLtmCurvePoints, 0, 0, 0);
  EXPECT_EQ(table[1], 200);
  EXPECT_EQ(table[256], 51200);
  // The host's property that forbids the choice of the previous curves (an exposure mode sets
  // it) leaves the curves on; a frozen channel keeps them off and its global curve too.
  ASSERT_EQ(algo_->PropertyWrite(0, 5134, 1), 0);
  algo_->LTMSetup(0, entry_);
  EXPECT_TRUE(clr_->IsLTCEnable());
  EXPECT_EQ(W().dma[11], 1);
  ASSERT_EQ(algo_->PropertyWrite(0, 5134, 0), 0);
  W().bayer.ltm.frozen = 1;
  algo_->LTMSetup(0, entry_);
  EXPECT_FALSE(clr_->IsLTCEnable());
  EXPECT_EQ(W().dma[11], 0);
  W().bayer.ltm.frozen = 0;
  D().ltmLatest = nullptr;
  buffer->Release();
}

/// A curve buffer of the tone-mapping filter, ready to be programmed; `level` marks its curves.
struct sReadyLtm {
  static constexpr uint64_t kSizes[1] = {sizeof(sLTMMetaDataBuffer)};
  static constexpr uint64_t kAlignments[1] = {64};
  explicit sReadyLtm(uint16_t level) {
    std::memset(static_cast<void*>(ltm), 0, sizeof(*ltm));
    std::fill(std::begin(ltm->globalCurveTable), std::end(ltm->globalCurveTable), level);
    ltm->gridColumns = 8;
    ltm->gridRows = 6;
    ltm->rowPitchBytes = 1088;
    ltm->dataValid = 1;
    ltm->tablesReady = 1;
  }
  ~sReadyLtm() { buffer->Release(); }
  vrm::CBufferPoolStatic pool{"Ltm", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  sLTMMetaDataBuffer* ltm = buffer->Data<sLTMMetaDataBuffer>();
};

/// Names `buffer` as a re-processing pass's own curves in its metadata.
void LtmOwnCurvesSet(sMetaData& m, const vrm::CBuffer* buffer) {
  const uint64_t handle = reinterpret_cast<uint64_t>(buffer);
  std::memcpy(m.pdaf.ltmOwnCurves, &handle, sizeof handle);
}

// With the LTM-statistics switch on the set-up takes its light path, which leaves the block's
// bypass and the curves' programming alone; a replay of stored curves, held capture curves,
// throttled statistics and the decimation bypass each need the whole path, the host's
// choice-forbidding property does not.
TEST_F(AlgoWexaBayer, LtmLightPathIsLeftForReplayThrottlingAndTheDecimationBypass) {
  Clr();
  W().bayer.ltm.statsSwitch = 1;
  sReadyLtm held(100);
  const struct {
    const char* name;
    uint8_t replay, held, throttled, decimationBypass, forbid, ltmSkip, exposureSkip;
    bool full;
  } cases[] = {{"light", 0, 0, 0, 0, 0, 0, 0, false},
               {"replay", 1, 0, 0, 0, 0, 0, 0, true},
               {"capture curves held", 0, 1, 0, 0, 0, 0, 0, true},
               {"throttled", 0, 0, 1, 0, 0, 0, 0, true},
               {"decimation bypass", 0, 0, 0, 1, 0, 0, 0, true},
               {"choice forbidden", 0, 0, 0, 0, 1, 0, 0, false},
               {"the LTM header asks to skip", 0, 0, 0, 0, 0, 1, 0, true},
               {"the exposure record asks to skip", 0, 0, 0, 0, 0, 0, 1, true}};
  for (const auto& c : cases) {
    Meta().pdaf.ltmSkip = c.ltmSkip;
    Meta().pdaf.exposureSkip = c.exposureSkip;
    D().params.ltmFreeze = c.forbid;
    W().bayer.ltmReplay = c.replay;
    D().generationHeld[kWexaHeldLtmCapture] = c.held != 0 ? held.buffer : nullptr;
    W().backEnd.throttledStats = c.throttled;
    W().backEnd.decimationBypass = c.decimationBypass;
    clr_->LTMBypass(true);
    clr_->LTMCoeffMaxYSet(0, 0, 0);
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(clr_->IsLTMBypass(), !c.full) << c.name;
    // Both paths scale the luma to the frame's exposure.
    uint16_t max[3];
    clr_->LTMCoeffMaxYGet(max);
    EXPECT_EQ(max[0], 16384) << c.name;
  }
  D().params.ltmFreeze = 0;
  D().generationHeld[kWexaHeldLtmCapture] = nullptr;
  Meta().pdaf.ltmSkip = 0;
  Meta().pdaf.exposureSkip = 0;
}

// A frame gathers no statistics when its exposure record or LTM header asks to skip, while its
// channel waits for a start frame up to 3 frames past it, and when its statistics kind is 3.
TEST_F(AlgoWexaBayer, LtmStatisticsAreSkippedOnRequestAroundTheStartFrameAndForKind3) {
  Clr();
  LtmExposure(1000);
  D().params.hithSwitchA = 1;
  D().params.thumbEn[0] = 1;
  const struct {
    const char* name;
    uint8_t ltmSkip, exposureSkip, wait;
    uint32_t frame, kind;
    bool gathered;
  } cases[] = {{"nothing asked", 0, 0, 0, 100, 0, true},
               {"the LTM header skips", 1, 0, 0, 100, 0, false},
               {"the exposure record skips", 0, 1, 0, 100, 0, false},
               {"the start frame", 0, 0, 1, 96, 0, false},
               {"3 frames past the start frame", 0, 0, 1, 99, 0, false},
               {"4 frames past the start frame", 0, 0, 1, 100, 0, true},
               {"the start frame, not waited for", 0, 0, 0, 96, 0, true},
               {"statistics kind 3", 0, 0, 0, 100, 3, false},
               {"statistics kind 2", 0, 0, 0, 100, 2, true}};
  for (const auto& c : cases) {
    Meta().pdaf.ltmSkip = c.ltmSkip;
    Meta().pdaf.exposureSkip = c.exposureSkip;
    W().bayer.ltm.startFrameWait = c.wait;
    W().bayer.ltm.startFrame = 96;
    Meta().frameCount = c.frame;
    Meta().pdaf.statsKindWord = c.kind << 24 | 7;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().dma[bayer_dma::kHith], c.gathered ? 1 : 0) << c.name;
    EXPECT_EQ(W().bayer.ltm.hithSize, c.gathered ? 48u : 0u) << c.name;
  }
}

// A multi-pass capture gathers on one pass. In modes 2 and 4 that pass goes without curves, and
// in mode 2 the passes after it take the curves it made; other passes take the latest curves.
TEST_F(AlgoWexaBayer, LtmCurvesOfAMultiPassCaptureFollowItsGatheringPass) {
  Clr();
  sReadyLtm latest(100);
  sReadyLtm made(200);
  D().ltmLatest = latest.buffer;
  D().heldLtmBuf = made.buffer;
  D().mpOnGoing = 1;
  D().msMode = 0;
  D().stepId = 0;
  const struct {
    uint32_t mode, pass;
    vrm::CBuffer* inUse;
  } cases[] = {{2, 1, latest.buffer}, {2, 2, nullptr}, {2, 3, made.buffer},
               {3, 1, latest.buffer}, {4, 1, nullptr}, {4, 2, latest.buffer}};
  for (const auto& c : cases) {
    D().mpMode = c.mode;
    D().passId = c.pass;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.inUse, c.inUse) << "mode " << c.mode << " pass " << c.pass;
    EXPECT_EQ(clr_->IsLTCEnable(), c.inUse != nullptr) << "mode " << c.mode << " pass " << c.pass;
    EXPECT_EQ(W().bayer.ltm.follower, c.inUse == nullptr ? 1 : 0);
    if (c.inUse != nullptr) {
      uint16_t table[kLtmCurvePoints] = {};
      image_->AccessTable(109, table, kLtmCurvePoints, 0, 0, 0);
      EXPECT_EQ(table[7], c.inUse == made.buffer ? 200 : 100);
    }
  }
  D().ltmLatest = nullptr;
  D().heldLtmBuf = nullptr;
}

// The overlay's message, while it shows messages, names the frame that made the curves in use.
TEST_F(AlgoWexaBayer, TheOverlayMessageNamesTheFrameOfTheCurvesInUse) {
  Clr();
  sReadyLtm curves(100);
  curves.ltm->frameNumber = 1234;
  D().ltmLatest = curves.buffer;
  COverlayService overlay("Overlay", nullptr);
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_STREQ(overlay.messageText, "");
  overlay.overlayFlags = OVERLAY_FLAG_MESSAGE;
  algo_->LTMSetup(0, entry_);
  EXPECT_STREQ(overlay.messageText, "ltmFc=1234");
  EXPECT_EQ(overlay.messageDurationMs, 2000u);
  D().ltmLatest = nullptr;
}

// In override mode the host's curves go into an LTMAux buffer of their own, made anew only when
// the host sends new ones and never filled past what the host stored or the buffer holds; without
// a buffer for new curves the curve stages are off.
TEST_F(AlgoWexaBayer, LtmOverrideCurvesAreCopiedIntoAnAuxiliaryBufferWhenNew) {
  Clr();
  sReadyLtm latest(100);
  D().ltmLatest = latest.buffer;
  sAlgoControlManual& manual = D().params.paramManual;
  manual.mode[3] = 2;
  auto send = [&](uint16_t line, uint8_t fill) {
    const uint32_t bytes = 6u * line;
    delete[] manual.pLTMData;
    manual.pLTMData = new uint8_t[bytes];
    std::memset(manual.pLTMData, fill, bytes);
    manual.ltmDataCapacity = bytes;
    manual.ltmCount = line;
    manual.ltmUpdated = 1;
  };
  vrm::CBuffer*& held = D().generationHeld[3];

  send(1472, 0x5A);
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(W().bayer.ltm.inUse, held);
  EXPECT_TRUE(clr_->IsLTCEnable());
  EXPECT_EQ(W().bayer.ltm.curveRows, 6u);
  EXPECT_EQ(W().bayer.ltm.curveStride, 1472u);
  EXPECT_EQ(manual.ltmUpdated, 0);
  const uint8_t* copy = held->Data<uint8_t>();
  EXPECT_EQ(copy[0], 0x5A);
  EXPECT_EQ(copy[6 * 1472 - 1], 0x5A);
  EXPECT_EQ(copy[6 * 1472], 0);
  // No new curves: the same copy.
  vrm::CBuffer* first = held;
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_EQ(held, first);
  // Curves longer than the buffer fill it and stop there.
  send(8000, 0x33);
  Begin();
  algo_->LTMSetup(0, entry_);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Data<uint8_t>()[held->Size() - 1], 0x33);
  // New curves with the pool empty: the curves are off and the host's curves wait.
  std::vector<vrm::CBuffer*> taken;
  while (vrm::CBuffer* b = algo_->LtmAuxPool()->Get(vrm::kNoWait)) {
    taken.push_back(b);
  }
  send(1088, 0x11);
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_FALSE(clr_->IsLTCEnable());
  EXPECT_EQ(W().bayer.ltm.inUse, nullptr);
  EXPECT_EQ(manual.ltmUpdated, 1);
  for (vrm::CBuffer* b : taken) {
    b->Release();
  }
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_TRUE(clr_->IsLTCEnable());
  EXPECT_EQ(W().bayer.ltm.curveStride, 1088u);
  D().ltmLatest = nullptr;
}

// The luma's max coefficient for a yScale: y x 2^(15 - n), n the smallest with y <= 2^n.
uint16_t LtmMaxCoefficient(double yScale) {
  int n = 1;
  while (std::ldexp(1.0, n) < yScale) {
    ++n;
  }
  return static_cast<uint16_t>(std::floor(yScale * std::ldexp(1.0, 15 - n)));
}

// While the stored ratio is below 1, the previous curves are taken when their rating, scale x
// their exposure over the frame's, lies closer to it than the latest's; a still on the still flow
// and a channel that forbids the choice keep the latest. A video frame chooses, though the channel
// has a still flow.
TEST_F(AlgoWexaBayer, LtmPreviousCurvesAreTakenWhenTheyFitTheStoredRatioBetter) {
  Clr();
  LtmExposure(1000);
  const uint64_t product = 1000ull * 256 * 256;
  sReadyLtm previous(100);
  sReadyLtm latest(200);
  D().ltmOlder = previous.buffer;
  D().ltmLatest = latest.buffer;
  previous.ltm->exposureIndex = product / 2;  // rating 0.8 x 0.5 = 0.4
  previous.ltm->curveGain = 0.8f;
  latest.ltm->exposureIndex = product;  // rating 0.9
  latest.ltm->curveGain = 0.9f;
  alignas(8) uint8_t flow[8] = {};
  const struct {
    const char* name;
    float storedRatio;
    bool stillFlow;
    uint8_t stillFrame;
    uint8_t forbid;
    vrm::CBuffer* inUse;
  } cases[] = {{"closer", 0.5f, false, 0, 0, previous.buffer},
               {"farther", 0.7f, false, 0, 0, latest.buffer},
               {"ratio not below 1", 1.0f, false, 0, 0, latest.buffer},
               {"video frame beside a still flow", 0.5f, true, 0, 0, previous.buffer},
               {"still on the still flow", 0.5f, true, 1, 0, latest.buffer},
               {"choice forbidden", 0.5f, false, 0, 1, latest.buffer}};
  for (const auto& c : cases) {
    W().bayer.ltm.storedRatio = c.storedRatio;
    W().bayer.ltm.lastScale = 0.0f;
    D().stillFlow = c.stillFlow ? reinterpret_cast<CFlowControl*>(flow) : nullptr;
    D().params.ltmFreeze = c.forbid;
    Begin();
    D().stillFrame = c.stillFrame;
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.inUse, c.inUse) << c.name;
  }
  D().stillFrame = 0;
  D().stillFlow = nullptr;
  D().params.ltmFreeze = 0;

  // The curves in use set the stored scale (moving at most 1.25 times a frame) and the reference
  // exposure, and the frame's luma is scaled to their exposure.
  W().bayer.ltm.storedRatio = 0.5f;
  W().bayer.ltm.lastScale = 0.4f;
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_EQ(W().bayer.ltm.inUse, previous.buffer);
  EXPECT_FLOAT_EQ(W().bayer.ltm.lastScale, 0.5f);
  EXPECT_EQ(W().bayer.ltm.reference, product / 2);
  uint16_t max[3];
  clr_->LTMCoeffMaxYGet(max);
  EXPECT_EQ(max[0], LtmMaxCoefficient(0.5));
  D().ltmOlder = nullptr;
  D().ltmLatest = nullptr;
}

// A running LTM freeze counts down on the channel's video frames, still flow or not, and holds
// through a still that runs on the still flow.
TEST_F(AlgoWexaBayer, TheLtmFreezeCountsDownOnVideoFramesAndHoldsThroughStills) {
  Clr();
  LtmExposure(1000);
  alignas(8) uint8_t flow[8] = {};
  D().stillFlow = reinterpret_cast<CFlowControl*>(flow);
  W().bayer.ltm.freezeCountdown = 2;
  for (const auto& [stillFrame, left] : {std::pair{1, 2u}, {0, 1u}, {1, 1u}, {0, 0u}, {0, 0u}}) {
    Begin();
    D().stillFrame = static_cast<uint8_t>(stillFrame);
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.freezeCountdown, left) << "still " << stillFrame;
  }
  D().stillFrame = 0;
  D().stillFlow = nullptr;
}

class AlgoWexaBayerSixChannels : public AlgoWexaBayer {
 protected:
  AlgoWexaBayerSixChannels() : AlgoWexaBayer(0, 6) {}
};

// A capture frame on the still flow, on a channel whose curves are synchronised and throttled,
// freezes the curves of all six channels for two frames. Each condition that it lacks leaves the
// countdowns alone: not a capture, the video flow, no synchronisation, no throttling, channel 2.
TEST_F(AlgoWexaBayerSixChannels, AStillFlowCaptureFreezesEveryChannelsCurvesForTwoFrames) {
  Clr();
  LtmExposure(1000);
  alignas(8) uint8_t flow[8] = {};
  D().stillFlow = reinterpret_cast<CFlowControl*>(flow);
  const auto arm = [&] {
    D().stillFrame = 1;
    D().channel = 0;
    Meta().algoControl.captureState = 6;
    W().bayer.ltm.sync = 1;
    W().backEnd.throttledStats = 1;
  };
  const auto countdowns = [&] {
    std::vector<uint32_t> left;
    for (uint64_t c = 0; c < 6; ++c) {
      left.push_back(algo_->WexaChannelGet(c)->bayer.ltm.freezeCountdown);
    }
    return left;
  };
  const std::vector<std::pair<const char*, std::function<void()>>> lacking = {
      {"not a capture", [&] { Meta().algoControl.captureState = 2; }},
      {"the video flow", [&] { D().stillFrame = 0; }},
      {"no synchronisation", [&] { W().bayer.ltm.sync = 0; }},
      {"no throttling", [&] { W().backEnd.throttledStats = 0; }},
      {"channel 2", [&] { D().channel = 2; }},
  };
  for (const auto& [what, lack] : lacking) {
    Begin();
    arm();
    lack();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(countdowns(), std::vector<uint32_t>(6, 0)) << what;
  }
  Begin();
  arm();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(countdowns(), std::vector<uint32_t>(6, 2));
  D().stillFrame = 0;
  D().stillFlow = nullptr;
  Meta().algoControl.captureState = 0;
  W().bayer.ltm.sync = 0;
  W().backEnd.throttledStats = 0;
}

// In throttled mode a frame without the capture mark takes the master channel's curves: a still
// by the master-still flag (the master's multi-pass curves in its multi-pass mode 2, else its still
// curves, else its latest), other frames the master's latest by the master flag, and without the
// flag or a known master none. A capture-marked frame, and a re-processing pass, keep their own.
TEST_F(AlgoWexaBayerSixChannels, ThrottledFramesTakeTheMasterChannelsCurvesByTheirFlags) {
  Clr();
  LtmExposure(1000);
  sReadyLtm own(100);
  sReadyLtm masterLatest(200);
  sReadyLtm masterPasses(300);
  sReadyLtm masterStill(400);
  sReadyLtm reprocessing(500);
  D().ltmLatest = own.buffer;
  sAlgoControlChDescr& md = *algo_->DescriptorGet(1);
  md.ltmLatest = masterLatest.buffer;
  md.heldLtmBuf = masterPasses.buffer;
  sWexaLtmState& ml = algo_->WexaChannelGet(1)->bayer.ltm;
  W().backEnd.throttledStats = 1;
  const struct {
    const char* name;
    uint8_t kind, mark, master, masterStill;
    uint32_t masterMode;
    bool masterStillCurves, known;
    vrm::CBuffer* inUse;
  } cases[] = {
      {"capture mark", kAlgoControlFlowVideo, 1, 1, 1, 0, false, true, own.buffer},
      {"master flag", kAlgoControlFlowVideo, 0, 1, 0, 0, false, true, masterLatest.buffer},
      {"no master flag", kAlgoControlFlowVideo, 0, 0, 1, 0, false, true, nullptr},
      {"no known master", kAlgoControlFlowVideo, 0, 1, 0, 0, false, false, nullptr},
      {"still, mode 2", kAlgoControlFlowStill, 0, 0, 1, 2, true, true, masterPasses.buffer},
      {"still, still curves", kAlgoControlFlowStill, 0, 0, 1, 0, true, true, masterStill.buffer},
      {"still, latest", kAlgoControlFlowStill, 0, 0, 1, 0, false, true, masterLatest.buffer},
      {"still, no master-still flag", kAlgoControlFlowStill, 0, 1, 0, 0, true, true, nullptr},
      {"re-processing", kAlgoControlFlowOwnParameters, 0, 1, 1, 0, false, true,
       reprocessing.buffer},
  };
  LtmOwnCurvesSet(Meta(), reprocessing.buffer);
  for (const auto& c : cases) {
    algo_->MasterSet(c.known, 1);
    Extra().flowKind = c.kind;
    Meta().backEnd.captureMark = c.mark;
    W().bayer.ltm.master = c.master;
    W().bayer.ltm.masterStill = c.masterStill;
    md.mpMode = c.masterMode;
    ml.stillCurves = c.masterStillCurves ? masterStill.buffer : nullptr;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.inUse, c.inUse) << c.name;
    if (c.inUse != nullptr) {
      uint16_t table[kLtmCurvePoints] = {};
      image_->AccessTable(109, table, kLtmCurvePoints, 0, 0, 0);
      EXPECT_EQ(table[7], c.inUse->Data<const sLTMMetaDataBuffer>()->globalCurveTable[7]) << c.name;
    }
  }
  LtmOwnCurvesSet(Meta(), nullptr);
  Extra().flowKind = kAlgoControlFlowVideo;
  Meta().backEnd.captureMark = 0;
  W().backEnd.throttledStats = 0;
  W().bayer.ltm.master = W().bayer.ltm.masterStill = 0;
  ml.stillCurves = nullptr;
  md.ltmLatest = nullptr;
  md.heldLtmBuf = nullptr;
  md.mpMode = 0;
  algo_->MasterSet(false, 0);
  D().ltmLatest = nullptr;
}

// A capture frame that asks for it holds the latest curves as the capture starts (capture state
// 2, with the capture mark), and the frame that ends the capture (state 1, no request) gives them
// back as the latest in place of whatever came in between. Without each condition nothing is held.
TEST_F(AlgoWexaBayer, ACaptureHoldsItsCurvesFromItsStartToItsEnd) {
  Clr();
  sReadyLtm first(100);
  sReadyLtm between(200);
  const auto frame = [&](uint8_t hold, uint8_t state, uint8_t mark) {
    Meta().algoControl.captureHold = hold;
    Meta().algoControl.captureState = state;
    Meta().backEnd.captureMark = mark;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  };
  D().ltmLatest = first.buffer;
  for (const auto& [hold, state, mark] : {std::tuple{0, 2, 1}, {1, 1, 1}, {1, 2, 0}}) {
    frame(hold, state, mark);
    EXPECT_EQ(first.buffer->GetRetain(), 1) << hold << state << mark << ": nothing held";
  }
  frame(1, 2, 1);
  EXPECT_EQ(first.buffer->GetRetain(), 2) << "held";
  // New curves come, as the statistics bring them: the first become the older ones.
  D().ltmOlder = first.buffer;
  between.buffer->Retain();
  D().ltmLatest = between.buffer;
  frame(1, 2, 1);
  EXPECT_EQ(first.buffer->GetRetain(), 2) << "held once";
  EXPECT_EQ(W().bayer.ltm.inUse, between.buffer);
  frame(1, 1, 0);
  EXPECT_EQ(D().ltmLatest, between.buffer) << "the capture asks still";
  frame(0, 1, 0);
  EXPECT_EQ(D().ltmLatest, first.buffer);
  EXPECT_EQ(between.buffer->GetRetain(), 1) << "the curves in between given back";
  EXPECT_EQ(first.buffer->GetRetain(), 2);
  frame(0, 1, 0);
  EXPECT_EQ(first.buffer->GetRetain(), 2) << "nothing held to give back";
  first.buffer->Release();
  D().ltmLatest = nullptr;
  D().ltmOlder = nullptr;
}

// In synchronisation the previous curves, though they fit the stored ratio better, are taken only
// when they are of the channel's minimum frame or later, and never on a frame of a new scene.
// Without synchronisation neither the minimum nor the scene counts.
TEST_F(AlgoWexaBayer, LtmPreviousCurvesInSynchronisationAreOfTheMinimumFrameAndNotForANewScene) {
  Clr();
  LtmExposure(1000);
  const uint64_t product = 1000ull * 256 * 256;
  sReadyLtm previous(100);
  sReadyLtm latest(200);
  D().ltmOlder = previous.buffer;
  D().ltmLatest = latest.buffer;
  previous.ltm->exposureIndex = product / 2;  // rating 0.4, nearer the stored 0.5
  previous.ltm->curveGain = 0.8f;
  previous.ltm->frameNumber = 10;
  latest.ltm->exposureIndex = product;  // rating 0.9
  latest.ltm->curveGain = 0.9f;
  latest.ltm->frameNumber = 11;
  const struct {
    const char* name;
    uint8_t sync;
    uint32_t minimum;
    uint8_t sceneChange;
    vrm::CBuffer* inUse;
  } cases[] = {{"no synchronisation", 0, 50, 1, previous.buffer},
               {"minimum reached", 1, 10, 0, previous.buffer},
               {"older than the minimum", 1, 11, 0, latest.buffer},
               {"a new scene", 1, 0, 1, latest.buffer}};
  for (const auto& c : cases) {
    W().bayer.ltm.storedRatio = 0.5f;
    W().bayer.ltm.lastScale = 0.0f;
    W().bayer.ltm.sync = c.sync;
    W().bayer.ltm.minFrameCount = c.minimum;
    Meta().algoControl.sceneChange = c.sceneChange;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.inUse, c.inUse) << c.name;
  }
  W().bayer.ltm.sync = 0;
  W().bayer.ltm.minFrameCount = 0;
  Meta().algoControl.sceneChange = 0;
  D().ltmOlder = nullptr;
  D().ltmLatest = nullptr;
}

// A re-processing pass (flow kind 3) takes the curve buffer that its metadata names, and goes
// without curves when it names none; the metadata's LTM mode 3 sets every buffer aside.
TEST_F(AlgoWexaBayer, LtmReprocessingPassTakesItsOwnCurvesAndLtmMode3None) {
  Clr();
  LtmExposure(1000);
  sReadyLtm latest(100);
  sReadyLtm own(300);
  D().ltmLatest = latest.buffer;
  const struct {
    const char* name;
    uint8_t kind;
    const vrm::CBuffer* named;
    uint8_t mode;
    vrm::CBuffer* inUse;
  } cases[] = {{"own curves", kAlgoControlFlowOwnParameters, own.buffer, 0, own.buffer},
               {"none named", kAlgoControlFlowOwnParameters, nullptr, 0, nullptr},
               {"a video frame", kAlgoControlFlowVideo, own.buffer, 0, latest.buffer},
               {"LTM mode 3", kAlgoControlFlowVideo, nullptr, 3, nullptr},
               {"own curves, LTM mode 3", kAlgoControlFlowOwnParameters, own.buffer, 3, nullptr}};
  for (const auto& c : cases) {
    Extra().flowKind = c.kind;
    LtmOwnCurvesSet(Meta(), c.named);
    Meta().pdaf.ltmMode = c.mode;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.inUse, c.inUse) << c.name;
    EXPECT_EQ(clr_->IsLTCEnable(), c.inUse != nullptr) << c.name;
    if (c.inUse != nullptr) {
      uint16_t table[kLtmCurvePoints] = {};
      image_->AccessTable(109, table, kLtmCurvePoints, 0, 0, 0);
      EXPECT_EQ(table[7], c.inUse == own.buffer ? 300 : 100) << c.name;
    }
  }
  Extra().flowKind = kAlgoControlFlowVideo;
  LtmOwnCurvesSet(Meta(), nullptr);
  Meta().pdaf.ltmMode = 0;
  D().ltmLatest = nullptr;
}

/// The previous pass's host metadata of a replay: the tone mapping's statistics section with its
/// stored curves and the LTM grid section.
struct sStoredLtm {
  static constexpr uint64_t kSizes[1] = {64 * 1024};
  static constexpr uint64_t kAlignments[1] = {64};
  sStoredLtm() {
    auto* header = buffer->Data<sCIspMetaDataShared>();
    std::memset(header, 0, kSizes[0]);
    uint32_t bytes[kHostMetaSections] = {};
    bytes[kHostMetaLtmStatistics] = sizeof(sCIspMetaDataSharedLtmStatistics);
    bytes[kHostMetaLtmGrid] = sizeof(sCIspMetaDataSharedLtmGrid);
    HostMetaLayOut(1ull << kHostMetaLtmStatistics | 1ull << kHostMetaLtmGrid, bytes, kSizes[0],
                   header);
    stats = reinterpret_cast<sCIspMetaDataSharedLtmStatistics*>(
        buffer->Data<uint8_t>() + header->sectionOffset[kHostMetaLtmStatistics]);
    grid = reinterpret_cast<sCIspMetaDataSharedLtmGrid*>(buffer->Data<uint8_t>() +
                                                         header->sectionOffset[kHostMetaLtmGrid]);
    for (size_t i = 0; i < sizeof(stats->grid); ++i) {
      stats->grid[i] = static_cast<uint8_t>(i % 251 + 1);
    }
    for (unsigned i = 0; i < kCurveEntries; ++i) {
      stats->toneCurve[i] = static_cast<uint16_t>(3 * i + 1);
    }
    // Six packed rows of eight 65-entry curves.
    stats->valid = 1;
    stats->gridWidth = 8;
    stats->gridHeight = 6;
    stats->cellBytes = 65;
    stats->lineLength = 1088;
  }
  ~sStoredLtm() { buffer->Release(); }
  vrm::CBufferPoolStatic pool{"Host", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  sCIspMetaDataSharedLtmStatistics* stats = nullptr;
  sCIspMetaDataSharedLtmGrid* grid = nullptr;
};

// A replayed frame without curves of its own takes those that its first pass stored in its host
// metadata: they are copied into an LTMAux buffer, row by row as stored (packed rows of the grid's
// curves, or one line each), and the curve stages, the grid and the global tone table are
// programmed from the stored record. A new replay gives the earlier copy back.
TEST_F(AlgoWexaBayer, AReplayTakesTheCurvesItsFirstPassStoredInItsHostMetadata) {
  Clr();
  LtmExposure(1000);
  sStoredLtm stored;
  HostMetaSet(stored.buffer);
  *stored.grid = {.regionLeft = 16,
                  .regionRight = 1936,
                  .regionTop = 8,
                  .regionBottom = 1088,
                  .blockWidth = 240,
                  .blockHeight = 180,
                  .gridStartX = 0x8000,
                  .gridStartY = 0x4000};
  Meta().frameKind = kMetaFrameKindReprocess;
  const auto replayed = [&](size_t bytes) {
    const vrm::CBuffer* copy = W().bayer.ltm.inUse;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy, D().generationHeld[kWexaHeldLtmReplay]);
    EXPECT_EQ(copy->Size(), 35328u);
    const uint8_t* data = copy->Data<const uint8_t>();
    EXPECT_EQ(std::memcmp(data, stored.stats->grid, bytes), 0);
    EXPECT_TRUE(std::all_of(data + bytes, data + copy->Size(), [](uint8_t v) { return v == 0; }));
  };

  // Packed rows: 8 curves of 65 entries, 1040 bytes, six of them.
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  replayed(6 * 1040);
  EXPECT_EQ(W().bayer.ltm.curveStride, 1040u);
  EXPECT_EQ(W().bayer.ltm.curveRows, 6u);
  EXPECT_TRUE(clr_->IsLTCEnable());
  EXPECT_EQ(W().dma[bayer_dma::kLtmCurves], 1);
  EXPECT_EQ(blocks::FieldRead(*image_, clr::kLtmConfig, clr::kLtmCcmMode), 0u);
  const sBTRect region = clr_->LTMRegionGet();
  EXPECT_EQ(region.x, 16u);
  EXPECT_EQ(region.y, 8u);
  EXPECT_EQ(region.width, 1920u);
  EXPECT_EQ(region.height, 1080u);
  EXPECT_EQ(blocks::FieldRead(*image_, clr::kLtmGridOffsetX, clr::kGridOffset), 0x8000u);
  EXPECT_EQ(blocks::FieldRead(*image_, clr::kLtmGridOffsetY, clr::kGridOffset), 0x4000u);
  uint16_t table[kCurveEntries] = {};
  image_->AccessTable(109, table, kCurveEntries, 0, 0, 0);
  EXPECT_TRUE(std::equal(std::begin(table), std::end(table), stored.stats->toneCurve));

  // One line each, of the colour matrix's wider curves; the first copy goes back to the pool.
  stored.stats->configuration = 1;
  stored.stats->cellBytes = 92;
  stored.stats->lineLength = 1472;
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  replayed(6 * 1472);
  EXPECT_EQ(W().bayer.ltm.curveStride, 1472u);
  EXPECT_EQ(blocks::FieldRead(*image_, clr::kLtmConfig, clr::kLtmCcmMode), 3u);
  std::vector<vrm::CBuffer*> free;
  while (vrm::CBuffer* b = algo_->LtmAuxPool()->Get(vrm::kNoWait)) {
    free.push_back(b);
  }
  EXPECT_EQ(free.size(), 1u) << "one copy held, the first given back";

  // More rows than the section holds: only those it holds.
  stored.stats->gridHeight = 30;
  for (vrm::CBuffer* b : free) {
    b->Release();
  }
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(W().bayer.ltm.curveRows, 24u);  // 35328 / 1472
  replayed(24 * 1472);
  stored.stats->gridHeight = 6;

  // Without stored curves, on a frame that is no replay, and without an LTMAux buffer, the curve
  // stages are off.
  const struct {
    const char* name;
    uint8_t valid;
    uint8_t kind;
    bool poolEmpty;
  } off[] = {{"nothing stored", 0, kMetaFrameKindReprocess, false},
             {"no replay", 1, kMetaFrameKindPreview, false},
             {"no buffer", 1, kMetaFrameKindReprocess, true}};
  for (const auto& c : off) {
    stored.stats->valid = c.valid;
    Meta().frameKind = c.kind;
    std::vector<vrm::CBuffer*> taken;
    while (c.poolEmpty) {
      vrm::CBuffer* b = algo_->LtmAuxPool()->Get(vrm::kNoWait);
      if (b == nullptr) {
        break;
      }
      taken.push_back(b);
    }
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.inUse, nullptr) << c.name;
    EXPECT_FALSE(clr_->IsLTCEnable()) << c.name;
    EXPECT_EQ(W().dma[bayer_dma::kLtmCurves], 0) << c.name;
    for (vrm::CBuffer* b : taken) {
      b->Release();
    }
  }
  Meta().frameKind = kMetaFrameKindPreview;
  HostMetaSet(nullptr);
}

// A frame whose extra information asks for a replay takes the replayed curves in place of the
// latest and marks the channel's replay flag; without the request the flag is cleared.
TEST_F(AlgoWexaBayer, AReplayRequestTakesTheReplayedCurvesAndMarksTheReplayFlag) {
  Clr();
  LtmExposure(1000);
  sReadyLtm latest(100);
  D().ltmLatest = latest.buffer;
  sStoredLtm stored;
  HostMetaSet(stored.buffer);
  const struct {
    const char* name;
    uint8_t request;
    uint8_t kind;
    bool replayed;
  } cases[] = {{"no request", 0, kMetaFrameKindReprocess, false},
               {"request", 1, kMetaFrameKindReprocess, true},
               {"request, no replay", 1, kMetaFrameKindPreview, false},
               {"no request again", 0, kMetaFrameKindPreview, false}};
  for (const auto& c : cases) {
    Extra().flags = c.request != 0 ? extra_info_flags::kLtm : 0;
    Meta().frameKind = c.kind;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltmReplay, c.request) << c.name;
    if (c.replayed) {
      EXPECT_EQ(W().bayer.ltm.inUse, D().generationHeld[kWexaHeldLtmReplay]) << c.name;
      EXPECT_NE(W().bayer.ltm.inUse, nullptr) << c.name;
    } else {
      EXPECT_EQ(W().bayer.ltm.inUse, c.request != 0 ? nullptr : latest.buffer) << c.name;
    }
  }
  Extra().flags = 0;
  Meta().frameKind = kMetaFrameKindPreview;
  HostMetaSet(nullptr);
  D().ltmLatest = nullptr;
}

// Curves of an exposure darker than the frame's keep their shape elsewhere: the frame's luma is
// scaled down to them, and an exposure that far above is held at the limit.
TEST_F(AlgoWexaBayer, LtmLumaFollowsTheExposureOfTheCurvesInUse) {
  Clr();
  LtmExposure(1000);
  const uint64_t product = 1000ull * 256 * 256;
  sReadyLtm curves(100);
  D().ltmLatest = curves.buffer;
  const struct {
    uint64_t exposure;
    double yScale;
  } cases[] = {{product / 2, 0.5}, {product * 3, 3.0}, {product * 40000, 32767.99}, {0, 1.0}};
  for (const auto& c : cases) {
    curves.ltm->exposureIndex = c.exposure;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    uint16_t max[3];
    clr_->LTMCoeffMaxYGet(max);
    EXPECT_EQ(max[0], LtmMaxCoefficient(c.yScale)) << c.yScale;
    EXPECT_EQ(curves.ltm->exposureIndex, c.exposure) << "not re-sampled on board 0, channel 0";
  }
  D().ltmLatest = nullptr;
}

class AlgoWexaBayerBoard174 : public AlgoWexaBayer {
 protected:
  AlgoWexaBayerBoard174() : AlgoWexaBayer(174) {}
};

// On board 174 such curves are re-sampled once, in their buffer, to the frame's exposure: each of
// the 48 curves is read at yScale times its abscissae, the buffer takes the frame's exposure and
// its scale the factor, and the frame's luma is programmed at 1. The same buffer in use again is
// not re-sampled a second time.
TEST_F(AlgoWexaBayerBoard174, LtmDarkerCurvesAreResampledToTheFramesExposure) {
  Clr();
  LtmExposure(1000);
  const uint64_t product = 1000ull * 256 * 256;
  sReadyLtm curves(100);
  sLTMMetaDataBuffer& ltm = *curves.ltm;
  const unsigned pitch = ltm.rowPitchBytes / 2;
  auto point = [&](unsigned row, unsigned column, unsigned i) -> uint16_t& {
    return ltm.localTable[row * pitch + column * 65 + i];
  };
  for (unsigned row = 0; row < 6; ++row) {
    for (unsigned column = 0; column < 8; ++column) {
      for (unsigned i = 0; i < 65; ++i) {
        point(row, column, i) = static_cast<uint16_t>(i * 65535 / 64);  // the identity
      }
    }
  }
  ltm.exposureIndex = product / 2;
  ltm.curveGain = 2.0f;
  D().ltmLatest = curves.buffer;
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(ltm.exposureIndex, product);
  EXPECT_FLOAT_EQ(ltm.curveGain, 1.0f);
  for (const unsigned i : {0u, 1u, 32u, 63u, 64u}) {
    const double expected = std::floor(i / 128.0 * 65535.0);
    EXPECT_NEAR(point(0, 0, i), expected, 1.0) << i;
    EXPECT_NEAR(point(5, 7, i), expected, 1.0) << i;
    EXPECT_NEAR(point(2, 3, i), expected, 1.0) << i;
  }
  uint16_t max[3];
  clr_->LTMCoeffMaxYGet(max);
  EXPECT_EQ(max[0], 16384);
  EXPECT_EQ(W().bayer.ltm.inUse, curves.buffer);

  ltm.exposureIndex = product / 2;
  const uint16_t before = point(0, 0, 64);
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_EQ(point(0, 0, 64), before);
  EXPECT_EQ(ltm.exposureIndex, product / 2);
  clr_->LTMCoeffMaxYGet(max);
  EXPECT_EQ(max[0], LtmMaxCoefficient(0.5));

  // Nor, after a frame without curves, while the host forbids the choice of curves.
  D().ltmLatest = nullptr;
  Begin();
  algo_->LTMSetup(0, entry_);
  ASSERT_EQ(algo_->PropertyWrite(0, 5134, 1), 0);
  D().ltmLatest = curves.buffer;
  Begin();
  algo_->LTMSetup(0, entry_);
  EXPECT_EQ(point(0, 0, 64), before);
  EXPECT_EQ(ltm.exposureIndex, product / 2);
  ASSERT_EQ(algo_->PropertyWrite(0, 5134, 0), 0);
  D().ltmLatest = nullptr;
}

// In throttled-statistics mode the LTM-due flag decides whether a frame gathers, but for a frame
// with the capture mark, which gathers as any other.
TEST_F(AlgoWexaBayer, ThrottledLtmStatisticsGatherOnCaptureMarkedFrames) {
  Clr();
  LtmExposure(1000);
  D().params.hithSwitchA = 1;
  W().backEnd.throttledStats = 1;
  const struct { uint8_t due, mark, gathered; } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
  for (const auto& c : cases) {
    W().backEnd.ltmDue = c.due;
    Meta().backEnd.captureMark = c.mark;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().dma[bayer_dma::kHith], c.gathered) << int{c.due} << int{c.mark};
  }
  W().backEnd.throttledStats = 0;
}

TEST_F(AlgoWexaBayer, LtmOutputGainIsTheExposureRatioOverThatOfTheCurves) {
  Clr();
  const uint64_t sizes[1] = {sizeof(sLTMMetaDataBuffer)};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic pool("Ltm", nullptr, 1, 1, sizes, alignments);
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  auto* ltm = buffer->Data<sLTMMetaDataBuffer>();
  std::memset(static_cast<void*>(ltm), 0, sizeof(*ltm));
  ltm->gridColumns = 8;
  ltm->gridRows = 6;
  ltm->rowPitchBytes = 1088;
  ltm->dataValid = 1;
  ltm->tablesReady = 1;
  LtmExposure(1000);
  // Unit gains and a digital gain of 3: the frame's exposure ratio is 3.
  for (uint16_t& g : Meta().tone.exposureGain) {
    g = 256;
  }
  Meta().tone.digitalGain = 768;
  D().params.hithSwitchA = 1;
  W().bayer.ltm.statsSwitch = 0;

  // Before any curves the output keeps the neutral gain, and the global histograms follow the
  // ratio.
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
  EXPECT_EQ(W().bayer.ltm.combinedScale, 4096);
  const uint32_t scales[4] = {768, 768, 768, 768};
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_EQ(blocks::RegRead(*image_, clr::kGlobalHistScales + 4 * k), scales[k]) << k;
  }
  struct Case {
    float curveGain;
    float residualGain;
    uint16_t combined;
    uint16_t secondStage;
  };
  // Curves made at unit ratio leave the factor 3 to the second stage; curves made at 3 leave 1;
  // curves made at 6 halve the output with the linear filter.
  for (const Case c : {Case{1.0f, 1.0f, 3 * 4096, 768}, Case{2.0f, 1.5f, 4096, 256},
                       Case{4.0f, 1.5f, 2048, 256}}) {
    ltm->curveGain = c.curveGain;
    ltm->residualGain = c.residualGain;
    D().ltmLatest = buffer;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.combinedScale, c.combined) << c.curveGain;
    EXPECT_EQ(W().bayer.ltm.secondStageGain, c.secondStage) << c.curveGain;
  }
  EXPECT_EQ(W().bayer.ltm.linearGain, 2048);
  D().ltmLatest = nullptr;
  buffer->Release();
}

// The curves in use program their compensation gains, their global colour matrix with its mid
// luminance, and with 92-entry curves the spatial matrices, which take the place of the global
// one; curves of LTC mode 3 leave the colour table unbypassed with the noise block's converter
// offsets at 4096, and a frame of any statistics kind bypasses the table. The curves' colour-matrix
// word and gain are kept, and the frame's LTM header records the static colour table.
TEST_F(AlgoWexaBayer, LtmCurvesProgramTheirGainsMatricesAndColourTable) {
  Clr();
  Noi();
  LtmExposure(1000);
  sReadyLtm curves(100);
  for (unsigned i = 0; i < 81; ++i) {
    curves.ltm->compensationGains[i] = static_cast<uint16_t>(1000 + 3 * i);
  }
  curves.ltm->ccmWord = 0x12345678;
  curves.ltm->curveGain = 1.5f;
  curves.ltm->residualGain = 1.0f;
  curves.ltm->ccmMidLuminance = 0x4000;
  D().ltmLatest = curves.buffer;
  const struct {
    const char* name;
    uint8_t globalCcm, spatialCcm, ltcMode;
    uint32_t kind;
    uint32_t ccmMode;  // 0 off, 1 global, 3 spatial
    bool clutBypassed;
    int32_t cscOffset;
  } cases[] = {{"plain curves", 0, 0, 0, 0, 0, true, 0},
               {"a global matrix", 1, 0, 0, 0, 1, true, 0},
               {"spatial matrices", 0, 1, 0, 0, 3, true, 0},
               {"both", 1, 1, 0, 0, 3, true, 0},
               {"LTC mode 3", 0, 0, 3, 0, 0, false, 4096},
               {"LTC mode 3, statistics kind 1", 0, 0, 3, 1, 0, true, 4096},
               {"statistics kind 2", 0, 0, 0, 2, 0, true, 0}};
  for (const auto& c : cases) {
    curves.ltm->globalCcm = c.globalCcm;
    curves.ltm->spatialCcmPresent = c.spatialCcm;
    curves.ltm->rowPitchBytes = c.spatialCcm != 0 ? 1472 : 1088;
    curves.ltm->ltcMode = c.ltcMode;
    Meta().pdaf.statsKindWord = c.kind << 24;
    Meta().pdaf.ltmStaticClut = 1;
    blocks::RegWrite(*image_, clr::kLtmCcmMid, 0);
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(blocks::FieldRead(*image_, clr::kLtmConfig, clr::kLtmCcmMode), c.ccmMode) << c.name;
    EXPECT_EQ(blocks::RegRead(*image_, clr::kLtmCcmMid) & 0xFFFF, c.globalCcm != 0 ? 0x4000u : 0u)
        << c.name;
    EXPECT_EQ(clr_->IsCLUTBypass(), c.clutBypassed) << c.name;
    int32_t in[3] = {-1, -1, -1}, out[3] = {-1, -1, -1};
    noi_->CSCOffsetGet(eCNoiClrProcComponent{7}, in, out);
    EXPECT_EQ(in[0], 0) << c.name;
    EXPECT_EQ(out[0], c.cscOffset) << c.name;
    EXPECT_EQ(out[2], c.cscOffset) << c.name;
    EXPECT_EQ(Meta().pdaf.ltmStaticClut, 0) << c.name;  // no static colour table is tuned
  }
  uint16_t gains[81] = {};
  image_->AccessTable(112, gains, 81, 0, 0, 0);
  EXPECT_EQ(gains[0], 1000);
  EXPECT_EQ(gains[80], 1240);
  EXPECT_EQ(W().bayer.ltm.ccmWord, 0x12345678u);
  EXPECT_EQ(W().bayer.ltm.curveGain, 1.5f);
  D().ltmLatest = nullptr;
  Meta().pdaf.statsKindWord = 0;
}

/// Tuning parameters that enable the static colour table.
class CStaticClutTuning : public CSensorTuningParam {
 public:
  CStaticClutTuning() : CSensorTuningParam("Params", nullptr) {}
  int EnableStaticCLUT() override { return 1; }
};

// With the static colour table tuned, a frame's LTM header records it on the whole path and the
// table is not bypassed, but for a statistics kind; the light path leaves the header's byte
// cleared.
TEST_F(AlgoWexaBayer, LtmHeaderRecordsTheStaticColourTableOfAWholePathFrame) {
  Clr();
  LtmExposure(1000);
  CStaticClutTuning params;
  CTuningParamService tuning("Tuning", nullptr);
  tuning.TuningParamRegister(0, &params);
  CTuningParamService::instance = &tuning;
  sReadyLtm curves(100);
  D().ltmLatest = curves.buffer;
  const struct {
    const char* name;
    uint8_t statsSwitch;
    uint32_t kind;
    uint8_t header;
    bool clutBypassed;
  } cases[] = {{"whole path", 0, 0, 1, false},
               {"whole path, statistics kind 1", 0, 1, 1, true},
               {"light path", 1, 0, 0, true}};
  for (const auto& c : cases) {
    W().bayer.ltm.statsSwitch = c.statsSwitch;
    Meta().pdaf.statsKindWord = c.kind << 24;
    Meta().pdaf.ltmStaticClut = 1 - c.header;
    clr_->CLUTBypass(true);
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(Meta().pdaf.ltmStaticClut, c.header) << c.name;
    EXPECT_EQ(clr_->IsCLUTBypass(), c.clutBypassed) << c.name;
  }
  W().bayer.ltm.statsSwitch = 0;
  Meta().pdaf.statsKindWord = 0;
  D().ltmLatest = nullptr;
  CTuningParamService::instance = nullptr;
}

// A frozen channel, and one with LTM flag bit 3, scale the output by the tuned output scale times
// the frame's yScale (a tuned scale of 0 counts as 1), but for 1 while a freeze counts down; flag
// bit 3 also keeps the latest curves where the previous ones would fit better.
TEST_F(AlgoWexaBayer, LtmTunedOutputScaleOfAFrozenChannelOrFlagBit3) {
  Clr();
  LtmExposure(2000);
  Begin();
  ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);  // the reference: 2000 us
  LtmExposure(1000);                         // yScale 2
  sWexaLtmState& l = W().bayer.ltm;
  const struct {
    const char* name;
    uint8_t frozen, flags;
    float tuned;
    uint32_t countdown;
    uint16_t combined;
  } cases[] = {{"neither", 0, 0, 1.5f, 0, 4096},
               {"frozen", 1, 0, 1.5f, 0, 3 * 4096},
               {"flag bit 3", 0, 0x08, 1.5f, 0, 3 * 4096},
               {"another flag", 0, 0x04, 1.5f, 0, 4096},
               {"flag bit 3, nothing tuned", 0, 0x08, 0.0f, 0, 2 * 4096},
               {"flag bit 3, a freeze running", 0, 0x08, 1.5f, 2, 4096}};
  for (const auto& c : cases) {
    l.frozen = c.frozen;
    l.flags = c.flags;
    l.tunedOutScale = c.tuned;
    l.freezeCountdown = c.countdown;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(l.combinedScale, c.combined) << c.name;
  }
  l.frozen = 0;
  l.freezeCountdown = 0;

  const uint64_t product = 1000ull * 256 * 256;
  sReadyLtm previous(100);
  sReadyLtm latest(200);
  previous.ltm->exposureIndex = product / 2;  // rating 0.4, nearer the stored 0.5
  previous.ltm->curveGain = 0.8f;
  latest.ltm->exposureIndex = product;  // rating 0.9
  latest.ltm->curveGain = 0.9f;
  D().ltmOlder = previous.buffer;
  D().ltmLatest = latest.buffer;
  for (const uint8_t flags : {uint8_t{0}, uint8_t{0x08}}) {
    l.flags = flags;
    l.storedRatio = 0.5f;
    l.lastScale = 0.0f;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(l.inUse, flags != 0 ? latest.buffer : previous.buffer) << int{flags};
  }
  l.flags = 0;
  D().ltmOlder = nullptr;
  D().ltmLatest = nullptr;
}

/// The raw and multi-scale drivers of channel 0 for one test, taken out of the channel after it.
struct AlgoWexaBayer::sRawFilters {
  explicit sRawFilters(AlgoWexaBayer& t)
      : test(t), raw("Raw", nullptr, t.image_), ms("Ms", nullptr, t.image_) {
    t.D().rawProcDrv = &raw;
    t.W().msProcDrv = &ms;
    t.W().wbg = raw.WBGGet();
  }
  ~sRawFilters() {
    test.D().rawProcDrv = nullptr;
    test.W().msProcDrv = nullptr;
    test.W().wbg = nullptr;
  }
  AlgoWexaBayer& test;
  CISPRawProcDrvWexa raw;
  CISPMSProcDrvWexa ms;
};

// The host's switches of the raw noise filter and of the MBNR are the ones that their set-ups read,
// so each stays as the host left it over the following frames.
TEST_F(AlgoWexaBayer, HostComponentSwitchesOfTheRawFiltersHoldOverFrames) {
  sRawFilters filters(*this);
  CISPRawProcDrvWexa& raw = filters.raw;
  W().stepGated = 1;
  D().params.rnfKnob = 40;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    algo_->EnableComponent(0, 8, on);
    algo_->EnableComponent(0, 44, on);
    for (uint32_t frame = 0; frame < 2; ++frame) {
      Meta().frameCount = frame;
      Begin();
      ASSERT_EQ(algo_->RNFSetup(0, entry_), 0);
      ASSERT_EQ(algo_->MBNRSetup(0, entry_), 0);
      EXPECT_EQ(raw.IsRNFBypass(), !on) << "frame " << frame;
      EXPECT_EQ(D().mbnrApplied, on ? 1 : 0) << "frame " << frame;
    }
  }
}

TEST_F(AlgoWexaBayer, MbnrParametersWaitForAFrameThatIsDue) {
  sRawFilters filters(*this);
  W().multiScaleSwitch = 1;
  W().stepGated = 1;
  D().mbnrHwEn[0] = 1;
  D().mbnrHwEn[1] = 1;
  // The raw and multi-scale windows of the register image, as the set-up left them.
  auto snapshot = [&] {
    const uint32_t* rawWords = blocks::SubBlockOf(*image_, 0x44000);
    const uint32_t* msWords = blocks::SubBlockOf(*image_, 0x54000);
    std::vector<uint32_t> words(rawWords, rawWords + 0xC000 / 4);
    words.insert(words.end(), msWords, msWords + 0x8000 / 4);
    return words;
  };
  // A preview crop of half the picture: blocks of 31.
  D().fscl = 1;
  D().fsclIn[0] = 960;
  D().fsclIn[1] = 540;
  D().fsclOut[0] = 1920;
  D().fsclOut[1] = 1080;
  Meta().frameCount = 0;
  Begin();
  ASSERT_EQ(algo_->MBNRSetup(0, entry_), 0);
  EXPECT_EQ(D().mbnrApplied, 1);
  EXPECT_EQ(W().bayer.mbnrValues[0], 45u);
  const std::vector<uint32_t> first = snapshot();
  // A later preview frame with a smaller crop is not due without the decimation service: only the
  // switches are written again, to the same values, and the blocks stay as they were.
  D().fsclIn[0] = 480;
  D().fsclIn[1] = 270;
  Meta().frameCount = 5;
  Begin();
  algo_->MBNRSetup(0, entry_);
  EXPECT_EQ(snapshot(), first);
  // A still is always due; its blocks are 63, the whole picture.
  D().stillFrame = 1;
  Begin();
  algo_->MBNRSetup(0, entry_);
  EXPECT_NE(snapshot(), first);
  EXPECT_EQ(W().bayer.prevMbnrStill, 1);
  // With the switch off the stages are bypassed and the configuration values are the others.
  D().mbnrHwEn[1] = 0;
  algo_->MBNRSetup(0, entry_);
  EXPECT_EQ(W().bayer.mbnrValues[0], 22u);
  EXPECT_EQ(W().bayer.mbnrValues[2], 65585u);
}

// With paired-exposure LTM a slave's exposure product is the master's scaled by the slave's
// exposure over the master's: the master at 4000 us and gain 2, the slave at 1000 us, give the
// slave 2000 us at unit gain. Unpaired, without a known master, with a master of no exposure, and
// on the master itself, the channel's own product stands.
TEST_F(AlgoWexaBayerSixChannels, APairedSlaveTakesTheMastersExposureProductByTheirExposures) {
  Clr();
  LtmExposure(1000);
  const uint64_t own = 1000ull * 65536;
  const struct {
    const char* name;
    uint8_t paired;
    bool known;
    uint32_t master, masterTime;
    uint64_t product;
  } cases[] = {{"paired", 1, true, 1, 4000, 2000ull * 65536},
               {"not paired", 0, true, 1, 4000, own},
               {"no master known", 1, false, 1, 4000, own},
               {"the master without an exposure", 1, true, 1, 0, own},
               {"the channel is the master", 1, true, 0, 4000, own}};
  for (const auto& c : cases) {
    algo_->MasterSet(c.known, c.master);
    sWexaLtmState& master = algo_->WexaChannelGet(1)->bayer.ltm;
    master.product = 4000ull * 65536 * 2;
    master.exposureTimeUs = c.masterTime;
    W().bayer.ltm.pairedExposure = c.paired;
    W().bayer.ltm.referenceSet = 0;
    Begin();
    ASSERT_EQ(algo_->LTMSetup(0, entry_), 0);
    EXPECT_EQ(W().bayer.ltm.product, c.product) << c.name;
    EXPECT_EQ(W().bayer.ltm.reference, c.product) << c.name;
  }
  W().bayer.ltm.pairedExposure = 0;
  algo_->MasterSet(false, 0);
}

// A slave's still LTM geometry is the master's still crop projected by the frame's zoom. Master 1
// crops 960 x 540 at (480, 270) of 1920 x 1080; at zoom 0.5 the slave, of the same size, sees it
// as its whole frame. The master's crop has blocks of 112 x 80 at phases -51492 and -57344; the
// slave's are twice as large. A statistics window of 1000 x 600 at (200, 200), narrower than the
// projection, starts the output at 0 and moves the grid 200 pixels in; the whole frame's window
// keeps the phases, which lie before the edge, and marks the geometry invalid, as a zoom of 0
// does. Binned by 2, the slave's statistics take half the crop, window and start. The zoom of each
// master and slave pair is its own product of the four factors.
TEST_F(AlgoWexaBayerSixChannels, ASlavesStillLtmGeometryIsTheMastersCropProjectedByTheZoom) {
  for (uint64_t channel = 0; channel < 6; ++channel) {
    algo_->DescriptorGet(channel)->size.inputFrameSize = {1920, 1080};
    algo_->DescriptorGet(channel)->params.fsclCrop = {480, 270, 960, 540};
  }
  const struct {
    const char* name;
    float zoom;
    uint8_t binned;
    sBTRect window;
    sBTRect out;
    uint16_t block[2];
    int32_t start[2];
    uint8_t invalid;
  } cases[] = {
      {"a narrower window",
       0.5f,
       0,
       {200, 200, 1000, 600},
       {0, 0, 1000, 600},
       {224, 160},
       {7021, 24576},
       0},
      {"the whole frame",
       0.5f,
       0,
       {0, 0, 1920, 1080},
       {0, 0, 1920, 1080},
       {224, 160},
       {-51492, -57344},
       1},
      {"binned by 2",
       0.5f,
       1,
       {200, 200, 1000, 600},
       {0, 0, 500, 300},
       {112, 80},
       {7021, 26214},
       0},
      {"no zoom", 0.0f, 0, {200, 200, 1000, 600}, {200, 200, 1000, 600}, {7, 9}, {3, 4}, 1}};
  for (const auto& c : cases) {
    Meta().exposure.fovScale[0] = c.zoom;
    D().sbsActive = c.binned;
    sWexaLtmState& l = W().bayer.ltm;
    l.invalidGeometry = 0;
    l.masterStill = 0;
    sBTRect rect = c.window;
    uint16_t bw = 7, bh = 9;
    int32_t sx = 3, sy = 4;
    algo_->ComputeSlaveStillLTMSizeGridInfo(1, 0, &Meta(), &rect, &bw, &bh, &sx, &sy);
    EXPECT_EQ(l.masterStill, 1) << c.name;
    EXPECT_EQ(rect.x, c.out.x) << c.name;
    EXPECT_EQ(rect.width, c.out.width) << c.name;
    EXPECT_EQ(rect.height, c.out.height) << c.name;
    EXPECT_EQ(bw, c.block[0]) << c.name;
    EXPECT_EQ(bh, c.block[1]) << c.name;
    EXPECT_EQ(sx, c.start[0]) << c.name;
    EXPECT_EQ(sy, c.start[1]) << c.name;
    EXPECT_EQ(l.invalidGeometry, c.invalid) << c.name;
  }
  D().sbsActive = 0;
  // The zoom factors z0 to z3 are 0.25, 2, 4 and 0.5: the block width is 112 over the pair's zoom.
  const float zoom[4] = {0.25f, 2.0f, 4.0f, 0.5f};
  std::copy(std::begin(zoom), std::end(zoom), Meta().exposure.fovScale);
  const struct {
    uint64_t master, slave;
    uint16_t blockWidth;
  } pairs[] = {{1, 0, 448}, {1, 4, 112}, {2, 0, 224}, {2, 1, 112}, {0, 1, 56}, {0, 4, 28}};
  for (const auto& p : pairs) {
    sBTRect rect = {0, 0, 1920, 1080};
    uint16_t bw = 0, bh = 0;
    int32_t sx = 0, sy = 0;
    algo_->ComputeSlaveStillLTMSizeGridInfo(p.master, p.slave, &Meta(), &rect, &bw, &bh, &sx, &sy);
    EXPECT_EQ(bw, p.blockWidth) << p.master << " " << p.slave;
    EXPECT_EQ(algo_->WexaChannelGet(p.slave)->bayer.ltm.masterStill, 1) << p.slave;
  }
}

}  // namespace
}  // namespace irisk
