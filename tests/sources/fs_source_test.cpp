// File-system walk: order, skipped entries, titles, messages per verbosity.
#include "sources/fs_source.h"

#include "config/settings.h"
#include "driver/run_messages.h"
#include "indexing/indexing_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace fyndo {
namespace {


class FsSourceTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    void SetUp() override {
        reset();
        char tmpl[] = "/tmp/fyndo-walk-XXXXXX";
        root = mkdtemp(tmpl);
        old_cwd = getcwd(nullptr, 0);
        EXPECT_EQ(chdir(root.c_str()), 0);
        for (const char* d : {"docs", "docs/z", "docs/c", "docs/Zeta", "docs/.git", "docs/c.htm"}) mkdir(d, 0755);
        write("docs/b.html", "<title>The B page</title> bee");
        write("docs/a.txt", "one two three");
        write("docs/page.Html", "<title>Not read</title>");
        write("docs/.profile", "hidden");
        write("docs/.git/x.txt", "hidden");
        write("docs/z/last.txt", "last");
        write("docs/c/first.txt", "first");
        write("docs/Zeta/up.txt", "up");
        write("docs/c.htm/noext", "<title>Dotted dir</title>");
        write("docs/empty.html", "");
        symlink("a.txt", "docs/link.txt");
        symlink("c", "docs/linkdir");
    }
    void TearDown() override {
        EXPECT_EQ(chdir(old_cwd), 0);
        std::free(old_cwd);
        std::system(("rm -rf " + root).c_str());
    }
    static void write(const char* path, const char* text) { std::ofstream(path) << text; }

