/*
 * Checks that a known folder number gives a path ending in the application's identifier, and an
 * unknown number gives nothing.
 */
#include "shell/core/user_folders.hpp"

#include <gtest/gtest.h>

namespace quillmark::shell::folders {
namespace {

TEST(UserFolders, NamedByNumberAndByTheApplication) {
    ASSERT_TRUE(base_directory(14, "app.quillmark.desktop"));
    EXPECT_TRUE(base_directory(14, "app.quillmark.desktop")->ends_with("/app.quillmark.desktop"));
    EXPECT_FALSE(base_directory(99, "x"));
}

}  // namespace
}  // namespace quillmark::shell::folders
