// The decisions of the held output, the same on every system: whether an
// output is held or written through, where its held file lies, and how it
// is committed. The platform files do the system calls.
#include "shell/held_output.h"

namespace {

enum class Commit {
  Rename,     // the held file takes the output's name
  CopyIn,     // the held file's content is copied into the existing output
  KeepTarget  // the target created through a dangling link stays
};

struct HeldOutput {
  FileHandle handle = kNoHandle;
  Commit commit = Commit::Rename;
  bool replaces = false;  // Rename: an existing output is replaced
};
HeldOutput g_held;

constexpr bool kBeside = true;
constexpr bool kTemporaryFolder = false;
constexpr bool kFinalForm = true;
constexpr bool kPrivate = false;

// An existing regular output. Renaming the held file over it keeps it whole
// until the commit; where a rename cannot keep what the user has (more than
// one name, a folder that cannot be taken or takes no new file), the held
// file is copied into it at the commit instead, which keeps its inode,
// links, owner and mode. The held file then stays private: it may lie in
// the folder for temporary files.
int HoldExisting(const OutputFound& found, FileHandle* handle) {
  if (found.place_known) {
    const bool rename = found.one_name;
    const int code = PlatformCreateHeld(kBeside, rename ? kFinalForm : kPrivate, handle);
    g_held = {*handle, rename ? Commit::Rename : Commit::CopyIn, rename};
    if (code != kErrorAccessDenied) return code;
  }
  // The folder takes no new file, or cannot be taken.
  g_held = {kNoHandle, Commit::CopyIn, false};
  const int code = PlatformCreateHeld(kTemporaryFolder, kPrivate, handle);
  g_held.handle = *handle;
  return code;
}

int Hold(const OutputFound& found, FileHandle* handle) {
  switch (found.kind) {
    case OutputKind::Stream:
      *handle = found.handle;
      return 0;
    case OutputKind::DanglingLink:
      *handle = found.handle;
      g_held = {*handle, Commit::KeepTarget, false};
      return 0;
    case OutputKind::NewName: {
      const int code = PlatformCreateHeld(kBeside, kFinalForm, handle);
      g_held = {*handle, Commit::Rename, false};
      return code;
    }
    case OutputKind::Regular: return HoldExisting(found, handle);
  }
  return kErrorInvalidParameter;
}

// The commit of a held file that is closed. A file mounted onto the
// output's place takes no rename: its content is copied in.
int CommitHeld(const HeldOutput& held) {
  switch (held.commit) {
    case Commit::KeepTarget: PlatformKeepCreated(); return 0;
    case Commit::CopyIn: return PlatformCopyHeldIn();
    case Commit::Rename: {
      const int code = PlatformRenameHeld(held.replaces);
      return code == kRenameRefused ? PlatformCopyHeldIn() : code;
    }
  }
  return kErrorInvalidParameter;
}

}  // namespace

int OpenOutputFile(const std::string& name, FileHandle* handle) {
  *handle = kNoHandle;
  g_held = {};
  PlatformForgetOutput();  // one output at a time: what was found of an earlier one goes
  OutputFound found;
  if (const int code = PlatformFindOutput(name, &found); code != 0) return code;
  const int code = Hold(found, handle);
  if (code == 0) return 0;
  g_held = {};
  *handle = kNoHandle;
  PlatformForgetOutput();
  return code;
}

int CloseOutputFile(FileHandle handle) {
  if (handle == kNoHandle || handle != g_held.handle) return PlatformClose(handle);
  const HeldOutput held = g_held;
  g_held = {};
  int code = PlatformClose(handle);  // the held file's last failure shows here
  if (code == 0) code = CommitHeld(held);
  if (code != 0) PlatformRemoveHeldFiles();
  PlatformForgetOutput();
  return code;
}
