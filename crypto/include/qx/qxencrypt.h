/* qxencrypt.h - cryptographic services of qxsupport, over OpenSSL's libcrypto.
 *
 * Rules of the whole interface:
 * - Functions return a numeric code: 0 for success, 300 when memory is
 *   exhausted, 329 for a password mismatch, 9004 when an integrity check
 *   fails, 9005 when the cryptographic library fails, 9006 and 9007 for an
 *   algorithm that is not supported.
 * - On failure no result is handed out (result pointers are null); results
 *   are released with the function each comment names.
 * - All functions may be called from several threads at once.
 */
#ifndef QX_QXENCRYPT_H
#define QX_QXENCRYPT_H

#include <stddef.h>
#include <stdint.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

QX_END_DECLS

#endif
