// Construction, settings and dumps of a logical DMA channel.

#include <cstdio>

#include "base/address.h"
#include "base/bytes.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/debug/CBundle.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// The fields of the second and third registers that every conversion keeps from the default image.
constexpr base::Field kSecondHigh{.shift = 16, .width = 11};
// RefreshDefaults takes these halves apart, and KindRegisters joins them again with the high half
// at bit 16, so a register bit outside the fields is written as zero whatever the default image
// holds.
constexpr base::Field kSecondLow{.shift = 0, .width = 11};
constexpr base::Field kThirdHigh{.shift = 16, .width = 9};
constexpr base::Field kThirdLow{.shift = 0, .width = 8};

/// The companding words from bit 6: a 64-byte aligned buffer, and the curve words.
constexpr base::Field kFromBit6{.shift = 6, .width = 26};
// The enable bit and the mode share the first companding word. The conversion queues a companding
// action when the mode in bits 0 to 2 is not zero; it does not look at bit 4.
constexpr base::Field kCmpnEnable{.shift = 4};
constexpr base::Field kCmpnMode{.shift = 0, .width = 3};
constexpr base::Field kCmpnLength{.shift = 0, .width = 13};
constexpr base::Field kCompLevel{.shift = 8, .width = 8};
constexpr base::Field kCompEnable{.shift = 0};
/// Compression words A and B start with level 64, enabled.
constexpr uint32_t kCompWordPreset = 0x4001;
// Three companding words, then a second block of five. DMACmpnConfig fills the first four of the
// five with the curve and leaves the last at the zero it was allocated with.
constexpr uint32_t kCmpnWords = 3 + 5;
constexpr uint32_t kCmpnSecondBlock = 3;
constexpr uint32_t kFrmCmpnWords = 4;
constexpr uint32_t kFrmCmpnExtraWords = 2;

/// Companion entries whose companding registers carry no compression word A, and B (bit e for
/// entry e).
constexpr uint64_t kNoCompWordA = 0xFFFFFC6EFF;
// A clear bit means that the entry has the word. Here bits 0, 1, 3, 13 and 14 are clear; in the
// mask for A, bits 8, 12, 15, 16 and 17 are.
constexpr uint64_t kNoCompWordsB = 0xFFFFFF9FF4;

// A row outside the channel table is passed over. Without a matching row the shift is 0, and
// KindRegisters then writes the length in bytes, unscaled.
uint32_t ChannelLengthShift(uint32_t id) {
  for (const regmap::sIspLengthShift& row : regmap::kLengthShifts) {
    if (row.dma == id && row.inChannelTable != 0) {
      return row.shift;
    }
  }
  return 0;
}

}  // namespace

// Gives 0 while there is no default image, so a channel can be built before the image exists.
// Convert calls RefreshDefaults again for that reason: what the constructor read may be out of
// date.
uint32_t CISPLogicalDMAWexa::DefaultWord(uint32_t offset) {
  uint32_t value = 0;
  if (CIspHWRegConfig::pDefaultHWRegValue != nullptr) {
    // Read for each DMA of every frame: a plain register of the default shadow is a load.
    CIspHWRegConfigWexa& defaults = CIspHWRegConfigWexa::Of(CIspHWRegConfig::pDefaultHWRegValue);
    if (const uint8_t* word = defaults.PlainShadowWord(offset)) {
      // The shadow is handed out as bytes, which promise no alignment for a 32-bit load.
      return base::LoadUnaligned<uint32_t>(word);
    }
    defaults.ReadRegValue(offset, value);
  }
  return value;
}

CISPLogicalDMA::CISPLogicalDMA(const char* name, vrm::CObject* parent,
                               unsigned short registerOffset)
    : CObject(name, parent), registerOffset_(registerOffset) {}

// The flags depend on the entry's position in the companion table, not on the channel id, so
// reordering that table changes what channels can do. The loop runs to the end, and a channel
// listed twice would collect the flags of both entries. An unlisted channel gets 0.
uint8_t CISPLogicalDMAWexa::CapabilitiesOf(uint32_t id) {
  uint8_t flags = 0;
  for (uint32_t e = 0; e < regmap::kCompanionDmaCount; ++e) {
    if (regmap::kCompanionDmas[e].dma != id) {
      continue;
    }
    flags |= kCapCompanding;
    // Entries 13 and up are frame-companding ones, except 17, which keeps plain companding and a
    // compression word A.
    if (e > 12 && e != 17) {
      flags |= kCapFrameCompanding;
    }
    if (e >= 13 && e <= 16) {
      flags |= kCapFrameCompandingExtra;
    }
    if ((kNoCompWordA >> e & 1) == 0) {
      flags |= kCapCompressionA;
    }
    if ((kNoCompWordsB >> e & 1) == 0) {
      flags |= kCapCompressionB;
    }
  }
  return flags;
}

