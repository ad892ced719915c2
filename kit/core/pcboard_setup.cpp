// The one PCBOARD.DAT settings record; the reader fills it at start-up.
#include "kit/core/pcboard_setup.h"

pcboard_setup_record pcboard_setup;
