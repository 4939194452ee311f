/*
 * Reads lines and writes text through C stdio streams, and keeps each failure as text. A reader
 * hands out lines from a buffer that fill refills one chunk at a time. For a stream that cannot
 * seek, keepCopy appends each chunk to a temporary file, and rewind reads the rest into that file
 * before swapping it in. A memory reader walks a view instead of the buffer. A writer keeps the
 * first failure of write or flush for close to report.
 */
#include "common/text_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarn_host {

namespace {

// A line longer than one chunk is put together over several fills in next.
constexpr size_t CHUNK = 64 * 1024;

std::string reason(int code) {
    return std::strerror(code);
}

// An error from is_directory, such as a missing path, counts as not a folder, and fopen then gives
// the reason.
bool isFolder(const std::string& path) {
    std::error_code code;
    return std::filesystem::is_directory(path, code);
}

} // namespace

std::unique_ptr<TextFileReader> TextFileReader::open(const std::string& path, std::string& why) {
    if (path != "-" && isFolder(path)) {
        why = "it is a folder";
        return nullptr;
    }
    std::unique_ptr<TextFileReader> reader(new TextFileReader);
    if (path == "-") {
        reader->file_ = stdin;
    } else {
        errno = 0;
        reader->file_ = std::fopen(path.c_str(), "rb");
        if (reader->file_ == nullptr) {
            // errno is cleared before the call, so a failure that sets no errno still gets a
            // reason: ENOENT here.
            why = reason(errno != 0 ? errno : ENOENT);
            return nullptr;
        }
        reader->ownsFile_ = true;
    }
    // A file that cannot go back (a pipe, a terminal) is copied as it is read.
    reader->start_ = std::ftell(reader->file_);
    // Seeking to the place the stream already is changes nothing, but it fails on a stream that
    // cannot seek.
    if (reader->start_ < 0 || std::fseek(reader->file_, reader->start_, SEEK_SET) != 0) {
        errno = 0;
        reader->copy_ = std::tmpfile();
        if (reader->copy_ == nullptr) {
            why = "cannot keep a copy to read it again: " + reason(errno != 0 ? errno : EIO);
            return nullptr;
        }
    }
    reader->buffer_.resize(CHUNK);
    return reader;
}

std::unique_ptr<TextFileReader> TextFileReader::ofText(std::string_view text) {
    std::unique_ptr<TextFileReader> reader(new TextFileReader);
    reader->memory_ = text;
    reader->inMemory_ = true;
    return reader;
}

TextFileReader::~TextFileReader() {
    if (ownsFile_) {
        std::fclose(file_);
    }
    if (copy_ != nullptr) {
        std::fclose(copy_);
    }
}

// Reads the next chunk into the buffer; false at the end of the text or on an error.
bool TextFileReader::fill() {
    // An error is never cleared, and atEnd_ is reset only by rewind.
    if (atEnd_ || !error_.empty()) {
        return false;
    }
    errno = 0;
    size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    // fread returning 0 means either the end or an error; ferror tells them apart, and in both
    // cases the reader stops.
    if (got == 0) {
        if (std::ferror(file_)) {
            error_ = reason(errno != 0 ? errno : EIO);
        }
        atEnd_ = true;
        return false;
    }
    at_ = 0;
    end_ = got;
    return keepCopy(got);
}

