// The front stereo pair and split phase detection. A front pair is the infrared frame of channel
// 3, which first runs the structured-light pass and is then held, and the colour frame of channel
// 2: a colour pass prepares the colour image, a second pass matches the two into the depth
// outputs. A split phase-detection frame carries the two halves of a phase-detection image; one
// pass turns them into a disparity map and a score map for the focus filter.

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/pde_proc_shared.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace pde_proc;

namespace {

// Used on both sides of the hand-over between the two front passes: FrontStereoHandleFrameRGB
// binds workColourPass with this length for writing, and FrontStereoHandleFrameFirstPassDone reads
// the same length back. Change it for both or for neither.
constexpr uint32_t kColourPassBytes = 301056;
// 602112 values, exactly twice kColourPassBytes. The test that uses it rejects only larger
// products, so an 896 by 672 output (602112) is still accepted.
constexpr uint32_t kMostStereoValues = 0x93000;
// Compared with the whole 16-bit value, so a value with any higher bit set does not count as
// invalid.
constexpr uint32_t kInvalidDepth = 0x1FFF;
// Host-metadata sections that the front pair reads: the colour image's copy, and the request of
// the second configuration.
constexpr unsigned kHostMetaColourImage = 32;
constexpr unsigned kHostMetaStereoRequest = 2;
constexpr uint32_t kDumpNormDx = 1u << 3;
constexpr uint32_t kDumpNormDx2 = 1u << 13;
// Includes the terminating null, so at most 255 characters of the description reach the file.
constexpr size_t kSplitTextBytes = 256;

// Folds a null buffer and a buffer without planes into one null result, so callers need a single
// test before they touch the memory.
uint8_t* DataOf(vrm::CBuffer* b) {
  return b != nullptr && b->PlaneCount() != 0 ? b->Data<uint8_t>(0) : nullptr;
}

// Yields 0 for a missing buffer, which makes every "large enough" comparison against it fail
// without a separate null test.
uint64_t SizeOf(vrm::CBuffer* b) { return b != nullptr && b->PlaneCount() != 0 ? b->Size(0) : 0; }

uint64_t StrideOf(vrm::CBuffer* b) {
  return b != nullptr && b->PlaneCount() != 0 ? b->Stride(0) : 0;
}

// Does nothing without a debug utility or without data, so callers may pass DataOf's result
// unchecked. The format must take exactly one 32-bit unsigned argument, the frame number.
void SaveFile(const char* format, uint32_t number, const void* data, uint64_t length) {
  CDebugUtility* files = CDebugUtility::instance;
  if (files == nullptr || data == nullptr) {
    return;
  }
  char name[256];
  std::snprintf(name, sizeof name, format, number);
  files->saveDataFile(name, sizeof name, data, static_cast<uint32_t>(length));
}

}  // namespace

// Patches the depth map in place: each value equal to kInvalidDepth takes the value at the same
// row and column of the other map, and the rest stay untouched. If the other map is invalid there
// too, the value stays invalid.
void pde_proc::FillInvalidDepth(uint8_t* depth, uint64_t depthStride, uint64_t depthSize,
                                const uint8_t* other, uint64_t otherStride, uint64_t otherSize,
                                uint64_t width, uint64_t height) {
  // An odd stride would put every second row on an odd address, which a uint16_t pointer must not
  // have.
  depthStride &= ~uint64_t{1};
  otherStride &= ~uint64_t{1};
  uint64_t rows = height;
  for (const auto& [stride, size] :
       {std::pair{depthStride, depthSize}, std::pair{otherStride, otherSize}}) {
    // Whole rows that the buffer holds; a stride too short for a row of 16-bit values counts as
    // none. With width 640, stride 1280 and 512000 bytes, 400 rows fit, so a height of 480 is cut
    // to 400. The smaller count of the two maps wins.
    const uint64_t fit = stride != 0 && stride >= 2 * width ? size / stride : 0;
    rows = fit < rows ? fit : rows;
  }
  for (uint64_t y = 0; y < rows; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(depth + y * depthStride);
    const auto* fallback = reinterpret_cast<const uint16_t*>(other + y * otherStride);
    for (uint64_t x = 0; x < width; ++x) {
      if (row[x] == kInvalidDepth) {
        row[x] = fallback[x];
      }
    }
  }
}

