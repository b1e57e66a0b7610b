#pragma once
// The one place where the expected texts of the end-to-end tests differ by
// the tool under test: the operating system's own words for the file faults
// the tests provoke, as the launcher's Io error carries them.
#include <string>

namespace launcher::test {

enum class FileFault {
  FolderReadAsFile,       // a folder stands where a file is read
  FileWhereFolderIsMade,  // a file stands where a folder must be made
  FileLaidOverFolder,     // a file is laid where a folder stands
};

// "Erro de arquivo: TEXT (os error N)" as the tool under test replies it.
std::string file_error_text(FileFault fault);

}  // namespace launcher::test
