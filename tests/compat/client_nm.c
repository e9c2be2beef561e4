/* Client adapters for rpcgen -N -M: arguments by
 * value, results in the caller's storage, freed by the freeresult
 * routines after the reply. */

#include "values.h"

static int c_record(CLIENT *cl, record *arg, record *res) {
    return echo_record_1(*arg, res, cl) == RPC_SUCCESS;
}
static int c_add_one(CLIENT *cl, int arg, int *res) {
    return add_one_1(arg, res, cl) == RPC_SUCCESS;
}
static int c_name(CLIENT *cl, name arg, name *res) {
    return echo_name_1(arg, res, cl) == RPC_SUCCESS;
}
static int c_list(CLIENT *cl, nodelist arg, nodelist *res) {
    return echo_list_2(arg, res, cl) == RPC_SUCCESS;
}
static int c_outcome(CLIENT *cl, outcome *arg, outcome *res) {
    return echo_outcome_2(*arg, res, cl) == RPC_SUCCESS;
}
static int c_scalars(CLIENT *cl, scalars *arg, scalars *res) {
    return echo_scalars_2(*arg, res, cl) == RPC_SUCCESS;
}
static int c_reset(CLIENT *cl) {
    char unused;
    return reset_2(&unused, cl) == RPC_SUCCESS;
}

const struct calls style_calls = {c_record,  c_add_one, c_name, c_list,
                                  c_outcome, c_scalars, c_reset};
