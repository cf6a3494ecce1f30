// The generation-12 capture filter's interrupt handlers, called as the configuration driver calls
// them: when a frame is complete in either order of its events, a SIFR frame that also waits for
// its falling vsync, the sideband packets and inputs, and the small queries and commands.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/capture/gen12/tests/isp_bus.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kChannel = 2;  // its sensor interface is 2

/// The filter without a task, its handlers called directly.
class CWexaRig : public CImageCaptureWexa {
 public:
  CWexaRig() : CImageCaptureWexa("IC", vrm::CRoot::Instance(), 60, kChannel, false) {}

  /// A frame that waits for `expected`; SIFR-active or not.
  void FrameBegin(uint32_t expected, bool sifr) {
    // The whole collection state is reset, including the falling vsync seen, because one filter
    // serves several cases in a row and a leftover bit or vsync could complete the next frame too
    // early.
    intCollectedDMA_ = 0;
    intCollectDMA_ = expected;
    completionPending_ = 0;
    sifrActive_ = sifr;
    fvSeenForCompletion_ = false;
  }
  /// Whether frame done was signalled since the last call.
  bool TakeFrameDone() { return vrm::os::SemaphoreWait(Signal(kQuilSignalFrameDone), 0); }
  // The wait has no timeout and consumes the signal, so a second call gives false unless the
  // signal was raised again. The role is a plain number because the generation-12 signals are not
  // named in eQuilSignal.
  bool TakeSignal(uint32_t role) {
    return vrm::os::SemaphoreWait(Signal(static_cast<eQuilSignal>(role)), 0);
  }
  int Command(uint64_t code, uint32_t id, uint32_t value, uint32_t* result) {
    // The second argument word travels both ways: it carries the value to write on the way in, and
    // a read leaves its result there for the caller.
    sChannelCommand<uint32_t[2]> command{kChannel, 1, 0, {id, value}};
    const int status = CmdProcessor(code, sizeof command, sizeof command, &command);
    *result = command.args[1];
    return status;
  }
  uint32_t Starts() const { return sidebandStarts_; }
  /// A frame of `width` x `height` in pixel format `format` (compressed when asked).
  void Output(uint16_t width, uint16_t height, uint64_t format, bool compressed) {
    outputWidth_ = width_ = width;
    outputHeight_ = height_ = height;
    // The flag is widened before the shift, since shifting an int by 48 bits would be undefined.
    // It sits in bit 48, beside the pixel format.
    formatWord_ = format << format_word::kPixelFormatShift | uint64_t{compressed} << 48;
  }
  int Request(bool alternative) { return RawBufferRequest(alternative); }
  void SizeSetup(const sCIspMetaDataShared* shared, uint64_t length,
                 const uint32_t (&processing)[4]) {
    // The processing window is no argument of the setup call: the filter takes it from its zoom
    // state, so it has to be in place first.
    std::memcpy(zoom_.window[kWindowProcessing], processing, sizeof processing);
    RawImageProcessSizeSetup(0, shared, length);
  }
  /// Whether the frame writes its SIFR half through the second bank; `record` is its metadata.
  void SifrActiveSet(bool active, sMetaData* record) {
    // The filter keeps the pointer, not a copy, so a test with a local record must call this again
    // with null before the record goes out of scope. The flag and its sideband bit are set
    // together, and the other sideband bits stay as they are.
    sifrActive_ = active;
    meta_ = record;
    sideband_ = static_cast<uint16_t>(active ? sideband_ | kSidebandSifPath
                                             : sideband_ & ~kSidebandSifPath);
  }
  /// Gives back what the frame took.
  void FrameEnd() {
    // A released pointer is also cleared, so a second call, or one after a refused request,
    // releases nothing.
    for (vrm::CBuffer** held : {&raw_, &inCapture_, &sifrRaw_}) {
      if (*held != nullptr) {
        (*held)->Release();
        *held = nullptr;
      }
    }
  }
  using CImageCaptureWexa::BufferPool;
  using CImageCaptureWexa::ReplayGetDMAInputIndex;
  uint32_t Fep() const { return FepIndex(); }
  /// A replay of `frames` frames from host buffers, its raw data in `raw`, into `record`.
  void ReplayBegin(uint64_t frames, vrm::CBuffer* raw, sMetaData* record) {
    // The trigger mark starts at 1 so that a test can see the replay clear it. The raw buffer and
    // the record stay the caller's, and ReplayEndForTest must drop them before they are released
    // or go out of scope.
    replay_.frameCount = frames;
    replay_.frameIndex = 0;
    replay_.inputOption = kReplayHostBuffers;
    replay_.rawBuffer = raw;
    replay_.sifrTriggered = 1;
    meta_ = record;
  }
  void ReplayEndForTest() {
    replay_ = {};
    meta_ = nullptr;
  }
  const sReplayControl& Replay() const { return replay_; }
  bool Go() { return SensorInterfaceGoResult(sifIndex_); }
  void StreamOpen() { InterruptsRegister(); }
  void StreamClose() { InterruptsUnregister(); }
  // This runs the task's part of a signal directly, without waiting on the semaphore. A signal
  // that a handler raised therefore stays raised until TakeSignal or TakeFrameDone consumes it.
  int Process(eQuilSignal role) { return SignalProcessor(signals_[role]); }
  uint16_t FrameFlags() const { return sideband_; }
  void SensorUse(CImageSensor* sensor) { sensor_ = sensor; }
  using CImageCaptureWexa::CheckDestinations;
  using CImageCaptureWexa::InterruptsControl;
  using CImageCaptureWexa::PropertyAccess;
};

