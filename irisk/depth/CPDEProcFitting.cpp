// The projector calibration fitting on the host: a frame's point list, shift maps, face and
// configuration go to the host's fitting procedure, which answers with a corrected calibration
// and a status. Some failures with a face in view start a scan of trial projector rotations, one
// a frame, on the same captured frame. The per-frame colour correction of the depth camera's focal
// length is here too.

#include <cmath>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/pde_proc_shared.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/IOProcessor.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace pde_proc;

namespace {

constexpr uint32_t kFitProcedure = 13;
constexpr uint32_t kFitVersion = 4;
constexpr float kNoFitTemperature = 99999.0f;
constexpr uint32_t kMaxPoints = 8000;
constexpr uint32_t kFewPoints = 701;  // below this the maps go to the host as well
constexpr uint32_t kScanSteps = 15;
constexpr uint32_t kRetries = 3;
constexpr uint32_t kFaceWaitFrames = 30;
constexpr double kColourSlopeDefault = 0.000154;
// How long the host is given for one fitting; it takes some hundred milliseconds.
constexpr int kFitAnswerTicks = 2000;

/// The trial rotations of the scan: about x, then about z, in radians.
constexpr double kScan[kScanSteps][2] = {
    {0, 0},         {-0.016, 0},      {0.016, 0},       {-0.008, 0},     {0.008, 0},
    {0, -0.015},    {0, 0.015},       {-0.016, -0.015}, {-0.016, 0.015}, {0.016, -0.015},
    {0.016, 0.015}, {-0.008, -0.015}, {-0.008, 0.015},  {0.008, -0.015}, {0.008, 0.015},
};

/// Where the completion finds its filter and which request it answers: the request's user bytes.
struct sFitUser {
  CPDEProc* filter;
  uint32_t sequence;
};
static_assert(sizeof(sFitUser) <= sizeof(_sRPCUserRequestCmd::user));

uint32_t HostAddress(const void* pointer) {
  return static_cast<uint32_t>(vrm::iopAddrFixup(base::ToAddress(pointer), vrm::kIOPToPeer));
}

bool IsScanCode(double status) {
  for (const double code : {-1.0, -2.0, -3.0, -4.0, -5.0, -6.0, -11.0, -12.0}) {
    if (status == code) {
      return true;
    }
  }
  return false;
}

}  // namespace

void DrusaGMCRPCDone(_sRPCUserRequestCmd* request, uint32_t status) {
  sFitUser user;
  std::memcpy(&user, request->user, sizeof user);
  if (user.filter == nullptr) {
    return;
  }
  CPDEProc& f = *user.filter;
  f.remoteStatus = status;
  f.fitAnswered = user.sequence;
  vrm::os::SemaphoreSignal(f.gmcDoneSem);
}

bool CPDEProc::DrusaGMCRunPossible() const {
  return (currRegsType == kRegsProjectorScaled || currRegsType == kRegsProjectorNarrow ||
          currRegsType == kRegsPortraitScaled || currRegsType == kRegsCropFitUnpredicted) &&
         fitInFlight == 0;
}

void CPDEProc::DrusaGMCMarkStatus(uint32_t kind, double status) {
  if (kind < 2) {
    std::memcpy(fitResults[kind] + offsetof(sPDECalibFitResult, controllerStatus), &status,
                sizeof status);
  }
  // While the host holds the record, it is the host's to write.
  if (fitRequest != nullptr && fitInFlight == 0) {
    fitRequest->result.controllerStatus = status;
  }
}

