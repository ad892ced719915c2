// The machine's test face: everything a test may set or inspect, in one include.
// Each piece declares its part in its own header, in namespace pc::test.
#pragma once
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/dos_memory.h"
#include "pc/runtime.h"
#include "pc/serial_test_face.h"
