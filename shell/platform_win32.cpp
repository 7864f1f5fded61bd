// The platform layer on Windows. Every call is the Win32 one, and every
// error code is the system's own (GetLastError), passed on as it is.
#include "shell/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "shell/command_line.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // set by the linker: the program's load address

namespace {

// A single read or write call moves at most this many bytes.
constexpr std::size_t kLargestTransfer = 1u << 30;

// A system handle in the int of FileHandle: Windows keeps only the low 32
// bits of a handle significant, so it survives being cut and sign-extended
// back (this is how 32-bit and 64-bit programs share handles).
FileHandle ToFileHandle(HANDLE handle) {
  return static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(handle));
}

HANDLE ToSystemHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

// The code of the call that just failed. A failure that left no code still
// must not read as success.
int LastErrorCode() {
  const DWORD code = GetLastError();
  return code != ERROR_SUCCESS ? static_cast<int>(code) : static_cast<int>(ERROR_GEN_FAILURE);
}

// ---- The console's own files ----

// A file by the identity Windows gives it: its volume and its index there.
struct FileIdentity {
  bool known = false;
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
};

FileIdentity IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetFileInformationByHandle(handle, &info)) return {};
  return {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

// Standard output and standard error as they were at start, where they are
// a disk file or a pipe: the console text would be mixed into the image.
FileIdentity g_console[2];

void TakeConsoleIdentities() {
  const DWORD streams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    const HANDLE handle = GetStdHandle(streams[i]);
    const DWORD type = handle == INVALID_HANDLE_VALUE || handle == nullptr ? FILE_TYPE_UNKNOWN : GetFileType(handle);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) g_console[i] = IdentityOf(handle);
  }
}

bool IsConsoleFile(HANDLE handle) {
  const FileIdentity output = IdentityOf(handle);
  return SameFile(output, g_console[0]) || SameFile(output, g_console[1]);
}

// The files open for reading: an output that the system refuses to share
// (code 32) is told apart as the open source by its identity.
struct ReadingFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileIdentity identity;
};
ReadingFile g_reading[4];

bool IsOpenForReading(const std::string& name) {
  // No access asked for: the file opens whatever it shares.
  const HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const FileIdentity identity = IdentityOf(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  for (const ReadingFile& open : g_reading)
    if (open.handle != INVALID_HANDLE_VALUE && SameFile(identity, open.identity)) return true;
  return false;
}

// ---- The held output ----

// What the output step found, until PlatformForgetOutput.
struct OutputPlace {
  std::string path;  // the output's full path
  std::string name;  // its last part
  bool existed = false;
  FileIdentity found;  // what the name held
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  HANDLE target = INVALID_HANDLE_VALUE;  // the existing output, for a copy at the commit
};
OutputPlace g_place;

// The held file for the cleanup, which may run in the console control
// routine's thread and when memory has run out: in static storage.
char g_held_path[MAX_PATH * 2];
HANDLE g_held_handle = INVALID_HANDLE_VALUE;
volatile LONG g_held_armed = 0;
// A commit under way: the console control routine waits for it, so an
// interruption never leaves an output half-copied.
volatile LONG g_committing = 0;

struct Committing {
  Committing() { InterlockedExchange(&g_committing, 1); }
  ~Committing() { InterlockedExchange(&g_committing, 0); }
  Committing(const Committing&) = delete;
  Committing& operator=(const Committing&) = delete;
};

// Ctrl-C, Ctrl-Break, a closed console: the held file goes, then the
// default routine ends the process.
BOOL WINAPI RemoveHeldFilesOnInterruption(DWORD) {
  while (g_committing != 0) Sleep(10);
  PlatformRemoveHeldFiles();
  return FALSE;
}

std::string FullPath(const std::string& name) {
  char full[MAX_PATH * 2];
  char* file_part = nullptr;
  const DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, &file_part);
  return n == 0 || n >= sizeof full ? std::string() : std::string(full, n);
}

std::string FolderPartOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

// ".<name>.XXXXXX" in the folder, six random characters, the name part
// shortened so that the whole stays a valid file name.
std::string HeldFileName(const std::string& folder, unsigned attempt) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string result = folder + "." + g_place.name.substr(0, 255 - 8) + ".";
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart) ^
                            (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ (attempt * 0x9E3779B9u);
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    result += kChars[(seed >> 33) % (sizeof kChars - 1)];
  }
  return result;
}