// Ends a pair whose matching pass could not be started: gives back its outputs and inputs and
// clears the state and the busy flag, which would otherwise stay set with no engine run left to
// clear them.
void CPDEProc::FrontStereoPairFailed() {
  FreeOutputRefs(CPDE_USECASE_FRONT_STEREO);
  FreeInputRefs(CPDE_USECASE_FRONT_STEREO);
  currFrontStereoState = 0;
  isBusy = 0;
}

// Starts no engine run. The infrared frame is only set aside, and
// FrontStereoHandleFrameFirstPassDone takes it from the adjacent buffers once the colour pass has
// ended.
bool CPDEProc::FrontStereoHandleFrameIr() {
  StoreAdjacentInputBuffers(CPDE_USECASE_FRONT_STEREO);
  return true;
}

// Starts the colour pass, which writes its result to workColourPass for the matching pass. False
// means that the pass was not started; true means that the engine is running, even if the later
// copy to the host metadata failed.
bool CPDEProc::FrontStereoHandleFrameRGB() {
  const sInputRefs& in = inputRefs[CPDE_USECASE_FRONT_STEREO];
  const sOutputRefs& out = outputRefs[CPDE_USECASE_FRONT_STEREO];
  const uint32_t w = out.width;
  const uint32_t h = out.height;
  CBuffer* colour = in.count > 0 ? in.buffers[0] : nullptr;
  // This pass does not write pool6, but the matching pass binds it without a null test of its own,
  // so a pair lacking it is turned away here.
  if (out.configValid == 0 || out.pool6 == nullptr || w * h > kMostStereoValues ||
      frameCalib == nullptr || DataOf(colour) == nullptr || workColourPass == nullptr) {
    return false;
  }
  if (!pdeDrv->SetInputFormat(1, 0, static_cast<unsigned>(colour->Stride(0)))) {
    return false;
  }
  const sMetaData* m = currMeta;  // the held infrared frame's
  const auto cropWidth = static_cast<short>(m != nullptr ? m->stereoCropWidth : 0);
  const auto cropHeight = static_cast<short>(m != nullptr ? m->stereoCropHeight : 0);
  // The register set is built only when another one is loaded. The matching pass loads a different
  // type, so after a complete pair this branch runs again for the next colour frame.
  if (currRegsType != kRegsCrop) {
    PDEPowerUp(in.channel);
    currRegsType = kRegsCrop;
    vrm::os::ResourceLock(calibLock);
    // The last argument is true until FrontStereoHandleFrameSecondPassDone has finished a first
    // pair. The lock is held while the driver reads the calibration and is released before the
    // result is examined, so the failure return cannot leave it locked.
    const unsigned r = pdeDrv->PrepareCfgWexa(*frameCalib, kRegsCrop, cfgVariant, w, h, false, 0, 0,
                                              cropWidth, cropHeight, sdofFirstFrameDone == 0);
    vrm::os::ResourceUnlock(calibLock);
    if (r != 0) {
      // Forgets the type that was stored before the build; otherwise the next frame would find it
      // matching and run on registers that were never completed.
      currRegsType = kRegsNone;
      return false;
    }
  }
  if (!pdeDrv->setMemForOutputTileWma(kWma4, base::ToAddress(workColourPass), kColourPassBytes)) {
    VRM_ERROR_AT(DbgLevel(), "the colour pass's work buffer does not hold what it writes\n");
    return false;
  }
  // Each pass started here stores its own number before EngineGo: 4 for the colour pass, 5 for the
  // matching pass, 6 for split phase detection.
  currFrameType = 4;
  const uint64_t address = base::ToAddress(colour->Data<uint8_t>(0));
  pdeDrv->SetRMAChannel(kRma1, address, static_cast<unsigned>(colour->Size(0)));
  pdeDrv->SetRMAStride(kRma1, static_cast<unsigned>(colour->Stride(0)));
  pdeDrv->DMAResetStatus();
  if (!EngineGo(kRma1, kEngineLine)) {
    VRM_ERROR_AT(DbgLevel(), "the colour image does not hold what the engine reads\n");
    return false;
  }
  // The host keeps the colour image in its metadata, where its section holds it.
  CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
  if (frontRgbHostMeta != nullptr && DataOf(host) != nullptr) {
    const CHostMetaBuffer hostMeta(host->Data<uint8_t>(0), host->Size(0));
    // The capture wrote the image: it is read from memory, not from stale cache lines.
    vrm::InvalidateDataCacheRange(colour->Data<uint8_t>(0), colour->Size(0));
    // The four-byte probe tells an absent section from one that is too small: without the section
    // the copy is skipped silently, while a section that cannot take the whole image is logged.
    // The image goes in at offset 4, leaving the first four bytes as they are.
    if (hostMeta.Locate(kHostMetaColourImage, 0, 4) != nullptr &&
        hostMeta.Write(kHostMetaColourImage, 4, colour->Data<uint8_t>(0), colour->Size(0)) !=
            eHostMetaAccess::kDone) {
      VRM_ERROR_AT(DbgLevel(), "colour image of %zu bytes not copied to the host metadata\n",
                   static_cast<size_t>(colour->Size(0)));
    }
  }
  return true;
}

