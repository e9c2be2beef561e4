/*
 * Makes and compares the test values that both sides of the round trip use, computes the servers'
 * answers and runs the checking client. Values are derived from a seed, so nothing has to be
 * shared between the processes: the client sends values of seed 1, the server rebuilds them to
 * check what arrived, and answers with seed 2 if they match and seed 0 if they do not. The client
 * compares the reply with its own value of seed 2, so damage in either direction shows up there.
 * Names and integers are instead reversed and incremented. The make functions overwrite their
 * target without freeing it, so old contents must be released first.
 */
#include "values.h"

#include <float.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Copies the stem and fills up to exactly len characters with letters that depend on the position
   and the seed. For "text" and seed 1, position 4 gives (28 + 1) % 26 = 3, the letter d. A len
   shorter than the stem cuts it. The caller frees the result. */
static char *text_of(const char *stem, int seed, size_t len) {
    char *t = (char *)malloc(len + 1);
    size_t i, n = strlen(stem);
    for (i = 0; i < len; i++)
        t[i] = i < n ? stem[i] : (char)('a' + (i * 7 + (size_t)seed) % 26);
    t[len] = '\0';
    return t;
}

/* A null text equals nothing, not even another null, so a string lost on the way counts as a
   difference. */
static int text_equal(const char *a, const char *b) {
    return a != NULL && b != NULL && strcmp(a, b) == 0;
}

/* Seed 1 picks the lowest signed values and other seeds go down from the highest: seed 2 gives i =
   2147483645, s = 32765 and us = 65533. */
void make_scalars(scalars *s, int seed) {
    memset(s, 0, sizeof *s);
    s->i = seed == 1 ? INT32_MIN : INT32_MAX - seed;
    s->u = 0xFFFFFFFFu - (u_int)seed;
    /* Limited to 32 bits even where long is wider, because XDR sends a long in four bytes. */
    s->l = seed == 1 ? -2147483647L - 1 : 2147483647L - seed;
    s->ul = 4294967295UL - (u_long)seed;
    s->s = (short)(seed == 1 ? -32768 : 32767 - seed);
    s->us = (u_short)(65535 - seed);
    s->c = (char)(seed == 1 ? -128 : 'A' + seed);
    s->uc = (u_char)(255 - seed);
    s->b = seed % 2 == 1 ? TRUE : FALSE;
    s->col = seed == 1 ? BLUE : GREEN;
}

/* Members are compared one by one, since padding between them need not match. */
int scalars_equal(const scalars *a, const scalars *b) {
    return a->i == b->i && a->u == b->u && a->l == b->l && a->ul == b->ul && a->s == b->s &&
           a->us == b->us && a->c == b->c && a->uc == b->uc && a->b == b->b && a->col == b->col;
}

/* Seeds must not be negative, or the sums and differences near the integer limits overflow. All
   pointers are set anew, so a record that owns memory must be freed before it is passed in. */
void make_record(record *r, int seed) {
    u_int i;
    memset(r, 0, sizeof *r);
    make_scalars(&r->sc, seed);
    r->h = seed == 1 ? INT64_MIN : INT64_MAX - seed;
    r->uh = UINT64_MAX - (u_quad_t)seed;
    r->f = seed == 1 ? -1.5e-3f : FLT_MAX;
    /* Seed 1 gives a very large number, seed 2 twice the smallest normal one, negated. */
    r->d = seed == 1 ? 1e308 / 3 : -DBL_MIN * seed;
    r->label = text_of("label", seed, NAME_MAX_LEN); /* the longest a name may be */
    r->text = text_of("text", seed, 1000 + (size_t)seed);
    /* Starts with 0 and 0xFF, so handling the opaque bytes as text or as signed numbers would
       show. For seed 1 the bytes go on with 3, 4 and so on. */
    for (i = 0; i < sizeof r->dg; i++)
        r->dg[i] = (char)(i == 0 ? 0 : i == 1 ? 0xFF : seed + i);
    r->bl.blob_len = seed == 1 ? 64 : 5; /* 5: padded on the wire */
    r->bl.blob_val = (char *)malloc(r->bl.blob_len);
    for (i = 0; i < r->bl.blob_len; i++)
        r->bl.blob_val[i] = (char)(i * 3 + (u_int)seed);
    r->tr[0] = INT32_MIN + seed;
    r->tr[1] = 0;
    r->tr[2] = INT32_MAX - seed;
    r->vals.ints_len = seed == 1 ? 10 : 1;
    r->vals.ints_val = (int *)malloc(r->vals.ints_len * sizeof(int));
    /* Seed 1 gives -1, 999, 1999 and so on up to 8999. */
    for (i = 0; i < r->vals.ints_len; i++)
        r->vals.ints_val[i] = (int)(i * 1000) - seed;
    for (i = 0; i < 2; i++) {
        r->corners[i].x = -(int)i - seed;
        r->corners[i].y = (int)i + seed;
    }
    /* Seeds other than 1 give an empty array with a null pointer, so the expected answer covers a
       count of zero. */
    r->path.path_len = seed == 1 ? 4 : 0;
    r->path.path_val = r->path.path_len ? (point *)malloc(4 * sizeof(point)) : NULL;
    for (i = 0; i < r->path.path_len; i++) {
        r->path.path_val[i].x = (int)i * seed;
        r->path.path_val[i].y = -(int)i * seed;
    }
}

