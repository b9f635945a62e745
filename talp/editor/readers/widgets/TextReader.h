// Reads text labels: text, font, text area, alignment and touch scaling.
#pragma once

#include "talp/editor/readers/widgets/WidgetReader.h"

#include <string>
#include <unordered_map>

namespace studio {

class TextReader : public WidgetReader
{
public:
    TextReader() = default;

    static TextReader* getInstance();
    static talp::Ref* createInstance();

    void setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options) override;
    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

    // While one lives, this thread's text readers test each font name once: a screen's labels
    // share a few fonts, and a test is several file-system calls. Files are taken to stay as
    // they are while one UI file loads.
    class FontLookups
    {
    public:
        FontLookups();
        ~FontLookups();
        FontLookups(const FontLookups&) = delete;
        FontLookups& operator=(const FontLookups&) = delete;

        struct Choice
        {
            std::string name;
            bool isFontFile = false;
        };
        // What the label is given for name, a font beside the UI file winning over a system font.
        static Choice choose(const std::string& name);

    private:
        FontLookups* _outer;
        std::string _directory;
        std::unordered_map<std::string, Choice> _choices;
    };
};

} // namespace studio
