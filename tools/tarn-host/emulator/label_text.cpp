#include "emulator/label_text.h"

#include <vector>

namespace tarn_host {

namespace {

struct Range {
    uint32_t first;
    uint32_t last;
};

// Characters that take no column of their own: combining marks and the zero-width ones.
// (The C library's wcwidth depends on the user's locale and is missing from some platforms
// tarn-host is built for, so the common ranges are listed here.)
const Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},   {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters a terminal draws two columns wide: East Asian wide and full-width forms, emoji.
const Range DOUBLE_WIDTH[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N> bool within(const Range (&ranges)[N], uint32_t c) {
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

// One piece of a drawn text: a character, or the escape of a byte.
struct Piece {
    std::string text;
    size_t columns;
    bool escape = false;
};

constexpr char ZERO_WIDTH_JOINER[] = "\xE2\x80\x8D";

std::vector<Piece> piecesOf(std::string_view text, bool utf8) {
    std::vector<Piece> pieces;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        std::optional<uint32_t> c = decodeUtf8(text, at);
        if (!c || isEscapedCharacter(*c)) {
            // Escape every byte of it, in one piece: the escapes of a character are cut whole.
            size_t end = c ? at : start + 1;
            Piece piece{"", 4 * (end - start), true};
            for (size_t i = start; i < end; ++i) {
                appendByteEscape(piece.text, static_cast<unsigned char>(text[i]));
            }
            pieces.push_back(piece);
            at = end;
            continue;
        }
        if (*c >= 0x80 && !utf8) {
            pieces.push_back({"?", 1});
            continue;
        }
        pieces.push_back({std::string(text.substr(start, at - start)), characterColumns(*c)});
    }
    return pieces;
}

// The pieces as what a reader takes for single characters, which a cut never splits: a
// character of no width (a combining mark, a variation selector) stays with the one before it,
// and a zero-width joiner joins the characters on either side. Escapes stand alone.
std::vector<Piece> clustersOf(const std::vector<Piece>& pieces) {
    std::vector<Piece> clusters;
    bool joining = false;
    for (const Piece& piece : pieces) {
        const bool attaches = !piece.escape && !clusters.empty() && !clusters.back().escape &&
                              (piece.columns == 0 || joining);
        if (attaches) {
            clusters.back().text += piece.text;
            clusters.back().columns += piece.columns;
        } else {
            clusters.push_back(piece);
        }
        joining = !piece.escape && piece.text == ZERO_WIDTH_JOINER;
    }
    return clusters;
}

} // namespace

size_t characterColumns(uint32_t character) {
    if (within(ZERO_WIDTH, character)) {
        return 0;
    }
    return within(DOUBLE_WIDTH, character) ? 2 : 1;
}

DrawnText drawnText(std::string_view text, bool utf8) {
    DrawnText drawn;
    for (const Piece& piece : piecesOf(text, utf8)) {
        drawn.text += piece.text;
        drawn.columns += piece.columns;
    }
    return drawn;
}

DrawnText fitText(std::string_view text, size_t columns, bool utf8, bool ellipsis) {
    const std::vector<Piece> pieces = clustersOf(piecesOf(text, utf8));
    size_t total = 0;
    for (const Piece& piece : pieces) {
        total += piece.columns;
    }
    const DrawnText mark = utf8 ? DrawnText{"\xE2\x80\xA6", 1} : DrawnText{"...", 3};
    const bool marked = total > columns && ellipsis && mark.columns <= columns;
    const size_t room = marked ? columns - mark.columns : columns;
    size_t kept = 0;
    size_t used = 0;
    while (kept < pieces.size() && used + pieces[kept].columns <= room) {
        used += pieces[kept++].columns;
    }
    if (marked) {
        while (kept > 0 && pieces[kept - 1].text == " ") {
            used -= pieces[--kept].columns;
        }
    }
    DrawnText fitted;
    for (size_t i = 0; i < kept; ++i) {
        fitted.text += pieces[i].text;
    }
    fitted.columns = used;
    if (marked) {
        fitted.text += mark.text;
        fitted.columns += mark.columns;
    }
    return fitted;
}

size_t columnsWithin(int width, int fontSize) {
    if (width <= 0 || fontSize <= 0) {
        return 0;
    }
    // A column is three fifths of the font size wide.
    return static_cast<size_t>(width) * 5 / (static_cast<size_t>(fontSize) * 3);
}

} // namespace tarn_host
