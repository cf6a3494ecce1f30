// Statistics processing of the generation-12 control: a frame's statistics message handed to the
// consumers' pins, judged by the bytes that went in. The front-end buffers are packed here by the
// buffer format's own rule (AE/AWB elements first, 96 bytes when extended, then each AF window's
// base and the parts its masks select), written apart from the reader that the firmware uses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/wexa_stats_records.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/tone_curve.h"
#include "irisk/tone/CToneCurve.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/CPipe.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Pins receive their messages on tasks of their own, so a test has to wait for a count to be
// reached. The condition is tried at once, then after each of up to 2000 one-unit delays, and once
// more for the result. It therefore runs at least twice and must have no side effects.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    vrm::os::TaskDelay(1);
  }
  return done();
}

/// Takes what one output pin is given and keeps which buffers each message held.
class CPinRecorder : public vrm::CFilter {
 public:
  explicit CPinRecorder(const char* name) : CFilter(name, nullptr, 10, 1, 0, 0) {
    Spawn(8192);
    Setup();
  }
  // The task is ended in this destructor, while messages and the BufferProcessor override still
  // exist; left to the base's destructor, it could run on an object already partly gone.
  ~CPinRecorder() override { CmdTaskDie(); }
  // One entry for each message, null buffers kept so that an index is the position in the post.
  // The pointers outlive the references released below, so use them to compare identity; their
  // contents are good just as long as the test holds a reference of its own.
  std::vector<std::vector<vrm::CBuffer*>> messages;

 protected:
  void BufferProcessor(uint64_t, uint64_t count, vrm::CBuffer** buffers, uint64_t, void*) override {
    messages.emplace_back(buffers, buffers + count);
    for (uint64_t i = 0; i < count; ++i) {
      if (buffers[i] != nullptr) {
        // Gives back the reference that came with the message. The fixture's pools hold two or
        // four buffers, so references kept here would soon leave later Get calls with nothing.
        buffers[i]->Release();
      }
    }
  }
};

// Opens the control's inner steps to the tests, which call them directly on the test's own thread.
// Bytes, payload sizes and log text can therefore be checked as soon as a call returns; what goes
// to a pin arrives later and needs WaitFor.
class CProbe : public CAlgoControlWexa {
 public:
  CProbe() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 2) {}
  using CAlgoControlWexa::AfGrid;
  using CAlgoControlWexa::BindBufferPool;
  using CAlgoControlWexa::BindInput;
  using CAlgoControlWexa::BindOutput;
  using CAlgoControlWexa::ChannelStatProcess;
  using CAlgoControlWexa::ChannelStatStillProcess;
  using CAlgoControlWexa::CompressedSizeProcess;
  using CAlgoControlWexa::ConfigDenseAFTile;
  using CAlgoControlWexa::FDProcess;
  using CAlgoControlWexa::StatsBuffFree;
  /// The face-detection rate divisor of threshold i.
  void FaceDivisorSet(unsigned i, uint8_t divisor) { fdDecimation_[4 + i] = divisor; }
  // The shadow that stands for the frame's request. It is null until the fixture sets it, and
  // tests write into it the registers and tables that the statistics processing is to find.
  CIspHWRegConfigWexa* request = nullptr;

 protected:
  // Ignores its argument, so whichever request is asked for, the processing reads the one shadow
  // that the test prepared.
  CIspHWRegConfigWexa* StatRequestConfig(uint32_t) override { return request; }
};

// The literal 1 goes with the one-entry size and alignment arrays. Tests take buffers with
// kNoWait, so count has to cover what a test and the control hold at the same time.
std::unique_ptr<vrm::CBufferPoolStatic> PoolOf(const char* name, uint64_t count, uint64_t bytes) {
  const uint64_t sizes[1] = {bytes};
  const uint64_t alignments[1] = {64};
  return std::make_unique<vrm::CBufferPoolStatic>(name, nullptr, count, 1, sizes, alignments);
}

constexpr uint32_t kP = kFEStatsDataOffset;  // no tiles and no histograms: packing starts here
// The fixed layout after kP: eight AE/AWB slots of 96 bytes from 4736 end at 5504, and sixteen AF
// slots of 248 bytes follow, which makes 9472 bytes past kP.
constexpr uint32_t kStatsBytes = kP + 5504 + 248 * 16;

// The header the frame was sent with: AE windows 0 and 3 (3 extended), AWB window 5, AF windows 1
// (with part B) and 4 (with parts A and count).
_FE_3A_Stats_Wexa SentHeader() {
  // Zeroing first leaves the other windows and masks off. What remains packs into 600 bytes: 64 +
  // 96 + 64 for AE/AWB windows 0, 3 and 5, 128 + 48 for AF window 1, and 128 + 48 + 24 for AF
  // window 4.
  _FE_3A_Stats_Wexa h = {};
  h.statsTotalSize = kStatsBytes;
  h.aeWindowEnable[0] = h.aeWindowEnable[3] = 1;
  h.awbWindowEnable[5] = 1;
  h.aeAwbExtendedMask = 1 << 3;
  h.afWindowEnable[1] = h.afWindowEnable[4] = 1;
  h.afPartBMask = 1 << 1;
  h.afPartAMask = 1 << 4;
  h.afCountMask = 1 << 4;
  // Both offsets name the same place because there is no tile data; with tiles the main area would
  // have to start behind them and kP would no longer be where packing begins.
  h.tileStatsOffset = kFEStatsDataOffset;
  h.mainStatsOffset = kFEStatsDataOffset;
  return h;
}

// A word of known value for element `e`, word `i`.
uint32_t Known(unsigned e, unsigned i) { return 0x1000u * (e + 1) + i; }

// Packs the elements as the hardware does and returns, per window, where its bytes must land.
struct sExpected {
  // Byte offset from the start of the buffer, not from kP.
  uint32_t slot;
  uint32_t bytes;
  // Position in the packed order, which is also what Known takes to make the element's words.
  unsigned element;
};
// Writes the elements without gaps from kP and notes the fixed slot of each. AE window 3 is packed
// at kP + 64 and belongs at kP + 4736 + 288; AWB window 5 is packed at kP + 160 and belongs at kP
// + 4736 + 480; the base of AF window 1 is packed at kP + 224 and belongs at kP + 5504 + 248. The
// buffer must be filled with its background before this runs.
std::vector<sExpected> Pack(uint8_t* stats, const _FE_3A_Stats_Wexa& h) {
  std::vector<sExpected> out;
  uint32_t at = kP;
  unsigned element = 0;
  // The slot is just noted, not written to: moving the bytes there is the work under test. The
  // element number goes up after its words are made, so the first element is 0 and its words start
  // at 0x1000.
  const auto fill = [&](uint32_t bytes, uint32_t slot) {
    for (uint32_t i = 0; i < bytes / 4; ++i) {
      const uint32_t v = Known(element, i);
      std::memcpy(stats + at + 4 * i, &v, 4);
    }
    out.push_back({slot, bytes, element++});
    at += bytes;
  };
  for (unsigned i = 0; i < 8; ++i) {
    // AE and AWB share one element per window, so a window with both enabled is packed once, not
    // twice.
    if (h.aeWindowEnable[i] != 0 || h.awbWindowEnable[i] != 0) {
      fill((h.aeAwbExtendedMask >> i & 1) != 0 ? 96 : 64, kP + 4736 + 96 * i);
    }
  }
  for (unsigned j = 0; j < 16; ++j) {
    if (h.afWindowEnable[j] == 0) {
      continue;
    }
    // Inside a slot the base takes bytes 0 to 127, part A starts at 128, part B at 176 and the
    // count at 224. A part that is off takes no room in the packed data but keeps its place in the
    // slot: for window 1 part B follows the base directly in the stream, yet lands at slot + 176.
    const uint32_t slot = kP + 5504 + 248 * j;
    fill(128, slot);
    if ((h.afPartAMask >> j & 1) != 0) {
      fill(48, slot + 128);
    }
    if ((h.afPartBMask >> j & 1) != 0) {
      fill(48, slot + 176);
    }
    if ((h.afCountMask >> j & 1) != 0) {
      fill(24, slot + 224);
    }
  }
  return out;
}

