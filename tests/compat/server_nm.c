/* Procedure bodies for rpcgen -N -M: arguments by
 * value, results in the caller's storage, freed by the freeresult
 * routines after the reply. */

#include "values.h"

/* TRUE asks the dispatcher to send the result. Nothing is kept between calls, so unlike the static
   styles there is no old reply to free first. */
bool_t echo_record_1_svc(record arg, record *result, struct svc_req *rqstp) {
    (void)rqstp;
    answer_record(&arg, result);
    return TRUE;
}

/* The int is written straight into the caller's storage. */
bool_t add_one_1_svc(int arg, int *result, struct svc_req *rqstp) {
    (void)rqstp;
    *result = answer_add_one(arg);
    return TRUE;
}

/* The reversed text is allocated here and released by compat_test_1_freeresult after the reply. */
bool_t echo_name_1_svc(name arg, name *result, struct svc_req *rqstp) {
    (void)rqstp;
    answer_name(arg, result);
    return TRUE;
}

/* The nodes belong to the result and are released by compat_test_2_freeresult. */
bool_t echo_list_2_svc(nodelist arg, nodelist *result, struct svc_req *rqstp) {
    (void)rqstp;
    answer_list(arg, result);
    return TRUE;
}

/* The answer function clears the whole result before it sets the kind and its arm. */
bool_t echo_outcome_2_svc(outcome arg, outcome *result, struct svc_req *rqstp) {
    (void)rqstp;
    answer_outcome(&arg, result);
    return TRUE;
}

bool_t echo_scalars_2_svc(scalars arg, scalars *result, struct svc_req *rqstp) {
    (void)rqstp;
    answer_scalars(&arg, result);
    return TRUE;
}

/* There is no result to fill in, but TRUE is still needed for the empty reply. */
bool_t reset_2_svc(void *result, struct svc_req *rqstp) {
    (void)result;
    (void)rqstp;
    return TRUE;
}

/* The dispatcher passes the filter that fits the result, so one routine serves all procedures of
   the version. */
int compat_test_1_freeresult(SVCXPRT *transp, xdrproc_t xdr_result, caddr_t result) {
    (void)transp;
    xdr_free(xdr_result, result);
    return 1;
}

int compat_test_2_freeresult(SVCXPRT *transp, xdrproc_t xdr_result, caddr_t result) {
    (void)transp;
    xdr_free(xdr_result, result);
    return 1;
}
