// The line file. NextLinePart and WriteLine are the hot path of both
// programs: they allocate nothing per line and call no function per byte.
#include "shell/line_file.h"

#include <bit>
#include <cstring>

#include "shell/held_output.h"
#include "shell/kernels.h"

#if defined(VECTOR_KERNELS)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kFileBufferSize = 64 * 1024;
// An output file's first block is written at 64 KiB, so output reaches the
// file early; its later blocks are larger, which the system takes faster.
constexpr std::size_t kLaterBlockSize = 256 * 1024;
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kCtrlZ = '\x1A';

// The name a failure of this file gives: a console stream has its own.
std::string_view NameOf(const LineFile& file) {
  return file.stream_name.empty() ? std::string_view(file.name) : file.stream_name;
}

[[gnu::always_inline]] inline void RaiseIfFailed(int code, std::string_view file) {
  if (code != 0) RaiseInOutError(code, file);
}

[[gnu::always_inline]] inline void RaiseIfFailed(int code, const LineFile& file) {
  if (code != 0) RaiseInOutError(code, NameOf(file));
}

bool IsLineStop(char c) { return c == kCR || c == kLF || c == kCtrlZ; }

// Hexadecimal text holds no byte below 0x1B besides its line ends, so one
// test passes a block of bytes, and only the rare other low bytes (a tab,
// say) are looked at one by one.

// A word of eight bytes at a time.
const char* FindLineStopPlain(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (((word - kOnes * 0x1B) & ~word & kHighs) != 0)
      for (int i = 0; i < 8; ++i)
        if (IsLineStop(p[i])) return p + i;
    p += 8;
  }
  while (p < end && !IsLineStop(*p)) ++p;
  return p;
}

#if defined(VECTOR_KERNELS)
// The bytes 0x00 to 0x1A of 16 at p, as bits: min(byte, 0x1A) is the byte
// itself for those only.
std::uint64_t LowBytes(const char* p) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(kCtrlZ)), block)));
}

// 64 bytes at a time, more than a line of these formats mostly holds, then
// 16, then the plain scan for the last few.
const char* FindLineStopSse2(const char* p, const char* end) {
  for (; end - p >= 64; p += 64) {
    auto low = LowBytes(p) | LowBytes(p + 16) << 16 | LowBytes(p + 32) << 32 | LowBytes(p + 48) << 48;
    for (; low != 0; low &= low - 1)
      if (IsLineStop(p[std::countr_zero(low)])) return p + std::countr_zero(low);
  }
  for (; end - p >= 16; p += 16)
    for (auto low = LowBytes(p); low != 0; low &= low - 1)
      if (IsLineStop(p[std::countr_zero(low)])) return p + std::countr_zero(low);
  return FindLineStopPlain(p, end);
}

constexpr LineKernels kSse2LineKernels = {FindLineStopSse2};
#endif

}  // namespace

const LineKernels kPlainLineKernels = {FindLineStopPlain};

const LineKernels* VectorLineKernels() {
#if defined(VECTOR_KERNELS)
  return &kSse2LineKernels;
#else
  return nullptr;
#endif
}

const LineKernels& g_line_kernels = ChooseKernels(VectorLineKernels(), kPlainLineKernels);

namespace {

void Attach(LineFile& file, FileHandle handle, FileMode mode, LineBuffer buffer, std::size_t size) {
  file.buffer = std::move(buffer);
  file.capacity = size;
  file.position = 0;
  file.filled = 0;
  file.held = 0;
  file.later_capacity = 0;
  file.data_ended = false;
  file.skip_lf = false;
  file.in_line = false;
  file.line_number = 0;
  file.handle = handle;
  file.mode = mode;
  file.stream_name = {};
  file.console = mode == FileMode::Writing && PlatformIsTerminal(handle);
}

// Reads the next block once every byte of the last one was taken; false at
// the end of the data, which stays the end from then on.
bool Fill(LineFile& file) {
  if (file.data_ended) return false;
  std::size_t got = 0;
  file.position = 0;
  file.filled = 0;
  RaiseIfFailed(PlatformRead(file.handle, file.buffer.get(), file.capacity, &got), file);
  if (got == 0) {
    file.data_ended = true;
    return false;
  }
  file.filled = got;
  return true;
}

bool HasByte(LineFile& file) { return file.position < file.filled || Fill(file); }

// The LF of a CR LF pair is taken only when the next byte is needed, so a
// line ended by CR is delivered without waiting for more input.
void SkipPendingLf(LineFile& file) {
  file.skip_lf = false;
  if (HasByte(file) && file.buffer[file.position] == kLF) ++file.position;
}

// Moves past the line end at stop, a byte in the buffer. The LF after a CR
// is taken at once when it is already in the buffer, else when needed.
void PassLineEnd(LineFile& file, const char* stop) {
  file.position = static_cast<std::size_t>(stop - file.buffer.get());
  if (*stop == kCtrlZ) return;  // a Ctrl-Z stays and ends the input
  ++file.position;
  if (*stop != kCR) return;
  if (file.position == file.filled)
    file.skip_lf = true;
  else if (file.buffer[file.position] == kLF)
    ++file.position;
}

// The end of the data: the line begun, if any, ends there.
[[gnu::noinline]] bool EndOfData(LineFile& file, LinePart& part) {
  if (!file.in_line) return false;
  file.in_line = false;
  part = {TextLine(), true};
  return true;
}

// Bytes that do not fit in the buffer: it is filled up and written out, as
// often as they need.
[[gnu::noinline]] void PutInPieces(LineFile& file, const char* data, std::size_t size) {
  if (file.capacity == 0) {
    RaiseIfFailed(PlatformWrite(file.handle, data, size), file);
    return;
  }
  for (;;) {
    const std::size_t room = file.capacity - file.held;
    const std::size_t part = size < room ? size : room;
    std::memcpy(file.buffer.get() + file.held, data, part);
    file.held += part;
    if (part == size) return;
    data += part;
    size -= part;
    FlushLineFile(file);
    if (file.later_capacity != 0) {
      file.buffer = LineBuffer(new char[file.later_capacity]);
      file.capacity = file.later_capacity;
      file.later_capacity = 0;
    }
  }
}

}  // namespace

