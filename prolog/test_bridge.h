#pragma once
// For tests only: the engine can be initialised once per process, so every
// test of a program shares one started bridge. It is never shut down; the
// process ends with it.

#include "prolog/prolog_bridge.h"

inline TPrologBridge& TestBridge() {
  static TPrologBridge* bridge = [] {
    auto* b = new TPrologBridge;
    b->Start();
    return b;
  }();
  return *bridge;
}