// The order of the members matters: they are built from top to bottom and destroyed in reverse, so
// the rig, the bus and the time code exist before the filter and outlive it.
class WexaCompletion : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_;
  CIspBus bus_;
  CKernelTimeCode timeCode_;
  CWexaRig filter_;
};

constexpr uint32_t kSourceDone = 1u << 2;            // source 2's bit of the source-done status
// The interface's completion is the upper bit of its pair: for interface 2 that is bit 5, or 0x20.
constexpr uint32_t kSifDmaDone = 1u << (2 * 2 + 1);  // interface 2's bit of the SIF DMA status
constexpr auto kNoSource = static_cast<eHemrikInterruptSource>(0);

enum eEvent { kSrcDone, kSifDma, kFallingVsync };

/// An output DMA that keeps, per register bank, the address it was given and whether it is on.
class CBankedDma final : public CDMADrvWexaDst {
 public:
  CBankedDma() : CDMADrvWexaDst("Dma", nullptr, 0x2'2B81'0000, 0x2'2B91'0000) {}
  int DMAConfig(void* address, uint16_t stride, uint16_t x, uint16_t y) override {
    // The call is noted under the bank selected at that moment, before the real driver runs, so a
    // test can tell what the filter did to each bank.
    banks[BankInUse()].address = address;
    return CDMADrvWexaDst::DMAConfig(address, stride, x, y);
  }
  int Enable(bool enable) override {
    banks[BankInUse()].on = enable;
    return CDMADrvWexaDst::Enable(enable);
  }
  struct sBank {
    void* address = nullptr;
    bool on = false;
  } banks[2];
};

/// A link receiver that counts the equalisation checks it is asked for.
class CCountingLink final : public CLPDPWexa {
 public:
  CCountingLink() : CLPDPWexa("Link", nullptr, 0x2'2BC1'0000, 0) {}
  // The base method is not called, so the check is counted but has no other effect.
  void PHYCheckEqualizationBypass(uint32_t) override { ++checks; }
  int checks = 0;
};

// Each event becomes a direct call of the static handler, with the filter as its context and just
// that event's status bit set.
void Deliver(CWexaRig& filter, eEvent event) {
  switch (event) {
    case kSrcDone:
      CImageCaptureWexa::SrcDoneISR(&filter, kSourceDone, kNoSource);
      break;
    case kSifDma:
      CImageCaptureWexa::SifDMAISR(&filter, kSifDmaDone, kNoSource);
      break;
    case kFallingVsync:
      CImageCaptureWexa::SensorInterfaceISR(&filter, CImageCaptureWexa::kSifFallingVsync,
                                            kNoSource);
      break;
  }
}

TEST_F(WexaCompletion, AFrameIsDoneOnceItsSourceAndEveryAwaitedCompletionCame) {
  // events and doneAfter run in parallel. Since TakeFrameDone consumes the signal, a true followed
  // by a false means that frame done came exactly once, even when the last event is repeated.
  struct sCase {
    const char* name;
    uint32_t expected;
    bool sifr;
    std::vector<eEvent> events;
    std::vector<bool> doneAfter;  // frame done signalled after each event
  };
  // In the first case the source alone gives nothing, the DMA then completes the frame, and the
  // repeated DMA must not complete it again. The SIFR cases need three events, and whichever comes
  // last completes the frame. A frame that waits for nothing gets no frame done from either event.
  const sCase kCases[] = {
      {"source first, then the DMA",
       CImageCaptureWexa::kCollectSifDma,
       false,
       {kSrcDone, kSifDma, kSifDma},
       {false, true, false}},
      {"the DMA first, then the source",
       CImageCaptureWexa::kCollectSifDma,
       false,
       {kSifDma, kSrcDone, kSrcDone},
       {false, true, false}},
      {"a frame that waits for nothing", 0, false, {kSrcDone, kSifDma}, {false, false}},
      {"SIFR: the falling vsync completes it",
       CImageCaptureWexa::kCollectSifDma,
       true,
       {kSrcDone, kSifDma, kFallingVsync},
       {false, false, true}},
      {"SIFR: the DMA after the vsync",
       CImageCaptureWexa::kCollectSifDma,
       true,
       {kFallingVsync, kSrcDone, kSifDma},
       {false, false, true}},
  };
  for (const sCase& test : kCases) {
    SCOPED_TRACE(test.name);
    filter_.FrameBegin(test.expected, test.sifr);
    for (size_t i = 0; i < test.events.size(); ++i) {
      Deliver(filter_, test.events[i]);
      EXPECT_EQ(filter_.TakeFrameDone(), test.doneAfter[i]) << i;
    }
    // Whatever the order of events, no completion may be left over. This holds for the frame that
    // waits for nothing as well, although its source did finish.
    EXPECT_FALSE(filter_.CompletionPending());
  }
  // A source that finished first leaves the frame pending.
  filter_.FrameBegin(CImageCaptureWexa::kCollectSifDma, false);
  Deliver(filter_, kSrcDone);
  EXPECT_TRUE(filter_.CompletionPending());
}

