// Label text: the bytes of a control's label (or of any text drawn on a panel) as the
// characters a person reads, for the terminal and the SVG picture.
//
// Labels are UTF-8. Each character takes the columns a terminal gives it (0 for a combining
// mark, 2 for a wide East Asian character, 1 otherwise). A byte that is no part of a UTF-8
// character and the characters that are shown escaped wherever a text is shown
// (isEscapedCharacter in common/text_util.h: controls, bidirectional overrides) are shown as
// "\xNN", one escape a byte. Where the output cannot take UTF-8, a character outside ASCII is
// shown as "?".
#ifndef TARN_HOST_EMULATOR_LABEL_TEXT_H
#define TARN_HOST_EMULATOR_LABEL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_util.h"

namespace tarn_host {

// The columns a terminal gives the character.
size_t characterColumns(uint32_t character);

// A text as it is drawn: its characters, escapes and "?" as described above, and the columns
// they take.
struct DrawnText {
    std::string text;
    size_t columns = 0;
};

// The whole text as drawn; utf8 says whether the output takes UTF-8.
DrawnText drawnText(std::string_view text, bool utf8);

// The text as drawn in at most columns columns: a text too wide is cut after whole characters
// and ends in an ellipsis ("…", or "..." where the output takes no UTF-8; spaces before it
// dropped). Without ellipsis it is only cut.
// A character is never split from what belongs to it: a combining mark or a variation selector
// stays with its base, and characters joined by a zero-width joiner stay together.
DrawnText fitText(std::string_view text, size_t columns, bool utf8, bool ellipsis = true);

// The columns of a monospace font of fontSize pixels that width pixels hold: the common
// monospace fonts advance 0.6 of their size a column (a wide character takes two).
size_t columnsWithin(int width, int fontSize);

} // namespace tarn_host

#endif
