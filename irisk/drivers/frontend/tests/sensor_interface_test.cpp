// The generation-12 sensor interface with its FEP, the front-end DMA channels and the sideband
// channels, on the model of the ISP's register space.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "base/address.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "irisk/drivers/frontend/CSideBandDrvWexa.h"
#include "irisk/drivers/frontend/tests/top_level_model.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CHostMetaDataService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_model::kIsp;

// The second bank repeats the registers 0x100000 above the first. The drivers take both addresses,
// and the tests compare the two to see which bank was written.
constexpr uint64_t kBank1 = kIsp + 0x100000;
// Interfaces lie 0x88 apart from 0xC000, so index 2 is at 0xC110 and index 4, used further down,
// at 0xC220.
constexpr uint64_t kInterface2 = 0xC000 + 2 * 0x88;

// The drivers reach the model through the attached bus. A test plants a register's old contents
// with At, calls the driver, and reads the result back, while WritesTo tells a register that was
// not written from one that was written with its old value.
class FrontEnd : public testing::Test {
 protected:
  FrontEnd() { base::port::AttachBus(&model_); }
  ~FrontEnd() override {
    // These are statics shared by the whole program. They are put back here and not at the end of
    // a test, so a test that stops at a failed ASSERT does not pass its settings to the next.
    vrm::CEnvironment::bDiagsImage = false;
    CSensorInterfaceWexa::connectivityGet = nullptr;
    base::port::AttachBus(nullptr);
  }

  vrm::CNativeRig rig_;
  testing_model::CTopLevelModel model_;
};

TEST_F(FrontEnd, AnInterfaceFindsItsIndexAndDmaChannels) {
  // The index comes from the address alone: 0x110 above the first interface divided by 0x88 is 2.
  // The output DMA channel follows it, at 0x906B4 + 2 * 0xE0 = 0x90874.
  CSensorInterfaceWexa sif("SIF2", nullptr, kIsp + kInterface2, kBank1 + kInterface2);
  EXPECT_EQ(sif.IndexGet(), 2u);
  ASSERT_NE(sif.InputDMAGet(), nullptr);
  EXPECT_EQ(sif.InputDMAGet()->RegisterBaseGet(), kIsp + 0x90178);
  EXPECT_STREQ(sif.OutputDMAGet()->Name(), "SIFDMAOut");
  EXPECT_EQ(sif.OutputDMAGet()->RegisterBaseGet(), kIsp + 0x90874);
  // The thumbnail channel belongs to the FEP, so there is none until one is attached.
  EXPECT_EQ(sif.ThumbOutputDMAGet(), nullptr);

  // Earlier messages are taken out first, so the text checked below comes from the second
  // constructor.
  vrm::CNativeRig::LogTake();
  // 4 is not a multiple of 0x88, so this address matches no interface. The object is still built,
  // but its DMA channels stay null and callers must be ready for that.
  CSensorInterfaceWexa stray("SIFX", nullptr, kIsp + 0xC004, kBank1 + 0xC004);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("invalid sensor interface baseAddr"));
  EXPECT_EQ(stray.InputDMAGet(), nullptr);
  EXPECT_EQ(stray.OutputDMAGet(), nullptr);
}

TEST_F(FrontEnd, InterfaceRegisters) {
  CSensorInterfaceWexa sif("SIF2", nullptr, kIsp + kInterface2, kBank1 + kInterface2);
  const uint64_t at = kIsp + kInterface2;
  sif.UpdateBandwidth(101, 200);
  EXPECT_EQ(model_.At(at + 0x30), 2u | 2u << 8);
  vrm::CEnvironment::bDiagsImage = true;
  sif.UpdateBandwidth(101, 200);
  // The same arguments now give 4 in the field from bit 8 where they gave 2. The flag is therefore
  // looked at on each update and not fixed at construction.
  EXPECT_EQ(model_.At(at + 0x30), 2u | 4u << 8);

  // The two top bits of each half are planted to show that they survive. Height goes in from bit
  // 16 and width from bit 0, so 1080 and 1920 give 0xC438C780.
  model_.At(at + 0x38) = 0xC000C000;
  sif.Config(1920, 1080, kFEPixelFormatRaw12);
  EXPECT_EQ(model_.At(at + 0x38), 0xC000C000u | 1080u << 16 | 1920);
  EXPECT_EQ(model_.At(at + 0x34), 2u << 8);
  sif.Enable(true, true);
  EXPECT_EQ(model_.At(at), 0x11u);
  sif.SifrSplitConfig(true, 0x1234);
  // The split adds bit 16 and leaves the two bits set by Enable, so the order of the calls does
  // not cost either its setting.
  EXPECT_EQ(model_.At(at), 0x10011u);
  EXPECT_EQ(model_.At(at + 4), 0x1234u);

  // The time code is a pair of words per interface, low then high. Eight bytes for each interface
  // put index 2 at 16 beyond the first pair.
  model_.Isp(0x0FC + 16) = 0xAB;
  model_.Isp(0x100 + 16) = 0xCD;
  uint32_t low = 0;
  uint32_t high = 0;
  sif.TimeCodeGet(&low, &high);
  EXPECT_EQ(low, 0xABu);
  EXPECT_EQ(high, 0xCDu);
}

