// The INI store: any file bytes parse into lines that give the bytes back;
// a write over any existing file is read back, and leaves every entry of the
// other sections as it was. Arguments: the old file, section, key, value.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzInput.h"
#include "platform/IniStore.h"

namespace {

// A folder of our own, on a memory file system when there is one, so that
// the store's flush costs nothing.
const std::string& ScratchFile() {
    static const std::string file = [] {
        std::string pattern = std::filesystem::exists("/dev/shm") ? "/dev/shm/mochuan-fuzz-ini-XXXXXX"
                                                                  : "/tmp/mochuan-fuzz-ini-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        static const std::string folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return pattern + "/cache.ini";
    }();
    return file;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What a read gives for a stored value: blanks trimmed, one pair of
// matching quotes removed.
Text AsRead(Text value) {
    while (!value.empty() && IsBlank(value.back()))
        value.pop_back();
    size_t first = 0;
    while (first < value.size() && IsBlank(value[first]))
        ++first;
    value.erase(0, first);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// Plain ASCII folding over every byte: coarser than the store's own, so two
// names it calls different are surely different.
Text Folded(const Text& name) {
    Text out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzArguments arguments(data, size);
    const std::string old = arguments.Text();
    const Text section = arguments.Text();
    const Text key = arguments.Text();
    const Text value = arguments.Text();

    const std::vector<IniLine> lines = ParseIni(old);
    std::string joined;
    for (const IniLine& line : lines)
        joined += line.raw;
    FUZZ_CHECK(joined == old);

    const std::string& file = ScratchFile();
    WriteFileBytes(file, old);

    // Entries of other sections, with what they read as before the write.
    struct Kept {
        Text section, key, value;
    };
    std::vector<Kept> kept;
    Text current;
    for (const IniLine& line : lines) {
        if (line.kind == IniLineKind::Section)
            current = line.name;
        else if (line.kind == IniLineKind::Entry && !current.empty() && Folded(current) != Folded(section) &&
                 kept.size() < 8)
            kept.push_back({current, line.name, {}});
    }
    for (Kept& entry : kept)
        entry.value = ReadProfileString(file, entry.section, entry.key, 1 << 20);

    if (WriteProfileString(file, section, key, value)) {
        // An empty key is written, but a read of it gives the empty text.
        if (!key.empty())
            FUZZ_CHECK(ReadProfileString(file, section, key, 1 << 20) == AsRead(value));
        for (const Kept& entry : kept)
            FUZZ_CHECK(ReadProfileString(file, entry.section, entry.key, 1 << 20) == entry.value);
    } else {
        // A refused write leaves the file as it was.
        std::string now;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        FUZZ_CHECK(fd >= 0);
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            now.append(buffer, static_cast<size_t>(got));
        ::close(fd);
        FUZZ_CHECK(now == old);
    }
    // A short buffer cuts the value, never more.
    const Text cut = ReadProfileString(file, section, key, 4);
    FUZZ_CHECK(cut.size() <= 3);
    return 0;
}
