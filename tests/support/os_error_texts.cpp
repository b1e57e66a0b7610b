#include "support/os_error_texts.hpp"

#include "support/invoke_tool.hpp"

namespace launcher::test {

std::string file_error_text(FileFault fault) {
  // Linux's strerror, and under Wine the messages of Wine's FormatMessage
  // (Windows itself words code 5 "Access is denied.").
  struct Texts {
    const char* linux_text;
    const char* windows_text;
  };
  Texts texts{};
  switch (fault) {
    case FileFault::FolderReadAsFile:
      texts = {"Is a directory (os error 21)", "Access denied. (os error 5)"};
      break;
    case FileFault::FileWhereFolderIsMade:
      texts = {"Not a directory (os error 20)", "File already exists. (os error 183)"};
      break;
    case FileFault::FileLaidOverFolder:
      texts = {"Invalid argument (os error 22)", "Access denied. (os error 5)"};
      break;
  }
  return std::string("Erro de arquivo: ") +
         (invoke_tool_is_windows() ? texts.windows_text : texts.linux_text);
}

}  // namespace launcher::test