TEST_F(FrontEnd, TheInputFollowsTheChannelsWiring) {
  // It is static so that the lambda, which captures nothing, can return its address. The test
  // changes it between calls, which works because InputSet looks the wiring up anew.
  static connectivity wiring{};
  CSensorInterfaceWexa::connectivityGet = [](uint32_t) -> const connectivity* { return &wiring; };
  CSensorInterfaceWexa sif("SIF0", nullptr, kIsp + 0xC000, kBank1 + 0xC000);
  const uint64_t input = kIsp + 0xC008;
  wiring.MIPI = 1;
  sif.InputSet(static_cast<eImageSensorInterface>(0), 0);
  EXPECT_EQ(model_.At(input), 2u);
  wiring.MIPI = 0;
  sif.InputSet(static_cast<eImageSensorInterface>(0), 0);
  EXPECT_EQ(model_.At(input), 0u);
  sif.InputSet(static_cast<eImageSensorInterface>(1), 0);
  EXPECT_EQ(model_.At(input), 1u);
  CSensorInterfaceWexa::connectivityGet = nullptr;
  sif.InputSet(static_cast<eImageSensorInterface>(0), 0);
  // With no hook the input falls back to 0. The register held 1 before, so the 0 shows a real
  // write.
  EXPECT_EQ(model_.At(input), 0u);
}

