// The program's name and version, as --version and the manual pages give them.
#pragma once

constexpr const char* QUORREL_NAME = "Quorrel";
constexpr const char* QUORREL_VERSION = "1.00";
