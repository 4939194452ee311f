/*
 * Reads and appends the coverage file, one record per line, and decides whether a module's records
 * may be added to it. readCoverageFile streams the lines through TextFileReader, parses each with
 * readRecordLine and hands each record to a callback, stopping at the first line that is no
 * record. coverageFileTakes first checks that the path could be written, then reads every record
 * to find one of another module. judgeCoverageFile identifies the module file before asking
 * coverageFileTakes. appendCoverage serializes a record and adds it, with its newline, through the
 * platform's appendLine.
 */
#include "coverage/coverage_file.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "common/files.h"
#include "common/text_file.h"
#include "common/text_util.h"
#include "coverage/record_json.h"

namespace tarn_host {

bool readCoverageFile(const std::string& path, const std::function<void(CoverageRecord&&)>& each,
                      std::string& error) {
    std::string why;
    std::unique_ptr<TextFileReader> file = TextFileReader::open(path, why);
    if (!file) {
        error = "cannot read '" + escapeText(path) + "': " + why;
        return false;
    }
    std::string line;
    // Lines are counted from 1, only so that a parse failure can name the line it stopped at.
    size_t number = 0;
    while (file->next(line)) {
        ++number;
        // A trailing carriage return is dropped so that a file with CRLF line ends still parses
        // line by line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::optional<CoverageRecord> record = readRecordLine(line, why);
        if (!record) {
            error = "'" + escapeText(path) + "' is not a coverage file (line " +
                    std::to_string(number) + ": " + why + ")";
            return false;
        }
        each(std::move(*record));
    }
    // next() returns false both at the end and on a read failure, so the reader's error text is
    // what tells a whole read from a cut-short one.
    if (!file->error().empty()) {
        error = "cannot read '" + escapeText(path) + "': " + file->error();
        return false;
    }
    return true;
}

std::string otherModuleError(const std::string& path, const ModuleIdentity& found,
                             const ModuleIdentity& module) {
    return "the coverage file '" + escapeText(path) + "' is of module " + found.describe() +
           ", not of " + module.describe() + " (another module, or another build of it: give " +
           "another file, or remove this one to begin again)";
}

bool coverageFileTakes(const std::string& path, const ModuleIdentity& module, std::string& error) {
    std::string why;
    std::error_code code;
    // The error_code overload does not throw; a path that is missing or cannot be inspected yields
    // a status for which exists() is false.
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (std::filesystem::is_directory(status)) {
        why = "it is a folder";
    } else if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        why = "it is no regular file";
    } else {
        // Only a path that is no folder and no other kind of file reaches canWrite, whose verdict
        // comes back through why.
        canWrite(path, why);
    }
    if (!why.empty()) {
        error = "cannot write the coverage file '" + escapeText(path) + "': " + why;
        return false;
    }
    // A missing file takes any module: the first append creates it.
    if (!std::filesystem::exists(status)) {
        return true;
    }
    bool same = true;
    ModuleIdentity other;
    // Only the first record of another module is kept for the message, but the whole file is still
    // read, so a later line that is no record still fails the call.
    const bool read = readCoverageFile(
        path,
        [&](CoverageRecord&& record) {
            if (same && !record.module.sameModule(module)) {
                same = false;
                other = record.module;
            }
        },
        error);
    // On a failed read, error already holds readCoverageFile's line; the module wording replaces
    // it only after a whole read.
    if (read && !same) {
        error = otherModuleError(path, other, module);
    }
    return read && same;
}

std::optional<ModuleIdentity> judgeCoverageFile(const std::string& path, const std::string& module,
                                                std::string& error) {
    std::string why;
    std::optional<ModuleIdentity> identity = identifyModule(module, why);
    if (!identity) {
        error = "cannot read module '" + escapeText(module) + "': " + why;
        return std::nullopt;
    }
    if (!coverageFileTakes(path, *identity, error)) {
        return std::nullopt;
    }
    return identity;
}

bool appendCoverage(const std::string& path, const CoverageRecord& record, std::string& error) {
    std::string why;
    // The newline is part of the one write, so each record ends its own line.
    if (!appendLine(path, recordLine(record) + "\n", why)) {
        error = "cannot write the coverage file '" + escapeText(path) + "': " + why;
        return false;
    }
    return true;
}

} // namespace tarn_host
