/*
 * Builds widgets of the 0.250 schema by comparing class names and copying option keys onto plain
 * ui objects, without per-class reader objects. createWidgetFromJson hands the document to the
 * shared buildFromJson, which stores the directory in _filePath and then calls
 * widgetFromJsonObject on the tree. That method creates one widget, runs the matching apply method
 * on its options and recurses into the children. The apply methods start with the common keys, set
 * their own and end with the colors; the scroll view starts from the panel's. Texture names are
 * built from _filePath, so it must be set before any widget is.
 */
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/widgets/WidgetPropertiesReader.h"
#include "talp/editor/readers/widgets/WidgetReader.h"
#include "talp/scene/Director.h"
#include "talp/ui/Button.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/Layout.h"
#include "talp/ui/ListView.h"
#include "talp/ui/LoadingBar.h"
#include "talp/ui/ScrollView.h"
#include "talp/ui/Slider.h"
#include "talp/ui/Text.h"
#include "talp/ui/TextAtlas.h"
#include "talp/ui/TextBMFont.h"
#include "talp/ui/TextField.h"

namespace ui = talp::ui;
using rapidjson::Value;

namespace studio {

namespace {

// Tells an absent key from one stored as zero or false, so that a caller can leave the widget's
// own value alone.
bool has(const Value& options, const char* key)
{
    return jsonDict()->checkMemberExists(options, key);
}

int intOf(const Value& options, const char* key, int def = 0)
{
    return jsonDict()->getIntValue(options, key, def);
}

float floatOf(const Value& options, const char* key, float def = 0)
{
    return jsonDict()->getFloatValue(options, key, def);
}

bool boolOf(const Value& options, const char* key)
{
    return jsonDict()->getBooleanValue(options, key);
}

// A null from the helper becomes an empty string, since std::string cannot be built from null.
// Callers that must tell absent text from empty text test the key themselves.
std::string stringOf(const Value& options, const char* key)
{
    const char* text = jsonDict()->getStringValue(options, key);
    return text ? text : "";
}

talp::Rect capInsetsOf(const Value& options)
{
    return talp::Rect(floatOf(options, "capInsetsX"), floatOf(options, "capInsetsY"),
                      floatOf(options, "capInsetsWidth"), floatOf(options, "capInsetsHeight"));
}

// def counts only when the key is absent. The result keeps the low 8 bits: 255 stays 255, while a
// stored 300 becomes 44.
uint8_t channel(const Value& options, const char* key, int def)
{
    return static_cast<uint8_t>(has(options, key) ? intOf(options, key) : def);
}

} // namespace

ui::Widget* WidgetPropertiesReader0250::createWidgetFromJson(const Value& document, const std::string& filePath,
                                                             const std::string& fileName)
{
    return buildFromJson(document, filePath, fileName);
}

// With _filePath "ui/" and the name "ok.png" this gives "ui/ok.png", or just "ok.png" when merged.
// The two are joined as they stand, so the directory must bring its own trailing separator. An
// empty name stays empty; otherwise the bare directory would be passed on as a texture file.
std::string WidgetPropertiesReader0250::textureName(const Value& options, const char* key, bool merged) const
{
    const std::string name = stringOf(options, key);
    if (merged) return name;
    return name.empty() ? std::string() : _filePath + name;
}

// Returns null for a class name with no branch here, such as "ListView", and for an object nested
// too deep. In both cases the children are not visited, so the whole subtree is left out.
ui::Widget* WidgetPropertiesReader0250::widgetFromJsonObject(const Value& object)
{
    // The root is read at depth 0, so objects at depths 0 to 63 are built and one at 64 is
    // dropped.
    if (_depth >= kMaxDepth) return nullptr;
    const std::string classname = stringOf(object, "classname");
    const Value& options = jsonDict()->getSubDictionary(object, "options");
    // Must stay a named local: it then lives through the apply call and the children below, where
    // a temporary would be gone at the end of this line. Each nested object makes its own while
    // the outer ones still exist.
    const JsonDictHelper::MemberIndex index(options);
    ui::Widget* widget = nullptr;
    // Some classes have two names for one widget type: "TextButton" is a button, "TextArea" a text
    // and "DragPanel" a scroll view. Each branch must pair the created type with its own apply
    // method, because those methods cast without a check.
    if (classname == "Button" || classname == "TextButton") {
        widget = ui::Button::create();
        if (widget) applyButtonKeys(widget, options);
    } else if (classname == "CheckBox") {
        widget = ui::CheckBox::create();
        if (widget) applyCheckBoxKeys(widget, options);
    } else if (classname == "Label" || classname == "TextArea") {
        widget = ui::Text::create();
        if (widget) applyLabelKeys(widget, options);
    } else if (classname == "LabelAtlas") {
        widget = ui::TextAtlas::create();
        if (widget) applyLabelAtlasKeys(widget, options);
    } else if (classname == "LoadingBar") {
        widget = ui::LoadingBar::create();
        if (widget) applyLoadingBarKeys(widget, options);
    } else if (classname == "ScrollView" || classname == "DragPanel") {
        widget = ui::ScrollView::create();
        if (widget) applyScrollViewKeys(widget, options);
    } else if (classname == "TextField") {
        widget = ui::TextField::create();
        if (widget) applyTextFieldKeys(widget, options);
    } else if (classname == "ImageView") {
        widget = ui::ImageView::create();
        if (widget) applyImageViewKeys(widget, options);
    } else if (classname == "Panel") {
        widget = ui::Layout::create();
        if (widget) applyPanelKeys(widget, options);
    } else if (classname == "Slider") {
        widget = ui::Slider::create();
        if (widget) applySliderKeys(widget, options);
    } else if (classname == "LabelBMFont") {
        widget = ui::TextBMFont::create();
        if (widget) applyLabelBMFontKeys(widget, options);
    }
    // Catches both an unmatched name and a failed create. It leaves before _depth is raised, so
    // the counter stays balanced.
    if (!widget) return nullptr;

    // The counter is shared by the whole recursion and is raised only while children are built, so
    // siblings all see the same depth. A return added between here and the decrement would leave
    // it too high for the rest of the file.
    ++_depth;
    const int children = jsonDict()->getArrayCount(object, "children");
    // A child that comes back null is skipped and its siblings are still added. Children go in
    // through addChild and not attachChild, so their stored positions are not moved by the
    // parent's anchor.
    for (int i = 0; i < children; ++i)
        if (ui::Widget* child = widgetFromJsonObject(jsonDict()->getSubDictionaryAt(object, "children", i)))
            widget->addChild(child);
    --_depth;
    return widget;
}

// Sets two kinds of keys. Size, position, tags and z-order are set every time, with 0 as the
// fallback; scale, rotation, visibility and ignoreSize are touched only when stored. It runs
// before the class's own keys, so that those can override it, as "scale9Width" does with "width".
void WidgetPropertiesReader0250::applyWidgetKeys(ui::Widget* widget, const Value& options)
{
    if (has(options, "ignoreSize")) widget->ignoreContentAdaptWithSize(boolOf(options, "ignoreSize"));
    widget->setContentSize(talp::Size(floatOf(options, "width"), floatOf(options, "height")));
    widget->setTag(intOf(options, "tag"));
    widget->setActionTag(intOf(options, "actiontag"));
    widget->setTouchEnabled(boolOf(options, "touchAble"));
    const char* name = jsonDict()->getStringValue(options, "name");
    // Only a null name turns into "default"; an empty string from the helper is kept.
    widget->setName(name ? name : "default");
    widget->setPosition(talp::Vec2(floatOf(options, "x"), floatOf(options, "y")));
    // The guard matters because floatOf falls back to 0, and a scale of 0 would collapse a widget
    // whose file says nothing about scale.
    if (has(options, "scaleX")) widget->setScaleX(floatOf(options, "scaleX"));
    if (has(options, "scaleY")) widget->setScaleY(floatOf(options, "scaleY"));
    if (has(options, "rotation")) widget->setRotation(floatOf(options, "rotation"));
    if (has(options, "visible")) widget->setVisible(boolOf(options, "visible"));
    widget->setLocalZOrder(intOf(options, "ZOrder"));
}

// Colors go through the shared WidgetReader, so this generation has no color rules of its own.
void WidgetPropertiesReader0250::applyColorKeys(ui::Widget* widget, const Value& options)
{
    WidgetReader::getInstance()->setColorPropsFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0250::applyButtonKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    // The cast is unchecked here and in the other apply methods: the caller must pass a widget of
    // the matching class, as widgetFromJsonObject does by creating it just before.
    auto* button = static_cast<ui::Button*>(widget);
    const bool scale9 = boolOf(options, "scale9Enable");
    button->setScale9Enabled(scale9);
    const bool merged = boolOf(options, "useMergedTexture");
    // Type 1 goes with sprite frame names and 0 with files, so it must come from the same flag
    // that textureName gets. One flag covers all the textures of a widget.
    const int type = merged ? 1 : 0;
    button->loadTextures(textureName(options, "normal", merged), textureName(options, "pressed", merged),
                         textureName(options, "disabled", merged), type);
    // In this mode the scale9 pair replaces the size from the common keys: with "width" 100 and
    // "scale9Width" 240 the button is set to 240. Both keys are needed; with one alone the earlier
    // size stays.
    if (scale9) {
        button->setCapInsets(capInsetsOf(options));
        if (has(options, "scale9Width") && has(options, "scale9Height"))
            button->setContentSize(talp::Size(floatOf(options, "scale9Width"), floatOf(options, "scale9Height")));
    }
    // Tests the string itself, so a button without "text" is given no title at all rather than an
    // empty one.
    if (jsonDict()->getStringValue(options, "text")) button->setTitleText(stringOf(options, "text"));
    // Each channel falls back to 255 separately: no keys give white, and "textColorG" 0 alone
    // gives (255, 0, 255).
    button->setTitleColor(talp::Color3B(channel(options, "textColorR", 255), channel(options, "textColorG", 255),
                                        channel(options, "textColorB", 255)));
    if (has(options, "fontSize")) button->setTitleFontSize(static_cast<float>(intOf(options, "fontSize")));
    if (has(options, "fontName")) button->setTitleFontName(stringOf(options, "fontName"));
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applyCheckBoxKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* checkBox = static_cast<ui::CheckBox*>(widget);
    const bool merged = boolOf(options, "useMergedTexture");
    // Mind the argument order: box, selected box, cross, disabled box, disabled cross. The
    // disabled box comes after the cross, not beside the other boxes.
    checkBox->loadTextures(
        textureName(options, "backGroundBox", merged), textureName(options, "backGroundBoxSelected", merged),
        textureName(options, "frontCross", merged), textureName(options, "backGroundBoxDisabled", merged),
        textureName(options, "frontCrossDisabled", merged), merged ? 1 : 0);
    checkBox->setSelected(boolOf(options, "selectedState"));
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applyImageViewKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* imageView = static_cast<ui::ImageView*>(widget);
    const bool merged = boolOf(options, "useMergedTexture");
    const bool scale9 = has(options, "scale9Enable") && boolOf(options, "scale9Enable");
    imageView->setScale9Enabled(scale9);
    imageView->loadTexture(textureName(options, "fileName", merged), merged ? 1 : 0);
    // Without scale9 the insets and the scale9 size are ignored, and the size from the common keys
    // stands.
    if (scale9) {
        if (has(options, "scale9Width") && has(options, "scale9Height"))
            imageView->setContentSize(talp::Size(floatOf(options, "scale9Width"), floatOf(options, "scale9Height")));
        imageView->setCapInsets(capInsetsOf(options));
    }
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applyLabelKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* text = static_cast<ui::Text*>(widget);
    text->setTouchScaleChangeEnabled(boolOf(options, "touchScaleEnable"));
    text->setString(stringOf(options, "text"));
    if (has(options, "fontSize")) text->setFontSize(intOf(options, "fontSize"));
    // The font name is passed as stored, without the directory that textureName puts before file
    // names.
    if (has(options, "fontName")) text->setFontName(stringOf(options, "fontName"));
    // The area is set only when both sides are stored, so one key alone never makes an area with a
    // zero side.
    if (has(options, "areaWidth") && has(options, "areaHeight"))
        text->setTextAreaSize(talp::Size(floatOf(options, "areaWidth"), floatOf(options, "areaHeight")));
    // The stored number is used directly as the enum value, so the numbering of the enum is part
    // of the file format. An absent key keeps the label's own alignment.
    if (has(options, "hAlignment"))
        text->setTextHorizontalAlignment(static_cast<talp::TextHAlignment>(intOf(options, "hAlignment")));
    if (has(options, "vAlignment"))
        text->setTextVerticalAlignment(static_cast<talp::TextVAlignment>(intOf(options, "vAlignment")));
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applyLabelAtlasKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* atlas = static_cast<ui::TextAtlas*>(widget);
    const std::string charMap = stringOf(options, "charMapFile");
    // The atlas is set up in one call that needs all five values, so if one is missing the widget
    // is left without text or character map.
    if (has(options, "stringValue") && has(options, "charMapFile") && has(options, "itemWidth") &&
        has(options, "itemHeight") && has(options, "startCharMap") && !charMap.empty()) {
        // Cell sizes are divided by the content scale factor and cut to whole numbers: at factor
        // 2, an "itemWidth" of 32 gives 16 and 25 gives 12.
        const float scale = talp::Director::getInstance()->getContentScaleFactor();
        atlas->setProperty(stringOf(options, "stringValue"), _filePath + charMap,
                           static_cast<int>(intOf(options, "itemWidth") / scale),
                           static_cast<int>(intOf(options, "itemHeight") / scale), stringOf(options, "startCharMap"));
    }
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applyLabelBMFontKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* label = static_cast<ui::TextBMFont*>(widget);
    // No merged flag is read here: the font is taken as a file beside the UI file.
    label->setFntFile(_filePath + stringOf(options, "fileName"));
    label->setString(stringOf(options, "text"));
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applyLoadingBarKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* bar = static_cast<ui::LoadingBar*>(widget);
    const bool merged = boolOf(options, "useMergedTexture");
    bar->loadTexture(textureName(options, "texture", merged), merged ? 1 : 0);
    // An absent direction is read as 0 and cast to the enum, so the value 0 serves as the default.
    bar->setDirection(static_cast<ui::LoadingBar::Direction>(intOf(options, "direction")));
    bar->setPercent(static_cast<float>(intOf(options, "percent")));
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applySliderKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* slider = static_cast<ui::Slider*>(widget);
    const bool scale9 = boolOf(options, "barTextureScale9Enable");
    slider->setScale9Enabled(scale9);
    const float barLength = floatOf(options, "length");
    const bool merged = boolOf(options, "useMergedTexture");
    const int type = merged ? 1 : 0;
    // Only the bar is optional. The ball and progress textures below are loaded in any case, with
    // empty names where keys are absent.
    if (has(options, "barFileName")) {
        slider->loadBarTexture(textureName(options, "barFileName", merged), type);
        // "length" replaces the width alone: a slider of 200 by 20 with length 300 becomes 300 by
        // 20. Without scale9 or a bar file, the length has no effect.
        if (scale9) slider->setContentSize(talp::Size(barLength, slider->getContentSize().height));
    }
    slider->loadSlidBallTextures(textureName(options, "ballNormal", merged),
                                 textureName(options, "ballPressed", merged),
                                 textureName(options, "ballDisabled", merged), type);
    slider->setPercent(intOf(options, "percent"));
    slider->loadProgressBarTexture(textureName(options, "progressBarFileName", merged), type);
    applyColorKeys(widget, options);
}

void WidgetPropertiesReader0250::applyTextFieldKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* field = static_cast<ui::TextField*>(widget);
    // The placeholder is left alone when absent, while the text is set each time and becomes empty
    // without its key.
    if (has(options, "placeHolder")) field->setPlaceHolder(stringOf(options, "placeHolder"));
    field->setString(stringOf(options, "text"));
    if (has(options, "fontSize")) field->setFontSize(intOf(options, "fontSize"));
    if (has(options, "fontName")) field->setFontName(stringOf(options, "fontName"));
    if (has(options, "touchSizeWidth") && has(options, "touchSizeHeight"))
        field->setTouchSize(talp::Size(floatOf(options, "touchSizeWidth"), floatOf(options, "touchSizeHeight")));
    // The limit is read only when its switch is on, so a leftover "maxLength" in the file does
    // nothing; the password character below follows the same rule.
    const bool maxLength = boolOf(options, "maxLengthEnable");
    field->setMaxLengthEnabled(maxLength);
    if (maxLength) field->setMaxLength(intOf(options, "maxLength"));
    const bool password = boolOf(options, "passwordEnable");
    field->setPasswordEnabled(password);
    if (password) field->setPasswordStyleText(stringOf(options, "passwordStyleText").c_str());
    applyColorKeys(widget, options);
}

