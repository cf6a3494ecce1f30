/*
 * Fits a correction between the two rear cameras from matched points and keeps it as a damped
 * running total of two shifts and a focal scale. BufferProcessor takes a message's request and
 * point buffers, the board decides how the calibration becomes the camera pair, and the fitting
 * step updates the totals and posts them. The `request` and `points` pointers look into the held
 * buffers and are valid only until ReleaseHeld. The totals live from message to message and return
 * to neutral when the rear channel stops.
 */
#include "irisk/depth/CPCEAlgoProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "irisk/bases/CDebugUtility.h"
#include "irisk/depth/gms_epipolar_fitting.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/records/flow_numbers.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint64_t kStackBytes = 4608;
constexpr uint32_t kSharedTag = 0x4D495343;
constexpr size_t kTextBytes = 400;
constexpr uint64_t kRearChannel = 4;
constexpr double kDamping = 0.6;
constexpr double kShiftLimit = 28;
constexpr uint32_t kDumpCalibration = 1u << 12;
constexpr uint32_t kDumpResults = 1u << 17;

bool IsKq8x(uint32_t board) { return board == kBoardKq8x || board == kBoardKq8xB; }
bool IsWq218(uint32_t board) { return board == kBoardYq746 || board == kBoardWq218; }

double Clamp(double v, double low, double high) { return v < low ? low : (v > high ? high : v); }

/// A camera's radius tables from a calibration block.
void TablesFrom(CamParams& cam, const sDrusaCameraBlock& block) {
  // The byte counts come from the block's arrays, so the camera's own tables, made by
  // AllocCamParams, must be at least that large.
  std::memcpy(cam.idealRadii, block.idealRadius, sizeof block.idealRadius);
  std::memcpy(cam.distortedRadii, block.distortedRadius, sizeof block.distortedRadius);
  cam.numRadii = 256;
  cam.maxRadius = block.distortedRadius[255];
}

/// The working size of a native dimension at scale `k`: rounded, then up to a multiple of 8.
uint32_t WorkingSize(double k, uint32_t native) {
  // With k 0.5 and a native 1001 the product 500.5 rounds to 501, which is 62.6 eighths, so 63 and
  // a size of 504. A negative or NaN product gives 0, and a huge one stops at the largest multiple
  // of 8 in 32 bits, so the cast stays in range.
  const double rounded = std::round(k * native);
  const double eighths = std::ceil((rounded > 0 ? rounded : 0) / 8);
  return eighths >= 536870911.0 ? 0xFFFFFFF8u : static_cast<uint32_t>(eighths) * 8;
}

}  // namespace

