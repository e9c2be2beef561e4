/* qxmbutil.h - character sets and multibyte text of qxsupport.
 *
 * Rules of the whole interface:
 * - The process has one native code set, fixed from its locale by the first
 *   multibyte operation (or InitMbutil); it is a process-wide cache filled
 *   once and read without locks afterwards.
 * - Functions never split a multibyte character: copies, cuts and searches
 *   work on whole characters of the code set they are given or the native
 *   one.
 * - Output buffers belong to the caller; a function writes no more than its
 *   comment allows. Memory handed out is released with free().
 * - Null pointers give the neutral result each comment names.
 */
#ifndef QX_QXMBUTIL_H
#define QX_QXMBUTIL_H

#include <stddef.h>
#include <stdint.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

QX_END_DECLS

#endif
