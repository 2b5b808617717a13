// Preloaded into every scenario's game. The software GL driver, once at its
// start, binds its thread to each CPU of the machine in turn to read the
// cores' caches, whatever CPUs the process was given: a test run pinned to two
// cores (taskset) had its games wait their turn on every other core of a
// shared machine, up to minutes behind a saturated one. Here a thread is
// bound only within the CPUs the process started with; a bind to none of them
// fails as the system fails one to a CPU it may not use (EINVAL), and the
// driver passes over that CPU.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstddef>

namespace {

cpu_set_t started;
bool known = false;

__attribute__((constructor)) void readStartingCpus()
{
    known = ::sched_getaffinity(0, sizeof started, &started) == 0;
}

// The CPUs of `set` (of `size` bytes) that the process started with; false
// when none.
bool within(std::size_t size, const cpu_set_t* set, cpu_set_t* out)
{
    CPU_ZERO(out);
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<std::size_t>(cpu / 8) < size; ++cpu) {
        if (CPU_ISSET_S(cpu, size, set) && CPU_ISSET(cpu, &started))
            CPU_SET(cpu, out);
    }
    return CPU_COUNT(out) > 0;
}

}  // namespace

extern "C" int sched_setaffinity(pid_t pid, std::size_t size, const cpu_set_t* set)
{
    using Real = int (*)(pid_t, std::size_t, const cpu_set_t*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sched_setaffinity"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    if (!known || !set)
        return real(pid, size, set);
    cpu_set_t kept;
    if (!within(size, set, &kept)) {
        errno = EINVAL;
        return -1;
    }
    return real(pid, sizeof kept, &kept);
}

extern "C" int pthread_setaffinity_np(pthread_t thread, std::size_t size, const cpu_set_t* set)
{
    using Real = int (*)(pthread_t, std::size_t, const cpu_set_t*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_setaffinity_np"));
    if (!real)
        return ENOSYS;
    if (!known)
        return real(thread, size, set);
    cpu_set_t kept;
    if (!within(size, set, &kept))
        return EINVAL;
    return real(thread, sizeof kept, &kept);
}
