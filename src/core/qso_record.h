// The record of one QSO: the thirteen text fields of the QSO logger's form. Every
// window holds one (in the window table); the QSO logger fills it.
#pragma once
#include <string>

struct QsoRecord {
    std::string field[13];
};