void CPDEProc::DrusaGMCRun(eCPDEUseCase u) {
  const uint64_t start = IspTimeCodeGet();
  const sOutputRefs& out = outputRefs[u];
  const sMetaData* m = currMeta;
  CRPCClient* client = CRPCClient::instance;
  if (!DrusaGMCRunPossible() || fitRequest == nullptr || frameCalib == nullptr ||
      workPoints == nullptr || client == nullptr) {
    DrusaGMCMarkStatus(gmcMode == 4 ? 1 : 0, kPDEFitCannotStart);
    if (gmcMode != 3) {
      gmcMode = 0;
    }
    DrusaGMCPostDone(u);
    return;
  }
  _sRPCUserRequestCmd request{};
  sPDECalibFitRequest& r = *fitRequest;
  uint32_t flags = 0;
  if (gmcMode == 0 || gmcMode == 3) {
    fitKind = 0;
    r.runKind = 0;
    r.scanStep = scanStep;
    flags = fitOptionsA & 2;
    lastFitTemperature = m != nullptr ? m->projectorTemperature : kNoFitTemperature;
  } else if (gmcMode == 4) {
    fitKind = 1;
    r.runKind = 1;
    r.scanStep = 0;
    flags = fitOptionsB & 2;
    if (currHostDepthSection != nullptr) {
      const auto word = static_cast<uint16_t>(currRegsType + cfgVariant * 1000);
      std::memcpy(currHostDepthSection + offsetof(sPDEDrusaMetaSection, regsType), &word,
                  sizeof word);
    }
  } else {
    fitKind = r.runKind;
  }
  request.procedure = kFitProcedure;
  if (gmcMode != 3 && scanActive == 0) {
    DrusaGetLastFace(&lastFace, m != nullptr && m->colourReading != 0);
  }

  uint32_t n = pdeDrv->GetWMADataCounter(kWma5);
  n = n < kMaxPoints ? n : kMaxPoints;
  if (uint8_t* host = out.pool2 != nullptr && out.pool2->PlaneCount() != 0
                          ? out.pool2->Data<uint8_t>(0)
                          : nullptr;
      host != nullptr) {
    // Only the points that the host's buffer holds are copied.
    const uint64_t room = out.pool2->Size(0);
    const uint64_t fit = room > kGMSPointsHeaderBytes ? (room - kGMSPointsHeaderBytes) / 8 : 0;
    n = n < fit ? n : static_cast<uint32_t>(fit);
    const uint32_t length = 8 * n + kGMSPointsHeaderBytes;
    vrm::InvalidateDataCacheRange(host, room < length ? room : length);
    std::memcpy(workPoints, host, room < length ? room : length);
    const auto count = static_cast<uint16_t>(n);
    std::memcpy(workPoints, &count, sizeof count);
  } else {
    const auto count = static_cast<uint16_t>(n);
    std::memcpy(workPoints, &count, sizeof count);
  }
  const uint32_t pointBytes = 8 * n + kGMSPointsHeaderBytes;
  vrm::WriteBackDataCacheRange(workPoints, pointBytes);

  r.version = kFitVersion;
  r.subMode = selectedSubMode;
  const bool faceOk = lastFace.valid != 0 && lastFace.fromColourCamera == 0;
  r.faceValid = faceOk ? 1 : 0;
  if (faceOk) {
    r.faceX = lastFace.x;
    r.faceY = lastFace.y;
    r.faceWidth = lastFace.width;
    r.faceHeight = lastFace.height;
  }
  r.depthConfig = pdeDrv->DepthConfig();
  std::memcpy(r.shiftParams, pdeDrv->GetShiftParams(), sizeof r.shiftParams);
  // The host fits the record that this frame was built from; what it answers belongs to that one.
  std::memcpy(sharedBlock, frameCalib, sizeof *frameCalib);
  fitCalib = frameCalib;
  vrm::WriteBackDataCacheRange(sharedBlock, sizeof *frameCalib + sizeof r);

  request.buffers[0] = {HostAddress(workPoints), pointBytes, 1};
  request.buffers[1] = {HostAddress(sharedBlock), sizeof(sCIspCmdChDrusaCalibration), flags};
  request.buffers[2] = {HostAddress(fitRequest), sizeof r, 1};
  request.bufferCount = 3;
  if (n < kFewPoints && workMaps[0] != nullptr && workMaps[1] != nullptr &&
      workFittingMap != nullptr) {
    CBuffer* hosts[2] = {out.pool0, out.pool1};
    for (unsigned k = 0; k < 2; ++k) {
      CBuffer* b = hosts[k];
      if (b != nullptr && b->PlaneCount() != 0) {
        const uint64_t length = b->Size(0) < kMapBytes ? b->Size(0) : kMapBytes;
        vrm::InvalidateDataCacheRange(b->Data<uint8_t>(0), b->Size(0));
        std::memcpy(workMaps[k], b->Data<uint8_t>(0), length);
      }
    }
    vrm::WriteBackDataCacheRange(workMaps[0], kMapBytes);
    vrm::WriteBackDataCacheRange(workMaps[1], kMapBytes);
    vrm::WriteBackDataCacheRange(workFittingMap, kFittingBytes);
    request.buffers[3] = {HostAddress(workMaps[0]), kMapBytes, 1};
    request.buffers[4] = {HostAddress(workMaps[1]), kMapBytes, 1};
    request.buffers[5] = {HostAddress(workFittingMap), kFittingBytes, 1};
    request.bufferCount = 6;
  }
  request.asynchronous = 1;
  request.completion = &DrusaGMCRPCDone;
  const sFitUser user{this, ++fitSequence};
  std::memcpy(request.user, &user, sizeof user);
  fitInFlight = 1;
  fitTimedOut = 0;
  fitRequestTime = IspTimeCodeGet();
  if (fitTimer != 0) {
    vrm::os::TimerStart(fitTimer, kFitAnswerTicks, 0, gmcDoneSem);
  }
  client->SendUserRequest(request);
  if (gmcMode != 3) {
    gmcMode = 100;
  }
  if (DbgLevel() >= kLogLevel) {
    const uint32_t frequency = IspTimestampFrequency();
    const float us = frequency == 0 ? 0.0f
                                    : static_cast<float>(IspTimeCodeGet() - start) /
                                          static_cast<float>(frequency) * 1000000.0f;
    vrm::CLogger::Log(
        "GMC RPC v%d Sent! Face=%d(V:%d,C:%d, x:%d, y:%d, w:%d, h:%d) Temp=%f (%d uSec), T:%d\n",
        static_cast<int>(kFitVersion), static_cast<int>(lastFace.valid),
        static_cast<int>(r.faceValid), static_cast<int>(lastFace.fromColourCamera),
        static_cast<int>(lastFace.x), static_cast<int>(lastFace.y),
        static_cast<int>(lastFace.width), static_cast<int>(lastFace.height),
        static_cast<double>(lastFitTemperature), static_cast<int>(us), static_cast<int>(fitKind));
  }
}

