// The standard Windows DLL entry: the module needs no per-process or per-thread set-up.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
