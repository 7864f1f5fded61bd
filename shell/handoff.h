// Starting the bootstrap-loader programmer on the file just written.
#pragma once

#include <string_view>

// Shows the programmer's command, its parameter string and the output just
// written, and starts it without waiting for it.
void HandOffToProgrammer(std::string_view programmer_parameters, std::string_view output_name);