    // A fresh indexing run: empty tables and a new walk.
    void reset() {
        settings = Settings{};
        walk_.reset();
        run_.emplace(settings);
    }
    // Walks one more root of the current run.
    std::string walk(const std::string& root_path, int verbosity) {
        settings.verbosity = verbosity;
        if (!walk_) walk_.emplace(settings, rules_, *run_, reporter_);
        testing::internal::CaptureStdout();
        walk_->index_root(root_path);
        return testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> indexed() {
        std::vector<std::string> paths;
        for (const FileList::File f : run_->files()) paths.push_back(std::string(f.path) + " | " + std::string(f.title));
        return paths;
    }
    std::string root;
    char* old_cwd = nullptr;
    FileRules rules_;
    std::optional<IndexingRun> run_;
    RunMessages reporter_{settings};  // the messages as the program prints them
    std::optional<FsWalk> walk_;  // declared after the run it fills
};

TEST_F(FsSourceTest, FilesBeforeSubdirectoriesInByteOrder) {
    std::string out = walk("docs/", 3);
    EXPECT_EQ(indexed(), (std::vector<std::string>{
                             "docs/a.txt | a.txt",
                             "docs/b.html | The B page",
                             "docs/empty.html | empty.html",
                             "docs/page.Html | page.Html",
                             "docs/Zeta/up.txt | up.txt",
                             "docs/c/first.txt | first.txt",
                             "docs/c.htm/noext | Dotted dir",
                             "docs/z/last.txt | last.txt",
                         }));
    EXPECT_EQ(out,
              "\nChecking dir \"docs/\"...\n"
              "  a.txt (3 words)\n  b.html (4 words)\n  empty.html (no words)\n  page.Html (2 words)\n"
              "\nIn dir \"docs/Zeta\":\n  up.txt (1 words)\n"
              "\nIn dir \"docs/c\":\n  first.txt (1 words)\n"
              "\nIn dir \"docs/c.htm\":\n  noext (2 words)\n"
              "\nIn dir \"docs/z\":\n  last.txt (1 words)\n");
}

TEST_F(FsSourceTest, MessagesPerVerbosity) {
    EXPECT_EQ(walk("docs/z", 2), "\nChecking dir \"docs/z\"...\n");
    EXPECT_EQ(walk("docs", 1), "");
    EXPECT_EQ(walk("docs/c", 4), "\nChecking dir \"docs/c\"...\n");
    EXPECT_EQ(walk("docs/c.htm", 2), "\nChecking dir \"docs/c.htm\"...\n");
    reset();
    std::string two = walk("docs", 2);
    EXPECT_NE(two.find("\nChecking dir \"docs\"...\nChecking dir \"docs/Zeta\"...\nChecking dir \"docs/c\"...\n"),
              std::string::npos)
        << two;
    EXPECT_EQ(walk("docs/.profile", 3), "\nChecking file \"docs/.profile\"...\n  .profile (1 words)\n");
    EXPECT_EQ(walk("missing", 3), "");
}

TEST_F(FsSourceTest, SymbolicLinksOnlyWhenFollowed) {
    walk("docs/link.txt", 0);
    walk("docs/linkdir", 0);
    EXPECT_EQ(run_->file_count(), 0);
    settings.follow_symlinks = true;
    walk("docs/link.txt", 0);
    walk("docs/linkdir/", 0);
    EXPECT_EQ(indexed(), (std::vector<std::string>{"docs/link.txt | link.txt", "docs/linkdir/first.txt | first.txt"}));
    // docs/linkdir leads to docs/c, walked already: it is not walked again.
    reset();
    settings.follow_symlinks = true;
    walk("docs", 0);
    EXPECT_EQ(run_->file_count(), 9);
    for (const FileList::File f : run_->files()) EXPECT_EQ(f.path.find("linkdir"), std::string::npos) << f.path;
}

// Links that branch: each of 16 directories holds two links to the next, so
// the last one has 2^16 paths.  Each directory is walked once, under the
// first path (in byte order) that reaches it; a second root inside a tree
// already walked adds nothing.
TEST_F(FsSourceTest, BranchingLinksWalkEachDirectoryOnce) {
    constexpr int LEVELS = 16;
    for (int i = 0; i <= LEVELS; ++i) {
        std::string dir = "docs/b" + std::to_string(i);
        mkdir(dir.c_str(), 0755);
        write((dir + "/f.txt").c_str(), "leaf");
        if (i == LEVELS) break;
        std::string next = "../b" + std::to_string(i + 1);
        symlink(next.c_str(), (dir + "/x").c_str());
        symlink(next.c_str(), (dir + "/y").c_str());
    }
    settings.follow_symlinks = true;
    walk("docs/b0", 0);
    walk("docs/b3", 0);
    ASSERT_EQ(run_->file_count(), LEVELS + 1);
    EXPECT_EQ(run_->files()[0].path, "docs/b0/f.txt");
    EXPECT_EQ(run_->files()[2].path, "docs/b0/x/x/f.txt");
    std::string deepest = "docs/b0";
    for (int i = 0; i < LEVELS; ++i) deepest += "/x";
    EXPECT_EQ(run_->files()[LEVELS].path, deepest + "/f.txt");
}

// What cannot be read inside the tree is skipped, and said on standard
// error with its path and the reason at every verbosity; standard output
// stays as it was.  (Root also meets these failures.)
TEST_F(FsSourceTest, UnreadableEntriesAreReportedOnStandardError) {
    mkdir("docs/u", 0755);
    write("docs/u/ok.txt", "fine");
    symlink("nowhere.txt", "docs/u/dangling.txt");
    symlink("loop-b", "docs/u/loop-a");
    symlink("loop-a", "docs/u/loop-b");
    for (int verbosity : {0, 3}) {
        SCOPED_TRACE(verbosity);
        reset();
        settings.follow_symlinks = true;
        testing::internal::CaptureStderr();
        std::string out = walk("docs/u", verbosity);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "fyndo: Skipped \"docs/u/dangling.txt\" (No such file or directory).\n"
                  "fyndo: Skipped \"docs/u/loop-a\" (Too many levels of symbolic links).\n"
                  "fyndo: Skipped \"docs/u/loop-b\" (Too many levels of symbolic links).\n");
        if (verbosity == 3) {
            EXPECT_EQ(out, "\nChecking dir \"docs/u\"...\n  dangling.txt (no words)\n  loop-a (no words)\n"
                           "  loop-b (no words)\n  ok.txt (1 words)\n");
        }
        EXPECT_EQ(indexed(), std::vector<std::string>{"docs/u/ok.txt | ok.txt"});
    }
}

TEST_F(FsSourceTest, UnreadableAndNoContentsFiles) {
    settings.no_contents_suffixes = {"txt"};
    std::string out = walk("docs/a.txt", 3);
    EXPECT_EQ(out, "\nChecking file \"docs/a.txt\"...\n  a.txt (1 words)\n");
    EXPECT_EQ(run_->files().word_count(1), 100);
    if (geteuid() != 0) {
        chmod("docs/z/last.txt", 0);
        settings.no_contents_suffixes.clear();
        EXPECT_EQ(walk("docs/z", 3), "\nChecking dir \"docs/z\"...\n  last.txt (no words)\n");
        EXPECT_EQ(run_->file_count(), 1);
    }
}

