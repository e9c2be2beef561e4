// Installation and configuration paths: tables of environment settings,
// installation paths and server configuration files, each row computed in a
// process of its own so that the caches start empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os_test_util.h"
#include "qx/qxos.h"

namespace {

// Checks how the installation path, the configuration directory and the files below it follow from
// defaults, SetQXInstallPath and two environment variables, and how values are read from the
// server configuration file. Env holds the two variables for one row. child sets them in a process
// of its own, runs a body there and brings back the text it returns, so no cached path passes from
// one row to the next. all_paths joins seven paths into one string, so that one comparison covers
// them all.
struct Env {
    const char *configdir; // null: unset
    const char *monitor;
};

// All paths, one a line, as the child computed them.
std::string all_paths() {
    // The wanted strings must list the paths in this order. Starting from a std::string makes the
    // plus signs join text.
    return std::string(OSGetQXInstallPath()) + "|" + OSGetQXConfigPath() + "|" +
           OSGetServerConfigPath() + "|" + OSGetDBConfigPath() + "|" + OSGetAuditConfigPath() +
           "|" + OSGetQXSDirectory() + "|" + OSGetQXMonitorConfigFile();
}

void set_env(const char *name, const char *value) {
    // Null and empty differ here: null removes the variable, while an empty string sets it to
    // nothing, and one row tests just that.
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string child(const Env &env, const std::function<std::string()> &body) {
    return in_child([&](int out) {
        // The variables are set before the body runs, because the first request for a path fixes
        // what later ones return.
        set_env("QXCONFIGDIR", env.configdir);
        set_env("QXMCONFIGFILE", env.monitor);
        put(out, body());
    });
}

TEST(ConfigPaths, FromDefaultsSettingsAndEnvironment) {
    TempDir dir;
    const std::string d = dir.str();
    // QXCONFIGDIR takes precedence over the installation path: with /etc/x and /opt/q the
    // configuration files lie in /etc/x, while the installation path stays /opt/q. The monitor
    // file depends on its own variable alone and otherwise is a relative path.
    struct Case {
        const char *name;
        Env env;
        const char *install; // given to SetQXInstallPath first, or null
        std::string want;
    } cases[] = {
        {"defaults",
         {nullptr, nullptr},
         nullptr,
         "/usr/qx|/usr/qx/conf|/usr/qx/conf/qx.conf|/usr/qx/conf/qxdb.conf|"
         "/usr/qx/conf/qxaudit.conf|/usr/qx/conf/qx|../conf/qxmonitor.conf"},
        {"empty variables count as unset",
         {"", ""},
         nullptr,
         "/usr/qx|/usr/qx/conf|/usr/qx/conf/qx.conf|/usr/qx/conf/qxdb.conf|"
         "/usr/qx/conf/qxaudit.conf|/usr/qx/conf/qx|../conf/qxmonitor.conf"},
        {"configuration directory from the environment",
         {"/etc/x", nullptr},
         "/opt/q",
         "/opt/q|/etc/x|/etc/x/qx.conf|/etc/x/qxdb.conf|/etc/x/qxaudit.conf|/etc/x/qx|"
         "../conf/qxmonitor.conf"},
        {"installation path set",
         {nullptr, "/m/mon.conf"},
         "/opt/q",
         "/opt/q|/opt/q/conf|/opt/q/conf/qx.conf|/opt/q/conf/qxdb.conf|"
         "/opt/q/conf/qxaudit.conf|/opt/q/conf/qx|/m/mon.conf"},
        {"empty installation path ignored",
         {d.c_str(), nullptr},
         "",
         "/usr/qx|" + d + "|" + d + "/qx.conf|" + d + "/qxdb.conf|" + d + "/qxaudit.conf|" + d +
             "/qx|../conf/qxmonitor.conf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(child(c.env,
                        [&] {
                            // The call is made in every row; null or an empty string leaves
                            // /usr/qx in force.
                            SetQXInstallPath(c.install);
                            return all_paths();
                        }),
                  c.want);
    }
}

TEST(ConfigPaths, CachesChangeOnlyThroughTheInstallationPath) {
    TempDir dir;
    write_file(dir.path("qx.conf"), "Server-directory: /first\n");
    std::string got = child({dir.str().c_str(), "/m1"}, [&] {
        // This first round of calls fills the caches, including the directory read from qx.conf.
        std::string before = all_paths() + "|" + OSGetServerDbPath();
        setenv("QXCONFIGDIR", "/elsewhere", 1);
        setenv("QXMCONFIGFILE", "/m2", 1);
        // Both variables now hold other values, yet the same seven paths are expected.
        std::string cached = all_paths();
        // With the variable gone, the configuration directory has to come from the installation
        // path set next.
        unsetenv("QXCONFIGDIR");
        // Setting the path renews the configuration paths and the database directory but not the
        // monitor file, which stays /m1 although its variable now says /m2.
        SetQXInstallPath("/opt/q");
        std::string after = all_paths() + "|" + OSGetServerDbPath();
        return before + "\n" + cached + "\n" + after;
    });
    const std::string d = dir.str();
    std::string first = "/usr/qx|" + d + "|" + d + "/qx.conf|" + d + "/qxdb.conf|" + d +
                        "/qxaudit.conf|" + d + "/qx|/m1";
    EXPECT_EQ(got, first + "|/first/\n" + first + "\n" +
                       "/opt/q|/opt/q/conf|/opt/q/conf/qx.conf|/opt/q/conf/qxdb.conf|"
                       "/opt/q/conf/qxaudit.conf|/opt/q/conf/qx|/m1|./");
}

TEST(ConfigPaths, ValuesOfTheServerConfigurationFile) {
    // The marker tells a missing file from an empty one.
    const std::string no_file = "<none>";
    // The long rows turn on the piece size of 283 bytes. In the first, 283 number signs fill one
    // piece, so "Key: tail" begins the next and counts as a line. In the other, the key's 4 bytes
    // and 279 letters fill a piece exactly, and the value is cut from 279 to 255 characters.
    struct Case {
        const char *name;
        std::string content;
        const char *key;
        std::string want;
    } cases[] = {
        {"blanks around the value", "Server-directory:   /data/db  \n",
         "Server-directory:", "/data/db"},
        {"tabs and a carriage return", "Server-directory:\t\t/a b\t\r\n",
         "Server-directory:", "/a b"},
        {"last line wins", "Server-directory: /one\nOther: x\nServer-directory: /two\n",
         "Server-directory:", "/two"},
        {"key must begin the line", "# Server-directory: /no\n", "Server-directory:", ""},
        {"key without a value", "Server-directory:  \n", "Server-directory:", ""},
        {"missing key", "Other: 1\n", "Server-directory:", ""},
        {"missing file", no_file, "Server-directory:", ""},
        {"null key", "Server-directory: /x\n", nullptr, ""},
        // A line longer than 283 bytes is read in pieces that count as lines.
        {"piece of a long line", std::string(283, '#') + "Key: tail\n", "Key:", "tail"},
        {"value cut to 255", "Key:" + std::string(279, 'v') + "\n", "Key:", std::string(255, 'v')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.content != no_file) write_file(dir.path("qx.conf"), c.content);
        std::string got = child({dir.str().c_str(), nullptr}, [&] {
            char value[300];
            // The filling shows writes past byte 255, and also a missing one: rows that want an
            // empty value need the call to store a 0 byte itself.
            std::memset(value, '@', sizeof value);
            GetLineFromServerConfigFileDup(c.key, value);
            std::string v = value;
            // Nothing beyond the 256 bytes of value is touched.
            return v + (value[256] == '@' && value[299] == '@' ? "" : "<overrun>");
        });
        EXPECT_EQ(got, c.want);
    }
}

TEST(ConfigPaths, ServerDatabaseDirectory) {
    // In the last row 260 letters are cut so that the slash still fits: 254 letters and the slash
    // make 255 characters. The whole line, 17 + 260 bytes, is shorter than one piece of 283.
    struct Case {
        const char *name;
        std::string content;
        std::string want;
    } cases[] = {
        {"value with blanks", "Server-directory:   /data/db  \n", "/data/db/"},
        {"no such key", "Other: 1\n", "./"},
        {"no file", "", "./"},
        {"slash still fits", "Server-directory:" + std::string(260, 'd') + "\n",
         std::string(254, 'd') + "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Empty content means that no file is written at all.
        if (!c.content.empty()) write_file(dir.path("qx.conf"), c.content);
        EXPECT_EQ(
            child({dir.str().c_str(), nullptr}, [] { return std::string(OSGetServerDbPath()); }),
            c.want);
    }
    GetLineFromServerConfigFileDup("Key:", nullptr); // no buffer: nothing happens
}

} // namespace
