#pragma once
// A fresh folder under the system's temporary folder, removed afterwards,
// and reading back what was written into it.

#include <filesystem>
#include <optional>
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

// For its lifetime, the environment variable `name` (a home such as
// XDG_CONFIG_HOME) names a fresh folder, removed afterwards; then the
// variable is as it was.
class TempHomeVariable {
public:
    explicit TempHomeVariable(const char* name);
    ~TempHomeVariable();
    TempHomeVariable(const TempHomeVariable&) = delete;
    TempHomeVariable& operator=(const TempHomeVariable&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::string name_;
    std::optional<std::string> saved_;
    std::filesystem::path folder_;
};