// Pipes and devices are never read: a pipe would block the walk and a
// device such as /dev/zero never ends.  They count as files that cannot be
// opened, whether they carry an HTML name (read for a title) or not.
TEST_F(FsSourceTest, PipesAndDevicesAreNotRead) {
    mkdir("docs/n", 0755);
    write("docs/n/real.txt", "real");
    ASSERT_EQ(mkfifo("docs/n/pipe.html", 0644), 0);
    ASSERT_EQ(mkfifo("docs/n/pipe.txt", 0644), 0);
    symlink("/dev/zero", "docs/n/zero.html");
    symlink("/dev/zero", "docs/n/zero.txt");
    settings.follow_symlinks = true;
    EXPECT_EQ(walk("docs/n", 3),
              "\nChecking dir \"docs/n\"...\n  pipe.html (no words)\n  pipe.txt (no words)\n"
              "  real.txt (1 words)\n  zero.html (no words)\n  zero.txt (no words)\n");
    EXPECT_EQ(indexed(), std::vector<std::string>{"docs/n/real.txt | real.txt"});
}

// A followed link back to a directory on the current walk path is not
// entered again; other links to the same directory still are.
TEST_F(FsSourceTest, FollowedLinkLoopsAreEnteredOnce) {
    for (const char* d : {"docs/loop", "docs/loop/sub"}) mkdir(d, 0755);
    write("docs/loop/a.txt", "a");
    write("docs/loop/sub/b.txt", "b");
    symlink(".", "docs/loop/back");
    symlink("..", "docs/loop/sub/up");
    symlink("../../c", "docs/loop/sub/c");
    settings.follow_symlinks = true;
    EXPECT_EQ(walk("docs/loop", 3),
              "\nChecking dir \"docs/loop\"...\n  a.txt (1 words)\n"
              "\nIn dir \"docs/loop/back\":\n"
              "\nIn dir \"docs/loop/sub\":\n  b.txt (1 words)\n"
              "\nIn dir \"docs/loop/sub/c\":\n  first.txt (1 words)\n"
              "\nIn dir \"docs/loop/sub/up\":\n");
    EXPECT_EQ(indexed(), (std::vector<std::string>{"docs/loop/a.txt | a.txt", "docs/loop/sub/b.txt | b.txt",
                                                   "docs/loop/sub/c/first.txt | first.txt"}));
}

// The walk applies the file rules it was given; each rule list drops one
// file of the tree here.
TEST_F(FsSourceTest, TheWalkAppliesItsFileRules) {
    const std::vector<std::string> all = {
        "docs/a.txt | a.txt",           "docs/b.html | The B page",        "docs/empty.html | empty.html",
        "docs/page.Html | page.Html",   "docs/Zeta/up.txt | up.txt",       "docs/c/first.txt | first.txt",
        "docs/c.htm/noext | Dotted dir", "docs/z/last.txt | last.txt",
    };
    const struct {
        const char* line;
        const char* dropped;
    } cases[] = {
        {"FileRules filename is ^a\\.txt$\n", "docs/a.txt | a.txt"},
        {"FileRules filename contains empty\n", "docs/empty.html | empty.html"},
        {"FileRules pathname contains /c/\n", "docs/c/first.txt | first.txt"},
        {"FileRules directory contains ^last\\.txt$\n", "docs/z/last.txt | last.txt"},
        {"FileRules title contains \"B page\"\n", "docs/b.html | The B page"},
        {"IndexOnly .txt html\n", "docs/c.htm/noext | Dotted dir"},
    };
    for (const auto& c : cases) {
        reset();
        rules_ = FileRules();
        ASSERT_TRUE(take_file_rule_line(rules_, c.line)) << c.line;
        walk("docs", 0);
        std::vector<std::string> expected;
        for (const std::string& entry : all)
            if (entry != c.dropped) expected.push_back(entry);
        EXPECT_EQ(indexed(), expected) << c.line;
    }
}

// The directories walked belong to one walk (one indexing run): another
// walk enters them again.
TEST_F(FsSourceTest, EachWalkHasItsOwnWalkedDirectories) {
    walk("docs/z", 0);
    walk("docs/z", 0);
    EXPECT_EQ(run_->file_count(), 1);
    FsWalk other(settings, rules_, *run_, reporter_);
    other.index_root("docs/z");
    EXPECT_EQ(indexed(), (std::vector<std::string>{"docs/z/last.txt | last.txt", "docs/z/last.txt | last.txt"}));
}

TEST_F(FsSourceTest, AbsoluteRootWithTrailingSlash) {
    walk(root + "/docs/z/", 0);
    ASSERT_EQ(run_->file_count(), 1);
    EXPECT_EQ(run_->files().front().path, root + "/docs/z/last.txt");
}

}  // namespace
}  // namespace fyndo
