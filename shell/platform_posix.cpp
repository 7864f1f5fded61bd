// The platform layer on POSIX systems.
#include "shell/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;
extern "C" const char __executable_start;  // set by the linker

namespace {

// Windows reserves bit 29 of an error code for application codes: an errno
// without a Windows counterpart is passed on there, never as a plain code.
constexpr int kApplicationCode = 1 << 29;

bool FolderOfPathMissing(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
  struct stat info;
  return stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

int WindowsCode(int error, const std::string& name = {}) {
  switch (error) {
    case ENOENT: return FolderOfPathMissing(name) ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ETXTBSY: return kErrorSharingViolation;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EFBIG: return kErrorFileTooLarge;
    case EPIPE: return kErrorNoData;
    case EIO: return kErrorIoDevice;
    default: return kApplicationCode | error;
  }
}

// Files opened for reading, by identity: without share modes this is how
// an output that is the open source is refused (also through links).
struct FileIdentity {
  dev_t device;
  ino_t inode;
  FileHandle handle;
};
std::vector<FileIdentity> g_reading;

bool IsOpenForReading(const struct stat& info) {
  for (const FileIdentity& open : g_reading)
    if (open.device == info.st_dev && open.inode == info.st_ino) return true;
  return false;
}

// A file the program opens never takes descriptor 0, 1 or 2, so console
// text cannot land in it even when a standard stream was closed.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

int OpenAboveStandardStreams(const char* name, int flags) {
  int fd;
  do fd = open(name, flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return AboveStandardStreams(fd);
}

// ---- The console's own files ----

// Standard output and standard error as they were at start: an output that
// is one of them (a regular file or a pipe) would get the console text mixed
// into the image.
struct ConsoleIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};
ConsoleIdentity g_console[2];

void TakeConsoleIdentities() {
  const int streams[2] = {STDOUT_FILENO, STDERR_FILENO};
  for (int i = 0; i < 2; ++i) {
    struct stat info;
    if (fstat(streams[i], &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) continue;
    g_console[i] = {true, info.st_dev, info.st_ino};
  }
}

bool IsConsoleFile(const struct stat& info) {
  for (const ConsoleIdentity& console : g_console)
    if (console.known && console.device == info.st_dev && console.inode == info.st_ino) return true;
  return false;
}

// ---- The signals that end the process ----

// Every signal whose default action ends the process, but for the crashes
// (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS: the program's state is lost) and
// PIPE and XFSZ, which become write failures.
struct EndingSignals {
  sigset_t set;
  int count = 0;
  int list[64];
};

EndingSignals CollectEndingSignals() {
  EndingSignals signals;
  sigemptyset(&signals.set);
  const auto add = [&signals](int sig) {
    if (signals.count < 64 && sigismember(&signals.set, sig) != 1) {
      sigaddset(&signals.set, sig);
      signals.list[signals.count++] = sig;
    }
  };
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU})
    add(sig);
#if defined(SIGIO)
  add(SIGIO);
#endif
#if defined(SIGPWR)
  add(SIGPWR);
#endif
#if defined(SIGSTKFLT)
  add(SIGSTKFLT);
#endif
#if defined(SIGRTMIN)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add(sig);
#endif
  return signals;
}

const EndingSignals g_ending = CollectEndingSignals();

// Creating and registering a file, and committing it and unregistering,
// happen with the ending signals held back, so a signal never finds a file
// that it does not know of, nor removes one that is already in place.
struct HeldSignals {
  sigset_t saved;
  HeldSignals() { sigprocmask(SIG_BLOCK, &g_ending.set, &saved); }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// Removes the held files, then ends the process by the same signal, so the
// caller sees an interrupted command. Every ending signal is blocked while
// it runs, so a second one cannot cut the removal short.
extern "C" void RemoveHeldFilesAndEnd(int sig) {
  PlatformRemoveHeldFiles();
  signal(sig, SIG_DFL);
  raise(sig);  // held back until the unblock below: then the default ends the run
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Only signals that were not ignored at start are caught: a run under nohup
// or in the background keeps ignoring them.
void CatchEndingSignals() {
  for (int i = 0; i < g_ending.count; ++i) {
    const int sig = g_ending.list[i];
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveHeldFilesAndEnd;
    action.sa_mask = g_ending.set;
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
  }
}

// ---- The held output ----

// The files the cleanup removes, in static storage: a folder descriptor and
// a name in it, so a renamed folder does not matter and no path is built.
struct Registered {
  volatile sig_atomic_t armed = 0;
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
Registered g_registered[2];
constexpr int kHeldEntry = 0;     // the held file
constexpr int kCreatedEntry = 1;  // the target created through a dangling link

void Register(int entry, int folder, const char* name) {
  Registered& registered = g_registered[entry];
  registered.folder = folder;
  const std::size_t size = std::min<std::size_t>(std::strlen(name), NAME_MAX);
  std::memcpy(registered.name, name, size);
  registered.name[size] = '\0';
  registered.armed = 1;
}

// What the output step found, until PlatformForgetOutput.
struct OutputPlace {
  int folder = -1;     // the folder that holds the output's name, opened as a path
  std::string name;    // the output's name in it (where unknown, the last part of the name given)
  bool existed = false;
  struct stat found {};  // what the name held
  int target = -1;     // the existing output, opened for writing, for a copy at the commit
  int temporary = -1;  // the folder for temporary files, where the held file lies there
  struct stat held {};   // the held file, to know it again
};
OutputPlace g_place;

constexpr int kTryAgain = -2;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

int OpenFolder(const char* path) {
  int fd;
  do fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return AboveStandardStreams(fd);
}

// "/proc/self/fd/<fd>", the system's name of an open file, built by hand:
// printf's code would weigh on the memory of every run.
void DescriptorLink(int fd, char (&link)[32]) {
  static constexpr char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (int rest = fd; count == 0 || rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  std::memcpy(link, kPrefix, sizeof kPrefix - 1);
  char* end = link + sizeof kPrefix - 1;
  while (count > 0) *end++ = digits[--count];
  *end = '\0';
}

// The folder and name of an open file, taken from the file itself (the
// system's name for it), and checked: the folder must hold that very file
// under that name. No path is resolved in this program.
bool TakePlaceOf(int fd, const struct stat& info) {
  char link[32];
  DescriptorLink(fd, link);
  char path[2 * PATH_MAX];
  const ssize_t n = readlink(link, path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return false;
  const std::string full(path, static_cast<std::size_t>(n));
  const std::string name = FileNameOf(full);
  const int folder = OpenFolder(FolderOf(full).c_str());
  if (folder < 0) return false;  // an ancestor the user may not search, a path too long
  struct stat there;
  if (fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(there, info)) {
    close(folder);
    return false;
  }
  g_place.folder = folder;
  g_place.name = name;
  return true;
}

// A file mounted onto its place (a bind mount) takes no rename.
bool MountedOntoItsPlace(int fd, const struct stat& info) {
  struct stat folder;
  if (fstat(g_place.folder, &folder) != 0 || folder.st_dev != info.st_dev) return true;
#if defined(STATX_MNT_ID)
  // A file bound from the same file system shares the device: only the
  // mount tells them apart.
  struct statx file_mount, folder_mount;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &file_mount) == 0 &&
      statx(g_place.folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &folder_mount) == 0 &&
      (file_mount.stx_mask & folder_mount.stx_mask & STATX_MNT_ID) != 0)
    return file_mount.stx_mnt_id != folder_mount.stx_mnt_id;
#else
  (void)fd;
#endif
  return false;
}

// The refusals of the output step for a file that is open: the source, and
// the console's own files.
int RefusalOfOpenOutput(int fd, struct stat* info) {
  if (fstat(fd, info) != 0) return WindowsCode(errno);
  if (IsOpenForReading(*info)) return kRefusedSourceAsOutput;
  if (IsConsoleFile(*info)) return kRefusedConsoleAsOutput;
  return 0;
}

int FoundExisting(int fd, const std::string& name, OutputFound* found) {
  struct stat info;
  if (const int code = RefusalOfOpenOutput(fd, &info); code != 0) {
    close(fd);
    return code;
  }
  found->handle = fd;
  if (!S_ISREG(info.st_mode)) return 0;  // a device, FIFO or socket: written as the run goes
  found->kind = OutputKind::Regular;
  g_place.target = fd;
  g_place.existed = true;
  g_place.found = info;
  found->place_known = TakePlaceOf(fd, info);
  if (!found->place_known) g_place.name = FileNameOf(name);
  found->one_name = found->place_known && info.st_nlink == 1 && !MountedOntoItsPlace(fd, info);
  return 0;
}

// A symbolic link to nothing: the system creates its target, under its own
// protections, and the target is registered for removal should the run
// fail, by the folder and name the system gives it.
int CreateThroughLink(const std::string& name, OutputFound* found) {
  HeldSignals held;
  const int fd = OpenAboveStandardStreams(name.c_str(), O_WRONLY | O_CREAT);
  if (fd < 0) return WindowsCode(errno, name);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0 || !TakePlaceOf(fd, info))
    return FoundExisting(fd, name, found);  // it was there after all, or cannot be named: held as any file
  if (IsConsoleFile(info)) {
    close(fd);
    return kRefusedConsoleAsOutput;
  }
  Register(kCreatedEntry, g_place.folder, g_place.name.c_str());
  found->kind = OutputKind::DanglingLink;
  found->handle = fd;
  found->place_known = true;
  return 0;
}

// A name that leads to nothing: its folder, opened by the name's folder
// part, is where the new file goes.
int FoundAbsent(const std::string& name, OutputFound* found) {
  const int folder = OpenFolder(FolderOf(name).c_str());
  if (folder < 0) return WindowsCode(errno, name);
  const std::string last = FileNameOf(name);
  struct stat info;
  if (fstatat(folder, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    close(folder);
    return S_ISLNK(info.st_mode) ? CreateThroughLink(name, found) : kTryAgain;
  }
  if (errno != ENOENT) {
    const int code = WindowsCode(errno, name);
    close(folder);
    return code;
  }
  g_place.folder = folder;
  g_place.name = last;
  found->kind = OutputKind::NewName;
  found->place_known = true;
  return 0;
}

// ".<name>.XXXXXX", six random characters, the name part shortened so that
// the whole stays a valid file name.
void MakeHeldName(const std::string& name, char (&out)[NAME_MAX + 1]) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (getentropy(random, sizeof random) != 0)
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>((getpid() >> (i * 3)) ^ time(nullptr) ^ (i * 41));
  const std::string part = name.substr(0, NAME_MAX - 8);
  std::size_t n = 0;
  out[n++] = '.';
  for (const char c : part) out[n++] = c;
  out[n++] = '.';
  for (const unsigned char r : random) out[n++] = kChars[r % (sizeof kChars - 1)];
  out[n] = '\0';
}

int TemporaryFolder() {
  if (g_place.temporary >= 0) return g_place.temporary;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] != '\0') g_place.temporary = OpenFolder(tmpdir);
  if (g_place.temporary < 0) g_place.temporary = OpenFolder("/tmp");
  return g_place.temporary;
}

// The owner, then the group, each on its own (keeping what the system
// allows), then the mode: the output's own where it exists, else what the
// umask leaves of 0666.
void GiveFinalForm(int fd) {
  if (!g_place.existed) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  if (fchown(fd, g_place.found.st_uid, static_cast<gid_t>(-1)) != 0) {
    // not allowed: the output belongs to whoever ran the conversion
  }
  if (fchown(fd, static_cast<uid_t>(-1), g_place.found.st_gid) != 0) {
    // not a group of this user: the folder's group stays
  }
  fchmod(fd, g_place.found.st_mode & 07777);
}

int RenameNoReplace(int folder, const char* from, const char* to) {
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without that rename: a new link fails where the name is taken.
  if (linkat(folder, from, folder, to, 0) != 0) return -1;
  unlinkat(folder, from, 0);
  return 0;
}

// The held file's content into the output, from the start, then the
// output cut to that length.
int CopyInto(int from, int to, off_t size) {
  off_t in = 0;
  off_t out = 0;
  bool plain = false;
  char block[64 * 1024];
  while (in < size) {
    ssize_t n = -1;
    if (!plain) {
      n = copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - in), 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
        plain = true;
        continue;
      }
    } else {
      n = pread(from, block, sizeof block, in);
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t put = pwrite(to, block + done, static_cast<std::size_t>(n - done), out + done);
        if (put < 0 && errno != EINTR) return WindowsCode(errno);
        if (put > 0) done += put;
      }
      if (n > 0) {
        in += n;
        out += n;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WindowsCode(errno);
    if (n == 0) return kErrorIoDevice;  // the held file is shorter than it was
  }
  return ftruncate(to, size) == 0 ? 0 : WindowsCode(errno);
}

