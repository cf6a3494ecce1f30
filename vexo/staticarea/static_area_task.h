// The task that makes a stream's static-area maps while the controller goes on with its frames.
#pragma once

#include "vrm/port/kernel.h"

namespace vexo {

struct sCommonParams;

struct sStaticAreaTaskParams {
  vrm::Semaphore inputReadySema;   // a bitmap has been queued, or the task is to end
  vrm::Semaphore outputReadySema;  // a map is ready
  sCommonParams* params;
};

/// The task's entry; `argument` is an sStaticAreaTaskParams.
void staticAreaQpTask(void* argument);

}  // namespace vexo
