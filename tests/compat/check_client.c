/* The checking client of one generation style: its stubs are reached
 * through the style's adapters (style_calls). */
#include "values.h"

extern const struct calls style_calls;

int main(int argc, char **argv) { return run_client(&style_calls, argc, argv); }
