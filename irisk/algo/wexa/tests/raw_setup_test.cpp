// The raw end's set-ups on real raw-scaler drivers over a register image: the black-level gains
// recomputed from their formula, the linearisation stage that takes over a gain past 16 bits, and
// the crop and merge of two raw scalers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/pdp_lens.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_isp.h"
#include "irisk/services/CMotionService.h"
#include "irisk/stats/CDPCOrvak.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class CProbe : public CAlgoControlWexa {
 public:
  CProbe() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 2) {}
  using CAlgoControlWexa::BLCSetup;
  using CAlgoControlWexa::BufferPool;
  using CAlgoControlWexa::EnableComponent;
  using CAlgoControlWexa::FrameBegin;
  using CAlgoControlWexa::GetFPCInfo;
  using CAlgoControlWexa::ImageSizeSetup;
  using CAlgoControlWexa::PDCSetup;
  using CAlgoControlWexa::PDPSetup;
  using CAlgoControlWexa::PoolIndexGet;
  using CAlgoControlWexa::RsclCropMergeSetup;
  using CAlgoControlWexa::StreamStopParamReset;
};

class RawSetup : public RegisterImage {
 protected:
  RawSetup() {
    CIspHWRegConfigWexa& image = NewShadow("Channel");
    scaler[0] = std::make_unique<CISPRawScaleDrvWexa>("RSCL0", nullptr, &image, 24,
                                                      CISPRawScaleDrvWexa::kWindow0);
    scaler[1] = std::make_unique<CISPRawScaleDrvWexa>("RSCL1", nullptr, &image, 25,
                                                      CISPRawScaleDrvWexa::kWindow1);
    sAlgoControlWexaCh& w = *algo.WexaChannelGet(0);
    w.rscl[0] = scaler[0].get();
    w.rscl[1] = scaler[1].get();
    const uint64_t sizes[1] = {sizeof(sMetaData)};
    const uint64_t alignments[1] = {64};
    metas = std::make_unique<vrm::CBufferPoolStatic>("Metas", nullptr, 2, 1, sizes, alignments);
    storage.assign(kEntryBytes, 0);
    entry = reinterpret_cast<sEntry*>(storage.data());
    entry->bufferCount = 3;
    entry->buffers[kRequestSlotMetadata] = metas->Get(vrm::kNoWait);
    meta = entry->buffers[kRequestSlotMetadata]->Data<sMetaData>();
    std::memset(meta, 0, sizeof *meta);
  }
  ~RawSetup() override {
    HostSectionsDrop();
    entry->buffers[kRequestSlotMetadata]->Release();
  }

  /// Gives the frame host metadata with the sections of `sections` ({section, bytes}) laid out and
  /// cleared; answers where each section starts.
  std::vector<uint8_t*> HostSections(
      std::initializer_list<std::pair<unsigned, uint32_t>> sections) {
    HostSectionsDrop();
    vrm::CBuffer* host = hosts.Get(vrm::kNoWait);
    auto* header = host->Data<sCIspMetaDataShared>();
    std::memset(header, 0, kHostBytes[0]);
    uint32_t bytes[kHostMetaSections] = {};
    uint64_t mask = 0;
    for (const auto& [section, size] : sections) {
      bytes[section] = size;
      mask |= 1ull << section;
    }
    HostMetaLayOut(mask, bytes, kHostBytes[0], header);
    std::vector<uint8_t*> starts;
    for (const auto& [section, size] : sections) {
      starts.push_back(host->Data<uint8_t>() + header->sectionOffset[section]);
    }
    entry->buffers[kRequestSlotParameters] = host;
    return starts;
  }
  /// The frame goes on without host metadata.
  void HostSectionsDrop() {
    if (vrm::CBuffer*& host = entry->buffers[kRequestSlotParameters]; host != nullptr) {
      host->Release();
      host = nullptr;
    }
  }

  /// Gives channel 0 a phase-detection sensor description and switches its processor on.
  PDAF::Sensor DescribedSensor() {
    sAlgoControlChDescr& d = *algo.DescriptorGet(0);
    d.params.rawPdpEn = 1;
    const PDAF::Sensor sensor{&PDAF::SENSORDESCR_IG_IMX343_1X1HVC, nullptr,
                              PDAF::Rect{64, 32, 4224, 3024}, 1, 1};
    std::memcpy(d.params.pdafSensor, &sensor, sizeof sensor);
    return sensor;
  }
  /// The frame's sensor crop at (8, 16) with a margin of (4, 2), and a black level of 4096.
  void PlaceSensorCrop() {
    meta->pdaf.sensorCrop[0] = 8;
    meta->pdaf.sensorCrop[1] = 16;
    meta->statsGen12.cropOffset[0] = 4;
    meta->statsGen12.cropOffset[1] = 2;
    meta->blackLevel16 = 4096;
  }
  std::vector<uint16_t> Gains(unsigned s) {
    uint16_t gains[4] = {};
    scaler[s]->BLCGet()->GainGet(gains);
    return {gains, gains + 4};
  }

