/*
 * Holds the emulated GPI devices, keyed by number. declareDevice adds a device. input drives an
 * index from outside the script, queues the reports and drains them at once. gpi carries out the
 * script's GR, GU, GP and GS commands for current_, whose serial identifies it as the watcher. The
 * offline-device fault and the GS refusal fault come between the commands and the device, so that
 * no reports come out.
 */
#include "emulator/emulated_host.h"

#include <vector>

#include "emulator/host_observer.h"

namespace tarn_host {

bool EmulatedHost::declareDevice(int32_t number, int32_t first, int32_t last, std::string& error) {
    // A number can be declared only once, and the caller gets the reason in error. first == last
    // is allowed: a device with a single index.
    if (devices_.count(number) != 0) {
        error = "device " + std::to_string(number) + " exists already";
        return false;
    }
    if (first > last) {
        error = "device " + std::to_string(number) + ": no index from " + std::to_string(first) +
                " to " + std::to_string(last);
        return false;
    }
    devices_.emplace(number, GpiDevice(number, first, last));
    note("device " + std::to_string(number) + " with the indices " + std::to_string(first) +
         " to " + std::to_string(last));
    return true;
}

const GpiDevice* EmulatedHost::device(int32_t number) const {
    auto it = devices_.find(number);
    return it == devices_.end() ? nullptr : &it->second;
}

void EmulatedHost::input(int32_t number, int32_t index, int32_t state) {
    auto it = devices_.find(number);
    if (it == devices_.end()) {
        warn("input: there is no device " + std::to_string(number) + "; nothing set");
        return;
    }
    std::string text;
    std::vector<StateReport> reports = it->second.drive(index, state, text);
    // Offline, the state is still changed by drive; only the reports are dropped. When there were
    // no reports anyway, the device's own note stands.
    if (offline_.count(number) != 0 && !reports.empty()) {
        // The device's note counts the reports it would queue; offline, it queues none.
        text = "device " + std::to_string(number) + ": index " + std::to_string(index) +
               " set to " + std::to_string(state) + ", watched, no report (fault device " +
               std::to_string(number) + " offline)";
        reports.clear();
    }
    note(text);
    queueReports(reports);
    drainReports();
    // current_ is left null once the reports have been drained.
    current_ = nullptr;
}

void EmulatedHost::gpi(const ParsedCommand& c, std::string& shown) {
    const int32_t deviceNumber = c.device;
    auto found = devices_.find(deviceNumber);
    if (found == devices_.end()) {
        // known lists the declared numbers for the warning, for example "devices 1, 2".
        std::string known;
        for (const auto& [number, device] : devices_) {
            known += (known.empty() ? "" : ", ") + std::to_string(number);
        }
        warn(std::string(commandWordName(c.word)) + ": there is no device " +
             std::to_string(deviceNumber) + " (this host simulates device" +
             (devices_.size() == 1 ? " " : "s ") + known + "); ignored");
        return;
    }
    GpiDevice& device = found->second;
    // The instance serial keys the watch ranges, so each instance watches its own indices on the
    // same device.
    const uint32_t watcher = current_->serial_;
    const bool offline = offline_.count(deviceNumber) != 0;
    std::string text;
    switch (c.word) {
    case CommandWord::GR:
        device.watch(c.first, c.last, c.add, text, watcher);
        if (observer_ != nullptr) {
            observer_->watching(*current_, deviceNumber, device.watchedRanges(watcher));
        }
        break;
    case CommandWord::GU:
        device.unwatch(text, watcher);
        break;
    case CommandWord::GP:
        // Offline, GP does not poll at all, so nothing is queued.
        if (offline) {
            text =
                "device " + std::to_string(deviceNumber) + " is offline: the poll answers nothing";
            shown = "  (fault device " + std::to_string(deviceNumber) + " offline)";
            break;
        }
        queueReports(device.poll(c.first, c.last, text, watcher));
        break;
    case CommandWord::GS:
        // A refused or offline GS leaves the state unchanged. The refusal fault is named first in
        // shown when both apply.
        if (gsRefused_ || offline) {
            text = "device " + std::to_string(deviceNumber) + ": the drive is refused, nothing set";
            shown = gsRefused_ ? "  (fault GS refused)"
                               : "  (fault device " + std::to_string(deviceNumber) + " offline)";
            break;
        }
        queueReports(device.drive(c.index, c.state, text));
        break;
    default:
        break;
    }
    note(text);
}

} // namespace tarn_host
