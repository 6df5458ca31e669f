// indexing/html.h — what a tag does to the text around it.
// The parser hands every tag text (between "<" and ">") here: tags switch
// structure bits, META START/END comments switch the meta number, META tags
// index their CONTENT under the declared name and store property values,
// and comments are indexed with STRUCT_COMMENT when IndexComments is on.
#pragma once

#include <string_view>

namespace fyndo {

struct FileEntry;
struct Settings;
class DocumentParser;

int update_structure(std::string_view tag, int structure);
// Meta number of the name after NAME= (1 when none, undeclared or property
// only); *property_number receives its number when it is a property, else 0.
int meta_name_number(const Settings& settings, std::string_view tag, int* property_number);
int index_meta_content(DocumentParser& parser, std::string_view tag, int file_number, int structure,
                       FileEntry& document);
int index_comment_words(DocumentParser& parser, std::string_view tag, int file_number, int structure,
                        int meta_number);

// Applies one tag to the parser state: structure, meta number and the words
// counted.  Returns the words counted by the tag (comments, META contents).
int handle_tag(DocumentParser& parser, std::string_view tag, int file_number, int& structure, int& meta_number,
               FileEntry& document);

}  // namespace fyndo
