/* qxdefs.h - definitions shared by every public header of qxsupport.
 *
 * QX_API marks a name that the shared library exports; everything else is
 * hidden. The headers are plain C: they compile as C99 and as C++, and every
 * declaration has C linkage. */
#ifndef QX_QXDEFS_H
#define QX_QXDEFS_H

#if defined(QXSUPPORT_BUILDING)
#define QX_API __attribute__((visibility("default")))
#else
#define QX_API
#endif

#ifdef __cplusplus
#define QX_BEGIN_DECLS extern "C" {
#define QX_END_DECLS }
#else
#define QX_BEGIN_DECLS
#define QX_END_DECLS
#endif

#endif
