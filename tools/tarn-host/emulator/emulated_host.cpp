/*
 * Keeps the host's script instances and writes its traffic lines. Each instance owns a Link, so
 * when a script calls its callback, deliverFrom learns which instance the call came from. target()
 * chooses the instance the host's operations go to: the one address() named, or else the one made
 * last. createInstance sets current_ for the whole factory call, so every line written during that
 * call is marked with the instance. Notes, warnings and violations raised while inCommand_ is set
 * wait in pending_, and flushPending writes them after the command's own line.
 */
#include "emulator/emulated_host.h"

#include <vector>

#include "common/text_util.h"
#include "emulator/host_observer.h"

namespace tarn_host {

// The callback one instance's script is made with: the host learns by it who is calling.
class EmulatedHost::Link : public tarn_client_callback {
public:
    // The link only holds references, so the host and the instance must outlive it; the instance
    // owns it through link_.
    Link(EmulatedHost& host, Instance& instance) : host_(host), instance_(instance) {}
    char* deliver(void* data, tarn_kind kind) override {
        return host_.deliverFrom(instance_, data, kind);
    }

private:
    EmulatedHost& host_;
    Instance& instance_;
};

// The link refers to *this; instances are held by unique_ptr in instances_, so that address stays
// fixed.
EmulatedHost::Instance::Instance(EmulatedHost& host, std::string name, uint32_t serial)
    : name_(std::move(name)), serial_(serial), link_(std::make_unique<Link>(host, *this)) {}

EmulatedHost::Instance::~Instance() = default;

// Null when no panel of that id has been loaded for this instance.
const Panel* EmulatedHost::Instance::panel(const std::string& id) const {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : &it->second;
}

// The default GPI device exists from the start, which is why declareDevice refuses its number.
EmulatedHost::EmulatedHost(Traffic& traffic) : traffic_(traffic) {
    devices_.emplace(GpiDevice::DEFAULT_NUMBER, GpiDevice(GpiDevice::DEFAULT_NUMBER));
}

EmulatedHost::~EmulatedHost() = default;

// Only exactly one takes the singular: counted(1, "timer", "timers") gives "1 timer", and
// counted(0, ...) gives "0 timers".
std::string EmulatedHost::counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Traffic -------------------------------------------------------------------------------------

TrafficEntry EmulatedHost::entry(TrafficEntry::Kind kind, int depth, std::string text) const {
    // With no current instance the entry names none; nameInstance copies the flag as it is now, so
    // lines written before a second instance existed stay unnamed.
    TrafficEntry e{kind, depth, std::move(text)};
    if (current_ != nullptr) {
        e.instance = current_->name_;
        e.nameInstance = nameInstances_;
    }
    return e;
}

void EmulatedHost::cross(TrafficEntry::Kind kind, int depth, std::string text) {
    traffic_.add(entry(kind, depth, std::move(text)));
}

// A note, warning or violation about a command waits until the command's own line is out.
void EmulatedHost::mark(TrafficEntry::Kind kind, const std::string& text, bool alwaysShown) {
    // The entry takes the depth_ of the moment it is marked, not of the moment it is written out.
    TrafficEntry e = entry(kind, depth_, text);
    e.alwaysShown = alwaysShown;
    if (inCommand_) {
        pending_.push_back(std::move(e));
    } else {
        traffic_.add(std::move(e));
    }
}

void EmulatedHost::note(const std::string& text) {
    mark(TrafficEntry::Kind::Note, text, false);
}

void EmulatedHost::warn(const std::string& text, bool alwaysShown) {
    ++warnings_;
    mark(TrafficEntry::Kind::Warning, text, alwaysShown);
}

void EmulatedHost::violate(const std::string& text) {
    ++violations_;
    mark(TrafficEntry::Kind::Violation, text, false);
}

// The swap empties pending_ before anything is written, so the next command starts with an empty
// list, and the entries still go out in the order they were marked.
void EmulatedHost::flushPending() {
    std::vector<TrafficEntry> entries;
    entries.swap(pending_);
    for (TrafficEntry& e : entries) {
        traffic_.add(std::move(e));
    }
}

// Instances ---------------------------------------------------------------------------------

EmulatedHost::Instance* EmulatedHost::findInstance(const std::string& name) const {
    // A linear search in creation order; names are unique because createInstance reuses an
    // instance of the same name instead of adding another.
    for (const std::unique_ptr<Instance>& instance : instances_) {
        if (instance->name_ == name) {
            return instance.get();
        }
    }
    return nullptr;
}

const EmulatedHost::Instance* EmulatedHost::instance(const std::string& name) const {
    return findInstance(name);
}

// Both pointers are null before the first instance is made, so callers that dereference the result
// need an instance to exist.
EmulatedHost::Instance* EmulatedHost::target() const {
    return addressed_ != nullptr ? addressed_ : lastMade_;
}

// An empty name goes back to the default; an unknown name returns false and leaves addressed_ as
// it was.
bool EmulatedHost::address(const std::string& name) {
    if (name.empty()) {
        addressed_ = nullptr;
        return true;
    }
    Instance* found = findInstance(name);
    if (found == nullptr) {
        return false;
    }
    addressed_ = found;
    return true;
}

bool EmulatedHost::hasScript() const {
    const Instance* to = target();
    return to != nullptr && to->alive();
}

const Panel* EmulatedHost::panel(const std::string& id) const {
    const Instance* to = target();
    return to == nullptr ? nullptr : to->panel(id);
}

const std::map<std::string, Panel>& EmulatedHost::panels() const {
    // A static empty map gives the reference something valid to point to when there is no
    // instance.
    static const std::map<std::string, Panel> none;
    const Instance* to = target();
    return to == nullptr ? none : to->panels_;
}

// Re-makes the addressed instance under its own name; createInstance refuses when that instance's
// script is still alive.
bool EmulatedHost::create(ScriptModule& module, const std::string& path) {
    const Instance* to = target();
    return createInstance(to == nullptr ? std::string(MAIN_INSTANCE) : to->name_, module, path);
}

bool EmulatedHost::createInstance(const std::string& name, ScriptModule& module,
                                  const std::string& path) {
    Instance* made = findInstance(name);
    // again tells the observer that this instance was made anew after a deletion.
    const bool again = made != nullptr;
    if (made != nullptr && made->alive()) {
        // current_ is set only so that the warning carries the instance's name.
        current_ = made;
        warn("a script exists already; nothing created");
        current_ = nullptr;
        return false;
    }
    if (made == nullptr) {
        // Serials count from 1 in creation order, which is how queueReports maps a watcher number
        // n to instances_[n - 1].
        instances_.push_back(std::make_unique<Instance>(*this, name, ++serials_));
        made = instances_.back().get();
        if (instances_.size() > 1) {
            nameInstances_ = true;
        }
    }
    lastMade_ = made;
    // Addressing is reset, so the following operations go to the instance just made.
    addressed_ = nullptr;
    current_ = made;
    cross(TrafficEntry::Kind::ToScript, 0, "create " + quoteText(path));
    made->detached_ = false;
    // Set before the call: what the script does during its creation is of this module.
    made->module_ = &module;
    made->resources_ = path;
    tarn_client_callback* script = nullptr;
    // The factory call counts as a call into a script, so anything marked during it is at depth 1.
    ++depth_;
    try {
        script = module.create(made->link_.get(), path.c_str());
        // The flag describes only the latest factory call: a factory that returns clears it.
        factoryThrew_ = false;
    } catch (...) {
        factoryThrew_ = true;
        violate("an exception left the factory");
    }
    --depth_;
    made->script_ = script;
    // Runs even when the factory failed, so replies left outstanding and calls from other threads
    // during the factory call are still reported.
    afterCall("the factory call");
    current_ = nullptr;
    if (script == nullptr) {
        // Without a script the queued reports have no receiver, so the queue is emptied rather
        // than carried into a later step.
        queue_.clear();
        return false;
    }
    if (observer_ != nullptr) {
        observer_->created(*made, again);
    }
    // Reports queued by the factory's own commands, such as a poll's answers, are delivered only
    // now that the factory has returned.
    drainReports();
    return true;
}

// The wording comes from factoryThrew(), so it explains only the latest factory call.
std::string noScriptCause(const EmulatedHost& host) {
    return host.factoryThrew() ? std::string("an exception left ") + FACTORY_NAME
                               : std::string(FACTORY_NAME) + " returned null";
}

} // namespace tarn_host
