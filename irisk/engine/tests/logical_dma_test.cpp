// Logical DMA channels: their register values, the blocks that follow them, and the manager's
// section, source and destination walks.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/native/bus.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CISPRegAction.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using Channel = CISPLogicalDMAWexa;

// Keyed by offset, so a register queued twice keeps its last value and counts once. Looking up an
// absent offset with [] yields 0 and adds it, so sizes are checked before lookups, and absence
// with count().
std::map<uint32_t, uint32_t> PairsOf(const CISPRegAction& action) {
  std::map<uint32_t, uint32_t> pairs;
  for (uint32_t n = 0; n < action.PairCount(); ++n) {
    pairs[action.Pairs()[n].offset] = action.Pairs()[n].value;
  }
  return pairs;
}

// Goes from the channel id to its register segment; the tests give a channel's registers as byte
// offsets from this start.
uint32_t SetStart(uint32_t id) { return regmap::kSegments[regmap::kDmaSegments[id]].start; }

class LogicalDma : public RegisterImage {
 public:
  CISPLogicalDMAManagerWexa manager_{"Manager", nullptr};
  // Refers to the manager's own action, so manager_ must be declared first. Pairs pile up in it
  // over conversions, hence the ClearPairsAndPackets calls between them.
  CISPRegActionWexa& action_ = *manager_.Action();
};

TEST_F(LogicalDma, ADefaultChannelConvertsToItsDefaultGeometry) {
  constexpr uint32_t kId = 33;  // a 36-byte input channel
  Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{kId}, 0);
  ASSERT_EQ(dma->Kind(), Channel::kInput36);
  dma->SetEnable(true);
  dma->Convert2HWAction(&action_);
  const uint32_t o = SetStart(kId);
  std::map<uint32_t, uint32_t> pairs = PairsOf(action_);
  ASSERT_EQ(pairs.size(), 9u);
  EXPECT_EQ(pairs[o] & 1, 1u);
  EXPECT_EQ(pairs[o + 12], 2u);  // format 0
  EXPECT_EQ(pairs[o + 16], 0x80000000u);
  EXPECT_EQ(pairs[o + 20], 640u);
  EXPECT_EQ(pairs[o + 28], 480u << 16 | 640);
  EXPECT_EQ(pairs[o + 32], 1u << 20);  // repeat count 1

  // A row of more than 64 KiB keeps its stride.
  action_.ClearPairsAndPackets();
  // Cut to 16 bits, this would come out as 0x2340.
  dma->Settings().stride = 0x12340;
  dma->Convert2HWAction(&action_);
  EXPECT_EQ(PairsOf(action_)[o + 20], 0x12340u);
}

TEST_F(LogicalDma, ADisabledChannelWritesOnlyItsControlRegister) {
  // Channel 33 is an input, 1 an output that compresses, and 91 has a companion block; switched
  // off, none of them may queue anything beyond the first register of its segment.
  for (uint32_t id : {33u, 1u, 91u, 116u}) {
    action_.ClearPairsAndPackets();
    Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{id}, 1);
    dma->SetEnable(false);
    dma->Convert2HWAction(&action_);
    ASSERT_EQ(action_.PairCount(), 1u) << id;
    EXPECT_EQ(action_.Pairs()[0].offset, SetStart(id));
    EXPECT_EQ(action_.Pairs()[0].value & 1, 0u);
  }
}