bool CPDEProc::DrusaGMCTakeResult() {
  const bool answered = fitInFlight != 0 && fitAnswered == fitSequence;
  if (fitTimedOut != 0) {
    // The answer of a request already given up: the host has let go of the shared block.
    if (answered) {
      fitInFlight = 0;
      fitTimedOut = 0;
    }
    return false;
  }
  if (answered) {
    if (fitTimer != 0) {
      vrm::os::TimerStop(fitTimer);
    }
    return true;
  }
  // Only the answer and the request's timer signal: unanswered, the time is up. That is a
  // failed call; the host may still write the shared block, so no run starts until its answer.
  if (fitInFlight != 0) {
    VRM_ERROR_AT(DbgLevel(), "GMC RPC not answered within %d ms\n", kFitAnswerTicks);
    remoteStatus = CRPCClient::kNotAnswered;
    fitTimedOut = 1;
    return true;
  }
  return false;
}

void CPDEProc::DrusaGMCProcessResults(eCPDEUseCase u) {
  const uint32_t kind = fitKind;
  // A request given up stays marked until its answer comes: the host still holds the block.
  fitInFlight = fitTimedOut;
  double status = 0;
  if (fitRequest != nullptr) {
    vrm::InvalidateDataCacheRange(fitRequest, sizeof *fitRequest);
    vrm::InvalidateDataCacheRange(sharedBlock, sizeof(sCIspCmdChDrusaCalibration));
    status = fitRequest->result.controllerStatus;
  }
  if (DbgLevel() >= kLogLevel) {
    const uint32_t frequency = IspTimestampFrequency();
    const float us = frequency == 0 ? 0.0f
                                    : static_cast<float>(GetTimePassed(fitRequestTime)) /
                                          static_cast<float>(frequency) * 1000000.0f;
    vrm::CLogger::Log("Got GMC Results: RPCStatus=%d controllerStatus=%f (%d uSec)! T:%d UC:%u\n",
                      static_cast<int>(remoteStatus), status, static_cast<int>(us),
                      static_cast<int>(kind), static_cast<unsigned>(u));
  }
  if (remoteStatus == 0 && fitRequest != nullptr) {
    if (kind == 0) {
      DrusaGMCProcessResultsIrProjector();
    } else {
      std::memcpy(fitResults[1], &fitRequest->result, sizeof fitResults[1]);
      if (status == 0.0) {
        scanActive = 0;
        if ((fitOptionsB & 2) == 0) {
          DrusaGMCTakeCalibration();
        }
        fitHostStatus = 2;
        gmcMode = 1;
        kind1Outcome = 1;
        currRegsType = kRegsNone;
      } else {
        fitHostStatus = 1;
        gmcMode = 2;
        kind1Outcome = 2;
      }
    }
  } else {
    DrusaGMCMarkStatus(kind, kPDEFitRemoteFailed);
    if (kind == 0) {
      gmcMode = fitRetries <= kRetries ? 0 : 2;
    } else if (kind == 1) {
      gmcMode = fitRetries <= kRetries ? 4 : 2;
    } else {
      gmcMode = 2;
    }
    ++fitRetries;
  }
  if ((fitOptionsA & 1) != 0 && gmcMode != 3) {
    gmcMode = 0;
  }
  if ((fitOptionsB & 1) != 0) {
    gmcMode = 4;
  }
  DrusaGMCPostDone(u);
}

