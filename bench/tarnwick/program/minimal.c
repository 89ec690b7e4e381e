// A Vorn that builds nothing and says nothing: the toolkit answers every call as a Vorn with
// nothing to do, so start-up with it is the host's own cost.
#include <vorn/vorn.h>