bool CISPLogicalDMAWexa::IsCompressionCapable(uint32_t id) {
  for (uint32_t capable : regmap::kCompressionDmas) {
    if (capable == id) {
      return true;
    }
  }
  return false;
}

CISPLogicalDMAWexa::CISPLogicalDMAWexa(const char* name, vrm::CObject* parent, _eISPHWWexaDMAId id,
                                       unsigned char compEn)
    : CISPLogicalDMA(name, parent, 0),
      id_(id),
      kind_((VRM_ASSERT(id < kDmaIdCount), regmap::DmaKindOf(id))),
      lengthShift_(ChannelLengthShift(id)),
      compEn_(compEn),
      patchCapable_(id == kPatchDmaId) {
  // Has to come before RefreshDefaults, which reads the three default words at this offset.
  registerOffset_ = regmap::kSegments[regmap::kDmaSegments[id]].start;
  RefreshDefaults();
  capabilities_ = CapabilitiesOf(id);
  // Frame-companding channels leave the constructor here, so the plain companding and compression
  // words are not allocated for them, even where the masks grant entries 13 to 16 word A or B.
  if ((capabilities_ & kCapFrameCompanding) != 0) {
    frmCmpnWords_ = new uint32_t[kFrmCmpnWords]{};
    if ((capabilities_ & kCapFrameCompandingExtra) != 0) {
      frmCmpnExtra_ = new uint32_t[kFrmCmpnExtraWords]{};
    }
    return;
  }
  if ((capabilities_ & kCapCompanding) != 0) {
    cmpnWords_ = new uint32_t[kCmpnWords]{};
    // The buffer word starts with its whole address field set, not with zero, and keeps that until
    // DMACmpnConfig supplies a buffer.
    cmpnWords_[1] = kFromBit6.Mask();
  }
  if ((capabilities_ & kCapCompressionA) != 0) {
    compWordA_ = new uint32_t[1]{kCompWordPreset};
  }
  if ((capabilities_ & kCapCompressionB) != 0) {
    // CmpnBlocks writes the first of these two words but moves on by 8 bytes, past both registers.
    compWordsB_ = new uint32_t[2]{kCompWordPreset, 0};
  }
}

CISPLogicalDMAWexa::~CISPLogicalDMAWexa() {
  delete[] compWordA_;
  delete[] compWordsB_;
  delete[] cmpnWords_;
  delete[] frmCmpnWords_;
  delete[] frmCmpnExtra_;
}

void CISPLogicalDMAWexa::RefreshDefaults() {
  const uint32_t o = registerOffset_;
  defaultControl = DefaultWord(o);
  const uint32_t second = DefaultWord(o + 4);
  const uint32_t third = DefaultWord(o + 8);
  defaultSecond[0] = kSecondHigh.Get(second);
  defaultSecond[1] = kSecondLow.Get(second);
  defaultThird[0] = kThirdHigh.Get(third);
  defaultThird[1] = kThirdLow.Get(third);
}

// Disabling also drops the patch set-up, and enabling again does not bring it back: SetupPatchDma
// must then be called once more.
void CISPLogicalDMAWexa::SetEnable(bool enable) {
  CISPLogicalDMA::SetEnable(enable);
  if (!enable) {
    patch_.enable = false;
  }
}

// Keeps the pointer and does not copy the data, which must therefore stay valid until the
// conversion hands it to the action. The length is in bytes; PatchBlock divides it by 4 to get
// words.
void CISPLogicalDMAWexa::SetupPatchDma(bool enable, unsigned long first, unsigned long second,
                                       unsigned long third, void* data, unsigned long length) {
  patch_ = {enable, {first, second, third}, data, length};
}

void CISPLogicalDMAWexa::DMACompHdrModeConfig(unsigned char h0, unsigned char h1, unsigned char h2,
                                              unsigned char h3) {
  headerMode_[0] = h0;
  headerMode_[1] = h1;
  headerMode_[2] = h2;
  headerMode_[3] = h3;
}

// From this call on, CompLayout uses these values instead of working out a layout from the frame.
// The header end is a full address, whereas the header size is relative: CompBlock adds the buffer
// address to it.
void CISPLogicalDMAWexa::DMACompBfrConfig(unsigned long headerLine, unsigned long headerSize,
                                          unsigned long headerEnd, unsigned long payloadSize,
                                          unsigned long last) {
  compBuffer_[0] = headerLine;
  compBuffer_[1] = headerSize;
  compBuffer_[2] = headerEnd;
  compBuffer_[3] = payloadSize;
  compBuffer_[4] = last;
  compBuffersConfigured_ = true;
}

