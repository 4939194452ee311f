/*
 * Parses a JUnit XML text with Expat in one pass, and the three callbacks fill a Reading that
 * holds the suite being built and the parser's place in it. Only the first <testsuite> is read:
 * elements before it are ignored, and once it closes, suiteDone stops both the start and end
 * handlers. A testcase element appends a case and makes it current. A failure or skipped element
 * sets the current case's outcome and message, and a failure also collects its character data as
 * detail until it closes.
 */
#include "report/junit_reading.h"

#include <expat.h>

#include <cstring>
#include <memory>

namespace tarn_host {

namespace {

// State shared by the callbacks through Expat's user data; current points into suite.cases, or is
// null outside a testcase.
struct Reading {
    JUnitSuite suite;
    bool inSuite = false;
    bool suiteDone = false;
    JUnitCase* current = nullptr;
    bool inFailure = false;
    std::string failureText;
};

// attributes is Expat's null-terminated array of name/value pairs, so i steps by 2. An absent
// attribute gives "", so a case with no name reads as an empty name.
const char* attribute(const char** attributes, const char* name) {
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (std::strcmp(attributes[i], name) == 0) {
            return attributes[i + 1];
        }
    }
    return "";
}

void XMLCALL onStart(void* data, const char* element, const char** attributes) {
    Reading& reading = *static_cast<Reading*>(data);
    if (reading.suiteDone) {
        return;
    }
    // A testsuite nested inside the first one falls through to the branches below and matches none
    // of them.
    if (std::strcmp(element, "testsuite") == 0 && !reading.inSuite) {
        reading.inSuite = true;
        reading.suite.name = attribute(attributes, "name");
    } else if (!reading.inSuite) {
        return;
    } else if (std::strcmp(element, "testcase") == 0) {
        JUnitCase test;
        test.name = attribute(attributes, "name");
        test.className = attribute(attributes, "classname");
        reading.suite.cases.push_back(std::move(test));
        // current is replaced right after each push_back, so a reallocation of cases never leaves
        // an old pointer in use.
        reading.current = &reading.suite.cases.back();
    } else if (std::strcmp(element, "property") == 0) {
        // Properties are taken wherever they appear inside the suite, even inside a testcase.
        reading.suite.properties.emplace_back(attribute(attributes, "name"),
                                              attribute(attributes, "value"));
    } else if (reading.current != nullptr &&
               (std::strcmp(element, "failure") == 0 || std::strcmp(element, "skipped") == 0)) {
        // Only "failure" and "skipped" reach here, so the first letter tells them apart.
        const bool failure = element[0] == 'f';
        reading.current->outcome = failure ? JUnitOutcome::Failed : JUnitOutcome::Skipped;
        reading.current->message = attribute(attributes, "message");
        // Only a failure collects text; anything inside skipped is ignored.
        reading.inFailure = failure;
        reading.failureText.clear();
    }
}

void XMLCALL onEnd(void* data, const char* element) {
    Reading& reading = *static_cast<Reading*>(data);
    if (!reading.inSuite || reading.suiteDone) {
        return;
    }
    // inFailure is set only while current was non-null, which is why current can be dereferenced
    // here.
    if (std::strcmp(element, "failure") == 0 && reading.inFailure) {
        reading.current->detail = reading.failureText;
        reading.inFailure = false;
    } else if (std::strcmp(element, "testcase") == 0) {
        // Clearing current makes a failure or skipped element outside any testcase be ignored.
        reading.current = nullptr;
    } else if (std::strcmp(element, "testsuite") == 0) {
        reading.suiteDone = true;
    }
}

void XMLCALL onText(void* data, const char* text, int length) {
    Reading& reading = *static_cast<Reading*>(data);
    if (reading.inFailure) {
        // Expat may split character data across several calls and does not null-terminate it, so
        // each piece is appended with its length.
        reading.failureText.append(text, static_cast<size_t>(length));
    }
}

} // namespace

std::optional<JUnitSuite> readJUnit(const std::string& xml, std::string& why) {
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                   XML_ParserFree);
    if (!parser) {
        why = "no memory for the XML parser";
        return std::nullopt;
    }
    Reading reading;
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    // The whole text is parsed in one call marked final, so an unclosed document is reported as an
    // error here.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
        XML_STATUS_ERROR) {
        why = std::string("not well-formed XML (") +
              XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")";
        return std::nullopt;
    }
    // A document without a testsuite parses but is refused, while a suite with no cases is
    // accepted.
    if (!reading.inSuite) {
        why = "no <testsuite> in it";
        return std::nullopt;
    }
    return std::move(reading.suite);
}

} // namespace tarn_host
