/* qxos.h - operating-system services of qxsupport.
 *
 * Rules of the whole interface:
 * - Functions return 0 or a count on success and -1 (with errno where a
 *   system call failed), null, or a boolean, as each comment says.
 * - Host names and configuration paths are process-wide caches filled at
 *   start-up (InitializeSrvUtil) and read without locks afterwards.
 * - Output buffers belong to the caller and are sized as each comment says;
 *   memory handed out is released with free().
 * The buffered streams and the list container have headers of their own.
 */
#ifndef QX_QXOS_H
#define QX_QXOS_H

#include <stddef.h>
#include <stdint.h>

#include "qx/qxdefs.h"

QX_BEGIN_DECLS

QX_END_DECLS

#endif