// Either pointer may be null, and that half then keeps its earlier values. Fields are set inside
// the stored words, so bits outside them survive repeated calls.
void CISPLogicalDMAWexa::DMACmpnConfig(_sCmpnDmaParameterCmpn* cmpn, _sCmpnDmaParameterComp* comp) {
  capabilities_ = CapabilitiesOf(id_);
  if (cmpn != nullptr && cmpnWords_ != nullptr) {
    cmpnWords_[0] = kCmpnMode.Set(kCmpnEnable.Set(cmpnWords_[0], cmpn->enable & 1), cmpn->mode);
    cmpnWords_[1] = kFromBit6.Set(cmpnWords_[1], cmpn->buffer);
    cmpnWords_[2] = kCmpnLength.Set(cmpnWords_[2], cmpn->length);
    for (uint32_t n = 0; n < 4; ++n) {
      cmpnWords_[kCmpnSecondBlock + n] =
          kFromBit6.Set(cmpnWords_[kCmpnSecondBlock + n], cmpn->curve[n]);
    }
    // Makes the next conversion into an action write the second block too; CmpnBlocks clears the
    // flag once that is done.
    cmpnExtraPending_ = true;
  }
  if (comp == nullptr) {
    return;
  }
  const auto set = [comp](uint32_t& word) {
    word = kCompEnable.Set(kCompLevel.Set(word, comp->level), comp->enable);
  };
  if ((capabilities_ & kCapCompressionA) != 0 && compWordA_ != nullptr) {
    set(compWordA_[0]);
  }
  if ((capabilities_ & kCapCompressionB) != 0 && compWordsB_ != nullptr) {
    set(compWordsB_[0]);
  }
}

// Words are copied unmasked. Bit 0 of the first one later decides whether FrmCmpnBlock queues a
// companding action.
void CISPLogicalDMAWexa::DMAFrmCmpnConfig(_sCmpnDmaParameterFrmCmpn* parameters) {
  if (parameters == nullptr || frmCmpnWords_ == nullptr) {
    return;
  }
  for (uint32_t n = 0; n < kFrmCmpnWords; ++n) {
    frmCmpnWords_[n] = parameters->words[n];
  }
  if ((capabilities_ & kCapFrameCompandingExtra) != 0 && frmCmpnExtra_ != nullptr) {
    frmCmpnExtra_[0] = parameters->extra[0];
    frmCmpnExtra_[1] = parameters->extra[1];
  }
}

// The offsets must agree with where KindRegisters puts the address. The larger output kinds have
// one more register, at +12, which moves their address from +16 to +20.
void CISPLogicalDMAWexa::GetDmaInfo(unsigned int& addressRegister, unsigned int& isInput) {
  const uint32_t o = registerOffset_;
  switch (kind_) {
    case kInput36:
    case kInput28:
    case kInput44:
      addressRegister = o + 16;
      isInput = 1;
      return;
    case kOutput52:
    case kOutput68:
      addressRegister = o + 20;
      isInput = 0;
      return;
    case kOutput28:
      addressRegister = o + 16;
      isInput = 0;
      return;
    default:
      addressRegister = o;
      isInput = 1;
      return;
  }
}

void CISPLogicalDMAWexa::Dump(vrm::CBundle* bundle, unsigned int directory) {
  if (bundle == nullptr || settings_.enable == 0) {
    return;
  }
  // Large enough for any id: 4 characters of prefix, up to 10 digits and the terminator make 15.
  char name[16];
  const int length = snprintf(name, sizeof(name), "dma_%u", static_cast<uint32_t>(id_));
  const uint32_t bytes = uint32_t{settings_.height} * settings_.stride;
  const int file = bundle->CreateFile(name, static_cast<uint32_t>(length), bytes, directory, 0);
  bundle->WriteFile(file, bytes, base::ToPointer(settings_.address), 0, false);
  unsigned int addressRegister = 0;
  unsigned int isInput = 0;
  GetDmaInfo(addressRegister, isInput);
  const uint32_t tags[] = {id_, settings_.stride, settings_.height, addressRegister, isInput};
  // A tag's number is its position in the array, so reordering the array changes what a reader of
  // the dump finds under each number.
  for (uint32_t n = 0; n < std::size(tags); ++n) {
    bundle->SetTag(file, n, tags[n]);
  }
}

// Without an action the pending second companding block stays pending, so a dump does not take it
// away from the next real conversion.
void CISPLogicalDMAWexa::Dump2(vrm::CFile* file, bool bank) { Convert(nullptr, file, bank); }

void CISPLogicalDMAWexa::Convert2HWAction(CISPRegActionWexa* action) {
  Convert(action, nullptr, false);
}

}  // namespace irisk
