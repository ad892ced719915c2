// The run-wide state of a door run, with the values it has before start-up.
#include "kit/core/kit_state.h"

counted_string<20> program_name = "Postern";
counted_string<50> config_file_name;
counted_string<50> system_dir;
counted_string<start_dir_limit> start_dir;
counted_string<comspec_limit> comspec_path;
char mode_letter = '-';
bool no_more_prompts = false;
bool local_mode = false;

bool host_run = false;
bool foreign_drop_file = false;

bool call_ended_abnormally = false;
bool event_ran = false;
int16_t exit_phase = -99;
bool debug_log = false;

counted_string<30> user_name;
counted_string<20> first_name;
counted_string<4> language_ext;
counted_string<8> connect_text;
uint16_t user_security = 0;
bool graphics_mode = false;