// Surrounds one control with a recorder on each output pin and with pools for its buffers. A test
// builds a work item with Entry, fills a message array, calls a processing step through algo,
// waits on Count, and then gives back the message with StatsBuffFree and the item with Free.
class StatProcess : public RegisterImage {
 protected:
  // The order matters for the last entry: the finger-occlusion test takes pipes.back() to be the
  // pipe of CALGOCONTROL_OUTPUT_FOD, so a new pin goes in before it.
  static constexpr uint32_t kPins[] = {CALGOCONTROL_OUTPUT_LTM,      CALGOCONTROL_OUTPUT_DPC_STAT,
                                       CALGOCONTROL_OUTPUT_FPCAFE,   CALGOCONTROL_OUTPUT_AE,
                                       CALGOCONTROL_OUTPUT_AF_STAT0, CALGOCONTROL_OUTPUT_AWB,
                                       CALGOCONTROL_OUTPUT_LSC,      CALGOCONTROL_OUTPUT_TME,
                                       CALGOCONTROL_OUTPUT_RGBHIST,  CALGOCONTROL_OUTPUT_FOD};

  // Each recorder is bound and running before the control learns of its pipe, and the control is
  // started after its last output is bound, so a post finds its consumer ready.
  StatProcess() {
    algo.Setup();
    for (uint32_t type : kPins) {
      pins[type] = std::make_unique<CPinRecorder>("Pin");
      pipes.push_back(std::make_unique<vrm::CPipe>("Out", nullptr, 16));
      pins[type]->BindInput(0, pipes.back().get());
      pins[type]->Start();
      algo.BindOutput(0, 0, type, pipes.back().get());
    }
    algo.Start();
    algo.request = &NewShadow("Request");
    metas = PoolOf("Metas", 4, sizeof(sMetaData));
    hosts = PoolOf("Host", 2, 64 * 1024);
    headers = PoolOf("Headers", 4, kFEStatsHeaderBytes);
    stats = PoolOf("Stats", 4, kStatsBytes);
    // At 20000 bytes these are shorter than the statsTotalSize that SentHeader names, which the
    // short-buffer test relies on.
    small = PoolOf("Small", 2, 20000);
    hith = PoolOf("Hith", 2, 11264);
    dpc = PoolOf("Dpc", 2, kWexaDpcBufferBytes);
    fd = PoolOf("Fd", 2, 4096);
  }
  // The control stops first so that it posts nothing more. The recorders must then go explicitly:
  // pipes is declared after pins, so member destruction by itself would destroy the pipes while
  // the recorders' tasks were still reading from them.
  ~StatProcess() override {
    algo.Stop();
    pins.clear();
  }

  // A work item as the base finds it: the request's buffers, then the two header buffers.
  sEntry* Entry(uint8_t outputFlags) {
    // There is one storage for all work items, so a new Entry overwrites the last one; Free that
    // one first or its references are lost. The zero fill leaves unused buffer slots null, which
    // Free skips.
    storage.assign(sizeof(sEntry) + sizeof(sAlgoControlProcessedFrame), 0);
    auto* e = reinterpret_cast<sEntry*>(storage.data());
    // Slots 0 to 4 are the request's, of which two are filled here, and slots 5 and 6 hold the
    // headers of front-end blocks 0 and 1.
    e->bufferCount = 7;
    e->buffers[kRequestSlotMetadata] = metas->Get(vrm::kNoWait);
    e->buffers[kRequestSlotParameters] = hosts->Get(vrm::kNoWait);
    for (unsigned k = 0; k < 2; ++k) {
      vrm::CBuffer* h = headers->Get(vrm::kNoWait);
      const _FE_3A_Stats_Wexa sent = SentHeader();
      std::memcpy(h->Data(), &sent, sizeof sent);
      e->buffers[5 + k] = h;
    }
    auto* processed = static_cast<sAlgoControlProcessedFrame*>(e->Payload());
    processed->statsEnables = outputFlags;
    // Layers 0 and 1 and the summary; 64 x 32 decimated by 2 x 2.
    const uint8_t hithInfo[24] = {0x83, 64, 0, 32, 0, 2, 2, 0x80, 7, 0x38, 4, 32,
                                  0,    16, 0, 1,  0, 2, 0, 3,    0, 4,    0, 9};
    std::memcpy(processed->hithInfo, hithInfo, sizeof hithInfo);
    // The host's metadata: the miscellaneous region and the HITH copies.
    auto* header = e->buffers[kRequestSlotParameters]->Data<sCIspMetaDataShared>();
    // Pool buffers come round again with their old contents. Without this, a histogram tag or a
    // motion flag written for an earlier frame could pass for the work of the current one.
    std::memset(header, 0, 64 * 1024);
    uint32_t bytes[kHostMetaSections] = {};
    bytes[HostMetaSectionOfWord(6)] = 4 * wexa_misc::kWords;
    // 12 bytes of header, six 16-bit values, and then the 6144 bytes of the summary.
    bytes[HostMetaSectionOfWord(20)] = 12 + 6144;
    bytes[HostMetaSectionOfWord(29)] = 20 + 9216;
    const uint64_t present = 1ull << HostMetaSectionOfWord(6) | 1ull << HostMetaSectionOfWord(20) |
                             1ull << HostMetaSectionOfWord(29);
    // Must follow the clearing, since it fills in the section offsets by which Misc and the
    // processing find their regions. The bits in present and the sizes in bytes have to name the
    // same sections.
    HostMetaLayOut(present, bytes, 64 * 1024, header);
    return e;
  }
  // Drops the item's own references and leaves the pointers in place, so neither the item nor an
  // address taken from Misc may be used afterwards.
  void Free(sEntry* e) {
    for (uint64_t i = 0; i < e->bufferCount; ++i) {
      if (e->buffers[i] != nullptr) {
        e->buffers[i]->Release();
      }
    }
  }
  // Goes through the section offset that Entry laid out, and points into the host's buffer itself,
  // so writes through it are seen by the processing and the other way round.
  uint32_t* Misc(sEntry* e) {
    auto* base = e->buffers[kRequestSlotParameters]->Data<uint8_t>();
    const auto* header = reinterpret_cast<const sCIspMetaDataShared*>(base);
    return reinterpret_cast<uint32_t*>(base + header->sectionOffset[HostMetaSectionOfWord(6)]);
  }
  // Counts from the start of the test, not from the last call, so a test with several cases keeps
  // a running total. at throws for a type outside kPins, where operator[] would add an empty pin.
  size_t Count(uint32_t type) const { return pins.at(type)->messages.size(); }

  CProbe algo;
  std::map<uint32_t, std::unique_ptr<CPinRecorder>> pins;
  std::vector<std::unique_ptr<vrm::CPipe>> pipes;
  std::unique_ptr<vrm::CBufferPoolStatic> metas, hosts, headers, stats, small, hith, dpc, fd;
  std::vector<uint8_t> storage;
};