TEST_F(LogicalDma, ControlPriorityAndDefaultsComeFromTheDefaultImage) {
  constexpr uint32_t kId = 25;
  const uint32_t o = SetStart(kId);
  // Bits seeded in the default image have to survive conversion, but only inside the fields that a
  // channel writes: the all-ones defaults come out as 0x07FF07FF and 0x01FF00FF.
  CIspHWRegConfig::pDefaultHWRegValue->WriteRegValue(o, 0xA0);
  CIspHWRegConfig::pDefaultHWRegValue->WriteRegValue(o + 4, 0xFFFFFFFF);
  CIspHWRegConfig::pDefaultHWRegValue->WriteRegValue(o + 8, 0xFFFFFFFF);
  Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{kId}, 0);
  dma->SetEnable(true);
  dma->Settings().priority = 6;  // only bits 0-1 count
  dma->Settings().pixelFormat = 0x1FF;
  dma->Settings().formatBit16 = 1;
  dma->Settings().formatBit19 = 1;
  dma->Settings().offset[0] = -1;
  dma->Settings().address = 0x1'2345'6789;
  dma->Convert2HWAction(&action_);
  std::map<uint32_t, uint32_t> pairs = PairsOf(action_);
  // Priority 6 is cut to 2 and lands at bit 2; with the enable bit and the default 0xA0 this gives
  // 0xA9.
  EXPECT_EQ(pairs[o], 0xA0u | 1 | 2 << 2);
  EXPECT_EQ(pairs[o + 4], 0x07FF07FFu);
  EXPECT_EQ(pairs[o + 8], 0x01FF00FFu);
  // The 9-bit format 0x1FF is cut to 0xFF, so it can't run into bit 16: 0x9FF02 in all.
  EXPECT_EQ(pairs[o + 12], 2u | 0xFF << 8 | 1 << 16 | 1 << 19);
  // Bit 32 of the address is dropped and its last hex digit cleared.
  EXPECT_EQ(pairs[o + 16], 0x23456780u);
  EXPECT_EQ(pairs[o + 24], 0x1FFFu);  // 13 bits of each offset
}

TEST_F(LogicalDma, EveryRegisterThatAChannelProgramsLiesInItsOwnSection) {
  _sCmpnDmaParameterCmpn cmpn{1, 3, 0x100, 0x40, {1, 2, 3, 4}};
  _sCmpnDmaParameterComp comp{0x20, 1};
  _sCmpnDmaParameterFrmCmpn frame{{1, 2, 3, 4}, {5, 6}};
  CIspHWRegConfigWexa& target = NewShadow("Target");
  for (uint32_t id = 0; id < kDmaIdCount; ++id) {
    action_.ClearPairsAndPackets();
    Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{id}, 1);
    // Every option is set on every channel, also where the channel lacks the block for it, so a
    // conversion that ignored the capabilities could queue registers outside the section.
    dma->SetEnable(true);
    dma->DMACompTileModeConfig(2);
    dma->DMACmpnConfig(&cmpn, &comp);
    dma->DMAFrmCmpnConfig(&frame);
    dma->DMASetStreamId(eCIspMCacheStreamID{1});
    dma->SetupPatchDma(true, 1, 2, 3, nullptr, 0);
    dma->Convert2HWAction(&action_);
    const uint32_t section = regmap::kSegments[regmap::kDmaSegments[id]].section;
    for (uint32_t n = 0; n < action_.PairCount(); ++n) {
      const uint32_t offset = action_.Pairs()[n].offset;
      EXPECT_EQ(regmap::SectionOfOffset(offset), section)
          << "channel " << id << " register 0x" << std::hex << offset;
    }
    // Whatever the conversion queued, the engine server can take.
    std::vector<_sRegActionPair> states(regmap::kCompanionDmaCount);
    uint32_t indices[regmap::kCompanionDmaCount];
    uint32_t count = 0;
    action_.TakeCmpnAction(&target, states.data(), indices, count);
    action_.TakeCmpnConfigAction(&target);
  }
  vrm::CNativeRig::LogTake();
}

