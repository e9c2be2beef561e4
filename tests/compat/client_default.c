/* Client adapters for rpcgen's default style:
 * arguments and results by pointer, results in static storage. */

#include <string.h>

#include "values.h"

/* The stub's static result is handed over whole: the stub clears it before
 * its next call, so what it points to is the caller's to free. */
#define TAKE(type, call, res)                                                                      \
    do {                                                                                           \
        type *r_ = (call);                                                                         \
        if (r_ == NULL) return 0;                                                                  \
        memcpy((res), r_, sizeof(type));                                                           \
        return 1;                                                                                  \
    } while (0)

static int c_record(CLIENT *cl, record *arg, record *res) {
    TAKE(record, echo_record_1(arg, cl), res);
}
static int c_add_one(CLIENT *cl, int arg, int *res) { TAKE(int, add_one_1(&arg, cl), res); }
static int c_name(CLIENT *cl, name arg, name *res) { TAKE(name, echo_name_1(&arg, cl), res); }
static int c_list(CLIENT *cl, nodelist arg, nodelist *res) {
    TAKE(nodelist, echo_list_2(&arg, cl), res);
}
static int c_outcome(CLIENT *cl, outcome *arg, outcome *res) {
    TAKE(outcome, echo_outcome_2(arg, cl), res);
}
static int c_scalars(CLIENT *cl, scalars *arg, scalars *res) {
    TAKE(scalars, echo_scalars_2(arg, cl), res);
}
static int c_reset(CLIENT *cl) { return reset_2(NULL, cl) != NULL; }

const struct calls style_calls = {c_record,  c_add_one, c_name, c_list,
                                  c_outcome, c_scalars, c_reset};
