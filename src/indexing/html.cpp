// indexing/html.cpp — placeholder: tags change nothing yet.
#include "indexing/html.h"

namespace fyndo {

int update_structure(std::string_view, int structure) { return structure; }
int meta_name_number(std::string_view, int* property_number) {
    if (property_number) *property_number = 0;
    return 1;
}
int index_meta_content(std::string_view, int, int, FileEntry&) { return 0; }
int index_comment_words(std::string_view, int, int, int) { return 0; }
int handle_tag(std::string_view, int, int&, int&, FileEntry&) { return 0; }

}  // namespace fyndo
