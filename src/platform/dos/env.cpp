/*
 * Reads and changes the process's own environment directly, keeping no copy.
 */
#include "platform/dos/env.h"

#include <cstdlib>

std::optional<std::string> env_get(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // Only an unset variable gives nullopt; an empty one gives "".
    if (!v) return std::nullopt;
    return std::string(v);
}

void env_set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void env_unset(const std::string& name) { ::unsetenv(name.c_str()); }