TEST_F(StatProcess, FrontEndBuffersGetTheirHeaderAndFixedSlotsAndGoWhereTheFlagsSay) {
  algo.DescriptorGet(0)->stats0En = 1;
  algo.DescriptorGet(0)->stats1En = 1;
  // The two flags ask for the AE and AF outputs; the AWB and LSC flags stay clear, and their
  // counts must still be 0 at the end.
  sEntry* e = Entry(0x01 | 0x04);  // pins 6 and 7
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  std::vector<sExpected> expected[2];
  for (unsigned k = 0; k < 2; ++k) {
    message[kWexaStatFe0 + k] = stats->Get(vrm::kNoWait);
    uint8_t* bytes = message[kWexaStatFe0 + k]->Data<uint8_t>();
    std::memset(bytes, 0xCD, kStatsBytes);  // the header area as the hardware left it
    // Packing comes after the fill because both write to the same buffer. Words that no element
    // covers stay 0xCDCDCDCD, so a slot that was not filled cannot match by chance.
    expected[k] = Pack(bytes, SentHeader());
  }
  sAlgoControlStatPayload descriptor = {};
  ASSERT_EQ(algo.ChannelStatProcess(0, message, e, &descriptor), 0);

  for (unsigned k = 0; k < 2; ++k) {
    const uint8_t* bytes = message[kWexaStatFe0 + k]->Data<uint8_t>();
    const _FE_3A_Stats_Wexa sent = SentHeader();
    EXPECT_EQ(std::memcmp(bytes, &sent, sizeof sent), 0) << "the header is the one sent";
    EXPECT_EQ(message[kWexaStatFe0 + k]->Payload(), kStatsBytes);
    for (const sExpected& x : expected[k]) {
      // Each element's words carry its number. AE window 3 is element 1 with 24 words, so its slot
      // must read 0x2000 to 0x2017; a wrong source, a wrong slot or a length of 64 would show as a
      // different value.
      for (uint32_t i = 0; i < x.bytes / 4; ++i) {
        uint32_t v;
        std::memcpy(&v, bytes + x.slot + 4 * i, 4);
        ASSERT_EQ(v, Known(x.element, i)) << "element " << x.element << " word " << i;
      }
    }
  }
  // Two posts per output, because each front-end buffer goes out in a message of its own, block 0
  // before block 1.
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_AE) == 2; }));
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_AF_STAT0) == 2; }));
  EXPECT_EQ(Count(CALGOCONTROL_OUTPUT_AWB), 0u);
  EXPECT_EQ(Count(CALGOCONTROL_OUTPUT_LSC), 0u);
  const auto& ae = pins[CALGOCONTROL_OUTPUT_AE]->messages;
  EXPECT_EQ(ae[0][0], message[kWexaStatFe0]);
  EXPECT_EQ(ae[1][0], message[kWexaStatFe1]);
  EXPECT_EQ(ae[0][1], e->buffers[kRequestSlotMetadata]);
  // Freeing also empties the message's slots, so the comparisons with message have to come before
  // it.
  algo.StatsBuffFree(kWexaStatBuffers, message);
  Free(e);
}

TEST_F(StatProcess, ABufferShorterThanItsHeaderSaysIsLeftOut) {
  algo.DescriptorGet(0)->stats0En = 1;
  sEntry* e = Entry(0x01);
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  message[kWexaStatFe0] = small->Get(vrm::kNoWait);
  std::memset(message[kWexaStatFe0]->Data(), 0xCD, 20000);
  sAlgoControlStatPayload descriptor = {};
  algo.ChannelStatProcess(0, message, e, &descriptor);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("shorter than"), std::string::npos);
  // The first byte belongs to the header area, so its old value shows that not even the header was
  // copied in before the buffer was refused.
  EXPECT_EQ(message[kWexaStatFe0]->Data<uint8_t>()[0], 0xCD) << "nothing written";
  // A post that must not come cannot be waited for; the delay gives the pin's task time to take
  // one before the count is read as 0.
  vrm::os::TaskDelay(20);
  EXPECT_EQ(Count(CALGOCONTROL_OUTPUT_AE), 0u);
  algo.StatsBuffFree(kWexaStatBuffers, message);
  Free(e);
}

// A colour-histogram capture that the host armed for a block takes the histogram of the next
// frame of that block that brings one, and only that one: the host's buffer then holds the
// frame's 16,384 bytes (the 32 x 32 chroma bins at their rows) and no later frame writes it. A
// frame whose histogram is off leaves the capture armed; the other block's frames never serve it;
// a second request before the frame moves the capture to its own buffer.
TEST_F(StatProcess, AnArmedColourHistogramCaptureTakesTheNextHistogramOfItsBlockOnce) {
  constexpr uint32_t kHistogramAt = kP;  // the first part of the main area
  constexpr uint32_t kBytes = kStatsBytes + kColorHistogramBytes;
  // A frame takes both buffers of this pool, so each frame must have them released before the next
  // one calls Get.
  auto big = PoolOf("Big", 2, kBytes);
  // first is a copy of host, so both start as 0xAAAAAAAA and either one shows whether it was
  // written.
  std::vector<uint32_t> host(kColorHistogramBytes / 4, 0xAAAAAAAAu), first = host;
  algo.DescriptorGet(0)->stats0En = 1;
  algo.DescriptorGet(0)->stats1En = 1;
  // A frame of both blocks; `on` says which of them measured a colour histogram, and bin (c, r)
  // of block k holds `seed` + 0x10000 k + 64 r + c.
  const auto frame = [&](uint32_t seed, std::array<bool, 2> on) {
    sEntry* e = Entry(0);
    vrm::CBuffer* message[kWexaStatBuffers] = {};
    for (unsigned k = 0; k < 2; ++k) {
      _FE_3A_Stats_Wexa sent = SentHeader();
      sent.colorHistEnable = on[k] ? 1 : 0;
      sent.statsTotalSize = on[k] ? kBytes : kStatsBytes;
      // Replaces the headers that Entry put in, because here the two blocks can differ both in
      // having a histogram and in the total size that goes with it.
      std::memcpy(e->buffers[5 + k]->Data(), &sent, sizeof sent);
      message[kWexaStatFe0 + k] = big->Get(vrm::kNoWait);
      uint8_t* bytes = message[kWexaStatFe0 + k]->Data<uint8_t>();
      std::memset(bytes, 0, kBytes);
      for (uint32_t r = 0; r < kChromaBins; ++r) {
        for (uint32_t c = 0; c < kChromaBins; ++c) {
          // Known bins are written even for a block whose histogram is off, so a capture that
          // ignored the enable would be caught holding them. With 32 columns and a step of 64 per
          // row no two bins of a block are equal: seed 200, block 1, column 5, row 7 gives 200 +
          // 65536 + 448 + 5 = 66189.
          const uint32_t bin = seed + 0x10000 * k + 64 * r + c;
          const uint32_t at = kHistogramAt + kChromaHistogramStart + kChromaHistogramRowBytes * r;
          std::memcpy(bytes + at + 4 * c, &bin, 4);
        }
      }
    }
    sAlgoControlStatPayload descriptor = {};
    algo.ChannelStatProcess(0, message, e, &descriptor);
    algo.StatsBuffFree(kWexaStatBuffers, message);
    Free(e);
  };
  // Finds a bin by the same start and row length as the frame's writer, divided by 4 because the
  // captured copy is indexed in words and begins at the histogram, not at the buffer.
  const auto bin = [](const std::vector<uint32_t>& words, uint32_t c, uint32_t r) {
    return words[(kChromaHistogramStart + kChromaHistogramRowBytes * r) / 4 + c];
  };

  ASSERT_EQ(algo.StatColorHistCapture(0, 1, first.data()), 0);
  ASSERT_EQ(algo.StatColorHistCapture(0, 1, host.data()), 0);  // the newer buffer takes it
  // A null buffer is refused and leaves the armed capture alone: the frames below still serve
  // host.
  EXPECT_EQ(algo.StatColorHistCapture(0, 1, nullptr), -1);
  frame(100, {true, false});  // block 0 measured one, block 1 did not
  EXPECT_EQ(bin(host, 0, 0), 0xAAAAAAAAu) << "still armed";
  // The request flag stays 1 while the capture waits and goes to 0 with the frame that serves it,
  // so a host can poll it.
  EXPECT_EQ(algo.DescriptorGet(0)->statCfg[1].colorHistCaptureRequest, 1);
  frame(200, {true, true});
  EXPECT_EQ(algo.DescriptorGet(0)->statCfg[1].colorHistCaptureRequest, 0);
  for (uint32_t r = 0; r < kChromaBins; ++r) {
    for (uint32_t c = 0; c < kChromaBins; ++c) {
      ASSERT_EQ(bin(host, c, r), 200 + 0x10000 + 64 * r + c) << "bin " << c << ", " << r;
    }
  }
  EXPECT_EQ(host[0], 0u) << "the whole part, its words outside the bins too";
  EXPECT_EQ(host.back(), 0u);
  EXPECT_EQ(bin(first, 0, 0), 0xAAAAAAAAu) << "the replaced buffer is not written";
  frame(300, {true, true});
  EXPECT_EQ(bin(host, 5, 7), 200 + 0x10000 + 64 * 7 + 5) << "one frame's histogram only";
}

