// An instance for endpoint tests; the endpoints a case leaves open are
// closed at its end, so no socket outlives it.
#pragma once

#include <gtest/gtest.h>

#include "rpc_internal.h"
#include "tli_internal.h"

class TliFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = slrpc_init(nullptr, my_alloc, my_free, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(inst, nullptr);
    }
    void TearDown() override {
        for (int fd = 0; fd < inst->tli->nslots; ++fd)
            if (inst->tli->slots[fd].in_use) slt_close(inst, fd);
        slrpc_quit(inst);
    }
    int32_t terr() const { return *slt_errno(inst); }
    SLRPC *inst = nullptr;
};
