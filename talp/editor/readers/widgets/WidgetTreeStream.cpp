#include "talp/editor/readers/widgets/WidgetTreeStream.h"

#include <cstdlib>
#include <cstring>

#include <rapidjson/reader.h>

#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/widgets/WidgetPropertiesReader.h"
#include "talp/foundation/JsonText.h"

namespace studio {

using rapidjson::SizeType;

namespace {

bool named(const char* s, SizeType n, const char* name)
{
    return std::strlen(name) == n && std::memcmp(s, name, n) == 0;
}

// A document given its members' events one by one ends its object here, as its own parse would.
template <class Document> void endObject(Document& document, SizeType members)
{
    auto end = [members](Document& handler) { return handler.EndObject(members); };
    document.Populate(end);
}

} // namespace

WidgetTreeStream::KeptStack::~KeptStack()
{
    std::free(_block);
}

void* WidgetTreeStream::KeptStack::Realloc(void*, size_t, size_t size)
{
    // The stack's bytes are the block's first: a larger block keeps them.
    if (size <= _capacity) return _block;
    void* grown = std::realloc(_block, size);
    if (!grown) return nullptr;
    _block = grown;
    _capacity = size;
    return _block;
}

// One widget being read: its members but its children, in a document of its own, and the
// children built before it could be (a file may name them before its class and options).
struct WidgetTreeStream::Level
{
    Level() : pool(buffer, sizeof buffer), members(&pool, 1024, &stack) {}

    void start()
    {
        members.StartObject();
        memberCount = 0;
    }

    void reset()
    {
        members.SetNull();
        pool.Clear();
        widget = nullptr;
        tried = classSeen = optionsSeen = childrenSeen = false;
        early.clear();
    }

