/* The start-up section's reference for the library's own share: a C program
 * that loads LIBRARY and, with "get", makes the calls of rz740ctl get target
 * (List, Open of the first controller, GetTargetTemperature, Close). */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 1;
    if (argc < 3 || strcmp(argv[2], "get") != 0) return 0;
    int (*list)(char*, int) = (int (*)(char*, int))dlsym(library, "List");
    int (*open)(const char*, int, int) = (int (*)(const char*, int, int))dlsym(library, "Open");
    int (*get)(int, int, float*) = (int (*)(int, int, float*))dlsym(library, "GetTargetTemperature");
    int (*close)(int) = (int (*)(int))dlsym(library, "Close");
    static char listing[65536];
    if (!list || !open || !get || !close || list(listing, sizeof listing) < 1) return 1;
    char* comma = strchr(listing, ',');
    if (comma) *comma = '\0';
    int handle = open(listing, 115200, 0);
    float target = 0;
    int status = handle < 0 ? -1 : get(handle, 1, &target);
    if (handle >= 0) close(handle);
    printf("%g\n", target);
    return status == 0 ? 0 : 1;
}
