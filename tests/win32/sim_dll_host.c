/* The simulated DLL through the real Win32 serial calls: a host program loads
 * RZ740COMMANDLIB_sim.dll, whose bench (RZ740_SIM_BENCH) puts the controller
 * on COM43 with the line {"path": "\\\\.\\COM43"}; serve_pty.py links that port
 * to rz740-emulator's terminal and passes the "@fault" lines printed here to
 * the emulator. Exit status: the number of failed checks. */
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "RZ740COMMANDLIB_win32.h"

static int failures = 0;

/* Flushed at once because stdout may be a pipe, where lines would otherwise sit in the buffer and
   reach the reader late. */
static void Check(int ok, const char *what) {
    printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
    fflush(stdout);
    if (!ok) ++failures;
}

/* The fault has to be announced before the call it should hit. Without the flush the line could
   stay in this process during the sleep, and the next command would meet a normal controller. */
static void InjectFault(const char *fault) {
    printf("@fault %s\n", fault);
    fflush(stdout);
    Sleep(500); /* the relay delivers it before the next command */
}

/* Declares a local pointer such as pList, typed from the header, and needs a variable named dll in
   scope. */
#define RESOLVE(name) __typeof__(&name) p##name = (__typeof__(&name))(void *)GetProcAddress(dll, #name)

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "RZ740COMMANDLIB_sim.dll";
    HMODULE dll = LoadLibraryA(path);
    Check(dll != NULL, "LoadLibrary loads the simulated DLL");
    if (!dll) return 1;
    RESOLVE(List); RESOLVE(Open); RESOLVE(IsOpen); RESOLVE(Close); RESOLVE(GetId); RESOLVE(GetStatus);
    RESOLVE(SetTargetTemperature); RESOLVE(GetTargetTemperature); RESOLVE(SetBrightness); RESOLVE(GetBrightness);
    RESOLVE(GetPIDParameter); RESOLVE(GetPIDParameterP); RESOLVE(GetPIDParameterI); RESOLVE(GetPIDParameterD);
    RESOLVE(GetPIDParameterPeriod); RESOLVE(GetMonitorMessage);
    /* Everything is tested before the first call, so the code below can use each pointer without a
       check. */
    if (!pList || !pOpen || !pIsOpen || !pClose || !pGetId || !pGetStatus || !pSetTargetTemperature ||
        !pGetTargetTemperature || !pSetBrightness || !pGetBrightness || !pGetPIDParameter || !pGetPIDParameterP ||
        !pGetPIDParameterI || !pGetPIDParameterD || !pGetPIDParameterPeriod || !pGetMonitorMessage) {
        Check(0, "every export resolves");
        return 1;
    }

    char list[1024];
    int found = pList(list, sizeof list);
    /* The later tests read the list only when found is 1, since the buffer starts uninitialised. */
    Check(found == 1 && strncmp(list, "EMU00001,", 9) == 0 && strstr(list, "COM43") != NULL,
          "List names the controller on COM43");
    int handle = pOpen("EMU00001", 115200, 2);
    Check(handle >= 0, "Open opens it through CreateFileA and the configure sequence");
    /* Check has already counted the failure, so this returns at least 1; nothing below can run
       without a handle. */
    if (handle < 0) return failures;
    Check(pIsOpen("EMU00001") == 1, "IsOpen is 1");

    char id[256] = {0};
    Check(pGetId(handle, id) == 0 && strstr(id, "EMU00001") != NULL, "GetId answers the emulator's identification");

    /* Starts away from 31.5, so a getter that reports success without writing still fails the
       check. */
    float target = 0.0f;
    Check(pSetTargetTemperature(handle, 1, 31.5f) == 0 && pGetTargetTemperature(handle, 1, &target) == 0 &&
              fabsf(target - 31.5f) < 1e-3f,
          "SetTargetTemperature then GetTargetTemperature reads 31.5");
    int brightness = -1;
    Check(pSetBrightness(handle, 30) == 0 && pGetBrightness(handle, &brightness) == 0 && brightness == 30,
          "SetBrightness then GetBrightness reads 30");

    /* NAN equals nothing, itself included, so a float that any getter leaves unwritten fails its
       comparison. The periods start at -1 and -2 for the same reason: two unwritten ones must not
       look equal. */
    float p = NAN, i = NAN, d = NAN, p1 = NAN, i1 = NAN, d1 = NAN;
    int period = -1, period1 = -2;
    Check(pGetPIDParameter(handle, 1, &p, &i, &d, &period) == 0 && pGetPIDParameterP(handle, 1, &p1) == 0 &&
              pGetPIDParameterI(handle, 1, &i1) == 0 && pGetPIDParameterD(handle, 1, &d1) == 0 &&
              pGetPIDParameterPeriod(handle, 1, &period1) == 0 && p == p1 && i == i1 && d == d1 &&
              period == period1,
          "the PID tuple agrees with the single PID getters");

    /* The third record keeps the fill pattern for comparison. One changed byte in each of the
       others is enough to pass. */
    MonitorRecord one, two, untouched;
    memset(&one, 0xff, sizeof one);
    memset(&two, 0xff, sizeof two);
    memset(&untouched, 0xff, sizeof untouched);
    Check(pGetMonitorMessage(handle, &one, &two) == 0 && memcmp(&one, &untouched, sizeof one) != 0 &&
              memcmp(&two, &untouched, sizeof two) != 0,
          "GetMonitorMessage fills both records");

    int status = -12345;
    InjectFault("undefined");
    Check(pGetStatus(handle, &status) == -1 && status == -12345, "CMD_NOT_DEFINED fails the call, output untouched");
    /* The fault applied to one command only, so this call must succeed on the same handle without
       reopening. */
    Check(pGetStatus(handle, &status) == 0, "the next exchange works");

    InjectFault("silent");
    /* The successful call above overwrote the marker, so it is set again. */
    status = -12345;
    DWORD start = GetTickCount();
    int silent = pGetStatus(handle, &status);
    /* Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000700
       gives 0x800, or 2048 ms. */
    DWORD elapsed = GetTickCount() - start;
    /* The lower bound leaves 100 ms for the coarse steps of the tick count; the wide upper one
       allows for a slow machine. */
    Check(silent == -1 && status == -12345 && elapsed >= 1900 && elapsed < 60000,
          "a silent controller times out after the 2-second time-out");
    Check(pGetStatus(handle, &status) == 0, "the port stays open and the next exchange works");

    /* A closed controller that is still known answers 0, unlike the -2 for an unknown one. */
    Check(pClose(handle) == 0 && pIsOpen("EMU00001") == 0, "Close runs the close sequence");
    Check(FreeLibrary(dll) != 0, "FreeLibrary unloads the DLL");
    printf("%d failed check(s)\n", failures);
    return failures;
}
