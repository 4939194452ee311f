/*
 * Converts a CoverageRecord to one compact JSON line and back. recordLine writes the format key
 * first and then every member. readRecordLine parses without exceptions and checks the format's
 * version. It then reads the members in the order they are written, through a chain of readers
 * sharing one Reader, which stops at the first member of the wrong shape and keeps its reason.
 * Lists of texts and numbers go into the record's sets, and device indices go into IndexSets keyed
 * by device.
 */
#include "coverage/record_json.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace tarn_host {

namespace {

using nlohmann::json;

constexpr const char* FORMAT_KEY = "tarnHostCoverage";

// Devices become decimal text keys, since JSON object keys are text, and each IndexSet becomes its
// ascending [first, last] pairs. For example, device 675 holding 1-6 and 12 is written as "675":
// [[1,6],[12,12]].
json indicesJson(const std::map<int32_t, IndexSet>& byDevice) {
    json out = json::object();
    for (const auto& [device, indices] : byDevice) {
        json ranges = json::array();
        for (const auto& [first, last] : indices.ranges()) {
            ranges.push_back({first, last});
        }
        out[std::to_string(device)] = ranges;
    }
    return out;
}

// Reading: each member checked for its shape; the first that is wrong names the record's fault.
struct Reader {
    // The parsed object whose members are read; it must outlive the Reader.
    const json& object;
    // The first failure's text, empty while every read succeeds.
    std::string why;

    // Finds the member by name and checks it with shape, a pointer to a json predicate such as
    // is_array. A missing or wrongly shaped member fails with a text naming what it should have
    // been, and the method returns null.
    const json* member(const char* name, bool (json::*shape)() const, const char* what) {
        auto it = object.find(name);
        if (it == object.end() || !((*it).*shape)()) {
            fail(std::string("\"") + name + "\" is not " + what);
            return nullptr;
        }
        return &*it;
    }
    void fail(const std::string& text) {
        // Only the first failure is kept, so the reason names the member where reading stopped.
        if (why.empty()) {
            why = text;
        }
    }
    bool texts(const char* name, std::set<std::string>& into) {
        const json* list = member(name, &json::is_array, "a list of texts");
        if (list == nullptr) {
            return false;
        }
        for (const json& item : *list) {
            if (!item.is_string()) {
                fail(std::string("\"") + name + "\" is not a list of texts");
                return false;
            }
            // The items go into a set, so duplicates in the list collapse into one.
            into.insert(item.get<std::string>());
        }
        return true;
    }
    bool numbers(const char* name, std::set<int32_t>& into) {
        const json* list = member(name, &json::is_array, "a list of numbers");
        if (list == nullptr) {
            return false;
        }
        for (const json& item : *list) {
            if (!isInt32(item)) {
                fail(std::string("\"") + name + "\" is not a list of 32-bit numbers");
                return false;
            }
            into.insert(item.get<int32_t>());
        }
        return true;
    }
    static bool isInt32(const json& item) {
        // The parser stores non-negative integers as unsigned, so those need only an upper bound.
        // Signed ones are checked both ways, and floating-point numbers fail because they are not
        // integers.
        if (item.is_number_unsigned()) {
            return item.get<uint64_t>() <= INT32_MAX;
        }
        return item.is_number_integer() && item.get<int64_t>() >= INT32_MIN &&
               item.get<int64_t>() <= INT32_MAX;
    }
    static bool isRange(const json& range) {
        // A reversed range such as [6, 1] is refused rather than added as nothing.
        return range.is_array() && range.size() == 2 && isInt32(range[0]) && isInt32(range[1]) &&
               range[1].get<int32_t>() >= range[0].get<int32_t>();
    }
    static bool deviceNumber(const std::string& key, int32_t& device) {
        char* end = nullptr;
        // strtoll must consume the whole key, and the value must fit in 32 bits. For example,
        // "675" gives 675, while "675x" and "" fail. device is used only when this returns true.
        const long long number = std::strtoll(key.c_str(), &end, 10);
        device = static_cast<int32_t>(number);
        return !key.empty() && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX;
    }
    bool indices(const char* name, std::map<int32_t, IndexSet>& into) {
        const std::string shape = "an object of devices, each a list of [first, last] ranges";
        const json* devices = member(name, &json::is_object, shape.c_str());
        if (devices == nullptr) {
            return false;
        }
        for (auto it = devices->begin(); it != devices->end(); ++it) {
            int32_t device = 0;
            if (!deviceNumber(it.key(), device) || !it.value().is_array()) {
                fail(std::string("\"") + name + "\" is not " + shape);
                return false;
            }
            for (const json& range : it.value()) {
                if (!isRange(range)) {
                    fail(std::string("\"") + name + "\" is not " + shape);
                    return false;
                }
                // Ranges go through IndexSet::add, so overlapping or touching ranges in a line are
                // merged.
                into[device].add(range[0].get<int32_t>(), range[1].get<int32_t>());
            }
        }
        return true;
    }
};

bool readModule(Reader& reader, ModuleIdentity& module) {
    const json* object = reader.member("module", &json::is_object, "an object");
    if (object == nullptr) {
        return false;
    }
    const json& m = *object;
    for (const char* name : {"file", "path", "hash"}) {
        // All three texts and an unsigned size must be present before any field is set; a negative
        // size, for example, fails here.
        if (!m.contains(name) || !m[name].is_string()) {
            reader.fail(std::string("\"module\" has no text \"") + name + "\"");
            return false;
        }
    }
    if (!m.contains("size") || !m["size"].is_number_unsigned()) {
        reader.fail("\"module\" has no \"size\"");
        return false;
    }
    module.file = m["file"].get<std::string>();
    module.path = m["path"].get<std::string>();
    module.hash = m["hash"].get<std::string>();
    module.size = m["size"].get<uint64_t>();
    return true;
}

bool readSources(Reader& reader, std::map<std::string, size_t>& sources) {
    const json* object = reader.member("sources", &json::is_object, "an object of counts");
    if (object == nullptr) {
        return false;
    }
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().is_number_unsigned()) {
            reader.fail("\"sources\" is not an object of counts");
            return false;
        }
        // Each count is added to what sources already holds for that key.
        sources[it.key()] += it.value().get<size_t>();
    }
    return true;
}

