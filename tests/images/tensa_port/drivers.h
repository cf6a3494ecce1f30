/*
 * Declares the test cases that Main in main.cpp runs by number.
 */
#pragma once

namespace tensa_port {

void TaskManager();
void Descriptors();
void Tunables();
void EngineLoop();
void HungRequest();
void Profile();
void Builders();
void SwEngine();

}  // namespace tensa_port