TEST_F(WexaCompletion, TheFepPairCompletesAFrameOnItsSecondBit) {
  // The bits depend on the filter's own index: f = 1 would give bits 3 and 2, so the test computes
  // them instead of fixing numbers.
  const uint32_t f = filter_.Fep();
  filter_.FrameBegin(CImageCaptureWexa::kCollectFepFirst | CImageCaptureWexa::kCollectFepSecond,
                     false);
  Deliver(filter_, kSrcDone);
  CImageCaptureWexa::FepDMAISR(&filter_, 1u << (2 * f + 1), kNoSource);
  EXPECT_FALSE(filter_.TakeFrameDone());
  // The odd bit, 2f + 1, came first and was not enough; the even bit, 2f, completes the pair.
  // Completion also sets the expected mask back to zero.
  CImageCaptureWexa::FepDMAISR(&filter_, 1u << (2 * f), kNoSource);
  EXPECT_TRUE(filter_.TakeFrameDone());
  EXPECT_EQ(filter_.CollectExpected(), 0u);
}

TEST_F(WexaCompletion, TheFepPairsSecondBitCannotHoldUpAFrameThatDoesNotWaitForIt) {
  // The mask is the one a raw buffer request sets: the SIF DMA alone.
  constexpr uint64_t kSize[] = {8192};
  constexpr uint64_t kAlignment[] = {64};
  vrm::CBufferPoolStatic pool("Raw", nullptr, 2, 1, kSize, kAlignment);
  filter_.Output(64, 32, 15, false);
  ASSERT_EQ(filter_.BufferPool(0, &pool), 0);
  // The request replaces FrameBegin here, so that the mask under test is the filter's own and not
  // one chosen by the test. The frame needs 64 x 32 x 2 = 4096 bytes, so the 8192-byte buffer is
  // accepted.
  ASSERT_EQ(filter_.Request(false), 0);
  ASSERT_EQ(filter_.CollectExpected(), CImageCaptureWexa::kCollectSifDma);
  const uint32_t f = filter_.Fep();
  Deliver(filter_, kSrcDone);
  CImageCaptureWexa::FepDMAISR(&filter_, 1u << (2 * f), kNoSource);
  EXPECT_FALSE(filter_.TakeFrameDone());
  // The stray bit must not be recorded at all. The frame still waits for the SIF DMA, which then
  // completes it in the normal way.
  EXPECT_EQ(filter_.Collected(), 0u);
  Deliver(filter_, kSifDma);
  EXPECT_TRUE(filter_.TakeFrameDone());
  // The buffer goes back to its pool first, then the pool is detached. The pool is a local of this
  // test and is destroyed before the fixture's filter, which must not keep a pointer to it.
  filter_.FrameEnd();
  ASSERT_EQ(filter_.BufferPool(0, nullptr), 0);
}

