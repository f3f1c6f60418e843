// loadbench's floor: a library with nothing in it, built as the library is.
extern "C" int emptyLibraryNothing() { return 0; }
