#pragma once

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kel {

// Lowers the calling thread's priority to `nice` so that rendering leaves the machine
// responsive; where the platform refuses, the thread keeps its own. The environment
// variable KEL_WORKER_PRIORITY overrides it: "normal" keeps every worker at normal
// priority (for test runs that share the processors with other programs and must not
// starve their workers), a number from 0 to 19 sets that nice for every worker.
inline void LowerThreadPriority(int nice) {
    static const int override = [] {
        const char* v = std::getenv("KEL_WORKER_PRIORITY");
        if (v == nullptr || *v == 0) return -1;
        if (std::strcmp(v, "normal") == 0) return 0;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        return *end == 0 && n >= 0 && n <= 19 ? static_cast<int>(n) : -1;
    }();
    if (override == 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), override > 0 ? override : nice);
}

}  // namespace kel
