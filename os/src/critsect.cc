// Critical sections and thread-local storage: thin layers over POSIX mutexes
// and thread-specific keys, whose storage the caller owns.
#include <cerrno>

#include "qx/qxos.h"

extern "C" {

QX_API int OSInitializeCriticalSection(pthread_mutex_t *m) {
    return m == nullptr ? EINVAL : pthread_mutex_init(m, nullptr);
}

QX_API int OSEnterCriticalSection(pthread_mutex_t *m) {
    return m == nullptr ? EINVAL : pthread_mutex_lock(m);
}

QX_API int OSLeaveCriticalSection(pthread_mutex_t *m) {
    return m == nullptr ? EINVAL : pthread_mutex_unlock(m);
}

QX_API int OSDeleteCriticalSection(pthread_mutex_t *m) {
    return m == nullptr ? EINVAL : pthread_mutex_destroy(m);
}

QX_API int OSTLSAlloc(pthread_key_t *k) {
    return k == nullptr ? EINVAL : pthread_key_create(k, nullptr);
}

QX_API void *OSTLSGetValue(pthread_key_t k) { return pthread_getspecific(k); }

QX_API int OSTLSSetValue(pthread_key_t k, void *value) { return pthread_setspecific(k, value); }

QX_API int OSTLSFree(pthread_key_t k) { return pthread_key_delete(k); }

} // extern "C"