  static constexpr uint64_t kHostBytes[1] = {16 * 1024};
  static constexpr uint64_t kHostAlignments[1] = {64};
  vrm::CBufferPoolStatic hosts{"Host", nullptr, 1, 1, kHostBytes, kHostAlignments};
  CProbe algo;
  std::unique_ptr<CISPRawScaleDrvWexa> scaler[2];
  std::unique_ptr<vrm::CBufferPoolStatic> metas;
  std::vector<uint8_t> storage;
  sEntry* entry = nullptr;
  sMetaData* meta = nullptr;
};

// 0xDEFF000 / (65535 - b - p - a) toward zero, 0 for a zero divisor, 65535 beyond 16 bits.
uint16_t Judge(int64_t b, int64_t p, int64_t a) {
  const int64_t divisor = 65535 - b - p - a;
  if (divisor == 0) {
    return 0;
  }
  const long double q = 233828352.0L / static_cast<long double>(divisor);
  if (q < 0 || q > 65535) {
    return 65535;
  }
  return static_cast<uint16_t>(q);
}

TEST_F(RawSetup, BlackLevelGainsOfBothScalersFollowTheFormula) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  algo.WexaChannelGet(0)->secondRawScaler = 1;
  const struct {
    uint32_t black[4];
    uint16_t pedestal[4];
  } cases[] = {
      {{4096, 4100, 4090, 4110}, {16, 32, 48, 64}},
      {{65535, 0, 60000, 65534}, {0, 0, 5535, 2}},  // exactly 65535, none, 65535, past it
      {{0, 1, 2, 3}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (unsigned k = 0; k < 4; ++k) {
      meta->statsGen12.perChannelBlackLevel[k] = c.black[k];
      d.params.blcLevel[0][k] = c.pedestal[k];
    }
    algo.FrameBegin(0, entry);
    ASSERT_EQ(algo.BLCSetup(0, entry), 0);
    for (unsigned s = 0; s < 2; ++s) {
      const std::vector<uint16_t> gains = Gains(s);
      for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(gains[k], Judge(c.black[k], c.pedestal[k], 0))
            << "scaler " << s << " channel " << k;
      }
    }
  }
  // The SIFR word picks the frame's other set.
  meta->raw.sifrWord = 1;
  for (unsigned k = 0; k < 4; ++k) {
    meta->rawBlackSifr.black[k] = 1000 * (k + 1);
    d.params.blcLevel[0][k] = 0;
  }
  algo.FrameBegin(0, entry);
  algo.BLCSetup(0, entry);
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_EQ(Gains(0)[k], Judge(1000 * (k + 1), 0, 0)) << k;
  }
}

TEST_F(RawSetup, AHostReprocessedFrameTakesItsBlackLevelAdjustmentFromTheHostsRawSection) {
  uint8_t* raw = HostSections({{HostMetaSectionOfWord(12), 256}})[0];
  const int16_t adjustment = 300;
  std::memcpy(raw + 80, &adjustment, sizeof adjustment);
  for (unsigned k = 0; k < 4; ++k) {
    meta->statsGen12.perChannelBlackLevel[k] = 4096;
  }
  // Only a frame of the host-reprocessing kind reads the host's value; others have no tuning here.
  const struct {
    uint8_t kind;
    int16_t adjustment;
  } cases[] = {{kMetaFrameKindReprocess, 300}, {kMetaFrameKindPreview, 0}};
  for (const auto& c : cases) {
    meta->frameKind = c.kind;
    algo.FrameBegin(0, entry);
    algo.BLCSetup(0, entry);
    EXPECT_EQ(algo.WexaChannelGet(0)->stats.raw.blcAdjustment, c.adjustment) << int{c.kind};
    EXPECT_EQ(Gains(0)[2], Judge(4096, 0, c.adjustment)) << int{c.kind};
  }
  HostSectionsDrop();
}

TEST_F(RawSetup, AnOverflowingGainGoesIntoTheLinearisationTable) {
  for (unsigned k = 0; k < 4; ++k) {
    meta->statsGen12.perChannelBlackLevel[k] = 4096;
  }
  meta->blackLevel16 = 4096;
  meta->raw.extraGainOn = 1;
  meta->raw.extraGain = 256 * 20;
  meta->raw.linearisationMode = 16;  // would load the built-in table, were the gain in range
  algo.FrameBegin(0, entry);
  algo.BLCSetup(0, entry);
  EXPECT_EQ(Gains(0)[3], 65535);
  uint32_t table[257] = {};
  scaler[0]->SLinMemAccess(static_cast<eColorChannel>(4), table, 0, 257, false);
  const int64_t gain3 = int64_t{233828352 / (65535 - 4096)} * (256 * 20) >> 8;
  for (unsigned k = 0; k < 257; k += 32) {
    EXPECT_EQ(table[k], static_cast<uint32_t>(k * gain3 * 256 / 65535)) << k;
  }

  // In range, the linearisation mode decides: the built-in table.
  meta->raw.extraGainOn = 0;
  algo.FrameBegin(0, entry);
  algo.BLCSetup(0, entry);
  scaler[0]->SLinMemAccess(static_cast<eColorChannel>(4), table, 0, 257, false);
  EXPECT_EQ(table[4], 1012u);
  EXPECT_EQ(table[256], 65535u);
}