TEST_F(LogicalDma, ACompressingOutputCarriesItsHeaderAndPayloadLayout) {
  constexpr uint32_t kId = 1;  // a 52-byte output that compresses
  Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{kId}, 1);
  dma->SetEnable(true);
  // With 32 x 4 tiles this makes 8 tiles across and 16 rows. A row's 32 header bytes take one
  // 128-byte line, so the header is 16 x 128 = 2048 bytes; the payload is 256 x 64 = 0x4000 bytes.
  // From base 0x80000000 that puts the boundaries at 0x80000800 and 0x80004800.
  dma->Settings().width = 256;
  dma->Settings().height = 64;
  dma->DMACompTileModeConfig(1);  // 32 x 4 tiles
  dma->Convert2HWAction(&action_);
  const uint32_t o = SetStart(kId);
  std::map<uint32_t, uint32_t> pairs = PairsOf(action_);
  EXPECT_EQ(pairs[o + 24], 0u);  // no stride while compressing
  const uint32_t r = o + 52;
  // 8 tiles across at 4 bytes a tile, in 128-byte lines: one line; 16 rows of tiles.
  EXPECT_EQ(pairs[r] & 0xF, 1u);
  EXPECT_EQ(pairs[r + 4], 128u);
  EXPECT_EQ(pairs[r + 8], 0x80000800u);   // the payload after 2048 header bytes
  EXPECT_EQ(pairs[r + 12], 0x80004800u);  // 256 x 64 bytes of 8-bit pixels
  EXPECT_EQ(pairs[r + 16], 0x80000800u);
  EXPECT_EQ(pairs.count(r + 40), 0u);

  // Buffers that the driver placed itself are taken as they are.
  action_.ClearPairsAndPackets();
  // r + 12 now holds the sum of the third and fourth arguments, 0x90001000 + 0x8000, and of the
  // last one, 0xF0000001, only the 1 reaches r + 32.
  dma->DMACompBfrConfig(256, 0x1000, 0x90001000, 0x8000, 0xF0000001);
  dma->Convert2HWAction(&action_);
  pairs = PairsOf(action_);
  EXPECT_EQ(pairs[r + 4], 256u);
  EXPECT_EQ(pairs[r + 8], 0x90001000u);
  EXPECT_EQ(pairs[r + 12], 0x90009000u);
  EXPECT_EQ(pairs[r + 32], 1u);
}

TEST_F(LogicalDma, CompandingQueuesItsCompanionAndStreamIdActions) {
  constexpr uint32_t kId = 91;  // companion entry 0: compression words B, then companding
  Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{kId}, 0);
  // An ASSERT, because the offsets below hold only for a channel with these two flags, bits 0 and
  // 2.
  ASSERT_EQ(dma->Capabilities(), 0x05);
  dma->SetEnable(true);
  dma->Settings().length = 0x1000;
  _sCmpnDmaParameterCmpn cmpn{1, 5, 0x200, 3, {7, 7, 7, 7}};
  dma->DMACmpnConfig(&cmpn, nullptr);
  dma->DMASetStreamId(eCIspMCacheStreamID{1});
  dma->Convert2HWAction(&action_);
  const uint32_t o = SetStart(kId);
  const uint32_t control = regmap::kCompanionDmas[0].control;
  std::map<uint32_t, uint32_t> pairs = PairsOf(action_);
  // A channel of this kind holds its length here, where channel 33 has its stride; 0x1000 becomes
  // 0x800.
  EXPECT_EQ(pairs[o + 20], 0x1000u >> 1);  // the channel's length shift
  EXPECT_EQ(pairs[o + 28], 0x4001u);       // compression word B
  EXPECT_EQ(pairs[control], 0x15u);
  EXPECT_EQ(pairs[control + 4], 0x200u << 6);
  EXPECT_EQ(pairs[control + 8], 3u);
  EXPECT_EQ(pairs[control + 60], 7u << 6);  // this channel's second block lies further on
  EXPECT_EQ(action_.CmpnActionCount(), 1u);
  EXPECT_EQ(action_.StreamIdActionCount(), 1u);

  // The second block goes once per configuration.
  action_.ClearPairsAndPackets();
  // No DMACmpnConfig call comes in between, so the channel must remember that it has already sent
  // the block.
  dma->Convert2HWAction(&action_);
  EXPECT_EQ(PairsOf(action_).count(control + 60), 0u);
}

