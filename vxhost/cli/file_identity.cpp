/*
 * Works out whether two paths, or a path and standard output, lead to the same file, even when the
 * file does not exist yet. Existing files are compared by the device and file number the system
 * reports, so different spellings and links do not matter. For files still to be created, links
 * are followed by hand and the full target paths are compared.
 */
#include "vxhost/cli/file_identity.h"

#include <filesystem>
#include <system_error>

#include "vxhost/lib/dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vxhost::cli {

namespace fs = std::filesystem;

namespace {

// Ends the walk when links form a loop, such as a to b and back to a.
constexpr int MaxLinkDepth = 40;

// The full form of a path whose last part need not exist: the existing folders made canonical.
std::string fullPath(const fs::path& path) {
  // The error_code overloads report filesystem failures without throwing; each failure falls back
  // to a less resolved form of the path.
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  fs::path full = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : full).string();
}

#if defined(_WIN32)

std::optional<FileIdentity> identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  // Pipes and consoles are no disk files and give no identity here.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
    return std::nullopt;
  FileIdentity identity;
  identity.exists = true;
  identity.device = info.dwVolumeSerialNumber;
  // Widened to 64 bits before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and
  // low 2 give 4294967298.
  identity.number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.isRegular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

bool isNullDeviceName(const std::string& path) {
  // Only the last part counts, in any case, so a folder before "nul" makes no difference.
  std::string name = fs::path(path).filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "NUL" || name == "NUL:";
}

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  if (isNullDeviceName(path)) {
    FileIdentity identity;
    identity.exists = true;
    identity.isNullDevice = true;
    return identity;
  }
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = identityOfHandle(handle);
  CloseHandle(handle);
  if (!identity) {
    // A device such as the console: it exists, but is no file that could be overwritten.
    identity.emplace();
    identity->exists = true;
  }
  return identity;
}

#else

bool isNullDevice(const struct stat& info) {
  struct stat null {};
  // Compares the device number, not the name, so another node for the same device is recognised
  // too.
  return S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         info.st_rdev == null.st_rdev;
}

FileIdentity identityOfStat(const struct stat& info) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.number = static_cast<std::uint64_t>(info.st_ino);
  identity.isRegular = S_ISREG(info.st_mode);
  identity.isNullDevice = isNullDevice(info);
  return identity;
}

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOfStat(info);
}

#endif

}  // namespace

bool FileIdentity::sameFileAs(const FileIdentity& other) const noexcept {
  // Output to the null device is discarded, so two uses of it never count as a clash.
  if (isNullDevice || other.isNullDevice) return false;
  if (exists != other.exists) return false;
  if (exists)
    return (device != 0 || number != 0) && device == other.device && number == other.number;
  return target == other.target;
}

std::string followLinks(const std::string& path) {
  fs::path current = DynamicLibrary::nativePath(path);
  std::error_code error;
  for (int depth = 0; depth < MaxLinkDepth; ++depth) {
    if (!fs::is_symlink(fs::symlink_status(current, error))) break;
    const fs::path next = fs::read_symlink(current, error);
    if (error) break;
    // A relative target starts from the link's own folder: /a/link pointing to b/f gives /a/b/f.
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current.string();
}

FileIdentity identifyFile(const std::string& path) {
  // The system follows every kind of link itself, /dev/stdout's too; only the target of a link
  // that leads nowhere yet is worked out here.
  FileIdentity identity = identityOfPath(DynamicLibrary::nativePath(path)).value_or(FileIdentity{});
  // Set for existing files too, though sameFileAs() reads it only when neither file exists.
  identity.target = fullPath(followLinks(path));
  return identity;
}

// Leaves `target` unset, as an open stream has no path here; a comparison relies on device and
// number.
std::optional<FileIdentity> identifyStandardOutput() {
#if defined(_WIN32)
  return identityOfHandle(GetStdHandle(STD_OUTPUT_HANDLE));
#else
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
  return identityOfStat(info);
#endif
}

}  // namespace vxhost::cli
