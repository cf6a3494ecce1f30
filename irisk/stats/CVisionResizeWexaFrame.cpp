// One common frame of the vision resize filter: the input, the scaled output, the IR output, and
// the messages that carry them on.

#include <algorithm>

#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CVisionResDrvWexa.h"
#include "irisk/drivers/frontend/CVisionStatsDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/stats/CVisionResizeWexa.h"
#include "irisk/stats/vision_resize_frame.h"
#include "irisk/stats/vision_resize_plan.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Carries a frame that is not vHDR from its queue entry to its posted images. InputProcessCommon,
// run by the machine's InputProcess or InputProcessNext, takes the buffers, programs the vision,
// DMA and resizer drivers and hands the IR part to InputProcessForIR. OutputFrame runs later from
// ProcessCompleted, after the DMA is off and before the entry and buffers are given back, and
// sends the images through Post. The descriptor carries the state between these two halves, so its
// entry must stay in place until then. The lookups on the descriptor also serve the vHDR road and
// the frame machine.
constexpr uint32_t kDestinationIR = 553;
constexpr uint32_t kInputSelectBase = 9;

/// What follows each output message's buffers: the frame and the image's size.
struct sVisionOutputTail {
  // Post sends the struct as raw bytes, so order and widths are part of the message: 4 + 2 + 2 +
  // 32 = 40 bytes, which the assertion below holds fixed.
  uint32_t frameNumber;
  uint16_t width;
  uint16_t height;
  uint8_t reserved[32];
};
static_assert(sizeof(sVisionOutputTail) == 40);

}  // namespace

// Gives null for a missing entry or an index past its buffer count, so a frame that came with
// fewer buffers yields null list elements instead of a read past the array.
vrm::CBuffer* VisionEntryBuffer(const vrm::CMsgQueue::sEntry* entry, unsigned index) {
  return entry != nullptr && index < entry->bufferCount ? entry->buffers[index] : nullptr;
}

// Cuts the format fields out of one packed word. The casts to uint8_t keep the low eight bits
// after each shift, while the packing and host fields are masked to four bits and one. Width and
// height are the raw frame's; VHDRBankProgram replaces them with half sizes.
sVisionDrvIOConfig VisionInputRecordOf(const sMetaData& metadata) {
  const uint64_t word = metadata.formatWord;
  return {.width = static_cast<uint16_t>(metadata.statsGen12.rawWidth),
          .height = static_cast<uint16_t>(metadata.statsGen12.rawHeight),
          .depth = static_cast<uint8_t>(word >> format_word::kFirstPixelShift),
          .formatIndex = static_cast<uint8_t>(word >> format_word::kPixelFormatShift),
          .packType = static_cast<uint8_t>(word >> format_word::kPackingShift & 0xF),
          .fromHost = static_cast<uint8_t>(word >> format_word::kFromHostShift & 1),
          .bayerOrder = static_cast<uint8_t>(word >> format_word::kBayerOrderShift)};
}

// Null unless the entry has a metadata buffer with data and room for a whole sMetaData.
// InputProcess and InputProcessNext test this before they program a frame, which is why the input
// methods dereference the result unchecked.
sMetaData* CVisionResizeWexa::MetaDataOf(const sVisionResizeWexaFrameDescr* descr) {
  const vrm::CBuffer* buffer = VisionEntryBuffer(descr->entry, kVisionBufferMeta);
  return buffer != nullptr && buffer->Data() != nullptr && buffer->Size() >= sizeof(sMetaData)
             ? buffer->Data<sMetaData>()
             : nullptr;
}

// The extra info travels as the entry's payload; one shorter than the struct counts as absent. The
// pointer lives inside the entry, so it must not be used after BuffRefFree.
const sFrameExtraInfo* CVisionResizeWexa::ExtraInfoOf(const sVisionResizeWexaFrameDescr* descr) {
  return descr->entry != nullptr && descr->entry->length >= sizeof(sFrameExtraInfo)
             ? static_cast<const sFrameExtraInfo*>(descr->entry->Payload())
             : nullptr;
}

bool CVisionResizeWexa::IsSifr(const sVisionResizeWexaFrameDescr* descr) {
  const sMetaData* metadata = MetaDataOf(descr);
  return metadata != nullptr && metadata->sifrInput != 0;
}

// Asked when the frame is started and again in ProcessCompleted, where it picks which buffers are
// posted and released. The metadata flag must therefore not change while the frame is in flight.
bool CVisionResizeWexa::IsVHDR(const sVisionResizeWexaFrameDescr* descr) {
  const sMetaData* metadata = MetaDataOf(descr);
  return metadata != nullptr && metadata->statsGen12.vhdr != 0;
}