TEST_F(RawSetup, CropAndMergeOfTwoScalersAreKeptForPhaseDetection) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  d.size.inputFrameSize = {4000, 3000};
  d.size.rsclSrcSize = {2064, 3000};
  d.size.rsclHalfSize = {2000, 3000};
  algo.WexaChannelGet(0)->secondRawScaler = 1;
  algo.FrameBegin(0, entry);
  algo.RsclCropMergeSetup(0, entry);
  const sWexaRawState& raw = algo.WexaChannelGet(0)->stats.raw;
  EXPECT_EQ(raw.mergeCrop[0].x, 0u);
  EXPECT_EQ(raw.mergeCrop[0].width, 2064u);
  EXPECT_EQ(raw.mergeCrop[1].x, 4000u / 2 - 64);
  EXPECT_EQ(raw.mergeCrop[1].x + raw.mergeCrop[1].width, 4000u);
  EXPECT_EQ(raw.rawScalerConfig, 50u);

  algo.WexaChannelGet(0)->secondRawScaler = 0;
  meta->raw.pathWord = 0;
  algo.RsclCropMergeSetup(0, entry);
  EXPECT_EQ(raw.mergeCrop[1].width, 0u);
  EXPECT_EQ(raw.rawScalerConfig, 13u);
}

// A rear camera's flow asks for the dual re-scaler on every video frame. Until the second raw
// scaler takes its share of the frame, raw scaler 0 reads every column, and its black level must
// reach the last of them: a region of half the width and the overlap left the right of the
// picture with its pedestal, tinting the darker greys there.
TEST_F(RawSetup, TheBlackLevelCoversTheColumnsThatEachRawScalerReads) {
  CISPRawProcDrvWexa raw("Raw", nullptr, &NewShadow("Raw"));
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  d.rawProcDrv = &raw;
  meta->algo.inputRect = {0, 0, 1296, 736};
  sFrameExtraInfo extra = {};
  for (const auto& [second, width, scalers] :
       {std::tuple{0, 1296u, 1u}, std::tuple{1, 1296u / 2 + 64, 2u}}) {
    SCOPED_TRACE(second);
    algo.WexaChannelGet(0)->secondRawScaler = static_cast<uint8_t>(second);
    for (unsigned s = 0; s < 2; ++s) {
      raw.BLCGet(s)->RegionSet(0, 0, 0, 0);
    }
    d.dualRsclActive = 1;
    algo.ImageSizeSetup(0, entry->buffers[kRequestSlotMetadata], nullptr, &extra);
    for (unsigned s = 0; s < 2; ++s) {
      sBTRect region = {};
      raw.BLCGet(s)->RegionGet(&region);
      const uint32_t expected = s < scalers ? width : 0;
      EXPECT_EQ(region.width, expected) << "scaler " << s;
      EXPECT_EQ(region.height, s < scalers ? 736u : 0u) << "scaler " << s;
    }
    EXPECT_EQ(d.size.rsclSrcSize.width, width);
  }
  d.rawProcDrv = nullptr;
}

TEST_F(RawSetup, WithoutAStaticDefectBufferTheScalerRunsWithoutATable) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  d.DPCEn = 1;
  const uint32_t list[2] = {5 | 7u << 13, 9 | 11u << 13};
  ASSERT_NE(d.dpcTable[0], nullptr);
  std::memcpy(d.dpcTable[0], list, sizeof list);
  d.dpcTableSize[0] = sizeof list;
  meta->pdaf.sensorCrop[2] = 100;
  meta->pdaf.sensorCrop[3] = 100;
  algo.DbgLevelSet(vrm::kDebugLevelError);
  vrm::CNativeRig::LogTake();
  algo.FrameBegin(0, entry);
  algo.PDCSetup(0, entry);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("ALGO ERR: "), std::string::npos) << log;
  EXPECT_NE(log.find("Static DPC buffer unavailable"), std::string::npos);
  EXPECT_EQ(algo.WexaChannelGet(0)->stats.raw.staticDpcCount[0], 0u);
  EXPECT_EQ(algo.WexaChannelGet(0)->staticDefect[0], nullptr);
}

