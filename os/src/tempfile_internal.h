// The source of temporary names, replaceable so that tests can predict the
// next name and plant a file or link there.
#pragma once

#include <cstddef>

constexpr size_t qx__tmp_name_size = 64;

// Writes a candidate name (directory, at most 5 characters of prefix and a
// random part) into out.
using qx__tmp_name_fn = void (*)(const char *prefix, char *out, size_t size);
extern qx__tmp_name_fn qx__tmp_candidate;
