/* Reads a DLL's version resource as Windows' file properties do:
 *   version_info_host DLL DESCRIPTION VERSION
 * The file description must be DESCRIPTION, the product name the
 * controller's, and the file and product versions VERSION (text and the
 * fixed block). Exit status: the number of failed checks. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void Check(int ok, const char *what, const char *seen) {
    printf("%s: %s (%s)\n", ok ? "ok  " : "FAIL", what, seen ? seen : "absent");
    if (!ok) ++failures;
}

static const char *Text(void *info, const char *name) {
    char path[96];
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
    char *value = NULL;
    UINT length = 0;
    return VerQueryValueA(info, path, (void **)&value, &length) && length > 0 ? value : NULL;
}

static int Same(const char *seen, const char *expected) { return seen && strcmp(seen, expected) == 0; }

int main(int argc, char **argv) {
    if (argc != 4) {
        printf("usage: version_info_host DLL DESCRIPTION VERSION\n");
        return 1;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    void *info = size ? malloc(size) : NULL;
    if (!info || !GetFileVersionInfoA(argv[1], 0, size, info)) {
        printf("FAIL: %s has no version resource (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    Check(Same(Text(info, "FileDescription"), argv[2]), "file description", Text(info, "FileDescription"));
    Check(Same(Text(info, "ProductName"), "RZ740 Temperature Controller"), "product name", Text(info, "ProductName"));
    Check(Same(Text(info, "FileVersion"), argv[3]), "file version", Text(info, "FileVersion"));
    Check(Same(Text(info, "ProductVersion"), argv[3]), "product version", Text(info, "ProductVersion"));

    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    char seen[64] = "absent";
    if (VerQueryValueA(info, "\\", (void **)&fixed, &length) && length >= sizeof *fixed)
        snprintf(seen, sizeof seen, "%lu.%lu.%lu", (unsigned long)HIWORD(fixed->dwFileVersionMS),
                 (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS));
    Check(Same(seen, argv[3]), "fixed file version", seen);
    free(info);
    printf("%d failed check(s)\n", failures);
    return failures;
}
