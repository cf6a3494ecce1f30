// The Vomb's power and clock, and this SoC's wrapper around each firmware load.

#include "lumo/audio/platform/vomb_device.h"

namespace lumo {

VOMBManagerDevice::VOMBManagerDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                                     Links links, OrvakLumoAudioFirmwareAsset* firmware,
                                     VombCluster* cluster, VombMapper* mapper, Clock clock)
    : VOMBDevice(identifier, table, links, firmware, cluster, mapper),
      mVOMBClkSrc(clock.source),
      mVOMBClkFreq(clock.frequency) {}

KalpStatus VOMBManagerDevice::init(AudioProvider* provider, RunLoop* runLoop) {
  if (OrvakLumoAudioPMGRClkGenClock::getInstance(&mPMGRClkGenVOMBClk, mVOMBClkRegOffset) !=
      KALP_ST_OK) {
    AUDIO_LOG("cond \"%s\" fail, %s() ln %d, stat %#x", "clockFound", __func__, __LINE__,
              static_cast<unsigned>(KALP_ST_BAD_ARGUMENT));
    AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x",
              "PMGRClkGenClock::getInstance(&mPMGRClkGenVOMBClk, mVOMBClkRegOffset)", __func__,
              __LINE__, static_cast<unsigned>(KALP_ST_BAD_ARGUMENT));
    return KALP_ST_BAD_ARGUMENT;
  }
  AUDIO_TRY_TEXT(OrvakLumoAudioPMGR::getInstance(&mPMGRVOMB, AUD_PMGR_DEVICE_VOMB),
                 "PMGR::getInstance(&mPMGRVOMB, AUD_PMGR_DEVICE_VOMB)");
  return VOMBDevice::init(provider, runLoop);
}

KalpStatus VOMBManagerDevice::_enableVOMBPS(bool on) {
  if (on) {
    AUDIO_TRY_TEXT(mPMGRVOMB->enable(true), "mPMGRVOMB->enable(true)");
    return KALP_ST_OK;
  }
  AUDIO_TRY_TEXT(mPMGRVOMB->reset(true), "mPMGRVOMB->reset(true)");
  AUDIO_TRY_TEXT(mPMGRVOMB->reset(false), "mPMGRVOMB->reset(false)");
  AUDIO_TRY_TEXT(mPMGRVOMB->enable(false), "mPMGRVOMB->enable(false)");
  return KALP_ST_OK;
}

// A clock that will not follow is only noted: the Vomb's own firmware works around it.
KalpStatus VOMBManagerDevice::_enableVOMBClock(bool on) {
  if (mPMGRClkGenVOMBClk == nullptr) {
    AUDIO_LOG("ptr \"%s\" is null, cant cont, %s(), ln %d, stat %#x", "mPMGRClkGenVOMBClk",
              __func__, __LINE__, static_cast<unsigned>(KALP_ST_BAD_STATE));
    return KALP_ST_OK;
  }
  if (on) {
    if (const KalpStatus status = mPMGRClkGenVOMBClk->setSource(mVOMBClkSrc, mVOMBClkFreq);
        status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x",
                "mPMGRClkGenVOMBClk->setSource(mVOMBClkSrc, mVOMBClkFreq)", __func__, __LINE__,
                static_cast<unsigned>(status));
    }
  }
  if (const KalpStatus status = mPMGRClkGenVOMBClk->enable(on); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x", "mPMGRClkGenVOMBClk->enable(inEnable)",
              __func__, __LINE__, static_cast<unsigned>(status));
  }
  return KALP_ST_OK;
}

// -- This SoC ----------------------------------------------------------------------------------

namespace {

// The optional route write at enable. Its register layout is the high-power route's, eight
// bytes per route, so that both writers name the same word for an index.
constexpr uint32_t kRouteRegisters = 0xF01000;
constexpr uint32_t kRouteStride = 8;

}  // namespace

VOMBManagerDeviceYq9107::VOMBManagerDeviceYq9107(uint32_t identifier,
                                                 OrvakLumoAudioPropertyTable& table, Links links,
                                                 OrvakLumoAudioFirmwareAsset* firmware,
                                                 VombCluster* cluster, VombMapper* mapper,
                                                 Clock clock, Wrapper wrapper, Route route)
    : VOMBManagerDevice(identifier, table, links, firmware, cluster, mapper, clock),
      mDriverVOMBWMisc(wrapper.driver),
      mConfigVOMBWMisc(wrapper.config),
      route_(route) {}

KalpStatus VOMBManagerDeviceYq9107::_enableVomb() {
  const bool wrapped = mConfigVOMBWMisc != nullptr && mDriverVOMBWMisc != nullptr;
  AUDIO_TRY_TEXT(_enableVOMBClock(true), "_enableVOMBClock(true)");
  AUDIO_TRY_TEXT(_enableVOMBPS(true), "_enableVOMBPS(true)");
  if (wrapped) {
    AUDIO_TRY_TEXT(mDriverVOMBWMisc->reset(), "mDriverVOMBWMisc->reset()");
  }
  AUDIO_TRY_TEXT(_loadFirmware(), "_loadFirmware()");
  if (wrapped) {
    AUDIO_TRY_TEXT(mDriverVOMBWMisc->configure(mConfigVOMBWMisc),
                   "mDriverVOMBWMisc->configure(mConfigVOMBWMisc)");
    AUDIO_TRY_TEXT(mDriverVOMBWMisc->enable(true), "mDriverVOMBWMisc->enable(true)");
  }
  if (route_.configured) {
    windowWrite(kRouteRegisters + kRouteStride * route_.index, route_.value);
  }
  return KALP_ST_OK;
}

KalpStatus VOMBManagerDeviceYq9107::_disableVomb() {
  if (mConfigVOMBWMisc != nullptr && mDriverVOMBWMisc != nullptr) {
    AUDIO_TRY_TEXT(mDriverVOMBWMisc->enable(false), "mDriverVOMBWMisc->enable(false)");
  }
  AUDIO_TRY_TEXT(_enableVOMBPS(false), "_enableVOMBPS(false)");
  AUDIO_TRY_TEXT(_enableVOMBClock(false), "_enableVOMBClock(false)");
  return KALP_ST_OK;
}

}  // namespace lumo
