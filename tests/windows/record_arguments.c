// A stand-in installer for the tests of the launcher's own update: writes its
// command line, as it was started, to "<own path>.args" and ends.
#include <windows.h>

int wmain(void) {
  wchar_t own[MAX_PATH];
  if (GetModuleFileNameW(NULL, own, MAX_PATH) == 0)
    return 2;
  wchar_t marker[MAX_PATH + 8];
  lstrcpyW(marker, own);
  lstrcatW(marker, L".args");
  // Written under another name and renamed, so that the test never reads a part.
  wchar_t partial[MAX_PATH + 16];
  lstrcpyW(partial, marker);
  lstrcatW(partial, L".part");
  HANDLE file =
      CreateFileW(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return 3;
  char utf8[4 * 32768];
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, utf8, sizeof utf8, NULL, NULL);
  DWORD written = 0;
  const BOOL ok = length > 0 && WriteFile(file, utf8, (DWORD)(length - 1), &written, NULL);
  CloseHandle(file);
  return ok && MoveFileExW(partial, marker, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
