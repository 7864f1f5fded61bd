// Operations of the shell that only tests call: the programs reach them
// through OpenForReading and CreateForWriting alone.
#pragma once

#include <cstddef>

#include "shell/line_file.h"

// A LineFile in mode reading or writing on a handle that is already open,
// with a buffer of the test's size: small sizes put every line end on a
// block boundary somewhere.
void AttachForReading(LineFile& file, FileHandle handle, std::size_t buffer_size);
void AttachForWriting(LineFile& file, FileHandle handle, std::size_t buffer_size);
