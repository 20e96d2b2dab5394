/*
 * A gtest fixture that gives each test its own empty folder in root and deletes it with all its
 * contents afterwards.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "catalogue-test-XXXXXX").string();
        // mkdtemp replaces XXXXXX in place, so pattern then names the created folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
};
