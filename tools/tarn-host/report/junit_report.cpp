#include "report/junit_report.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/text_file.h"

namespace tarn_host {

namespace {

// The length of the UTF-8 sequence that starts at text[at] when it is well-formed and encodes
// a character XML 1.0 allows (no surrogates, no U+FFFE or U+FFFF, nothing beyond U+10FFFF);
// 0 otherwise. Only called for bytes 0x80 and above.
size_t allowedSequence(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned long code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code == 0xFFFE || code == 0xFFFF) {
        return 0;
    }
    return length;
}

void appendByteEscape(std::string& out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value < 0 ? 0.0 : value);
    return text;
}

void appendCase(std::string& xml, const JUnitCase& test) {
    xml += "  <testcase name=\"" + xmlEscape(test.name) + "\" classname=\"" +
           xmlEscape(test.className) + "\" time=\"" + seconds(test.seconds) + "\"";
    switch (test.outcome) {
    case JUnitOutcome::Passed:
        xml += "/>\n";
        return;
    case JUnitOutcome::Skipped:
        xml += ">\n    <skipped message=\"" + xmlEscape(test.message) + "\"/>\n  </testcase>\n";
        return;
    case JUnitOutcome::Failed:
        xml += ">\n    <failure message=\"" + xmlEscape(test.message) + "\" type=\"failure\">" +
               xmlEscape(test.detail.empty() ? test.message : test.detail) +
               "</failure>\n  </testcase>\n";
        return;
    }
}

} // namespace

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const size_t length = allowedSequence(text, at);
            if (length == 0) {
                appendByteEscape(out, byte);
                ++at;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (byte) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                appendByteEscape(out, byte);
            } else {
                out.push_back(static_cast<char>(byte));
            }
        }
        ++at;
    }
    return out;
}

std::string junitXml(const JUnitSuite& suite) {
    size_t failures = 0;
    size_t skipped = 0;
    for (const JUnitCase& test : suite.cases) {
        failures += test.outcome == JUnitOutcome::Failed;
        skipped += test.outcome == JUnitOutcome::Skipped;
    }
    const std::string counts = "tests=\"" + std::to_string(suite.cases.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                               std::to_string(skipped) + "\" time=\"" + seconds(suite.seconds) +
                               "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"" + xmlEscape(suite.name) + "\" " + counts + ">\n";
    xml += "<testsuite name=\"" + xmlEscape(suite.name) + "\" " + counts + ">\n";
    if (!suite.properties.empty()) {
        xml += "  <properties>\n";
        for (const auto& [name, value] : suite.properties) {
            xml += "    <property name=\"" + xmlEscape(name) + "\" value=\"" + xmlEscape(value) +
                   "\"/>\n";
        }
        xml += "  </properties>\n";
    }
    for (const JUnitCase& test : suite.cases) {
        appendCase(xml, test);
    }
    xml += "</testsuite>\n</testsuites>\n";
    return xml;
}

std::string junitPathProblem(const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& others) {
    if (path == "-") {
        return "--junit takes a file name, not '-'";
    }
    for (const auto& [option, other] : others) {
        std::error_code error;
        if (!other.empty() && (other == path || std::filesystem::equivalent(path, other, error))) {
            return "--junit and " + option + " name the same file";
        }
    }
    return "";
}

bool writeJUnit(const std::string& path, const JUnitSuite& suite, std::string& why) {
    std::unique_ptr<TextFileWriter> file = TextFileWriter::create(path, why);
    if (!file) {
        return false;
    }
    file->write(junitXml(suite));
    return file->close(why);
}

} // namespace tarn_host