TextForm g_output_form = TextForm::Held;
TextForm g_error_form = TextForm::Held;

// The form a terminal of the locale's character set takes. The locale is
// asked only for its character set: LC_CTYPE goes back to "C" at once, so
// nothing else of the locale changes what the programs do. A locale that
// cannot be set (not installed, say) gives no character set to rely on:
// ASCII, which every terminal shows.
TextForm TerminalForm() {
  if (setlocale(LC_CTYPE, "") == nullptr) return TextForm::Ascii;
  const char* codeset = nl_langinfo(CODESET);
  const auto is = [codeset](const char* name) { return codeset != nullptr && strcasecmp(codeset, name) == 0; };
  const TextForm form = is("UTF-8") || is("UTF8")                  ? TextForm::Utf8
                        : is("CP850") || is("IBM850") || is("850") ? TextForm::Held
                                                                   : TextForm::Ascii;
  setlocale(LC_CTYPE, "C");
  return form;
}

// Each stream on its own: only a terminal takes another form than the held
// bytes, which files and pipes keep.
void TakeConsoleForms() {
  const bool output_terminal = isatty(STDOUT_FILENO) == 1;
  const bool error_terminal = isatty(STDERR_FILENO) == 1;
  if (!output_terminal && !error_terminal) return;
  const TextForm terminal = TerminalForm();
  if (output_terminal) g_output_form = terminal;
  if (error_terminal) g_error_form = terminal;
}

}  // namespace