/* Returns 1 only if all members match; the first difference ends the comparison. */
int record_equal(const record *a, const record *b) {
    u_int i;
    if (!scalars_equal(&a->sc, &b->sc) || a->h != b->h || a->uh != b->uh) return 0;
    /* Floating values are compared by their bits, so even 0.0 and -0.0 differ and rounding on the
       way is caught. */
    if (memcmp(&a->f, &b->f, sizeof a->f) != 0 || memcmp(&a->d, &b->d, sizeof a->d) != 0) return 0;
    if (!text_equal(a->label, b->label) || !text_equal(a->text, b->text)) return 0;
    if (memcmp(a->dg, b->dg, sizeof a->dg) != 0) return 0;
    /* The lengths are compared first, so that memcmp and the loops below do not read past the
       shorter array. */
    if (a->bl.blob_len != b->bl.blob_len ||
        memcmp(a->bl.blob_val, b->bl.blob_val, a->bl.blob_len) != 0)
        return 0;
    if (memcmp(a->tr, b->tr, sizeof a->tr) != 0) return 0;
    if (a->vals.ints_len != b->vals.ints_len) return 0;
    for (i = 0; i < a->vals.ints_len; i++)
        if (a->vals.ints_val[i] != b->vals.ints_val[i]) return 0;
    for (i = 0; i < 2; i++)
        if (a->corners[i].x != b->corners[i].x || a->corners[i].y != b->corners[i].y) return 0;
    if (a->path.path_len != b->path.path_len) return 0;
    for (i = 0; i < a->path.path_len; i++)
        if (a->path.path_val[i].x != b->path.path_val[i].x ||
            a->path.path_val[i].y != b->path.path_val[i].y)
            return 0;
    return 1;
}

/* Builds from the tail, so the head ends up with the lowest number. make_list(2, 1) has the values
   101 and 201, with labels of 5 and 6 characters. A count of 0 gives NULL, the empty list. */
nodelist make_list(int count, int seed) {
    nodelist head = NULL;
    int i;
    for (i = count; i > 0; i--) {
        node *n = (node *)calloc(1, sizeof *n);
        n->label = text_of("node", seed + i, (size_t)(4 + i));
        n->value = i * 100 + seed;
        n->next = head;
        head = n;
    }
    return head;
}

int list_equal(const node *a, const node *b) {
    for (; a != NULL && b != NULL; a = a->next, b = b->next)
        if (!text_equal(a->label, b->label) || a->value != b->value) return 0;
    /* The loop stops as soon as either list ends, so both must have ended for the lengths to be
       equal. */
    return a == NULL && b == NULL;
}

/* Sets the arm that belongs to the kind. A kind without a case carries no data, and the union
   stays zero. */
void make_outcome(outcome *o, int kind, int seed) {
    memset(o, 0, sizeof *o);
    o->kind = (color)kind;
    switch (kind) {
    case RED: o->outcome_u.code = -seed; break;
    case GREEN: o->outcome_u.message = text_of("message", seed, 20); break;
    case BLUE:
        o->outcome_u.where.x = seed;
        o->outcome_u.where.y = -seed;
        break;
    default: break;
    }
}

/* The kinds are compared first, so that both unions are read through the same arm. Kinds without a
   case have nothing more to compare. */