// A scaler keeps its static defect table from frame to frame while its window holds; a stream's
// stop gives the table back to its pool, which the channel's teardown then finds whole, and the
// next start loads the table again.
TEST_F(RawSetup, AStreamsStopGivesTheHeldStaticDefectTableBackToItsPool) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  d.DPCEn = 1;
  const uint32_t list[2] = {5 | 7u << 13, 9 | 11u << 13};
  std::memcpy(d.dpcTable[0], list, sizeof list);
  d.dpcTableSize[0] = sizeof list;
  meta->pdaf.sensorCrop[2] = 100;
  meta->pdaf.sensorCrop[3] = 100;
  const uint64_t sizes[1] = {2400};
  const uint64_t alignments[1] = {64};
  vrm::CBufferPoolStatic tables("staticDPC", nullptr, 2, 1, sizes, alignments);
  ASSERT_EQ(algo.BufferPool(algo.PoolIndexGet(0, 0, CALGOCONTROL_POOL_STATIC_DPC), &tables), 0);

  for (int start = 0; start < 2; ++start) {
    for (int frame = 0; frame < 2; ++frame) {
      algo.FrameBegin(0, entry);
      algo.PDCSetup(0, entry);
    }
    EXPECT_NE(algo.WexaChannelGet(0)->staticDefect[0], nullptr) << "start " << start;
    EXPECT_EQ(tables.BufferInPoolGet(), 1u) << "one table held over the frames";
    algo.StreamStopParamReset(0);
    EXPECT_EQ(algo.WexaChannelGet(0)->staticDefect[0], nullptr);
    EXPECT_EQ(tables.BufferInPoolGet(), 2u) << "the stop gave it back";
  }
  algo.BufferPool(algo.PoolIndexGet(0, 0, CALGOCONTROL_POOL_STATIC_DPC), nullptr);
}

/// A black-level stage that remembers whether it was last enabled.
class CBlackLevelProbe : public CISPGOCDrvWexa {
 public:
  using CISPGOCDrvWexa::CISPGOCDrvWexa;
  void Enable(bool enable) override {
    enabled = enable;
    CISPGOCDrvWexa::Enable(enable);
  }
  bool enabled = true;
};

// The host's switches of the black level and of the defect correction are the ones that the
// frame's set-ups read: switched off, they stay off over the following frames, and switched on
// again they come back.
TEST_F(RawSetup, HostComponentSwitchesHoldOverFrames) {
  CBlackLevelProbe blc("BLC", nullptr, blocks::SubBlockOf(NewShadow("Blc"), 0x3C000));
  sAlgoControlWexaCh& w = *algo.WexaChannelGet(0);
  w.blc[0] = &blc;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    algo.EnableComponent(0, 4, on);
    algo.EnableComponent(0, 5, on);
    for (int frame = 0; frame < 2; ++frame) {
      meta->frameCount = static_cast<uint32_t>(frame);
      algo.FrameBegin(0, entry);
      ASSERT_EQ(algo.BLCSetup(0, entry), 0);
      algo.PDCSetup(0, entry);
      EXPECT_EQ(blc.enabled, on) << "frame " << frame;
      EXPECT_EQ(scaler[0]->IsPDCBypass(), !on) << "frame " << frame;
    }
  }
  w.blc[0] = nullptr;
}

TEST_F(RawSetup, AHostReprocessedFrameHasItsDefectCorrectionSwitchedByTheHost) {
  const std::vector<uint8_t*> sections =
      HostSections({{HostMetaSectionOfWord(5), 256}, {HostMetaSectionOfWord(12), 256}});
  uint8_t* g = sections[0];
  uint8_t* r = sections[1];
  algo.WexaChannelGet(0)->secondRawScaler = 1;
  meta->frameKind = kMetaFrameKindReprocess;
  // Whatever the channel's own switch: the special geometry with byte 71 turns it off, else byte
  // 63 decides.
  const struct {
    uint8_t special, off, on, channelDpc;
    bool bypass;
  } cases[] = {{1, 1, 1, 1, true}, {0, 1, 1, 0, false}, {1, 0, 1, 0, false}, {0, 0, 0, 1, true}};
  for (const auto& c : cases) {
    g[73] = c.special;
    r[71] = c.off;
    r[63] = c.on;
    algo.DescriptorGet(0)->DPCEn = c.channelDpc;
    algo.FrameBegin(0, entry);
    algo.PDCSetup(0, entry);
    for (unsigned s = 0; s < 2; ++s) {
      EXPECT_EQ(scaler[s]->IsPDCBypass(), c.bypass)
          << "scaler " << s << " special " << int{c.special} << " off " << int{c.off} << " on "
          << int{c.on};
    }
  }
  HostSectionsDrop();
}