void PlatformStart() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  TakeConsoleIdentities();
  CatchEndingSignals();
  std::atexit(PlatformRemoveHeldFiles);
  TakeConsoleForms();
}

TextForm PlatformOutputForm() { return g_output_form; }
TextForm PlatformErrorForm() { return g_error_form; }

int PlatformOpenForReading(const std::string& name, FileHandle* handle) {
  *handle = kNoHandle;
  const int fd = OpenAboveStandardStreams(name.c_str(), O_RDONLY);
  if (fd < 0) return WindowsCode(errno, name);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int code = WindowsCode(errno);
    close(fd);
    return code;
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return kErrorAccessDenied;
  }
  g_reading.push_back({info.st_dev, info.st_ino, fd});
  *handle = fd;
  return 0;
}

// The output step. An existing output is opened for writing without being
// emptied, so that each refusal leaves it as it was. A name that ends in a
// slash names a folder: no file can be created there.
int PlatformFindOutput(const std::string& name, OutputFound* found) {
  *found = {};
  if (!name.empty() && name.back() == '/') {
    const int fd = OpenAboveStandardStreams(name.c_str(), O_WRONLY | O_CREAT);
    if (fd >= 0) close(fd);
    return WindowsCode(fd >= 0 ? EISDIR : errno, name);
  }
  for (int attempt = 0; attempt < 3; ++attempt) {  // a name that comes and goes meanwhile
    const int fd = OpenAboveStandardStreams(name.c_str(), O_WRONLY);
    if (fd >= 0) return FoundExisting(fd, name, found);
    if (errno != ENOENT) return WindowsCode(errno, name);
    if (const int code = FoundAbsent(name, found); code != kTryAgain) return code;
  }
  return kErrorAccessDenied;
}

