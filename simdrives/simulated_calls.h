// Test builds only: the device code's drive calls go to the simulated storage
// stack instead of the platform's, so tests define the drives and read back
// every request that was sent.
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

#ifdef __cplusplus
}
#endif

#define CreateFileA SimCreateFileA
#define CloseHandle SimCloseHandle
#define DeviceIoControl SimDeviceIoControl
#define GetVersionExA SimGetVersionExA
