// The platform layer: the only place that knows the operating system.
// Every call that can fail returns 0 or a Windows system error code, so the
// layers above speak of failures the same way on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using FileHandle = int;
inline constexpr FileHandle kNoHandle = -1;

// Windows system error codes the programs name.
enum WinError : int {
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorBadFormat = 11,
  kErrorSharingViolation = 32,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorFileTooLarge = 223,
  kErrorNoData = 232,
  kErrorAlreadyExists = 183,
  kErrorIoDevice = 1117,
};

// Refusals of the output step that no system call gives: an output that
// is the open source, and one that is the program's own console file.
// They lie outside the range of Windows and application codes.
inline constexpr int kRefusedSourceAsOutput = 0x30000001;
inline constexpr int kRefusedConsoleAsOutput = 0x30000002;

// Called once at the start of a run: broken pipes and file size limits
// become write failures instead of signals, every other signal that ends
// the process (and the end of the process) first removes the held files,
// and the console's character set is looked at.
void PlatformStart();
// How the programs' own texts reach a console stream: as they are held
// (a file, a pipe, a terminal of code page 850, and always on Windows,
// whose console shows the code pages the texts are held in), in UTF-8 (a
// terminal whose character set is UTF-8), or in ASCII (a terminal of any
// other character set, or of one the system does not know). Decided once
// for each stream by PlatformStart; Held before it.
enum class TextForm { Held, Utf8, Ascii };
TextForm PlatformOutputForm();
TextForm PlatformErrorForm();

// Opens an existing file for reading. A folder is refused. While it is
// open, the same file cannot be opened for writing by this process.
int PlatformOpenForReading(const std::string& name, FileHandle* handle);
// ---- The held output: the system's part ----
// shell/held_output.cpp decides what to do with an output; these calls do
// it. The platform keeps what it found of the one output of a run (where
// it is, what it is) until PlatformForgetOutput.

// What an output's name leads to, as the system found it.
enum class OutputKind {
  Stream,        // a character device, FIFO or socket: written as the run goes
  Regular,       // an existing regular file
  NewName,       // nothing: a new file of that name is to be made
  DanglingLink,  // a symbolic link to nothing: its target was created
};
struct OutputFound {
  OutputKind kind = OutputKind::Stream;
  // Stream, DanglingLink: the file to write; Regular: the existing output
  // opened for writing, not emptied, for a copy at the commit.
  FileHandle handle = kNoHandle;
  bool place_known = false;  // the folder that holds the name, and the name in it
  bool one_name = false;     // Regular: one link, not mounted onto its place
};
// Opens what the name names, following links in the system only. Refuses
// the open source and the console's own files (code 32) and a folder.
int PlatformFindOutput(const std::string& name, OutputFound* found);
// Creates the held file, ".<name>.XXXXXX", in the output's folder (beside)
// or in the folder for temporary files, readable by its owner only, and
// registers it for removal. With final_form it gets the owner, group and
// mode the output is to have, before any byte is written into it.
int PlatformCreateHeld(bool beside, bool final_form, FileHandle* held);
// The commit by rename: checks that the name still holds what was found
// (or still nothing), then gives the held file the name. The held file is
// closed. kRenameRefused where the system cannot rename onto that name (a
// file mounted there): the held file stays registered for a copy.
int PlatformRenameHeld(bool replace);
inline constexpr int kRenameRefused = -1;
// The commit by copy: the held file's content into the existing output
// found (its inode, links, owner and mode stay), which is cut to the new
// length; then the held file is removed.
int PlatformCopyHeldIn();
// Keeps the target created through a dangling link: it is no longer
// removed at the end.
void PlatformKeepCreated();
// Lets go of what was found: the output's folder and handle.
void PlatformForgetOutput();
// The one cleanup: removes every file still registered (a held file, a
// target created for this run). It allocates nothing and is safe in a
// signal handler; it runs at every end of the process.
void PlatformRemoveHeldFiles();

// Reads up to size bytes; *got 0 means the end of the data. Standard
// input that is closed has come to its end, and one that does not block
// is waited for.
int PlatformRead(FileHandle handle, char* data, std::size_t size, std::size_t* got);
// Writes all size bytes.
int PlatformWrite(FileHandle handle, const char* data, std::size_t size);
int PlatformClose(FileHandle handle);
bool PlatformIsCharacterDevice(FileHandle handle);
// Whether the handle is a terminal (a console window on Windows).
bool PlatformIsTerminal(FileHandle handle);
FileHandle PlatformStandardInput();
FileHandle PlatformStandardOutput();
FileHandle PlatformStandardError();

// The parameters handed to the program, without its own name.
std::vector<std::string> PlatformParameters(int argc, char** argv);
// The file name of the running program without its folder, in static
// storage, or empty where the system does not tell it: it is found
// without allocating, for the report of exhausted memory.
std::string_view PlatformModuleName();
// A code address as an offset within the program, the same on every run.
std::uint32_t PlatformCodeOffset(const void* address);

// Starts a program found by its bare name, without waiting for it. The
// command is its command line as one text (the program's name, a blank and
// its tail), the arguments are the same split into words (the first is the
// program's name); each system passes on the form it takes. The result
// follows the Windows program start: 2 not found, 3 folder not found,
// 11 not executable, above 31 started.
unsigned PlatformStartProgram(const std::string& command, const std::vector<std::string>& arguments);
