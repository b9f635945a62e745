// The text layout of atlas labels: letter placement, line breaking and line alignment.
// Stateless; it reads and writes the label it is given.
#pragma once

namespace talp {

class Label;

class LabelTextFormatter
{
public:
    // Places every unit of the label's UTF-16 text and sets the label's content size. The
    // records of the first `kept` letters are left as they are (the label knows them to be
    // what this would write); keptQuads, if given, gets how many of them have a quad on page 0.
    static bool layoutLetters(Label* label, int kept = 0, int* keptQuads = nullptr);
    // Inserts line feeds where lines exceed the maximum line width.
    static bool breakLines(Label* label);
    // Shifts whole lines for centre and right alignment.
    static bool alignLines(Label* label);
};

} // namespace talp