// Continues the pair when the colour pass ends: the held infrared frame goes in on kRma0, the
// colour pass's result on kRma1, and the depth comes out on kWma0. There is no return value, so
// every failure path has to call FrontStereoPairFailed itself.
void CPDEProc::FrontStereoHandleFrameFirstPassDone() {
  const sAdjacent& held = adjacent[CPDE_USECASE_FRONT_STEREO];
  const sOutputRefs& out = outputRefs[CPDE_USECASE_FRONT_STEREO];
  CBuffer* ir = held.adjacentCount > 0 ? held.adjacentBuffers[0] : nullptr;
  // Drops the colour pass's output binding, so that only the channels bound below are written by
  // the matching pass.
  pdeDrv->ResetWMAChannels();
  if (DataOf(ir) == nullptr || frameCalib == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "front stereo second pass without its infrared frame\n");
    FrontStereoPairFailed();
    return;
  }
  pdeDrv->SetInputFormat(3, 1, static_cast<unsigned>(ir->Stride(0)));
  // The default, replaced only when all of these hold: host metadata is in use, gmcMode is 4, and
  // the word at offset 16 of the request section can be read and is not zero.
  eCPDERegsType type = kRegsCropFit;
  uint32_t secondConfig = 0;
  if (frontRgbHostMeta != nullptr && gmcMode == 4) {
    CBuffer* host = inputRefs[CPDE_USECASE_FRONT_STEREO].buffers[2];
    if (DataOf(host) != nullptr &&
        CHostMetaBuffer(host->Data<uint8_t>(0), host->Size(0))
            .Get(kHostMetaStereoRequest, 16, &secondConfig) &&
        secondConfig != 0) {
      type = kRegsCropFitUnpredicted;
    }
  }
  const sMetaData* m = currMeta;
  if (currRegsType != type) {
    PDEPowerUp(inputRefs[CPDE_USECASE_FRONT_STEREO].channel);
    currRegsType = type;
    vrm::os::ResourceLock(calibLock);
    const unsigned r =
        pdeDrv->PrepareCfgWexa(*frameCalib, type, cfgVariant, out.width, out.height, false, 0, 0,
                               static_cast<short>(m != nullptr ? m->stereoCropWidth : 0),
                               static_cast<short>(m != nullptr ? m->stereoCropHeight : 0), false);
    vrm::os::ResourceUnlock(calibLock);
    if (r != 0) {
      currRegsType = kRegsNone;
      FrontStereoPairFailed();
      return;
    }
  }
  pdeDrv->SetShiftParams();
  pdeDrv->SetRMAChannel(kRma0, base::ToAddress(ir->Data<uint8_t>(0)),
                        static_cast<unsigned>(ir->Size(0)));
  pdeDrv->SetRMAChannel(kRma1, base::ToAddress(workColourPass), kColourPassBytes);
  // A missing pool is not an error at this point: its channel simply stays unbound. Only a buffer
  // that is present but refused by the driver clears the flag, and the later bindings are then
  // skipped.
  bool fits = (out.pool2 == nullptr || pdeDrv->SetWMAChannel(kWma5, out.pool2, 64)) &&
              (out.pool0 == nullptr || pdeDrv->SetWMAChannel(kWma8, out.pool0, 0)) &&
              (out.pool1 == nullptr || pdeDrv->SetWMAChannel(kWma9, out.pool1, 0));
  // DrusaGMCRun follows this pass under the same condition, so the points and both maps are
  // produced even if nobody supplied pools for them. With pool2 and pool0 present and pool1 null,
  // only kWma9 is redirected, to workMaps[1]. The fitting map always goes to the work area.
  if (fits && gmcMode == 4 && DrusaGMCRunPossible()) {
    if (out.pool2 == nullptr) {
      fits = pdeDrv->SetWMAChannelBuffer(kWma5, base::ToAddress(workPoints), kPointsBytes,
                                         kPointsBytes, 64);
    }
    if (fits && out.pool0 == nullptr) {
      fits = pdeDrv->SetWMAChannelBuffer(kWma8, base::ToAddress(workMaps[0]), kMapStride, kMapBytes,
                                         0);
    }
    if (fits && out.pool1 == nullptr) {
      fits = pdeDrv->SetWMAChannelBuffer(kWma9, base::ToAddress(workMaps[1]), kMapStride, kMapBytes,
                                         0);
    }
    fits = fits && pdeDrv->SetWMAChannelBuffer(kWma10, base::ToAddress(workFittingMap),
                                               kFittingStride, kFittingBytes, 0);
  }
  fits = fits && pdeDrv->SetWMAChannel(kWma0, out.pool6, 0);
  currFrameType = 5;
  pdeDrv->DMAResetStatus();
  if (!fits || !EngineGo(kRma0And1, kEngineLine)) {
    VRM_ERROR_AT(DbgLevel(), "front stereo buffers do not hold what the engine reads or writes\n");
    pdeDrv->ResetWMAChannels();
    FrontStereoPairFailed();
  }
}

