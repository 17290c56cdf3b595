#include "platform/pc/device_access.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the process holds a group now (its own group or a supplementary one).
bool process_has_group(gid_t gid) {
    if (getegid() == gid) return true;
    int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

// Whether the system's group list names the user as a member of a group.
bool user_listed_in(const group& g, const char* user, gid_t primary) {
    if (g.gr_gid == primary) return true;
    for (char** member = g.gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user) == 0) return true;
    return false;
}

} // namespace

std::string serial_permission_hint(const std::string& path) {
    if (path.empty() || access(path.c_str(), R_OK | W_OK) == 0 || errno != EACCES) return {};
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    // Only a group that may read and write the device helps, and only one the process
    // does not hold yet.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || process_has_group(st.st_gid)) return {};
    const group* g = getgrgid(st.st_gid);
    const std::string name = g ? g->gr_name : std::to_string(st.st_gid);
    const passwd* pw = getpwuid(geteuid());
    const std::string user = pw ? pw->pw_name : std::to_string(geteuid());
    if (g && pw && user_listed_in(*g, pw->pw_name, pw->pw_gid))
        return "You are in the group " + name + " that " + path +
               " belongs to, but this login is older than that:\n"
               "log out and in again (or start a new login shell) to use it.";
    return path + " belongs to the group " + name + ": to use it, you must be in that group\n"
                  "(sudo adduser " + user + " " + name + "), then log out and in again.";
}
