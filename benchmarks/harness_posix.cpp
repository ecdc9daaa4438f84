// The shared benchmark helpers that only POSIX systems have: CPU clocks and processor binding.
#include "harness.h"

#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace {

// Reads the CPU time of the calling thread or the whole process in seconds, and binds the calling
// thread to one of the processors it is already allowed to use.
double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

double threadCpuSeconds() { return seconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return seconds(CLOCK_PROCESS_CPUTIME_ID); }

void pinThisThread(int slot)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    // Slots wrap round the allowed processors: with 2, 3 and 6 allowed, slot 4 gives 4 % 3 = 1,
    // hence processor 3.
    int wanted = slot % CPU_COUNT(&allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && wanted-- == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
}