TEST_F(WexaCompletion, AReprocessedBufferLeavesItsRawProcessingWindowsWithTheFilter) {
  // The last field read, at 0x1FC, ends at 0x204, so 0x400 bytes hold the whole section with room
  // to spare.
  std::vector<uint8_t> host(kHostMetaHeaderBytes + 0x400);
  sCIspMetaDataShared header = {};
  header.sectionCount = kHostMetaSections;
  header.sectionOffset[kHostMetaInput] = kHostMetaHeaderBytes;
  std::memcpy(host.data(), &header, sizeof header);
  uint8_t* input = host.data() + kHostMetaHeaderBytes;
  const uint16_t first[4] = {8, 4, 640, 480};
  // The two halves are the first window's size: 0x01E0 = 480 lines above 0x0280 = 640 pixels. The
  // filter is expected to pass the word on unsplit.
  const uint32_t size = 0x01E00280;
  const uint16_t second[4] = {16, 12, 320, 240};
  std::memcpy(input + 0x194, first, sizeof first);
  std::memcpy(input + 0x19C, &size, sizeof size);
  std::memcpy(input + 0x1FC, second, sizeof second);
  const uint32_t processing[4] = {1, 2, 300, 200};
  filter_.SizeSetup(reinterpret_cast<const sCIspMetaDataShared*>(host.data()), host.size(),
                    processing);
  const CImageCaptureWexa::sRawProcessWindows& w = filter_.RawProcessWindows();
  EXPECT_EQ(std::vector<uint16_t>(w.input, w.input + 4), std::vector<uint16_t>(first, first + 4));
  EXPECT_EQ(w.size, size);
  EXPECT_EQ(std::vector<uint16_t>(w.second, w.second + 4),
            std::vector<uint16_t>(second, second + 4));
  EXPECT_EQ(std::vector<uint32_t>(w.processing, w.processing + 4),
            std::vector<uint32_t>(processing, processing + 4));
  // A buffer too short for the section's fields gives zeros, not bytes beyond it.
  filter_.SizeSetup(reinterpret_cast<const sCIspMetaDataShared*>(host.data()),
                    kHostMetaHeaderBytes + 0x100, processing);
  // The length now ends 0x100 bytes into the section, before the first field at 0x194. The vector
  // still holds the old values, so the zeros show that the given length is obeyed and that the
  // windows of the first call do not linger.
  EXPECT_EQ(filter_.RawProcessWindows().size, 0u);
  EXPECT_EQ(filter_.RawProcessWindows().second[3], 0u);
}

TEST_F(WexaCompletion, TheMipiCallbackSignalsAnErrorOrCollectsNonImageData) {
  filter_.FrameBegin(CImageCaptureWexa::kCollectNonImage, false);
  // An error wins over data in the same flags, and is all that is done.
  CImageCaptureWexa::MIPIInterruptCallback(&filter_, 0, 0x2001);
  EXPECT_TRUE(filter_.TakeSignal(kQuilSignalMipiError));
  EXPECT_FALSE(filter_.TakeSignal(kWexaSignalNonImageData));
  EXPECT_EQ(filter_.Collected(), 0u);
  // Bit 13 alone is data; in 0x2001 bit 0 turned the same flags into an error. No source-done
  // event is delivered in this test, yet the frame is complete once the data it waits for is
  // there.
  CImageCaptureWexa::MIPIInterruptCallback(&filter_, 0, 0x2000);
  EXPECT_TRUE(filter_.TakeSignal(kWexaSignalNonImageData));
  EXPECT_EQ(filter_.Collected(), CImageCaptureWexa::kCollectNonImage);
  EXPECT_TRUE(filter_.TakeFrameDone());
  EXPECT_EQ(filter_.CollectExpected(), 0u);
}

TEST_F(WexaCompletion, ASensorDataPacketMarksTheFrameAndCompletesIt) {
  struct sCase {
    const char* name;
    uint32_t low;
    bool present;
  };
  const sCase kCases[] = {{"a packet with data", 0x5678, true}, {"an empty packet", 0, false}};
  for (const sCase& test : kCases) {
    SCOPED_TRACE(test.name);
    // The first word is 0x1234 in both cases, so only the second word decides whether the packet
    // counts as empty.
    bus_.registers[0x2'2B81'C16C] = 0x1234;
    bus_.registers[0x2'2B81'C170] = test.low;
    filter_.FrameBegin(CImageCaptureWexa::kCollectSdp, false);
    CImageCaptureWexa::SideBand0ISR(&filter_, 0x2, kNoSource);
    ASSERT_TRUE(filter_.TakeSignal(kWexaSignalSdp));
    // The handler only raises the signal; the frame is marked by the task's part, which the test
    // runs by hand because the rig has no task.
    filter_.Process(static_cast<eQuilSignal>(kWexaSignalSdp));
    // FrameBegin does not touch the frame flags, so the mark left by the first case has to be gone
    // again after the empty packet.
    EXPECT_EQ((filter_.FrameFlags() & CImageCaptureWexa::kFlagSdpPresent) != 0, test.present);
    EXPECT_TRUE(filter_.TakeFrameDone()) << "the packet was all the frame waited for";
    EXPECT_EQ(filter_.CollectExpected(), 0u);
  }
}

