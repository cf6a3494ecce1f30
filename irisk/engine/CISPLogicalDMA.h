// A logical DMA channel: the software settings of one of the ISP's 309 DMA channels (enable,
// buffer, geometry, stride, pixel format, compression, companding, stream id), turned into the
// channel's register values in a register action that the engine server later applies to a bank.
// The same class decodes a channel's live registers for the DMA sanity check.
//
// A channel and its manager have no lock: the engine client's task configures and converts them,
// and the engine server's task applies the result. Not for interrupt handlers.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/CISPRegAction.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/core/CObject.h"

namespace vrm {
class CBundle;
struct CFile;
}  // namespace vrm

namespace irisk {

struct sCIspMetaDataShared;
struct _DMASanityCheckResult;

/// The memory-cache stream a channel's traffic belongs to; -1 for none.
enum eCIspMCacheStreamID : int32_t { kCIspMCacheStreamNone = -1 };

/// What a block driver sets for companding: the mode bit and curve select, the buffer and its
/// length, and the four words of the second block.
struct _sCmpnDmaParameterCmpn {
  uint32_t enable;    // bit 0
  uint32_t mode;      // bits 0-2; non-zero turns companding on
  uint32_t buffer;    // from bit 6: a 64-byte aligned address
  uint32_t length;    // bits 0-12, in 64-byte units
  uint32_t curve[4];  // from bit 6 each
};
/// The compression words of a companding channel: the byte that goes to bits 8-15 and bit 0.
struct _sCmpnDmaParameterComp {
  uint32_t level;
  uint32_t enable;
};
/// The frame-companding words, and the two extra ones that some channels have.
struct _sCmpnDmaParameterFrmCmpn {
  uint32_t words[4];
  uint32_t extra[2];
};

/// The software settings that block drivers give a channel.
struct sCISPLogicalDMASettings {
  uint8_t repeatCount = 1;  // misc register bits 20-27
  uint8_t enable = 0;
  int32_t priority = -1;  // -1 leaves the control register's bits 2-3 as in the default image
  uint8_t formatBit18 = 0;
  uint8_t formatBit19 = 0;
  uint16_t width = 640;
  uint16_t height = 480;
  uint32_t stride = 640;  // bytes; the register takes all 32 bits
  int32_t offset[2] = {};
  uint16_t misc4 = 0;   // misc register bits 16-19
  uint16_t misc16 = 0;  // misc register bits 0-15
  /// The second plane of the 52- and 68-byte output kinds: offsets, then width and height.
  uint16_t secondPlaneOffset[2] = {};
  uint16_t secondPlaneWidth = 0;
  uint16_t secondPlaneHeight = 0;
  uint32_t length = 0;       // bytes, for the 28-byte kinds
  uint8_t flag[2] = {};      // the 52-byte output kind's register 12
  uint32_t pixelFormat = 0;  // eDMAPixelFormat
  uint32_t formatBit16 = 0;
  uint64_t address = 0x80000000;
};

class CISPLogicalDMA : public vrm::CObject {
 public:
  CISPLogicalDMA(const char* name, vrm::CObject* parent, unsigned short registerOffset);
  ~CISPLogicalDMA() override = default;

  void Info() const override {}
  virtual void SetEnable(bool enable) { settings_.enable = enable ? 1 : 0; }
  /// Tells the host-metadata record where this channel's configuration goes.
  virtual void HostMetaDataDMAConfigInfoSet(unsigned long address,
                                            sCIspMetaDataShared* metadata) = 0;
  virtual void Dump(vrm::CBundle*, unsigned int) {}
  virtual void GetDmaInfo(unsigned int&, unsigned int&) {}

  sCISPLogicalDMASettings& Settings() { return settings_; }
  const sCISPLogicalDMASettings& Settings() const { return settings_; }
  uint32_t RegisterOffset() const { return registerOffset_; }

