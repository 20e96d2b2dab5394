#pragma once
// A fresh folder under the system's temporary folder, removed afterwards,
// and reading back what was written into it.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// Makes the folder (its name from `prefix` and six random characters); an
// empty path when it cannot.
std::filesystem::path MakeTempFolder(const std::string& prefix = "mochuan-test");

// Every byte of the file; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// The folder for one test: made before it, removed with all it holds after.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeTempFolder().string();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
};