void CPDEProc::DrusaGMCPostDone(eCPDEUseCase u) {
  // Only to an output that a frame of the use case named: after a reset the index names none.
  if (u >= kPDEUseCases ||
      outputRefs[u].outIndexAeir % kPDEOutputsPerChannel != CPDEPROC_OUTPUT_AEIR) {
    return;
  }
  CBuffer* none[1] = {nullptr};
  vrm::vrmMsg done = vrm::vrmMsg::Buffers(none);
  done.header = vrm::sMsgHeader::Make(vrm::eMsgKind::kBuffers, 0, 0x78);
  if (Deliver(outputRefs[u].outIndexAeir, done, vrm::kNoWait) != 0) {
    VRM_ERROR_AT(DbgLevel(), "fitting-done message not posted\n");
  }
}

void CPDEProc::DrusaGMCTakeCalibration() {
  // A fit of a record that the host has since replaced would overwrite the host's new one.
  vrm::os::ResourceLock(calibLock);
  sCIspCmdChDrusaCalibration* c = CalibStillInUse(fitCalib);
  if (c != nullptr) {
    std::memcpy(c, sharedBlock, sizeof *c);
  }
  vrm::os::ResourceUnlock(calibLock);
  if (c == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "fitted calibration not taken: the one it was fitted to is gone\n");
    return;
  }
  pdeDrv->InvalidateCaches();
}

