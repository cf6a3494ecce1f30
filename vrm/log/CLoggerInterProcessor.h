// The image's logger: prints through the standard routine until it is bound to "TERMINAL", and
// from then on sends each message to the host in an entry of shared memory.

#pragma once

#include "vrm/abi/log.h"
#include "vrm/log/CLogger.h"

namespace vrm {

class CChannelManager;

class CLoggerInterProcessor : public CLogger {
 public:
  /// `cached`: the entries are cacheable and are cleaned before they are sent.
  CLoggerInterProcessor(VPrintFunction vprint, VsnprintFunction vsnprint, bool cached);
  ~CLoggerInterProcessor() override;

  /// Binds the logger to a one-way channel. Polls the host for the shared memory.
  void Channel(CChannelManager* manager, int index);
  /// Undoes Channel.
  void ChannelRelease();

  /// Prints from any context, an exception handler included: the doorbell is rung without the
  /// channel's lock from here on. Returns the bytes sent.
  static int ExcPrintInterProcessor(const char* format, ...) VRM_PRINTF(1, 2);

 private:
  template <eLogKind kKind>
  static int TextSend(const char* format, va_list arguments);
  template <eLogKind kKind>
  static int ReportSend(const char* tag, const char* file, uint64_t line, const char* format,
                        va_list arguments);
};

}  // namespace vrm