// The finger-occlusion detector compares the cameras of a synchronised pair: it gets a front-end
// buffer with the frame's metadata only from channels 0, 1 and 4, only while the channel is in the
// configurator's synchronised group, and only for a frame that its metadata marks as one of a
// multi-camera set (any of bits 1 to 3 of the multi-sensor byte).
TEST_F(StatProcess, TheFingerOcclusionDetectorTakesTheStatisticsOfASynchronisedPair) {
  // Declared before the configurator, so it is still there when the configurator is destroyed.
  board_testing::CRegisterFile registers;  // the configurator reads the ISP's registers
  CSystemConfigurator configurator("SysConfigurator", nullptr, false);
  algo.DescriptorGet(0)->stats0En = 1;
  algo.DescriptorGet(1)->stats0En = 1;
  // Channel 1's detector input is the same pipe as channel 0's.
  algo.BindOutput(1, 0, CALGOCONTROL_OUTPUT_FOD, pipes.back().get());
  // Each refused row breaks a single condition: mask 0b10 leaves out channel 0, flag 0x1 sets just
  // bit 0, which is not among bits 1 to 3, and flag 0x0 sets nothing.
  const struct {
    uint32_t channel;
    uint32_t synced;  // the configurator's mask of synchronised channels
    uint8_t multiSensor;
    bool posted;
  } cases[] = {
      {0, 0b01, 0x2, true},  {1, 0b10, 0x8, true},  {0, 0b10, 0x2, false},
      {0, 0b01, 0x1, false}, {0, 0b01, 0x0, false}, {1, 0b11, 0xE, true},
  };
  // The recorders are not emptied between cases, so the count to expect is the sum so far: 1, 2,
  // 2, 2, 2, 3.
  size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " mask " << c.synced
                                      << " flags " << int{c.multiSensor});
    configurator.SysConfigGet()->syncChannelMask = c.synced;
    sEntry* e = Entry(0);  // no other consumer is asked for
    e->buffers[kRequestSlotMetadata]->Data<sMetaData>()->algo.multiSensorStats = c.multiSensor;
    vrm::CBuffer* message[kWexaStatBuffers] = {};
    message[kWexaStatFe0] = stats->Get(vrm::kNoWait);
    std::memset(message[kWexaStatFe0]->Data(), 0, kStatsBytes);
    sAlgoControlStatPayload descriptor = {};
    ASSERT_EQ(algo.ChannelStatProcess(c.channel, message, e, &descriptor), 0);
    expected += c.posted ? 1 : 0;
    if (c.posted) {
      ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_FOD) == expected; }));
      const std::vector<vrm::CBuffer*>& fod = pins[CALGOCONTROL_OUTPUT_FOD]->messages.back();
      ASSERT_EQ(fod.size(), 2u);
      EXPECT_EQ(fod[0], message[kWexaStatFe0]);
      EXPECT_EQ(fod[1], e->buffers[kRequestSlotMetadata]);
    } else {
      vrm::os::TaskDelay(20);
      EXPECT_EQ(Count(CALGOCONTROL_OUTPUT_FOD), expected);
    }
    EXPECT_EQ(Count(CALGOCONTROL_OUTPUT_AE), 0u);
    algo.StatsBuffFree(kWexaStatBuffers, message);
    Free(e);
  }
  // Channel 1 borrowed channel 0's pipe for this test, so its binding is taken off again before
  // the fixture is torn down.
  algo.BindOutput(1, 0, CALGOCONTROL_OUTPUT_FOD, nullptr);
}

