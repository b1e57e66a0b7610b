// A Windows program that stays running until it is ended, for the tests that
// need real Windows processes under Wine.
//
//   stay_running.exe            as the launcher starts the client: starts
//                               "child.exe --child" beside it (by its full path) when there is one
//                               (ends with 4 when it cannot), writes "<own path>.ran" with its
//                               working folder, stays.
//   stay_running.exe --child    writes "<own path>.ran", stays.
//   stay_running.exe --hold F M opens F allowing no other access, writes the
//                               marker file M, stays.
#include <windows.h>

#include <wchar.h>

static int write_marker(const wchar_t* path, const wchar_t* text) {
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  char utf8[4 * MAX_PATH];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  DWORD written = 0;
  const BOOL ok = length > 0 && WriteFile(file, utf8, (DWORD)(length - 1), &written, NULL);
  CloseHandle(file);
  return ok;
}

static int hold(const wchar_t* path, const wchar_t* marker) {
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return 2;
  if (!write_marker(marker, L"held"))
    return 3;
  Sleep(INFINITE);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && wcscmp(argv[1], L"--hold") == 0)
    return hold(argv[2], argv[3]);

  wchar_t own[MAX_PATH];
  wchar_t folder[MAX_PATH];
  if (GetModuleFileNameW(NULL, own, MAX_PATH) == 0 || GetCurrentDirectoryW(MAX_PATH, folder) == 0)
    return 2;
  wchar_t child[MAX_PATH];
  wcscpy(child, own);
  wchar_t* name = wcsrchr(child, L'\\');
  if (argc == 1 && name != NULL && (size_t)(name + 1 - child) + 10 < MAX_PATH) {
    wcscpy(name + 1, L"child.exe");
    if (GetFileAttributesW(child) != INVALID_FILE_ATTRIBUTES) {
      STARTUPINFOW startup;
      ZeroMemory(&startup, sizeof startup);
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info;
      // Named by its full path, so that the command line tells whose child it is.
      wchar_t command_line[MAX_PATH + 16];
      if (swprintf(command_line, MAX_PATH + 16, L"\"%ls\" --child", child) < 0)
        return 3;
      // A child that cannot start ends the client, so that the test sees why
      // no child ever ran.
      if (!CreateProcessW(child, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info))
        return 4;
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
  }
  wchar_t marker[MAX_PATH + 8];
  if (swprintf(marker, MAX_PATH + 8, L"%ls.ran", own) < 0 || !write_marker(marker, folder))
    return 3;
  Sleep(INFINITE);
  return 0;
}