// Also serves scroll views, through applyScrollViewKeys, so the widget may be more than a plain
// layout.
void WidgetPropertiesReader0250::applyPanelKeys(ui::Widget* widget, const Value& options)
{
    applyWidgetKeys(widget, options);
    auto* panel = static_cast<ui::Layout*>(widget);
    // The real type is tested because scroll views come through here too; they keep their own
    // clipping whatever "clipAble" says.
    if (!dynamic_cast<ui::ScrollView*>(widget) && !dynamic_cast<ui::ListView*>(widget))
        panel->setClippingEnabled(boolOf(options, "clipAble"));
    const bool scale9 = boolOf(options, "backGroundScale9Enable");
    panel->setBackGroundImageScale9Enabled(scale9);
    // Absent channels count as 0 here, unlike the button title's, so a panel without color keys
    // gets black.
    auto color = [&](const char* r, const char* g, const char* b) {
        return talp::Color3B(static_cast<uint8_t>(intOf(options, r)), static_cast<uint8_t>(intOf(options, g)),
                             static_cast<uint8_t>(intOf(options, b)));
    };
    const talp::Color3B background = color("bgColorR", "bgColorG", "bgColorB");
    const talp::Color3B start = color("bgStartColorR", "bgStartColorG", "bgStartColorB");
    const talp::Color3B end = color("bgEndColorR", "bgEndColorG", "bgEndColorB");
    panel->setBackGroundColorVector(talp::Vec2(floatOf(options, "vectorX"), floatOf(options, "vectorY")));
    const int opacity = intOf(options, "bgColorOpacity");
    panel->setBackGroundColorType(static_cast<ui::Layout::BackGroundColorType>(intOf(options, "colorType")));
    // The two overloads take the gradient pair and the single color. Both are handed over whatever
    // "colorType" was read.
    panel->setBackGroundColor(start, end);
    panel->setBackGroundColor(background);
    panel->setBackGroundColorOpacity(static_cast<uint8_t>(opacity));
    const bool merged = boolOf(options, "useMergedTexture");
    panel->setBackGroundImage(textureName(options, "backGroundImage", merged), merged ? 1 : 0);
    if (scale9) panel->setBackGroundImageCapInsets(capInsetsOf(options));
    applyColorKeys(widget, options);
}

// A scroll view is a panel with an inner area, so the panel keys go first. They end with the
// colors, which are applied once more after the scroll settings.
void WidgetPropertiesReader0250::applyScrollViewKeys(ui::Widget* widget, const Value& options)
{
    applyPanelKeys(widget, options);
    auto* scrollView = static_cast<ui::ScrollView*>(widget);
    scrollView->setInnerContainerSize(talp::Size(floatOf(options, "innerWidth"), floatOf(options, "innerHeight")));
    // The direction is read as a float and cut to a whole number, so 2.0 gives 2.
    scrollView->setDirection(static_cast<int>(floatOf(options, "direction")));
    scrollView->setBounceEnabled(boolOf(options, "bounceEnable"));
    applyColorKeys(widget, options);
}

} // namespace studio
