// Socket steps the connection client and server share for large opaque
// data: a gathered send of two pieces and the count of waiting input.
#pragma once

#include <cerrno>
#include <cstdint>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

// Sends head, then body, on a connected stream socket, telling the system
// that more of the message follows at once (MSG_MORE): one sendmsg when the
// socket takes it all, more after short counts or interruptions. Returns
// the bytes sent, fewer than both lengths only when a send failed (errno
// says why).
inline int qx__vc_send2(int sock, const char *head, int head_len, const char *body, int body_len) {
    const int total = head_len + body_len;
    int sent = 0;
    while (sent < total) {
        iovec iov[2];
        int n_iov = 0;
        if (sent < head_len)
            iov[n_iov++] = {const_cast<char *>(head + sent), static_cast<size_t>(head_len - sent)};
        const int in_body = sent > head_len ? sent - head_len : 0;
        iov[n_iov++] = {const_cast<char *>(body + in_body),
                        static_cast<size_t>(body_len - in_body)};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = static_cast<size_t>(n_iov);
        const ssize_t n = sendmsg(sock, &m, MSG_NOSIGNAL | MSG_MORE);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<int>(n);
    }
    return sent;
}

// A record stream's gathered write over sock: head and body in one send
// when the socket takes them; what it did not take goes to send_rest(bytes,
// len), the transport's own sender, which also reports a failure (< 0).
// head_len + body_len, or -1.
template <class SendRest>
inline int qx__vc_write2(int sock, const char *head, int head_len, const char *body, int body_len,
                         SendRest send_rest) {
    int sent = sock >= 0 ? qx__vc_send2(sock, head, head_len, body, body_len) : 0;
    if (sent < head_len) {
        if (send_rest(head + sent, head_len - sent) < 0) return -1;
        sent = head_len;
    }
    const int in_body = sent - head_len;
    if (in_body < body_len && send_rest(body + in_body, body_len - in_body) < 0) return -1;
    return head_len + body_len;
}

// Bytes that have come in on a stream socket and wait to be read; 0 when
// the system does not tell.
inline uint32_t qx__vc_waiting(int sock) {
    int n = 0;
    if (sock < 0 || ioctl(sock, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<uint32_t>(n);
}
