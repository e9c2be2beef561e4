// IPv6 socket addresses where the clients and servers compare them; the
// IPv4 paths stay in their own files untouched.
#pragma once

#include <netinet/in.h>

#include <cstddef>

#include "qx/qxrpc.h"

// Whether a reply from sender counts for a datagram client of server: -1
// when server holds no IPv6 address (the IPv4 rule decides), else 1 when
// sender is server's host and port or server names no single host (the
// unspecified or a multicast address), 0 otherwise.
int qx__inet6_from_server(const netbuf &server, const netbuf &sender);

// True when addr (len bytes) is an IPv6 socket address with the host and port
// of the one that want holds.
bool qx__inet6_same_peer(const void *addr, size_t len, const netbuf &want);
