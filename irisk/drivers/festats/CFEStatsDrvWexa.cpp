/*
 * Brings up one front-end statistics pipe and looks after its banks, frame size, reset and
 * register dump. The constructor takes the pipe's addresses from a fixed table, hands each
 * sub-block its pair of bank addresses, and then loads the default registers into both banks. The
 * later setters go through the base addresses in use, which RegisterBankSelect moves together with
 * those of the sub-blocks it switches. The sub-blocks must therefore exist before the first bank
 * switch or default load. Resume stands apart: it is static and writes every pipe and bank
 * straight from the table.
 */
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"

#include "base/address.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/festats/fe_stats_defaults.h"
#include "irisk/drivers/festats/fe_stats_readback.h"
#include "irisk/drivers/festats/fe_stats_registers.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CGOCDrvWexa.h"
#include "irisk/drivers/frontend/CLSCDrvWexa.h"
#include "irisk/drivers/frontend/CPDPDrvWexa.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace fe_stats;

/// Every area of one pipe, bank 0 then bank 1 in the natural order.
struct sPipeAreas {
  // Base of the pipe's main registers. The offsets kBlc to kPdp below are added to it to place the
  // sub-blocks.
  uint64_t main[2];
  // Takes SecondaryList, where the main area takes DefaultList.
  uint64_t secondary[2];
  // Read by DMAInfo to see which outputs are on. It also holds the copy of the colour histogram's
  // control word.
  uint64_t dma[2];
  uint64_t rawDma[2];
  uint64_t outDma[2];
  // Second address pair of the lens shading block, whose first pair lies in the main area at kLsc.
  uint64_t lscDma[2];
};

// Distance from a bank 0 address to its bank 1 twin, the same for all six areas. The addresses
// need more than 32 bits, so they must stay in uint64_t.
constexpr uint64_t kBank1 = kRegisterBankStride;
// Indexed by pipe number. The columns follow the field order of sPipeAreas, so a field that is
// moved there has to be moved here too.
constexpr sPipeAreas kAreas[CFEStatsDrvWexa::kPipes] = {
    {{0x2'2B82'0000, 0x2'2B82'0000 + kBank1},
     {0x2'2B89'0250, 0x2'2B89'0250 + kBank1},
     {0x2'2B89'0A78, 0x2'2B89'0A78 + kBank1},
     {0x2'2B89'00E8, 0x2'2B89'00E8 + kBank1},
     {0x2'2B89'0BF0, 0x2'2B89'0BF0 + kBank1},
     {0x2'2B89'026C, 0x2'2B89'026C + kBank1}},
    {{0x2'2B83'0000, 0x2'2B83'0000 + kBank1},
     {0x2'2B89'0320, 0x2'2B89'0320 + kBank1},
     {0x2'2B89'0CF4, 0x2'2B89'0CF4 + kBank1},
     {0x2'2B89'0130, 0x2'2B89'0130 + kBank1},
     {0x2'2B89'0E6C, 0x2'2B89'0E6C + kBank1},
     {0x2'2B89'033C, 0x2'2B89'033C + kBank1}},
};

// Byte offsets of the sub-blocks inside a main area. For pipe 1, bank 0, the BLC block lies at
// 0x2'2B83'0000 + 0x250 = 0x2'2B83'0250.
constexpr uint64_t kBlc = 0x250;
constexpr uint64_t kIblc = 0xC50;
constexpr uint64_t kAfIblc = 0x9A8;
constexpr uint64_t kLsc = 0xA30;
constexpr uint64_t kPdp = 0x090;

/// The ISP's busy registers that a dump shows first.
constexpr base::RegisterBlock kTopLevel{0x2'2B80'0000};
constexpr base::Register32 kBusySources[2] = {{0x514}, {0x518}};
constexpr base::Register32 kBusyDestinations[2] = {{0x51C}, {0x520}};

