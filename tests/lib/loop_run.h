// A conversion loop run over bytes, as the unit tests and the fuzz targets
// run it: through the real text layer on anonymous in-memory files, so
// nothing touches the disk. Linux only (memfd_create).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/conversion.h"
#include "shell/line_file.h"
#include "tests/shell_internals.h"

// An anonymous in-memory file holding these bytes, positioned at its start.
inline int MemoryFile(std::string_view bytes) {
  const int fd = memfd_create("loop-run", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

// Everything an in-memory file holds.
inline std::string MemoryFileBytes(int fd) {
  std::string bytes;
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) std::abort();
    if (n == 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

inline bool operator==(const ConversionStats& a, const ConversionStats& b) {
  return a.BytesConverted == b.BytesConverted && a.AddressRanges == b.AddressRanges;
}

// What a conversion loop made of a source, and how it ended.
struct LoopRun {
  std::string output;   // every line the loop handed over, also before a failure
  ConversionStats stats;
  bool failed = false;
  std::string kind;     // of the failure that ended the loop
  std::string message;  // and its message
  bool operator==(const LoopRun&) const = default;
};

// The buffer size the programs read and write with.
constexpr std::size_t kProgramBufferSize = 64 * 1024;

// Runs the loop with the source read through a buffer of read_buffer bytes
// and the output written through one of write_buffer bytes (0: the
// programs' size).
inline LoopRun RunLoop(ConversionLoop loop, std::string_view source_bytes, std::size_t read_buffer = 0,
                       std::size_t write_buffer = 0) {
  const int in = MemoryFile(source_bytes);
  const int out = MemoryFile({});
  LineFile source;
  LineFile output;
  AttachForReading(source, in, read_buffer != 0 ? read_buffer : kProgramBufferSize);
  AttachForWriting(output, out, write_buffer != 0 ? write_buffer : kProgramBufferSize);
  LoopRun run;
  run.stats = {-7, -7};  // the loop resets them
  try {
    loop(source, output, run.stats);
  } catch (const Failure& failure) {
    run.failed = true;
    run.kind = failure.KindName();
    run.message = failure.message;
  }
  FlushLineFile(output);
  run.output = MemoryFileBytes(out);
  close(in);
  close(out);
  return run;
}