TEST_F(WexaCompletion, InterruptsControlMasksAnInterfacesSourcesOrTheGlobalOnes) {
  class CRecordingConfig final : public CConfigDrvDouble {
   public:
    // Each call leaves a letter and the source's number in one string, so a single comparison
    // checks the sources, their order and that nothing else was called.
    void Mask(eHemrikInterruptSource s) override { log += "m" + std::to_string(s) + " "; }
    void Unmask(eHemrikInterruptSource s) override { log += "u" + std::to_string(s) + " "; }
    void IRQClearAll(eHemrikInterruptSource s) override { log += "c" + std::to_string(s) + " "; }
    std::string log;
  };
  CRecordingConfig config;
  // The third source of an interface depends on the filter's own index, so it is computed as index
  // + 18.
  const std::string fep = std::to_string(filter_.Fep() + 18);
  filter_.InterruptsControl(true, 2);
  // When masking, the clear comes last; when unmasking, it comes first, so that a status left from
  // before does not interrupt as soon as the source is open. Only source 4 is cleared, and the
  // global sources under -1 are not cleared at all.
  EXPECT_EQ(config.log, "m4 m74 m" + fep + " c4 ");
  config.log.clear();
  filter_.InterruptsControl(false, 2);
  EXPECT_EQ(config.log, "c4 u4 u74 u" + fep + " ");
  config.log.clear();
  filter_.InterruptsControl(true, -1);
  EXPECT_EQ(config.log, "m1 m65 m67 ");
  config.log.clear();
  filter_.InterruptsControl(false, -1);
  EXPECT_EQ(config.log, "u1 u65 u67 ");
  config.log.clear();
  // The log gathered so far is thrown away, so that the message found below can only come from the
  // call with interface 5.
  vrm::CNativeRig::LogTake();
  filter_.InterruptsControl(true, 5);
  EXPECT_EQ(config.log, "") << "an unsupported interface masks nothing";
  EXPECT_NE(vrm::CNativeRig::LogTake().find("unsupported sensorInterface!!!"), std::string::npos);
}

TEST_F(WexaCompletion, PhaseDetectionParametersPackTheSensorsCroppedGrids) {
  // Two lattices of 40 x 6 focus pixels on a 1024 x 768 sensor without binning.
  auto descr = std::make_unique<PDAF::SensorDescr>();
  descr->sizeX = 1024;
  descr->sizeY = 768;
  descr->focusLayout.count = 2;
  // The numbers are the first point, the columns and rows, and the two pitches: this lattice
  // starts at (8, 8) and has 40 columns 16 apart and 6 rows 32 apart, so its last point is (632,
  // 168).
  descr->focusLayout.entries[0] = {1, {8, 8, 40, 6, 16, 32}};
  descr->focusLayout.entries[1] = {2, {16, 24, 40, 6, 16, 32}};
  class CPdafSensor final : public CImageSensorDummy {
   public:
    explicit CPdafSensor(const PDAF::SensorDescr* d) : CImageSensorDummy("Pdaf", nullptr), d_(d) {}
    void PDAFInfoGet(uint32_t, PDAF::Sensor* out) override {
      *out = {};
      out->descr = d_;
      out->binX = out->binY = 1;
    }

   private:
    // The pointer is borrowed, so the descriptor is declared ahead of the sensor and outlives it.
    const PDAF::SensorDescr* d_;
  };
  CPdafSensor sensor(descr.get());
  filter_.SensorUse(&sensor);
  CSensorInterface::PDMParams params;
  // The block starts as all ones, so an entry that the filter neither fills nor clears would show
  // up as non-zero.
  std::memset(&params, 0xFF, sizeof params);
  // Read as rows of sixteen words, one column per grid: row 0 holds the enable bit, the layout's
  // number and the pitches, row 1 the first point and row 2 the counts.
  const auto* words = reinterpret_cast<const uint32_t(*)[16]>(&params);
  // The whole sensor: every point counts.
  EXPECT_EQ(filter_.PDMGetParams(&params, 1, nullptr), 2u * 40 * 6);
  // For the first grid this is 1 + 2 + 0x100 + 0x200000 = 0x200103; the second, with layout number
  // 2, gives 0x200105.
  EXPECT_EQ(words[0][0], 1u | 1u << 1 | 16u << 4 | 32u << 16);
  EXPECT_EQ(words[1][0], 8u | 8u << 16);
  EXPECT_EQ(words[2][0], 40u | 6u << 16);
  EXPECT_EQ(words[0][1], 1u | 2u << 1 | 16u << 4 | 32u << 16);
  EXPECT_EQ(words[1][1], 16u | 24u << 16);
  EXPECT_EQ(words[0][2], 0u) << "the block is cleared past the grids";
  // The left half: the points with x below 512 (32 and 31 columns).
  const sBTRect left = {0, 0, 512, 768};
  // A column counts while its x is below 512. The first grid's 32nd column is at 8 + 31 x 16 = 504
  // and still counts; the second's is at 16 + 31 x 16 = 512 and does not. That leaves 192 + 186 =
  // 378 points.
  EXPECT_EQ(filter_.PDMGetParams(&params, 1, &left), 32u * 6 + 31u * 6);
  EXPECT_EQ(words[2][0], 32u | 6u << 16);
  EXPECT_EQ(words[2][1], 31u | 6u << 16);
  // Two vertical repetitions fill all sixteen entries, each pair lower than the one before.
  filter_.PDMGetParams(&params, 2, nullptr);
  // The two grids alternate, so entry i repeats grid i % 2. Its pitches, counts and x, in the low
  // 13 bits of the start word, stay the same, and only y, in the upper half, has to grow from one
  // pair to the next.
  for (uint32_t i = 2; i < 16; ++i) {
    EXPECT_EQ(words[0][i], words[0][i % 2]) << i;
    EXPECT_EQ(words[2][i], words[2][i % 2]) << i;
    EXPECT_EQ(words[1][i] & 0x1FFFu, words[1][i % 2] & 0x1FFFu) << i;
    EXPECT_GT(words[1][i] >> 16, words[1][i - 2] >> 16) << i;
  }
  // The sensor is a local of this test, so the filter must let go of it before the test ends.
  filter_.SensorUse(nullptr);
  EXPECT_EQ(filter_.PDMGetParams(&params, 1, nullptr), 0u) << "no sensor, no grids";
}

