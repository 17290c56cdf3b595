// The ASCII control characters the program names: what the KAM sends and takes, and
// the control keys typed at the keyboard.
#pragma once
#include <cstdint>

constexpr uint8_t CTRL_A = 0x01, CTRL_C = 0x03, CTRL_E = 0x05;
constexpr uint8_t BEL = 0x07, BS = 0x08, TAB = 0x09, LF = 0x0A;
constexpr uint8_t CTRL_K = 0x0B, CR = 0x0D, CTRL_N = 0x0E, CTRL_P = 0x10;
constexpr uint8_t CTRL_U = 0x15, CTRL_V = 0x16, CTRL_W = 0x17, CAN = 0x18, CTRL_Y = 0x19;
constexpr uint8_t CTRL_Z = 0x1A, ESC = 0x1B;
