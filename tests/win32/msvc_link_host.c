/* A host program linked the way Microsoft's tools link one: compiled for the
 * MSVC target and linked by lld-link (link.exe's command line and formats)
 * against msvc/<dll>.lib, the import library made from the .def, with no C
 * run-time. It loads only if that library names the DLL's undecorated
 * exports. Exit status 0 when List finds no controller and Close(0) is
 * refused, as under wine. */
#include "RZ740COMMANDLIB_win32.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* The same layout under Microsoft's ABI. */
_Static_assert(sizeof(MonitorRecord) == 44, "MonitorRecord: eleven 32-bit members, no gaps");

void __cdecl Start(void) {
    char buffer[256];
    int found = List(buffer, (int)sizeof buffer);
    int closed = Close(0);
    ExitProcess(found == 0 && closed == -1 ? 0 : 1);
}
