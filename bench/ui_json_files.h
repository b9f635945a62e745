// The UI files the JSON load benchmarks read: a root panel holding `panels` panels, each
// with a system-font label, an image view and a button (4 x panels + 1 widgets).
//
// Two forms: sparseJson names only a few keys and no images; editorJson carries, as an
// editor's export does, every key its widget's reader reads, each with its value, and the
// image views and buttons draw images kept beside the file (writeUiImages).
#pragma once

#include "talp/platform/Image.h"

#include <cstdio>
#include <string>
#include <vector>

namespace uibench {

// Builds the text by plain concatenation, with nothing escaped, so whatever is put into it must
// already be valid inside a JSON string. Zero panels still gives valid JSON: a root with an empty
// children array.
inline std::string sparseJson(int panels)
{
    std::string children;
    for (int i = 0; i < panels; ++i) {
        const std::string n = std::to_string(i);
        // JSON allows no trailing comma, so the separator goes before each panel but the first.
        if (i) children += ",";
        // Panels fill a grid four across, in cells of 120 x 30: panel 5 gets x = 5 % 4 * 120 = 120
        // and y = 5 / 4 * 30 = 30. Four columns take up the root's width of 480 exactly.
        children += "{\"classname\": \"Panel\", \"options\": {\"name\": \"panel" + n +
                    "\", \"width\": 120, \"height\": 30, \"x\": " + std::to_string(i % 4 * 120) +
                    ", \"y\": " + std::to_string(i / 4 * 30) +
                    "}, \"children\": ["
                    "{\"classname\": \"Label\", \"options\": {\"name\": \"label" +
                    n + "\", \"text\": \"Item " + n +
                    "\", \"fontSize\": 14, \"fontName\": \"DejaVu Sans\", \"x\": 40, \"y\": 15}},"
                    "{\"classname\": \"ImageView\", \"options\": {\"name\": \"icon" +
                    n +
                    "\", \"x\": 10, \"y\": 15}},"
                    "{\"classname\": \"Button\", \"options\": {\"name\": \"button" +
                    n + "\", \"x\": 100, \"y\": 15, \"text\": \"\"}}]}";
    }
    // The root's size is fixed whatever the panel count: 2000 / 30 holds 66 whole rows, so panels
    // from number 264 on reach past its height.
    return "{\"version\": \"1.6.0.0\", \"designWidth\": 480, \"designHeight\": 2000, \"widgetTree\": "
           "{\"classname\": \"Panel\", \"options\": {\"name\": \"root\", \"width\": 480, \"height\": 2000}, "
           "\"children\": [" +
           children + "]}}";
}

// The keys every widget carries in an exported file, in the editor's order.
inline std::string commonKeys(const std::string& name, int tag, float x, float y, float width, float height,
                              bool ignoreSize, bool touch)
{
    // The fixed text takes about 500 of these characters. snprintf cuts what does not fit, which
    // would drop the closing keys and break the JSON, so names have to stay short.
    char text[1024];
    // Booleans go in as the words true and false, since JSON does not take 0 or 1 for them. %g
    // prints whole coordinates without a decimal point, 18720 for example, as long as they have at
    // most six digits.
    std::snprintf(text, sizeof text,
                  "\"ignoreSize\": %s, \"sizeType\": 0, \"positionType\": 0, \"sizePercentX\": 0, "
                  "\"sizePercentY\": 0, \"positionPercentX\": 0, \"positionPercentY\": 0, \"adaptScreen\": false, "
                  "\"width\": %g, \"height\": %g, \"tag\": %d, \"actiontag\": %d, \"touchAble\": %s, "
                  "\"name\": \"%s\", \"x\": %g, \"y\": %g, \"scaleX\": 1, \"scaleY\": 1, \"rotation\": 0, "
                  "\"visible\": true, \"ZOrder\": 0, \"opacity\": 255, \"colorR\": 255, \"colorG\": 255, "
                  "\"colorB\": 255, \"anchorPointX\": 0.5, \"anchorPointY\": 0.5, \"flipX\": false, "
                  "\"flipY\": false, \"customProperty\": \"\"",
                  ignoreSize ? "true" : "false", width, height, tag, 10000 + tag, touch ? "true" : "false",
                  name.c_str(), x, y);
    // The keys come back without braces or a trailing comma: the caller opens the object and
    // begins its own keys with a comma.
    return text;
}

inline std::string imageData(const char* path)
{
    // A null path becomes the bare word null, not a quoted string. Starting from a std::string
    // makes each + a concatenation, which two literals would not allow.
    return std::string("{\"path\": ") + (path ? "\"" + std::string(path) + "\"" : "null") +
           ", \"plistFile\": \"\", \"resourceType\": 0}";
}

// Adds a panel's own keys to the common ones, for the root and the inner panels alike. The
// background image's path is null, so a panel names no image file.
inline std::string panelKeys(const std::string& name, int tag, float x, float y, float width, float height)
{
    return commonKeys(name, tag, x, y, width, height, false, false) +
           ", \"clipAble\": false, \"backGroundScale9Enable\": false, \"bgColorR\": 150, \"bgColorG\": 200, "
           "\"bgColorB\": 255, \"bgStartColorR\": 255, \"bgStartColorG\": 255, \"bgStartColorB\": 255, "
           "\"bgEndColorR\": 150, \"bgEndColorG\": 200, \"bgEndColorB\": 255, \"vectorX\": 0, "
           "\"vectorY\": -0.5, \"bgColorOpacity\": 100, \"colorType\": 0, \"backGroundImageData\": " +
           imageData(nullptr) +
           ", \"capInsetsX\": 0, \"capInsetsY\": 0, \"capInsetsWidth\": 0, \"capInsetsHeight\": 0, "
           "\"layoutType\": 0";
}

// Lays out the same tree and grid as sparseJson, so the two forms differ in the keys read and the
// images drawn, not in the number of widgets.
inline std::string editorJson(int panels)
{
    std::string children;
    for (int i = 0; i < panels; ++i) {
        const std::string n = std::to_string(i);
        // Tags run without gap or repeat in file order: the root has 1, and panel 2 takes 10, its
        // label 11, icon 12 and button 13, so panel 3 starts at 14.
        const int tag = 4 * i + 2;
        if (i) children += ",";
        // The divisions are done on integers before the cast to float, which keeps y on whole
        // rows. The image names given below must match those writeUiImages writes, and the sizes
        // 16 x 16 and 32 x 16 are those of its images.
        children += "{\"classname\": \"Panel\", \"name\": \"panel" + n + "\", \"options\": {" +
                    panelKeys("panel" + n, tag, float(i % 4 * 120), float(i / 4 * 30), 120, 30) +
                    "}, \"children\": [{\"classname\": \"Label\", \"name\": \"label" + n + "\", \"options\": {" +
                    commonKeys("label" + n, tag + 1, 40, 15, 46, 17, true, false) +
                    ", \"touchScaleEnable\": false, \"text\": \"Item " + n +
                    "\", \"fontSize\": 14, \"fontName\": \"DejaVu Sans\", \"areaWidth\": 0, \"areaHeight\": 0, "
                    "\"hAlignment\": 0, \"vAlignment\": 0}, \"children\": []}, "
                    "{\"classname\": \"ImageView\", \"name\": \"icon" +
                    n + "\", \"options\": {" + commonKeys("icon" + n, tag + 2, 10, 15, 16, 16, true, false) +
                    ", \"fileNameData\": " + imageData("icon.png") +
                    ", \"scale9Enable\": false, \"scale9Width\": 16, \"scale9Height\": 16, \"capInsetsX\": 0, "
                    "\"capInsetsY\": 0, \"capInsetsWidth\": 0, \"capInsetsHeight\": 0}, \"children\": []}, "
                    "{\"classname\": \"Button\", \"name\": \"button" +
                    n + "\", \"options\": {" + commonKeys("button" + n, tag + 3, 100, 15, 32, 16, true, true) +
                    ", \"scale9Enable\": false, \"normalData\": " + imageData("button.png") +
                    ", \"pressedData\": " + imageData("button_pressed.png") +
                    ", \"disabledData\": " + imageData("button_disabled.png") +
                    ", \"capInsetsX\": 0, \"capInsetsY\": 0, \"capInsetsWidth\": 0, \"capInsetsHeight\": 0, "
                    "\"scale9Width\": 32, \"scale9Height\": 16, \"text\": \"\", \"textColorR\": 255, "
                    "\"textColorG\": 255, \"textColorB\": 255, \"fontSize\": 14, \"fontName\": \"\"}, "
                    "\"children\": []}]}";
    }
    return "{\"classname\": null, \"name\": null, \"animation\": {\"classname\": null, \"name\": "
           "\"AnimationManager\", \"actionlist\": []}, \"dataScale\": 1, \"designHeight\": 2000, "
           "\"designWidth\": 480, \"textures\": [], \"texturesPng\": [], \"version\": \"1.6.0.0\", "
           "\"widgetTree\": {\"classname\": \"Panel\", \"name\": null, \"options\": {" +
           panelKeys("root", 1, 0, 0, 480, 2000) + "}, \"children\": [" + children + "]}}";
}

// Replaces a file already there. The folder must exist, and a failure is not reported, so a caller
// learns of it only when the file is used.
inline void writeFile(const std::string& path, const std::string& text)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

inline void writeImage(const std::string& path, int width, int height, unsigned char shade)
{
    // One shade fills all four bytes of each pixel, the fourth included; a 16 x 16 icon takes 1024
    // bytes.
    std::vector<unsigned char> pixels(size_t(width * height * 4), shade);
    talp::Image* image = new talp::Image();
    if (image->initWithRawPixels(pixels.data(), ssize_t(pixels.size()), width, height, 8))
        image->saveToFile(path, false);
    // Runs whether or not the pixels were accepted, so the reference from new is dropped on both
    // paths.
    image->release();
}

// The images editorJson names, into directory (ending in '/').
inline void writeUiImages(const std::string& directory)
{
    writeImage(directory + "icon.png", 16, 16, 200);
    // The three button states share one size and differ in shade, so each is a distinct image to
    // load.
    writeImage(directory + "button.png", 32, 16, 120);
    writeImage(directory + "button_pressed.png", 32, 16, 90);
    writeImage(directory + "button_disabled.png", 32, 16, 60);
}

} // namespace uibench
