/*
 * Steps the high-power microphone path up and down: the Vomb node, the microphone node, the audio
 * shim's power, the two receive FIFOs and the route register. init() checks the links and fills
 * the FIFO settings, ready() leaves the shim configured but unpowered, and _performStateChange()
 * then does the work of one state at a time. Going up, the Vomb comes first and the route last;
 * going down, the order is reversed, so the Vomb's registers are written only between its own two
 * steps.
 */
#include "lumo/audio/platform/hp_mics.h"

#include "lumo/audio/platform/audio_devices.h"

namespace lumo {

using namespace AudioNodeStates;

namespace {

constexpr uint32_t kRouteBase = 0xF01000;
// 608 is 0x260, so the first word is at 0xF00A60 and FIFO 1's, 8 bytes on, at 0xF00A68.
constexpr uint32_t kVombFifoWords = 0xF00800 + 608;

void VombWrite(uint32_t offset, uint32_t value) {
  audio_devices::gDev_LUMO_VOMB.registers().Write(base::Register32{offset}, value);
}

}  // namespace

// The pointers are borrowed, so what they point to must outlive the manager.
HPMicsManager::HPMicsManager(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                             const NodeVector& nodes, OrvakLumoAudioNode* vomb,
                             OrvakLumoAudioNode* pdm, const HPMicsRouteInfo* route,
                             HPMicsFifoConfig* fifos, OrvakLumoAudioDMAComponentShim* shim)
    : OrvakLumoAudioChain(identifier, table, nodes),
      mVomb(vomb),
      mPdm(pdm),
      mRouteInfo(route),
      mFifoCfg(fifos),
      mShimDriver(shim) {}

KalpStatus HPMicsManager::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_CHECK(mRouteInfo != nullptr && mPdm != nullptr && mVomb != nullptr, KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK(mRouteInfo->rxFifoId != HPMicsRouteInfo::kInvalid, KALP_ST_BAD_ARGUMENT);
  // A route with no channels needs no FIFOs: it is logged and accepted, and the FIFO methods below
  // then do nothing.
  if (mRouteInfo->rxChannels != 0) {
    AUDIO_CHECK(mFifoCfg != nullptr, KALP_ST_BAD_ARGUMENT);
    AUDIO_CHECK(mFifoCfg->rxFifoDrv != nullptr, KALP_ST_BAD_ARGUMENT);
    AUDIO_CHECK(mFifoCfg->rxFifoCfg != nullptr, KALP_ST_BAD_ARGUMENT);
    AUDIO_CHECK(mFifoCfg->rxVombFifoDrv != nullptr, KALP_ST_BAD_ARGUMENT);
    AUDIO_CHECK(mFifoCfg->rxVombFifoCfg != nullptr, KALP_ST_BAD_ARGUMENT);
    AUDIO_TRY_TEXT(OrvakLumoAudioPMGR::enable(AUD_PMGR_DEVICE_VOMB_LUMO_CLK, true),
                   "PMGR::enable(AUD_PMGR_DEVICE_VOMB_LUMO_CLK, true)");
    *mFifoCfg->rxFifoCfg = {static_cast<uint8_t>(mRouteInfo->sampleFormat),
                            static_cast<uint8_t>(mRouteInfo->rxFifoId)};
    // One id serves both ends: the DMA FIFO and the Vomb FIFO share the number.
    mFifoCfg->rxVombFifoCfg->fifoId = mRouteInfo->rxFifoId;
  } else {
    AUDIO_LOG("cond \"%s\" fail", "!(mRouteInfo->rxChannels == 0)");
  }
  return OrvakLumoAudioChain::init(provider, runLoop);
}

// The shim is powered just long enough to be configured and idled; shimPower() turns it on again
// when the chain warms up.
KalpStatus HPMicsManager::ready(RunLoop*) {
  AUDIO_TRY_TEXT(OrvakLumoAudioPMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, true),
                 "PMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, true)");
  AUDIO_TRY_TEXT(mShimDriver->configure(nullptr), "mShimDriver.configure(&mShimConfig)");
  AUDIO_TRY_TEXT(mShimDriver->idle(), "mShimDriver.idle()");
  AUDIO_TRY_TEXT(OrvakLumoAudioPMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, false),
                 "PMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, false)");
  return KALP_ST_OK;
}

// The caller touches hardware right after this, so a node that would finish later counts as a
// failure.
KalpStatus HPMicsManager::step(OrvakLumoAudioNode* node, uint32_t state) {
  bool pending = false;
  AUDIO_TRY(node->requestStateChange(getIdentifier(), state, pending));
  AUDIO_CHECK_TEXT(!(pending), "!(outPending)", KALP_ST_BAD_STATE);
  return KALP_ST_OK;
}