TEST_F(RawSetup, WithoutTheFramesConfigurationPhaseDetectionIsBypassed) {
  algo.DescriptorGet(0)->params.rawPdpEn = 1;
  // Crops left in the focus-engine record by an earlier frame go first.
  meta->afeProc.pdpCrop[0] = {1, 2, 3, 4};
  meta->afeProc.pdpCrop[1] = {5, 6, 7, 8};
  algo.FrameBegin(0, entry);
  algo.PDPSetup(0, entry);
  EXPECT_TRUE(scaler[0]->IsPDPBypass());
  for (const sAFEWindow& crop : meta->afeProc.pdpCrop) {
    EXPECT_EQ(crop.x | crop.y | crop.width | crop.height, 0u);
  }
}

// Without a configuration of the frame's own, the channel's sensor description gives each scaler
// with a crop its processor, for the crop's place on the sensor; a scaler without a crop stays out.
/// The focus-engine block of a frame whose unit named itself the source and read `lattices`.
void FocusEngineReport(sAFEProcMetaData* afe, uint32_t source,
                       std::initializer_list<PDAF::ISP::OutputDescriptor::Entry> lattices) {
  PDAF::ISP::OutputDescriptor output{};
  unsigned k = 0;
  for (const auto& lattice : lattices) {
    output.entries[k++] = lattice;
  }
  afe->dataSource = source;
  std::memcpy(afe->outputDescriptor, &output, sizeof output);
}

TEST_F(RawSetup, TheSensorDescriptionGivesEachCroppedScalerItsPhaseDetectionProcessor) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  const PDAF::Sensor sensor = DescribedSensor();
  sAlgoControlWexaCh& w = *algo.WexaChannelGet(0);
  w.secondRawScaler = 1;
  PlaceSensorCrop();
  algo.FrameBegin(0, entry);
  w.stats.raw.mergeCrop[0] = {100, 40, 2000, 1500};
  w.stats.raw.mergeCrop[1] = {2000, 40, 0, 1500};
  algo.PDPSetup(0, entry);

  EXPECT_FALSE(scaler[0]->IsPDPBypass());
  PDAF::ISP::PDP::Input input{};
  input.x = 64 + 8 + 4 + 100;
  input.y = 32 + 16 + 2 + 40;
  input.w = 2000;
  input.h = 1500;
  input.binX = input.binY = 1;
  input.black = 4096;
  input.enable = input.distanceCorrection = input.lensCorrection = 1;
  PDAF::ISP::PDP expected{};
  expected.Gen(sensor, input);
  EXPECT_EQ(std::memcmp(&w.pdpRecord[0], &expected, sizeof expected), 0);
  // The processor's window is kept where it lies on the sensor, as its input has it.
  EXPECT_EQ(meta->afeProc.pdpCrop[0].x, static_cast<uint32_t>(input.x));
  EXPECT_EQ(meta->afeProc.pdpCrop[0].y, static_cast<uint32_t>(input.y));
  EXPECT_EQ(meta->afeProc.pdpCrop[0].width, 2000u);
  EXPECT_EQ(meta->afeProc.pdpCrop[0].height, 1500u);

  EXPECT_TRUE(scaler[1]->IsPDPBypass());
  EXPECT_EQ(meta->afeProc.pdpCrop[1].width | meta->afeProc.pdpCrop[1].height, 0u);

  // With the host's focus-pixel section, the descriptor of what the focus engine read, at scaler
  // 0's crop; the sensor's 1x1 pattern makes single-pixel lattices.
  auto* pixels = reinterpret_cast<sCIspMetaDataSharedFocusPixelDescriptor*>(
      HostSections({{kHostMetaFocusPixels, sizeof(sCIspMetaDataSharedFocusPixelDescriptor)}})[0]);
  algo.FrameBegin(0, entry);
  w.stats.raw.mergeCrop[0] = {100, 40, 2000, 1500};
  FocusEngineReport(&meta->afeProc, kAFEDataSourceUnit0, {{PDAF::V0, 12, 8, 30, 20, 16, 16}});
  algo.PDPSetup(0, entry);
  EXPECT_EQ(pixels->present, 1u);
  EXPECT_EQ(pixels->source, kAFEDataSourceUnit0);
  ASSERT_EQ(pixels->count, 1u);
  EXPECT_EQ(pixels->entry[0].kind, 0u);
  EXPECT_EQ(pixels->entry[0].pattern, 3u);
  EXPECT_EQ(pixels->entry[0].x, 112);
  EXPECT_EQ(pixels->entry[0].y, 48);
  EXPECT_EQ(pixels->entry[0].width, 30u);
  HostSectionsDrop();

  // Without a description the processor stays out of the path.
  std::memset(d.params.pdafSensor, 0, sizeof d.params.pdafSensor);
  algo.PDPSetup(0, entry);
  EXPECT_TRUE(scaler[0]->IsPDPBypass());
  EXPECT_EQ(meta->afeProc.pdpCrop[0].width, 0u);
}

