// Test builds only: the device code's drive calls go to the simulated storage
// stack instead of the platform's, so tests define the drives and read back
// every request that was sent and every request buffer that was allocated;
// the closing prompt's console and shell calls go to the simulated console.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

HANDLE SimCreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                      LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flags, HANDLE templateFile);
BOOL SimCloseHandle(HANDLE handle);
BOOL SimDeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer,
                        DWORD inLength, LPVOID outBuffer, DWORD outLength,
                        LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL SimGetVersionExA(LPOSVERSIONINFOA info);
// The platform's own allocation calls, each one recorded.
LPVOID SimVirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                       DWORD protect);
BOOL SimVirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// The console input and the shell, for the closing prompt.
BOOL SimGetConsoleMode(HANDLE console, LPDWORD mode);
DWORD SimWaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL SimGetNumberOfConsoleInputEvents(HANDLE console, LPDWORD count);
BOOL SimPeekConsoleInputA(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD read);
BOOL SimReadConsoleInputA(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD read);
HINSTANCE SimShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                           LPCSTR directory, INT showCommand);

#ifdef __cplusplus
}
#endif

#define CreateFileA SimCreateFileA
#define CloseHandle SimCloseHandle
#define DeviceIoControl SimDeviceIoControl
#define GetVersionExA SimGetVersionExA
#define VirtualAlloc SimVirtualAlloc
#define VirtualFree SimVirtualFree
#define GetConsoleMode SimGetConsoleMode
#define WaitForSingleObject SimWaitForSingleObject
#define GetNumberOfConsoleInputEvents SimGetNumberOfConsoleInputEvents
#define PeekConsoleInputA SimPeekConsoleInputA
#define ReadConsoleInputA SimReadConsoleInputA
#define ShellExecuteA SimShellExecuteA
