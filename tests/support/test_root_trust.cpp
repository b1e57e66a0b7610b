#include "support/tls_test_server.hpp"

#ifdef _WIN32
#include <windows.h>

#include <wincrypt.h>

#include <mutex>
#include <stdexcept>
#include <string>
#else
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"
#endif

namespace launcher::test {

#ifdef _WIN32
namespace {

// The user's root store is the registry's, shared by every test process of
// the prefix, and each adds a root of its own to it: made with a key of its
// own, yet with the same name and serial number as the others'. A process
// must not take another's root from under it, nor delete any entry while
// another reads the store: Wine reads it by index, and a deletion before
// the index skips an entry. So each process that trusts its root holds a
// shared lock on one file in the (prefix's) temporary folder from before it
// adds the root until it is done, and roots are deleted only by a process
// that then gets the lock alone, all of them at once: no other holder is
// left, and none can add or read before it lets go. The system lets go of a
// lock whose holder ends however it ends, so a crashed test leaves only its
// root, which the next one to finish alone deletes. Within a process the
// holders are counted, so that nested ones share the one lock.
std::mutex trust_mutex;
std::size_t trust_holders = 0;
HANDLE trust_lock_file = INVALID_HANDLE_VALUE;

// Locks may lie past the end of the file, which stays empty.
constexpr DWORD kLockedBytes = 1;

HCERTSTORE open_user_roots() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                       L"Root");
}

HANDLE open_trust_lock_file() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH)
    throw std::runtime_error("the temporary folder for the test root's lock is not known");
  // Open for writing too: Wine carries the lock over to a Unix one, and a
  // file open for reading alone cannot carry one that keeps writers out.
  const HANDLE file = CreateFileW(
      (std::wstring(folder) + L"skarnhold-test-root-trust.lock").c_str(),
      GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("the test root's lock file could not be opened");
  return file;
}

bool lock(HANDLE file, DWORD flags) {
  OVERLAPPED at{};
  return LockFileEx(file, flags, 0, kLockedBytes, 0, &at) != 0;
}

// Before the handle closes: Windows may let go of a lock left to the close
// only some time after it.
void unlock(HANDLE file) {
  OVERLAPPED at{};
  UnlockFileEx(file, 0, kLockedBytes, 0, &at);
}

bool add_test_root() {
  const std::string der = test_root_der();
  HCERTSTORE store = open_user_roots();
  if (store == nullptr)
    return false;
  const bool added =
      CertAddEncodedCertificateToStore(
          store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0;
  CertCloseStore(store, 0);
  return added;
}

// Every test process's root, this one's among them: found by name.
void delete_test_roots() {
  const std::string der = test_root_der();
  PCCERT_CONTEXT root = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  HCERTSTORE store = open_user_roots();
  if (root != nullptr && store != nullptr) {
    // Deleting frees the context it is given; the search starts over.
    while (PCCERT_CONTEXT entry =
               CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                          &root->pCertInfo->Subject, nullptr)) {
      if (!CertDeleteCertificateFromStore(entry))
        break;
    }
  }
  if (store != nullptr)
    CertCloseStore(store, 0);
  if (root != nullptr)
    CertFreeCertificateContext(root);
}

}  // namespace

TestRootTrust::TestRootTrust() {
  std::lock_guard guard(trust_mutex);
  if (trust_holders == 0) {
    const HANDLE file = open_trust_lock_file();
    // Waits while another process deletes the roots.
    if (!lock(file, 0)) {
      CloseHandle(file);
      throw std::runtime_error("the test root's lock could not be taken");
    }
    if (!add_test_root()) {
      unlock(file);
      CloseHandle(file);
      throw std::runtime_error("the test root could not be added to the root store");
    }
    trust_lock_file = file;
  }
  ++trust_holders;
  arranged_ = true;
}

TestRootTrust::~TestRootTrust() {
  std::lock_guard guard(trust_mutex);
  if (--trust_holders != 0)
    return;
  const HANDLE file = trust_lock_file;
  trust_lock_file = INVALID_HANDLE_VALUE;
  unlock(file);
  if (lock(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
    delete_test_roots();
    unlock(file);
  }
  CloseHandle(file);
}
#else
namespace {

// Set for a test run again by rerun_current_test_trusting_test_root: its
// mounts are its own.
constexpr const char* kOwnMounts = "SKARNHOLD_TEST_OWN_MOUNTS";

// The bundle of trusted roots the system's libcurl reads by default.
std::string system_bundle() {
  std::string path;
  CURL* easy = curl_easy_init();
  char* cainfo = nullptr;
  if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_CAINFO, &cainfo) == CURLE_OK &&
      cainfo != nullptr) {
    path = cainfo;
  }
  curl_easy_cleanup(easy);
  return path;
}

std::string test_root_pem() {
  const std::string der = test_root_der();
  std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                     reinterpret_cast<const unsigned char*>(der.data()),
                                     static_cast<int>(der.size()));
  base64.resize(static_cast<std::size_t>(length));
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t at = 0; at < base64.size(); at += 64)
    pem += base64.substr(at, 64) + "\n";
  return pem + "-----END CERTIFICATE-----\n";
}

}  // namespace

TestRootTrust::TestRootTrust() {
  if (std::getenv(kOwnMounts) == nullptr)
    return;
  laid_over_ = system_bundle();
  if (laid_over_.empty() || !std::filesystem::is_regular_file(laid_over_))
    throw std::runtime_error("libcurl names no bundle of trusted roots to lay the test root over");
  copy_ = (std::filesystem::temp_directory_path() /
           ("test-root-bundle-" + std::to_string(::getpid()) + "-" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this))))
              .string();
  write_file(copy_, read_file(laid_over_) + "\n" + test_root_pem());
  if (::mount(copy_.c_str(), laid_over_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    const int error = errno;
    std::filesystem::remove(copy_);
    throw std::runtime_error("the bundle holding the test root could not be laid over " +
                             laid_over_ + ": " + std::strerror(error));
  }
  arranged_ = true;
}

TestRootTrust::~TestRootTrust() {
  if (!arranged_)
    return;
  ::umount2(laid_over_.c_str(), MNT_DETACH);
  std::error_code ignored;
  std::filesystem::remove(copy_, ignored);
}

TrustingRun rerun_current_test_trusting_test_root() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  TempDir own;
  const std::filesystem::path output = own / "output.txt";
  std::vector<std::string> argv_texts = {"unshare",
                                         "--user",
                                         "--map-root-user",
                                         "--mount",
                                         std::filesystem::read_symlink("/proc/self/exe").string(),
                                         "--gtest_filter=" + name};
  std::vector<std::string> environment = environment_with({{kOwnMounts, "1"}});
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(environment);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0)
    throw std::runtime_error("cannot open " + output.string());
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls safe after fork: the test may have threads.
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0)
      ::_exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  int status = 0;
  const bool exited = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status);
  TrustingRun run;
  run.output = read_file(output);
  // A filter that matched nothing passes as well: the one test must have run.
  run.passed = exited && WEXITSTATUS(status) == 0 &&
               run.output.find("[  PASSED  ] 1 test.") != std::string::npos;
  if (exited && WEXITSTATUS(status) == 127)
    run.output += "\n(unshare could not be started)";
  return run;
}
#endif

}  // namespace launcher::test
