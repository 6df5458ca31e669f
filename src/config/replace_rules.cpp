// config/replace_rules.cpp — placeholder: paths are stored as read.
#include "config/replace_rules.h"

namespace fyndo {

void validate_replace_rules() {}
std::string apply_replace_rules(std::string_view path) { return std::string(path); }
std::string regex_replace(std::string_view text, std::string_view, std::string_view) { return std::string(text); }

}  // namespace fyndo
