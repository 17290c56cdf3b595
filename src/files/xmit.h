// Transmission of prepared files: the brag file, command files, the startup and the
// exit file.
#pragma once
#include <string>

void send_brag_file();                   // ALT-B
void send_macro_file();                  // ALT-F
// Send a file's lines to the KAM; 0 sent, non-zero when it could not be opened.
int send_file(const std::string& path);