void CPDEProc::DrusaGMCProcessResultsIrProjector() {
  std::memcpy(fitResults[0], &fitRequest->result, sizeof fitResults[0]);
  const double status = fitRequest->result.controllerStatus;
  if (status == 0.0) {
    scanActive = 0;
    if ((fitOptionsA & 2) == 0) {
      DrusaGMCTakeCalibration();
    }
    currRegsType = kRegsNone;
    gmcMode = 1;
    lastFitOutcome = 1;
    if (faceCountdown == 0) {
      fitHostStatus = 1;
    }
    return;
  }
  gmcMode = 2;
  if (!IsScanCode(status) && scanActive == 0) {
    scanActive = 0;
    fitHostStatus = 2;
    lastFitOutcome = 2;
    if (faceCountdown == 0) {
      fitHostStatus = 1;
    }
    return;
  }
  if (lastFace.valid == 0) {
    lastFitOutcome = 2;
    faceCountdown = kFaceWaitFrames;
    return;
  }
  gmcMode = 3;
  scanActive = 1;
  vrm::os::ResourceLock(calibLock);
  if (sCIspCmdChDrusaCalibration* c = CalibStillInUse(fitCalib); c != nullptr) {
    double* rotation = c->relayRotation;
    if (scanStep >= kScanSteps) {
      VRM_ERROR_AT(DbgLevel(), "GMC Scan Mode Failed!\n");
      scanStep = 0;
      gmcMode = 2;
      scanActive = 0;
      std::memcpy(rotation, savedRotation, sizeof savedRotation);
    } else {
      if (scanStep == 0) {
        std::memcpy(savedRotation, rotation, sizeof savedRotation);
      }
      const double b = kScan[scanStep][0];
      const double a = kScan[scanStep][1];
      const double r[9] = {std::cos(a),
                           -std::sin(a) * std::cos(b),
                           std::sin(a) * std::sin(b),
                           std::sin(a),
                           std::cos(a) * std::cos(b),
                           -std::cos(a) * std::sin(b),
                           0,
                           std::sin(b),
                           std::cos(b)};
      std::memcpy(rotation, r, sizeof r);
      ++scanStep;
      if (DbgLevel() >= kLogLevel) {
        vrm::CLogger::Log("GMC Scan Mode %d/%d (rotX=%f rotZ=%f)!\n", static_cast<int>(scanStep),
                          static_cast<int>(kScanSteps), b, a);
      }
    }
    pdeDrv->InvalidateCaches();
  } else {
    // The record that the scan turns was replaced: the scan ends, nothing of it restored into
    // the new one.
    VRM_ERROR_AT(DbgLevel(), "calibration scan ended: its record was replaced\n");
    scanStep = 0;
    gmcMode = 2;
    scanActive = 0;
  }
  vrm::os::ResourceUnlock(calibLock);
  currRegsType = kRegsNone;
  lastFitOutcome = gmcMode;
  lastFitTemperature = kNoFitTemperature;
  if ((gmcMode == 1 || gmcMode == 2) && faceCountdown == 0) {
    fitHostStatus = 1;
  }
}

void CPDEProc::DrusaGMCCheckReRun() {
  const sMetaData* m = currMeta;
  if (currDrusaUseCase != 0 || lastFitTemperature == kNoFitTemperature || m == nullptr) {
    return;
  }
  if (std::fabs(lastFitTemperature - m->projectorTemperature) > 8.0f) {
    gmcMode = 0;
  }
}

void CPDEProc::DrusaGMCColorRun() {
  const sMetaData* m = currMeta;
  if ((fitOptionsA & 4) != 0 || m == nullptr || m->colourReading == 0) {
    return;
  }
  // Into the frame's record, unless the loader has put another in its place since.
  vrm::os::ResourceLock(calibLock);
  if (sCIspCmdChDrusaCalibration* c = CalibStillInUse(frameCalib); c != nullptr) {
    double slope = c->colourSlope;
    if (slope < 0) {
      slope = kColourSlopeDefault;
      c->colourSlope = slope;
    }
    c->blockIR.focalLength = c->colourBase + slope * (m->colourReading - c->colourRef);
  }
  vrm::os::ResourceUnlock(calibLock);
}

}  // namespace irisk
