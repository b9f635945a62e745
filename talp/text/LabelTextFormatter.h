// The text layout of atlas labels: letter placement, line breaking and line alignment.
// Stateless; it reads and writes the label it is given.
#pragma once

namespace talp {

class Label;

class LabelTextFormatter
{
public:
    // Places every unit of the label's UTF-16 text and sets the label's content size.
    static bool layoutLetters(Label* label);
    // Inserts line feeds where lines exceed the maximum line width.
    static bool breakLines(Label* label);
    // Shifts whole lines for centre and right alignment.
    static bool alignLines(Label* label);
};

} // namespace talp
