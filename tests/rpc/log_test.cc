// The log path: "%m" expansion, formatting into msgbuf and the hook call.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "rpc_internal.h"

namespace {

struct Logged {
    int priority;
    std::string text;
    void *ctx;
};

std::vector<Logged> logged;

// The text is copied into a std::string at once, so a record stays readable after a later call has
// formatted another message into the buffer.
void hook(int priority, const char *message, void *ctx) {
    logged.push_back({priority, message, ctx});
}

class Log : public ::testing::Test {
  protected:
    void SetUp() override {
        logged.clear();
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, &ctx, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
        slrpc_set_syslog(inst, hook);
    }
    void TearDown() override { slrpc_quit(inst); }
    SLRPC *inst = nullptr;
    int ctx = 0;
};

} // namespace

TEST_F(Log, NoHookNoCall) {
    slrpc_set_syslog(inst, nullptr);
    EXPECT_EQ(slrpc_syslog(inst, 3, "nothing %d", 1), 0);
    EXPECT_TRUE(logged.empty());
}

TEST_F(Log, ErrnoTextReplacesPercentM) {
    errno = ENOENT;
    EXPECT_EQ(slrpc_syslog(inst, 3, "open: %m (%d)", 7), 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].priority, 3);
    EXPECT_EQ(logged[0].text, "open: No such file or directory (7)");
    EXPECT_EQ(logged[0].ctx, &ctx);
    EXPECT_EQ(errno, ENOENT) << "logging leaves errno as it was";
}

TEST_F(Log, FormatsAsPrintfDoes) {
    struct Case {
        const char *format;
        const char *expected;
    };
    // In "%%%m" the first two signs print one percent sign and the "%m" left over is replaced; in
    // "%%m" the pair uses up both signs, so the m is plain text.
    const Case cases[] = {
        {"100%% done", "100% done"},
        {"%%m stays literal", "%m stays literal"},
        {"%%%m", "%Permission denied"},
        {"%m and %m", "Permission denied and Permission denied"},
        {"no conversion", "no conversion"},
    };
    for (const Case &c : cases) {
        logged.clear();
        errno = EACCES;
        slrpc_syslog(inst, 3, c.format);
        ASSERT_EQ(logged.size(), 1u) << c.format;
        EXPECT_EQ(logged[0].text, c.expected) << c.format;
    }
}

TEST(LogExpand, ErrorTextNeverActsAsAFormat) {
    char out[64];
    // Percent signs in the error text are doubled so that the later formatting prints them: 2
    // characters before, 12 for the escaped text and 2 after give 16, without the terminator.
    EXPECT_EQ(qx__log_expand("x %m y", "50% %s %n", out), 16u);
    EXPECT_STREQ(out, "x 50%% %%s %%n y");
    // A null output asks for the length alone. The pair stays two characters here, as the
    // formatting that follows reduces it to one.
    EXPECT_EQ(qx__log_expand("%%m", "E", nullptr), 3u);
}

TEST_F(Log, LongMessagesAreCutAtTheBuffer) {
    std::string arg(1000, 'a');
    slrpc_syslog(inst, 3, "long: %s", arg.c_str());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text.size(), sizeof inst->msgbuf - 1);
    EXPECT_EQ(logged[0].text.substr(0, 6), "long: ");

    // A format longer than the stack buffer of the expansion still works.
    std::string format(2000, 'b');
    format += " %m";
    logged.clear();
    errno = ENOENT;
    // The long text goes in first as an argument, then as the format itself, where the expansion
    // has to handle all of it before the result is cut to 255 characters.
    slrpc_syslog(inst, 3, "%s", format.c_str());
    slrpc_syslog(inst, 3, format.c_str());
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].text, std::string(255, 'b'));
}