TEST_F(WexaCompletion, SidebandPacketsStartsAndInputs) {
  // Sideband 0: a packet (bit 1) wins over a start (bit 0); the packet's two words are read.
  bus_.registers[0x2'2B81'C16C] = 0x1234;
  bus_.registers[0x2'2B81'C170] = 0x5678;
  filter_.FrameBegin(CImageCaptureWexa::kCollectSdp, false);
  EXPECT_EQ(CImageCaptureWexa::SideBand0ISR(&filter_, 0x3, kNoSource), 0);
  EXPECT_TRUE(filter_.TakeSignal(kWexaSignalSdp));
  EXPECT_EQ(filter_.Collected(), CImageCaptureWexa::kCollectSdp);
  // Both bits were set, but the packet suppressed the count of the start. The next call, with bit
  // 0 alone, brings the count to one.
  EXPECT_EQ(filter_.Starts(), 0u);
  EXPECT_EQ(bus_.registers[0x2'2B80'0654], 0x3u) << "the status is written back to clear it";

  EXPECT_EQ(CImageCaptureWexa::SideBand0ISR(&filter_, 0x1, kNoSource), 0);
  EXPECT_EQ(filter_.Starts(), 1u) << "a start alone only counts";
  EXPECT_FALSE(filter_.TakeSignal(kWexaSignalSdp));
  EXPECT_FALSE(filter_.TakeSignal(kWexaSignalSidebandError));

  EXPECT_EQ(CImageCaptureWexa::SideBand3ISR(&filter_, 0x4, kNoSource), 0);
  EXPECT_TRUE(filter_.TakeSignal(kWexaSignalSidebandError));
  EXPECT_EQ(bus_.registers[0x2'2BA0'0654], 0x4u) << "sidebands 2 to 4 share one register";

  // An input with bit 7 is only cleared.
  EXPECT_EQ(CImageCaptureWexa::SideBandIn1ISR(&filter_, 0x80, kNoSource), 0);
  EXPECT_FALSE(filter_.TakeSignal(kWexaSignalSidebandError));
  EXPECT_EQ(bus_.registers[0x2'2B90'062C], 0x80u);
  // The same input without bit 7 is an error, so it is bit 7 that made the call before harmless.
  EXPECT_EQ(CImageCaptureWexa::SideBandIn1ISR(&filter_, 0x01, kNoSource), 0);
  EXPECT_TRUE(filter_.TakeSignal(kWexaSignalSidebandError));
}