// Also the tests' way to a LineFile on a handle of their own.
void AttachForReading(LineFile& file, FileHandle handle, std::size_t buffer_size) {
  Attach(file, handle, FileMode::Reading, LineBuffer(new char[buffer_size]), buffer_size);
}

void AttachForWriting(LineFile& file, FileHandle handle, std::size_t buffer_size) {
  Attach(file, handle, FileMode::Writing, LineBuffer(new char[buffer_size]), buffer_size);
}

void AttachConsoleStream(LineFile& file, FileHandle handle, FileMode mode, std::span<char> buffer,
                         std::string_view stream_name) {
  Attach(file, handle, mode, LineBuffer(buffer.data(), {false}), buffer.size());
  file.stream_name = stream_name;
}

void WriteText(LineFile& file, std::string_view text) {
  if (!text.empty()) PutInPieces(file, text.data(), text.size());
}

void OpenForReading(LineFile& file, const std::string& name) {
  FileHandle handle;
  RaiseIfFailed(PlatformOpenForReading(name, &handle), name);
  file.name = name;
  AttachForReading(file, handle, kFileBufferSize);
}

void CreateForWriting(LineFile& file, const std::string& name) {
  FileHandle handle;
  RaiseIfFailed(OpenOutputFile(name, &handle), name);
  file.name = name;
  AttachForWriting(file, handle, kFileBufferSize);
  if (!file.console) file.later_capacity = kLaterBlockSize;
}

// The bytes up to the next line end, or to the end of the buffer, in
// place. A line that lies whole in the buffer is one part; only a line
// that crosses the end of a block comes in more.
bool NextLinePartAnywhere(LineFile& file, LinePart& part) {
  if (file.skip_lf) SkipPendingLf(file);
  if (file.position == file.filled && !Fill(file)) return EndOfData(file, part);
  const char* begin = file.buffer.get() + file.position;
  const char* end = file.buffer.get() + file.filled;
  const char* stop = g_line_kernels.find_line_stop(begin, end);
  if (stop == begin && *stop == kCtrlZ && !file.in_line) return false;  // the end of the input
  if (!file.in_line) ++file.line_number;
  if (stop == end) {
    file.position = file.filled;
    file.in_line = true;
    part = {TextLine(begin, static_cast<std::size_t>(end - begin)), false};
    return true;
  }
  PassLineEnd(file, stop);
  file.in_line = false;
  part = {TextLine(begin, static_cast<std::size_t>(stop - begin)), true};
  return true;
}

void FlushLineFile(LineFile& file) {
  if (file.held == 0) return;
  const std::size_t held = file.held;
  file.held = 0;  // a failed write is reported, not repeated later
  RaiseIfFailed(PlatformWrite(file.handle, file.buffer.get(), held), file);
}

void WriteLineAnywhere(LineFile& file, std::string_view line) {
  const std::size_t size = line.size();
  if (size + 2 <= file.capacity - file.held) {
    char* out = file.buffer.get() + file.held;
    std::memcpy(out, line.data(), size);
    out[size] = kCR;
    out[size + 1] = kLF;
    file.held += size + 2;
  } else {
    PutInPieces(file, line.data(), size);
    PutInPieces(file, "\r\n", 2);
  }
  if (file.console) FlushLineFile(file);
}

void CloseLineFile(LineFile& file) {
  if (file.mode == FileMode::Writing) FlushLineFile(file);
  const int code = CloseOutputFile(file.handle);
  file.mode = FileMode::Closed;
  file.handle = kNoHandle;
  file.buffer.reset();
  file.capacity = 0;
  RaiseIfFailed(code, file);
}