// The host learns where the frame's focus pixels lie from the focus-engine unit's own record: each
// lattice it read among the first eight, at the crop, with its type as a pattern number, its steps
// and its counts; a lattice without points is left out, and a frame that no unit read has none.
TEST_F(RawSetup, TheFocusPixelDescriptorListsTheLatticesThatTheFocusEngineRead) {
  using PDAF::H1;
  using PDAF::V1;
  sAFEProcMetaData afe{};
  FocusEngineReport(&afe, kAFEDataSourceUnit1,
                    {{V1, 40, 20, 10, 8, 16, 32},
                     {H1, 1, 1, 0, 5, 8, 8},  // no columns
                     {7, 4, 6, 3, 2, 8, 8},   // a type that no pattern has
                     {H1, 1, 1, 5, 0, 8, 8},  // no rows
                     {H1, 2, 2, 1, 1, 4, 4},
                     {H1, 3, 3, 1, 1, 4, 4},
                     {H1, 4, 4, 1, 1, 4, 4},
                     {H1, 5, 5, 1, 1, 4, 4},
                     {H1, 6, 6, 1, 1, 4, 4}});  // the ninth
  const struct {
    unsigned pixelType;
    uint32_t kind;
  } kCases[] = {{1, 0}, {2, 1}, {3, 0}, {4, 1}};
  for (const auto& c : kCases) {
    sCIspMetaDataSharedFocusPixelDescriptor d;
    std::memset(&d, 0xA5, sizeof d);
    algo.GetFPCInfo(afe, c.pixelType, 100, 40, d);
    EXPECT_EQ(d.present, 1u);
    EXPECT_EQ(d.source, kAFEDataSourceUnit1);
    ASSERT_EQ(d.count, 6u) << c.pixelType;
    EXPECT_EQ(d.entry[0].kind, c.kind) << c.pixelType;
    EXPECT_EQ(d.entry[0].pattern, 4u);
    EXPECT_EQ(d.entry[0].x, 140);
    EXPECT_EQ(d.entry[0].y, 60);
    EXPECT_EQ(d.entry[0].value[0], 16);
    EXPECT_EQ(d.entry[0].value[1], 32);
    EXPECT_EQ(d.entry[0].width, 10u);
    EXPECT_EQ(d.entry[0].height, 8u);
    EXPECT_EQ(d.entry[1].pattern, 0u) << "type 7";
    EXPECT_EQ(d.entry[2].pattern, 2u);
    EXPECT_EQ(d.entry[5].x, 105) << "the eighth record";
    EXPECT_EQ(d.entry[6].x | d.entry[6].width | d.entry[7].kind, 0u);
  }
  FocusEngineReport(&afe, 0, {{V1, 40, 20, 10, 8, 16, 32}});
  sCIspMetaDataSharedFocusPixelDescriptor none;
  std::memset(&none, 0xA5, sizeof none);
  algo.GetFPCInfo(afe, 2, 100, 40, none);
  const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&none),
                                   reinterpret_cast<uint8_t*>(&none) + sizeof none);
  EXPECT_EQ(bytes, std::vector<uint8_t>(sizeof none, 0));
}

// The gravity reading comes from another processor; one that is not a number is no reading, and the
// frame's processor is generated as it would be without one.
TEST_F(RawSetup, AGravityReadingThatIsNoNumberCountsAsNone) {
  DescribedSensor();
  sAlgoControlWexaCh& w = *algo.WexaChannelGet(0);
  algo.FrameBegin(0, entry);
  w.stats.raw.mergeCrop[0] = {100, 40, 2000, 1500};
  algo.PDPSetup(0, entry);
  std::vector<uint8_t> without(sizeof w.pdpRecord[0]);
  std::memcpy(without.data(), &w.pdpRecord[0], without.size());

  CMotionService motion("motion", nullptr, 16, 4);
  sMotionDataMeta sample{};
  sample.kind = kMotionSampleConverted;
  sample.gravity = {std::nanf(""), std::nanf(""), std::nanf("")};
  ASSERT_EQ(motion.AddMotionData(&sample), 0);
  algo.PDPSetup(0, entry);
  EXPECT_FALSE(scaler[0]->IsPDPBypass());
  EXPECT_EQ(std::memcmp(&w.pdpRecord[0], without.data(), without.size()), 0);
}