// An ackReady of zero means that there is no semaphore to signal. The handle is read from the
// entry's payload, so the call has to come before the entry is freed.
void CVisionResizeWexa::ExtraInfoSignal(const sVisionResizeWexaFrameDescr* descr) const {
  if (const sFrameExtraInfo* info = ExtraInfoOf(descr); info != nullptr && info->ackReady != 0) {
    vrm::os::SemaphoreSignal(info->ackReady);
  }
}

// Without extra info the bank counts as 0, which gives false on channels 0 and 3 but true on the
// others. With bank 1, channel 0 gives true and channel 1 false.
bool CVisionResizeWexa::BankFlagOf(const sVisionResizeWexaFrameDescr* descr) const {
  const sFrameExtraInfo* info = ExtraInfoOf(descr);
  const uint32_t bank = info != nullptr ? info->bank : 0;
  return channel_ == 0 || channel_ == 3 ? bank == 1 : bank == 0;
}

// Indices 1, 2 and 3 select inputs 10, 11 and 12. Any other index, or a missing resource manager,
// falls back to input 9.
eVisionDrvConfigInSel CVisionResizeWexa::InputSelect(const sMetaData& metadata) const {
  const CIspRTResourceManager* resources = CIspRTResourceManager::instance;
  const uint16_t fep =
      resources != nullptr
          ? const_cast<CIspRTResourceManager*>(resources)->GetFEPIndex(metadata.channel)
          : 0;
  return eVisionDrvConfigInSel{fep >= 1 && fep <= 3 ? kInputSelectBase + fep : kInputSelectBase};
}