TEST_F(FrontEnd, TheFepIsProgrammedOnceAttachedAndInBothBanksOnRequest) {
  CSensorInterfaceWexa sif("SIF4", nullptr, kIsp + 0xC220, kBank1 + 0xC220);
  const uint64_t fep = kIsp + 0x10000 + 3 * 0x4000;  // channel 4 shares the fourth unit
  const uint64_t other = fep + 0x100000;
  // Without an attached FEP the call does nothing. This has to come before AttachFEP to show it.
  sif.Crop(1, 2, 3, 4);
  EXPECT_TRUE(model_.WritesTo(fep + 0x08).empty());

  sif.AttachFEP(4);
  ASSERT_NE(sif.ThumbOutputDMAGet(), nullptr);
  // The DMA addresses follow the FEP unit, 3, and not the channel number, 4.
  EXPECT_EQ(sif.ThumbOutputDMAGet()->RegisterBaseGet(), kIsp + 0x90680 + 3 * 0xE0);
  EXPECT_EQ(sif.FEPOutputDMAGet()->RegisterBaseGet(), kIsp + 0x90710 + 3 * 0xE0);
  sif.Crop(16, 8, 640, 480);
  EXPECT_EQ(model_.At(fep + 0x08), 8u << 16 | 16);
  EXPECT_EQ(model_.At(fep + 0x0C), 480u << 16 | 640);
  // Until dual-bank writing is asked for, the second bank is left alone.
  EXPECT_TRUE(model_.WritesTo(other + 0x0C).empty());

  sif.EnableFEPDualBankWr(true);
  // The planted bit 4 must be gone afterwards: 0x10 becomes 0xC, with bits 2 and 3 set. The second
  // bank gets the same value, although nothing was planted there.
  model_.At(fep) = 0x10;
  sif.BinConfig(true, 320, 240);
  EXPECT_EQ(model_.At(fep), 0xCu);
  EXPECT_EQ(model_.At(other), 0xCu);
  EXPECT_EQ(model_.At(other + 0xD8), 240u << 16 | 320);
  sif.BinConfig(false, 0, 0);
  EXPECT_EQ(model_.At(fep), 0x1u);

  sif.ThumbConfig(true, 640, 480, 160, 120, false);
  // Bit 0 was left set by the BinConfig(false) above, and turning the thumbnail on clears it.
  EXPECT_EQ(model_.At(fep) & 1, 0u);
  EXPECT_EQ(model_.At(other + 0xF8), 0x601u);
  EXPECT_EQ(model_.At(fep + 0x100), 120u << 16 | 160);

  uint16_t first[4] = {1, 2, 3, 4};
  uint16_t second[4] = {5, 6, 7, 8};
  // With a count of 2, the second entries, 2 and 6, land at 0x114 and 0x124, and the next word at
  // 0x118 is not written although the arrays hold more.
  sif.PreClipSet(first, second, 2, 0x3FFF);
  EXPECT_EQ(model_.At(fep + 0x114), 2u);
  EXPECT_EQ(model_.At(fep + 0x124), 6u);
  EXPECT_EQ(model_.At(other + 0x114), 6u);  // the other bank takes them the other way round
  EXPECT_EQ(model_.At(other + 0x124), 2u);
  EXPECT_TRUE(model_.WritesTo(fep + 0x118).empty());
  EXPECT_EQ(model_.At(other + 0x130), 0x3FFFu);

  CSensorInterface::PDMParams params{};
  // All ones go in so that the width of each field shows in what comes out: two halves of 13 bits
  // give 0x1FFF1FFF, two of 11 bits give 0x07FF07FF.
  params.mask[7][1] = 0xFFFFFFFF;
  params.pairs13[0][0] = 0xFFFFFFFF;
  params.pairs11[3][1] = 0xFFFFFFFF;
  model_.At(fep + 0x4C) = 0xE0000008;
  sif.PDMSetParams(params);
  EXPECT_EQ(model_.At(fep + 0x4C), 0xFFFFFFFFu);
  EXPECT_EQ(model_.At(fep + 0x50), 0x1FFF1FFFu);
  EXPECT_EQ(model_.At(fep + 0xAC), 0x07FF07FFu);

  sif.DettachFEP();
  EXPECT_EQ(sif.ThumbOutputDMAGet(), nullptr);
  // The earlier crop wrote this same register, so the model's list of writes must be emptied
  // before the check.
  model_.Forget();
  sif.Crop(1, 2, 3, 4);
  EXPECT_TRUE(model_.WritesTo(fep + 0x08).empty());
}

