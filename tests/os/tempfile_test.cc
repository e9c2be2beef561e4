// Temporary names and files: names stay in /tmp, files are made exclusively
// (a file or symbolic link planted at the next name is never opened or
// followed) and lose their name at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os_test_util.h"
#include "qx/qxos.h"
#include "qx_alloc.h"
#include "tempfile_internal.h"

namespace {

// Names given out in order; the real source once the list is used up.
std::vector<std::string> planned;
qx__tmp_name_fn real_source = qx__tmp_candidate;
void planned_source(const char *prefix, char *out, size_t size) {
    if (planned.empty()) return real_source(prefix, out, size);
    std::snprintf(out, size, "%s", planned.front().c_str());
    planned.erase(planned.begin());
}

class Temp : public ::testing::Test {
  protected:
    void SetUp() override { qx__tmp_candidate = planned_source; }
    void TearDown() override {
        qx__tmp_candidate = real_source;
        planned.clear();
        qx__alloc_limit(-1);
        unlink(trap.c_str());
        unlink(victim.c_str());
    }
    // A symbolic link at a name that is handed out next, pointing at a file
    // that must stay untouched.
    void plant() {
        write_file(victim, "victim");
        ASSERT_EQ(symlink(victim.c_str(), trap.c_str()), 0);
        planned = {trap, trap};
    }
    std::string trap = "/tmp/qxos_trap." + std::to_string(getpid());
    std::string victim = "/tmp/qxos_victim." + std::to_string(getpid());
};

bool anonymous(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink == 0 && S_ISREG(st.st_mode);
}

TEST_F(Temp, NamesAreNewAndStayInTheTemporaryDirectory) {
    struct Case {
        const char *prefix;
        const char *start;
    } cases[] = {
        {"ab", "/tmp/ab"}, {"longprefix", "/tmp/longp"}, {"", "/tmp/"}, {nullptr, "/tmp/"}};
    for (const Case &c : cases) {
        char *a = OSTmpName(c.prefix);
        char *b = OSTmpName(c.prefix);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string(a).rfind(c.start, 0), 0u) << a;
        EXPECT_EQ(std::strlen(a), std::strlen(c.start) + 6);
        EXPECT_STRNE(a, b);
        EXPECT_FALSE(exists(a));
        std::free(a);
        std::free(b);
    }
    EXPECT_EQ(OSTmpName("../etc/x"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // A name that exists is never given out.
    plant();
    char *n = OSTmpName("x");
    ASSERT_NE(n, nullptr);
    EXPECT_NE(std::string(n), trap);
    std::free(n);
    qx__alloc_limit(0);
    EXPECT_EQ(OSTmpName("x"), nullptr);
}

TEST_F(Temp, PlantedLinksAreNeverFollowed) {
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        plant();
        int fd = -1;
        QXFILE *q = nullptr;
        FILE *c = nullptr;
        if (form == 0) fd = OSTmpFileFd();
        if (form == 1) q = OSTmpQXFile(), fd = QXfileno(q);
        if (form == 2) c = OSTmpFile(), fd = c != nullptr ? fileno(c) : -1;
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(anonymous(fd));
        EXPECT_EQ(read_file(victim), "victim");
        EXPECT_TRUE(exists(trap)); // the planted link is left as it was
        if (q != nullptr) {
            QXfputs("scratch", q);
            QXrewind(q);
            char buf[16];
            EXPECT_STREQ(QXfgets(buf, sizeof buf, q), "scratch");
            QXfclose(q);
        } else if (c != nullptr) {
            std::fputs("scratch", c);
            std::fclose(c);
        } else {
            EXPECT_EQ(write(fd, "scratch", 7), 7);
            close(fd);
        }
        EXPECT_EQ(read_file(victim), "victim");
        unlink(trap.c_str());
    }
}

TEST_F(Temp, FailuresGiveNullAndLeaveNoFile) {
    // Every candidate taken: the attempts run out.
    plant();
    planned.assign(1000, trap);
    EXPECT_EQ(OSTmpFileFd(), -1);
    EXPECT_EQ(OSTmpQXFile(), nullptr);
    EXPECT_EQ(OSTmpFile(), nullptr);
    planned.clear();
    // The stream record cannot be allocated: the file is closed again.
    qx__alloc_limit(0);
    EXPECT_EQ(OSTmpQXFile(), nullptr);
    qx__alloc_limit(-1);
    int fd = OSTmpFileFd();
    EXPECT_GE(fd, 0);
    close(fd);
}

} // namespace
