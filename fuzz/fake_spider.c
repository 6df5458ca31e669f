/* fuzz/fake_spider.c — stands in for perl running the spider script during
 * the crawl fuzz target: "perl SCRIPT PREFIX URL" copies the fuzzed result
 * files from the directory named by FYNDO_FUZZ_RESULTS to PREFIX.response,
 * PREFIX.contents and PREFIX.links.  For a robots file the answer is 200
 * with the fuzzed robots part as contents.  Its exit status is the first
 * byte of the "status" file (0 when absent). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void copy(const char* dir, const char* part, const char* prefix, const char* suffix) {
    char from[4096], to[4096];
    snprintf(from, sizeof from, "%s/%s", dir, part);
    snprintf(to, sizeof to, "%s%s", prefix, suffix);
    FILE* in = fopen(from, "rb");
    if (!in) return;
    FILE* out = fopen(to, "wb");
    if (out) {
        char buffer[8192];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
        fclose(out);
    }
    fclose(in);
}

int main(int argc, char** argv) {
    const char* dir = getenv("FYNDO_FUZZ_RESULTS");
    if (argc < 4 || !dir) return 2;
    const char* prefix = argv[2];
    const char* url = argv[3];
    size_t n = strlen(url);
    if (n >= 10 && strcmp(url + n - 10, "robots.txt") == 0) {
        copy(dir, "robots-response", prefix, ".response");
        copy(dir, "robots", prefix, ".contents");
        return 0;
    }
    copy(dir, "response", prefix, ".response");
    copy(dir, "contents", prefix, ".contents");
    copy(dir, "links", prefix, ".links");
    char status_path[4096];
    snprintf(status_path, sizeof status_path, "%s/status", dir);
    FILE* status = fopen(status_path, "rb");
    int code = 0;
    if (status) {
        int c = fgetc(status);
        code = c == EOF ? 0 : c;
        fclose(status);
    }
    return code;
}
