/* The web package's module is the static library's C interface
 * (include/vumara/vumara_c.h), exported as web/CMakeLists.txt lists it; this
 * unit only gives the link a source of its own. */
#include "vumara/vumara_c.h"
