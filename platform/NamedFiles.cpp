#include "platform/NamedFiles.h"

namespace {

// Where each UTF-8 character of text begins; a byte that continues no
// character counts as one of its own, so any bytes can be cut.
std::vector<size_t> CharacterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80 || starts.empty() || i - starts.back() >= 4)
            starts.push_back(i);
    }
    return starts;
}

std::string ShortenName(const std::string& name) {
    const std::vector<size_t> starts = CharacterStarts(name);
    if (starts.size() <= kNamedFileLength)
        return name;
    // The end holds what tells files of one title apart: the episode and
    // the extension.
    const size_t kept = kNamedFileLength - 1;
    const size_t head = kept / 2;
    const size_t tail = kept - head;
    return name.substr(0, starts[head]) + "…" + name.substr(starts[starts.size() - tail]);
}

}  // namespace

std::string ListNamedFiles(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size() && i < kNamedFilesShown; ++i) {
        if (i > 0)
            list += '\n';
        list += ShortenName(names[i]);
    }
    if (names.size() > kNamedFilesShown)
        list += "\n等 " + std::to_string(names.size()) + " 个文件";
    return list;
}
