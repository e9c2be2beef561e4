// Process control, alarms, time stamps and system names.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qx/qxos.h"

namespace {

// The handlers store to these counters while the test code reads them. The type makes such a store
// well defined, and volatile makes the wait loop load the value again on each round.
volatile sig_atomic_t alarms = 0;
volatile sig_atomic_t usr1 = 0;

void on_alarm(int) { alarms = alarms + 1; }
void on_usr1(int) { usr1 = usr1 + 1; }

// Runs body in a child process; the child's exit status is body's result
// (0 for success, a step number otherwise).
int in_child(int (*body)()) {
    // The tests below change limits, the nice value and the process group inside the child, so the
    // changes end with it and later tests find the process as it was.
    pid_t pid = fork();
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be written a second time.
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A death by signal stays apart from the small step numbers: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// The default action expected here holds only while nothing in the process has set another one.
// The next test sets SIG_IGN, so it has to come later.
TEST(Alarm, AFiredAlarmLeavesTheFlagSetUntilCancelled) {
    struct sigaction act {
    }, old{};
    act.sa_handler = on_alarm;
    sigemptyset(&act.sa_mask);
    ASSERT_EQ(OSSetAlarmProc(&act, &old), 0);
    EXPECT_EQ(old.sa_handler, SIG_DFL);
    struct sigaction now {};
    ASSERT_EQ(OSSetAlarmProc(nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, on_alarm);

    sigset_t block, wait_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &wait_mask), 0);
    // sigsuspend installs this mask and waits in one step. With SIGALRM blocked everywhere else,
    // an alarm that expires between the check of the counter and the wait stays pending instead of
    // being missed.
    sigdelset(&wait_mask, SIGALRM);
    EXPECT_EQ(orlimAlarmIsSet, 0);
    OSInitAlarms();
    EXPECT_EQ(OSAlarm(1), 0u);
    EXPECT_EQ(orlimAlarmIsSet, 1);
    while (alarms == 0)
        sigsuspend(&wait_mask); // blocked until then: no race
    EXPECT_EQ(alarms, 1);
    EXPECT_EQ(orlimAlarmIsSet, 1) << "firing does not clear the flag";
    // The alarm has already fired, so no seconds remain to be returned; what this call changes is
    // the flag.
    EXPECT_EQ(OSAlarm(0), 0u);
    EXPECT_EQ(orlimAlarmIsSet, 0);
}

TEST(Alarm, CancellingReturnsTheSecondsThatRemained) {
    signal(SIGALRM, SIG_IGN); // should it fire after all, it must not end the test
    EXPECT_EQ(OSAlarm(5), 0u);
    EXPECT_EQ(orlimAlarmIsSet, 1);
    unsigned left = OSAlarm(0);
    // Time may pass between the two calls, hence a range. The lower bound matters most, because 0
    // would mean that no alarm was pending.
    EXPECT_GE(left, 1u);
    EXPECT_LE(left, 5u);
    EXPECT_EQ(orlimAlarmIsSet, 0);
    EXPECT_EQ(OSAlarm(0), 0u) << "nothing was pending any more";
}

TEST(Limits, OpenFilesSoftLimitIsRaisedToTheHardLimitInAChild) {
    EXPECT_EQ(in_child([] {
                  struct rlimit rl;
                  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1;
                  // Half of a hard limit of 1 would be 0. From 2 upwards the half is above zero
                  // and below the hard limit: 4096 gives a soft limit of 2048, which must then
                  // come back as 4096.
                  if (rl.rlim_max < 2) return 2;
                  rl.rlim_cur = rl.rlim_max / 2;
                  if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 3;
                  if (OSSetProcLimits() != 0) return 4;
                  struct rlimit after;
                  if (getrlimit(RLIMIT_NOFILE, &after) != 0) return 5;
                  if (after.rlim_cur != rl.rlim_max || after.rlim_max != rl.rlim_max) return 6;
                  return 0;
              }),
              0);
}

TEST(Priority, OnlyMinus20To20ChangeTheNiceValue) {
    EXPECT_EQ(in_child([] {
                  // getpriority can return -1 as a valid nice value, so only errno, cleared
                  // beforehand, tells an error from a result.
                  errno = 0;
                  int start = getpriority(PRIO_PROCESS, 0);
                  if (errno != 0) return 1;
                  // Values out of range still return 0; that they had no effect shows only in the
                  // comparison with start below.
                  if (OSSetProcPrio(21) != 0 || OSSetProcPrio(-21) != 0) return 2;
                  if (OSSetProcPrio(1000) != 0 || OSSetProcPrio(-1000) != 0) return 2;
                  if (getpriority(PRIO_PROCESS, 0) != start) return 3;
                  int lower = start < 19 ? start + 1 : 19; // lowering needs no privilege
                  if (OSSetProcPrio(lower) != 0) return 4;
                  if (getpriority(PRIO_PROCESS, 0) != lower) return 5;
                  if (OSSetProcPrio(20) != 0) return 6; // the kernel caps it at 19
                  if (getpriority(PRIO_PROCESS, 0) != 19) return 7;
                  return 0;
              }),
              0);
}

TEST(Signals, DeliversToAPidAndIgnoresNegativePids) {
    EXPECT_EQ(in_child([] {
                  // A group of our own: a negative pid passed through to the
                  // system would reach only this process. (-1 is not tried: a
                  // fault there would signal every process of the host.)
                  if (setpgid(0, 0) != 0) return 1;
                  // The handler must be in place before the first signal is sent, since the
                  // default action of SIGUSR1 would end the child.
                  signal(SIGUSR1, on_usr1);
                  if (OSSignalProcess(-getpid(), SIGUSR1) != 0) return 2;
                  if (usr1 != 0) return 3;
                  if (OSSignalProcess(getpid(), SIGUSR1) != 0) return 4;
                  // A signal that a single-threaded process sends to itself is delivered before
                  // the call returns, unless it is blocked, so the counter can be read at once.
                  if (usr1 != 1) return 5;
                  errno = 0;
                  if (OSSignalProcess(getpid(), 9999) != -1 || errno != EINVAL) return 6;
                  if (OSSignalProcess(getpid(), 0) != 0) return 7; // existence check only
                  return 0;
              }),
              0);
}

TEST(Sleep, ZeroReturnsAtOnceAndAFullSleepLeavesNothing) {
    EXPECT_EQ(OSSleep(0), 0u);
    EXPECT_EQ(OSSleep(1), 0u);
}

TEST(StatsTime, WholeSecondsOfTheTimeOfDay) {
    time_t before = time(nullptr);
    // The fields start at -1, so a function that leaves microseconds untouched fails the checks
    // for 0.
    OSStatsTime t{-1, -1}, u{-1, -1};
    OSGetTimeForStats(&t);
    OSGetStatsTime(&u);
    time_t after = time(nullptr);
    EXPECT_EQ(t.microseconds, 0);
    EXPECT_EQ(u.microseconds, 0);
    EXPECT_GE(t.seconds, static_cast<int32_t>(before));
    EXPECT_LE(u.seconds, static_cast<int32_t>(after));
    OSGetTimeForStats(nullptr);
}

TEST(LocalTime, SameAsTheReentrantConversion) {
    time_t t = 1700000000;
    struct tm want {
    }, got{};
    ASSERT_NE(localtime_r(&t, &want), nullptr);
    EXPECT_EQ(OSLocalTime(&t, &got), &got);
    // memcmp looks at raw bytes, pointer fields and padding included, so both structs start from
    // the same empty initialiser.
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
    EXPECT_EQ(OSLocalTime(nullptr, &got), nullptr);
    EXPECT_EQ(OSLocalTime(&t, nullptr), nullptr);
}

TEST(SystemNames, HardwareAndSystemFromUname) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    char hw[65], os[131];
    // The fill leaves no zero byte in hw, so a missing terminator cannot go unnoticed.
    std::memset(hw, 'x', sizeof hw);
    EXPECT_EQ(OSGetHardware(hw), 1);
    EXPECT_STREQ(hw, u.machine);
    EXPECT_EQ(OSGetOS(os), 1);
    EXPECT_EQ(std::string(os), std::string(u.sysname) + " " + u.release);
    EXPECT_EQ(OSGetHardware(nullptr), 0);
    EXPECT_EQ(OSGetOS(nullptr), 0);
    OSSetDefaultStreamMode();
    OSInitLanguage();
}