// Finishes the pair on the processor: completes the point buffer, runs the calibration step, fills
// the host's depth section, optionally merges the two depth maps, then posts and dumps. The merge
// has to come before the posting, because the receiver gets the same buffers.
void CPDEProc::FrontStereoHandleFrameSecondPassDone() {
  const sOutputRefs& out = outputRefs[CPDE_USECASE_FRONT_STEREO];
  if (uint8_t* points = DataOf(out.pool2); points != nullptr && SizeOf(out.pool2) >= 64) {
    // The engine's counter goes into the first two bytes of the 64 that were set aside when kWma5
    // was bound. The write-back makes it visible to readers that bypass the data cache.
    const auto count = static_cast<uint16_t>(pdeDrv->GetWMADataCounter(kWma5));
    std::memcpy(points, &count, sizeof count);
    vrm::WriteBackDataCacheRange(points, 64);
  }
  if (gmcMode == 4 && DrusaGMCRunPossible()) {
    DrusaGMCRun(CPDE_USECASE_FRONT_STEREO);
  }
  FrontStereoHandleFrameDoneMetaData(pdeDrv->GetPSBDepthBin0());
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const bool fill = configurator != nullptr && configurator->SysConfigGet()->frontDepthMode == 2;
  if (fill && DataOf(out.pool3) != nullptr && DataOf(out.pool6) != nullptr) {
    // Both are the engine's: the structured-light pass wrote the depth, this pass the other.
    vrm::InvalidateDataCacheRange(DataOf(out.pool3), SizeOf(out.pool3));
    vrm::InvalidateDataCacheRange(DataOf(out.pool6), SizeOf(out.pool6));
    FillInvalidDepth(DataOf(out.pool3), StrideOf(out.pool3), SizeOf(out.pool3), DataOf(out.pool6),
                     StrideOf(out.pool6), SizeOf(out.pool6), out.width, out.height);
    vrm::WriteBackDataCacheRange(DataOf(out.pool3), SizeOf(out.pool3));
  }
  CBuffer* list[7] = {out.borrowed, out.pool0, out.pool1, out.pool2,
                      out.pool3,    out.pool4, out.pool6};
  // With filling on, the message carries six entries instead of seven, which leaves out pool6, as
  // its values have been merged into pool3. This works only while pool6 stays last in the list.
  vrm::vrmMsg message = vrm::vrmMsg::Buffers(std::span(list, fill ? 6 : 7));
  // The tag is the frame value plus 120, kept to eight bits: 10 gives 130, and 200 gives 320,
  // which wraps to 64.
  message.header = vrm::sMsgHeader::Make(vrm::eMsgKind::kBuffers, 0,
                                         static_cast<uint8_t>((out.frameValue + 120) & 0xFF));
  // Posting does not wait. If the output is full, the error is logged and the rest of the method
  // still runs.
  if (Deliver(out.outIndexFrame, message, vrm::kNoWait) != 0) {
    VRM_ERROR_AT(DbgLevel(), "front stereo frame output full\n");
  }
  // A period of 0 dumps only while the frame count is 0, and testing it first also avoids a
  // division by zero. A period of 30 dumps at counts 0, 30, 60 and so on. With filling on, the
  // NormDx file shows the merged map.
  const bool dumpFrame =
      dumpMask != 0 && (dumpPeriod == 0 ? sdofFrameCount == 0 : sdofFrameCount % dumpPeriod == 0);
  if (dumpFrame) {
    // Only the low 24 bits number the frame: 0x05000012 is written as 00000012 in the file name.
    const uint32_t number = currMeta != nullptr ? currMeta->frameCountWord & 0xFFFFFF : 0;
    if ((dumpMask & kDumpNormDx) != 0) {
      SaveFile("PDE-SDOF-%08x-NormDx.raw", number, DataOf(out.pool3), SizeOf(out.pool3));
    }
    if ((dumpMask & kDumpNormDx2) != 0) {
      SaveFile("PDE-SDOF-%08x-NormDx2.raw", number, DataOf(out.pool6), SizeOf(out.pool6));
    }
  }
  sdofFirstFrameDone = 1;
}

