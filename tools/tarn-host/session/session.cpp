#include "session/session.h"

#include <algorithm>

#include "common/text_util.h"
#include "emulator/transcript.h"

namespace tarn_host {

bool Session::open(const SessionSetup& setup, std::string& error) {
    // This must precede modules_.open, because only loads made after usePrivateCopies go through a
    // copy.
    if (setup.privateCopies) {
        modules_.usePrivateCopies();
    }
    if (!modules_.open(setup.module, error)) {
        return false;
    }
    // Every instance module is opened before anything runs. The first one that fails ends open
    // with its error.
    for (const std::string& path : setup.instanceModules) {
        if (!modules_.openOther(path, error)) {
            return false;
        }
    }
    resources_ = setup.resources ? *setup.resources : modules_.defaultResources();
    display_.emplace(setup.quiet, setup.strict);
    const bool showNoPanel = setup.showNoPanel;
    // modules_.main() is valid here only because modules_.open succeeded above. The panel-drawing
    // callback passes showNoPanel on to the display.
    runner_.emplace(
        host_, traffic_, modules_.main(), resources_,
        [this, showNoPanel] { display_->panels(host_, showNoPanel); },
        [this](const std::string& path, std::string& resources) {
            return modules_.other(path, resources);
        });
    runner_->setModuleLoader([this](const std::string& path, std::string& why) {
        return modules_.reloadMain(path, why);
    });
    addSinks();
    return true;
}

void Session::addSinks() {
    traffic_.addSink([this](const TrafficEntry& entry) { display_->entry(entry); });
    traffic_.addSink([this](const TrafficEntry& entry) {
        // Lines are formatted only when a transcript or a crossing sink takes them.
        if (!transcript_ && crossingSinks_.empty()) {
            return;
        }
        const std::optional<std::string> line = transcriptLine(entry, resources_);
        // An entry with no transcript line goes to neither the transcript nor the crossing sinks.
        if (!line) {
            return;
        }
        if (transcript_) {
            transcript_->append(*line);
        }
        for (const auto& sink : crossingSinks_) {
            sink(*line);
        }
    });
}

void Session::keepTranscript() {
    // This replaces any transcript set earlier, including a file from writeTranscript.
    transcript_ = TranscriptWriter::temporary();
}

bool Session::writeTranscript(const std::string& path, std::string& error) {
    std::string why;
    transcript_ = TranscriptWriter::create(path, why);
    if (!transcript_) {
        error = "cannot write '" + escapeText(path) + "': " + why;
        return false;
    }
    return true;
}

void Session::recordCoverage(const std::string& source) {
    coverage_ = std::make_unique<CoverageRecord>();
    coverage_->sources[source] = 1;
    hostCoverage_ = std::make_unique<HostCoverage>(
        *coverage_, host_, [this](const EmulatedHost::Instance& instance) {
            // Only instances whose module is the one the runner holds now are covered, so modules
            // named by "instance" steps are left out.
            return instance.module() != nullptr && instance.module() == runner_->module();
        });
    host_.observe(hostCoverage_.get());
    runner_->onReload([this](bool loaded) {
        // Only a reload whose module loaded is recorded, as a RELOADED host item.
        if (loaded) {
            coverage_->hostItem(RELOADED);
        }
    });
}

void Session::onCrossing(std::function<void(const std::string& line)> sink) {
    crossingSinks_.push_back(std::move(sink));
}

SessionCounts Session::counts() const {
    SessionCounts counts;
    counts.crossings = traffic_.crossings();
    counts.warnings = host_.warnings();
    // Expected warnings are capped at those actually raised: 3 expected with 1 raised counts as 1.
    counts.warningsExpected = std::min(runner_->warningsExpected(), counts.warnings);
    counts.violations = host_.violations();
    counts.held = runner_->expectationsHeld();
    counts.failed = runner_->expectationsFailed();
    return counts;
}

std::string Session::noScriptLine() const {
    return "module '" + escapeText(modules_.loadedPath()) + "': " + noScriptCause(host_) +
           " (no script object)";
}

} // namespace tarn_host