// With a generated phase-detection processor and the host's focus-pixel switches, each raw scaler
// whose processor has a crop gets the focus-pixel correction for that crop's place on the sensor,
// with the gains of the frame's exposure section; one without a crop, or a channel without the
// switches, gets the bypass forms.
TEST_F(RawSetup, FocusPixelCorrectionFollowsTheGeneratedProcessorsCrops) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  const PDAF::Sensor sensor = DescribedSensor();
  sAlgoControlWexaCh& w = *algo.WexaChannelGet(0);
  w.secondRawScaler = 1;
  PlaceSensorCrop();
  auto* exposure = reinterpret_cast<sCIspMetaDataSharedAE*>(
      HostSections({{kHostMetaExposure, sizeof(sCIspMetaDataSharedAE)}})[0]);
  exposure->analogGain = 512;
  exposure->sensorDigitalGain = 300;
  exposure->totalDigitalGain = 384;
  meta->ae.analogGain = 999;  // the host's section, not the frame record, gives them
  d.params.focusPixelEn[0] = 1;
  d.DPCEn = 0;  // no static defect correction
  auto frame = [&] {
    algo.FrameBegin(0, entry);
    w.stats.raw.mergeCrop[0] = {100, 40, 2000, 1500};
    w.stats.raw.mergeCrop[1] = {2000, 40, 0, 1500};
    algo.PDPSetup(0, entry);
    algo.PDCSetup(0, entry);
  };
  const auto same = [](const PDAF::ISP::PDC& a, const PDAF::ISP::PDC& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };
  // The bypass forms: crosstalk and focus-pixel correction off.
  const auto bypassed = [](const PDAF::ISP::PDC& r) {
    return (r.fpx.flags & 3) == 0 && (r.fpc.control & 6) == 0;
  };

  frame();
  PDAF::ISP::PDC::Input input{};
  input.x = 64 + 8 + 4 + 100;
  input.y = 32 + 16 + 2 + 40;
  input.w = 2000;
  input.h = 1500;
  input.binX = input.binY = 1;
  input.noise0 = 0x40000;
  input.noise1 = 0x20000;
  input.noise2 = 0x2000;
  input.level = 1000;
  input.levelGain = 4096;
  input.gainA = 512;
  input.gainB = 300;
  input.gainC = 384;
  input.gainRed = input.gainGreen = input.gainBlue = 4096;
  input.black = 4096;
  input.fpxEnable = input.fpcEnable = 1;
  PDAF::ISP::PDC expected{};
  expected.Gen(sensor, input);
  EXPECT_TRUE(same(w.pdcRecord[0], expected));
  // The static correction is off, so the stage runs for the focus pixels alone.
  EXPECT_FALSE(scaler[0]->IsPDCBypass());
  EXPECT_TRUE(scaler[0]->IsFPCEnabled());
  EXPECT_FALSE(scaler[0]->IsDPCEnabled());
  EXPECT_TRUE(bypassed(w.pdcRecord[1]));
  EXPECT_TRUE(scaler[1]->IsPDCBypass());

  // Without the switches both scalers get the bypass forms.
  d.params.focusPixelEn[0] = 0;
  frame();
  EXPECT_TRUE(bypassed(w.pdcRecord[0]));
  EXPECT_TRUE(scaler[0]->IsPDCBypass());
  EXPECT_FALSE(scaler[0]->IsFPCEnabled());
  // Nor does a frame that brings its own processor configuration.
  d.params.focusPixelEn[0] = 1;
  PDAF::ISP::PDP own{};
  meta->pdpParams = reinterpret_cast<uint64_t>(&own);
  frame();
  EXPECT_TRUE(bypassed(w.pdcRecord[0]));
  EXPECT_FALSE(scaler[0]->IsFPCEnabled());
  meta->pdpParams = 0;

  // A frame without an exposure section corrects at unity gains.
  HostSectionsDrop();
  frame();
  input.gainA = input.gainB = input.gainC = 256;
  expected.Gen(sensor, input);
  EXPECT_TRUE(same(w.pdcRecord[0], expected));
}

TEST(PdpLensOffset, IsHalfTheLensPositionIn256thsWithinSixteenBits) {
  const struct {
    float position;
    int16_t offset;
  } cases[] = {{0.0f, 0},          {1.0f, 128},      {-0.01f, -1},      {255.99f, 32766},
               {256.0f, 32767},    {1000.0f, 32767}, {-256.0f, -32768}, {-256.01f, -32768},
               {-1000.0f, -32768}, {NAN, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PdpLensOffset(c.position), c.offset) << c.position;
  }
}

// The camera's defect filter, with its stored list in view.
class CDefectFilterProbe : public CDPCOrvak {
 public:
  using CDPCOrvak::CDPCOrvak;
  uint32_t Defects() const { return staticDefectCount_; }
  uint32_t FirstDefect() const { return staticDefects_[0]; }
};