int outcome_equal(const outcome *a, const outcome *b) {
    if (a->kind != b->kind) return 0;
    switch (a->kind) {
    case RED: return a->outcome_u.code == b->outcome_u.code;
    case GREEN: return text_equal(a->outcome_u.message, b->outcome_u.message);
    case BLUE:
        return a->outcome_u.where.x == b->outcome_u.where.x &&
               a->outcome_u.where.y == b->outcome_u.where.y;
    default: return 1;
    }
}

/* The length grows with the seed: seed 0 gives 10 characters, seed 2 gives 12. */
name make_name(int seed) { return text_of("name", seed, (size_t)(10 + seed)); }

/* ---- Servers ---------------------------------------------------------- */

static int seed_answering(int arguments_right) { return arguments_right ? 2 : 0; }

/* Rebuilds the record of seed 1 that the client sends and compares. The argument is left to the
   caller, while the rebuilt copy is freed here. */
void answer_record(const record *arg, record *res) {
    record want;
    make_record(&want, 1);
    make_record(res, seed_answering(record_equal(arg, &want)));
    xdr_free((xdrproc_t)xdr_record, (char *)&want);
}

void answer_scalars(const scalars *arg, scalars *res) {
    scalars want;
    make_scalars(&want, 1);
    make_scalars(res, seed_answering(scalars_equal(arg, &want)));
}

/* The client expects at least one node, so the empty list sent for a wrong argument cannot pass
   for the right answer. An empty argument is right and gets one node. */
void answer_list(const node *arg, nodelist *res) {
    /* A list of n nodes of seed 1 is answered by one of n + 1 of seed 2. */
    int n = 0, right;
    const node *p;
    nodelist want;
    for (p = arg; p != NULL; p = p->next)
        n++;
    /* Built with as many nodes as arrived, so the comparison is about labels and values, not about
       the length. */
    want = make_list(n, 1);
    right = list_equal(arg, want);
    xdr_free((xdrproc_t)xdr_nodelist, (char *)&want);
    *res = make_list(right ? n + 1 : 0, 2);
}

void answer_outcome(const outcome *arg, outcome *res) {
    outcome want;
    int right;
    /* Takes the kind from the argument, so only the arm's contents can be wrong. A right RED
       argument has code -1 and is answered by -2, a wrong one by 0. */
    make_outcome(&want, (int)arg->kind, 1);
    right = outcome_equal(arg, &want);
    xdr_free((xdrproc_t)xdr_outcome, (char *)&want);
    make_outcome(res, (int)arg->kind, seed_answering(right));
}

/* The argument must not be null. "abc" becomes "cba", and an empty name gives an allocated empty
   string that the caller frees like the others. */
void answer_name(const char *arg, name *res) {
    size_t n = strlen(arg);
    size_t i;
    *res = (char *)malloc(n + 1);
    for (i = 0; i < n; i++)
        (*res)[i] = arg[n - 1 - i];
    (*res)[n] = '\0';
}

/* INT32_MAX would overflow here, so the checking client stops one below it. */
int answer_add_one(int arg) { return arg + 1; }

/* ---- The checking client ---------------------------------------------- */

static int failures;

/* Counts the failure and goes on, so one run reports all mismatches; run_client turns the count
   into the exit status. */
static void expect(int ok, const char *what, const char *transport) {
    if (!ok) {
        fprintf(stderr, "FAIL over %s: %s\n", transport, what);
        failures++;
    }
}

static void check_basic(const struct calls *c, CLIENT *cl, const char *tp) {
    static const int ints[] = {0, -1, 41, INT32_MAX - 1, INT32_MIN};
    size_t i;
    for (i = 0; i < sizeof ints / sizeof ints[0]; i++) {
        /* res is compared only if the call succeeded. */
        int res = 0;
        expect(c->add_one(cl, ints[i], &res) && res == ints[i] + 1, "ADD_ONE", tp);
    }
    /* The lengths 10, 11 and 12 need two, one and no bytes of padding on the wire. */
    for (i = 0; i < 3; i++) {
        name arg = make_name((int)i), res = NULL, want = NULL;
        answer_name(arg, &want);
        expect(c->echo_name(cl, arg, &res) && text_equal(res, want), "ECHO_NAME", tp);
        xdr_free((xdrproc_t)xdr_name, (char *)&res);
        xdr_free((xdrproc_t)xdr_name, (char *)&want);
        xdr_free((xdrproc_t)xdr_name, (char *)&arg);
    }
    {
        /* A name longer than its bound does not encode. */
        name arg = make_name(NAME_MAX_LEN), res = NULL;
        /* The name is ten characters over the bound, so here a failed call is the right outcome. */
        expect(!c->echo_name(cl, arg, &res), "ECHO_NAME over its bound", tp);
        free(arg); /* the filter refuses to free what is over its bound, too */
    }
}

