/*
 * Turns a serve session into scenario text that run can replay. Entries are built up in order:
 * first startWithCreation or startWithScenario, then add, comment and setPin. restart turns all
 * kept entries into set-up. write walks the entries in order and emits a header, a set-up section
 * and a recording section, putting each step's line before the expectations that pinsOf derives
 * from its Observation. For every output line it records the number of the step that line belongs
 * to. Step numbers come from next_, which restart never resets, so a number is never given to two
 * steps.
 */
#include "serve/recording.h"

#include <algorithm>

#include "emulator/gpi_device.h"
#include "emulator/scenario_writer.h"
#include "emulator/step_table.h"

namespace tarn_host {

namespace {

struct PinName {
    PinLevel level;
    const char* name;
};
// Both lookups below scan this one table, so a level's name and the name that parses back to it
// cannot drift apart.
constexpr PinName PIN_NAMES[] = {
    {PinLevel::All, "all"},
    {PinLevel::Commands, "commands"},
    {PinLevel::Nothing, "nothing"},
};

// A text for a comment line: control characters would end or garble the line.
std::string commentText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast keeps bytes of 0x80 and above, so UTF-8 text passes unchanged; only C0 controls
        // and DEL become '?', e.g. "a\tb" gives "a?b".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return out;
}

Step expectation(ExpectKind kind) {
    Step step;
    step.kind = StepKind::Expect;
    step.expect = kind;
    return step;
}

// The count is pinned even when it is zero, which pins that nothing was sent. Each distinct
// command is then pinned once in first-seen order, followed by the last one. For example, A, B, A
// gives count 3, sent A, sent B, last A.
void pinCommands(const Observation& seen, std::vector<Step>& pins) {
    Step count = expectation(ExpectKind::Commands);
    count.count = static_cast<int32_t>(seen.commands.size());
    pins.push_back(count);
    if (seen.commands.empty()) {
        return;
    }
    std::vector<std::string> listed;
    for (const std::string& command : seen.commands) {
        // Once MAX_PINS distinct commands are listed, any further ones are covered only by the
        // count and the last-command pin.
        if (listed.size() == Recording::MAX_PINS) {
            break;
        }
        if (std::find(listed.begin(), listed.end(), command) == listed.end()) {
            listed.push_back(command);
            Step sent = expectation(ExpectKind::Sent);
            sent.text = command;
            pins.push_back(sent);
        }
    }
    Step last = expectation(ExpectKind::Last);
    // back() cannot be reached on an empty list because of the early return above.
    last.text = seen.commands.back();
    pins.push_back(last);
}

} // namespace

const char* pinLevelName(PinLevel level) {
    for (const PinName& entry : PIN_NAMES) {
        if (entry.level == level) {
            return entry.name;
        }
    }
    // A level missing from the table is named "all".
    return "all";
}

std::optional<PinLevel> pinLevelNamed(const std::string& name) {
    for (const PinName& entry : PIN_NAMES) {
        if (name == entry.name) {
            return entry.level;
        }
    }
    return std::nullopt;
}

Recording::Recording(std::string module, std::string begun)
    : module_(std::move(module)), begun_(std::move(begun)) {}

void Recording::startWithCreation(Observation seen) {
    Entry entry;
    entry.implicit = true;
    // The implicit creation takes a real number so setPin can reach it, even though stepLine
    // writes no line for it.
    entry.number = next_++;
    entry.step.kind = StepKind::Create;
    entry.seen = std::move(seen);
    entries_.push_back(std::move(entry));
}

void Recording::startWithScenario(const Scenario& scenario) {
    // The creation before it, if any, is part of the set-up too.
    for (Entry& entry : entries_) {
        entry.setup = true;
    }
    for (const Step& step : scenario.steps) {
        // Skipped steps never become entries, and the kept ones keep number 0, so setPin cannot
        // select them.
        if (step.kind == StepKind::Expect || step.kind == StepKind::Show) {
            continue;
        }
        Entry entry;
        entry.setup = true;
        entry.step = step;
        entries_.push_back(std::move(entry));
    }
}

size_t Recording::add(const Step& step, Observation seen) {
    // At the limit the step is only counted. next_ is not advanced, so kept steps stay numbered
    // without gaps. Comments count toward MAX_ENTRIES too.
    if (entries_.size() >= MAX_ENTRIES) {
        ++dropped_;
        return 0;
    }
    Entry entry;
    entry.number = next_++;
    entry.step = step;
    entry.seen = std::move(seen);
    entries_.push_back(std::move(entry));
    return entries_.back().number;
}

bool Recording::comment(const std::string& text) {
    // A refused comment is not counted in dropped_; only the caller learns of it.
    if (text.size() > MAX_COMMENT || text.find_first_of("\r\n") != std::string::npos ||
        entries_.size() >= MAX_ENTRIES) {
        return false;
    }
    Entry entry;
    entry.isComment = true;
    entry.comment = text;
    entries_.push_back(std::move(entry));
    return true;
}