TEST_F(WexaCompletion, ARawBufferIsTakenOnlyWhenItHoldsTheFrame) {
  // 64 x 32 pixels of 16 bits: 4096 bytes.
  constexpr uint64_t kSmall[] = {1024};
  constexpr uint64_t kLarge[] = {8192};
  constexpr uint64_t kAlignment[] = {64};
  // Each pool owns two buffers, so four are free in total and three while the filter keeps one.
  // The sums below rely on this.
  vrm::CBufferPoolStatic small("Small", nullptr, 2, 1, kSmall, kAlignment);
  vrm::CBufferPoolStatic large("Large", nullptr, 2, 1, kLarge, kAlignment);
  struct sCase {
    const char* name;
    vrm::CBufferPool* first;   // pool 0
    vrm::CBufferPool* second;  // pool 1
    bool compressed;
    bool alternative;
    int result;
    vrm::CBufferPool* taken;
  };
  // The last case shows that a compressed frame skips the size check: the 1024-byte buffer is
  // taken although the same frame uncompressed needs 4096 bytes. It also passes over the large
  // buffer in the first pool.
  const sCase kCases[] = {
      {"a buffer that holds the frame", &large, nullptr, false, false, 0, &large},
      {"one too small is given back", &small, nullptr, false, false, 1, nullptr},
      {"too small, and the second pool's holds it", &small, &large, false, true, 0, &large},
      {"too small in both pools", &small, &small, false, true, 1, nullptr},
      {"compressed frames come from the second pool unchecked", &large, &small, true, true, 0,
       &small},
  };
  for (const sCase& test : kCases) {
    SCOPED_TRACE(test.name);
    filter_.Output(64, 32, 15, test.compressed);
    ASSERT_EQ(filter_.BufferPool(0, test.first), 0);
    ASSERT_EQ(filter_.BufferPool(1, test.second), 0);
    EXPECT_EQ(filter_.Request(test.alternative), test.result);
    // No FrameBegin runs between the cases, so a refused request must itself clear the mask that
    // the case before left; otherwise the frame would wait for a DMA that has no buffer.
    EXPECT_EQ(filter_.CollectExpected(), test.result == 0 ? CImageCaptureWexa::kCollectSifDma : 0u);
    if (test.taken != nullptr) {
      ASSERT_NE(filter_.RawBuffer(), nullptr);
      EXPECT_EQ(filter_.RawBuffer()->Pool(), test.taken);
    }
    EXPECT_EQ(small.BufferInPoolGet() + large.BufferInPoolGet(), test.taken != nullptr ? 3u : 4u)
        << "a buffer that was not kept is back in its pool";
    // The kept buffer has to go back before the next case swaps the pools and counts the free
    // buffers again.
    filter_.FrameEnd();
    EXPECT_EQ(small.BufferInPoolGet() + large.BufferInPoolGet(), 4u);
  }
  ASSERT_EQ(filter_.BufferPool(0, nullptr), 0);
  ASSERT_EQ(filter_.BufferPool(1, nullptr), 0);
}

TEST_F(WexaCompletion, ASifrFramesHalvesAreWrittenOnlyIntoBuffersThatHoldThem) {
  // 64 x 32 pixels of 16 bits, 128 bytes a line: one half is 4096 bytes.
  constexpr uint64_t kOneHalf[] = {4096};
  constexpr uint64_t kBothHalves[] = {8192};
  constexpr uint64_t kAlignment[] = {64};
  constexpr uint64_t kStride[] = {128};
  vrm::CBufferPoolStatic one("One", nullptr, 2, 1, kOneHalf, kAlignment, kStride);
  vrm::CBufferPoolStatic both("Both", nullptr, 2, 1, kBothHalves, kAlignment, kStride);
  CBankedDma dma;
  filter_.AttachDevice(kDeviceRawDmaDestination, &dma);
  filter_.Output(64, 32, 15, false);
  struct sCase {
    const char* name;
    vrm::CBufferPool* pool;
    uint32_t imageLines;  // where the SIFR half starts, in lines
    int result;
    bool secondBank;
  };
  const sCase kCases[] = {
      {"a buffer of one half is not taken", &one, 32, 1, false},
      {"both halves fit", &both, 32, 0, true},
      {"a SIFR half that would start too late is not written", &both, 40, 0, false},
  };
  for (const sCase& test : kCases) {
    SCOPED_TRACE(test.name);
    sMetaData record = {};
    record.modeLines = test.imageLines;
    filter_.SifrActiveSet(true, &record);
    // The second bank starts switched on with a useless address, so finding it off proves that
    // this request switched it off.
    dma.banks[1] = {reinterpret_cast<void*>(1), true};  // what the last frame left there
    ASSERT_EQ(filter_.BufferPool(1, test.pool), 0);
    EXPECT_EQ(filter_.Request(true), test.result);
    EXPECT_EQ(dma.banks[1].on, test.secondBank);
    if (test.secondBank) {
      ASSERT_NE(filter_.RawBuffer(), nullptr);
      EXPECT_EQ(dma.banks[1].address, filter_.RawBuffer()->Data<uint8_t>() + 4096);
    }
    filter_.FrameEnd();
    // The record lives for one pass of the loop, so the filter must forget it here.
    filter_.SifrActiveSet(false, nullptr);
  }
  EXPECT_EQ(one.BufferInPoolGet() + both.BufferInPoolGet(), 4u);
  ASSERT_EQ(filter_.BufferPool(1, nullptr), 0);
  filter_.AttachDevice(kDeviceRawDmaDestination, nullptr);
}

