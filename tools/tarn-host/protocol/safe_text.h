// A reader of memory that a module hands over (a command text, a reply), which does not trust
// it: the text is measured without a read that could fault the tool, asking the operating
// system (safe_text_posix.cpp: process_vm_readv, or a pipe where that is missing;
// safe_text_windows.cpp: VirtualQuery), so that a dangling or unterminated pointer is reported,
// never followed.
#ifndef TARN_HOST_PROTOCOL_SAFE_TEXT_H
#define TARN_HOST_PROTOCOL_SAFE_TEXT_H

#include <cstddef>
#include <optional>

namespace tarn_host {

// The longest command and reply texts the tools read from a module; a longer one is taken for
// a pointer to memory that is no text.
constexpr size_t LONGEST_COMMAND_TEXT = size_t(1) << 24;
constexpr size_t LONGEST_REPLY_TEXT = size_t(1) << 26;

// The length of the NUL-terminated text at pointer, read without trusting it: nullopt when the
// memory up to its NUL is not readable or no NUL comes within limit bytes.
std::optional<size_t> safeTextLength(const void* pointer, size_t limit);

} // namespace tarn_host

#endif