 protected:
  uint32_t registerOffset_;
  sCISPLogicalDMASettings settings_;
  /// From the default image: the second register's bits 16-26 and 0-10, the third's bits 16-24
  /// and 0-7, and the whole control word.
  uint32_t defaultSecond[2] = {};
  uint32_t defaultThird[2] = {};
  uint32_t defaultControl = 0;
};

class CISPLogicalDMAWexa : public CISPLogicalDMA {
 public:
  /// Kinds of register set: 0-2 input (36, 28, 44 bytes), 4-6 output (52, 28, 68), 3 and 7 the
  /// compression blocks of input and output channels, 255 any other set.
  enum _eDMAType : uint8_t {
    kInput36 = 0,
    kInput28 = 1,
    kInput44 = 2,
    kInputCompression = 3,
    kOutput52 = 4,
    kOutput28 = 5,
    kOutput68 = 6,
    kOutputCompression = 7,
    kNoKind = 255,
  };
  /// Capability flags, from the companion-DMA table.
  static constexpr uint8_t kCapCompanding = 1 << 0;
  static constexpr uint8_t kCapCompressionA = 1 << 1;
  static constexpr uint8_t kCapCompressionB = 1 << 2;
  static constexpr uint8_t kCapFrameCompandingExtra = 1 << 3;
  static constexpr uint8_t kCapFrameCompanding = 1 << 4;
  static constexpr uint32_t kPatchDmaId = 238;
  /// The most registers that one block of a channel writes.
  static constexpr uint32_t kMaxBlockRegisters = 17;

  /// Where the kinds 0, 2, 4 and 6 keep their main registers, from the start of the set; the
  /// conversion writes them there and the sanity check reads them back.
  struct sLayout {
    uint32_t format, address, stride, offsets, size, misc, compression;
    bool wide;  // offsets, width and height in registers of their own
  };
  static constexpr sLayout LayoutOf(uint8_t kind) {
    switch (kind) {
      case kInput36:
        return {12, 16, 20, 24, 28, 32, 36, false};
      case kInput44:
        return {12, 16, 20, 24, 32, 40, 44, true};
      case kOutput52:
        return {16, 20, 24, 28, 32, 36, 52, false};
      default:  // kOutput68
        return {16, 20, 24, 28, 36, 44, 68, true};
    }
  }

  /// A run of registers to write; a conversion appends each block whole or not at all.
  struct sBlock {
    uint32_t count = 0;
    _sRegActionPair pairs[kMaxBlockRegisters];

    void Add(uint32_t offset, uint32_t value) { pairs[count++] = {offset, value}; }
  };

  CISPLogicalDMAWexa(const char* name, vrm::CObject* parent, _eISPHWWexaDMAId id,
                     unsigned char compEn);
  ~CISPLogicalDMAWexa() override;

  void SetEnable(bool enable) override;
  void HostMetaDataDMAConfigInfoSet(unsigned long, sCIspMetaDataShared*) override {}
  void Dump(vrm::CBundle* bundle, unsigned int directory) override;
  void GetDmaInfo(unsigned int& addressRegister, unsigned int& isInput) override;
  void Dump2(vrm::CFile* file, bool bank);
  void SetupPatchDma(bool enable, unsigned long first, unsigned long second, unsigned long third,
                     void* data, unsigned long length);

  void setCompEn(unsigned char enable) { compEn_ = enable; }
  void DMACompTileModeConfig(unsigned char mode) { tileMode_ = mode; }
  void DMACompHdrModeConfig(unsigned char h0, unsigned char h1, unsigned char h2, unsigned char h3);
  void DMACompBfrConfig(unsigned long headerLine, unsigned long headerSize, unsigned long headerEnd,
                        unsigned long payloadSize, unsigned long last);
  void DMACmpnConfig(_sCmpnDmaParameterCmpn* cmpn, _sCmpnDmaParameterComp* comp);
  void DMAFrmCmpnConfig(_sCmpnDmaParameterFrmCmpn* parameters);
  void DMASetStreamId(eCIspMCacheStreamID id) { streamId_ = id; }
  eCIspMCacheStreamID StreamId() const { return streamId_; }
  /// The compression settings as last configured: the five buffer words and four header modes.
  uint64_t CompBuffer(uint32_t n) const { return compBuffer_[n]; }
  uint8_t HeaderMode(uint32_t n) const { return headerMode_[n]; }

  /// Appends the channel's registers to `action`.
  void Convert2HWAction(CISPRegActionWexa* action);
  void Convert2HWActionComp(CISPRegActionWexa* action, unsigned int kind,
                            unsigned int registerOffset);
  void Convert2HWActionCmpn(CISPRegActionWexa* action, unsigned int registerOffset,
                            unsigned int dmaRegisterOffset, unsigned int controlValue);
  void Convert2HWActionFrmCmpn(CISPRegActionWexa* action, unsigned int registerOffset,
                               unsigned int dmaRegisterOffset, unsigned int controlValue);

