// Reads a UI file's JSON text in place, in one pass, building its widgets as their objects are
// read. A whole document of a big file takes nearly twice its text: here only the members of the
// widgets being read are held, each widget's in memory that the next at its depth uses again.
//
// The file's other members go to a document as a whole parse puts them. So does the widget tree
// when the widgets cannot be built before the rest of the file is read (startTree answers null):
// the caller then builds the tree from the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <rapidjson/document.h>

namespace talp {
namespace ui {
class Widget;
}
} // namespace talp

namespace studio {

class WidgetPropertiesReader0300;

class WidgetTreeStream
{
public:
    // Called where the file's "widgetTree" object starts, with the members read before it and
    // the text after its brace (not yet parsed, up to its end): the reader to build the tree
    // with, its sprite sheets loaded, or null to leave the tree to the document.
    using TreeStart = std::function<WidgetPropertiesReader0300*(const rapidjson::Value& membersBefore, const char* rest,
                                                                size_t restLength)>;

    WidgetTreeStream();
    ~WidgetTreeStream();
    WidgetTreeStream(const WidgetTreeStream&) = delete;
    WidgetTreeStream& operator=(const WidgetTreeStream&) = delete;

    // Parses text[0, length) (zero-terminated there, changed in place, kept by the caller while
    // the document is used). False when it is no JSON object or nests too deep; widgets built
    // meanwhile are left to the release pool.
    bool read(char* text, size_t length, const TreeStart& startTree);

    // The file's members; the widget tree among them only when it was not built here.
    const rapidjson::Value& document() const { return _document; }
    // Whether startTree gave a reader: the tree was built here, into root.
    bool streamed() const { return _reader != nullptr; }
    // The tree's root widget (released with the pool); null when none could be built.
    talp::ui::Widget* root() const { return _root; }

    // The parse's events; public for rapidjson's reader. A member being kept takes them at once.
    using Ch = char;
    bool Null() { return _sink || keepScalar() ? kept(_sink->Null()) : !_refused; }
    bool Bool(bool b) { return _sink || keepScalar() ? kept(_sink->Bool(b)) : !_refused; }
    bool Int(int i) { return _sink || keepScalar() ? kept(_sink->Int(i)) : !_refused; }
    bool Uint(unsigned u) { return _sink || keepScalar() ? kept(_sink->Uint(u)) : !_refused; }
    bool Int64(int64_t i) { return _sink || keepScalar() ? kept(_sink->Int64(i)) : !_refused; }
    bool Uint64(uint64_t u) { return _sink || keepScalar() ? kept(_sink->Uint64(u)) : !_refused; }
    bool Double(double d) { return _sink || keepScalar() ? kept(_sink->Double(d)) : !_refused; }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy)
    {
        return _sink || keepScalar() ? kept(_sink->RawNumber(s, n, copy)) : !_refused;
    }
    bool String(const Ch* s, rapidjson::SizeType n, bool copy)
    {
        return _sink || keepScalar() ? kept(_sink->String(s, n, copy)) : !_refused;
    }
    bool Key(const Ch* s, rapidjson::SizeType n, bool copy)
    {
        return _sink ? _sink->Key(s, n, copy) : fileKey(s, n, copy);
    }
    bool StartObject() { return startContainer(true); }
    bool EndObject(rapidjson::SizeType n) { return endContainer(true, n); }
    bool StartArray() { return startContainer(false); }
    bool EndArray(rapidjson::SizeType n) { return endContainer(false, n); }

private:
    // A document's parse stack kept in one block from one value to the next.
    class KeptStack
    {
    public:
        static const bool kNeedFree = false;
        KeptStack() = default;
        KeptStack(const KeptStack&) = delete;
        KeptStack& operator=(const KeptStack&) = delete;
        ~KeptStack();
        void* Malloc(size_t size) { return Realloc(nullptr, 0, size); }
        void* Realloc(void* original, size_t originalSize, size_t size);
        // The block stays for the next value.
        static void Free(void*) {}

    private:
        void* _block = nullptr;
        size_t _capacity = 0;
    };
    using Members = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, KeptStack>;
    struct Level;
    enum class Where
    {
        Start,
        File,
        Widget,
        Children,
        Done
    };

    enum class Start
    {
        Kept,
        Taken,
        Refused
    };
    // Where a value outside any member being kept goes: into the sink (kept), into the tree's
    // structure or dropped (taken), or nowhere (refused: the file is no object).
    Start startValue(bool object, bool container);
    // A scalar outside a member being kept: whether it starts one (false: taken or refused).
    bool keepScalar();
    // A key outside a member being kept: of the file, of a widget, or inside a value dropped.
    bool fileKey(const Ch* s, rapidjson::SizeType n, bool copy);
    bool kept(bool done)
    {
        if (_sinkDepth == 0) memberDone();
        return done;
    }
    bool startContainer(bool object)
    {
        if (!_sink && !keepContainer(object)) return !_refused;
        ++_sinkDepth;
        return object ? _sink->StartObject() : _sink->StartArray();
    }
    bool keepContainer(bool object);
    bool endContainer(bool object, rapidjson::SizeType count)
    {
        if (!_sink) return endOutside();
        const bool done = object ? _sink->EndObject(count) : _sink->EndArray(count);
        --_sinkDepth;
        return kept(done);
    }
    bool endOutside();
    void memberDone();
    void buildWidget(Level& level);
    void widgetDone();
    // Ends the file's object in the document, the members after the tree taken in.
    void finishDocument();

    // The members before the tree; after it, once the tree is met, those go to _after.
    KeptStack _fileStack, _afterStack;
    Members _document{nullptr, 1024, &_fileStack};
    Members _after{nullptr, 1024, &_afterStack};
    rapidjson::SizeType _fileMembers = 0;
    const TreeStart* _startTree = nullptr;
    const char* _textEnd = nullptr;
    // Where the parse is; its position is what the text after a key is measured from.
    const char* const* _parseAt = nullptr;
    WidgetPropertiesReader0300* _reader = nullptr;
    talp::ui::Widget* _root = nullptr;
    Where _where = Where::Start;

    // The document the member being read goes to, and its arrays and objects still open.
    Members* _sink = nullptr;
    int _sinkDepth = 0;
    // Arrays and objects still open in a value read and dropped, and whether the next value is.
    int _skipping = 0;
    bool _skipNext = false;
    // The file is no object.
    bool _refused = false;
    // The value after the key is the tree, or a widget's children.
    bool _treeNext = false, _treeSeen = false, _childrenNext = false;

    // The widgets being read, outermost first; levels are kept for the next widget at a depth.
    std::vector<std::unique_ptr<Level>> _levels;
    size_t _depth = 0;
};

} // namespace studio
