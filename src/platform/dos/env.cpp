#include "platform/dos/env.h"

#include <cstdlib>

std::optional<std::string> env_get(const std::string& name) { return {}; }
void env_set(const std::string& name, const std::string& value) {}
void env_unset(const std::string& name) {}
