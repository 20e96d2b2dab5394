#pragma once
// Turns one fuzzer input into the arguments of a call: the input is cut at
// zero bytes, so no argument ever holds one (texts never do), and missing
// arguments are empty.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

class FuzzArguments {
public:
    FuzzArguments(const uint8_t* data, size_t size) {
        std::string_view rest(reinterpret_cast<const char*>(data), size);
        for (;;) {
            const size_t zero = rest.find('\0');
            parts_.emplace_back(rest.substr(0, zero));
            if (zero == std::string_view::npos)
                break;
            rest.remove_prefix(zero + 1);
        }
    }

    // The next argument as a text.
    std::string Text() { return next_ < parts_.size() ? parts_[next_++] : std::string(); }

    // The next argument as a small number: its first two bytes, signed, so
    // that negative, zero and past-the-end positions all come up.
    int Number() {
        const std::string part = Text();
        int value = 0;
        for (size_t i = 0; i < part.size() && i < 2; ++i)
            value = value * 256 + static_cast<unsigned char>(part[i]);
        return part.size() >= 2 ? value - 32768 : value - 128;
    }

    bool Flag() { return !Text().empty(); }

private:
    std::vector<std::string> parts_;
    size_t next_ = 0;
};

// A broken invariant: print what was found and abort, so libFuzzer keeps the
// input as a crash.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)