int PlatformCreateHeld(bool beside, bool final_form, FileHandle* held) {
  *held = kNoHandle;
  const int folder = beside ? g_place.folder : TemporaryFolder();
  if (folder < 0) return beside ? kErrorAccessDenied : WindowsCode(errno);
  for (;;) {
    char name[NAME_MAX + 1];
    MakeHeldName(g_place.name, name);
    HeldSignals signals;
    int fd;
    do fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return WindowsCode(errno);
    Register(kHeldEntry, folder, name);
    fd = AboveStandardStreams(fd);
    if (fd < 0 || fstat(fd, &g_place.held) != 0) {
      const int code = WindowsCode(errno);
      if (fd >= 0) close(fd);
      PlatformRemoveHeldFiles();
      return code;
    }
    if (final_form) GiveFinalForm(fd);
    *held = fd;
    return 0;
  }
}

int PlatformRenameHeld(bool replace) {
  HeldSignals signals;
  Registered& held = g_registered[kHeldEntry];
  const char* name = g_place.name.c_str();
  struct stat now;
  const bool there = fstatat(g_place.folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return WindowsCode(errno);
  // Never rename over something the output step did not check.
  if (replace && !there) return kErrorFileNotFound;
  if (there && !(replace && SameFile(now, g_place.found))) return kErrorAlreadyExists;
  const int renamed = replace ? renameat(held.folder, held.name, g_place.folder, name)
                              : RenameNoReplace(g_place.folder, held.name, name);
  if (renamed != 0) {
    if ((errno == EBUSY || errno == EXDEV) && g_place.target >= 0) return kRenameRefused;
    return errno == EEXIST ? kErrorAlreadyExists : WindowsCode(errno);
  }
  held.armed = 0;
  return 0;
}

int PlatformCopyHeldIn() {
  HeldSignals signals;  // a signal waits for the copy: the output is never left half-copied by one
  Registered& held = g_registered[kHeldEntry];
  if (g_place.target < 0 || !held.armed) return kErrorInvalidHandle;
  const int from = AboveStandardStreams(openat(held.folder, held.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (from < 0) return WindowsCode(errno);
  struct stat info;
  int code = fstat(from, &info) != 0 ? WindowsCode(errno) : !SameFile(info, g_place.held) ? kErrorAccessDenied : 0;
  if (code == 0) code = CopyInto(from, g_place.target, info.st_size);
  close(from);
  const int target = g_place.target;
  g_place.target = -1;
  if (close(target) != 0 && errno != EINTR && code == 0) code = WindowsCode(errno);
  if (code != 0) return code;
  unlinkat(held.folder, held.name, 0);
  held.armed = 0;
  return 0;
}

void PlatformKeepCreated() {
  HeldSignals signals;
  g_registered[kCreatedEntry].armed = 0;
}

// A folder a registered file lies in stays open: the cleanup needs it.
void PlatformForgetOutput() {
  const auto in_use = [](int folder) {
    for (const Registered& registered : g_registered)
      if (registered.armed && registered.folder == folder) return true;
    return false;
  };
  if (g_place.target >= 0) close(g_place.target);
  if (g_place.folder >= 0 && !in_use(g_place.folder)) close(g_place.folder);
  if (g_place.temporary >= 0 && !in_use(g_place.temporary)) close(g_place.temporary);
  g_place = {};
}

void PlatformRemoveHeldFiles() {
  const int saved = errno;
  for (Registered& registered : g_registered) {
    if (registered.armed) unlinkat(registered.folder, registered.name, 0);
    registered.armed = 0;
  }
  errno = saved;
}

// Standard input may come closed (a run under cron) or not blocking (set
// so by another program sharing it): neither is a failure of the pause.
int PlatformRead(FileHandle handle, char* data, std::size_t size, std::size_t* got) {
  ssize_t n;
  for (;;) {
    n = read(handle, data, size);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (errno != EINTR) {
      struct pollfd readable {handle, POLLIN, 0};
      poll(&readable, 1, -1);
    }
  }
  if (n < 0) {
    *got = 0;
    if (handle == STDIN_FILENO && errno == EBADF) return 0;
    return WindowsCode(errno);
  }
  *got = static_cast<std::size_t>(n);
  return 0;
}

int PlatformWrite(FileHandle handle, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(handle, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WindowsCode(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int PlatformClose(FileHandle handle) {
  for (std::size_t i = 0; i < g_reading.size(); ++i)
    if (g_reading[i].handle == handle) {
      g_reading.erase(g_reading.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  // The descriptor is released even when close reports a failure; no retry.
  return close(handle) == 0 || errno == EINTR ? 0 : WindowsCode(errno);
}

bool PlatformIsCharacterDevice(FileHandle handle) {
  struct stat info;
  return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

bool PlatformIsTerminal(FileHandle handle) { return isatty(handle) == 1; }

FileHandle PlatformStandardInput() { return STDIN_FILENO; }
FileHandle PlatformStandardOutput() { return STDOUT_FILENO; }
FileHandle PlatformStandardError() { return STDERR_FILENO; }

std::vector<std::string> PlatformParameters(int argc, char** argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '\0') parameters.emplace_back(argv[i]);
  return parameters;
}

std::string_view PlatformModuleName() {
  static char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0) return {};
  const std::string_view full(path, static_cast<std::size_t>(n));
  return full.substr(full.find_last_of('/') + 1);
}

std::uint32_t PlatformCodeOffset(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(&__executable_start));
}

unsigned PlatformStartProgram(const std::string&, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The signals this program ignores are the programmer's own business.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t child;
  const int error = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  switch (error) {
    case 0: return 33;  // started; not waited for
    case ENOENT:
    case ELOOP:          // a symbolic link loop leads to no program
    case ENAMETOOLONG: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case ENOEXEC:
    case EACCES: return kErrorBadFormat;
    default: return 0;  // the start failed for another reason
  }
}
