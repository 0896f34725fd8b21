// Calling convention shared by the module's exports and the host library's routines.
#pragma once

// The host calls and is called with the C calling convention. On i686 Windows that must be
// spelled out, since a compiler flag could change the default; elsewhere there is only one.
#if defined(_WIN32) && defined(__i386__)
#define DS_CALL __cdecl
#else
#define DS_CALL
#endif
