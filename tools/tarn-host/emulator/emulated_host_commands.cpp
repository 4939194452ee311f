/*
 * Carries out the calls a script makes into the emulated host. deliverFrom checks the thread and
 * whether the host is calling the script, hands commands to command() and releases to release(),
 * then restores current_ and depth_. command() checks and parses the text, carryOut routes it by
 * its word, and the traffic line records the command together with what the host answered. Text
 * replies are handed out through ledger_, which release() later checks. Queued answers and active
 * faults come before the panels' real contents for PS, TG and XI.
 */
#include "emulator/emulated_host.h"

#include <vector>

#include "common/text_util.h"
#include "emulator/host_observer.h"
#include "emulator/layout.h"
#include "protocol/safe_text.h"

namespace tarn_host {

char* EmulatedHost::deliverFrom(Instance& from, void* data, tarn_kind kind) {
    // A call from another thread is only counted: it gets null and touches no other state.
    if (std::this_thread::get_id() != hostThread_) {
        ++otherThreadCalls_;
        return nullptr;
    }
    // The previous instance is saved so that nested calls restore the outer caller on return.
    Instance* before = current_;
    current_ = &from;
    int depth = depth_;
    // A depth_ of 0 means the host is not inside a call to any script.
    if (depth_ == 0) {
        violate("the script called the host while the host was not calling it");
        depth_ = 1; // draw it as nested all the same
    }
    char* result = nullptr;
    // "AS" is the script's last word: nothing may follow it. The crossing itself is still
    // shown and carried out below, so that the traffic says what came.
    const bool afterDetach = from.detached_;
    if (kind == KIND_COMMAND) {
        result = command(static_cast<const char*>(data));
    } else if (kind == KIND_RELEASE) {
        result = release(data);
    } else {
        cross(TrafficEntry::Kind::ToHost, depth_, "kind " + std::to_string(kind));
        violate("a script sends only kinds 0 and 5 to its host; kind " + std::to_string(kind) +
                " ignored");
    }
    // lastCommandAs_ is true only when the whole text was exactly "AS". Such a call is already
    // reported by detach(), so it is not reported twice here.
    const bool secondDetach = kind == KIND_COMMAND && lastCommandAs_;
    if (afterDetach && !secondDetach) { // a second "AS" has its own report
        violate("the script called the host after it had sent \"AS\"");
    }
    // Restoring the saved depth also undoes the forced 1 above.
    depth_ = depth;
    current_ = before;
    return result;
}

char* EmulatedHost::release(void* data) {
    if (data == nullptr) {
        cross(TrafficEntry::Kind::ToHost, depth_, "release null");
        return nullptr;
    }
    std::string text;
    std::string origin;
    // takeBack fills in text and origin (the reply's text and the command that produced it), which
    // appear in the traffic line and in the messages.
    switch (ledger_.takeBack(data, text, origin)) {
    case ReplyLedger::TakeBack::Freed:
        // A reply reported as outstanding that comes back late is done with: a later reply at
        // the same address is a new one, to be reported again.
        reportedOutstanding_.erase(data);
        cross(TrafficEntry::Kind::ToHost, depth_, "release " + quoteText(text));
        break;
    case ReplyLedger::TakeBack::Twice:
        cross(TrafficEntry::Kind::ToHost, depth_, "release " + quoteText(text));
        violate("the reply " + quoteText(text) + " to \"" + escapeText(origin) +
                "\" was handed back a second time");
        break;
    case ReplyLedger::TakeBack::NeverGiven:
        // An address the ledger does not know has no text, so only the pointer is shown.
        cross(TrafficEntry::Kind::ToHost, depth_, "release " + pointerText(data));
        violate("handed back " + pointerText(data) + ", which the host never gave as a reply");
        break;
    case ReplyLedger::TakeBack::NotAReply:
        cross(TrafficEntry::Kind::ToHost, depth_, "release (the result of PS)");
        violate("handed back the result of PS, which is no reply to hand back (only whether it "
                "is null counts)");
        break;
    }
    return nullptr;
}

char* EmulatedHost::command(const char* text) {
    // This is reset first, so that a null or unreadable text never keeps the flag set by a
    // previous "AS".
    lastCommandAs_ = false;
    if (text == nullptr) {
        cross(TrafficEntry::Kind::ToHost, depth_, "(null command text)");
        violate("a command with a null text");
        return nullptr;
    }
    // safeTextLength is bounded by LONGEST_COMMAND_TEXT and gives no length when the text cannot
    // be read as NUL-terminated text.
    const std::optional<size_t> length = safeTextLength(text, LONGEST_COMMAND_TEXT);
    if (!length) {
        cross(TrafficEntry::Kind::ToHost, depth_,
              "(unreadable command text " + pointerText(text) + ")");
        violate("a command text that is no readable NUL-terminated text (" + pointerText(text) +
                "): ignored");
        return nullptr;
    }
    std::string commandText(text, *length);
    lastCommandAs_ = commandText == "AS";
    ParsedCommand parsed = parseCommand(commandText);
    std::string shown;
    char* reply = nullptr;
    inCommand_ = true;
    if (!parsed.ok()) {
        // A text that fails to parse gets a warning and no reply, but it is still written to the
        // traffic below.
        warn((parsed.word == CommandWord::Unknown ? "unknown command \"" : "malformed command \"") +
             escapeText(parsed.wordText) + "\": " + parsed.error + "; ignored");
    } else {
        reply = carryOut(parsed, commandText, shown);
    }
    inCommand_ = false;
    // The traffic line is built after carryOut so that shown can carry the answer, for example "
    // => null (fault TG null)".
    TrafficEntry line = entry(TrafficEntry::Kind::ToHost, depth_, escapeText(commandText) + shown);
    line.command = commandText;
    line.isCommand = true;
    traffic_.add(std::move(line));
    // Pending entries are flushed only after the command's own line has been added, so they follow
    // it in the traffic.
    flushPending();
    // This is set after carryOut, so detach() still sees the state from before this command and
    // can tell a second "AS" apart.
    if (parsed.ok() && parsed.word == CommandWord::AS) {
        current_->detached_ = true;
    }
    return reply;
}

char* EmulatedHost::carryOut(const ParsedCommand& c, const std::string& text, std::string& shown) {
    switch (c.word) {
    case CommandWord::PS:
        return panelLoad(c, shown);
    case CommandWord::TP:
        return textSet(c);
    case CommandWord::TG:
        return textGet(c, text, shown);
    case CommandWord::XI:
        return controlFind(c, text, shown);
    case CommandWord::GR:
    case CommandWord::GP:
    case CommandWord::GS:
    case CommandWord::GU:
        // The device commands write only to shown and never return a reply.
        gpi(c, shown);
        return nullptr;
    case CommandWord::ET:
        endTimer(c.timer);
        return nullptr;
    case CommandWord::AS:
        detach();
        return nullptr;
    case CommandWord::Unknown:
        break;
    }
    return nullptr;
}

// "AS" is right only once, as the last command of the script's deletion; the host takes it
// as the script's last word in any case (command() marks it detached).
void EmulatedHost::detach() {
    if (current_->detached_) {
        violate("\"AS\" a second time: a script detaches once, with its deletion");
    } else if (!current_->destroying_) {
        violate("\"AS\" while the script is not being deleted: a script detaches only "
                "as the last command of its deletion");
    } else {
        note("the script detached from the host");
    }
}

// The order is: a queued null answer, then the PS null fault (only when no answer is queued), then
// a real load. A non-null answer still loads the layout but replies "loaded" even if the load
// failed.
char* EmulatedHost::panelLoad(const ParsedCommand& c, std::string& shown) {
    const std::string& panelId = c.panel;
    const std::optional<HostAnswer> answer = takeAnswer("PS");
    if (answer && answer->null) {
        warn("panel '" + escapeText(panelId) + "' not loaded: the answer given for this PS is null",
             true);
        shown = "  => null (answer)";
        return nullptr;
    }
    if (!answer && psNull_) {
        warn("panel '" + panelId + "' not loaded: the host refuses every layout (fault PS null)",
             true);
        shown = "  => null (fault PS null)";
        return nullptr;
    }
    char* loaded = loadPanel(c, shown);
    if (answer) {
        // The layout is loaded where it can be, for the panel to show; the answer stands either
        // way.
        shown = "  => loaded (answer)";
        return const_cast<char*>(ledger_.token("loaded"));
    }
    return loaded;
}

char* EmulatedHost::loadPanel(const ParsedCommand& c, std::string& shown) {
    const std::string& panelId = c.panel;
    const std::string& file = c.file;
    std::string error;
    std::optional<Layout> layout = loadLayout(file, error);
    if (!layout) {
        // Everything the script does with the panel fails after this: the one warning that
        // says why is shown even where warnings are not.
        warn("panel '" + escapeText(panelId) +
                 "' not loaded: " + escapeText(error, Escape::Controls),
             true);
        shown = "  => null";
        return nullptr;
    }
    // The count is taken before the layout is moved into the panel.
    size_t controls = layout->controls.size();
    std::map<std::string, Panel>& panels = current_->panels_;
    // emplace does not overwrite an existing key, so the old panel is erased first. Loading the
    // same panel id again replaces it.
    panels.erase(panelId);
    const Panel& loaded = panels.emplace(panelId, Panel(panelId, std::move(*layout))).first->second;
    if (observer_ != nullptr) {
        observer_->panelLoaded(*current_, loaded);
    }
    note("panel '" + escapeText(panelId) + "' loaded from " + escapeText(file) + ": " +
         std::to_string(controls) + " controls");
    if (c.hasExtra) {
        note("the third argument " + quoteText(c.extra) + " means nothing to this host");
    }
    shown = "  => loaded";
    return const_cast<char*>(ledger_.token("loaded"));
}

// TP never returns a reply. Each failure only warns and leaves the panel unchanged.
char* EmulatedHost::textSet(const ParsedCommand& c) {
    const std::string& property = c.property;
    const std::string& value = c.value;
    const std::string& panelId = c.panel;
    const std::string& control = c.control;
    std::map<std::string, Panel>& panels = current_->panels_;
    auto it = panels.find(panelId);
    if (it == panels.end()) {
        warn("TP: no panel '" + escapeText(panelId) + "' is loaded; nothing changed");
        return nullptr;
    }
    switch (it->second.set(control, property, value)) {
    case Panel::SetResult::NoControl:
        warn("TP: panel '" + escapeText(panelId) + "' has no control '" + escapeText(control) +
             "'; nothing changed");
        break;
    case Panel::SetResult::NoProperty:
        warn("TP: controls have no property '" + escapeText(property) + "'; nothing changed");
        break;
    case Panel::SetResult::Set:
        // The value stays set even when it names no sheet; the warning only says how the control
        // will be drawn.
        if (property == SHEET_PROPERTY && it->second.layout().sheet(value) == nullptr) {
            warn("TP: '" + escapeText(value) + "' is no sheet of the layout; " +
                 escapeText(control) + " is drawn without one");
        }
        if (observer_ != nullptr) {
            observer_->propertySet(*current_, panelId, control);
        }
        break;
    }
    return nullptr;
}

char* EmulatedHost::textGet(const ParsedCommand& c, const std::string& text, std::string& shown) {
    const std::string& panelId = c.panel;
    const std::string& control = c.control;
    const std::string& property = c.property;
    // The reply defaults to null, and each early return without a reply leaves this text in place.
    shown = "  => null";
    if (const std::optional<HostAnswer> answer = takeAnswer("TG")) {
        return answered(*answer, text, shown);
    }
    // A TG fault applies only when no answer is queued for TG. Any TG fault kind other than TgNull
    // gives an empty reply.
    if (tgFault_) {
        if (tgFault_->kind == HostFault::Kind::TgNull) {
            shown = "  => null (fault TG null)";
            return nullptr;
        }
        shown = "  => \"\" (fault TG empty)";
        return ledger_.give("", text);
    }
    const std::map<std::string, Panel>& panels = current_->panels_;
    auto it = panels.find(panelId);
    if (it == panels.end()) {
        warn("TG: no panel '" + escapeText(panelId) + "' is loaded; no reply");
        return nullptr;
    }
    std::optional<std::string> answer;
    // "all" returns getAll's text as it is. Any other property is shown as name=value, for example
    // "text=Go".
    if (property == "all") {
        answer = it->second.getAll(control);
    } else {
        std::optional<std::string> value = it->second.get(control, property);
        if (value) {
            answer = property + "=" + *value;
        }
    }
    if (!answer) {
        // The lookup is repeated only to tell a missing control from a missing property in the
        // warning.
        if (it->second.control(control) == nullptr) {
            warn("TG: panel '" + escapeText(panelId) + "' has no control '" + escapeText(control) +
                 "'; no reply");
        } else {
            warn("TG: controls have no property '" + escapeText(property) + "'; no reply");
        }
        return nullptr;
    }
    shown = "  => " + quoteText(*answer);
    return ledger_.give(*answer, text);
}

char* EmulatedHost::controlFind(const ParsedCommand& c, const std::string& text,
                                std::string& shown) {
    const std::string& panelId = c.panel;
    const std::string& prefix = c.prefix;
    shown = "  => null";
    if (const std::optional<HostAnswer> answer = takeAnswer("XI")) {
        return answered(*answer, text, shown);
    }
    if (xiFault_) {
        switch (xiFault_->kind) {
        case HostFault::Kind::XiNull:
            shown = "  => null (fault XI null)";
            return nullptr;
        case HostFault::Kind::XiEmpty:
            shown = "  => \"\" (fault XI empty)";
            return ledger_.give("", text);
        // XiMany builds ids from the command's own prefix. Prefix "btn" with count 3 gives
        // "btn1,btn2,btn3", and a count of 0 gives an empty reply.
        default: {
            std::string many;
            for (int32_t i = 1; i <= xiFault_->count; ++i) {
                many += (i == 1 ? "" : ",") + prefix + std::to_string(i);
            }
            shown = "  => " + shortText(many) + " (fault XI many " +
                    std::to_string(xiFault_->count) + ")";
            return ledger_.give(many, text);
        }
        }
    }
    const std::map<std::string, Panel>& panels = current_->panels_;
    auto it = panels.find(panelId);
    if (it == panels.end()) {
        warn("XI: no panel '" + escapeText(panelId) + "' is loaded; no reply");
        return nullptr;
    }
    std::vector<std::string> ids = it->second.find(prefix);
    if (ids.empty()) {
        // No match is only a note, not a warning, and the reply is null.
        note("XI: no control id begins with '" + escapeText(prefix) + "'; no reply");
        return nullptr;
    }
    std::string joined;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The ids are joined with commas and no spaces, in the order find returned them.
        joined += (i == 0 ? "" : ",") + ids[i];
    }
    shown = "  => " + quoteText(joined);
    return ledger_.give(joined, text);
}

} // namespace tarn_host