TEST_F(FrontEnd, DmaChannelsProgramTheirFormatAddressAndCompression) {
  CDMADrvWexaDst out("SIFDMAOut", nullptr, kIsp + 0x906B4, kBank1 + 0x906B4);
  CDMADrvWexaSrc in("SIFDMAIn", nullptr, kIsp + 0x900E8, kBank1 + 0x900E8);
  const uint64_t at = kIsp + 0x906B4;
  // The companding field depends on the pixel format too: type 1 sets bits 18 and 19 for RAW10 but
  // bit 18 alone for RAW8. Each call replaces what the previous one set.
  out.ConfigFormat(kDMAPixelFormatRaw10, static_cast<eFEPixelPackType>(0),
                   static_cast<eDMACompandExpandType>(1));
  EXPECT_EQ(model_.At(at + 0x10), 1u << 8 | 3u << 18);
  out.ConfigFormat(kDMAPixelFormatRaw8, static_cast<eFEPixelPackType>(0),
                   static_cast<eDMACompandExpandType>(1));
  EXPECT_EQ(model_.At(at + 0x10), 1u << 18);
  out.ConfigFormat(kDMAPixelFormatRaw8, static_cast<eFEPixelPackType>(0),
                   static_cast<eDMACompandExpandType>(0));
  EXPECT_EQ(model_.At(at + 0x10), 0u);

  EXPECT_THAT(vrm::CNativeRig::InfoOf(out), Not(HasSubstr("Width")));
  out.Config(64, 16, kDMAPixelFormatRaw12, static_cast<eFEPixelPackType>(1),
             static_cast<eDMACompandExpandType>(3));
  model_.At(at + 0x04) = 7;
  out.Enable(true);
  // The size is that of unpacked pixels at two bytes each: 64 * 16 * 2 = 2048. The block count is
  // read from the register planted above.
  EXPECT_THAT(vrm::CNativeRig::InfoOf(out),
              HasSubstr(" SIFDMAOut: Width: (0064), Height: (0016), Size: (2048), Format: RAW12 "
                        "UNPACKED, Nblks (7). \n"));

  // The channel describes itself in the DMA section of a frame's host record, through the
  // host-metadata service while one exists.
  std::vector<uint32_t> words(1024);
  auto* record = reinterpret_cast<sCIspMetaDataShared*>(words.data());
  const size_t bytes = words.size() * 4;
  uint32_t sizes[kHostMetaSections] = {};
  sizes[kHostMetaDmaConfig] = sizeof(sCIspMetaDataSharedDMAConfig);
  HostMetaLayOut(uint64_t{1} << kHostMetaDmaConfig, sizes, bytes, record);
  const uint32_t offset = record->sectionOffset[kHostMetaDmaConfig];
  // An offset of 0 would mean that the record has no such section, and the pointer below would
  // then aim at the record's header.
  ASSERT_NE(offset, 0u);
  const auto* dma = reinterpret_cast<const sCIspMetaDataSharedDMAConfig*>(
      reinterpret_cast<const uint8_t*>(words.data()) + offset);
  EXPECT_EQ(out.DMAConfigInfoGet(0, record, bytes), 1) << "no metadata service yet";
  EXPECT_EQ(dma->count, 0u);
  {
    // The channel is not handed the service but finds it while it exists, so this block's scope
    // decides when an entry can be written. A result of 0 means written, 1 means that nothing was.
    CHostMetaDataService service("HostMetaData", nullptr);
    EXPECT_EQ(out.DMAConfigInfoGet(0, record, bytes), 0);
    ASSERT_EQ(dma->count, 1u);
    const sCIspMetaDataSharedDMAEntry& entry = dma->entry[0];
    EXPECT_STREQ(reinterpret_cast<const char*>(entry.channelConfig), "SIFDMAOut");
    EXPECT_EQ(entry.valid, 1u);
    EXPECT_EQ(entry.unpacked, 1u);
    EXPECT_EQ(entry.pixelFormat, kDMAPixelFormatRaw12);
    EXPECT_EQ(entry.bitsPerPixel, 12u);
    EXPECT_EQ(entry.width, 64u);
    EXPECT_EQ(entry.height, 16u);

    // A host buffer that ends before the section it lists gets no entry, and no byte of it
    // changes, the count included.
    const std::vector<uint32_t> before = words;
    // The limit is one byte short of the whole section, not of the single entry, so the driver has
    // to check the full section before it touches the count.
    EXPECT_EQ(out.DMAConfigInfoGet(0, record, offset + sizeof(sCIspMetaDataSharedDMAConfig) - 1),
              1);
    EXPECT_EQ(words, before);
    // A disabled channel describes nothing.
    out.Enable(false);
    EXPECT_EQ(out.DMAConfigInfoGet(0, record, bytes), 1);
    EXPECT_EQ(words, before);
    out.Enable(true);
  }
  EXPECT_EQ(out.DMAConfigInfoGet(0, record, bytes), 1) << "the service has gone";
  EXPECT_EQ(dma->count, 1u);

  model_.At(at + 0x14) = 0x3F;
  model_.At(at + 0x18) = 0xFFFFFFFF;
  out.DMAConfig(base::ToPointer(0x81234567), 0x1FFF, 3, 5);
  // The low six bits are kept from the register and the address fills the rest: 0x81234540 with
  // 0x3F is 0x8123457F. The next register keeps its top two bits in the same way.
  EXPECT_EQ(model_.At(at + 0x14), 0x8123457Fu);
  EXPECT_EQ(model_.At(at + 0x18), 0xC0001FFFu);
  EXPECT_EQ(model_.At(at + 0x1C), 5u << 16 | 3);

  model_.At(at + 0x54) = 0xFFFFFFFF;
  out.DMACmpConfig(base::ToPointer(0x80000000), 0x1000, 0x200, 0xFFFFFFFF);
  EXPECT_EQ(model_.At(at + 0x3C), 0x80001000u);
  // The offsets add up: 0x80000000 + 0x1000 for the first address, and 0x200 more for the second.
  EXPECT_EQ(model_.At(at + 0x40), 0x80001200u);
  EXPECT_EQ(model_.At(at + 0x44), 0x80001000u);
  EXPECT_EQ(model_.At(at + 0x54), 0xF0000000u);
  // A size of all ones is cut down to what the field holds, a multiple of four below 2^30.
  EXPECT_EQ(model_.At(at + 0x38), 0x3FFFFFFCu);
  out.CmpEnable(false);
  // It starts at 1 so that the 0 checked below must come from the call.
  uint8_t compressed = 1;
  out.CmpEnableGet(&compressed);
  EXPECT_EQ(compressed, 0u);
  EXPECT_FALSE(out.IsEnabled());

  // The read channel keeps its format, compand bits and address lower down.
  in.ConfigFormat(kDMAPixelFormatRaw14, static_cast<eFEPixelPackType>(0),
                  static_cast<eDMACompandExpandType>(2));
  in.CompandSet(false, true);
  EXPECT_EQ(model_.At(kIsp + 0x900E8 + 0x0C), 3u << 8 | 1u << 19);
  in.SrcSizeSet(100, 50);
  EXPECT_EQ(model_.At(kIsp + 0x900E8 + 0x1C), 50u << 16 | 100);
}

