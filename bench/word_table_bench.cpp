// bench/word_table_bench.cpp — times adding occurrences of a word that
// every document holds both in its text and under a declared META name
// (two locations per document), the case where a lookup that walked the
// whole location list would make indexing quadratic in the documents.
//   word_table_bench [DOCUMENTS] [OCCURRENCES_PER_DOCUMENT]
#include "indexing/word_table.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int documents = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int per_document = argc > 2 ? std::atoi(argv[2]) : 20;
    fyndo::WordTable table;
    fyndo::DocumentBuffer buffer(table);
    const auto start = std::chrono::steady_clock::now();
    int file_number = 0;
    for (int d = 0; d < documents; ++d) {
        if (++file_number % 128 == 0) ++file_number;
        for (int k = 0; k < per_document; ++k) {
            buffer.add_occurrence("shared", file_number, 0, 1, 1);
            buffer.add_occurrence("shared", file_number, 0, 1, 2);
        }
    }
    buffer.commit();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("documents: %d\noccurrences: %ld\nseconds: %.3f\n", documents,
                2L * documents * per_document, seconds);
    return 0;
}
