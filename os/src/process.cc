// Process control: sleeping, signals, priority, the open-files limit and the
// alarm timer, and the start-up hooks that other platforms need.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "qx/qxos.h"

// OSAlarm alone sets this here: 1 for a nonzero delay, 0 for a cancel. The alarm going off does
// not reset it.
QX_API int32_t orlimAlarmIsSet = 0;

namespace {

constexpr int lowest_priority = -20;
constexpr int highest_priority = 20;

} // namespace

extern "C" {

QX_API unsigned OSSleep(unsigned seconds) { return sleep(seconds); }

// A negative pid never reaches kill, which would take it as a process group or a broadcast; 0
// still signals the caller's own group.
QX_API int OSSignalProcess(int pid, int sig) {
    if (pid < 0) return 0;
    return kill(pid, sig);
}

// Nice values run backwards: -20 is the most favoured. The result is 0 even when the value is out
// of range or refused.
QX_API int OSSetProcPrio(int priority) {
    if (priority >= lowest_priority && priority <= highest_priority)
        (void)setpriority(PRIO_PROCESS, 0, priority);
    return 0;
}

QX_API int OSSetProcLimits(void) {
    struct rlimit rl;
    int rc = getrlimit(RLIMIT_NOFILE, &rl);
    if (rc != 0) return rc;
    // Raising the soft limit to the hard one needs no privilege: 1024 of 4096 becomes 4096.
    rl.rlim_cur = rl.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &rl);
}

QX_API void OSInitAlarms(void) {}

QX_API int OSSetAlarmProc(const struct sigaction *act, struct sigaction *old) {
    return sigaction(SIGALRM, act, old);
}

QX_API unsigned OSAlarm(unsigned seconds) {
    orlimAlarmIsSet = seconds != 0 ? 1 : 0;
    return alarm(seconds);
}

QX_API void OSSetDefaultStreamMode(void) {}

QX_API void OSInitLanguage(void) {}

} // extern "C"
