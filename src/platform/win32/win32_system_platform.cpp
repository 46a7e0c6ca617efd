// The platform unit of the Windows DLL: the Win32 seams, and a DllMain that
// does nothing (no device is enumerated and no port opened at load).
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace rz740 {

Platform& SystemPlatform() { return Win32Platform(); }

} // namespace rz740

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
