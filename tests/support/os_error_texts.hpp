#pragma once
// The one place where the tests' expected texts differ by system: the
// operating system's own words for the file faults the tests provoke, as the
// launcher's Io error carries them. An in-process test expects the texts of
// the system it runs on; an end-to-end test those of the tool under test
// (invoke_tool_system()).
#include <string>

namespace launcher::test {

enum class System { Linux, Windows };

#ifdef _WIN32
inline constexpr System kThisSystem = System::Windows;
#else
inline constexpr System kThisSystem = System::Linux;
#endif

enum class FileFault {
  Missing,                // a file or folder that is not there is read
  MissingOnTheWay,        // a folder on the way to a file written is not there
  ReadOnlyWritten,        // a read-only file is opened for writing
  FolderReadAsFile,       // a folder stands where a file is read
  FolderWrittenAsFile,    // a folder stands where a file is written
  FileOnTheWay,           // a file stands where a folder on the way must be
  FileWhereFolderIsMade,  // a file stands where a folder is made (C++ library)
  FolderMadeOverFile,     // a file stands where a folder is made (the system's call)
  FileLaidOverFolder,     // a file is laid where a folder stands
  NameTooLong,            // a name or path past what the system allows
  LinkOpened,             // a symbolic link stands where a file is opened without following links
};

// "TEXT (os error N)" as `system` words the fault.
std::string file_error_cause(FileFault fault, System system = kThisSystem);
// "Erro de arquivo: TEXT (os error N)".
std::string file_error_text(FileFault fault, System system = kThisSystem);

}  // namespace launcher::test