TEST_F(StatProcess, HithRecordDefectTrailerAndCompressedSizes) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  // Offsets inside the HITH buffer: the layers' data at 128 and the summary at 1024, where the
  // pattern is written below.
  d.params.hithSectionOffsets[0] = 128;
  d.params.hithSectionOffsets[1] = 1024;
  d.size.inputFrameSize = {1920, 1080};
  sEntry* e = Entry(0);
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  message[kWexaStatHith] = hith->Get(vrm::kNoWait);
  message[kWexaStatDpc0] = dpc->Get(vrm::kNoWait);
  message[kWexaStatDpc1] = dpc->Get(vrm::kNoWait);
  uint8_t* h = message[kWexaStatHith]->Data<uint8_t>();
  for (uint32_t i = 0; i < 6144; ++i) {
    // Multiplying by 7 runs through all 256 byte values before repeating, so a copy that began a
    // few bytes off would not compare equal.
    h[1024 + i] = static_cast<uint8_t>(i * 7);
  }
  // Raw scaler 0 counts more defects than the data area holds; raw scaler 1 fewer.
  algo.request->WriteRegValue(0x3C474, kWexaDpcMaxDefects + 1);
  // A count within the limit must come through as 12, while the one above, one past the limit,
  // must be cut to kWexaDpcMaxDefects.
  algo.request->WriteRegValue(0x40474, 12);
  sAlgoControlStatPayload descriptor = {};
  algo.ChannelStatProcess(0, message, e, &descriptor);

  sWexaHithRecord r;
  std::memcpy(&r, h, sizeof r);
  // Sizes are packed with the width in the upper 16 bits and the height in the lower: 64 x 32
  // becomes 0x00400020.
  EXPECT_EQ(r.windowSize, 64u << 16 | 32);
  EXPECT_EQ(r.layerOn[0] + r.layerOn[1] + r.layerOn[2], 2);
  EXPECT_EQ(r.layerCount, 2u);
  EXPECT_EQ(r.factorH, 2);
  EXPECT_EQ(r.secondWindowSize, 32u << 16 | 16);
  EXPECT_EQ(r.summaryPresent, 1);
  EXPECT_EQ(r.constant64, 64);
  EXPECT_EQ(r.values[3], 4);
  EXPECT_EQ(r.constantWord, 0x60008u);
  EXPECT_EQ(r.value8, 9);
  EXPECT_EQ(r.imageSize, 1920u << 16 | 1080);
  EXPECT_EQ(r.layerDataOffset, 128u);
  EXPECT_EQ(r.layerDataSize, 32u * 16 * 2 * 2);
  // The record holds this area twice, as an offset from the buffer's start and as an absolute
  // address, so the address is good for this buffer's mapping alone.
  EXPECT_EQ(r.layerData, reinterpret_cast<uintptr_t>(h) + 128);
  EXPECT_EQ(r.summaryOffset, 1024u);
  EXPECT_EQ(r.summarySize, 6144u);
  // The histogram follows the summary at the next multiple of 64. The summary ends at 1024 + 6144
  // = 7168, already a multiple, so the rounding leaves 7168.
  EXPECT_EQ(r.histogramOffset, (1024u + 6207) / 64 * 64);
  // The host's summary copy: its header, then the summary itself.
  auto* base = e->buffers[kRequestSlotParameters]->Data<uint8_t>();
  const auto* header = reinterpret_cast<const sCIspMetaDataShared*>(base);
  const uint8_t* summary = base + header->sectionOffset[HostMetaSectionOfWord(20)];
  const int16_t head[6] = {1, 64, 1, 2, 8, 6};
  EXPECT_EQ(std::memcmp(summary, head, sizeof head), 0);
  EXPECT_EQ(std::memcmp(summary + 12, h + 1024, 6144), 0);

  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_LTM) == 1; }));
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_DPC_STAT) == 1; }));
  const auto& dpcPost = pins[CALGOCONTROL_OUTPUT_DPC_STAT]->messages[0];
  ASSERT_EQ(dpcPost.size(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    // The message slots of the two defect buffers are three apart, hence the step. The payload
    // covers the defect data alone; the trailer lies behind it and is not counted.
    EXPECT_EQ(message[kWexaStatDpc0 + 3 * i]->Payload(), kWexaDpcDataBytes);
    sWexaDpcTrailer t;
    std::memcpy(&t, message[kWexaStatDpc0 + 3 * i]->Data<uint8_t>() + 16384, sizeof t);
    EXPECT_EQ(t.inputWidth, 1920);
    EXPECT_EQ(t.inputHeight, 1080);
    EXPECT_EQ(t.defectCount, i == 0 ? kWexaDpcMaxDefects : 12u);
  }

  // Only back-end output 0 is compressed: its two result registers, the others 0.
  algo.DescriptorGet(0)->params.outFlag[0] = 1;
  uint32_t* misc = Misc(e);
  // Entry cleared the buffer, so without this fill the zeros expected for outputs that are not
  // compressed would be there even if nothing wrote them.
  std::fill(misc + 1060, misc + 1066, 0xFFFFFFFFu);
  algo.request->WriteRegValue(0x94E7C, 0xF1234567);
  algo.request->WriteRegValue(0x94ED8, 0x00000042);
  // A result register of an output that is not compressed; its value must not turn up in the
  // host's words.
  algo.request->WriteRegValue(0x95154, 0x7777);
  algo.CompressedSizeProcess(0, e);
  uint32_t first = 0, second = 0;
  // The expectation is taken from what the shadow holds, not from the literal written. The result
  // keeps the low 28 bits, so a register reading 0xF1234567 is reported as 0x01234567.
  algo.request->ReadRegValue(0x94E7C, first);
  algo.request->ReadRegValue(0x94ED8, second);
  EXPECT_EQ(misc[1060], first & 0x0FFFFFFF);
  EXPECT_EQ(misc[1061], second & 0x0FFFFFFF);
  for (unsigned word = 1062; word < 1066; ++word) {
    EXPECT_EQ(misc[word], 0u) << word;
  }
  algo.StatsBuffFree(kWexaStatBuffers, message);
  Free(e);
}

TEST_F(StatProcess, ADefectBufferWithoutRoomForItsTrailerIsLeftAsItIs) {
  // A buffer shorter than the defect data and its trailer is not written; the other one is.
  auto shortPool = PoolOf("ShortDpc", 1, kWexaDpcBufferBytes - 64);
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  d.size.inputFrameSize = {1920, 1080};
  sEntry* e = Entry(0);
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  message[kWexaStatDpc0] = shortPool->Get(vrm::kNoWait);
  message[kWexaStatDpc1] = dpc->Get(vrm::kNoWait);
  // Hides the fixture's pool of the same name for the rest of this test. A null here would mean
  // that the pool had no buffer, and the writes below would fail.
  vrm::CBuffer* small = message[kWexaStatDpc0];
  ASSERT_NE(small, nullptr);
  std::memset(small->Data<uint8_t>(), 0xAB, small->Size());
  // A marker value: a changed payload would show that the buffer was handled even if its bytes
  // were left alone.
  small->PayloadSet(100);
  algo.request->WriteRegValue(0x40474, 12);
  sAlgoControlStatPayload descriptor = {};
  algo.ChannelStatProcess(0, message, e, &descriptor);

  EXPECT_EQ(small->Payload(), 100u);
  const std::vector<uint8_t> untouched(small->Size(), 0xAB);
  EXPECT_EQ(std::memcmp(small->Data<uint8_t>(), untouched.data(), untouched.size()), 0);
  vrm::CBuffer* full = message[kWexaStatDpc1];
  EXPECT_EQ(full->Payload(), kWexaDpcDataBytes);
  sWexaDpcTrailer t;
  std::memcpy(&t, full->Data<uint8_t>() + kWexaDpcDataBytes, sizeof t);
  EXPECT_EQ(t.inputWidth, 1920);
  EXPECT_EQ(t.defectCount, 12u);
  // Refusing one buffer does not hold back the other: the defect message still goes out, once.
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_DPC_STAT) == 1; }));
  algo.StatsBuffFree(kWexaStatBuffers, message);
  Free(e);
}

TEST_F(StatProcess, AFacePeriodOfThreePostsEveryThirdResult) {
  sWexaStatsProcessing& p = algo.WexaChannelGet(0)->stats.processing;
  p.fdAdaptiveRate = 1;
  p.fdRateValue = 6;   // past the third threshold (5): divisor 3
  p.fdSize = 1 << 20;  // more than the buffer: the payload stops at its end
  sEntry* e = Entry(0);
  vrm::CBuffer* result = fd->Get(vrm::kNoWait);
  // The counter starts at 0 and frame 0 is posted, so a period of three posts frames 0, 3 and 6
  // out of seven. The same buffer can serve each call because the test keeps its own reference
  // until the end.
  for (int frame = 0; frame < 7; ++frame) {
    algo.FDProcess(0, result, e);
  }
  // The smaller of the configured 1048576 bytes and the buffer's 4096.
  EXPECT_EQ(result->Payload(), 4096u);
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_TME) == 3; }));
  vrm::os::TaskDelay(20);
  EXPECT_EQ(Count(CALGOCONTROL_OUTPUT_TME), 3u);  // frames 0, 3 and 6

  // A rate past no threshold gives period 1: every result.
  p.fdRateValue = 0;
  // Starts the period afresh, so the result does not depend on where the seven frames before left
  // the counter.
  p.fdCounter = 0;
  algo.FDProcess(0, result, e);
  algo.FDProcess(0, result, e);
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_TME) == 5; }));

  // A divisor of 0 counts as 1: every result, not one and then none.
  algo.FaceDivisorSet(2, 0);
  // The rate selects the third threshold again, whose divisor is now 0. Read as 1 it posts all
  // three calls, taking the total from 5 to 8.
  p.fdRateValue = 6;
  algo.FDProcess(0, result, e);
  algo.FDProcess(0, result, e);
  algo.FDProcess(0, result, e);
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_TME) == 8; }));
  result->Release();
  Free(e);
}

