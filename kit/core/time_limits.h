// The caller's clock: the charging of elapsed time into credit minutes.
#pragma once

// Charges the seconds since the last charge at the current mode's rate. With every rate at 1.0
// nothing is credited; the user-record save runs it once more before writing.
void charge_time();