// The name is stored in the row itself, so a literal that does not fit 256 bytes with its
// terminator will not compile.
struct sDumpRow {
  char name[256];
  uint64_t address;
};
// Subtracted from a row's address to get an offset, which RegDump adds to the base in use. For
// example 0x2'2B82'0258 becomes 0x258.
constexpr uint64_t kDumpBase = 0x2'2B82'0000;
constexpr sDumpRow kDumpRows[] = {
    {"hemrik_IspStatsPipeSLin0_FrmState", 0x2'2B82'0058},
    {"hemrik_IspStatsPipeDPR0_FrmState", 0x2'2B82'018C},
    {"hemrik_IspStatsPipeBLC0_FrmState", 0x2'2B82'0258},
    {"hemrik_IspStatsPipeAFIBLC0_FrmState", 0x2'2B82'09B0},
    {"hemrik_IspStatsPipeLSC0_FrmState", 0x2'2B82'0A38},
    {"hemrik_IspStatsPipeSWBG0_FrmState", 0x2'2B82'0AB8},
    {"hemrik_IspStatsPipeCSCA0_FrmState", 0x2'2B82'0B50},
    {"hemrik_IspStatsPipeCSCB0_FrmState", 0x2'2B82'0BDC},
    {"hemrik_IspStatsPipeIBLC0_FrmState", 0x2'2B82'0C58},
    {"hemrik_IspStatsBeVNF0_FrmState", 0x2'2B82'6708},
    {"hemrik_IspStatsPipeSLin1_FrmState", 0x2'2B83'0058},
    {"hemrik_IspStatsPipeDPR1_FrmState", 0x2'2B83'018C},
    {"hemrik_IspStatsPipeBLC1_FrmState", 0x2'2B83'0258},
    {"hemrik_IspStatsPipeAFIBLC1_FrmState", 0x2'2B83'09B0},
    {"hemrik_IspStatsPipeLSC1_FrmState", 0x2'2B83'0A38},
    {"hemrik_IspStatsPipeSWBG1_FrmState", 0x2'2B83'0AB8},
    {"hemrik_IspStatsPipeCSCA1_FrmState", 0x2'2B83'0B50},
    {"hemrik_IspStatsPipeCSCB1_FrmState", 0x2'2B83'0BDC},
    {"hemrik_IspStatsPipeIBLC1_FrmState", 0x2'2B83'0C58},
    {"hemrik_IspStatsBeVNF1_FrmState", 0x2'2B83'6708},
};

// The loader takes the length in bytes, not in pairs, hence size_bytes().
void LoadList(uint64_t base, std::span<const sRegisterPair> list) {
  CDeviceDriver::RegisterSettingsLoad(base, list.data(), list.size_bytes());
}

}  // namespace

// The integer argument is not used. resumeFunc starts as null here and the derived constructor
// then puts its own function in.
CFEStatsDrv::CFEStatsDrv(const char* name, vrm::CObject* parent, int)
    : CDeviceDriver(name, parent, uint32_t{0}) {
  deviceId_ = 0x2'2B80'0000;
  resumeFunc = nullptr;
}

// Order matters here. The sub-blocks are created first, because RegisterBankSelect and
// LoadDefaults call into them. The address pairs come next, because RegisterBankSelect copies from
// them. The default load is last and ends with bank 0 selected.
CFEStatsDrvWexa::CFEStatsDrvWexa(const char* name, vrm::CObject* parent, uint32_t pipe,
                                 uint32_t bankOrder)
    : CFEStatsDrv(name, parent, 0), pipe_(pipe) {
  // Must come before kAreas is indexed, since the table has just kPipes rows.
  VRM_ASSERT(pipe < kPipes);
  resumeFunc = &CFEStatsDrvWexa::Resume;
  const sPipeAreas& areas = kAreas[pipe];
  // Any non-zero bankOrder gives first = 1 and second = 0. What this driver calls bank 0 is then
  // the pipe's natural bank 1, and the sub-blocks and all the area pairs are exchanged in the same
  // way.
  const unsigned first = bankOrder != 0 ? 1 : 0;
  const unsigned second = 1 - first;
  auto pair = [&](const uint64_t(&bank)[2]) { return std::pair{bank[first], bank[second]}; };
  const auto [main0, main1] = pair(areas.main);
  const int number = static_cast<int>(pipe);
  char childName[kNameSize];
  rawDma_ = new CDMADrvWexaSrc(NameAppend(childName, "RawDMA", number), this,
                               pair(areas.rawDma).first, pair(areas.rawDma).second);
  outDma_ = new CDMADrvWexaDst(NameAppend(childName, "OutDMA", number), this,
                               pair(areas.outDma).first, pair(areas.outDma).second);
  blc_ = new CGOCDrvWexa(NameAppend(childName, "BLC", number), this, main0 + kBlc, main1 + kBlc);
  iblc_ =
      new CGOCDrvWexa(NameAppend(childName, "IBLC", number), this, main0 + kIblc, main1 + kIblc);
  afIblc_ = new CGOCDrvWexa(NameAppend(childName, "AFIBLC", number), this, main0 + kAfIblc,
                            main1 + kAfIblc);
  lsc_ = new CLSCDrvWexa(NameAppend(childName, "LSC", number), this, main0 + kLsc, main1 + kLsc,
                         pair(areas.lscDma).first, pair(areas.lscDma).second);
  pdp_ = new CPDPDrvWexa(NameAppend(childName, "PDP", number), this, main0 + kPdp, main1 + kPdp);

  bankBase_[0] = main0;
  bankBase_[1] = main1;
  secondary_[0] = pair(areas.secondary).first;
  secondary_[1] = pair(areas.secondary).second;
  dma_[0] = pair(areas.dma).first;
  dma_[1] = pair(areas.dma).second;
  // The base class version is named explicitly, so just the driver's own bank is set here. The
  // sub-blocks are switched by the LoadDefaults calls below.
  CDeviceDriver::RegisterBankSelect(kRegisterBank0);
  secondaryInUse_ = secondary_[0];
  dmaInUse_ = dma_[0];

  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // The reset pulse comes before the default loads, so the defaults are what the pipe is left
  // with. Without a configurator the pulse is skipped.
  if (configurator != nullptr && configurator->RestoreTunablesAtStart()) {
    ProcBlockReset(pipe);
  }
  LoadDefaults(kRegisterBank0);
  LoadDefaults(kRegisterBank1);
  // LoadDefaults leaves the bank it worked on selected, which would be bank 1 at this point.
  RegisterBankSelect(kRegisterBank0);
}

