/*
 * Builds, on each call, the causes and advice that hold on every target: a directory without write
 * permission and a host name that did not resolve.
 */
#include "explain.h"

namespace qvrxdiag::explain {

Cause logDirectoryNotWritable() {
    return {
        "the log KelvoranLog.txt and the adapter dump's qvrxtemp.dat are made in the current "
        "directory, which this user may not write to",
        "run qvrxdiag in a directory you may write to, or name one with --log-dir DIR"};
}

Cause hostUnresolved() {
    return {"no such name, or no name server could be reached",
            "check the name, or give an address with --ping"};
}

}  // namespace qvrxdiag::explain