CPCEAlgoProcessor::CPCEAlgoProcessor(const char* name, vrm::CObject* parent, int priority,
                                     uint64_t /*channels*/)
    : CMultiFilter(name, parent, priority, 6, 6, 1, 1, 1, 2, 1) {
  Spawn(kStackBytes);
  Setup();
  totalPpx = 0;
  totalPpy = 0;
  totalEfl = 1.0;
  configId = 0;
  // Without shared memory, or when an allocation fails, the pointers stay null. The users test for
  // that: the fit is then skipped and the depth filter still gets its answer.
  if (vrm::CSharedMemory* memory = vrm::CSharedMemory::instance; memory != nullptr) {
    void* pair = memory->Malloc(2 * sizeof(CamParams), kSharedTag, nullptr, nullptr,
                                vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__);
    if (pair != nullptr) {
      cameraPair = static_cast<CamParams*>(pair);
      for (unsigned k = 0; k < 2; ++k) {
        // Malloc gives raw memory, so the objects are constructed in place before their radius
        // tables are allocated; the destructor undoes this in reverse.
        new (&cameraPair[k]) CamParams;
        AllocCamParams(cameraPair[k]);
      }
    }
    resultText =
        static_cast<char*>(memory->Malloc(kTextBytes, kSharedTag, nullptr, nullptr,
                                          vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
  }
}

CPCEAlgoProcessor::~CPCEAlgoProcessor() {
  // The task comes to its end first, because BufferProcessor uses the buffers, the camera pair and
  // the text that are given back below.
  CmdTaskDie();
  for (vrm::CBuffer*& b : held) {
    if (b != nullptr) {
      b->Release();
      b = nullptr;
    }
  }
  if (vrm::CSharedMemory* memory = vrm::CSharedMemory::instance; memory != nullptr) {
    if (cameraPair != nullptr) {
      for (unsigned k = 0; k < 2; ++k) {
        FreeCamParams(cameraPair[k]);
        cameraPair[k].~CamParams();
      }
      memory->Free(cameraPair);
      cameraPair = nullptr;
    }
    memory->Free(resultText);
    resultText = nullptr;
  }
}

int CPCEAlgoProcessor::CmdPropertyWrite(uint32_t /*property*/, uint32_t /*value*/) { return 0; }

int CPCEAlgoProcessor::CmdPropertyRead(uint32_t /*property*/, uint32_t* /*value*/) { return 0; }

int CPCEAlgoProcessor::CmdProcessor(uint64_t /*type*/, uint64_t /*length*/, uint64_t /*room*/,
                                    void* /*arguments*/) {
  return 0;
}

// May be called twice for one message: released slots are nulled and the count zeroed, so the
// second call does nothing. The fitting step and BufferProcessor both rely on this.
void CPCEAlgoProcessor::ReleaseHeld() {
  for (uint32_t i = 0; i < heldCount && i < 2; ++i) {
    if (held[i] != nullptr) {
      held[i]->Release();
      held[i] = nullptr;
    }
  }
  heldCount = 0;
}

// A stop of the rear channel drops the correction: shifts 0, scale 1 and configuration 0, so the
// next start does not inherit the old fit.
void CPCEAlgoProcessor::ChannelStopped(uint64_t channel) {
  if (channel != kRearChannel) {
    return;
  }
  ReleaseHeld();
  totalPpx = 0;
  totalPpy = 0;
  totalEfl = 1.0;
  configId = 0;
}

void CPCEAlgoProcessor::BufferProcessor(uint64_t /*channel*/, uint64_t count,
                                        vrm::CBuffer** buffers, uint64_t /*length*/,
                                        void* /*payload*/) {
  heldCount = static_cast<uint32_t>(count < 2 ? count : 2);
  held[0] = count > 0 ? buffers[0] : nullptr;
  held[1] = count > 1 ? buffers[1] : nullptr;
  // Buffers past the two that a request carries are not ours to keep.
  for (uint64_t i = 2; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
  vrm::CBuffer* r = held[0];
  vrm::CBuffer* p = held[1];
  // A request buffer that is missing, has no plane or is smaller than the record counts as no
  // request, so no field is read past its end.
  request = r != nullptr && r->PlaneCount() != 0 && r->Size(0) >= sizeof(sPCEAlgoRequest)
                ? r->Data<sPCEAlgoRequest>(0)
                : nullptr;
  points = nullptr;
  pointCount = 0;
  if (p != nullptr && p->PlaneCount() != 0 && p->Size(0) >= kGMSPointsHeaderBytes) {
    // No more points than the buffer holds.
    const uint64_t room = (p->Size(0) - kGMSPointsHeaderBytes) / sizeof(sCIspGMSPoint);
    uint16_t n = 0;
    std::memcpy(&n, p->Data<uint8_t>(0), sizeof n);
    // A header that claims 500 points in a buffer with room for 300 yields 300.
    pointCount = static_cast<uint16_t>(n < room ? n : room);
    points = reinterpret_cast<const sCIspGMSPoint*>(p->Data<uint8_t>(0) + kGMSPointsHeaderBytes);
  }
  if (request == nullptr) {
    // Without its request there is nothing to fit, but the depth filter still waits for the end.
    VRM_ERROR("GMS loop message of %zu buffers without its request\n", static_cast<size_t>(count));
    // Frame 0 goes out here because the frame number would have come from the request.
    PostResult(kOutputDepth, 0);
  } else {
    CPCEAlgoRunGMSLoop();
  }
  // After a fit the buffers are already gone and this does nothing; it matters on the path without
  // a request.
  ReleaseHeld();
  request = nullptr;
  points = nullptr;
}

void CPCEAlgoProcessor::CPCEAlgoRunGMSLoop() {
  const uint32_t board = BoardIdentityGet().board;
  if (IsKq8x(board)) {
    CPCEAlgoCalcRearCamCalib();
  } else if (IsWq218(board)) {
    CPCEAlgoCalcRearCamCalibWq218();
  }
  if ((request->dumpFlags & kDumpCalibration) != 0 && cameraPair != nullptr) {
    if (CDebugUtility* files = CDebugUtility::instance; files != nullptr) {
      char name[64];
      std::snprintf(name, sizeof name, "PDE-SDOF-%08x-GMSCalib.raw", request->frameNumber);
      files->saveDataFile(name, sizeof name, cameraPair, 2 * sizeof(CamParams));
    }
  }
  CPCEAlgoGMSLoopEpipolarConstraintFitting();
}

void CPCEAlgoProcessor::CPCEAlgoCalcRearCamCalib() {
  if (cameraPair == nullptr) {
    return;
  }
  const sCIspCmdChDrusaCalibration& c = request->calibration;
  const uint32_t w0 = request->rotatedWidth;
  const double s1 = 640.0 / c.irNative.nativeWidth;
  const double s2 = static_cast<double>(w0 & 0xFFFF) / c.irNative.nativeHeight;
  // One scale must serve both axes, so the two ratios are joined by their harmonic mean: 0.5 and
  // 0.25 give 2 * 0.125 / 0.75, about 0.33.
  const double s = 2 * s1 * s2 / (s1 + s2);
  const auto margins = static_cast<uint16_t>(c.marginLeft + c.marginRight);
  CamParams& wide = cameraPair[0];
  CamParams& superwide = cameraPair[1];
  superwide.pixelScale = c.blockC.pixelSize / s;
  superwide.f = c.blockC.focalLength;
  superwide.width = static_cast<uint16_t>(w0 + margins);
  superwide.height = static_cast<uint16_t>(640 + margins);
  // The image is turned by a quarter, so its x runs against the calibration's y and is measured
  // from the far edge: scale 2, width 100 and principalY 90 give 200 - 90 = 110. The calibration's
  // x becomes cy unchanged.
  superwide.cx = superwide.pixelScale * superwide.width - c.blockC.principalY;
  superwide.cy = c.blockC.principalX;
  TablesFrom(superwide, c.blockC);
  superwide.R = kIdentity3;
  wide.pixelScale = c.blockIR.pixelSize / s;
  wide.f = c.blockIR.focalLength;
  wide.width = w0;
  wide.height = 640;
  wide.cx = wide.pixelScale * w0 - c.blockIR.principalY;
  wide.cy = c.blockIR.principalX;
  TablesFrom(wide, c.blockIR);
  // The cameras lie a quarter turn from the calibration's axes.
  const Matrix3 q{{0, -1, 0, 1, 0, 0, 0, 0, 1}};
  Matrix3 rotation;
  std::memcpy(rotation.v, c.irRotation, sizeof rotation.v);
  // A rotation changes axes from both sides, q R qT, while the translation below takes q from the
  // left alone.
  wide.R = Product(Product(q, rotation), Transposed(q));
  Vector3 t;
  std::memcpy(t.v, c.irTranslation, sizeof t.v);
  wide.T = Product(q, t);
  // Sizes go up to a multiple of 16, for example 495 to 496. Since cx was measured from the far
  // edge, it moves by the added columns times the pixel scale; cy does not depend on the height
  // and stays.
  for (CamParams* cam : {&wide, &superwide}) {
    const uint32_t width = (cam->width + 15) / 16 * 16;
    const uint32_t height = (cam->height + 15) / 16 * 16;
    cam->cx += cam->pixelScale * (static_cast<double>(width) - cam->width);
    cam->width = cam->calibWidth = width;
    cam->height = cam->calibHeight = height;
  }
}

// On these boards the calibration's axes are the image's own, so centers, rotation and translation
// go over unturned. The scale is the request's sensorScale; the calibration size stays native
// while the working size is scaled and rounded up to a multiple of 8.
void CPCEAlgoProcessor::CPCEAlgoCalcRearCamCalibWq218() {
  if (cameraPair == nullptr) {
    return;
  }
  const sCIspCmdChDrusaCalibration& c = request->calibration;
  const double k = request->sensorScale;
  CamParams& wide = cameraPair[0];
  CamParams& superwide = cameraPair[1];
  superwide.f = c.blockC.focalLength;
  superwide.cx = c.blockC.principalX;
  superwide.cy = c.blockC.principalY;
  superwide.pixelScale = c.blockC.pixelSize / k;
  TablesFrom(superwide, c.blockC);
  superwide.T = Vector3{};
  superwide.R = kIdentity3;
  superwide.calibWidth = c.cNative.nativeWidth;
  superwide.calibHeight = c.cNative.nativeHeight;
  superwide.width = WorkingSize(k, c.cNative.nativeWidth);
  superwide.height = WorkingSize(k, c.cNative.nativeHeight);
  wide.f = c.blockIR.focalLength;
  wide.cx = c.blockIR.principalX;
  wide.cy = c.blockIR.principalY;
  wide.pixelScale = c.blockIR.pixelSize / k;
  TablesFrom(wide, c.blockIR);
  std::memcpy(wide.T.v, c.irTranslation, sizeof wide.T.v);
  std::memcpy(wide.R.v, c.irRotation, sizeof wide.R.v);
  wide.calibWidth = c.irNative.nativeWidth;
  wide.calibHeight = c.irNative.nativeHeight;
  wide.width = WorkingSize(k, c.irNative.nativeWidth);
  wide.height = WorkingSize(k, c.irNative.nativeHeight);
}

void CPCEAlgoProcessor::CPCEAlgoGMSLoopEpipolarConstraintFitting() {
  // These neutral values stand when the cameras or the points are missing: the fit counts as not
  // valid and the totals stay untouched.
  double scale = 1;
  double shiftX = 0;
  double shiftY = 0;
  bool scaleValid = false;
  bool shiftXValid = false;
  bool shiftYValid = false;
  if (cameraPair != nullptr && points != nullptr) {
    GMSEpipolarConstraintFittingCalcScaleOffset(pointCount, points, cameraPair, &scale, &shiftX,
                                                &shiftY, &scaleValid, &shiftXValid, &shiftYValid,
                                                request->dxOffset);
  }
  const bool valid = scaleValid || shiftXValid || shiftYValid;
  const uint32_t board = BoardIdentityGet().board;
  double ppx = 0;
  double ppy = 0;
  if (IsKq8x(board)) {
    // The fit was made on turned axes, so the shift is turned back: a shift of (3, 5) becomes ppx
    // 5 and ppy -3.
    ppx = shiftY;
    ppy = -shiftX;
  } else if (IsWq218(board)) {
    ppx = shiftX;
    ppy = shiftY;
  }
  const double efl = scale;
  // The request lies in the depth filter's buffer, which is its own again once released below.
  const uint32_t frame = request->frameNumber;
  const uint32_t dumpFlags = request->dumpFlags;
  if (valid) {
    // The number steps on with each valid fit and wraps from 0xFFFF to 1, so 0 keeps meaning that
    // nothing has been fitted since the start or stop.
    configId = static_cast<uint16_t>(configId == 0xFFFF ? 1 : configId + 1);
    // Six tenths of each fit goes into the total, within 28 either way: a total of 25 and a new
    // shift of 10 make 31, held at 28. The focal scale is multiplied instead: a fit of 1.05
    // contributes a factor of 1.03, within about 0.9 to 1.1.
    totalPpx = Clamp(totalPpx + kDamping * ppx, -kShiftLimit, kShiftLimit);
    totalPpy = Clamp(totalPpy + kDamping * ppy, -kShiftLimit, kShiftLimit);
    totalEfl = Clamp(totalEfl * ((efl - 1) * kDamping + 1), static_cast<double>(0.9f),
                     static_cast<double>(1.1f));
    // The capture filter hears of valid fits only, whereas the depth filter gets an answer to each
    // request, valid or not, because it waits for one.
    PostResult(kOutputCapture, frame);
  }
  ReleaseHeld();
  request = nullptr;
  points = nullptr;
  PostResult(kOutputDepth, frame);
  if ((dumpFlags & kDumpResults) != 0 && resultText != nullptr) {
    const int length = std::snprintf(
        resultText, kTextBytes,
        "IsValid %d, CurrPPX=%f CurrPPY=%f CurrEFL=%f CID=%d TotalPPX=%f TotalPPY=%f "
        "TotalEFL=%f\n",
        valid ? 1 : 0, ppx, ppy, efl, static_cast<int>(configId), totalPpx, totalPpy, totalEfl);
    if (CDebugUtility* files = CDebugUtility::instance; files != nullptr && length > 0) {
      char name[64];
      std::snprintf(name, sizeof name, "PDE-SDOF-%08x-GMS-RESULTS.txt", frame);
      // snprintf returns the length the whole text would have had, so a longer text is saved as
      // the 399 characters that fit before the terminator.
      files->saveDataFile(name, sizeof name, resultText,
                          static_cast<uint32_t>(length < static_cast<int>(kTextBytes)
                                                    ? length
                                                    : static_cast<int>(kTextBytes) - 1));
    }
  }
}

// A channel has two outputs, so rear channel 4 posts to the capture filter on 8 and to the depth
// filter on 9. The scale goes out as the inverse of the total, for example 1 / 1.1, about 0.909;
// the clamp keeps the divisor away from zero.
void CPCEAlgoProcessor::PostResult(uint32_t output, uint32_t frame) {
  sPDE_GMSOutputConfig result{};
  result.offsetX = totalPpx;
  result.offsetY = totalPpy;
  result.scale = 1 / totalEfl;
  result.configId = configId;
  result.frameTag = frame;
  result.fitKind = 1;
  // A full pipe is not waited on: the next request brings the totals again.
  Deliver(kRearChannel * 2 + output, vrm::vrmMsg::Data(result), vrm::kNoWait);
}

}  // namespace irisk
