#include "support/os_error_texts.hpp"

namespace launcher::test {

std::string file_error_cause(FileFault fault, System system) {
  // Linux's strerror, and the messages of Wine's FormatMessage: Windows
  // itself words these codes differently (noted beside each).
  struct Texts {
    const char* linux_text;
    const char* windows_text;
  };
  Texts texts{};
  switch (fault) {
    case FileFault::Missing:
      // Windows: "The system cannot find the file specified."
      texts = {"No such file or directory (os error 2)", "File not found. (os error 2)"};
      break;
    case FileFault::MissingOnTheWay:
      // Windows: "The system cannot find the path specified."
      texts = {"No such file or directory (os error 2)", "Path not found. (os error 3)"};
      break;
    case FileFault::ReadOnlyWritten:
      // Windows: "Access is denied."
      texts = {"Permission denied (os error 13)", "Access denied. (os error 5)"};
      break;
    case FileFault::FolderReadAsFile:
      texts = {"Is a directory (os error 21)", "Access denied. (os error 5)"};
      break;
    case FileFault::FolderWrittenAsFile:
      texts = {"Is a directory (os error 21)", "Access denied. (os error 5)"};
      break;
    case FileFault::FileOnTheWay:
      // Windows: "The system cannot find the path specified."
      texts = {"Not a directory (os error 20)", "Path not found. (os error 3)"};
      break;
    case FileFault::FileWhereFolderIsMade:
      // Windows: "Cannot create a file when that file already exists."
      texts = {"Not a directory (os error 20)", "File already exists. (os error 183)"};
      break;
    case FileFault::FolderMadeOverFile:
      texts = {"File exists (os error 17)", "File already exists. (os error 183)"};
      break;
    case FileFault::FileLaidOverFolder:
      texts = {"Invalid argument (os error 22)", "Access denied. (os error 5)"};
      break;
    case FileFault::NameTooLong:
      // Windows: "The filename or extension is too long."
      texts = {"File name too long (os error 36)", "File name is too long. (os error 206)"};
      break;
    case FileFault::LinkOpened:
      // Windows: "The file cannot be accessed by the system."
      texts = {"Too many levels of symbolic links (os error 40)",
               "The file cannot be accessed. (os error 1920)"};
      break;
  }
  return system == System::Windows ? texts.windows_text : texts.linux_text;
}

std::string file_error_text(FileFault fault, System system) {
  return "Erro de arquivo: " + file_error_cause(fault, system);
}

}  // namespace launcher::test