// The driver is enabled only once its power is on, and disabled before the power goes.
KalpStatus HPMicsManager::shimPower(bool on) {
  if (on) {
    AUDIO_TRY_TEXT(OrvakLumoAudioPMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, true),
                   "PMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, true)");
    AUDIO_TRY(mShimDriver->enable(true));
  } else {
    AUDIO_TRY(mShimDriver->enable(false));
    AUDIO_TRY_TEXT(OrvakLumoAudioPMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, false),
                   "PMGR::enable(AUD_PMGR_DEVICE_AUDIO_SHIM, false)");
  }
  return KALP_ST_OK;
}

// Routes are 8 bytes apart: index 0 is 0xF01000, index 1 would be 0xF01008.
void HPMicsManager::writeRoute(uint32_t value) {
  VombWrite(kRouteBase + 8 * mRouteInfo->routeIndex, value);
}

// Expects neighbouring states: the shim, FIFO and route work hangs on exact matches of `next`, so
// a jump over kStatePreWarm1 would miss it. A `next` equal to the current state takes the downward
// branch.
KalpStatus HPMicsManager::_performStateChange(uint32_t next, bool& pending) {
  pending = false;
  const int current = Ordinal(chainState());
  AUDIO_CHECK_TEXT(current >= 0, "_isSteppingUp(inNewState, fSteppingUp)", KALP_ST_ERROR);
  if (Ordinal(next) > current) {
    AUDIO_TRY(step(mVomb, next));
    if (next == kStatePreWarm1) {
      AUDIO_TRY(shimPower(true));
    }
    AUDIO_TRY(step(mPdm, next));
    if (next == kStatePreWarm1) {
      // The DMA side is configured before the Vomb's FIFO is enabled, so the receiver is set up
      // before its source.
      AUDIO_TRY(_configureDMAFIFO());
      AUDIO_TRY(_configureVOMBFIFO(true));
    }
    if (next == kPowered) {
      // Opened last, when both nodes have reached kPowered.
      writeRoute(mRouteInfo->routeValue);
    }
  } else {
    if (next == kStatePreWarm1) {
      // Closing the route first cuts the flow before the FIFOs are stopped and emptied.
      writeRoute(0);
      AUDIO_TRY(_configureVOMBFIFO(false));
    }
    AUDIO_TRY(step(mPdm, next));
    if (next == kStatePreWarm0) {
      AUDIO_TRY(shimPower(false));
    }
    AUDIO_TRY(step(mVomb, next));
  }
  AUDIO_TRY_TEXT(_performStateChangeComplete(next), "_performStateChangeComplete(inNewState)");
  return KALP_ST_OK;
}

KalpStatus HPMicsManager::_configureDMAFIFO() {
  AUDIO_ASSERT_TEXT(mRouteInfo->rxFifoId != HPMicsRouteInfo::kInvalid,
                    "mRouteInfo->rxFifoId != kInvalid", KALP_ST_BAD_ARGUMENT);
  if (mFifoCfg == nullptr || mRouteInfo->rxChannels == 0) {
    return KALP_ST_OK;
  }
  AUDIO_TRY_TEXT((mFifoCfg->rxFifoDrv)->configure(mFifoCfg->rxFifoCfg),
                 "(mFifoCfg->rxFifoDrv)->configure(mFifoCfg->rxFifoCfg)");
  return KALP_ST_OK;
}

KalpStatus HPMicsManager::_configureVOMBFIFO(bool enable) {
  AUDIO_ASSERT_TEXT(mRouteInfo->rxFifoId != HPMicsRouteInfo::kInvalid,
                    "mRouteInfo->rxFifoId != kInvalid", KALP_ST_BAD_ARGUMENT);
  if (mFifoCfg == nullptr || mRouteInfo->rxChannels == 0) {
    return KALP_ST_OK;
  }
  if (enable) {
    AUDIO_TRY_TEXT((mFifoCfg->rxVombFifoDrv)->configure(mFifoCfg->rxVombFifoCfg),
                   "(mFifoCfg->rxVombFifoDrv)->configure(mFifoCfg->rxVombFifoCfg)");
    AUDIO_TRY_TEXT((mFifoCfg->rxVombFifoDrv)->enable(true),
                   "(mFifoCfg->rxVombFifoDrv)->enable(true)");
    return KALP_ST_OK;
  }
  // The Vomb's FIFO stops before the DMA FIFO is flushed; the other way round, new samples could
  // follow the flush.
  AUDIO_TRY_TEXT((mFifoCfg->rxVombFifoDrv)->enable(false),
                 "(mFifoCfg->rxVombFifoDrv)->enable(false)");
  AUDIO_TRY_TEXT((mFifoCfg->rxFifoDrv)->flush(), "(mFifoCfg->rxFifoDrv)->flush()");
  VombWrite(kVombFifoWords + 8 * mRouteInfo->rxFifoId, 0);
  return KALP_ST_OK;
}

}  // namespace lumo
