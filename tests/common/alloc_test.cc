// The allocation limit that the failing-allocator tests rely on.
#include <gtest/gtest.h>

#include <cerrno>

#include "qx_alloc.h"

TEST(AllocLimit, CountsDownThenRefusesUntilLifted) {
    qx__alloc_limit(2);
    void *a = qx__malloc(8);
    char *b = qx__strdup("x");
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    errno = 0;
    EXPECT_EQ(qx__calloc(1, 8), nullptr);
    EXPECT_EQ(errno, ENOMEM) << "a refusal is a shortage of memory";
    EXPECT_EQ(qx__realloc(a, 16), nullptr) << "a refused realloc keeps the block";
    qx__alloc_limit(-1);
    void *c = qx__realloc(a, 16);
    EXPECT_NE(c, nullptr);
    qx__free(c);
    qx__free(b);
}
