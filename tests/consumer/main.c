/* A host's first use of the library: keeps a diagnostic log in the current
 * directory and checks what it wrote. Exit status 0 when all is as expected. */
#include <stdio.h>
#include <string.h>

#include "ulmavexa.h"

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "consumer: FAIL: %s\n", what);
        failures++;
    }
}

static int endsWith(const char* text, size_t length, const char* tail) {
    const size_t tailLength = strlen(tail);
    return length >= tailLength && memcmp(text + length - tailLength, tail, tailLength) == 0;
}

int main(void) {
    static char log[8192];
    char version[32];
    size_t size = 0;
    size_t i;
    int rule = 1;
    FILE* file;

    /* The header's version macros agree with each other and with the
     * version of the package that was found (EXPECTED_VERSION). */
    snprintf(version, sizeof version, "%d.%d.%d", ULMAVEXA_VERSION_MAJOR, ULMAVEXA_VERSION_MINOR,
             ULMAVEXA_VERSION_PATCH);
    expect(strcmp(version, ULMAVEXA_VERSION_STRING) == 0,
           "ULMAVEXA_VERSION_STRING is MAJOR.MINOR.PATCH");
    expect(strcmp(ULMAVEXA_VERSION_STRING, EXPECTED_VERSION) == 0,
           "ULMAVEXA_VERSION_STRING is the package's version");

    expect(QVRXSetLogLevel(2) == QVRX_LOG_OK, "QVRXSetLogLevel(2)");
    expect(QVRXInitLog() == QVRX_LOG_OK, "QVRXInitLog()");
    expect(QVRXWriteLog(3, "consumer entry", "Consumer", "1.0") == QVRX_LOG_OK,
           "QVRXWriteLog at level 3");
    expect(QVRXWriteLog(1, "below the level", "Consumer", "1.0") == QVRX_LOG_OK,
           "QVRXWriteLog at level 1");
    expect(QVRXCloseLog() == QVRX_CLOSE_OK, "QVRXCloseLog()");

    file = fopen("KelvoranLog.txt", "rb");
    expect(file != NULL, "KelvoranLog.txt exists");
    if (file) {
        size = fread(log, 1, sizeof log - 1, file);
        fclose(file);
    }
    log[size] = '\0';

    /* The header opens with a rule of 70 asterisks and CR LF. */
    for (i = 0; i < 70; i++) rule = rule && size > i && log[i] == '*';
    expect(rule && size > 72 && log[70] == '\r' && log[71] == '\n',
           "the log starts with the rule line");
    expect(strstr(log, "\r\nConsumer 1.0 ") != NULL, "the module header line is there");
    expect(endsWith(log, size, "\r\n\r\n\r\nconsumer entry"), "the log ends with the entry");
    expect(strstr(log, "below the level") == NULL, "the entry below the level was dropped");

    if (failures == 0) printf("consumer: ok\n");
    return failures == 0 ? 0 : 1;
}