// Writes this pair's results into bytes 364 to 447 of the host's depth section, and does nothing
// when the frame has no such section.
void CPDEProc::FrontStereoHandleFrameDoneMetaData(uint32_t psbDepthBin0) {
  uint8_t* s = currHostDepthSection;
  if (s == nullptr) {
    return;
  }
  sPDECalibFitResult result;
  std::memcpy(&result, fitResults[1], sizeof result);
  const double pixel = frameCalib != nullptr ? frameCalib->blockP.pixelSize : 0;
  // The argument's type decides how many bytes are written, so the casts in the calls below are
  // part of the layout; dropping one could overwrite the next field.
  auto put = [s](size_t offset, auto value) { std::memcpy(s + offset, &value, sizeof value); };
  put(364, uint32_t{1});
  put(368, psbDepthBin0);
  put(372, static_cast<uint16_t>(kind1Outcome));
  put(374, base::SaturatingCast<int16_t>(result.resultValue));
  std::memcpy(s + 376, result.resultDetail, sizeof result.resultDetail);
  put(400, result.resultLengthA / pixel);
  put(408, result.resultLengthB / pixel);
  put(416, base::SaturatingCast<int16_t>(result.controllerStatus));
  // The shift parameters: two 16-bit values, then six 32-bit ones.
  uint8_t shifts[28];
  std::memcpy(shifts, pdeDrv->GetShiftParams(), sizeof shifts);
  std::memcpy(s + 418, shifts, 4);
  // The 16-bit pair ends at byte 422. Starting the six 32-bit values at 424 keeps them on a
  // multiple of four and leaves bytes 422 and 423 unwritten.
  std::memcpy(s + 424, shifts + 4, 24);
  vrm::WriteBackDataCacheRange(s + 364, 448 - 364);
}