/* Needs clients for both versions: records go through version 1, the rest through version 2. */
static void check_all(const struct calls *c, CLIENT *v1, CLIENT *v2, const char *tp) {
    record rarg, rres, rwant;
    scalars sarg, sres, swant;
    int n, kind;
    static const int kinds[] = {RED, GREEN, BLUE, 5};

    make_record(&rarg, 1);
    make_record(&rwant, 2);
    /* Must be zero before the call: a stub that decodes into it would take a pointer left there
       for usable storage. It also keeps xdr_free harmless after a failed call. */
    memset(&rres, 0, sizeof rres);
    expect(c->echo_record(v1, &rarg, &rres) && record_equal(&rres, &rwant), "ECHO_RECORD", tp);
    xdr_free((xdrproc_t)xdr_record, (char *)&rres);
    xdr_free((xdrproc_t)xdr_record, (char *)&rwant);
    xdr_free((xdrproc_t)xdr_record, (char *)&rarg);

    make_scalars(&sarg, 1);
    make_scalars(&swant, 2);
    memset(&sres, 0, sizeof sres);
    expect(c->echo_scalars(v2, &sarg, &sres) && scalars_equal(&sres, &swant), "ECHO_SCALARS", tp);

    /* Lists of 0 to 3 nodes must come back as 1 to 4 nodes of seed 2. */
    for (n = 0; n <= 3; n++) {
        nodelist arg = make_list(n, 1), want = make_list(n + 1, 2), res = NULL;
        expect(c->echo_list(v2, arg, &res) && list_equal(res, want), "ECHO_LIST", tp);
        xdr_free((xdrproc_t)xdr_nodelist, (char *)&res);
        xdr_free((xdrproc_t)xdr_nodelist, (char *)&want);
        xdr_free((xdrproc_t)xdr_nodelist, (char *)&arg);
    }
    for (kind = 0; kind < 4; kind++) {
        outcome arg, want, res;
        make_outcome(&arg, kinds[kind], 1);
        make_outcome(&want, kinds[kind], 2);
        /* Cleared for the same reason as the record: the later xdr_free follows the kind and the
           pointers found here. */
        memset(&res, 0, sizeof res);
        expect(c->echo_outcome(v2, &arg, &res) && outcome_equal(&res, &want), "ECHO_OUTCOME", tp);
        xdr_free((xdrproc_t)xdr_outcome, (char *)&res);
        xdr_free((xdrproc_t)xdr_outcome, (char *)&want);
        xdr_free((xdrproc_t)xdr_outcome, (char *)&arg);
    }
    expect(c->reset(v2), "RESET", tp);
}

/* Returns 2 for wrong usage, 1 if a client cannot be created or a check failed, and 0 if all went
   well. */
int run_client(const struct calls *calls, int argc, char **argv) {
    const char *host, *tp;
    u_long prog = COMPAT_TEST;
    int basic;
    CLIENT *v1, *v2 = NULL;
    if (argc < 3) {
        fprintf(stderr, "usage: %s HOST TRANSPORT [PROGRAM [basic]]\n", argv[0]);
        return 2;
    }
    host = argv[1];
    tp = argv[2];
    /* Base 0 also accepts a hexadecimal number with 0x in front. */
    if (argc > 3) prog = strtoul(argv[3], NULL, 0);
    /* In basic mode version 2 is not contacted, so a server that offers only ADD_ONE and ECHO_NAME
       of version 1 is enough. */
    basic = argc > 4 && strcmp(argv[4], "basic") == 0;
    v1 = clnt_create(host, prog, COMPAT_V1, tp);
    if (v1 == NULL) {
        clnt_pcreateerror(host);
        return 1;
    }
    if (!basic) {
        v2 = clnt_create(host, prog, COMPAT_V2, tp);
        if (v2 == NULL) {
            clnt_pcreateerror(host);
            /* The first client already exists and must be released on this way out. */
            clnt_destroy(v1);
            return 1;
        }
    }
    check_basic(calls, v1, tp);
    if (!basic) check_all(calls, v1, v2, tp);
    clnt_destroy(v1);
    if (v2 != NULL) clnt_destroy(v2);
    if (failures == 0) printf("all values round-trip over %s\n", tp);
    return failures == 0 ? 0 : 1;
}