TEST_F(StatProcess, TheFaceHeaderCarriesTheFramesOwnGeometry) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  // The channel's geometry has moved on since the frame was programmed.
  d.params.fdInW = 999;
  d.params.fdMapW = 999;
  d.params.fdPreMapSize = 999;
  // With 999 in these channel fields, a header built from the channel instead of the frame's
  // metadata would fail the comparisons below.
  d.params.fdCrop = {999, 999, 999, 999};
  sEntry* e = Entry(0);
  auto* m = e->buffers[kRequestSlotMetadata]->Data<sMetaData>();
  m->fd.detectionWidth = 640;
  m->fd.detectionHeight = 480;
  m->fd.crop[0] = 16;
  m->fd.crop[1] = 8;
  m->fd.crop[2] = 600;
  m->fd.crop[3] = 440;
  m->fdPreOut.preOutWidth = 320;
  m->fdPreOut.preOutHeight = 240;
  m->fdPreOut.mapWidth = 80;
  m->fdPreOut.mapHeight = 60;
  m->fdResult.preMapSize = 4800;
  m->gen12.fdImageOffset = 256;
  m->gen12.fdResultOffset = 1024;
  vrm::CBuffer* result = fd->Get(vrm::kNoWait);
  algo.FDProcess(0, result, e);
  sWexaFdHeader h;
  std::memcpy(&h, result->Data<uint8_t>(), sizeof h);
  const auto base = reinterpret_cast<uintptr_t>(result->Data<uint8_t>());
  EXPECT_EQ(h.inputSize[0], 640);
  EXPECT_EQ(h.inputSize[1], 480);
  EXPECT_EQ(h.mapSize[0], 80);
  EXPECT_EQ(h.mapSize[1], 60);
  EXPECT_EQ(h.secondMapSize[0], 320u);
  EXPECT_EQ(h.secondMapSize[1], 240u);
  EXPECT_EQ(h.preMapSize, 4800u);
  EXPECT_EQ(h.cropOrigin[0], 16);
  EXPECT_EQ(h.cropOrigin[1], 8);
  // The crop's last two values share a word, 600 in the upper half and 440 in the lower.
  EXPECT_EQ(h.cropWord, 600u << 16 | 440);
  // The header holds absolute addresses, made from the data address of the result buffer itself
  // plus the frame's offsets; the extra address lies preMapSize bytes after the image.
  EXPECT_EQ(h.image[0], base + 256);
  EXPECT_EQ(h.result, base + 1024);
  EXPECT_EQ(h.extra, base + 256 + 4800);
  result->Release();
  Free(e);
}

TEST_F(StatProcess, MultiStepModesGateTheHistogramWork) {
  sWexaStatsProcessing& p = algo.WexaChannelGet(0)->stats.processing;
  p.histInStats = 1;
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  sAlgoControlStatPayload descriptor = {};
  // The hold mode skips the histogram at both steps tried, and the pyramid mode does it at step 1
  // but not at step 2. The message holds no buffers at all, so the tag in the host's metadata is
  // the sole evidence.
  struct {
    uint32_t mode;
    uint8_t step;
    bool histogram;
  } cases[] = {{kMultiStepNone, 0, true},
               {kMultiStepHold, 0, false},
               {kMultiStepHold, 1, false},
               {kMultiStepPyramid, 1, true},
               {kMultiStepPyramid, 2, false}};
  for (const auto& c : cases) {
    sEntry* e = Entry(0);
    uint32_t* misc = Misc(e);
    descriptor.multiStepMode = c.mode;
    descriptor.stepIndex = c.step;
    algo.ChannelStatProcess(0, message, e, &descriptor);
    // The tag is a trustworthy sign because Entry clears the host's buffer for each case; a tag
    // left by the case before would otherwise count for this one.
    EXPECT_EQ(misc[wexa_misc::kHistogramTag] == wexa_misc::kHistogramTagValue, c.histogram)
        << "mode " << c.mode << " step " << int{c.step};
    Free(e);
  }

  // Step 0 of mode 3 only swaps the retained buffer.
  sEntry* e = Entry(0);
  message[kWexaStatRetained] = fd->Get(vrm::kNoWait);
  descriptor.multiStepMode = kMultiStepPyramid;
  descriptor.stepIndex = 0;
  algo.ChannelStatProcess(0, message, e, &descriptor);
  EXPECT_EQ(p.retained, message[kWexaStatRetained]);
  EXPECT_EQ(Misc(e)[wexa_misc::kHistogramTag], 0u);
  // One reference is the message's and the other the channel's. Freeing the message must take away
  // just the first, which leaves 1 below.
  EXPECT_EQ(message[kWexaStatRetained]->GetRetain(), 2);
  algo.StatsBuffFree(kWexaStatBuffers, message);
  EXPECT_EQ(message[kWexaStatRetained], nullptr);
  EXPECT_EQ(p.retained->GetRetain(), 1);
  // The channel's reference is still held, so the test gives it back before the pool goes, and
  // clears the pointer so that it is not released a second time.
  p.retained->Release();
  p.retained = nullptr;
  Free(e);
}

TEST_F(StatProcess, AStillWithItsOwnParametersPostsItsHistogramOnlyOnPassThreeOfModeTwo) {
  auto histograms = PoolOf("RgbHist", 2, 4 * kWexaHistogramWords);
  algo.BindBufferPool(0, 0, CALGOCONTROL_POOL_RGB_HIST, histograms.get());
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  struct {
    uint8_t kind;
    uint32_t pass;
    size_t posts;
  } cases[] = {{kAlgoControlFlowOwnParameters, 3, 1},
               {kAlgoControlFlowStill, 3, 1},
               {kAlgoControlFlowOwnParameters, 1, 0}};
  size_t expected = 0;
  for (const auto& c : cases) {
    sEntry* e = Entry(0x10);
    auto* processed = static_cast<sAlgoControlProcessedFrame*>(e->Payload());
    processed->flags = static_cast<uint8_t>(c.kind << processed_flags::kKindShift);
    // The mode sits in the low four bits and the pass above them, so pass 3 adds 0x30. The
    // descriptor filled below has to tell the same mode and pass as the processed frame.
    processed->passStep = static_cast<uint16_t>(kMultiPassMode2 | c.pass << 4);
    sAlgoControlStatPayload descriptor = {};
    descriptor.multiPassMode = kMultiPassMode2;
    descriptor.passIndex = static_cast<uint8_t>(c.pass);
    algo.ChannelStatStillProcess(0, message, e, &descriptor);
    expected += c.posts;
    EXPECT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_RGBHIST) == expected; }))
        << "kind " << int{c.kind} << " pass " << c.pass;
    Free(e);
  }
  EXPECT_EQ(Count(CALGOCONTROL_OUTPUT_RGBHIST), expected);
  // The pool is local to this test, so the channel must let go of it before the function returns.
  algo.BindBufferPool(0, 0, CALGOCONTROL_POOL_RGB_HIST, nullptr);
}

