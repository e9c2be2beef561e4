/* Values every procedure of the test program moves, shared by the servers
 * and the checking clients of all generation styles. A call sends the
 * values of seed 1; the server checks them and answers with the values of
 * seed 2 (or of seed 0 when the arguments were wrong), so both directions
 * of every field are checked. Values built here are released with
 * xdr_free. */
#ifndef COMPAT_VALUES_H
#define COMPAT_VALUES_H

#include "compat_test.h"

void make_scalars(scalars *s, int seed);
int scalars_equal(const scalars *a, const scalars *b);
void make_record(record *r, int seed);
int record_equal(const record *a, const record *b);
/* An optional-data list of count nodes (null for 0). */
nodelist make_list(int count, int seed);
int list_equal(const node *a, const node *b);
/* kind selects the arm; any other value takes the default (void) arm. */
void make_outcome(outcome *o, int kind, int seed);
int outcome_equal(const outcome *a, const outcome *b);
name make_name(int seed);

/* The servers' answers: they fill the empty result from the arguments. */
void answer_record(const record *arg, record *res);
void answer_scalars(const scalars *arg, scalars *res);
void answer_list(const node *arg, nodelist *res);
void answer_outcome(const outcome *arg, outcome *res);
void answer_name(const char *arg, name *res);
int answer_add_one(int arg);

/* A style's client stubs, adapted to one shape: each returns 1 when the
 * call succeeded, with the result in *res (released with xdr_free). */
struct calls {
    int (*echo_record)(CLIENT *cl, record *arg, record *res);
    int (*add_one)(CLIENT *cl, int arg, int *res);
    int (*echo_name)(CLIENT *cl, name arg, name *res);
    int (*echo_list)(CLIENT *cl, nodelist arg, nodelist *res);
    int (*echo_outcome)(CLIENT *cl, outcome *arg, outcome *res);
    int (*echo_scalars)(CLIENT *cl, scalars *arg, scalars *res);
    int (*reset)(CLIENT *cl);
};

/* The checking client: argv is HOST TRANSPORT [PROGRAM [basic]]; "basic"
 * checks only what a server on the library's own names offers (version 1,
 * ADD_ONE and ECHO_NAME). Returns the exit status. */
int run_client(const struct calls *calls, int argc, char **argv);

#endif