// Checks the frame, brings the engine's configuration up to date, records the output geometry in
// the frame's metadata, binds the outputs and starts the single pass. Each check that fails
// returns false before the engine is started.
bool CPDEProc::SplitPdHandleFrame() {
  const sInputRefs& in = inputRefs[CPDE_USECASE_SPLIT_PD];
  sOutputRefs& out = outputRefs[CPDE_USECASE_SPLIT_PD];
  CBuffer* image = in.count > 0 ? in.buffers[0] : nullptr;
  CBuffer* meta = in.count > 1 ? in.buffers[1] : nullptr;
  if (DataOf(image) == nullptr || SizeOf(meta) < sizeof(sMetaData) || out.pool7 == nullptr ||
      out.pool8 == nullptr) {
    return false;
  }
  sMetaData* m = meta->Data<sMetaData>(0);
  // Points into the metadata buffer rather than to a copy, so that buffer must stay held until
  // SplitPdHandleFrameDone has finished with it.
  splitPdMeta = m;
  const uint64_t w = m->splitPdWidth;
  const uint64_t h = m->splitPdHeight;
  const uint64_t s = m->splitPdStride;
  // The engine reads both halves, each h lines 2s apart: the frame must hold them, and the sizes
  // must fit the engine's fields, before and after the decimation.
  const auto mode = m->splitPdDense[0] != 0 || m->splitPdDense[1] != 0
                        ? RegsUpdate::kEverySecondLine
                        : RegsUpdate::kEveryFourthLine;
  // The width is rounded down to a multiple of 4, as SplitPDReconfigurePCE does, so the geometry
  // tested is the one programmed. For the size, a stride of 2048 and 750 lines need 2 * 2048 * 750
  // = 3072000 bytes.
  if (w > 2048 || h > 16383 ||
      !SplitPDGeometryFits(static_cast<unsigned>(w) & ~3u, static_cast<unsigned>(h), mode) ||
      2 * s * h > image->Size(0)) {
    VRM_ERROR_AT(DbgLevel(), "split PD frame %ux%u stride %u does not fit its %zu bytes\n",
                 static_cast<unsigned>(w), static_cast<unsigned>(h), static_cast<unsigned>(s),
                 static_cast<size_t>(image->Size(0)));
    return false;
  }
  if (splitPdDumpCount != 0) {
    SaveFile("PDE-SPLITPD-Sensor-output-%08x.raw", m->frameCount, image->Data<uint8_t>(0),
             s * h * 2);
  }
  SplitPDReconfigurePCE(kRegsSplitPd);
  // SplitPDReconfigurePCE returns nothing; it reports failure by leaving another type here.
  if (currRegsType != kRegsSplitPd) {
    return false;
  }
  uint16_t* f = m->splitPdOutput;
  // Fills ten values in the frame's metadata, which travels on to the focus filter with the maps.
  // Used below are f[5], the number of output lines, and f[6] and f[7], the byte strides of the
  // disparity and score maps.
  pdeDrv->GetSplitPdMetaData(static_cast<uint16_t>(m->splitPdRoi[0] + m->faceOriginX),
                             static_cast<uint16_t>(m->splitPdRoi[1] + m->faceOriginY), &f[0], &f[1],
                             &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
  pdeDrv->ResetWMAChannels();
  const uint16_t sizeY = f[5];
  const bool fits = pdeDrv->SetWMAChannelBuffer(kWma8, base::ToAddress(DataOf(out.pool7)), f[6],
                                                static_cast<unsigned>(SizeOf(out.pool7)), 0) &&
                    pdeDrv->SetWMAChannelBuffer(kWma10, base::ToAddress(DataOf(out.pool8)), f[7],
                                                static_cast<unsigned>(SizeOf(out.pool8)), 0);
  // Binding alone is not relied on: lines times stride must also fit each buffer. 300 lines at a
  // stride of 512 need 153600 bytes. The product is formed in 64 bits so that it cannot wrap.
  if (!fits || uint64_t{sizeY} * f[6] > SizeOf(out.pool7) ||
      uint64_t{sizeY} * f[7] > SizeOf(out.pool8)) {
    VRM_ERROR_AT(DbgLevel(), "split PD outputs do not hold what the engine writes\n");
    pdeDrv->ResetWMAChannels();
    return false;
  }
  const uint64_t address = base::ToAddress(image->Data<uint8_t>(0));
  const auto length = static_cast<unsigned>(image->Size(0));
  // Each channel takes one line of s bytes in every two: the second begins s into the frame.
  pdeDrv->SetRMAChannel(kRma0, address, length, static_cast<unsigned>(s));
  // With s = 2048, kRma0 reads the lines at 0, 4096, 8192 and this channel those at 2048, 6144,
  // 10240. The length shrinks by s so that both channels end at the same byte.
  pdeDrv->SetRMAChannel(kRma1, address + s, static_cast<unsigned>(length - s),
                        static_cast<unsigned>(s));
  pdeDrv->DMAResetStatus();
  currFrameType = 6;
  if (!EngineGo(kRma0And1, kEngineLine)) {
    VRM_ERROR_AT(DbgLevel(), "the split PD frame does not hold what the engine reads\n");
    return false;
  }
  return true;
}

// Works in two stages: it loads the register set if another type is active, then programs the
// image geometry if it differs from the last one programmed. An unchanged frame passes through
// without touching the driver.
void CPDEProc::SplitPDReconfigurePCE(eCPDERegsType type) {
  const sMetaData* m = splitPdMeta;
  if (currRegsType != type && ownCalib != nullptr) {
    PDEPowerUp(inputRefs[CPDE_USECASE_SPLIT_PD].channel);
    currRegsType = type;
    // This configuration takes nothing of a calibration.
    vrm::os::ResourceLock(calibLock);
    const unsigned r = pdeDrv->PrepareCfg(*ownCalib, type, cfgVariant, 0, 0, false, 0, 0, 0, 0);
    vrm::os::ResourceUnlock(calibLock);
    // Fresh registers hold no image geometry, so the remembered one is voided; a frame with a
    // nonzero width then fails the comparison below and is programmed again.
    splitPdState.width = 0;
    if (r != 0) {
      currRegsType = kRegsNone;  // nothing built to carry into the engine
      return;
    }
  }
  if (currRegsType != type) {
    return;
  }
  // Must follow the same rule as the mode chosen in SplitPdHandleFrame, or the geometry checked
  // there would not be the one programmed here.
  const uint8_t everySecond = m->splitPdDense[0] != 0 || m->splitPdDense[1] != 0 ? 1 : 0;
  if (splitPdState.width == m->splitPdWidth && splitPdState.height == m->splitPdHeight &&
      splitPdState.stride == m->splitPdStride && splitPdState.everySecondLine == everySecond) {
    return;
  }
  splitPdState.width = m->splitPdWidth;
  splitPdState.height = m->splitPdHeight;
  splitPdState.stride = m->splitPdStride;
  splitPdState.zero = 0;
  splitPdState.everySecondLine = everySecond;
  splitPdState.drTop0 = 0xFFF;
  splitPdState.drTop1 = 0xFFF;
  // The driver takes the width rounded down to a multiple of 4 and the stride in units of 32
  // bytes: 1022 becomes 1020, and 2048 becomes 64. The remembered state keeps the unrounded
  // values, because it is compared with the metadata.
  if (!pdeDrv->SetSplitPDMode(m->splitPdWidth & ~3u, m->splitPdHeight, m->splitPdStride / 32, false,
                              0xFFF, 0xFFF, everySecond != 0)) {
    // The engine may hold part of the new image: the next frame builds and carries it again.
    splitPdState.width = 0;
    currRegsType = kRegsNone;
  }
}

// Writes the debug files while a dump count remains, then posts the maps whether or not anything
// was dumped.
void CPDEProc::SplitPdHandleFrameDone() {
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SPLIT_PD];
  const sMetaData* m = splitPdMeta;
  if (splitPdDumpCount != 0 && m != nullptr) {
    const uint16_t* f = m->splitPdOutput;
    const uint64_t dx = uint64_t{f[5]} * f[6];
    const uint64_t score = uint64_t{f[5]} * f[7];
    SaveFile("PDE-SPLITPD-Dx-%08x.raw", m->frameCount, DataOf(out.pool7),
             dx < SizeOf(out.pool7) ? dx : SizeOf(out.pool7));
    SaveFile("PDE-SPLITPD-Score-%08x.raw", m->frameCount, DataOf(out.pool8),
             score < SizeOf(out.pool8) ? score : SizeOf(out.pool8));
    // Borrows the colour pass's work buffer as scratch space for the text, overwriting the start
    // of whatever it held.
    if (auto* text = reinterpret_cast<char*>(workColourPass); text != nullptr) {
      const int n = std::snprintf(
          text, kSplitTextBytes,
          "TS=%llu\nInput: WHS %d,%d,%d RO ROI XYWH=%d,%d,%d,%d, OffsetToOrigin XY=%d,%d. "
          "\nOutput: startX %d, startY %d, endX %d, endY %d, sizeX %d, sizeY %d, byteStrideDX "
          "%d, byteStrideScore %d, offset %d, scale %d\n",
          static_cast<unsigned long long>(m->timestamp), static_cast<int>(m->splitPdWidth),
          static_cast<int>(m->splitPdHeight), static_cast<int>(m->splitPdStride),
          static_cast<int>(m->splitPdRoi[0]), static_cast<int>(m->splitPdRoi[1]),
          static_cast<int>(m->splitPdRoi[2]), static_cast<int>(m->splitPdRoi[3]),
          static_cast<int>(m->faceOriginX), static_cast<int>(m->faceOriginY), f[0], f[1], f[2],
          f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
      // snprintf returns the length the full text would have had, which can exceed the buffer, so
      // the length is taken from the text actually stored. A negative result saves an empty file.
      const size_t length = n < 0 ? 0 : std::strlen(text);
      SaveFile("PDE-SplitPD-%08x-Meta.txt", m->frameCount, text, length);
    }
    --splitPdDumpCount;
  }
  SplitPDSendToPDAF();
}

// Posts both maps together with the frame's metadata, followed by 40 zero bytes. Without a
// connected output or a disparity buffer it returns silently.
void CPDEProc::SplitPDSendToPDAF() {
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SPLIT_PD];
  const sInputRefs& in = inputRefs[CPDE_USECASE_SPLIT_PD];
  if (Output(out.outIndexPdaf) == nullptr || out.pool7 == nullptr) {
    return;
  }
  CBuffer* list[3] = {out.pool7, out.pool8, in.count > 1 ? in.buffers[1] : nullptr};
  const uint8_t extra[40] = {};
  if (Deliver(out.outIndexPdaf, vrm::vrmMsg::Buffers(list, extra, sizeof extra), vrm::kNoWait) !=
      0) {
    const sMetaData* m = splitPdMeta;
    const uint64_t now = IspTimeCodeGet();
    const uint64_t at = m != nullptr ? m->timestamp : 0;
    const uint32_t frequency = IspTimestampFrequency();
    // Age of the frame in milliseconds, for the log only: 48000 ticks at 24000000 per second give
    // 2.0. A frequency of 0 yields 0 instead of a division by zero.
    const float ms = frequency == 0
                         ? 0.0f
                         : static_cast<float>(now - at) / static_cast<float>(frequency) * 1000.0f;
    VRM_ERROR_AT(DbgLevel(), "PDE2PDAF full, ic %llx now %llx %.3fms!\n",
                 static_cast<unsigned long long>(at), static_cast<unsigned long long>(now),
                 static_cast<double>(ms));
  }
}

}  // namespace irisk