bool readPanels(Reader& reader, CoverageRecord& record) {
    const json* panels = reader.member("panels", &json::is_array, "a list of panels");
    if (panels == nullptr) {
        return false;
    }
    for (const json& panel : *panels) {
        if (!panel.is_object() || !panel.contains("panel") || !panel["panel"].is_string() ||
            !panel.contains("controls") || !panel["controls"].is_array()) {
            reader.fail("\"panels\" holds an entry that is no {\"panel\", \"controls\"}");
            return false;
        }
        // Panels are appended in the line's order, each with its control ids in order.
        CoverageRecord::PanelControls controls{panel["panel"].get<std::string>(), {}};
        for (const json& id : panel["controls"]) {
            if (!id.is_string()) {
                reader.fail("a panel's \"controls\" is not a list of texts");
                return false;
            }
            controls.controls.push_back(id.get<std::string>());
        }
        record.panels.push_back(std::move(controls));
    }
    return true;
}

bool readEntries(Reader& reader, CoverageRecord& record) {
    const json* entries = reader.member("entries", &json::is_array, "a list of entries");
    if (entries == nullptr) {
        return false;
    }
    for (const json& entry : *entries) {
        if (!entry.is_object() || !entry.contains("list") || !entry["list"].is_string() ||
            !entry.contains("text") || !entry["text"].is_string()) {
            reader.fail("\"entries\" holds an entry that is no {\"list\", \"text\"}");
            return false;
        }
        // Entries are appended in the line's order, one per item, with no merging.
        record.entries.push_back(
            {entry["list"].get<std::string>(), entry["text"].get<std::string>()});
    }
    return true;
}

bool readChanged(Reader& reader, CoverageRecord& record) {
    const json* changed = reader.member("changed", &json::is_array, "a list of [panel, control]");
    if (changed == nullptr) {
        return false;
    }
    for (const json& pair : *changed) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            reader.fail("\"changed\" is not a list of [panel, control]");
            return false;
        }
        record.changed.emplace(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return true;
}

} // namespace

std::string recordLine(const CoverageRecord& record) {
    json panels = json::array();
    for (const CoverageRecord::PanelControls& panel : record.panels) {
        panels.push_back({{"panel", panel.panel}, {"controls", panel.controls}});
    }
    json entries = json::array();
    for (const CoverageRecord::Entry& entry : record.entries) {
        entries.push_back({{"list", entry.list}, {"text", entry.text}});
    }
    json changed = json::array();
    for (const auto& [panel, control] : record.changed) {
        changed.push_back({panel, control});
    }
    const ModuleIdentity& m = record.module;
    // ordered_json keeps the members in the order written: the format's version first.
    nlohmann::ordered_json line;
    line[FORMAT_KEY] = COVERAGE_FORMAT;
    line["module"] = {{"file", m.file}, {"path", m.path}, {"size", m.size}, {"hash", m.hash}};
    line["sources"] = record.sources;
    line["panels"] = panels;
    line["entries"] = entries;
    line["watched"] = indicesJson(record.watched);
    line["timersStarted"] = record.timersStarted;
    line["pressed"] = record.pressed;
    line["changed"] = changed;
    line["sent"] = record.sent;
    line["kinds"] = record.kinds;
    line["timersFired"] = record.timersFired;
    line["reported"] = indicesJson(record.reported);
    line["host"] = record.host;
    // dump(-1) writes no line breaks, and bad UTF-8 becomes U+FFFD instead of throwing.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<CoverageRecord> readRecordLine(const std::string& line, std::string& why) {
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    const json parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains(FORMAT_KEY)) {
        why = "not a record of tarn-host's panel coverage";
        return std::nullopt;
    }
    const json& version = parsed[FORMAT_KEY];
    // A float, a text or any other version is refused, and version.dump() shows the value found in
    // the reason.
    if (!version.is_number_integer() || version.get<int64_t>() != COVERAGE_FORMAT) {
        why = "a record of format " + version.dump() + "; this tarn-host reads format " +
              std::to_string(COVERAGE_FORMAT);
        return std::nullopt;
    }
    CoverageRecord record;
    Reader reader{parsed, {}};
    // The readers run in the order the line is written, and && stops at the first that fails, so
    // no later member is read once reader.why is set.
    const bool whole = readModule(reader, record.module) && readSources(reader, record.sources) &&
                       readPanels(reader, record) && readEntries(reader, record) &&
                       reader.indices("watched", record.watched) &&
                       reader.numbers("timersStarted", record.timersStarted) &&
                       reader.texts("pressed", record.pressed) && readChanged(reader, record) &&
                       reader.texts("sent", record.sent) && reader.numbers("kinds", record.kinds) &&
                       reader.numbers("timersFired", record.timersFired) &&
                       reader.indices("reported", record.reported) &&
                       reader.texts("host", record.host);
    if (!whole) {
        // The partly filled record is dropped, and only the reason is returned.
        why = "a broken record: " + reader.why;
        return std::nullopt;
    }
    return record;
}

} // namespace tarn_host
