#pragma once
// TError lives in platform/error.h, below the event types; the event layer and
// the layers above it keep including it from here.

#include "platform/error.h"