// The tone-curve loop: each frame's histograms go with a control record to the tone-curve filter,
// whose curve comes back to the channel, and the next frame asks for the curve after it.
TEST_F(StatProcess, TheToneCurveFilterTakesEachFrameAndItsCurveComesBack) {
  auto histograms = PoolOf("RgbHist", 2, 4 * kWexaHistogramWords);
  auto curves = PoolOf("Curves", 3, sizeof(sToneCurveMetaData));
  algo.BindBufferPool(0, 0, CALGOCONTROL_POOL_RGB_HIST, histograms.get());
  CToneCurve tone("ToneCurve0", nullptr, 20);
  auto harness = std::make_unique<vrm::CFilterHarness>(tone, 1, 1);
  ASSERT_EQ(tone.BindBufferPool(0, curves.get()), 0);
  ASSERT_EQ(tone.UpdateResume(true), 0);
  vrm::CPipe& toTone = harness->In(0);
  vrm::CPipe& back = harness->Out(0);
  ASSERT_EQ(algo.BindInput(0, kAlgoControlFramePort, CALGOCONTROL_INPUT_TONECURVE, &back), 0);
  // The channel takes its side inputs once started.
  ASSERT_EQ(algo.ChannelStart(0), 0);
  sAlgoControlChDescr* d = algo.DescriptorGet(0);
  // An ASSERT that fails returns from the test at once. This object is declared after the pools,
  // the filter and the harness, so its destructor runs before theirs on each way out.
  struct Unbind {
    CProbe& algo;
    std::unique_ptr<vrm::CFilterHarness>& harness;
    // The order goes from user to used: the channel stops, its two ends of the loop are unbound,
    // the harness that owns those pipes is dropped, and last the histogram pool is taken away.
    ~Unbind() {
      algo.ChannelStop(0, 1000);
      algo.BindOutput(0, 0, CALGOCONTROL_OUTPUT_RGBHIST, nullptr);
      algo.BindInput(0, kAlgoControlFramePort, CALGOCONTROL_INPUT_TONECURVE, nullptr);
      harness.reset();
      algo.BindBufferPool(0, 0, CALGOCONTROL_POOL_RGB_HIST, nullptr);
    }
  } unbind{algo, harness};

  // A scene whose histograms cover [first, last] of R, G and B, in the block's histogram table.
  const auto scene = [&](unsigned first, unsigned last) {
    // The table holds 256 bins each for R, G and B, at 0, 256 and 512. It stays in the shadow
    // until the next scene, so a run of frames measures the same picture.
    std::vector<uint32_t> table(kWexaHistogramWords, 0);
    for (unsigned i = first; i <= last; ++i) {
      table[i] = table[256 + i] = table[512 + i] = 1000;
    }
    algo.request->AccessTable(117, table.data(), kWexaHistogramWords, 0, 1, 1);
  };
  const auto frame = [&](uint32_t number) {
    sEntry* e = Entry(0x10);
    // The metadata buffer comes from a pool and may hold an earlier frame's values, so it is
    // cleared as a whole before the exposure fields are set. The message stays empty: the
    // histogram is taken from the block's table, not from a front-end buffer.
    auto* m = e->buffers[kRequestSlotMetadata]->Data<sMetaData>();
    *m = {};
    m->frameCount = number;
    m->ae.luxLevel = 300;
    m->ae.analogGain = 512;
    m->ae.sensorDigitalGain = 256;
    vrm::CBuffer* message[kWexaStatBuffers] = {};
    sAlgoControlStatPayload descriptor = {};
    algo.ChannelStatProcess(0, message, e, &descriptor);
    Free(e);
  };
  // Looks up the buffer anew at each call, because the channel replaces it when a new curve comes
  // back; a stored pointer would go on showing the old curve.
  const auto curve = [&] { return d->toneCurveBuf->Data<const sToneCurveMetaData>()->curve; };

  scene(10, 240);
  // Moves the histogram output from the fixture's recorder to the tone-curve filter. The first
  // scene is loaded before this, so no frame reaches the filter without one.
  algo.BindOutput(0, 0, CALGOCONTROL_OUTPUT_RGBHIST, &toTone);
  frame(100);
  // The number rises by one with each curve that comes back, which makes it the sign that the loop
  // has closed for a frame.
  ASSERT_TRUE(WaitFor([&] { return d->toneCurveFirst == 1; }));
  ASSERT_NE(d->toneCurveBuf, nullptr);
  EXPECT_EQ(d->toneCurveWord[2], 100u);  // the curve's frame number
  EXPECT_EQ(curve()[256], 0xFFFF);
  // A curve may be flat in places but must not fall; the loop starts at 1 because each entry is
  // compared with the one before it.
  for (unsigned i = 1; i < kToneCurveEntries; ++i) {
    ASSERT_LE(curve()[i - 1], curve()[i]) << i;
  }
  // Kept by value, since curve() will show later curves from here on.
  const uint16_t brightScene = curve()[64];

  // A darker scene: the next record asks for curve 1, and curve 2 lifts the shadows.
  scene(2, 90);
  // Frames go one at a time, each waiting for its curve, so an advance of exactly one shows that
  // none was skipped or made twice. A wait that runs out ends the loop without failing, and the
  // checks after it decide whether enough curves came.
  for (uint32_t n = 101; n < 140; ++n) {
    const uint16_t before = d->toneCurveFirst;
    frame(n);
    if (!WaitFor([&] { return d->toneCurveFirst != before; })) {
      break;  // the curve has reached the scene
    }
    ASSERT_EQ(d->toneCurveFirst, before + 1);
  }
  EXPECT_GE(d->toneCurveFirst, 2);
  EXPECT_GT(curve()[64], brightScene);

  // Stopped here as well as in Unbind, because the check on the next line needs the channel
  // stopped while its descriptor can still be read.
  ASSERT_EQ(algo.ChannelStop(0, 1000), 0);
  EXPECT_EQ(d->toneCurveBuf, nullptr);  // the stop released the curve that the channel held
  algo.BindBufferPool(0, 0, CALGOCONTROL_POOL_RGB_HIST, nullptr);
}

// Gives the channel's own header storage, not a copy, so a reference taken once shows what each
// later configuration writes, and a test can change what the next frame uses.
_FE_3A_Stats_Wexa& LiveHeader(CProbe& algo, unsigned block) {
  return *reinterpret_cast<_FE_3A_Stats_Wexa*>(algo.DescriptorGet(0)->statHeader[block]);
}

TEST_F(StatProcess, DenseAfGridsStayInsideTheirWindowWithAtMost64By128TilesOfEightOrMore) {
  sAlgoControlStatCfg& cfg = algo.DescriptorGet(0)->statCfg[0];
  // The window that the grid must stay inside: 4000 x 3000 from the origin, which sets the limits
  // checked below.
  cfg.componentRegions[kFEStatAfTiles] = {0, 0, 4000, 3000};
  const _FE_3A_Stats_Wexa& h = LiveHeader(algo, 0);

  // The worked example: 100 to 1100 widens pixel by pixel to 91..1109, tiles of 1018/64 taken to
  // 16, the grid 92 to 1108 with 63 columns.
  const sBTRegion example = {100, 100, 1100, 900};
  algo.ConfigDenseAFTile(0, 0, &example, 900);
  EXPECT_EQ(h.afGridStartX, 92u);
  EXPECT_EQ(h.afGridEndX, 1108u);
  EXPECT_EQ(h.afGridTileWidth, 16u);
  EXPECT_EQ(h.afGridColumns, 63u);

  // Picked for the limits: the whole window, a region of one smallest tile, a tall strip 12 pixels
  // wide, a region in the far corner, a strip 8 wide at the left edge, and one with odd
  // coordinates.
  const sBTRegion regions[] = {{0, 0, 4000, 3000},       {8, 8, 16, 16},  {1000, 200, 1012, 3000},
                               {3990, 2990, 4000, 3000}, {0, 0, 8, 1500}, {123, 457, 2789, 2911}};
  for (const sBTRegion& r : regions) {
    algo.ConfigDenseAFTile(0, 0, &r, r.y1);
    SCOPED_TRACE(::testing::Message() << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1);
    EXPECT_LE(h.afGridColumns, 64u);
    EXPECT_LE(h.afGridRows, 128u);
    EXPECT_LE(h.afGridEndX, 4000u);
    EXPECT_LE(h.afGridEndY, 3000u);
    EXPECT_LE(h.afGridStartX, h.afGridEndX);
    // A grid without columns or rows has no tiles, so the smallest size and the fit do not apply
    // to it.
    if (h.afGridColumns != 0 && h.afGridRows != 0) {
      EXPECT_GE(h.afGridTileWidth, 8u);
      EXPECT_GE(h.afGridTileHeight, 8u);
      EXPECT_LE(h.afGridStartX + h.afGridColumns * h.afGridTileWidth, h.afGridEndX);
      EXPECT_LE(h.afGridStartY + h.afGridRows * h.afGridTileHeight, h.afGridEndY);
      // 144 bytes for each tile; the 63 columns of the example above would take 9072 bytes per
      // row.
      EXPECT_EQ(h.afTileStatsBytes, h.afGridColumns * h.afGridRows * 144);
    }
  }
}

