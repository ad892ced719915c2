// The sysop's status line: its state and the redraw entry. The pages are not drawn here yet.
#include "kit/console/status_line.h"

bool status_line_shown = false;

void status_line(uint8_t /*page*/) {}
