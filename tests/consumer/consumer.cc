// The consumer compiled as C++: the public headers declare C linkage.
#include "consumer.c"
