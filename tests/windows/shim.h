// Force-included by the Windows compile check: declarations of the Windows 10 SDK that the
// program uses and MinGW-w64's headers do not have yet (Debian 12 ships version 10). Written with
// plain types, so that it needs no header before it and agrees with a later SDK's declaration.
#pragma once

#include <_mingw.h>

#if __MINGW64_VERSION_MAJOR < 11
extern "C" __declspec(dllimport) long __stdcall SetThreadDescription(void* thread, const wchar_t* description);
#endif
