// The rear portrait path's debug files: the input images, the pair's text, the outputs, the
// scratch buffers of the diagonal passes and the calibration, each when the host's dump mask asks
// for it and the frame count falls on the dump period. Files go to the host by name.

#include <cstdio>
#include <cstring>

#include "irisk/bases/CDebugUtility.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/rear_portrait_shared.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

using namespace rear_portrait;

namespace {

constexpr size_t kDepthFactorA = 348;
constexpr size_t kDepthFactorB = 356;

uint64_t LengthOf(vrm::CBuffer* b) { return HasData(b) ? b->Size(0) : 0; }

const void* DataOf(vrm::CBuffer* b) { return HasData(b) ? b->Data<uint8_t>(0) : nullptr; }

bool Marked(const sMetaData* m) {
  return m != nullptr && (m->flash.mainFlashFrame != 0 || m->skipMarkerA != 0 ||
                          m->skipMarkerB != 0 || m->eventMark != 0);
}

}  // namespace

bool CPDEProc::SDoFDumpDue(bool input) const {
  const uint32_t period = input ? inputDumpPeriod : dumpPeriod;
  return dumpMask != 0 && (period == 0 ? sdofFrameCount == 0 : sdofFrameCount % period == 0);
}

void CPDEProc::SDoFDump(uint32_t bit, bool input, const char* format, const void* data,
                        uint64_t length) const {
  CDebugUtility* files = CDebugUtility::instance;
  if ((dumpMask & (1u << bit)) == 0 || !SDoFDumpDue(input) || files == nullptr || data == nullptr ||
      currMeta == nullptr) {
    return;
  }
  char name[256];
  std::snprintf(name, sizeof name, format, FrameNumberOf(currMeta));
  files->saveDataFile(name, sizeof name, data, static_cast<uint32_t>(length));
}

void CPDEProc::SDoFDumpInput(uint32_t bit, const char* format) {
  CBuffer* image = inputRefs[CPDE_USECASE_SDOF].buffers[0];
  SDoFDump(bit, true, format, DataOf(image), LengthOf(image));
}

void CPDEProc::SDoFDumpPairText(const sMetaData* wide, const sMetaData* tele) {
  CDebugUtility* files = CDebugUtility::instance;
  const bool due = SDoFDumpDue(false) || (dumpOnEvent != 0 && Marked(currMeta));
  if ((dumpMask & (1u << 2)) == 0 || !due || files == nullptr || wide == nullptr ||
      tele == nullptr) {
    return;
  }
  const int n = std::snprintf(
      sdofText, sizeof sdofText,
      "TS=%llu,%llu CID=%d PPX=%f PPY=%f EFL=%f CROP=%d,%d,%d,%d FOCUS=%d,%d, SyncTagWide=%d, "
      "SyncTagTele=%d\n",
      static_cast<unsigned long long>(wide->timestamp),
      static_cast<unsigned long long>(tele->timestamp), static_cast<int>(gmsConfigId), gmsTotalPpx,
      gmsTotalOffset, gmsTotalScale, wide->crop[0], wide->crop[1], wide->crop[2], wide->crop[3],
      static_cast<int>(wide->focusMovingWord), static_cast<int>(tele->focusMovingWord),
      static_cast<int>(FrameNumberOf(wide)), static_cast<int>(FrameNumberOf(tele)));
  char name[256];
  std::snprintf(name, sizeof name, "PDE-SDOF-%08x-Meta.txt", FrameNumberOf(currMeta));
  files->saveDataFile(name, sizeof name, sdofText,
                      n > 0 ? static_cast<uint32_t>(std::strlen(sdofText)) : 0);
}

void CPDEProc::SDoFDumpResults() {
  const sOutputRefs& out = outputRefs[CPDE_USECASE_SDOF];
  SDoFDump(3, false, "PDE-SDOF-%08x-NormDX.raw", DataOf(out.pool3), LengthOf(out.pool3));
  SDoFDump(5, false, "PDE-SDOF-%08x-DX.raw", DataOf(out.pool0), LengthOf(out.pool0));
  SDoFDump(6, false, "PDE-SDOF-%08x-DY.raw", DataOf(out.pool1), LengthOf(out.pool1));
  // The matched points, no more than their buffer holds.
  const uint64_t points = gmsPointCount * 8 + 64;
  SDoFDump(4, false, "PDE-SDOF-%08x-GMC.raw", DataOf(extraHeld),
           points < LengthOf(extraHeld) ? points : LengthOf(extraHeld));
  SDoFDump(11, false, "PDE-SDOF-%08x-PCECalib.raw", ownCalib, sizeof(sCIspCmdChDrusaCalibration));
  SDoFDump(14, false, "PDE-SDOF-%08x-ShiftParams.raw", pdeDrv->GetShiftParams(), 28);
}

void CPDEProc::SDoFDumpScratch(uint32_t bit, const char* format, unsigned scratch,
                               uint64_t length) {
  unsigned capacity = 0;
  const uint8_t* memory = SDoFScratch(scratch, &capacity);
  SDoFDump(bit, false, format, memory, length < capacity ? length : capacity);
}

void CPDEProc::SDoFDumpGmsText(const sMetaData* wide, const sMetaData* superwide) {
  CDebugUtility* files = CDebugUtility::instance;
  if ((dumpMask & (1u << 17)) == 0 || !SDoFDumpDue(false) || files == nullptr || wide == nullptr ||
      superwide == nullptr) {
    return;
  }
  double a = 0;
  double b = 0;
  if (currHostDepthSection != nullptr) {
    std::memcpy(&a, currHostDepthSection + kDepthFactorA, sizeof a);
    std::memcpy(&b, currHostDepthSection + kDepthFactorB, sizeof b);
  }
  int16_t shift = 0;
  std::memcpy(&shift, pdeDrv->GetShiftParams(), sizeof shift);
  const int n = std::snprintf(
      sdofText, sizeof sdofText,
      "SW-CROP=%d,%d,%d,%d, W-CROP=%d,%d,%d,%d WideFOCUS=%d, RefOffsetX %d A(offset)=%f, "
      "B(multiplier)=%f\n",
      superwide->crop[0], superwide->crop[1], superwide->crop[2], superwide->crop[3], wide->crop[0],
      wide->crop[1], wide->crop[2], wide->crop[3], static_cast<int>(wide->focusMovingWord),
      static_cast<int>(shift), a, b);
  char name[256];
  std::snprintf(name, sizeof name, "PDE-SDOF-%08x-GMS.txt", FrameNumberOf(currMeta));
  files->saveDataFile(name, sizeof name, sdofText,
                      n > 0 ? static_cast<uint32_t>(std::strlen(sdofText)) : 0);
}

}  // namespace irisk
