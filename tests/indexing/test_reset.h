// tests/indexing/test_reset.h — puts every indexing table, and the given
// settings, back to their start.
#pragma once

#include "config/settings.h"
#include "indexing/parser.h"
#include "indexing/stop_words.h"
#include "indexing/word_table.h"

namespace fyndo {

inline void reset_indexing_state(Settings& settings) {
    settings = Settings{};
    clear_word_and_file_tables();
    clear_stop_words();
    file_number_counter = 0;
}

}  // namespace fyndo
