/*
 * Compares the path helpers' answers with fixed strings under POSIX rules, where a leading slash
 * makes a path absolute.
 */
#include "shell/core/path_text.hpp"

#include <gtest/gtest.h>

namespace quillmark::shell::path {
namespace {

TEST(PathText, FollowsPosixRules) {
    EXPECT_EQ(normalize("/a//b/./c/../d/"), "/a/b/d/");
    // The first inner ".." cancels "a"; the other two have nothing to cancel in a relative path,
    // so they stay.
    EXPECT_EQ(normalize("../a/../../b"), "../../b");
    EXPECT_EQ(normalize("/../x"), "/x");
    EXPECT_EQ(normalize(""), ".");
    EXPECT_EQ(join({"a", "", "../b", "c"}), "b/c");
    EXPECT_EQ(join({}), ".");
    // "/c" is absolute and discards "/a/b" before it.
    EXPECT_EQ(resolve({"/a", "b", "/c", "d/"}), "/c/d");
    EXPECT_TRUE(is_absolute(resolve({"relative"})));
    EXPECT_EQ(dirname("/a/b/"), "/a");
    EXPECT_EQ(dirname("a"), ".");
    EXPECT_EQ(dirname("/a"), "/");
    EXPECT_EQ(basename("/a/b.txt"), "b.txt");
    EXPECT_EQ(basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(basename(".txt", ".txt"), ".txt");
    EXPECT_EQ(extname("/a/b.tar.gz"), ".gz");
    EXPECT_EQ(extname(".profile"), "");
    EXPECT_EQ(extname("a."), ".");
    EXPECT_FALSE(is_absolute("a/b"));
}

}  // namespace
}  // namespace quillmark::shell::path
