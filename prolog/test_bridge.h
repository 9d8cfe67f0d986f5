#pragma once
// For tests only: the engine can be initialised once per process, so every
// test of a program shares one started bridge. It is shut down when the
// process exits, so that the engine's memory is given back.

#include <cstdlib>

#include "prolog/prolog_bridge.h"

inline TPrologBridge& TestBridge() {
  static TPrologBridge* bridge = [] {
    auto* b = new TPrologBridge;
    b->Start();
    std::atexit([] {
      bridge->ShutDown();
      delete bridge;
    });
    return b;
  }();
  return *bridge;
}
