/*
 * Fills a Text widget from JSON, a binary node tree or a flatbuffer table, and writes that table
 * from XML. In the JSON and binary forms a font name may be a file beside the layout, so
 * applyFontName tests it through FontLookups::choose. While a FontLookups object is alive on the
 * thread, the answers are remembered, which spares repeated file tests when many labels share a
 * font. The flatbuffer setter hands its names to setFontName directly and doesn't use these
 * look-ups.
 */
#include "talp/editor/readers/widgets/TextReader.h"

#include <cmath>
#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"
#include "talp/ui/Text.h"

namespace studio {

STUDIO_READER_SINGLETON(TextReader)

namespace {

// The innermost live FontLookups of this thread, or null when there is none. Being per thread, it
// needs no lock, and a scope opened on one thread doesn't serve another.
thread_local TextReader::FontLookups* t_fontLookups = nullptr;

// No name is no file: the bare directory would pass the existence test and be loaded as a font.
TextReader::FontLookups::Choice testFontName(const std::string& name)
{
    if (name.empty()) return {name, false};
    talp::FileUtils* files = talp::FileUtils::getInstance();
    // The layout's directory is tried before the name as given. With "ui/" and "a.ttf", an
    // existing "ui/a.ttf" is chosen; if it is missing, the name stays "a.ttf" and the flag tells
    // whether that file exists.
    std::string candidate = GUIReader::getInstance()->getFilePath() + name;
    if (files->isFileExist(candidate)) return {std::move(candidate), true};
    return {name, files->isFileExist(name)};
}

// Passes the name together with the result of the test, so the two always belong to the same
// choice.
void applyFontName(talp::ui::Text* text, const std::string& name)
{
    const TextReader::FontLookups::Choice choice = TextReader::FontLookups::choose(name);
    text->setTestedFontName(choice.name, choice.isFontFile);
}

} // namespace

// Opening a scope remembers the one it covers and takes its place. The new scope starts with its
// own empty cache and doesn't consult the outer one.
TextReader::FontLookups::FontLookups() : _outer(t_fontLookups)
{
    t_fontLookups = this;
}

TextReader::FontLookups::~FontLookups()
{
    // Puts the covered scope back. This works only if scopes end in the reverse order of their
    // creation and on the same thread, as local variables do.
    t_fontLookups = _outer;
}

// Returns the choice by value, so a caller's copy survives when the cache is later cleared.
TextReader::FontLookups::Choice TextReader::FontLookups::choose(const std::string& name)
{
    FontLookups* lookups = t_fontLookups;
    // Without an open scope the name is tested afresh on each call, with the same result but more
    // file access.
    if (!lookups) return testFontName(name);
    // The choices hold for one directory: a nested load may read a file from elsewhere. Keyed
    // by the name alone, a label's look-up makes no text of its own.
    const std::string& directory = GUIReader::getInstance()->getFilePath();
    // The same name may mean another file in another directory: "a.ttf" found under "ui/" says
    // nothing about "menu/". So a change of directory drops the stored answers, and going back to
    // the first directory tests again.
    if (directory != lookups->_directory) {
        lookups->_choices.clear();
        lookups->_directory = directory;
    }
    auto found = lookups->_choices.find(name);
    // A name that matched no file is stored too, so a missing font is also tested once. The result
    // holds until the directory changes or the scope ends, even if a file appears meanwhile.
    if (found == lookups->_choices.end()) found = lookups->_choices.emplace(name, testFontName(name)).first;
    return found->second;
}

void TextReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    // Unchecked cast: the caller must pass a Text.
    auto* text = static_cast<talp::ui::Text*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    text->setTouchScaleChangeEnabled(d->getBooleanValue(options, "touchScaleEnable"));
    text->setString(d->getStringValue(options, "text", "Text Label"));
    text->setFontSize(d->getIntValue(options, "fontSize", 20));
    applyFontName(text, d->getStringValue(options, "fontName", ""));
    // The area is set only when both sides are present; otherwise the text keeps the one it has.
    if (d->checkMemberExists(options, "areaWidth") && d->checkMemberExists(options, "areaHeight"))
        text->setTextAreaSize(
            talp::Size(d->getFloatValue(options, "areaWidth"), d->getFloatValue(options, "areaHeight")));
    // The stored number becomes the enum value without a range check, so it has to be one the enum
    // knows. An absent key keeps the current alignment.
    if (d->checkMemberExists(options, "hAlignment"))
        text->setTextHorizontalAlignment(static_cast<talp::TextHAlignment>(d->getIntValue(options, "hAlignment")));
    if (d->checkMemberExists(options, "vAlignment"))
        text->setTextVerticalAlignment(static_cast<talp::TextVAlignment>(d->getIntValue(options, "vAlignment")));
    setColorPropsFromJsonDictionary(widget, options);
}

void TextReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    beginCommonProperties(widget);
    auto* text = static_cast<talp::ui::Text*>(widget);
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "touchScaleEnable")
            text->setTouchScaleChangeEnabled(textToBool(value));
        else if (key == "text")
            text->setString(value);
        else if (key == "fontSize")
            text->setFontSize(textToInt(value));
        else if (key == "fontName")
            applyFontName(text, value);
        else if (key == "areaWidth")
            text->setTextAreaSize(talp::Size(textToFloat(value), text->getTextAreaSize().height));
        else if (key == "areaHeight")
            text->setTextAreaSize(talp::Size(text->getTextAreaSize().width, textToFloat(value)));
        else if (key == "hAlignment")
            text->setTextHorizontalAlignment(static_cast<talp::TextHAlignment>(textToInt(value)));
        else if (key == "vAlignment")
            text->setTextVerticalAlignment(static_cast<talp::TextVAlignment>(textToInt(value)));
    });
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
TextReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                         flatbuffers::FlatBufferBuilder* builder)
{
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    // What the table gets when the XML omits an attribute.
    std::string text = "Text Label", fontName;
    int fontSize = 20, areaWidth = 0, areaHeight = 0, hAlignment = 0, vAlignment = 0;
    bool touchScale = false, customSize = false;
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        const std::string value = attr->Value();
        // The comparison is exact: "True" switches it on, while "true" or "1" leaves it off.
        if (name == "TouchScaleChangeAble")
            touchScale = value == "True";
        else if (name == "LabelText")
            text = value;
        else if (name == "FontSize")
            fontSize = std::atoi(value.c_str());
        else if (name == "FontName")
            fontName = value;
        else if (name == "AreaWidth")
            areaWidth = std::atoi(value.c_str());
        else if (name == "AreaHeight")
            areaHeight = std::atoi(value.c_str());
        else if (name == "HorizontalAlignmentType") {
            // Names become the numbers that the setter later casts to TextHAlignment, so
            // "HT_Right" is stored as 2. An unknown name changes nothing and leaves 0, left.
            if (value == "HT_Left")
                hAlignment = 0;
            else if (value == "HT_Center")
                hAlignment = 1;
            else if (value == "HT_Right")
                hAlignment = 2;
        } else if (name == "VerticalAlignmentType") {
            // Works like the horizontal case: "VT_Bottom" is stored as 2, and an unknown name
            // leaves 0, top.
            if (value == "VT_Top")
                vAlignment = 0;
            else if (value == "VT_Center")
                vAlignment = 1;
            else if (value == "VT_Bottom")
                vAlignment = 2;
        } else if (name == "IsCustomSize")
            customSize = value == "True";
    }
    auto fontData = writeResource(builder, pathAndPlistOf(objectData, "FontResource"));
    // CreateString is called for an empty name as well, so the table holds an empty string rather
    // than no entry.
    auto fontNameOffset = builder->CreateString(fontName);
    auto textOffset = builder->CreateString(text);
    auto options = CreateCsbTextOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o), fontData,
                                        fontNameOffset, fontSize, textOffset, areaWidth, areaHeight, hAlignment,
                                        vAlignment, touchScale, customSize);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* text = dynamic_cast<talp::ui::Text*>(node);
    if (!text || !table) return;
    auto* options = reinterpret_cast<const CsbTextOptions*>(table);
    text->setTouchScaleChangeEnabled(options->touchScaleEnable());
    text->setString(textOf(options->text()));
    text->setFontSize(options->fontSize());
    text->setFontName(textOf(options->fontName()));
    const talp::Size area(static_cast<float>(options->areaWidth()), static_cast<float>(options->areaHeight()));
    // An area of 0 by 0 counts as none given and is skipped. One nonzero side is enough: 200 by 0
    // is still set.
    if (std::fabs(area.width) > 1.1920929e-7f || std::fabs(area.height) > 1.1920929e-7f) text->setTextAreaSize(area);
    text->setTextHorizontalAlignment(static_cast<talp::TextHAlignment>(options->hAlignment()));
    text->setTextVerticalAlignment(static_cast<talp::TextVAlignment>(options->vAlignment()));
    const ResourceRef font = resourceOf(options->fontResource());
    // Comes after the plain font name, so a font resource with a path replaces it.
    if (!font.path.empty()) text->setFontName(font.path);

    const CsbWidgetOptions* widgetOptions = options->widgetOptions();
    WidgetReader::getInstance()->setPropsWithFlatBuffers(node,
                                                         reinterpret_cast<const flatbuffers::Table*>(widgetOptions));
    text->setUnifySizeEnabled(false);
    // Without a custom size the text fits itself to its content. With one, the flag is false and
    // the stored size is applied below, once the common options are done.
    text->ignoreContentAdaptWithSize(!options->isCustomSize());
    if (!text->isIgnoreContentAdaptWithSize() && widgetOptions && widgetOptions->size())
        text->setContentSize(talp::Size(widgetOptions->size()->width(), widgetOptions->size()->height()));
}

talp::Node* TextReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::Text* text = talp::ui::Text::create();
    // The setter copes with null options, so the caller then gets a default Text; it gets null
    // only if create fails.
    if (text) setPropsWithFlatBuffers(text, options);
    return text;
}

bool TextReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // Checks the table as CsbTextOptions, the type that setPropsWithFlatBuffers assumes.
    return verifyOptionsAs<CsbTextOptions>(verifier, options);
}

} // namespace studio
