// The stream-window dialogs of host mode: add a window, change its stream, its
// connect information, its PACLEN, and the HF specials menu.
#pragma once

void stream_dialog(int change);
void connect_info_dialog();
void paclen_dialog();
void specials_menu();
