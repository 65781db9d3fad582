#pragma once

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kel {

// Lowers the calling thread's priority to `nice` so that rendering leaves the machine
// responsive; where the platform refuses, the thread keeps its own. The environment
// variable KEL_WORKER_PRIORITY=normal keeps every worker at normal priority, for test
// runs that share the processors with other programs and must not starve their workers.
inline void LowerThreadPriority(int nice) {
    static const bool keepNormal = [] {
        const char* v = std::getenv("KEL_WORKER_PRIORITY");
        return v != nullptr && std::strcmp(v, "normal") == 0;
    }();
    if (keepNormal) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

}  // namespace kel