HANDLE OpenExistingForWriting(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// What a name holds now, without keeping anyone out.
FileIdentity IdentityAt(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = IdentityOf(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return identity;
}

// The held file's content into the output, from its start, then the
// output's end set there.
int CopyInto(HANDLE from, HANDLE to) {
  static char block[64 * 1024];
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(to, start, nullptr, FILE_BEGIN)) return LastErrorCode();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, block, sizeof block, &got, nullptr)) return LastErrorCode();
    if (got == 0) break;
    if (const int code = PlatformWrite(ToFileHandle(to), block, got); code != 0) return code;
  }
  return SetEndOfFile(to) ? 0 : LastErrorCode();
}

}  // namespace

void PlatformStart() {
  // A drive without a medium fails like any other open, without a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  TakeConsoleIdentities();
  SetConsoleCtrlHandler(RemoveHeldFilesOnInterruption, TRUE);
  std::atexit(PlatformRemoveHeldFiles);
}

TextForm PlatformOutputForm() { return TextForm::Held; }
TextForm PlatformErrorForm() { return TextForm::Held; }

// Others may only read the source while it is open: so the output step
// cannot empty it, whatever name leads to it (code 32).
int PlatformOpenForReading(const std::string& name, FileHandle* handle) {
  *handle = kNoHandle;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened (code 5).
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorCode();
  for (ReadingFile& open : g_reading)
    if (open.handle == INVALID_HANDLE_VALUE) {
      open = {file, IdentityOf(file)};
      break;
    }
  *handle = ToFileHandle(file);
  return 0;
}

// The output step. An existing output is opened for writing without being
// emptied, so that each refusal (the open source or a file another program
// holds, code 32; a read-only file, code 5) leaves it as it was.
int PlatformFindOutput(const std::string& name, OutputFound* found) {
  *found = {};
  const HANDLE file = OpenExistingForWriting(name);
  if (file == INVALID_HANDLE_VALUE) {
    const int code = LastErrorCode();
    if (code == ERROR_SHARING_VIOLATION && IsOpenForReading(name)) return kRefusedSourceAsOutput;
    if (code != ERROR_FILE_NOT_FOUND) return code;
    g_place.path = FullPath(name);
    if (g_place.path.empty()) return ERROR_PATH_NOT_FOUND;
    g_place.name = g_place.path.substr(g_place.path.find_last_of("\\/") + 1);
    found->kind = OutputKind::NewName;
    found->place_known = true;
    return 0;
  }
  if (IsConsoleFile(file)) {
    CloseHandle(file);
    return kRefusedConsoleAsOutput;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    found->handle = ToFileHandle(file);  // a device (NUL, CON, a serial port) or a pipe
    return 0;
  }
  found->kind = OutputKind::Regular;
  g_place.path = FullPath(name);
  g_place.name = g_place.path.substr(g_place.path.find_last_of("\\/") + 1);
  g_place.existed = true;
  g_place.found = IdentityOf(file);
  g_place.attributes = info.dwFileAttributes;
  found->place_known = !g_place.path.empty();
  found->one_name = found->place_known && info.nNumberOfLinks == 1;
  if (found->one_name) {
    CloseHandle(file);  // the held file is the only handle the output takes: it is replaced by name
  } else {
    g_place.target = file;
    found->handle = ToFileHandle(file);
  }
  return 0;
}

int PlatformCreateHeld(bool beside, bool, FileHandle* held) {
  *held = kNoHandle;
  std::string folder = FolderPartOf(g_place.path);
  if (!beside) {
    char temporary[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temporary, temporary);
    if (n == 0 || n > sizeof temporary) return LastErrorCode();
    folder.assign(temporary, n);
  }
  for (unsigned attempt = 0;; ++attempt) {
    const std::string path = HeldFileName(folder, attempt);
    if (path.size() >= sizeof g_held_path) return ERROR_FILENAME_EXCED_RANGE;
    // Nobody else reads it while it is written.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (file == INVALID_HANDLE_VALUE) return LastErrorCode();
    std::memcpy(g_held_path, path.c_str(), path.size() + 1);
    g_held_handle = file;
    InterlockedExchange(&g_held_armed, 1);
    *held = ToFileHandle(file);
    return 0;
  }
}

int PlatformRenameHeld(bool replace) {
  Committing committing;
  const char* path = g_place.path.c_str();
  // Never replace something the output step did not check.
  const FileIdentity now = IdentityAt(g_place.path);
  if (replace && !now.known) return ERROR_FILE_NOT_FOUND;
  if (now.known && !(replace && SameFile(now, g_place.found))) return ERROR_ALREADY_EXISTS;
  bool done = replace && ReplaceFileA(path, g_held_path, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!done) done = MoveFileExA(g_held_path, path, replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!done) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : LastErrorCode();
  }
  InterlockedExchange(&g_held_armed, 0);
  // Not every system's ReplaceFileA carries the attributes over.
  if (replace && g_place.attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path, g_place.attributes);
  return 0;
}