TEST_F(FrontEnd, SidebandChannels) {
  CConfigDrvWexa top("WexaConfigDrv", nullptr, kIsp);
  CSideBandInDrvWexa in("SBIn1", nullptr, 1);
  const uint64_t at = kIsp + 0x1C19C + 0xA4;
  in.StreamIDSelect(true, 0, 5, static_cast<eSBDataDestination>(-1));
  EXPECT_EQ(model_.At(at + 4) & 1, 0u);
  model_.At(at + 8) = 0xFFFFFFFF;
  in.StreamIDSelect(true, 1, 0x5A, static_cast<eSBDataDestination>(3));
  // The planted ones survive in bits 31:14 and in bit 1, and the remaining bits are replaced: 0x5A
  // << 6 is 0x1680, the lower fields add 0x1D, and the whole is 0xFFFFD69F.
  EXPECT_EQ(model_.At(at + 8), 0xFFFFC002u | 0x5Au << 6 | 3u << 3 | 1u << 2 | 1);

  // The destination lies outside the channel's own block, one word for each input channel, so
  // channel 1 is 4 bytes in.
  const uint64_t destination = kIsp + 0x48C + 4;
  in.Destination(static_cast<eSBDataDestination>(2));
  in.Go();
  EXPECT_EQ(model_.At(destination), 1u << 6 | 1);
  // -1 stands for no destination and clears the whole word, including what Go left there.
  in.Destination(static_cast<eSBDataDestination>(-1));
  EXPECT_EQ(model_.At(destination), 0u);
  in.Enable(true);
  EXPECT_TRUE(rig_.IsUnmasked(40));  // source 10
  in.Enable(false);
  EXPECT_FALSE(rig_.IsUnmasked(40));

  CSideBandOutDrvWexa out("SBOut4", nullptr, static_cast<eSBDataDestination>(4));
  const uint64_t channel = kIsp + 0x1C140 + 4 * 0xA4;
  // The chain number picks one bit across two words: 40 is 32 + 8, so the first word is 0 and the
  // second has bit 8.
  out.QChainSet(40);
  EXPECT_EQ(model_.At(channel + 4), 0u);
  EXPECT_EQ(model_.At(channel + 8), 0x100u);
  out.StreamSize(4096);
  // The stream size is held in units of 16 bytes, so 4096 becomes 256, while the DMA length below
  // is in units of 8, so 800 becomes 100.
  EXPECT_EQ(model_.At(channel + 0x2C), 256u);
  out.OutputDMAConfig(base::ToPointer(0x90001000), 800);
  EXPECT_EQ(model_.At(kIsp + 0x90A5C + 0x10), 0x90001000u);
  EXPECT_EQ(model_.At(kIsp + 0x90A5C + 0x14), 100u);
  out.Enable(true);
  EXPECT_TRUE(rig_.IsUnmasked(43));  // source 17
  out.Enable(false);

  // There is no output channel 9. The object can still be built, but its calls report failure with
  // 1.
  CSideBandOutDrvWexa none("SBOut9", nullptr, static_cast<eSBDataDestination>(9));
  EXPECT_EQ(none.StreamSize(16), 1);
  EXPECT_EQ(none.Enable(true), 1);
}

}  // namespace
}  // namespace irisk
