// The door's menus: the main menu, the area code display menu and the help screen.
#pragma once

void main_menu();
void area_code_display_menu();
void show_help();