TEST_F(RawSetup, TheCamerasDefectFilterTakesTheFramesCaptureValuesAndAStoredTable) {
  CDefectFilterProbe filter{"FlowDPC0", nullptr, 40, 0};
  filter.ShowCmdSendWarnMsg(false);
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  const uint32_t video[2] = {5 | 7u << 13, 9 | 11u << 13};
  const uint32_t still[3] = {1, 2, 3};
  std::memcpy(d.dpcTable[0], video, sizeof video);
  d.dpcTableSize[0] = sizeof video;
  std::memcpy(d.dpcTable[1], still, sizeof still);
  d.dpcTableSize[1] = sizeof still;
  meta->pdaf.sensorCrop[2] = 100;
  meta->pdaf.sensorCrop[3] = 100;
  meta->ae.exposureTimeUs = 33000;
  meta->ae.analogGain = 512;
  meta->ae.luxLevel = 300;

  // The host's own capture values of a frame it hands in, in its exposure section; its lux goes
  // to the filter held at 16 bits.
  const std::vector<uint8_t*> sections =
      HostSections({{HostMetaSectionOfWord(12), 256},
                    {HostMetaSectionOfWord(7), sizeof(sCIspMetaDataSharedAE)}});
  uint8_t* r = sections[0];
  auto* exposure = reinterpret_cast<sCIspMetaDataSharedAE*>(sections[1]);
  exposure->exposureTimeUs = 20000;
  exposure->analogGain = 768;
  exposure->luxLevel = 70000;
  auto& extra = *static_cast<sFrameExtraInfo*>(entry->Payload());
  constexpr uint32_t kFrames[2] = {33000, 512 | 300u << 16};
  constexpr uint32_t kHosts[2] = {20000, 768 | 0xFFFFu << 16};
  constexpr uint32_t kNone[2] = {0, 0};

  const struct {
    const char* what;
    uint8_t frameKind, flowKind, hostOn, channelDpc;
    const uint32_t (&capture)[2];
    uint32_t defects, first;
  } cases[] = {
      {"host reprocessing, correction on", kMetaFrameKindReprocess, kAlgoControlFlowVideo, 1, 0,
       kHosts, 2, video[0]},
      {"host reprocessing, correction off", kMetaFrameKindReprocess, kAlgoControlFlowVideo, 0, 1,
       kNone, 0, 0},
      {"a still with its own parameters", 0, kAlgoControlFlowOwnParameters, 0, 0, kFrames, 3, 1},
      {"a still with static correction", 0, kAlgoControlFlowStill, 0, 1, kFrames, 2, video[0]},
      {"a still without it", 0, kAlgoControlFlowStill, 0, 0, kNone, 0, 0},
      {"video", 0, kAlgoControlFlowVideo, 0, 1, kNone, 0, 0},
  };
  const auto run = [&](uint8_t frameKind, uint8_t flowKind) {
    EXPECT_EQ(filter.CaptureInfoSet(0, 0), 0);
    EXPECT_EQ(filter.StaticDefectsTableSet(nullptr, 0), 0);
    meta->frameKind = frameKind;
    extra.flowKind = flowKind;
    algo.FrameBegin(0, entry);
    algo.PDCSetup(0, entry);
    std::pair<uint32_t, uint32_t> capture;
    EXPECT_EQ(filter.CaptureInfoGet(&capture.first, &capture.second), 0);
    return capture;
  };
  for (const auto& c : cases) {
    r[63] = c.hostOn;
    d.DPCEn = c.channelDpc;
    const auto [first, second] = run(c.frameKind, c.flowKind);
    EXPECT_EQ(first, c.capture[0]) << c.what;
    EXPECT_EQ(second, c.capture[1]) << c.what;
    EXPECT_EQ(filter.Defects(), c.defects) << c.what;
    if (c.defects != 0) {
      EXPECT_EQ(filter.FirstDefect(), c.first) << c.what;
    }
  }
  // A host buffer without an exposure section leaves the frame record's values.
  r = HostSections({{HostMetaSectionOfWord(12), 256}})[0];
  r[63] = 1;
  d.DPCEn = 0;
  EXPECT_EQ(run(kMetaFrameKindReprocess, kAlgoControlFlowVideo),
            std::make_pair(kFrames[0], kFrames[1]));

  // A stored list longer than the filter keeps goes in cut to its room, and says so.
  std::vector<uint32_t> many(CDPCOrvak::kMaxStaticDefects + 4, 5);
  uint8_t* const stored = d.dpcTable[1];
  d.dpcTable[1] = reinterpret_cast<uint8_t*>(many.data());
  d.dpcTableSize[1] = static_cast<uint32_t>(many.size() * 4);
  d.DPCEn = 0;
  meta->frameKind = 0;
  extra.flowKind = kAlgoControlFlowOwnParameters;
  algo.DbgLevelSet(vrm::kDebugLevelError);
  vrm::CNativeRig::LogTake();
  algo.FrameBegin(0, entry);
  algo.PDCSetup(0, entry);
  EXPECT_EQ(filter.Defects(), CDPCOrvak::kMaxStaticDefects);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("4 static defects beyond its list left out"),
            std::string::npos);
  d.dpcTable[1] = stored;
  d.dpcTableSize[1] = 0;
  HostSectionsDrop();
}

}  // namespace
}  // namespace irisk