bool TextFileReader::keepCopy(size_t bytes) {
    // After a rewind, file_ is the copy itself, and writing to it again would repeat the text.
    if (copy_ == nullptr || file_ == copy_) {
        return true;
    }
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, bytes, copy_) != bytes) {
        error_ = "cannot keep a copy to read it again: " + reason(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool TextFileReader::next(std::string& line) {
    line.clear();
    if (inMemory_) {
        if (memoryAt_ >= memory_.size()) {
            return false;
        }
        size_t newline = memory_.find('\n', memoryAt_);
        size_t lineEnd = newline == std::string_view::npos ? memory_.size() : newline;
        line.assign(memory_.substr(memoryAt_, lineEnd - memoryAt_));
        // The +1 skips the '\n'. Without a '\n' it lands past the size, which the >= check still
        // ends: "a\nb\n" gives "a", then "b", then false.
        memoryAt_ = lineEnd + 1;
        return true;
    }
    // any tells a last line without '\n' from the end: for a file holding "x", the first call
    // returns "x" and true, and the next returns false. A '\r' before '\n' stays in the line.
    bool any = false;
    while (at_ < end_ || fill()) {
        any = true;
        const char* from = buffer_.data() + at_;
        const void* newline = std::memchr(from, '\n', end_ - at_);
        if (newline != nullptr) {
            size_t length = static_cast<size_t>(static_cast<const char*>(newline) - from);
            line.append(from, length);
            at_ += length + 1;
            return true;
        }
        line.append(from, end_ - at_);
        at_ = end_;
    }
    // A read error in the middle of a line drops the part read so far and returns false.
    return any && error_.empty();
}

bool TextFileReader::rewind() {
    if (!error_.empty()) {
        return false;
    }
    if (inMemory_) {
        memoryAt_ = 0;
        return true;
    }
    // Only a reader still on its original stream switches over; after the first rewind, file_ is
    // the copy and is only seeked.
    if (copy_ != nullptr && file_ != copy_) {
        // Copy the rest first, so that the copy holds the whole text.
        while (fill()) {
            at_ = end_;
        }
        if (!error_.empty()) {
            return false;
        }
        // Standard input is left open, because the reader does not own it.
        if (ownsFile_) {
            std::fclose(file_);
        }
        file_ = copy_;
        ownsFile_ = false;
        // The copy was written from its start, so reading again begins at 0, not where standard
        // input began.
        start_ = 0;
    }
    errno = 0;
    if (std::fseek(file_, start_, SEEK_SET) != 0) {
        error_ = reason(errno != 0 ? errno : EIO);
        return false;
    }
    // clearerr drops the end-of-file flag so fread reads again, and the empty buffer forces a
    // fresh fill.
    std::clearerr(file_);
    at_ = 0;
    end_ = 0;
    atEnd_ = false;
    return true;
}

std::unique_ptr<TextFileWriter> TextFileWriter::create(const std::string& path, std::string& why) {
    if (isFolder(path)) {
        why = "it is a folder";
        return nullptr;
    }
    errno = 0;
    // "wb" empties an existing file at once, even if nothing is written afterwards.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        why = reason(errno != 0 ? errno : EIO);
        return nullptr;
    }
    std::unique_ptr<TextFileWriter> writer(new TextFileWriter);
    writer->file_ = file;
    return writer;
}

std::unique_ptr<TextFileWriter> TextFileWriter::temporary(std::string& why) {
    errno = 0;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        why = "cannot make a temporary file: " + reason(errno != 0 ? errno : EIO);
        return nullptr;
    }
    std::unique_ptr<TextFileWriter> writer(new TextFileWriter);
    writer->file_ = file;
    return writer;
}

TextFileWriter::~TextFileWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void TextFileWriter::write(std::string_view text) {
    // Once a write fails, every later write is ignored, so error_ keeps the first reason.
    if (file_ == nullptr || !error_.empty() || text.empty()) {
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        error_ = reason(errno != 0 ? errno : EIO);
    }
}

void TextFileWriter::flush() {
    if (file_ == nullptr || !error_.empty()) {
        return;
    }
    errno = 0;
    if (std::fflush(file_) != 0) {
        error_ = reason(errno != 0 ? errno : EIO);
    }
}

bool TextFileWriter::close(std::string& why) {
    if (file_ != nullptr) {
        errno = 0;
        // Flush and close are both tried even after an earlier error, and only the first failure
        // is kept; an earlier failed write therefore also makes close return false.
        if (std::fflush(file_) != 0 && error_.empty()) {
            error_ = reason(errno != 0 ? errno : EIO);
        }
        errno = 0;
        if (std::fclose(file_) != 0 && error_.empty()) {
            error_ = reason(errno != 0 ? errno : EIO);
        }
        // With file_ null, a second close, the destructor and stream() all see the file as closed,
        // and a second close gives the same answer.
        file_ = nullptr;
    }
    why = error_;
    return error_.empty();
}

} // namespace tarn_host
