// Free memory: what the system can still give the process, within its own limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "platform/dos/process.h"

namespace {

long long vm_size_bytes() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long long kb = 0;
    while (in >> key) {
        if (key == "VmSize:") {
            in >> kb;
            return kb * 1024;
        }
    }
    return -1;
}

TEST(FreeMemory, SomethingIsFree) { EXPECT_GT(free_memory_bytes(), 0); }

TEST(FreeMemory, AnAddressSpaceLimitCapsIt) {
    // In a child, so that the limit does not reach the other tests.
    EXPECT_EXIT(
        {
            const long long used = vm_size_bytes();
            if (used <= 0) std::_Exit(2);
            const long long room = 64LL << 20;
            struct rlimit rl {};
            getrlimit(RLIMIT_AS, &rl);
            rl.rlim_cur = static_cast<rlim_t>(used + room);
            if (setrlimit(RLIMIT_AS, &rl) != 0) std::_Exit(3);
            const long long free = free_memory_bytes();
            std::_Exit(free > 0 && free <= room ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
