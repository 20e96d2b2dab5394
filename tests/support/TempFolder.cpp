/*
 * Makes a uniquely named temporary folder, reads files back whole, and points an environment
 * variable at a fresh folder for an object's lifetime, restoring it afterwards.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

std::filesystem::path MakeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills the X's in place, so pattern becomes the made folder's path.
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TempHomeVariable::TempHomeVariable(const char* name) : name_(name), folder_(MakeTempFolder("mochuan-test-home")) {
    if (const char* value = std::getenv(name))
        saved_ = value;
    ::setenv(name, folder_.c_str(), 1);
}

TempHomeVariable::~TempHomeVariable() {
    if (saved_)
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}
