// Test builds only: the device code's drive calls go to the simulated storage
// stack instead of the platform's, so tests define the drives and read back
// every request that was sent and every request buffer that was allocated;
// the closing prompt's console and shell calls go to the simulated console.
// Each stand-in call has the type of the platform's own declaration, calling
// convention included: a signature that drifts from the platform's does not
// compile. device/platform.h lists what is redirected and what is not.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Any name that is no device ("\\.\...") or console is a file of the
// current folder, opened by the platform and recorded.
decltype(CreateFileA) SimCreateFileA;
decltype(CloseHandle) SimCloseHandle;
decltype(DeviceIoControl) SimDeviceIoControl;
decltype(GetVersionExA) SimGetVersionExA;
// A file's information and its folder entry from the platform, with the
// attributes and the reparse tag a test gives.
decltype(GetFileInformationByHandle) SimGetFileInformationByHandle;
decltype(FindFirstFileA) SimFindFirstFileA;
// Which drives there are: "PhysicalDriveN" for each drive defined.
decltype(QueryDosDeviceA) SimQueryDosDeviceA;
// The system's own name and size of each drive that was given one.
decltype(SystemDiskName) SimSystemDiskName;
// An NVMe drive's Device Self-test, recorded.
decltype(SystemNvmeSelfTest) SimSystemNvmeSelfTest;
// The platform's own allocation calls, each one recorded.
decltype(VirtualAlloc) SimVirtualAlloc;
decltype(VirtualFree) SimVirtualFree;
// The console input, standard output and the shell, for the closing prompt.
decltype(GetStdHandle) SimGetStdHandle;
decltype(GetConsoleMode) SimGetConsoleMode;
decltype(WaitForSingleObject) SimWaitForSingleObject;
decltype(GetNumberOfConsoleInputEvents) SimGetNumberOfConsoleInputEvents;
decltype(PeekConsoleInputA) SimPeekConsoleInputA;
decltype(ReadConsoleInputA) SimReadConsoleInputA;
decltype(ShellExecuteA) SimShellExecuteA;
// The waits of --test --wait, and its Ctrl-C.
decltype(Sleep) SimSleep;
decltype(SetConsoleCtrlHandler) SimSetConsoleCtrlHandler;

#ifdef __cplusplus
}
#endif

#define CreateFileA SimCreateFileA
#define CloseHandle SimCloseHandle
#define DeviceIoControl SimDeviceIoControl
#define GetVersionExA SimGetVersionExA
#define GetFileInformationByHandle SimGetFileInformationByHandle
#define FindFirstFileA SimFindFirstFileA
#define QueryDosDeviceA SimQueryDosDeviceA
#define SystemDiskName SimSystemDiskName
#define SystemNvmeSelfTest SimSystemNvmeSelfTest
#define VirtualAlloc SimVirtualAlloc
#define VirtualFree SimVirtualFree
#define GetStdHandle SimGetStdHandle
#define GetConsoleMode SimGetConsoleMode
#define WaitForSingleObject SimWaitForSingleObject
#define GetNumberOfConsoleInputEvents SimGetNumberOfConsoleInputEvents
#define PeekConsoleInputA SimPeekConsoleInputA
#define ReadConsoleInputA SimReadConsoleInputA
#define ShellExecuteA SimShellExecuteA
#define Sleep SimSleep
#define SetConsoleCtrlHandler SimSetConsoleCtrlHandler
