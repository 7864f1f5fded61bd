// The output of a run, held until it is complete: one mechanism for every
// way a run can end. A regular output is written into a held file that
// takes its place only at the close (the commit); every other end of the
// process removes it. Devices, FIFOs and sockets are written as the run goes.
#pragma once

#include <string>

#include "shell/platform.h"

// The output step: opens or creates the output for writing. An existing
// output is left as it is until the commit.
int OpenOutputFile(const std::string& name, FileHandle* handle);
// Closes a file written by the text layer; for the output this is the
// commit. On a failure the held file is removed and the output is as it was
// (but for a copy that failed part-way, see PlatformCopyHeldIn).
int CloseOutputFile(FileHandle handle);