TEST_F(StatProcess, AnAfRegionWhollyOutsideTheWindowIsSwitchedOffWithBothWarnings) {
  algo.DescriptorGet(0)->stats0En = 1;
  // Lets warnings through to the log, which the two text checks below need.
  algo.DbgLevelSet(vrm::kDebugLevelWarning);
  sAlgoControlStatCfg& cfg = algo.DescriptorGet(0)->statCfg[0];
  cfg.componentRegions[kFEStatAfTiles] = {0, 0, 2000, 1500};
  const sBTRegion grid = {100, 100, 1100, 900};
  // Sets up a grid that does lie inside the window, so it is the region written next, and not the
  // grid, that is out of bounds.
  algo.ConfigDenseAFTile(0, 0, &grid, 900);
  _FE_3A_Stats_Wexa& live = LiveHeader(algo, 0);
  live.denseAFValid = 1;
  const uint32_t outside[4] = {3000, 3000, 3400, 3300};
  std::memcpy(live.denseAFCentre, outside, sizeof outside);
  // Empties the log so that the text taken later comes from the frame alone.
  vrm::CNativeRig::LogTake();

  sEntry* e = Entry(0x04);  // pin 7
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  message[kWexaStatFe0] = stats->Get(vrm::kNoWait);
  std::memset(message[kWexaStatFe0]->Data(), 0, kStatsBytes);
  sAlgoControlStatPayload descriptor = {};
  algo.ChannelStatProcess(0, message, e, &descriptor);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("CH[0]invalidAFTileROI[DEFAULT]: statIn[sx,sy,ex,ey]="), std::string::npos)
      << log;
  EXPECT_NE(log.find("CH[0]invalidAFTileROI[DEFAULT]: afROI [sx,sy,ex,ey]="), std::string::npos);
  // The channel's own header is switched off too, so the region stays off for later frames until
  // it is configured again.
  EXPECT_EQ(live.denseAFValid, 0u);
  const auto* sent = message[kWexaStatFe0]->Data<const _FE_3A_Stats_Wexa>();
  EXPECT_EQ(sent->denseAFValid, 0u) << "the frame's copy has the region off too";
  EXPECT_EQ(sent->afGridColumns, live.afGridColumns);
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_AF_STAT0) == 1; }));
  algo.StatsBuffFree(kWexaStatBuffers, message);
  Free(e);
}

TEST_F(StatProcess, AfeCopiesLandAtTheirRegionsOffsetAndOneThatWouldPassTheBufferIsRefused) {
  sEntry* e = Entry(0);
  // The AFE region near the end of the host's buffer: a copy may not pass the buffer.
  auto* header = e->buffers[kRequestSlotParameters]->Data<sCIspMetaDataShared>();
  uint32_t bytes[kHostMetaSections] = {};
  const unsigned afe = HostMetaSectionOfWord(51);
  bytes[afe] = kWexaAfeDataStart + 1024;
  // Lays the buffer out a second time with the AFE section alone. The regions that Entry made are
  // gone, so Misc must not be used in this test.
  HostMetaLayOut(1ull << afe, bytes, 64 * 1024, header);
  uint8_t* region = reinterpret_cast<uint8_t*>(header) + header->sectionOffset[afe];
  auto* words = reinterpret_cast<uint32_t*>(region);
  words[kWexaAfeOffsetWords[0]] = 512;  // A0 at 512, 64 bytes: inside
  // Each copy has a pair of words in the region, its offset from the start of the data and its
  // size in bytes.
  words[kWexaAfeOffsetWords[0] + 1] = 64;
  // B0 where the buffer ends: the host's offset would have it written past the buffer.
  const uint32_t room = 64 * 1024 - header->sectionOffset[afe] - kWexaAfeDataStart;
  // Starting 40 bytes before the end with 64 to write would pass the buffer by 24 bytes.
  words[kWexaAfeOffsetWords[1]] = room - 40;
  words[kWexaAfeOffsetWords[1] + 1] = 64;
  auto afePool = PoolOf("Afe", 2, 64);
  vrm::CBuffer* a0 = afePool->Get(vrm::kNoWait);
  vrm::CBuffer* b0 = afePool->Get(vrm::kNoWait);
  std::memset(a0->Data(), 0xA0, 64);
  std::memset(b0->Data(), 0xB0, 64);
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  message[kWexaStatAfeA0] = a0;
  message[kWexaStatAfeB0] = b0;
  vrm::CNativeRig::LogTake();
  sAlgoControlStatPayload descriptor = {};
  algo.ChannelStatProcess(0, message, e, &descriptor);
  const uint8_t* data = region + kWexaAfeDataStart;
  EXPECT_EQ(data[512], 0xA0);
  EXPECT_EQ(data[575], 0xA0);
  // A0 fills 512 to 575, so the byte after it must still be 0.
  EXPECT_EQ(data[576], 0);
  EXPECT_EQ(data[room - 40], 0) << "the copy that would pass the buffer is left out whole";
  EXPECT_NE(vrm::CNativeRig::LogTake().find("does not fit its region"), std::string::npos);
  EXPECT_EQ(a0->Payload(), 64u);
  // The refused copy does not stop the post: the pin still gets its one message for the frame.
  ASSERT_TRUE(WaitFor([&] { return Count(CALGOCONTROL_OUTPUT_FPCAFE) == 1; }));
  algo.StatsBuffFree(kWexaStatBuffers, message);
  Free(e);
}

TEST_F(StatProcess, AveragingMakesTheNextMotionTableAndFlagsTheLastFrame) {
  sAlgoControlChDescr& d = *algo.DescriptorGet(0);
  d.params.tnrAvgEn = 1;
  d.params.tnrAvgCounter = 0;
  d.params.tnrAvgFrameCount = 2;
  vrm::CBuffer* message[kWexaStatBuffers] = {};
  sAlgoControlStatPayload descriptor = {};
  for (uint32_t frame = 1; frame <= 2; ++frame) {
    sEntry* e = Entry(0);
    // Taken before the frame is processed but read after it; it points into the host's metadata,
    // so it shows what the processing wrote there.
    const auto* done = reinterpret_cast<const uint8_t*>(Misc(e)) + wexa_misc::kMotionDoneOffset;
    algo.ChannelStatProcess(0, message, e, &descriptor);
    uint16_t flag = 0;
    std::memcpy(&flag, done, sizeof flag);
    // The flag goes up with the frame that brings the counter to tnrAvgFrameCount, here the
    // second.
    EXPECT_EQ(flag, frame == 2 ? 1 : 0) << frame;
    // The table made from the count before this frame: n / (n + 1) in 0.16.
    EXPECT_EQ(d.block325[0], static_cast<uint16_t>((frame - 1) * 65536 / frame)) << frame;
    EXPECT_EQ(d.params.tnrAvgCounter, frame);
    Free(e);
  }
  EXPECT_EQ(algo.WexaChannelGet(0)->bayer.averageTableReady, 1);
  // A bypassed filter makes nothing.
  algo.WexaChannelGet(0)->bayer.ctfState |= 2;
  sEntry* e = Entry(0);
  algo.ChannelStatProcess(0, message, e, &descriptor);
  // Still 2 from the loop above: a bypassed frame is not counted as averaged.
  EXPECT_EQ(d.params.tnrAvgCounter, 2u);
  Free(e);
}

}  // namespace
}  // namespace irisk
