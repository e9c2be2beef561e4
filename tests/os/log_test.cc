// The logging functions reach the system log with the error priority and the
// text named. Each case runs in a child with a mount namespace of its own,
// where a fresh /dev holds the test's own datagram socket as /dev/log.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "qx/qxos.h"

namespace {

constexpr int no_namespace = 77;

struct Message {
    int priority; // facility and level, as in the message's <N> prefix
    std::string text;
};

// Splits "<N>timestamp ident: text" into N and text.
bool parse(const std::string &raw, Message *m) {
    if (raw.size() < 3 || raw[0] != '<') return false;
    size_t close = raw.find('>');
    size_t colon = raw.find(": ");
    if (close == std::string::npos || colon == std::string::npos) return false;
    m->priority = std::stoi(raw.substr(1, close - 1));
    m->text = raw.substr(colon + 2);
    return true;
}

// In the child: a private /dev with a log socket, then log, then hand every
// datagram received to the parent through out (length, bytes).
int child(void (*log)(), int out) {
    if (unshare(CLONE_NEWNS) != 0) return no_namespace;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return no_namespace;
    if (mount("qxlogtest", "/dev", "tmpfs", 0, "mode=0755") != 0) return no_namespace;
    int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return 2;
    log();
    closelog();
    char buf[4096];
    for (;;) {
        ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN ? 0 : 3;
        uint32_t len = static_cast<uint32_t>(n);
        if (write(out, &len, sizeof len) != sizeof len || write(out, buf, len) != n) return 4;
    }
}

// Runs log in the child and returns what reached the log socket.
std::vector<Message> capture(void (*log)(), bool *skipped) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        _exit(child(log, p[1]));
    }
    close(p[1]);
    std::vector<Message> got;
    uint32_t len;
    while (read(p[0], &len, sizeof len) == sizeof len) {
        std::string raw(len, '\0');
        EXPECT_EQ(read(p[0], raw.data(), len), static_cast<ssize_t>(len));
        Message m;
        EXPECT_TRUE(parse(raw, &m)) << raw;
        got.push_back(m);
    }
    close(p[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    *skipped = WIFEXITED(status) && WEXITSTATUS(status) == no_namespace;
    EXPECT_TRUE(*skipped || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return got;
}

struct Case {
    const char *what;
    void (*log)();
    const char *text; // null: nothing is logged
};

const Case cases[] = {
    {"error with type", [] { OSLogErrorWithType("%d %d %d %d %d", 1, 2, 3, 4, 7, 5); },
     "1 2 3 4 5"},
    {"error", [] { OSLogError("a=%d b=%d c=%d d=%d e=%d", 1, 2, 3, 4, 5); }, "a=1 b=2 c=3 d=4 e=5"},
    {"error 2", [] { OSLogError2("%d/%d/%d/%d/%d", 5, 4, 3, 2, 1); }, "5/4/3/2/1"},
    {"error 3", [] { OSLogError3("%d-%d-%d-%d", -1, 2, -3, 4); }, "-1-2--3-4"},
    {"error 2 with type", [] { OSLogError2WithType("%d %d %d %d %d", 6, 7, 8, 9, -5, 10); },
     "6 7 8 9 10"},
    {"error 3 with type", [] { OSLogError3WithType("%d %d %d %d", 1, 2, 3, 99, 4); }, "1 2 3 4"},
    {"string is not a format", [] { OSLogString("100% sure %d %s"); }, "100% sure %d %s"},
    {"string with type", [] { OSLogStringWithType("plain text", 3); }, "plain text"},
    {"errno text for %m",
     [] {
         errno = ENOENT;
         OSLogError("open: %m (%d)", 7, 0, 0, 0, 0);
     },
     "open: No such file or directory (7)"},
    {"null format", [] { OSLogError(nullptr, 1, 2, 3, 4, 5); }, nullptr},
    {"null text", [] { OSLogStringWithType(nullptr, 1); }, nullptr},
};

} // namespace

TEST(SystemLog, EachFunctionLogsItsTextAtErrorPriority) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool skipped = false;
        std::vector<Message> got = capture(c.log, &skipped);
        if (skipped) GTEST_SKIP() << "no private mount namespace here (needs root)";
        if (c.text == nullptr) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].priority, LOG_USER | LOG_ERR);
        EXPECT_EQ(got[0].text, c.text);
    }
}
