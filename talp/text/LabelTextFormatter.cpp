/*
 * Turns a label's UTF-16 text into letter records: layoutLetters walks a pen over the text and
 * writes one record per unit, breakLines rewrites the text with line feeds using those positions,
 * and alignLines shifts the records sideways. All three share the label's lettersInfo and
 * _limitShowCount, which layoutLetters resets and fills, so it has to run before the other two.
 * Text changed by breakLines no longer matches the records and needs a new layout before
 * alignment. The pen moves in pixels, while stored positions and the content size are divided by
 * the content scale.
 */
#include "talp/text/LabelTextFormatter.h"

#include <algorithm>
#include <vector>

#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/scene/Director.h"
#include "talp/text/ContentScale.h"
#include "talp/text/Label.h"

namespace talp {

namespace {

void appendUnits(std::vector<char16_t>& to, const std::vector<char16_t>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// ---------------------------------------------------------------- letter records

bool Label::recordLetterInfo(const Vec2& point, const LetterDefinition& letterDef, int letterIndex)
{
    std::vector<LetterPlacement>& letters = glyphs().lettersInfo;
    // Slots are indexed by position in the text and the vector is only grown here, so records left
    // over from a longer text can remain beyond _limitShowCount.
    if (letterIndex >= static_cast<int>(letters.size())) letters.resize(letterIndex + 1);
    LetterPlacement& info = letters[letterIndex];
    info.definition = letterDef;
    info.position = point;
    info.contentSize = Size(letterDef.width, letterDef.height);
    // Counts recorded slots, including missing letters and line feeds, so it doubles as the end
    // index for later passes.
    ++_limitShowCount;
    return letterDef.valid;
}

bool Label::recordPlaceholderInfo(int letterIndex)
{
    std::vector<LetterPlacement>& letters = glyphs().lettersInfo;
    if (letterIndex >= static_cast<int>(letters.size())) letters.resize(letterIndex + 1);
    // Only the validity is cleared; position and size may be left from an earlier text, so readers
    // must test valid first.
    letters[letterIndex].definition.valid = false;
    ++_limitShowCount;
    return false;
}

// ---------------------------------------------------------------- layout

bool LabelTextFormatter::layoutLetters(Label* label, int kept, int* keptQuads)
{
    int quadsKept = 0;
    // Reset before the early return, so an empty text or a label without an atlas ends with no
    // live records. In that case keptQuads is not written.
    label->_limitShowCount = 0;
    const std::u16string& text = label->_currentUTF16String;
    const int textLen = static_cast<int>(text.length());
    if (textLen == 0 || !label->_fontAtlas) return false;

    const float scale = textContentScale();
    const float lineHeight = label->_commonLineHeight;
    float totalHeight = lineHeight * label->_currNumLines;
    // The pen's y is the top of the current line and decreases line by line, since y grows
    // upwards.
    float nextFontPositionY = totalHeight;
    float nextFontPositionX = 0;
    float longestLine = 0;

    // With a fixed height, only whole lines count. For a line height of 20, five lines and a
    // height of 50, totalHeight drops from 100 to 40. The pen then starts at 50 for top, 45 for
    // centre and 40 for bottom.
    if (label->_labelHeight > 0) {
        const float labelHeightPixel = label->_labelHeight * scale;
        // A zero line height would divide by zero; then nothing fits anyway.
        if (totalHeight > labelHeightPixel && lineHeight > 0)
            totalHeight = lineHeight * static_cast<int>(labelHeightPixel / lineHeight);
        switch (label->_vAlignment) {
        case TextVAlignment::TOP:
            nextFontPositionY = labelHeightPixel;
            break;
        case TextVAlignment::CENTER:
            nextFontPositionY = (labelHeightPixel + totalHeight) / 2.0f;
            break;
        case TextVAlignment::BOTTOM:
            nextFontPositionY = totalHeight;
            break;
        default:
            nextFontPositionY = lineHeight * label->_currNumLines;
            break;
        }
    }

    // Clipping trims the empty space above the first line and below the last one, and applies to
    // TrueType labels only.
    const bool clip = label->_currentLabelType == LabelKind::TRUETYPE && label->_clipEnabled;
    int clipTop = 0;
    int clipBottom = 0;
    int lineIndex = 0;
    bool lineStart = true;

    // The last letter found, read where the atlas keeps it; a unit the atlas lacks keeps it,
    // marked invalid.
    const LetterDefinition none;
    const LetterDefinition* letterDef = &none;
    bool letterValid = false;
    int charXOffset = 0;
    int charYOffset = 0;
    int charAdvance = 0;
    const FontAtlas* atlas = label->_fontAtlas;

    for (int i = 0; i < textLen; ++i) {
        const char16_t c = text[i];
        if (const LetterDefinition* found = atlas->letterOf(c)) {
            letterDef = found;
            letterValid = found->valid;
            charXOffset = static_cast<int>(found->offsetX);
            charYOffset = static_cast<int>(found->offsetY);
            charAdvance = found->xAdvance;
        } else {
            letterValid = false;
            charXOffset = -1;
            charYOffset = -1;
            charAdvance = -1;
        }

        if (c == u'\n') {
            label->recordPlaceholderInfo(i);
            nextFontPositionY -= lineHeight;
            // Stops when the next line would not fit whole. From 50 with a line height of 20, the
            // pen goes to 30 and continues, then to 10 and stops; units after that line feed get
            // no record.
            if (nextFontPositionY < lineHeight) break;
            lineStart = true;
            ++lineIndex;
            nextFontPositionX = 0;
            continue;
        }

        if (clip && letterDef->height > 0.0f) {
            if (lineStart) {
                // The top trim is the smallest y offset on the first line. The bottom trim
                // restarts with each line, so after the loop it holds the smallest value of the
                // last line that had a visible letter.
                if (lineIndex == 0) clipTop = charYOffset;
                lineStart = false;
                clipBottom = letterDef->clipBottom;
            } else if (letterDef->clipBottom < clipBottom) {
                clipBottom = letterDef->clipBottom;
            }
            if (lineIndex == 0 && charYOffset < clipTop) clipTop = charYOffset;
        }

        // Kerning is looked up by text index, so the label's kernings must belong to the current
        // text.
        const int kerning = label->kerningAt(static_cast<size_t>(i));
        bool valid;
        if (i < kept) {
            // The pen still moves as it did; the record stays.
            valid = letterValid;
            // Kept letters still count, otherwise the later passes would stop short of them.
            ++label->_limitShowCount;
            if (valid && letterDef->page == 0) ++quadsKept;
        } else {
            const Vec2 position((nextFontPositionX + charXOffset + kerning) / scale,
                                (nextFontPositionY - charYOffset) / scale);
            if (letterValid == letterDef->valid) {
                valid = label->recordLetterInfo(position, *letterDef, i);
            } else {
                // The atlas owns the definition and letterDef may still be the previous letter's,
                // so the invalid mark goes on a copy.
                LetterDefinition missing = *letterDef;
                missing.valid = false;
                valid = label->recordLetterInfo(position, missing, i);
            }
        }
        // A missing letter does not move the pen, so the next letter takes its place. The line
        // length is taken before the extra spacing is added: two letters of advance 10 with
        // spacing 2 measure 22, not 24.
        if (valid) {
            nextFontPositionX += charAdvance + kerning;
            longestLine = std::max(longestLine, nextFontPositionX);
            nextFontPositionX += label->_additionalKerning;
        } else {
            logError("WARNING: can't find letter definition in font file for letter: %c", static_cast<int>(c));
        }
    }

    // A last glyph wider than its advance widens the label.
    const float lastLetterWidth = letterDef->width * scale;
    float contentWidth = longestLine;
    // With a longest line of 100, a last advance of 10 and a glyph 14 wide, the width becomes 100
    // - 10 + 14 = 104.
    if (charAdvance < lastLetterWidth) contentWidth = longestLine - charAdvance + lastLetterWidth;

    float contentHeight = totalHeight;
    if (label->_labelHeight > 0) contentHeight = label->_labelHeight * scale;

    if (clip) {
        // The trim is cut to whole units of the scaled size: at scale 2, trims of 3 and 4 give
        // 3.5, cut to 3, so 6 pixels come off. The letters then move down by the bottom trim to
        // stay inside the smaller box.
        contentHeight -= static_cast<int>((clipTop + clipBottom) / scale) * scale;
        const float drop = clipBottom / scale;
        std::vector<LetterPlacement>& letters = label->glyphs().lettersInfo;
        for (int i = 0; i < label->_limitShowCount; ++i)
            letters[i].position.y -= drop;
    }

    label->setContentSize(Size(contentWidth / scale, contentHeight / scale));
    if (keptQuads) *keptQuads = quadsKept;
    return true;
}

bool LabelTextFormatter::breakLines(Label* label)
{
    // Only recorded units are copied to the result, so text that layoutLetters cut off for height
    // is dropped from the label's string here.
    const int limit = label->_limitShowCount;
    const std::u16string whole = label->_currentUTF16String;
    const std::vector<LetterPlacement>& letters = label->glyphs().lettersInfo;
    std::vector<char16_t> result;
    std::vector<char16_t> word;
    result.reserve(static_cast<size_t>(limit));
    word.reserve(25);

    bool lineStarted = false;
    bool wordStarted = false;
    float lineStartX = -1;
    float wordStartX = -1;
    int j = 0;
    int skip = 0;
    // Positions are compared after the label's own horizontal scale, so a label scaled to 2
    // reaches the width limit in half as many units.
    const float scale = label->getScaleX();
    const float width = static_cast<float>(label->_maxLineWidth);

    while (j + skip < limit) {
        int k = j + skip;
        // Units without a valid record are left out of the result, except line feeds, which close
        // the word and start a fresh line. The skip count keeps j + skip on the real text index.
        while (k < limit && !letters[k].definition.valid) {
            if (whole[k] == u'\n') {
                StringUtils::trimTrailingSpaces(word);
                word.push_back(u'\n');
                appendUnits(result, word);
                word.clear();
                lineStarted = wordStarted = false;
                lineStartX = wordStartX = -1;
            }
            ++k;
        }
        skip = k - j;
        if (j + skip >= limit) break;

        const char16_t unit = whole[j + skip];
        const LetterPlacement& letter = letters[j + skip];

        if (!wordStarted) wordStartX = letter.position.x * scale;
        // Positions come from the unwrapped layout, so each wrapped line remembers the x at which
        // it began and is measured from there.
        if (!lineStarted) lineStartX = wordStartX;

        // A space ends the word and is not tested for overflow, so it may hang past the limit.
        if (StringUtils::isUnicodeSpace(unit)) {
            word.push_back(unit);
            appendUnits(result, word);
            word.clear();
            lineStarted = true;
            wordStarted = false;
            wordStartX = -1;
            ++j;
            continue;
        }

        // The change from a CJK unit to another kind is a place where a line may break, so the
        // finished run is flushed and this unit opens a new word.
        if (!StringUtils::isCJKUnicode(unit) && !word.empty() && StringUtils::isCJKUnicode(word.back())) {
            appendUnits(result, word);
            word.clear();
            word.push_back(unit);
            lineStarted = true;
            wordStarted = false;
            wordStartX = -1;
            ++j;
            continue;
        }

        // With a width of 100 and a line begun at x 240, a letter at 330 that is 12 wide ends 102
        // along the line and overflows.
        const bool overflow = (letter.position.x + letter.contentSize.width) * scale - lineStartX > width;
        if (overflow && (StringUtils::isCJKUnicode(unit) || label->_lineBreakWithoutSpaces)) {
            StringUtils::trimTrailingSpaces(word);
            if (word.empty())
                word.push_back(unit); // alone on its line: keep it there rather than retry forever
            else
                --j; // the unit starts the next line
            word.push_back(u'\n');
            appendUnits(result, word);
            word.clear();
            lineStarted = wordStarted = false;
            lineStartX = wordStartX = -1;
        } else if (overflow) {
            // The word moves to the next line whole.
            word.push_back(unit);
            // When nothing but spaces precedes the word, a line feed would only make a blank line,
            // so the spaces are dropped instead. Otherwise "hello wor" becomes "hello", a line
            // feed, and the still growing "wor".
            if (StringUtils::lastIndexNotEqual(result, u' ') == -1) {
                result.clear();
            } else {
                StringUtils::trimTrailingSpaces(result);
                if (!result.empty()) result.push_back(u'\n');
            }
            lineStarted = false;
            // The next unit sets the line start to wordStartX, so the moved word is measured from
            // its own first letter.
            lineStartX = -1;
            wordStarted = true;
        } else {
            word.push_back(unit);
            lineStarted = wordStarted = true;
        }
        ++j;
    }

    appendUnits(result, word);
    label->_currentUTF16String.assign(result.begin(), result.end());
    label->_utf16FromOriginal = false;
    // The line count sets the height in the next layout, and the kernings are indexed by unit, so
    // both must follow the inserted line feeds.
    label->computeStringNumLines();
    label->computeHorizontalKernings(label->_currentUTF16String);
    return true;
}

bool LabelTextFormatter::alignLines(Label* label)
{
    // A fixed label width larger than the text becomes the width to align within; a smaller one
    // leaves the measured width.
    if (label->_labelWidth > label->_contentSize.width)
        label->setContentSize(Size(static_cast<float>(label->_labelWidth), label->_contentSize.height));

    const std::u16string& text = label->_currentUTF16String;
    const int limit = label->_limitShowCount;
    const int textLen = static_cast<int>(text.length());
    std::vector<LetterPlacement>& letters = label->glyphs().lettersInfo;
    const float contentWidth = label->_contentSize.width;

    int consumed = 0;
    int lineNumber = 0;
    std::vector<char16_t> line;

    // Runs one step past the last record, where the end of the text reads as 0 and closes the
    // final line.
    for (int ctr = 0; ctr <= limit; ++ctr) {
        const char16_t unit = ctr < textLen ? text[ctr] : 0;
        if (unit != u'\n' && unit != 0) {
            line.push_back(unit);
            continue;
        }
        if (line.empty()) {
            ++lineNumber;
            continue;
        }
        const int lineLength = static_cast<int>(line.size());
        // The index is the letters of earlier lines plus the line feeds passed. In "ab", line
        // feed, "cd", the second line has 2 + 2 - 1 + 1 = 4, the slot of d.
        const int last = consumed + lineLength - 1 + lineNumber;
        // A missing last letter joins this line to the next; a slot never recorded is treated alike.
        if (last < 0 || last >= limit || !letters[last].definition.valid) continue;

        const float lineWidth = letters[last].position.x + letters[last].contentSize.width;
        float shift = 0;
        switch (label->_hAlignment) {
        case TextHAlignment::CENTER:
            shift = contentWidth / 2.0f - lineWidth / 2.0f;
            break;
        case TextHAlignment::RIGHT:
            shift = contentWidth - lineWidth;
            break;
        default:
            break;
        }
        if (shift != 0) {
            for (int k = 0; k < lineLength; ++k) {
                const int index = consumed + k + lineNumber;
                if (index < 0) continue;
                if (index >= limit) break;
                letters[index].position.x += shift;
            }
        }
        consumed += lineLength;
        ++lineNumber;
        line.clear();
    }
    return true;
}

} // namespace talp
