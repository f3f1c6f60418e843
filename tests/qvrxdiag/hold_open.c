/* Holds a file open for reading as a Go program's os.Open does on Windows
 * (read and write shared, delete not), so that a rename over the file fails
 * while it is held.
 *   hold_open FILE UNTIL...
 * Prints "holding" once FILE is open, then keeps it open until a file
 * matching one of UNTIL (a path, wildcards allowed in its last part) has
 * been seen twice 10 ms apart, or for at most 60 s. */
#include <stdio.h>
#include <windows.h>

static int seen(int count, char** patterns) {
    for (int i = 0; i < count; ++i) {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA(patterns[i], &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: hold_open FILE UNTIL...\n", stderr);
        return 2;
    }
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_open: cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    puts("holding");
    fflush(stdout);
    /* Twice in a row: a writer's temporary file that is renamed at once is
     * not yet a writer waiting for the file. */
    int times = 0;
    for (int waited = 0; waited < 60000 && times < 2; waited += 10) {
        times = seen(argc - 2, argv + 2) ? times + 1 : 0;
        if (times < 2) Sleep(10);
    }
    CloseHandle(file);
    return 0;
}
