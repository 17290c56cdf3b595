// The environment, as the DOS design reads and sets it (COMSPEC, PROMPT).
#pragma once
#include <optional>
#include <string>

std::optional<std::string> env_get(const std::string& name);
void env_set(const std::string& name, const std::string& value);
void env_unset(const std::string& name);
