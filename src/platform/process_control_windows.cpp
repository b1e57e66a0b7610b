// Processes on Windows: programs started with CreateProcessW and let go of at
// once, addresses opened by the shell's default handler, and the client ended
// natively, each match with its whole tree of children.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform/long_path.hpp"
#include "platform/process_control.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

// Quotes one argument by the rules CommandLineToArgvW reads back.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty())
    line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The shell hands an address to the scheme's handler by putting it into the
// handler's registered command line ("browser.exe" "%1"), which the browser
// then splits into arguments: a double quote or a blank in the address would
// end it there and turn the rest into arguments of the browser's own. Both
// are written as the browser itself would, percent-encoded, so that the
// address stays one argument and names the same page.
std::wstring handler_safe_address(const std::string& url) {
  std::string encoded;
  for (char c : url) {
    if (c == '"')
      encoded += "%22";
    else if (c == ' ')
      encoded += "%20";
    else
      encoded += c;
  }
  return widen(encoded);
}

// subject: the program's or the address's name, for a message that names it.
LauncherError start_error(DWORD code, std::wstring_view subject = {}) {
  return LauncherError::message(error_message(code, subject) + " (os error " +
                                std::to_string(code) + ")");
}

// The longest program path or working folder CreateProcessW takes: its
// application name and working folder know no extended-length form, and a
// working folder also gets a closing backslash.
constexpr std::size_t kLongestStartPath = MAX_PATH - 2;

// path in a form that fits a program's start: itself while it is short
// enough, else its short (8.3) form where the volume keeps short names and
// that form is short enough; nothing otherwise.
std::optional<std::wstring> startable_form(const std::filesystem::path& path) {
  if (path.native().size() <= kLongestStartPath)
    return path.native();
  const std::wstring full = extended_path(path).native();
  std::wstring short_form(full.size() + 1, L'\0');
  const DWORD length =
      ::GetShortPathNameW(full.c_str(), short_form.data(), static_cast<DWORD>(short_form.size()));
  if (length == 0 || length >= short_form.size())
    return std::nullopt;
  short_form.resize(length);
  // Given back in the extended form it was asked in, which a start refuses.
  short_form = usual_path(std::filesystem::path(std::move(short_form))).native();
  if (short_form.size() > kLongestStartPath)
    return std::nullopt;
  return short_form;
}

struct ProcessEntry {
  DWORD id = 0;
  DWORD parent = 0;
  std::string name;  // the executable's file name, UTF-8
};

Result<std::vector<ProcessEntry>> list_processes() {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid())
    return start_error(::GetLastError());
  std::vector<ProcessEntry> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID, narrow(entry.szExeFile)});
  }
  return entries;
}

// When the process started, to tell a real child from one whose parent's id
// was taken over by a newer process; 0 when it cannot be asked.
ULONGLONG creation_time(DWORD id) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!process.valid() || !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
    return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The process and every descendant, the process first.
std::vector<DWORD> process_tree(DWORD root, const std::vector<ProcessEntry>& entries) {
  std::vector<DWORD> tree{root};
  std::set<DWORD> seen{root};
  for (std::size_t next = 0; next < tree.size(); ++next) {
    const DWORD parent = tree[next];
    const ULONGLONG parent_created = creation_time(parent);
    for (const ProcessEntry& entry : entries) {
      if (entry.parent != parent || seen.contains(entry.id))
        continue;
      const ULONGLONG created = creation_time(entry.id);
      if (parent_created != 0 && created != 0 && created < parent_created)
        continue;
      seen.insert(entry.id);
      tree.push_back(entry.id);
    }
  }
  return tree;
}

// The long name of the file a process was started from. A program started by
// its short (8.3) path, as a client deeper than the classic limit is, is
// listed under its short name ("DEEP~C0K.EXE"), and asked for its image it
// gives that short path too; the folder's own listing of the image gives the
// name the file really has. Nothing when the process cannot be asked (one of
// another user, or gone) or its image is no longer there.
std::optional<std::string> long_image_name(DWORD id) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process.valid())
    return std::nullopt;
  // Asked again with more room up to the longest path there is, extended
  // form included; most fit the first time.
  std::wstring image(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(image.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) {
      image.resize(length);
      break;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || image.size() >= 32768)
      return std::nullopt;
    image.resize(image.size() * 2);
  }
  // GetLongPathNameW would give the whole path, but Wine hands an
  // extended-length one back unchanged, and Windows takes a path in its
  // usual form only up to the classic limit, which the long form passes.
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(extended_path(std::filesystem::path(image)).c_str(),
                                     FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE)
    return std::nullopt;
  ::FindClose(search);
  return narrow(found.cFileName);
}

// Whether the process is one of the executable named name, by the name it is
// listed under or, started by its short path, by its file's long name.
bool process_is_named(const ProcessEntry& entry, const std::string& name) {
  if (equals_ascii_case_insensitive(entry.name, name))
    return true;
  const std::optional<std::string> long_name = long_image_name(entry.id);
  return long_name && equals_ascii_case_insensitive(*long_name, name);
}

// Ends one process and waits a moment for it to go, so that its files are
// free when the caller goes on. false when it could not be ended.
bool end_process(DWORD id) {
  Handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  if (!process.valid() || !::TerminateProcess(process.get(), 1))
    return false;
  ::WaitForSingleObject(process.get(), 5000);
  return true;
}

class WindowsProcessControl final : public ProcessControl {
 public:
  // No inherited handles and no console window: the client owns nothing of
  // the launcher's, and closing the launcher leaves it running.
  Result<void> spawn_detached(const std::filesystem::path& program,
                              const std::filesystem::path& working_dir) override {
    // A program deeper than the classic limit starts by its short form, which
    // every version of Windows (and Wine) takes, or else by its extended form,
    // which recent versions take; the program sees the same form as its first
    // argument, so that it can open what that names. No form lets a program
    // start in a working folder that deep, so it must have a short one.
    const std::wstring application =
        startable_form(program).value_or(extended_path(program).native());
    const std::optional<std::wstring> folder = startable_form(working_dir);
    if (!folder)
      return start_error(ERROR_FILENAME_EXCED_RANGE);
    std::wstring command_line;
    append_argument(command_line, application);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Not even the standard handles, which the system would otherwise pass
    // on: a client holding the launcher's output open keeps whoever reads it
    // waiting until the game ends.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = nullptr;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, folder->c_str(),
                          &startup, &info)) {
      const DWORD error = ::GetLastError();
      return start_error(error, program.filename().native());
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
  }

  // The shell's default handler for the scheme: the address is handed over as
  // one string, never through a command interpreter.
  Result<void> open_url(const std::string& url) override {
    const std::wstring address = handler_safe_address(url);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = address.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&request)) {
      const DWORD error = ::GetLastError();
      return start_error(error, address);
    }
    return {};
  }

  // What "taskkill /F /T /IM name" does, without a program to run: every
  // process of that executable name, ASCII letters without regard to case,
  // is ended with its children, however it was started. The launcher itself
  // is never ended.
  Result<bool> kill_processes_named(const std::string& name) override {
    const std::vector<ProcessEntry> entries = TRY(list_processes());
    const DWORD own_id = ::GetCurrentProcessId();
    bool ended = false;
    for (const ProcessEntry& entry : entries) {
      if (entry.id == own_id || !process_is_named(entry, name))
        continue;
      for (const DWORD id : process_tree(entry.id, entries)) {
        if (id != own_id && end_process(id))
          ended = true;
      }
    }
    return ended;
  }
};

}  // namespace

ProcessControl& system_process_control() {
  static WindowsProcessControl control;
  return control;
}

}  // namespace launcher::platform
