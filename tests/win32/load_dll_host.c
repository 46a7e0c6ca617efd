/* A host program as a Windows user writes one: loads RZ740COMMANDLIB_win32.dll
 * with LoadLibrary, resolves every export by its plain name and calls a few
 * of them where no controller is attached. Exit status: the number of failed
 * checks. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "RZ740COMMANDLIB_win32.h"
#include "rz740_export_names.h" /* kExportNames, generated from the header */

/* The interface's layout is the same for 32-bit and 64-bit callers. */
_Static_assert(sizeof(int) == 4 && sizeof(float) == 4, "32-bit int and float");
/* Eleven members of 4 bytes make 44, so one widened or padded member stops the build here instead
   of shifting the fields that the DLL fills. */
_Static_assert(sizeof(MonitorRecord) == 44, "MonitorRecord: eleven 32-bit members, no gaps");

/* Raised only by Check and returned by main as the exit status. */
static int failures = 0;

/* A failed check is counted and the run goes on, so a caller that depends on the result must test
   it again itself. */
static void Check(int ok, const char *what) {
    printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

static int AllBytesAre(const char *bytes, size_t n, char value) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != value) return 0;
    return 1;
}

/* Resolves a function of the DLL into a pointer of the header's type. */
#define RESOLVE(module, name) ((__typeof__(&name))(void *)GetProcAddress(module, #name))

/* Missing names are printed one by one but count as a single failed check, however many there are. */
static void ResolveEveryExport(HMODULE dll) {
    size_t count = sizeof kExportNames / sizeof kExportNames[0];
    size_t missing = 0;
    for (size_t i = 0; i < count; ++i) {
        /* GetProcAddress matches the exact spelling, case included, so a name exported only in
           decorated form counts as missing. */
        if (!GetProcAddress(dll, kExportNames[i])) {
            printf("     not found: %s\n", kExportNames[i]);
            ++missing;
        }
    }
    char what[96];
    snprintf(what, sizeof what, "GetProcAddress finds all %u exports by their plain names", (unsigned)count);
    Check(missing == 0, what);
    Check(GetProcAddress(dll, "_List") == NULL, "no decorated name (_List) is exported");
    Check(GetProcAddress(dll, "DllMain") == NULL, "DllMain is not exported");
}

/* A missing export ends this function without a failed check; ResolveEveryExport, which runs
   earlier, is what reports it. */
static void ListFindsNothing(HMODULE dll) {
    __typeof__(&List) list = RESOLVE(dll, List);
    if (!list) return;
    char buffer[4096];
    /* The 0x55 fill tells bytes left alone from bytes set to zero. The refused call must come
       before the successful one, which clears the pattern. */
    memset(buffer, 0x55, sizeof buffer);
    Check(list(NULL, 100) == -1, "List(NULL, 100) is -1");
    Check(list(buffer, 3) == -1 && AllBytesAre(buffer, sizeof buffer, 0x55),
          "List(buffer, 3) is -1 and writes nothing");
    int found = list(buffer, (int)sizeof buffer);
    Check(found == 0, "List finds no controller (the real SetupDi, HID and hub code ran)");
    /* The buffer still held 0x55 before this List, so every zero in it was written by the DLL,
       right to the end and not just a terminator. */
    Check(AllBytesAre(buffer, sizeof buffer, 0), "List leaves the buffer all zeros");

    /* The enumeration releases what it opens: repeated refreshes hold no more handles. */
    DWORD before = 0, after = 0;
    /* Counted after a first full List, so handles that the process opens once and keeps are
       already in the baseline. */
    GetProcessHandleCount(GetCurrentProcess(), &before);
    for (int i = 0; i < 20; ++i) list(buffer, (int)sizeof buffer);
    GetProcessHandleCount(GetCurrentProcess(), &after);
    /* Zero also remains when the call itself fails; either way there is no baseline to compare
       with, and the skip is not a failure. */
    if (before == 0) {
        printf("skip: the system reports no handle count (wine), so handle leaks are not checked here\n");
        return;
    }
    char what[96];
    snprintf(what, sizeof what, "20 more Lists leave the handle count unchanged (%lu, %lu)",
             (unsigned long)before, (unsigned long)after);
    /* One handle kept per List would show as 20 more, say 60 and then 80. A count that falls
       passes, since the system may close handles of its own meanwhile. */
    Check(after <= before, what);
}

/* All four pointers are resolved before the first call, so one missing export skips the whole
   group. */
static void NothingOpens(HMODULE dll) {
    __typeof__(&IsOpen) isOpen = RESOLVE(dll, IsOpen);
    __typeof__(&Open) open = RESOLVE(dll, Open);
    __typeof__(&GetHandle) getHandle = RESOLVE(dll, GetHandle);
    __typeof__(&Close) close = RESOLVE(dll, Close);
    if (!isOpen || !open || !getHandle || !close) return;
    Check(isOpen("X") == -2, "IsOpen(\"X\") is -2 (unknown)");
    Check(isOpen(NULL) == -2, "IsOpen(NULL) is -2");
    Check(open("X", 9600, 3) == -1, "Open(\"X\", 9600, 3) is -1");
    Check(open("COM1", 9600, 3) == -1, "Open(\"COM1\", 9600, 3) is -1 (not a listed controller)");
    Check(getHandle("X") == -1, "GetHandle(\"X\") is -1");
    /* Zero can be a valid handle once a port is open; it is refused here because no Open
       succeeded. */
    Check(close(0) == -1, "Close(0) is -1");
}

static void BadHandlesAreRefused(HMODULE dll) {
    __typeof__(&GetStatus) getStatus = RESOLVE(dll, GetStatus);
    __typeof__(&GetId) getId = RESOLVE(dll, GetId);
    __typeof__(&SetBrightness) setBrightness = RESOLVE(dll, SetBrightness);
    if (!getStatus || !getId || !setBrightness) return;
    /* A marker that both calls share: a write by the first would make the second check fail too. */
    int value = 12345;
    Check(getStatus(0, &value) == -1 && value == 12345, "GetStatus(0, &v) is -1 and leaves v alone");
    Check(getStatus(-1, &value) == -1 && value == 12345, "GetStatus(-1, &v) is -1 and leaves v alone");
    char id[256];
    memset(id, 0x55, sizeof id);
    Check(getId(0, id) == -1 && AllBytesAre(id, sizeof id, 0x55), "GetId(0, buffer) is -1 and writes nothing");
    Check(setBrightness(7, 50) == -1, "SetBrightness(7, 50) is -1");
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "RZ740COMMANDLIB_win32.dll";
    HMODULE dll = LoadLibraryA(path);
    Check(dll != NULL, "LoadLibrary loads the DLL");
    if (!dll) {
        printf("     LoadLibrary(%s): error %lu\n", path, (unsigned long)GetLastError());
        return 1;
    }
    /* This goes first because the later groups return silently when an export is missing. */
    ResolveEveryExport(dll);
    ListFindsNothing(dll);
    NothingOpens(dll);
    BadHandlesAreRefused(dll);
    /* Unloading comes last: the resolved pointers are locals of the functions above, so none is
       left to call into the unloaded DLL. */
    Check(FreeLibrary(dll) != 0, "FreeLibrary unloads the DLL");
    printf("%d failed check(s)\n", failures);
    return failures;
}