  /// The bytes that `lines` lines of `bytesPerLine` take, cut to `lineLimit` lines when that is
  /// fewer and asked for; halved for the channels that carry half a line in formats 20 and 21.
  static unsigned int CalculateLengthFromRegInfo(_eISPHWWexaDMAId id, unsigned int,
                                                 unsigned int lines, int bytesPerLine, unsigned int,
                                                 unsigned int format, unsigned int flagA,
                                                 unsigned int flagB, unsigned int lineLimit,
                                                 unsigned int);
  /// The sanity check's reading of a channel in live bank `bank` of the register space at
  /// `registers`: 0 when it is not examined or disabled, 1 when every range it reaches is wired,
  /// -1 when one is not.
  static int CheckDMAAddrAndLengthById(_eISPHWWexaDMAId id, int output, eRegisterBank bank,
                                       uint64_t registers, _DMASanityCheckResult* result);
  /// The compression header and payload of an enabled compressing channel; 0 when compression is
  /// off, else as above.
  static int CheckCompRegById(_eISPHWWexaDMAId id, eRegisterBank bank, uint64_t registers,
                              _DMASanityCheckResult* result);
  /// The companding buffer of a 28-byte channel; `length` gets its bytes.
  static int CheckCmpnRegById(_eISPHWWexaDMAId id, int* length, eRegisterBank bank,
                              uint64_t registers);

  _eISPHWWexaDMAId Id() const { return id_; }
  uint8_t Kind() const { return kind_; }
  uint8_t Capabilities() const { return capabilities_; }
  unsigned char CompEn() const { return compEn_; }
  uint32_t LengthShift() const { return lengthShift_; }

  /// The channel's capability flags, from the companion-DMA rows that name it.
  static uint8_t CapabilitiesOf(uint32_t id);
  static bool IsCompressionCapable(uint32_t id);

 private:
  struct sPatch {
    bool enable = false;
    uint64_t setting[3] = {};
    void* data = nullptr;
    uint64_t length = 0;
  };
  struct sCompLayout {
    uint32_t headerLine, headerSize, headerEnd, payloadSize, last;
  };

  /// The default image's word at `offset`; 0 while there is no default image.
  static uint32_t DefaultWord(uint32_t offset);
  void RefreshDefaults();
  uint32_t ControlWord() const;
  uint32_t FormatWord() const;
  /// Fills `block` with the kind's own registers; returns the offset after them.
  uint32_t KindRegisters(sBlock& block) const;
  sCompLayout CompLayout() const;
  /// Appends a block to the action, or, with `file`, prints it as debugger lines.
  void Emit(CISPRegActionWexa* action, vrm::CFile* file, bool bank, const sBlock& block) const;
  /// The whole conversion, into the action or the file.
  void Convert(CISPRegActionWexa* action, vrm::CFile* file, bool bank);
  void CompBlock(sBlock& block, unsigned int kind, unsigned int r) const;
  void CmpnBlocks(CISPRegActionWexa* action, vrm::CFile* file, bool bank, unsigned int r,
                  unsigned int dma, unsigned int control);
  void FrmCmpnBlock(CISPRegActionWexa* action, vrm::CFile* file, bool bank, unsigned int r,
                    unsigned int dma, unsigned int control);
  void PatchBlock(CISPRegActionWexa* action, vrm::CFile* file, bool bank);

  _eISPHWWexaDMAId id_;
  uint8_t kind_;
  uint32_t lengthShift_;
  unsigned char compEn_;
  bool compBuffersConfigured_ = false;
  uint8_t tileMode_ = 0;
  uint8_t headerMode_[4] = {};
  eCIspMCacheStreamID streamId_ = kCIspMCacheStreamNone;
  uint64_t compBuffer_[5] = {};
  bool patchCapable_;
  sPatch patch_;
  uint32_t* compWordA_ = nullptr;     // one word, with capability bit 1
  uint32_t* compWordsB_ = nullptr;    // two words, with capability bit 2
  uint32_t* cmpnWords_ = nullptr;     // 3 + 5 words, with bit 0 and without bit 4
  uint32_t* frmCmpnWords_ = nullptr;  // 4 words, with bit 4
  uint32_t* frmCmpnExtra_ = nullptr;  // 2 words, with bit 3
  uint8_t capabilities_ = 0;
  bool cmpnExtraPending_ = false;
};

}  // namespace irisk
