#include "report/junit_reading.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstring>
#include <sstream>

namespace tarn_host {

namespace {

using Tree = boost::property_tree::ptree;

// A report nests four elements deep (testsuites, testsuite, testcase, failure); the parser
// recurses once per level, so a text nested far deeper is refused before it is parsed.
constexpr size_t DEEPEST = 32;

// The deepest nesting of elements in xml, as far as its tags tell (attribute values, comments,
// CDATA and declarations skipped). Only a bound: the parser judges whether the text is XML.
size_t nesting(const std::string& xml) {
    size_t depth = 0;
    size_t deepest = 0;
    size_t at = 0;
    auto skipPast = [&xml, &at](const char* end) {
        const size_t found = xml.find(end, at);
        at = found == std::string::npos ? xml.size() : found + std::strlen(end);
    };
    while ((at = xml.find('<', at)) != std::string::npos) {
        ++at;
        if (xml.compare(at, 3, "!--") == 0) {
            skipPast("-->");
        } else if (xml.compare(at, 8, "![CDATA[") == 0) {
            skipPast("]]>");
        } else if (at < xml.size() && (xml[at] == '?' || xml[at] == '!')) {
            skipPast(">");
        } else if (at < xml.size() && xml[at] == '/') {
            depth -= depth > 0 ? 1 : 0;
            skipPast(">");
        } else {
            // An element's start tag: to its '>', past any quoted value.
            char quote = 0;
            char last = 0;
            for (; at < xml.size() && (quote != 0 || xml[at] != '>'); ++at) {
                quote = quote != 0 ? (xml[at] == quote ? 0 : quote)
                                   : (xml[at] == '"' || xml[at] == '\'' ? xml[at] : 0);
                last = xml[at];
            }
            ++at;
            if (last != '/' && ++depth > deepest) {
                deepest = depth;
            }
        }
    }
    return deepest;
}

const std::string& attribute(const Tree& element, const char* name) {
    static const std::string NONE;
    const boost::optional<const Tree&> attributes = element.get_child_optional("<xmlattr>");
    if (!attributes) {
        return NONE;
    }
    const auto found = attributes->find(name);
    return found == attributes->not_found() ? NONE : found->second.data();
}

// The first <testsuite> in document order; null when there is none.
const Tree* findSuite(const Tree& tree) {
    for (const auto& [name, child] : tree) {
        if (name == "testsuite") {
            return &child;
        }
        if (name != "<xmlattr>") {
            if (const Tree* found = findSuite(child)) {
                return found;
            }
        }
    }
    return nullptr;
}

JUnitCase readCase(const Tree& element) {
    JUnitCase test;
    test.name = attribute(element, "name");
    test.className = attribute(element, "classname");
    for (const auto& [name, child] : element) {
        if (name == "failure" || name == "skipped") {
            const bool failure = name == "failure";
            test.outcome = failure ? JUnitOutcome::Failed : JUnitOutcome::Skipped;
            test.message = attribute(child, "message");
            test.detail = failure ? child.data() : std::string();
        }
    }
    return test;
}

JUnitSuite readSuite(const Tree& element) {
    JUnitSuite suite;
    suite.name = attribute(element, "name");
    for (const auto& [name, child] : element) {
        if (name == "testcase") {
            suite.cases.push_back(readCase(child));
        } else if (name == "properties") {
            for (const auto& [propertyName, property] : child) {
                if (propertyName == "property") {
                    suite.properties.emplace_back(attribute(property, "name"),
                                                  attribute(property, "value"));
                }
            }
        }
    }
    return suite;
}

} // namespace

std::optional<JUnitSuite> readJUnit(const std::string& xml, std::string& why) {
    if (nesting(xml) > DEEPEST) {
        why = "not a report: its elements nest more than " + std::to_string(DEEPEST) + " deep";
        return std::nullopt;
    }
    Tree document;
    try {
        std::istringstream in(xml);
        boost::property_tree::read_xml(in, document);
    } catch (const boost::property_tree::xml_parser_error& error) {
        why = "not well-formed XML (" + error.message() + " at line " +
              std::to_string(error.line()) + ")";
        return std::nullopt;
    } catch (const std::exception& error) {
        why = std::string("cannot read the report: ") + error.what();
        return std::nullopt;
    }
    // A document is one element; the parser takes a text without any for an empty one.
    if (document.empty()) {
        why = "not well-formed XML (no element)";
        return std::nullopt;
    }
    const Tree* suite = findSuite(document);
    if (suite == nullptr) {
        why = "no <testsuite> in it";
        return std::nullopt;
    }
    return readSuite(*suite);
}

} // namespace tarn_host