int PlatformCopyHeldIn() {
  Committing committing;
  if (g_held_armed == 0) return ERROR_INVALID_HANDLE;
  if (g_place.target == INVALID_HANDLE_VALUE) {
    g_place.target = OpenExistingForWriting(g_place.path);
    if (g_place.target == INVALID_HANDLE_VALUE) return LastErrorCode();
    if (!SameFile(IdentityOf(g_place.target), g_place.found)) return ERROR_ALREADY_EXISTS;
  }
  const HANDLE from = CreateFileA(g_held_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (from == INVALID_HANDLE_VALUE) return LastErrorCode();
  int code = CopyInto(from, g_place.target);
  CloseHandle(from);
  if (!CloseHandle(g_place.target) && code == 0) code = LastErrorCode();
  g_place.target = INVALID_HANDLE_VALUE;
  if (code != 0) return code;
  PlatformRemoveHeldFiles();
  return 0;
}

void PlatformKeepCreated() {}  // a link to nothing is a new name here

void PlatformForgetOutput() {
  if (g_place.target != INVALID_HANDLE_VALUE) CloseHandle(g_place.target);
  g_place = {};
}

// The held file is closed first: an open file is removed only when its
// last handle is closed, which would otherwise wait for the end of the
// process.
void PlatformRemoveHeldFiles() {
  if (InterlockedExchange(&g_held_armed, 0) == 0) return;
  if (g_held_handle != INVALID_HANDLE_VALUE) CloseHandle(g_held_handle);
  g_held_handle = INVALID_HANDLE_VALUE;
  DeleteFileA(g_held_path);
}

int PlatformRead(FileHandle handle, char* data, std::size_t size, std::size_t* got) {
  *got = 0;
  DWORD read = 0;
  const auto wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
  if (!ReadFile(ToSystemHandle(handle), data, wanted, &read, nullptr)) {
    // A pipe whose writer has gone has simply come to its end, and so has
    // a standard input that the program was started without.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE) return 0;
    if (error == ERROR_INVALID_HANDLE && ToSystemHandle(handle) == GetStdHandle(STD_INPUT_HANDLE)) return 0;
    return LastErrorCode();
  }
  *got = read;
  return 0;
}

// The bytes go out as they are: no text mode, no newline translation.
int PlatformWrite(FileHandle handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const auto wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
    if (!WriteFile(ToSystemHandle(handle), data, wanted, &written, nullptr)) return LastErrorCode();
    if (written == 0) return ERROR_WRITE_FAULT;  // no progress and no code: never loop on it
    data += written;
    size -= written;
  }
  return 0;
}

int PlatformClose(FileHandle handle) {
  const HANDLE file = ToSystemHandle(handle);
  for (ReadingFile& open : g_reading)
    if (open.handle == file) open = {};
  if (file == g_held_handle) g_held_handle = INVALID_HANDLE_VALUE;  // the cleanup must not close it again
  return CloseHandle(file) ? 0 : LastErrorCode();
}

bool PlatformIsCharacterDevice(FileHandle handle) {
  return GetFileType(ToSystemHandle(handle)) == FILE_TYPE_CHAR;
}

bool PlatformIsTerminal(FileHandle handle) {
  DWORD mode;
  return GetConsoleMode(ToSystemHandle(handle), &mode) != 0;
}

FileHandle PlatformStandardInput() { return ToFileHandle(GetStdHandle(STD_INPUT_HANDLE)); }
FileHandle PlatformStandardOutput() { return ToFileHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }
FileHandle PlatformStandardError() { return ToFileHandle(GetStdHandle(STD_ERROR_HANDLE)); }

// Windows hands a program its command line as one text; the C runtime's
// own split of it is not used.
std::vector<std::string> PlatformParameters(int, char**) { return SplitCommandLine(GetCommandLineA()); }

std::string_view PlatformModuleName() {
  static char path[32768];  // the longest path Windows has
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return {};
  const std::string_view full(path, n);
  return full.substr(full.find_last_of("\\/") + 1);
}

std::uint32_t PlatformCodeOffset(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(&__ImageBase));
}

// WinExec finds the program as a bare name is found (the program's own
// folder, the current folder, the system folders, PATH) and does not wait.
// Its result is returned as it is: above 31 started, else the error code.
unsigned PlatformStartProgram(const std::string& command, const std::vector<std::string>&) {
  return WinExec(command.c_str(), SW_SHOWNORMAL);
}
