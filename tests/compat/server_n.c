/* Procedure bodies for rpcgen -N: arguments by value,
 * results in static storage. */

#include "values.h"

/* The argument is a shallow copy: its strings and arrays still belong to the dispatcher, so they
   are read here and not freed. */
record *echo_record_1_svc(record arg, struct svc_req *rqstp) {
    static record result;
    (void)rqstp;
    /* Releases the previous reply, which had to last until it was encoded. The answer function
       would otherwise overwrite its pointers. */
    xdr_free((xdrproc_t)xdr_record, (char *)&result);
    answer_record(&arg, &result);
    return &result;
}

/* The value is copied into static storage because the address of the parameter would be dead after
   the return. */
int *add_one_1_svc(int arg, struct svc_req *rqstp) {
    static int result;
    (void)rqstp;
    result = answer_add_one(arg);
    return &result;
}

/* A name is a char pointer, so by value means that the pointer is copied and not the text. */
name *echo_name_1_svc(name arg, struct svc_req *rqstp) {
    static name result;
    (void)rqstp;
    xdr_free((xdrproc_t)xdr_name, (char *)&result);
    answer_name(arg, &result);
    return &result;
}

/* The argument is the head pointer itself; null is an empty list. */
nodelist *echo_list_2_svc(nodelist arg, struct svc_req *rqstp) {
    static nodelist result;
    (void)rqstp;
    xdr_free((xdrproc_t)xdr_nodelist, (char *)&result);
    answer_list(arg, &result);
    return &result;
}

/* Freeing goes by the kind of the old result, so it comes before the new kind is written. */
outcome *echo_outcome_2_svc(outcome arg, struct svc_req *rqstp) {
    static outcome result;
    (void)rqstp;
    xdr_free((xdrproc_t)xdr_outcome, (char *)&result);
    answer_outcome(&arg, &result);
    return &result;
}

/* Holds no allocated members, so there is nothing to free between calls. */
scalars *echo_scalars_2_svc(scalars arg, struct svc_req *rqstp) {
    static scalars result;
    (void)rqstp;
    answer_scalars(&arg, &result);
    return &result;
}

/* The non-null address is what makes the dispatcher send the empty reply. */
void *reset_2_svc(struct svc_req *rqstp) {
    static char result;
    (void)rqstp;
    return &result;
}