TEST_F(LogicalDma, TheDebuggerLinesAreTheConvertedRegisters) {
  constexpr uint32_t kId = 33;
  Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{kId}, 0);
  dma->SetEnable(true);
  dma->Convert2HWAction(&action_);
  char text[2048] = {};
  vrm::CFile file{};
  // The dump goes to this zeroed array; channel 33's nine lines of at most 50 characters leave a
  // terminator after them.
  file.cursor = text;
  file.room = sizeof(text);
  dma->Dump2(&file, true);
  std::string expected;
  // Built from the pairs in queue order, not from PairsOf, whose map would sort them by offset and
  // merge repeats.
  for (uint32_t n = 0; n < action_.PairCount(); ++n) {
    char line[80];
    snprintf(line, sizeof(line), "mem -32 $ISP_BANK_1_ADDR+0x%x  0x%x ;\n",
             action_.Pairs()[n].offset, action_.Pairs()[n].value);
    expected += line;
  }
  EXPECT_EQ(std::string(text), expected);
}

TEST_F(LogicalDma, ThePatchChannelProgramsItsTwoRegistersOrTurnsThemOff) {
  Channel* dma = manager_.GetDma(_eISPHWWexaDMAId{Channel::kPatchDmaId}, 0);
  dma->SetEnable(true);
  // The values are wider than their fields: 0x801 arrives as 1 at bit 12 and 0x1234 as 0x234. The
  // 5 becomes 11, which is 5 << 1 | 1.
  dma->SetupPatchDma(true, 5, 0x801, 0x1234, nullptr, 0);
  dma->Convert2HWAction(&action_);
  std::map<uint32_t, uint32_t> pairs = PairsOf(action_);
  EXPECT_EQ(pairs[0x90564], 1u << 12 | 11);
  EXPECT_EQ(pairs[0x90568], 0x234u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Here we setup the PatchDma for id 238"),
            std::string::npos);
  action_.ClearPairsAndPackets();
  dma->SetEnable(false);  // which turns the patch off too
  dma->Convert2HWAction(&action_);
  pairs = PairsOf(action_);
  EXPECT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0x90564], 0x8010u);
}

TEST_F(LogicalDma, TheManagerWalksSectionsSourcesAndDestinations) {
  Channel* first = manager_.GetDma(_eISPHWWexaDMAId{200}, 1);
  // A channel is kept per id: the second call returns the same object although its other argument
  // differs.
  EXPECT_EQ(manager_.GetDma(_eISPHWWexaDMAId{200}, 0), first);
  EXPECT_EQ(first->CompEn(), 0);
  EXPECT_STREQ(first->Name(), "DMA_200");

  first->SetEnable(true);
  manager_.DisableAllDMAByDestination(eDataDestination{574});
  for (uint32_t section : {40u, 41u, 42u}) {
    const regmap::sIspSectionDmaList& list = regmap::kSectionDmaLists[section];
    for (uint32_t n = 0; n < list.count; ++n) {
      EXPECT_EQ(manager_.GetDma(_eISPHWWexaDMAId{list.ids[n]}, 0)->Settings().enable, 0);
    }
  }
  // Source 12 starts no section: it makes no channel.
  CISPLogicalDMAManagerWexa other("Other", nullptr);
  other.DisableAllDMABySource(eDataSource{12});
  other.Convert2HWActionForSection(16);
  EXPECT_EQ(other.Action()->PairCount(), 0u);
  other.DisableAllDMABySource(eDataSource{10});  // sections 16 and 17
  other.Convert2HWActionForSection(16);
  other.Convert2HWActionForSection(17);
  // A disabled channel queues just its control register, so two pairs mean two channels across
  // both sections.
  EXPECT_EQ(other.Action()->PairCount(), 2u);

  // Sizes count the enabled channels of a section: height x stride.
  Channel* a = manager_.GetDma(_eISPHWWexaDMAId{232}, 0);
  Channel* b = manager_.GetDma(_eISPHWWexaDMAId{233}, 0);
  a->SetEnable(true);
  b->SetEnable(true);
  b->Settings().height = 10;
  b->Settings().stride = 128;
  EXPECT_EQ(manager_.GetWholeDMASizeBySection(44), 480u * 640 + 1280);
}

