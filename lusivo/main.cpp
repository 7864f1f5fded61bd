// lusivo: converts a TI-TXT file into an Intel HEX file.
#include "lusivo/convert_titxt_to_hex.h"
#include "shell/run.h"
#include "shell/texts.h"

namespace {

constexpr ProgramProfile kLusivoProfile{
    texts::kLusivoTitle,
    texts::kLusivoHelp,
    {},
    ConvertTiTxtToHex,
};

}  // namespace

int main(int argc, char** argv) { return RunConverter(kLusivoProfile, argc, argv); }