// The driver owns the seven sub-blocks, so pointers handed out by the getters are dead after this.
CFEStatsDrvWexa::~CFEStatsDrvWexa() {
  delete rawDma_;
  delete outDma_;
  delete blc_;
  delete iblc_;
  delete afIblc_;
  delete lsc_;
  delete pdp_;
}

// Selects the bank first, because registerBase_, secondaryInUse_ and the sub-blocks all follow the
// selection. The bank stays selected on return, so a caller that wants another one must select it
// again.
void CFEStatsDrvWexa::LoadDefaults(eRegisterBankSelection bank) {
  RegisterBankSelect(bank);
  LoadList(registerBase_, fe_stats::DefaultList());
  LoadList(secondaryInUse_, fe_stats::SecondaryList());
  (void)Registers().Read(kDefaultsRead);
  // These calls come after the lists so that their choices win over whatever the lists put in the
  // same fields: lens shading and luma row sums off, both histograms on.
  lsc_->Enable(false);
  LumaRowSumEnable(false);
  HistogramEnable(true);
  ColorHistogramEnable(true);
  // Allows one more RegDump after each default load.
  dumpArmed_ = 1;
  rawDma_->PixelScaleOffsetConfig(0, 0, true);
}

// Replaces the enables set since the last load on both banks and arms RegDump again. frameWidth_
// and frameHeight_ are not touched and still show the last Config.
int CFEStatsDrvWexa::Reset() {
  // The second pass leaves bank 1 selected, and the driver stays there.
  LoadDefaults(kRegisterBank0);
  LoadDefaults(kRegisterBank1);
  RegisterBankSelect(bankInUse_);
  return 0;
}

// Works from absolute addresses, so it needs no driver object and changes no bank selection. Two
// pipes with two banks make four loads of each list, all the main areas before the first secondary
// one.
void CFEStatsDrvWexa::Resume() {
  for (const sPipeAreas& areas : kAreas) {
    for (uint64_t main : areas.main) {
      LoadList(main, fe_stats::DefaultList());
    }
  }
  for (const sPipeAreas& areas : kAreas) {
    for (uint64_t secondary : areas.secondary) {
      LoadList(secondary, fe_stats::SecondaryList());
    }
  }
}

// The bank indexes two-element arrays, so it must be 0 or 1. The driver's own bases and the
// sub-blocks have to move together: if one were left out, its setters would go on writing the
// other bank.
void CFEStatsDrvWexa::RegisterBankSelect(eRegisterBankSelection bank) {
  CDeviceDriver::RegisterBankSelect(bank);
  secondaryInUse_ = secondary_[bank];
  dmaInUse_ = dma_[bank];
  rawDma_->RegisterBankSelect(bank);
  outDma_->RegisterBankSelect(bank);
  blc_->RegisterBankSelect(bank);
  iblc_->RegisterBankSelect(bank);
  afIblc_->RegisterBankSelect(bank);
  lsc_->RegisterBankSelect(bank);
}

void CFEStatsDrvWexa::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  Pipe: %u, frame %ux%u\n", static_cast<unsigned>(pipe_),
            static_cast<unsigned>(frameWidth_), static_cast<unsigned>(frameHeight_));
}