TEST_F(LogicalDma, CapabilityFlagsFollowTheCompanionTable) {
  const struct {
    // An index into kCompanionDmas, not a channel id; entry 0, for one, is channel 91 of the
    // companding test.
    uint32_t entry;
    uint8_t flags;
  } kRows[] = {{0, 0x05}, {2, 0x01}, {8, 0x03}, {13, 0x1D}, {15, 0x1B}, {17, 0x03}, {30, 0x11}};
  for (const auto& row : kRows) {
    EXPECT_EQ(Channel::CapabilitiesOf(regmap::kCompanionDmas[row.entry].dma), row.flags)
        << row.entry;
  }
  EXPECT_EQ(Channel::CapabilitiesOf(33), 0);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

/// Keeps the face-detection block's DMA registers, which lie outside the register banks.
class CFaceDetectionRegisters final : public base::port::Bus {
 public:
  CFaceDetectionRegisters() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CFaceDetectionRegisters() { base::port::AttachBus(&next_); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    // Reading a register that was never written gives 0 and adds it to the map.
    return Mine(address) ? words[address] : next_.Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (!Mine(address)) {
      next_.Store(address, bytes, value);
      return;
    }
    EXPECT_EQ(bytes, 4u);
    words[address] = static_cast<uint32_t>(value);
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

  std::map<uint64_t, uint32_t> words;

 private:
  static bool Mine(uint64_t address) { return address >= 0x2'2BF1'7000 && address < 0x2'2BF8'0500; }
  base::port::Bus& next_;
};

TEST(FaceDetectionDma, EachTypeWritesItsAddressStrideAndFormatForItsBank) {
  vrm::CNativeRig rig;
  // Declared after the rig so that it forwards to the rig's bus and is detached first.
  CFaceDetectionRegisters hardware;
  const auto make = [](uint8_t type) {
    auto dma = std::make_unique<CISPLogicalFDDMAWexa>("FD", nullptr, type);
    // The type is added into address and stride, so a value shows which type wrote it.
    dma->Settings().address = 0x1'8000'1000 + type;
    dma->Settings().stride = 0x100u + type;
    dma->Settings().pixelFormat = 7;
    return dma;
  };
  make(0)->WriteToHW(0);
  EXPECT_EQ(hardware.words[0x2'2BF1'7004], 7u);
  EXPECT_EQ(hardware.words[0x2'2BF1'7008], 0x100u);
  EXPECT_EQ(hardware.words[0x2'2BF1'7014], 0x8000'1000u);
  // Types 1 and 2 share one stride register, a half each.
  make(1)->WriteToHW(0);
  make(2)->WriteToHW(0);
  // Type 1's 0x101 is in the low half and type 2's 0x102 in the upper; the second write has to
  // keep the first one's half.
  EXPECT_EQ(hardware.words[0x2'2BF1'700C], 0x0102'0101u);
  EXPECT_EQ(hardware.words[0x2'2BF1'701C], 0x8000'1002u);
  // Bank 1 moves the second block by 0x100.
  make(4)->WriteToHW(1);
  EXPECT_EQ(hardware.words[0x2'2BF8'0404], 0x8000'1004u);
  EXPECT_EQ(hardware.words[0x2'2BF8'0410], 0x104u);
  make(9)->WriteToHW(0);
  EXPECT_EQ(hardware.words[0x2'2BF8'0324], 0x8000'1009u);
  // Taken only here because the lookups above add entries too. Type 10 must write no new register.
  const size_t before = hardware.words.size();
  make(10)->WriteToHW(0);
  EXPECT_EQ(hardware.words.size(), before);
}

}  // namespace
}  // namespace irisk
