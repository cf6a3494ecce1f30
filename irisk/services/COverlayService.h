// The debug overlay: per camera, the values that exposure, white balance, focus and tone mapping
// want to show on the preview while they are tuned, with registered maps and tables, drawn into
// each output frame by DisplayAll as the overlay flags select; and short log summaries of what
// comes in, as the print flags select.
//
// No lock: producers write whole records from their tasks, the controller writes the flags, and
// DisplayAll works on a snapshot of the record's first part, reading maps and tables live.
#pragma once

#include <cstdint>

#include "irisk/services/overlay_records.h"
#include "vrm/core/CObject.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sOverlayFrame;
struct sOverlayLayout;

class COverlayService : public vrm::CObject {
 public:
  static inline COverlayService* instance = nullptr;
  static constexpr uint32_t kCameras = 6;
  static constexpr uint32_t kHistoryEntries = 120;

  COverlayService(const char* name, vrm::CObject* parent);
  ~COverlayService() override;
  /// The service, made as "OverlayService" without a parent by whoever needs it first.
  static COverlayService* GetOrCreate();

  /// Drops every camera's record and history.
  void purge();
  void setOverlayFlags(uint32_t flags);

  // A channel past 5 is ignored (-1 from the map and table registrations).
  void setAEData(const uint32_t& channel, const sDebugOverlay_ae& ae);
  void setWBData(const uint32_t& channel, const sDebugOverlay_wb& wb);
  void setHybridAFData(const uint32_t& channel, const sDebugOverlay_hybridAF& af);
  void setHybridAFCurves(const uint32_t& channel, const sDebugOverlay_hybridAFCurves& curves);
  /// The buffer stays the producer's.
  void setLTMData(const uint32_t& channel, const sLTMMetaDataBuffer* ltm);
  /// Registers or updates a map, known by the address of its name; the data is read in place
  /// for as long as the producer updates it. -1 when all 32 slots are taken.
  int32_t setMap(const uint32_t& channel, const char* name, const void* data, uint16_t stride,
                 uint16_t width, uint16_t height, eDebugOverlay_genType genType,
                 eDebugOverlay_mapMode mapMode);
  int32_t setLut(const uint32_t& channel, const char* name, const void* data, uint16_t length,
                 eDebugOverlay_genType genType, eDebugOverlay_lutMode lutMode, int16_t cursor);
  /// The horizon from the latest gravity: the angle of its x, y part and its z. Leaves both
  /// untouched while neither the horizon nor the suspend flag is set; gravityZ 1 when there is
  /// no gravity.
  void getHorizon(float* angle, float* gravityZ);
  /// Draws the camera's overlay into the frame. The frame number and spare are not used.
  void DisplayAll(uint64_t channel, vrm::CBuffer* frame, int32_t width, int32_t height,
                  uint32_t frameNumber, uint32_t xOffset, uint32_t yOffset, uint32_t spare);

  /// A timed message, shown while the message flag is set, for `durationMs` from now.
  void MessageSet(const char* text, uint32_t durationMs);

  /// The camera's record, made zeroed on first use; null for a channel past 5.
  sDebugOverlay_camera* Camera(uint32_t channel);
  int32_t HistoryIndex(uint32_t channel) const { return aeHistoryIndex[channel]; }
  const sDebugOverlay_aeHistoryEntry* History(uint32_t channel) const { return aeHistory[channel]; }

  uint32_t printFlags = 0;
  uint32_t overlayFlags = 0;
  char messageText[64] = {};
  uint64_t messageTime = 0;  // 0: no message
  uint32_t messageDurationMs = 0;

 private:
  /// The curve's sparkline and summary, under the two formats of its name.
  void LogCurve(const char* sparkline, const char* summary, const uint16_t* curve);
  void RecordHistory(uint32_t channel, const sDebugOverlay_ae& ae);

  // Drawing.
  void DrawText(sOverlayLayout& l, const sDebugOverlay_cameraState& snap, uint32_t channel,
                uint64_t now);
  void DrawPicker(sOverlayLayout& l, bool second);
  void DrawHistory(sOverlayLayout& l, uint32_t channel);
  void DrawGrids(sOverlayLayout& l, const sDebugOverlay_cameraState& snap, uint32_t channel);
  void DrawMapsAndTables(sOverlayLayout& l, sDebugOverlay_camera& camera, uint64_t now);
  void DrawHybridAf(sOverlayLayout& l, const sDebugOverlay_cameraState& snap, uint32_t channel);
  void DrawHorizon(sOverlayLayout& l);
  void DrawToneMapping(sOverlayLayout& l, const sDebugOverlay_camera& camera);

  sDebugOverlay_camera* cameraRecord[kCameras] = {};
  sDebugOverlay_aeHistoryEntry* aeHistory[kCameras] = {};
  int32_t aeHistoryIndex[kCameras] = {-1, -1, -1, -1, -1, -1};
};

}  // namespace irisk
