// rakemo: converts an Intel HEX file into a TI-TXT file.
#include "rakemo/convert_hex_to_titxt.h"
#include "shell/run.h"
#include "shell/texts.h"

namespace {

constexpr ProgramProfile kRakemoProfile{
    texts::kRakemoTitle,
    texts::kRakemoHelpFirstPage,
    texts::kRakemoHelpSecondPage,
    ConvertHexToTiTxt,
};

}  // namespace

int main(int argc, char** argv) { return RunConverter(kRakemoProfile, argc, argv); }