TEST_F(WexaCompletion, AReplayedFrameTakesItsStoredDataAndIsPacedByTheReplay) {
  constexpr uint64_t kSize[] = {8192};
  constexpr uint64_t kAlignment[] = {64};
  vrm::CBufferPoolStatic frames("Frames", nullptr, 2, 1, kSize, kAlignment);
  vrm::CBufferPoolStatic host("Host", nullptr, 1, 1, kSize, kAlignment);
  // The host pool has a single buffer, which stands for the stored frame. The test holds it until
  // the end, apart from the buffers that the filter takes from its own pool.
  vrm::CBuffer* stored = host.Get(vrm::kNoWait);
  ASSERT_NE(stored, nullptr);
  sMetaData record = {};
  filter_.Output(64, 32, 15, false);
  ASSERT_EQ(filter_.BufferPool(0, &frames), 0);
  filter_.ReplayBegin(2, stored, &record);

  // The raw-buffer request places the stored frame and moves the replay on to its next frame.
  EXPECT_EQ(filter_.Request(true), 0);
  EXPECT_EQ(record.inputSource, static_cast<int32_t>(filter_.ReplayGetDMAInputIndex() + 5));
  // The replay has two frames, so its index moves from 0 to 1 and one frame is still to come.
  EXPECT_EQ(filter_.Replay().frameIndex, 1u);
  // The go hands the frame to the replay, which paces it and raises its rising vsync.
  EXPECT_TRUE(filter_.Go());
  EXPECT_EQ(filter_.Replay().sifrTriggered, 0) << "the replay's own trigger ran";

  // The replay drops its pointers first; only then are the filter's buffers and the stored frame
  // released, and the pool is detached last.
  filter_.ReplayEndForTest();
  filter_.FrameEnd();
  stored->Release();
  ASSERT_EQ(filter_.BufferPool(0, nullptr), 0);
}

TEST_F(WexaCompletion, EveryStreamChecksTheLinksEqualisationAtItsFirstRisingVsync) {
  CCountingLink link;
  filter_.AttachDevice(kDeviceLpdpReceiver, &link);
  for (int stream = 1; stream <= 2; ++stream) {
    filter_.StreamOpen();
    // Three frames per stream show that the later vsyncs do not check again, and the second stream
    // shows that opening a stream arms the check once more. The counter is never reset, so it
    // equals the number of streams so far.
    for (int frame = 0; frame < 3; ++frame) {
      CImageCaptureWexa::SensorInterfaceISR(&filter_, CImageCaptureWexa::kSifRisingVsync,
                                            kNoSource);
      // The handler and the task's part are both run for every frame, as in a live stream. The
      // result of the processing does not matter here.
      static_cast<void>(filter_.Process(kQuilSignalRisingVsync));
    }
    filter_.StreamClose();
    EXPECT_EQ(link.checks, stream) << "once a stream";
  }
  // The link is a local of this test and has to be detached before it is destroyed.
  filter_.AttachDevice(kDeviceLpdpReceiver, nullptr);
}

TEST_F(WexaCompletion, InputSourcesAndTheIdleDestinations) {
  const struct {
    int kind;
    uint32_t source;
  } kSources[] = {{0, 255}, {1, 33}, {2, 255}, {3, 33}, {4, 0}, {8, 0}, {9, 255}, {-1, 255}};
  // Kinds without a source give 255, including the out-of-range values -1 and 9, so a caller must
  // not take 255 for a usable source.
  for (const auto& [kind, source] : kSources) {
    EXPECT_EQ(filter_.InputSourceGet(kind), source) << kind;
  }
  EXPECT_EQ(filter_.CheckDestinations(0), 0) << "no read, nothing busy";
  // The status comes from the bus double's register: 1 reads as busy and 0 as idle. The result
  // follows the register on each call, so nothing is remembered from the busy one.
  bus_.registers[0x2'2B80'051C] = 1;
  EXPECT_EQ(filter_.CheckDestinations(3), 1);
  bus_.registers[0x2'2B80'051C] = 0;
  EXPECT_EQ(filter_.CheckDestinations(3), 0);
}

TEST_F(WexaCompletion, PropertyCommandsAreTheFiltersOwn) {
  // 0x537 keeps its value in the generation-6 property table without a sensor.
  uint32_t result = 0;
  EXPECT_EQ(filter_.Command(CImageCaptureWexa::kCmdPropertyWrite, 0x5A1, 7, &result), 0);
  // The read passes 0 as its value, so the 7 that comes back can only be the one stored by the
  // write before it. The direct access has to agree with the command.
  EXPECT_EQ(filter_.Command(CImageCaptureWexa::kCmdPropertyRead, 0x5A1, 0, &result), 0);
  EXPECT_EQ(result, filter_.PropertyAccess(0x5A1, 0, false));
  EXPECT_EQ(result, 7u);
}

}  // namespace
}  // namespace irisk
