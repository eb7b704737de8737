// The one header through which device and console code reach the platform.
// On Windows it is the platform's own headers; on Linux it is the stand-in
// that declares the same calls and records. Test builds then point the drive
// calls (open, control request, close, version query) at the simulated
// storage stack, and the console input and shell calls of the closing prompt
// at the simulated console, on either system.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <shellapi.h>
#else
#include "standin/win32_api.h"
#endif

#ifdef DREVIX_SIMULATED_DRIVES
#include "simdrives/simulated_calls.h"
#endif
