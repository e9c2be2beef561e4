// Host-name caches and the look-up behind the composite name operations,
// reachable by tests: they set the caches to names with a domain and replace
// the look-up so that no outside resolver is asked.
#pragma once

#include <cstddef>
#include <netdb.h>

constexpr size_t qx__host_name_size = 65; // 64 characters and the terminator

extern char qx__host_with_domain[qx__host_name_size];
extern char qx__host_no_domain[qx__host_name_size];

// Resolves name into he (data in buf), as gethostbyname_r does: 0 with
// *found set to he, or an error (ERANGE: buf is too small) with *found null.
using qx__host_lookup_fn = int (*)(const char *name, struct hostent *he, char *buf, size_t buflen,
                                   struct hostent **found);
extern qx__host_lookup_fn qx__host_lookup;

// Resolves name (in a buffer grown as the answer needs) and copies at most
// 64 bytes of its official name into out (65 bytes) without cutting a
// character; false when resolution fails.
bool qx__official_name(const char *name, char *out);
