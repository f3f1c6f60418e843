/* A library with every export of the list but QVRXLogFileContents, which a
 * host's load check must notice. Nothing ever calls them. */
#include "ulmavexa_exports.h"

/* The one left out is defined under another name. */
#define QVRXLogFileContents QVRXLogFileContents_left_out

#define DEFINE_EXPORT(ordinal, name) \
    int name(void) { return ordinal; }
ULMAVEXA_EXPORTS(DEFINE_EXPORT)