    // A widget's members fit here; a bigger one takes more from the heap for its time.
    alignas(8) char buffer[16 << 10];
    rapidjson::MemoryPoolAllocator<> pool;
    KeptStack stack;
    Members members;
    SizeType memberCount = 0;
    talp::ui::Widget* widget = nullptr;
    // Built, or found not buildable: the members after are not read.
    bool tried = false;
    bool classSeen = false, optionsSeen = false;
    // Only a widget's first "children" are its children, as in the document.
    bool childrenSeen = false;
    std::vector<talp::ui::Widget*> early;
};

WidgetTreeStream::WidgetTreeStream() = default;
WidgetTreeStream::~WidgetTreeStream() = default;

bool WidgetTreeStream::read(char* text, size_t length, const TreeStart& startTree)
{
    if (!text) return false;
    _startTree = &startTree;
    _textEnd = text + length;
    rapidjson::InsituStringStream stream(text);
    _parseAt = &stream.src_;
    talp::json::NestingBound<WidgetTreeStream> bound{*this, talp::json::kMaxNesting};
    rapidjson::Reader reader;
    const bool parsed = !reader.Parse<rapidjson::kParseInsituFlag>(stream, bound).IsError();
    _parseAt = nullptr;
    _startTree = nullptr;
    if (bound.tooDeep) talp::json::logTooDeep(talp::json::kMaxNesting);
    if (!parsed || _where != Where::Done) {
        _document.SetNull();
        _root = nullptr;
        return false;
    }
    return true;
}

bool WidgetTreeStream::fileKey(const Ch* s, SizeType n, bool copy)
{
    if (_skipping) return true;
    if (_where == Where::File) {
        if (!_treeSeen && named(s, n, "widgetTree")) {
            // What the tree's widgets need stands before it, or nowhere.
            endObject(_document, _fileMembers);
            _fileMembers = 0;
            _after.StartObject();
            _treeNext = true;
            return true;
        }
        _sink = _treeSeen ? &_after : &_document;
        ++_fileMembers;
        return _sink->Key(s, n, copy);
    }
    if (_where != Where::Widget) return false;
    if (named(s, n, "children")) {
        _childrenNext = true;
        return true;
    }
    Level& level = *_levels[_depth - 1];
    if (level.tried) {
        _skipNext = true;
        return true;
    }
    if (named(s, n, "classname")) level.classSeen = true;
    if (named(s, n, "options")) level.optionsSeen = true;
    ++level.memberCount;
    _sink = &level.members;
    return _sink->Key(s, n, copy);
}

bool WidgetTreeStream::keepScalar()
{
    if (_skipping) return false;
    const Start start = startValue(false, false);
    _refused = start == Start::Refused;
    return start == Start::Kept;
}

bool WidgetTreeStream::keepContainer(bool object)
{
    if (_skipping) {
        ++_skipping;
        return false;
    }
    const Start start = startValue(object, true);
    _refused = start == Start::Refused;
    return start == Start::Kept;
}

bool WidgetTreeStream::endOutside()
{
    if (_skipping) {
        --_skipping;
        return true;
    }
    switch (_where) {
    case Where::File:
        finishDocument();
        _where = Where::Done;
        return true;
    case Where::Widget:
        widgetDone();
        return true;
    case Where::Children:
        _where = Where::Widget;
        return true;
    default:
        return false;
    }
}

WidgetTreeStream::Start WidgetTreeStream::startValue(bool object, bool container)
{
    if (_skipNext) {
        _skipNext = false;
        if (container) _skipping = 1;
        return Start::Taken;
    }
    switch (_where) {
    case Where::Start:
        if (!object) return Start::Refused;
        _document.StartObject();
        _where = Where::File;
        return Start::Taken;
    case Where::File: {
        // Only the tree's value comes here: every other member's went to a document at its key.
        _treeNext = false;
        _treeSeen = true;
        const char* rest = *_parseAt;
        if (object && (_reader = (*_startTree)(_document, rest, size_t(_textEnd - rest)))) {
            if (_levels.empty()) _levels.emplace_back(new Level());
            _levels[0]->start();
            _depth = 1;
            _where = Where::Widget;
            return Start::Taken;
        }
        _sink = &_after;
        ++_fileMembers;
        _after.Key("widgetTree", SizeType(std::strlen("widgetTree")), false);
        return Start::Kept;
    }
    case Where::Widget: {
        _childrenNext = false;
        Level& level = *_levels[_depth - 1];
        // Children of a widget that cannot be built are not built either: they have no parent.
        if (container && !object && !level.childrenSeen && !(level.tried && !level.widget)) {
            level.childrenSeen = true;
            _where = Where::Children;
        } else if (container) {
            _skipping = 1;
        }
        return Start::Taken;
    }
    case Where::Children:
        if (!object || _depth >= size_t(WidgetPropertiesReader::kMaxDepth)) {
            // A child that is no object is no widget.
            if (container) _skipping = 1;
            return Start::Taken;
        }
        if (_levels.size() == _depth) _levels.emplace_back(new Level());
        _levels[_depth++]->start();
        _where = Where::Widget;
        return Start::Taken;
    default:
        return Start::Refused;
    }
}

void WidgetTreeStream::memberDone()
{
    _sink = nullptr;
    if (_where != Where::Widget) return;
    Level& level = *_levels[_depth - 1];
    // Built as soon as its class and options are read: the children after them go straight on.
    if (!level.tried && level.classSeen && level.optionsSeen) buildWidget(level);
}

void WidgetTreeStream::buildWidget(Level& level)
{
    level.tried = true;
    endObject(level.members, level.memberCount);
    JsonDictHelper* json = JsonDictHelper::getInstance();
    level.widget = _reader->widgetFromOptions(json->getStringValue(level.members, "classname"),
                                              json->getSubDictionary(level.members, "options"));
    if (level.widget)
        for (talp::ui::Widget* child : level.early)
            WidgetPropertiesReader::attachChild(level.widget, child);
    level.early.clear();
}

void WidgetTreeStream::widgetDone()
{
    Level& level = *_levels[_depth - 1];
    if (!level.tried) buildWidget(level);
    talp::ui::Widget* widget = level.widget;
    level.reset();
    if (--_depth == 0) {
        _root = widget;
        _where = Where::File;
        return;
    }
    _where = Where::Children;
    Level& parent = *_levels[_depth - 1];
    if (!widget) return;
    if (parent.widget)
        WidgetPropertiesReader::attachChild(parent.widget, widget);
    else if (!parent.tried)
        parent.early.push_back(widget);
}

void WidgetTreeStream::finishDocument()
{
    if (!_treeSeen) {
        endObject(_document, _fileMembers);
        return;
    }
    // The members after the tree join those before, in the file's order; their values stay in
    // the other document's memory, which lives as long.
    endObject(_after, _fileMembers);
    for (auto& member : _after.GetObject())
        _document.AddMember(member.name, member.value, _document.GetAllocator());
}

} // namespace studio
