#include "net/RequestForm.h"

namespace {

const Text& AcceptLine() {
    static const Text line =
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
    return line;
}

// Each byte for which escape() holds written as %XX.
template <typename Predicate>
Text EscapeBytes(const Text& text, Predicate escape) {
    Text out;
    out.reserve(text.size());
    for (unsigned char byte : text) {
        if (escape(byte)) {
            AppendPercentEscape(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// An address cut from a page could carry line breaks; in the Referer line
// they would start header lines of the page's choosing.
Text EscapeControlBytes(const Text& text) {
    return EscapeBytes(text, [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; });
}

void AppendLineUnlessNamed(Text& headers, const Text& name, const Text& line) {
    if (FindText(headers, name, 1, true) == -1)
        headers += line;
}

}  // namespace

Text NormaliseRequestMethod(const Text& method) { return ToUpper(method) == "POST" ? method : Text("GET"); }

Text CompleteRequestHeaders(const Text& headers, const Text& address, const Text& method, const Text& body) {
    Text out = headers;
    AppendLineUnlessNamed(out, "Accept: ", AcceptLine());
    AppendLineUnlessNamed(out, "Referer: ", Concat({"Referer: ", EscapeControlBytes(address), "\r\n"}));
    AppendLineUnlessNamed(out, "Accept-Language: ", "Accept-Language: zh-cn\r\n");
    if (method != "GET" && !body.empty()) {
        out += "Content-Type: application/x-www-form-urlencoded\r\n";
        out += Concat({"Content-Length: ", NumberToText(static_cast<int>(body.size())), "\r\n"});
    }
    return out;
}

std::vector<std::string> SplitRequestHeaderLines(const Text& headers) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < headers.size()) {
        // A lone CR or LF ends a line too: no line may carry a break onto the wire.
        std::size_t end = headers.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        std::string line = headers.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        // libcurl reads "Name:" with nothing after it as "drop this header";
        // "Name;" is its way of sending the header with an empty value.
        if (line.back() == ':' && line.find(':') == line.size() - 1)
            line.back() = ';';
        lines.push_back(std::move(line));
    }
    return lines;
}

Text EscapeObjectName(const Text& objectName) {
    return EscapeBytes(objectName, [](unsigned char byte) { return byte <= 0x20 || byte >= 0x7F; });
}

std::string BuildRequestUrl(const Text& host, int port, const Text& objectName) {
    return Concat({"http://", host, ":", NumberToText(port == 0 ? 80 : port), EscapeObjectName(objectName)});
}
