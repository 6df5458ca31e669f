// config/configuration.h — reading configuration files of directive lines.
// General directives set the settings record; a line none of them takes is
// offered to the selected source; a line nobody takes is reported as a bad
// directive on standard output, and after the whole file has been read
// Error::bad_configuration is thrown (the run ends with status 1).
#pragma once

#include <string>

namespace fyndo {

// Applies one configuration file.  dirs_given and index_files_given may be
// turned on after the file (IndexDir / IndexFile lines added something);
// verbosity_given protects verbosity against IndexReport.
void read_configuration(const std::string& file_name, bool& dirs_given, bool& index_files_given,
                        bool verbosity_given);

}  // namespace fyndo
