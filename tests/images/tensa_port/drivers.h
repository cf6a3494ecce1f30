#pragma once

namespace tensa_port {

void TaskManager();
void Descriptors();
void Tunables();
void EngineLoop();
void HungRequest();
void Profile();
void Builders();

}  // namespace tensa_port