// Does not wait: a missing pool, an empty one and an unsuitable buffer all give null, and the
// caller must cope with that. A buffer that is returned belongs to the frame until
// ProcessCompleted, or the vHDR drop path, releases it.
vrm::CBuffer* CVisionResizeWexa::BufferTake(uint64_t pool, uint32_t height, const char* what) {
  vrm::CBufferPool* from = Pool(pool);
  vrm::CBuffer* buffer = from != nullptr ? from->Get(vrm::kNoWait) : nullptr;
  if (buffer == nullptr) {
    return nullptr;
  }
  // The block writes `height` lines of the buffer's stride; a buffer that cannot hold them is not
  // handed to it.
  if (buffer->Data() == nullptr || uint64_t{buffer->Size()} < uint64_t{buffer->Stride()} * height) {
    VRM_WARNING("%s: %s buffer of %u bytes is too small for %u lines of %u", Name(), what,
                buffer->Size(), height, buffer->Stride());
    // A rejected buffer goes straight back, since the caller sees just null and could not release
    // it. The size test above multiplies in 64 bits so that a large stride and height cannot wrap
    // to a small product; a stride of 256 over 256 lines needs 65536 bytes.
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

void CVisionResizeWexa::InputProcessCommon(sVisionResizeWexaFrameDescr* descr) {
  const sMetaData& metadata = *MetaDataOf(descr);
  // The descriptor is reused from frame to frame, so both pointers are cleared before a failed
  // take can leave them unset.
  descr->outputBuffer = nullptr;
  descr->irBuffer = nullptr;
  descr->frameNumber = metadata.frameCount;
  descr->bankFlag = BankFlagOf(descr) ? 1 : 0;
  // The bank is chosen before the first setting of this frame is written to the vision driver. The
  // same flag later goes to the IR driver and to the data destination, so that all three agree.
  vision_->RegisterBankSelect(eRegisterBankSelection{descr->bankFlag});
  const bool irPath = irVision_ != nullptr && irOutput_ != 0;
  if (irPath) {
    // The IR image is not scaled, so its buffer must hold the full raw height, not outputHeight_.
    descr->irBuffer = BufferTake(kPoolIR, metadata.statsGen12.rawHeight, "an IR");
  }
  // The fallback pool is tried when the output pool is empty and also when its buffer was too
  // small.
  descr->outputBuffer = BufferTake(kPoolOutput, outputHeight_, "an output");
  if (descr->outputBuffer == nullptr) {
    descr->outputBuffer = BufferTake(kPoolFallback, outputHeight_, "a fallback");
  }
  const sVisionDrvIOConfig record = VisionInputRecordOf(metadata);
  const eVisionDrvConfigInSel inputSelect = InputSelect(metadata);
  vision_->InputConfig(&record, inputSelect, pipe_);

  if (vrm::CBuffer* out = descr->outputBuffer) {
    dma_->Config(outputWidth_, outputHeight_, outputFormat_, kVisionPacked, kVisionNoCompanding);
    dma_->DMAConfig(out->Data(), static_cast<uint16_t>(out->Stride()), 0, 0);
    dma_->Enable(true);
    // The metadata holds the parameters by address. Null turns PDP off for this frame, even when
    // pdpEnable_ is set, and the parameters are then not dereferenced.
    const auto* pdp = reinterpret_cast<const PDAF::ISP::PDP*>(metadata.pdpParams);
    const bool pdpOn = pdpEnable_ != 0 && pdp != nullptr;
    if (pdpOn) {
      vision_->PDPSetParams(*pdp, metadata.statsGen12.pdpParam[0], metadata.statsGen12.pdpParam[1]);
      vision_->PDPSetBlackLevel(static_cast<int16_t>(metadata.blackLevel16));
    }
    vision_->PDPEnable(pdpOn);
    vision_->GlobalLutConfig(false);
    vision_->VNFEnable(false);
    vision_->MMSEnable(false);

    // The plan turns raw size, crop and output size into block settings. A fixed plan brings eight
    // ready values for the resizer and zero luma coefficients; otherwise the resizer gets the
    // plan's source window, the output size and the enlarge flags.
    const sVisionResizePlan plan = VisionResizePlan({
        .width = metadata.statsGen12.rawWidth,
        .height = metadata.statsGen12.rawHeight,
        .crop = crop_,
        .outputWidth = outputWidth_,
        .outputHeight = outputHeight_,
        .altSubsample = altSubsample_ != 0,
        .pixelTypeWord = metadata.statsGen12.visionPixelType,
    });
    if (plan.fixed) {
      vision_->YGOCEnable(false);
    }
    vision_->PreProcessingConfig(eVisionDrvPreInputPixType{plan.pixelType},
                                 eVisionDrvPreDownSize{plan.subsampling});
    if (plan.fixed) {
      vision_->PreProcessingLumaCoeffSet(0, 0, 0);
    } else {
      vision_->PreProcessingLumaCoeffSet(lumaCoefficients_[0], lumaCoefficients_[1],
                                         lumaCoefficients_[2]);
    }
    vision_->PreProcessingSubsampleFactorSet(plan.factorX, plan.factorY, plan.wide);
    resizer_->Enable(true);
    if (plan.fixed) {
      resizer_->SetResMode(false, false);
      resizer_->SetSrcSize(plan.srcWidth, static_cast<uint16_t>(plan.srcHeight));
      const uint32_t* v = plan.fixedValues;
      resizer_->SetupRes(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    } else {
      resizer_->SetSrcSize(plan.srcWidth, static_cast<uint16_t>(plan.srcHeight));
      resizer_->SetupRes(plan.x, plan.y, plan.w, plan.h, outputWidth_, outputHeight_);
      resizer_->SetResMode(plan.enlargeX, plan.enlargeY);
    }
    // Routes the frame's data source to this pipe in the frame's bank, after the DMA, vision and
    // resizer settings have been made. Without a CConfigDrv instance the routing is left as it
    // stands.
    if (CConfigDrv* config = CConfigDrv::instance) {
      config->DataDestinationConfig(eDataSource{metadata.statsGen12.destinationWord},
                                    eDataDestination{kVisionDestination + pipe_},
                                    eRegisterBank{descr->bankFlag});
    }
  } else {
    VRM_WARNING("%s: output buffer unavailable, Bra [%d, %d] prj %d", Name(),
                static_cast<int>(metadata.ae.bracketIndex),
                static_cast<int>(metadata.ae.bracketing),
                static_cast<int>(metadata.projectorModeWord));
    // With no buffer for this frame the DMA must not be left enabled on an address from an earlier
    // one.
    dma_->Enable(false);
  }
  if (irPath) {
    InputProcessForIR(descr, metadata, inputSelect);
  }
  // Signalled after both paths are programmed, and also for a frame that got no buffer, so that
  // the waiting side is not held up by an empty pool.
  ExtraInfoSignal(descr);
  if (descr->outputBuffer == nullptr || (irPath && descr->irBuffer == nullptr)) {
    PostEvent(kEventDone);  // nothing for the block to write: the frame ends now
  }
}

// Called when the IR driver exists and its output is switched on, with or without a buffer. It
// repeats the PDP choice of the scaled path, but keeps the raw size from input to DMA.
void CVisionResizeWexa::InputProcessForIR(sVisionResizeWexaFrameDescr* descr,
                                          const sMetaData& metadata,
                                          eVisionDrvConfigInSel inputSelect) {
  irVision_->RegisterBankSelect(eRegisterBankSelection{descr->bankFlag});
  const sVisionDrvIOConfig record = VisionInputRecordOf(metadata);
  irVision_->InputConfig(&record, inputSelect, 1);
  vrm::CBuffer* ir = descr->irBuffer;
  if (ir == nullptr) {
    // The input has been configured by now, but with the DMA off nothing is written.
    irDma_->Enable(false);
    return;
  }
  const uint32_t width = metadata.statsGen12.rawWidth;
  const uint32_t height = metadata.statsGen12.rawHeight;
  irDma_->Config(static_cast<uint16_t>(width), static_cast<uint16_t>(height), outputFormat_,
                 kVisionPacked, kVisionNoCompanding);
  irDma_->DMAConfig(ir->Data(), static_cast<uint16_t>(ir->Stride()), 0, 0);
  irDma_->Enable(true);
  const auto* pdp = reinterpret_cast<const PDAF::ISP::PDP*>(metadata.pdpParams);
  const bool pdpOn = pdpEnable_ != 0 && pdp != nullptr;
  if (pdpOn) {
    irVision_->PDPSetParams(*pdp, metadata.statsGen12.pdpParam[0], metadata.statsGen12.pdpParam[1]);
    irVision_->PDPSetBlackLevel(static_cast<int16_t>(metadata.blackLevel16));
  }
  irVision_->PDPEnable(pdpOn);
  irVision_->GlobalLutConfig(false);
  irVision_->VNFEnable(false);
  irVision_->MMSEnable(false);
  // The resizer is off, and its source and output are both set to the whole raw frame, a
  // one-to-one geometry.
  irResizer_->Enable(false);
  irResizer_->SetSrcSize(width, static_cast<uint16_t>(height));
  irResizer_->SetupRes(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), width,
                       height);
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->DataDestinationConfig(eDataSource{metadata.statsGen12.destinationWord},
                                  eDataDestination{kDestinationIR}, eRegisterBank{descr->bankFlag});
  }
}

void CVisionResizeWexa::Post(eOutput output, std::span<vrm::CBuffer* const> buffers,
                             uint32_t frameNumber, uint16_t width, uint16_t height, bool report) {
  const sVisionOutputTail tail{.frameNumber = frameNumber, .width = width, .height = height};
  // Deliver stands first in the condition, so it runs whatever `report` says; the flag decides
  // just whether a failure is logged. The call does not wait, and a message that does not fit is
  // not retried.
  if (Deliver(output, vrm::vrmMsg::Buffers(buffers, &tail, sizeof tail), vrm::kNoWait) != 0 &&
      report) {
    VRM_WARNING("%s: Output pipe full", Name());
  }
}

void CVisionResizeWexa::OutputFrame(sVisionResizeWexaFrameDescr* descr) {
  const vrm::CMsgQueue::sEntry* entry = descr->entry;
  if (vrm::CBuffer* out = descr->outputBuffer; out != nullptr && Output(kOutputScaled) != nullptr) {
    out->PayloadSet(out->Stride() * outputHeight_);
    out->Invalidate();  // the block wrote it
    // The infrared camera's scaled image is the face detector's input: the frame history relays
    // it there only for a frame marked so. A filter made with its IR block serves that camera.
    if (sMetaData* metadata = MetaDataOf(descr); metadata != nullptr && irVision_ != nullptr) {
      // Set before Post, because the metadata buffer goes out in the same message.
      metadata->history.visionMode = kVisionModeFaceDetection;
    }
    // Receivers find buffers by position: here raw, metadata, host and then the image, while the
    // IR message starts with its image and carries no raw frame.
    vrm::CBuffer* list[] = {VisionEntryBuffer(entry, kVisionBufferRaw),
                            VisionEntryBuffer(entry, kVisionBufferMeta),
                            VisionEntryBuffer(entry, kVisionBufferHost), out};
    Post(kOutputScaled, list, descr->frameNumber, outputWidth_, outputHeight_, true);
  }
  if (vrm::CBuffer* ir = descr->irBuffer; ir != nullptr && Output(kOutputIR) != nullptr) {
    const sMetaData* metadata = MetaDataOf(descr);
    // The payload covers whole lines of the stride at raw height, and is zero if the metadata
    // cannot be read.
    ir->PayloadSet(ir->Stride() * (metadata != nullptr ? metadata->statsGen12.rawHeight : 0));
    ir->Invalidate();
    vrm::CBuffer* list[] = {ir, VisionEntryBuffer(entry, kVisionBufferMeta),
                            VisionEntryBuffer(entry, kVisionBufferHost)};
    // The size is sent as 0 x 0, so a receiver has to take the IR image's dimensions from the
    // metadata. A failed delivery is not logged.
    Post(kOutputIR, list, descr->frameNumber, 0, 0, false);
  }
}

}  // namespace irisk
