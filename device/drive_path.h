// The number in a Windows drive path, kept apart for tests on any system.
#pragma once

// "\\.\PhysicalDriveN" (prefix in any case, N one to three digits) gives N;
// DrivePathNone for an argument without the prefix, DrivePathNotADrive for
// the prefix followed by anything else. Only the text is looked at.
int PhysicalDrivePathNumber(const char* argument);
