// Text files read a line at a time and written a piece at a time, for inputs and outputs that
// grow with the length of a run (a scenario, a transcript): nothing of them is held beyond the
// line at hand. Every failure is a result with its reason ("No such file or directory", "it is
// a folder"), never an exception.
//
// A reader can go back to its first line and read the text again: a file is simply read again;
// what cannot be (standard input, a pipe) is copied to a temporary file as it is read, and read
// again from there. Readers and writers own their files and close them when destroyed.
#ifndef TARN_HOST_COMMON_TEXT_FILE_H
#define TARN_HOST_COMMON_TEXT_FILE_H

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_host {

class TextFileReader {
public:
    // Opens path for reading, "-" standard input; null, with why set, when it cannot be read.
    static std::unique_ptr<TextFileReader> open(const std::string& path, std::string& why);
    // A text held in memory, which must outlive the reader.
    static std::unique_ptr<TextFileReader> ofText(std::string_view text);

    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // The next line, without its '\n' (a last line without one counts too). False at the end
    // of the text, or on a read error, which error() then names.
    bool next(std::string& line);
    // Why reading failed; empty when it did not.
    const std::string& error() const { return error_; }
    // Back to the first line. False, with error() set, when the text cannot be read again.
    bool rewind();

private:
    TextFileReader() = default;
    bool fill();
    bool keepCopy(size_t bytes);

    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    long start_ = 0;            // where the text begins in file_ (standard input may be past 0)
    std::FILE* copy_ = nullptr; // what was read of a file that cannot be read again
    std::string_view memory_;   // the text of ofText
    size_t memoryAt_ = 0;       // where its next line begins
    bool inMemory_ = false;
    std::vector<char> buffer_;
    size_t at_ = 0;  // the next byte of buffer_ to hand out
    size_t end_ = 0; // the end of what buffer_ holds
    bool atEnd_ = false;
    std::string error_;
};

class TextFileWriter {
public:
    // Creates or empties path for writing; null, with why set, when it cannot be written.
    static std::unique_ptr<TextFileWriter> create(const std::string& path, std::string& why);
    // An unnamed temporary file, removed when it is closed or the program ends, however it ends;
    // null, with why set, when none can be made.
    static std::unique_ptr<TextFileWriter> temporary(std::string& why);

    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // Appends text; once a write has failed, the rest is dropped and close() says why.
    void write(std::string_view text);
    // Writes out what is buffered now; a failure is kept for close() to say.
    void flush();
    // Writes out what is buffered and closes the file. False, with why set, when any of the
    // text could not be written.
    bool close(std::string& why);
    // Why a write or flush failed; empty while none did.
    const std::string& error() const { return error_; }
    // The open file, null once closed: for a last flush when the program is about to end by a
    // crash (run/crash_report.h). Owned by the writer.
    std::FILE* stream() const { return file_; }

private:
    TextFileWriter() = default;

    std::FILE* file_ = nullptr;
    std::string error_;
};

} // namespace tarn_host

#endif
