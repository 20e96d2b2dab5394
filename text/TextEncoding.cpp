// Conversions between the site's UTF-8, UTF-16 and the GBK working texts.
// Code page 936 is ICU's "windows-936-2000" table, which is the one Windows
// uses; characters it cannot hold become "?".

#include "text/TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "text/PercentEscapes.h"

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

// An ICU converter keeps conversion state and may not be shared between
// threads, so every thread opens its own on first use.
ConverterHandle OpenConverter(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    ConverterHandle handle(ucnv_open(name, &error));
    if (U_FAILURE(error))
        return ConverterHandle();
    return handle;
}

// ICU's own substitution drops "default ignorable" characters such as a
// zero-width space or a byte order mark without a trace; Windows writes "?"
// for them as for any other character the code page lacks.
void SubstituteEveryUnmappable(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                               UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, error);
}

UConverter* AnsiConverter() {
    thread_local ConverterHandle converter = [] {
        ConverterHandle handle = OpenConverter("windows-936-2000");
        if (!handle)
            return handle;
        // Like the Windows calls: best-fit mappings are taken, and what has no
        // mapping at all becomes "?".
        UErrorCode error = U_ZERO_ERROR;
        ucnv_setFallback(handle.get(), true);
        ucnv_setSubstChars(handle.get(), "?", 1, &error);
        ucnv_setFromUCallBack(handle.get(), SubstituteEveryUnmappable, nullptr, nullptr, nullptr, &error);
        return handle;
    }();
    return converter.get();
}

// Invalid sequences come out of it as U+FFFD, which GBK then writes as "?".
UConverter* Utf8Converter() {
    thread_local ConverterHandle converter = OpenConverter("UTF-8");
    return converter.get();
}

// Value of one escape digit of UrlDecodeToAnsi: 0 when the text ended
// before it (-1 for none), and -2 for anything but a hex digit.
int EscapeDigitValue(int byte) {
    if (byte < 0)
        return 0;
    const int value = HexDigitValue(static_cast<char>(byte));
    return value >= 0 ? value : -2;
}

}  // namespace

Text UrlDecodeToAnsi(const Text& text) {
    Bytes decoded;
    decoded.reserve(text.size());
    const std::size_t length = text.size();
    auto byteAt = [&](std::size_t i) { return i < length ? static_cast<unsigned char>(text[i]) : -1; };
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        int code = 16 * EscapeDigitValue(byteAt(i + 1)) + EscapeDigitValue(byteAt(i + 2));
        // Only the low byte counts, and a zero byte would end the text.
        if ((code & 0xFF) != 0)
            decoded.push_back(static_cast<char>(code & 0xFF));
        i += 2;
    }
    return Utf8ToAnsi(decoded);
}

Text Utf8ToAnsi(const Bytes& utf8) {
    // The conversion stops at the first zero byte, as a terminated text does.
    const std::size_t length = std::min(utf8.find('\0'), utf8.size());
    if (length == 0)
        return {};
    UConverter* gbk = AnsiConverter();
    UConverter* unicode = Utf8Converter();
    if (!gbk || !unicode)
        return {};
    // Straight from UTF-8 to GBK through a small pivot buffer: a page is
    // converted without a UTF-16 copy of it. No character takes more bytes in
    // GBK than in UTF-8, so the first size nearly always suffices; growing is
    // kept only so that no mapping table can ever cut the text short.
    Text out(length, '\0');
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    std::size_t written = 0;
    const char* source = utf8.data();
    const char* const sourceEnd = utf8.data() + length;
    for (bool first = true;; first = false) {
        char* target = out.data() + written;
        UErrorCode error = U_ZERO_ERROR;
        ucnv_convertEx(gbk, unicode, &target, out.data() + out.size(), &source, sourceEnd, pivot, &pivotSource,
                       &pivotTarget, pivot + std::size(pivot), first, true, &error);
        written = static_cast<std::size_t>(target - out.data());
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(error))
            return {};
        break;
    }
    out.resize(written);
    return out;
}

Text WideToAnsi(const std::u16string& units) {
    std::size_t count = units.find(u'\0');
    if (count == std::u16string::npos)
        count = units.size();
    if (count == 0)
        return {};
    UConverter* converter = AnsiConverter();
    if (!converter)
        return {};
    // GBK needs at most two bytes for a UTF-16 unit.
    Text out(2 * count + 1, '\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                     static_cast<int32_t>(count), &error);
    if (U_FAILURE(error))
        return {};
    // No unit before the first zero one turns into a zero byte.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string AnsiToUtf8(const Text& text) {
    if (text.empty())
        return {};
    UConverter* converter = AnsiConverter();
    if (!converter)
        return {};
    std::u16string units(text.size(), u'\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t unitCount = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), text.data(),
                                      static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error))
        return {};
    // Each UTF-16 unit needs at most three UTF-8 bytes.
    std::string out(3 * static_cast<std::size_t>(unitCount), '\0');
    int32_t length = 0;
    error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), unitCount, 0xFFFD, nullptr,
                       &error);
    if (U_FAILURE(error))
        return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

const Text& Ansi(std::string_view utf8Literal) {
    // A node-based map: references handed out stay valid while others are
    // added. It is never destroyed, so a background task still running while
    // the program ends finds it intact.
    static auto* guard = new std::mutex;
    static auto* converted = new std::map<std::string, Text, std::less<>>;
    std::lock_guard lock(*guard);
    auto found = converted->find(utf8Literal);
    if (found == converted->end())
        found = converted->emplace(std::string(utf8Literal), Utf8ToAnsi(Bytes(utf8Literal))).first;
    return found->second;
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}