bool Recording::setPin(size_t number, PinLevel level) {
    for (Entry& entry : entries_) {
        // Number 0 is excluded because comments and scenario steps share it. Set-up entries are
        // excluded, so after restart the old numbers return false.
        if (entry.number == number && number != 0 && !entry.setup) {
            entry.pin = level;
            return true;
        }
    }
    return false;
}

void Recording::restart(std::string begun) {
    begun_ = std::move(begun);
    // Comments are dropped but pin levels stay on the entries; pinsOf ignores them anyway once the
    // entries are set-up.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& entry) { return entry.isComment; }),
                   entries_.end());
    for (Entry& entry : entries_) {
        entry.setup = true;
    }
    // The drop count shown in the footer covers only this recording.
    dropped_ = 0;
}

bool Recording::makesInstances() const {
    // write uses this to decide how the implicit creation is named.
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) {
        return !entry.isComment && entry.step.kind == StepKind::Instance;
    });
}

std::vector<Step> Recording::pinsOf(const Entry& entry) const {
    std::vector<Step> pins;
    if (entry.setup || entry.isComment || entry.pin == PinLevel::Nothing ||
        keepsWindow(entry.step.kind)) { // its expectations would look at the step before
        return pins;
    }
    const Observation& seen = entry.seen;
    pinCommands(seen, pins);
    // At the Commands level the reply, properties and states are left out.
    if (entry.pin != PinLevel::All) {
        return pins;
    }
    if (seen.message) {
        // Only message steps pin a reply. A message with no answer pins NoReply with empty text.
        Step reply = expectation(seen.reply ? ExpectKind::Reply : ExpectKind::NoReply);
        reply.text = seen.reply.value_or("");
        pins.push_back(reply);
    }
    for (size_t i = 0; i < seen.properties.size() && i < MAX_PINS; ++i) {
        Step property = expectation(ExpectKind::Property);
        // A property pin names the step's instance, except on an Instance step, where the instance
        // is left empty.
        property.instance =
            entry.step.kind == StepKind::Instance ? std::string() : entry.step.instance;
        property.id = seen.properties[i].control;
        property.property = seen.properties[i].name;
        property.value = seen.properties[i].value;
        pins.push_back(property);
    }
    for (size_t i = 0; i < seen.states.size() && i < MAX_PINS; ++i) {
        Step state = expectation(ExpectKind::State);
        // Every state pin names the default device, since Observation::states holds only that
        // device.
        state.device = GpiDevice::DEFAULT_NUMBER;
        state.index = seen.states[i].first;
        state.state = seen.states[i].second;
        pins.push_back(state);
    }
    return pins;
}

std::string Recording::stepLine(const Entry& entry) {
    if (entry.isComment) {
        return "# " + commentText(entry.comment);
    }
    // The empty line tells write to skip the line unless it renames the creation.
    if (entry.implicit) {
        return std::string();
    }
    // When writeStep gives nothing, a comment line stands in, so the step still has a line mapped
    // to its number.
    return writeStep(entry.step)
        .value_or("# (a step with a NUL byte, which a scenario cannot hold)");
}

Recording::Written Recording::write() const {
    Written written;
    // Every line pushes its step number, so stepOfLine[i] belongs to text line i + 1. Header and
    // section lines map to 0.
    auto line = [&written](const std::string& text, size_t step) {
        written.text += text + "\n";
        written.stepOfLine.push_back(step);
    };
    line("# tarn-host serve: a recording of " + commentText(module_), 0);
    line("# begun " + commentText(begun_) + "; replay it with", 0);
    line("#   tarn-host run --module MODULE --scenario THIS_FILE", 0);
    const bool instances = makesInstances();
    bool inRecording = false;
    bool setupHeader = false;
    for (const Entry& entry : entries_) {
        // Each flag prints its section header once. Because start and restart leave set-up entries
        // ahead of the rest, the two sections do not interleave.
        if (entry.setup && !setupHeader) {
            line("", 0);
            line("# set-up: the steps before this recording began, not pinned", 0);
            setupHeader = true;
        }
        if (!entry.setup && !inRecording) {
            line("", 0);
            line("# the recording", 0);
            inRecording = true;
        }
        std::string text = stepLine(entry);
        // A scenario that makes instances needs the creation named, so the implicit entry gets a
        // line after all.
        if (entry.implicit && instances) {
            text = "instance main"; // the creation, named as a scenario with instances must
        }
        if (!text.empty()) {
            line(text, entry.number);
        }
        for (const Step& pin : pinsOf(entry)) {
            line("  " + writeStep(pin).value_or("# (an expectation a scenario cannot hold)"),
                 entry.number);
        }
    }
    // The footer is written last, after every kept entry, with the count of steps lost at the
    // limit.
    if (dropped_ > 0) {
        line("# " + std::to_string(dropped_) + " later steps were not kept (" +
                 std::to_string(MAX_ENTRIES) + " at most)",
             0);
    }
    return written;
}

} // namespace tarn_host
