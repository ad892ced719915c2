// Time charging. Every charge mode charges at the full rate, so a charge credits no minutes:
// charge_time leaves PCBOARD.SYS as it is.
#include "kit/core/time_limits.h"

void charge_time() {}
