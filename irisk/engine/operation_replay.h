// A resolution-key pass replayed from files that a debugger supplies: a general-process list
// entry that locates the pass's record, an action list that binds the pass's buffers to places in
// three I/O files, and those files. Everything in them is the host's: a record or a binding that
// would lie outside its file stops the replay before anything runs.
//
// On the caller's task, which it blocks until the pass has run.

#pragma once

#include <cstdint>

namespace irisk {

struct sReplayFiles {
  static constexpr uint32_t kCount = 5;
  static constexpr uint32_t kOperation = 0;
  static constexpr uint32_t kAction = 1;
  static constexpr uint32_t kFirstIo = 2;
  static constexpr const char* kNames[kCount] = {"operationbuf.bin", "actionbuf.bin", "iobuf0.bin",
                                                 "iobuf1.bin", "iobuf2.bin"};

  /// In shared memory, where the engine reaches them; a file that is absent has size 0.
  uint8_t* data[kCount] = {};
  uint32_t size[kCount] = {};
};

/// Runs the pass over the files, whose buffers the pass reads and writes in place. 0 when it ran
/// and completed, -1 otherwise.
int ResKeyReplay(const sReplayFiles& files);

}  // namespace irisk
