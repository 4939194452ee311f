/*
 * Streams transcript lines, header first, into a named file or an unnamed temporary one, keeping a
 * running count of the bytes written. create gives null with a reason when the file cannot be
 * made, while temporary always gives a writer and keeps the reason for end. A named file is
 * flushed after every line; a temporary one is flushed only when end is called. close records the
 * size found on disk for comparison with written().
 */
#include "session/transcript_writer.h"

#include <filesystem>
#include <system_error>

#include "emulator/transcript.h"

namespace tarn_host {

TranscriptWriter::TranscriptWriter(std::unique_ptr<TextFileWriter> file, std::string path,
                                   std::string error)
    : file_(std::move(file)), path_(std::move(path)), error_(std::move(error)) {
    // The header goes through append, so written() and end's size include it.
    append(TRANSCRIPT_HEADER);
}

std::unique_ptr<TranscriptWriter> TranscriptWriter::create(const std::string& path,
                                                           std::string& why) {
    std::unique_ptr<TextFileWriter> file = TextFileWriter::create(path, why);
    if (!file) {
        return nullptr;
    }
    return std::unique_ptr<TranscriptWriter>(new TranscriptWriter(std::move(file), path, ""));
}

std::unique_ptr<TranscriptWriter> TranscriptWriter::temporary() {
    std::string why;
    std::unique_ptr<TextFileWriter> file = TextFileWriter::temporary(why);
    // When the file could not be made, file_ is null, why is kept as error_ for end to report, and
    // append does nothing.
    return std::unique_ptr<TranscriptWriter>(new TranscriptWriter(std::move(file), "", why));
}

void TranscriptWriter::append(std::string_view line) {
    if (!file_) {
        return;
    }
    file_->write(line);
    file_->write("\n");
    written_ += line.size() + 1;
    // Flushing each line keeps a named file whole up to a run that ends the process.
    if (!path_.empty()) {
        file_->flush();
    }
}

bool TranscriptWriter::close(std::string& why) {
    if (file_ && !file_->close(why)) {
        return false;
    }
    std::error_code code;
    // A temporary file has no path to look up, so its size is the byte count; a failed file_size
    // leaves found_ unset.
    const uintmax_t size = path_.empty() ? written_ : std::filesystem::file_size(path_, code);
    if (!code) {
        found_ = size;
    }
    return true;
}

std::optional<uint64_t> TranscriptWriter::end(std::string& why) {
    if (!file_) {
        why = error_;
        return std::nullopt;
    }
    file_->flush();
    // A write error gives nullopt instead of a size that the file may not hold.
    if (!file_->error().empty()) {
        why = "cannot write the temporary file: " + file_->error();
        return std::nullopt;
    }
    return written_;
}

} // namespace tarn_host