// The argument is ignored and pipe_ picks the bit: pipe 0 uses bit 13 (0x2000), pipe 1 uses bit 14
// (0x4000).
void CFEStatsDrvWexa::ProcBlockReset(uint32_t) {
  const base::RegisterBlock system(kPipeReset);
  const base::Register32 reset{0};
  const uint32_t bit = 1u << (pipe_ == 0 ? 13 : 14);
  // Read once and used for both writes, so the other bits go back as they were found. The bit is
  // raised and then dropped to make a pulse, and the delay follows its release.
  const uint32_t value = system.Read(reset);
  system.Write(reset, value | bit);
  system.Write(reset, value & ~bit);
  vrm::os::TaskDelay(1);
}

CDMADrv* CFEStatsDrvWexa::RawDMADrvGet() { return rawDma_; }
CGOCDrv* CFEStatsDrvWexa::BLCDrvGet() { return blc_; }
CGOCDrv* CFEStatsDrvWexa::IBLCDrvGet() { return iblc_; }
CGOCDrv* CFEStatsDrvWexa::AFIBLCDrvGet() { return afIblc_; }
CLSCDrv* CFEStatsDrvWexa::LSCDrvGet() { return lsc_; }
CDMADrv* CFEStatsDrvWexa::OutDMADrvGet() { return outDma_; }

void CFEStatsDrvWexa::DMAInfo() {
  rawDma_->Info();
  outDma_->Info();
  const base::RegisterBlock dma = Dma();
  if (dma.Read(kMiscOutput, kOn) != 0) {
    // Zeroed first, so a field that the fill does not set prints as 0.
    _FE_3A_Stats_Wexa header{};
    fe_stats::HeaderTilesFill(Reader(), &header);
    InfoPrint(" TilesX: (#%04d), TilesY: (#%04d) \n", header.tileColumns, header.tileRows);
  }
  if (dma.Read(kThumbnailOutput, kOn) != 0) {
    InfoPrint(" Thumbnail enabled. \n");
  }
  if (dma.Read(kLocalHistOutput, kOn) != 0) {
    InfoPrint(" LocalHist enabled. \n");
  }
  if (dma.Read(kFpns, kOn) != 0) {
    InfoPrint(" FPNS enabled. \n");
  }
}

// Prints once and then disarms itself, so repeated calls do not flood the log. LoadDefaults arms
// it again.
void CFEStatsDrvWexa::RegDump() {
  if (dumpArmed_ == 0) {
    return;
  }
  dumpArmed_ = 0;
  vrm::CLogger::Print("BusySrc 0x%x 0x%x, BusyDst 0x%x 0x%x\n", kTopLevel.Read(kBusySources[0]),
                      kTopLevel.Read(kBusySources[1]), kTopLevel.Read(kBusyDestinations[0]),
                      kTopLevel.Read(kBusyDestinations[1]));
  vrm::CLogger::Print("RegDump Stats %p pipe %d total %zu\n",
                      reinterpret_cast<void*>(registerBase_), static_cast<int>(pipe_),
                      std::size(kDumpRows));
  for (const sDumpRow& row : kDumpRows) {
    // The value comes from the bank in use, while the log line shows the address as the table has
    // it.
    const uint32_t value = base::port::Load<uint32_t>(registerBase_ + (row.address - kDumpBase));
    vrm::CLogger::Print("[ 0x%llx: %s - %llx : %x]\n",
                        static_cast<unsigned long long>(registerBase_), row.name,
                        static_cast<unsigned long long>(row.address), value);
  }
}

// Acts on the bank in use only. To set up both banks, select each one and call this again.
int CFEStatsDrvWexa::Config(uint16_t width, uint16_t height, eFEFirstPixelType type) {
  const base::RegisterBlock registers = Registers();
  // The front stage and the back end each have a first-pixel field, and both must get the same
  // type.
  registers.Update(kFirstPixel, kFirstPixelType, type);
  registers.Update(kBackEndFirstPixel, kFirstPixelType, type);
  frameWidth_ = width;
  frameHeight_ = height;
  // Both fields are changed in one read and one write, so the register never holds the new width
  // with the old height, and its other bits are kept.
  registers.Write(kFrameSize,
                  kFrameHeight.Set(kFrameWidth.Set(registers.Read(kFrameSize), width), height));
  return 0;
}

// Sets the back end's own source size. frameWidth_ and frameHeight_ stay as Config left them.
int CFEStatsDrvWexa::StatBESrcFrameSizeSet(uint16_t width, uint16_t height) {
  const base::RegisterBlock registers = Registers();
  registers.Write(
      kBackEndFrameSize,
      kFrameHeight.Set(kFrameWidth.Set(registers.Read(kBackEndFrameSize), width), height));
  return 0;
}

}  // namespace irisk
