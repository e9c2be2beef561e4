// Whole-file locks between processes: conflicts fail at once without
// waiting, a waiting request is granted when the holder lets go, locks are
// not inherited across fork, and every form (descriptor, buffered stream, C
// stream) reaches the same lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "os_test_util.h"
#include "qx/qxos.h"

namespace {

// A child process that holds a lock of the given mode on path until release().
class Holder {
  public:
    Holder(const std::string &path, int mode) {
        if (pipe(ready_) != 0 || pipe(go_) != 0) std::abort();
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(go_[1]);
            close(ready_[0]);
            int fd = open(path.c_str(), O_RDWR);
            char ok = OSLockFileFd(fd, mode, 1) ? 'L' : 'F';
            if (write(ready_[1], &ok, 1) != 1) _exit(2);
            char c;
            (void)read(go_[0], &c, 1); // until the parent says so
            if (write(ready_[1], "R", 1) != 1) _exit(2);
            OSUnLockFileFd(fd);
            (void)read(go_[0], &c, 1);
            _exit(0);
        }
        close(ready_[1]);
        close(go_[0]);
        char c = 0;
        if (read(ready_[0], &c, 1) != 1 || c != 'L') std::abort();
    }
    // The holder reports "R" on the returned descriptor, then unlocks.
    int release() {
        if (write(go_[1], "u", 1) != 1) std::abort();
        return ready_[0];
    }
    ~Holder() {
        close(go_[1]);
        int st;
        waitpid(pid_, &st, 0);
        close(ready_[0]);
    }

  private:
    pid_t pid_;
    int ready_[2], go_[2];
};

class Locks : public ::testing::Test {
  protected:
    void SetUp() override { write_file(file, "data"); }
    int open_file() { return open(file.c_str(), O_RDWR); }
    TempDir dir;
    std::string file = dir.path("locked");
};

TEST_F(Locks, ConflictsFailAtOnceWithoutWaiting) {
    struct Case {
        int held, asked;
        bool granted;
    } cases[] = {{1, 1, false}, {1, 0, false}, {0, 1, false}, {0, 0, true}, {2, 7, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " then " + std::to_string(c.asked));
        Holder holder(file, c.held);
        int fd = open_file();
        EXPECT_EQ(OSLockFileFd(fd, c.asked, 0), c.granted ? 1 : 0);
        if (!c.granted) {
            EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
        }
        close(fd);
        holder.release();
    }
}

TEST_F(Locks, WaitingRequestIsGrantedWhenTheHolderReleases) {
    Holder holder(file, 1);
    int events[2];
    ASSERT_EQ(pipe(events), 0);
    std::fflush(nullptr);
    pid_t waiter = fork();
    if (waiter == 0) {
        int fd = open_file();
        // First without waiting (refused), then waiting.
        char first = OSLockFileFd(fd, 1, 0) ? 'X' : 'F';
        (void)!write(events[1], &first, 1);
        char then = OSLockFileFd(fd, 1, 1) ? 'G' : 'E';
        (void)!write(events[1], &then, 1);
        _exit(0);
    }
    close(events[1]);
    std::string got(2, '?');
    ASSERT_EQ(read(events[0], &got[0], 1), 1); // the refusal comes while the lock is held
    int released = holder.release();
    char r = 0;
    ASSERT_EQ(read(released, &r, 1), 1);
    EXPECT_EQ(r, 'R');
    ASSERT_EQ(read(events[0], &got[1], 1), 1);
    EXPECT_EQ(got, "FG");
    int st;
    waitpid(waiter, &st, 0);
    close(events[0]);
}

TEST_F(Locks, LockIsNotInheritedAndSurvivesTheChildClosingItsDescriptor) {
    int fd = open_file();
    ASSERT_EQ(OSLockFileFd(fd, 1, 0), 1);
    auto other_process_gets_it = [&] {
        int st = 0;
        std::string got = in_child(
            [&](int out) {
                int own = open_file();
                put(out, OSLockFileFd(own, 1, 0) ? "got" : "refused");
            },
            &st);
        return got;
    };
    // The child shares the descriptor but not the lock, and closing its copy
    // does not release the parent's lock.
    std::string child = in_child([&](int out) {
        put(out, OSLockFileFd(fd, 1, 0) ? "got" : "refused");
        close(fd);
    });
    EXPECT_EQ(child, "refused");
    EXPECT_EQ(other_process_gets_it(), "refused");
    // In the holder itself, closing any descriptor of the file releases it.
    close(open_file());
    EXPECT_EQ(other_process_gets_it(), "got");
    close(fd);
}

TEST_F(Locks, StreamFormsUseTheStreamsDescriptor) {
    QXFILE *q = QXfopen(file.c_str(), "r+");
    ASSERT_EQ(OSLockQXFile(q, 1, 1), 1);
    auto refused = [&] {
        return in_child([&](int out) {
                   FILE *c = std::fopen(file.c_str(), "r+");
                   put(out, OSLockFile(c, 0, 0) ? "got" : "refused");
                   std::fclose(c);
               }) == "refused";
    };
    EXPECT_TRUE(refused());
    ASSERT_EQ(OSUnLockQXFile(q), 1);
    EXPECT_FALSE(refused());
    FILE *c = std::fopen(file.c_str(), "r+");
    ASSERT_EQ(OSLockFile(c, 2, 1), 1);
    EXPECT_TRUE(in_child([&](int out) {
                    int fd = open_file();
                    put(out, OSLockFileFd(fd, 1, 0) ? "got" : "refused");
                }) == "refused");
    EXPECT_EQ(OSUnLockFile(c), 1);
    std::fclose(c);
    QXfclose(q);

    for (int (*lock)(FILE *, int, int) : {OSLockFile}) {
        errno = 0;
        EXPECT_EQ(lock(nullptr, 1, 0), 0);
        EXPECT_EQ(errno, EBADF);
    }
    errno = 0;
    EXPECT_EQ(OSUnLockFile(nullptr), 0);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(OSLockQXFile(nullptr, 1, 1), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(OSUnLockQXFile(nullptr), 0);
    EXPECT_EQ(OSLockFileFd(-1, 1, 1), 0);
    EXPECT_EQ(OSUnLockFileFd(-1), 0);
}

} // namespace
