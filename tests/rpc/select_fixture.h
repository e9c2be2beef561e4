// Shared pieces of the transport-selection and error-text tests: an
// instance that ends with the test, netids of a pass, and a sweep that
// refuses each allocation in turn.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "netselect_internal.h"
#include "qx_alloc.h"

// An instance with the default hooks; ended when the test ends.
struct Instance {
    SLRPC *inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    Instance() { EXPECT_NE(inst, nullptr); }
    ~Instance() { slrpc_quit(inst); }
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;
};

using Netids = std::vector<std::string>;

// Sets NETPATH, or removes it for null.
inline void set_netpath(const char *value) {
    if (value != nullptr)
        setenv("NETPATH", value, 1);
    else
        unsetenv("NETPATH");
}

// Runs attempt with the n-th allocation and all later ones refused, for
// n = 0, 1, ... until it succeeds; attempt returns true on success and
// checks the failure value itself otherwise. Returns how many allocations
// the successful run needed.
inline long sweep_allocations(const std::function<bool()> &attempt) {
    for (long n = 0;; ++n) {
        qx__alloc_limit(n);
        bool ok = attempt();
        qx__alloc_limit(-1);
        if (ok) return n;
        if (n > 50) {
            ADD_FAILURE() << "never succeeds";
            return n;
        }
    }
}
