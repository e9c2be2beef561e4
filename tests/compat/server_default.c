/* Procedure bodies for rpcgen's default style:
 * arguments and results by pointer, results in static storage. */

#include "values.h"

/* The reply is encoded after this function returns, so the result must be static. It stays
   allocated until the next call frees it. */
record *echo_record_1_svc(record *argp, struct svc_req *rqstp) {
    static record result;
    (void)rqstp;
    /* This must precede answer_record, which overwrites the pointers without freeing them. On the
       first call the static result is all zero, so there is nothing to release. */
    xdr_free((xdrproc_t)xdr_record, (char *)&result);
    answer_record(argp, &result);
    return &result;
}

/* An int owns no memory, so the old value is simply overwritten. */
int *add_one_1_svc(int *argp, struct svc_req *rqstp) {
    static int result;
    (void)rqstp;
    result = answer_add_one(*argp);
    return &result;
}

/* The argument is a pointer to a char pointer, hence the dereference before reversing. */
name *echo_name_1_svc(name *argp, struct svc_req *rqstp) {
    static name result;
    (void)rqstp;
    xdr_free((xdrproc_t)xdr_name, (char *)&result);
    answer_name(*argp, &result);
    return &result;
}

/* A null list is a valid argument and means an empty list. */
nodelist *echo_list_2_svc(nodelist *argp, struct svc_req *rqstp) {
    static nodelist result;
    (void)rqstp;
    xdr_free((xdrproc_t)xdr_nodelist, (char *)&result);
    answer_list(*argp, &result);
    return &result;
}

/* The old result is freed while its kind still tells which arm of the union is in use. */
outcome *echo_outcome_2_svc(outcome *argp, struct svc_req *rqstp) {
    static outcome result;
    (void)rqstp;
    xdr_free((xdrproc_t)xdr_outcome, (char *)&result);
    answer_outcome(argp, &result);
    return &result;
}

/* Scalars hold no pointers, so no xdr_free is needed. */
scalars *echo_scalars_2_svc(scalars *argp, struct svc_req *rqstp) {
    static scalars result;
    (void)rqstp;
    answer_scalars(argp, &result);
    return &result;
}

/* A null result would tell the dispatcher to send no reply, so a void procedure returns the
   address of a dummy. */
void *reset_2_svc(void *argp, struct svc_req *rqstp) {
    static char result;
    (void)argp;
    (void)rqstp;
    return &result;
}
