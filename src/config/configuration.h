// config/configuration.h — reading configuration files of directive lines.
// General directives set the settings record; a line none of them takes is
// offered to the source directives the caller passes (those of the source
// the run uses); a line nobody takes is told to the listener as a bad
// directive, and after the whole file has been read
// Error::bad_configuration is thrown (the run ends with status 1).
#pragma once

#include "support/run_listener.h"

#include <functional>
#include <string>
#include <vector>

namespace fyndo {

// Offered every line that no general directive takes (the line as read, with
// its line end); gives true when the line is one of the source's own
// directives and was taken.  An empty handler takes nothing.
using SourceDirectives = std::function<bool(const std::string& line)>;

struct Settings;

// The names of the general directives, in the order they are tried.
std::vector<std::string> general_directive_names();

// Applies one configuration file to settings, and to no other record.
// dirs_given and index_files_given may be turned on after the file
// (IndexDir / IndexFile lines added something); verbosity_given protects
// verbosity against IndexReport.  Bad lines go to `listener`.
void read_configuration(Settings& settings, const std::string& file_name, const SourceDirectives& source_directives,
                        bool& dirs_given, bool& index_files_given, bool verbosity_given, RunListener& listener);

}  // namespace fyndo
