// External commands and the command shell, run with the link held back by RTS.
#pragma once
#include <string>

void prompt_dos_command();                 // ALT-R
void run_command(const std::string& text);
