// A label that edits its own text through the input method: typed text and
// backspaces come from the keyboard, a grey placeholder shows while it is empty,
// the text can hide behind bullets, and an owner's delegate may refuse each step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "talp/foundation/Types.h"
#include "talp/platform/IMEDelegate.h"
#include "talp/text/Label.h"

namespace talp {

class Renderer;
class TextFieldTTF;

// Every answer true stops the field from going on; the defaults let it.
class TextFieldDelegate
{
public:
    virtual ~TextFieldDelegate() = default;

    virtual bool onFieldAttach(TextFieldTTF* /*sender*/) { return false; }
    virtual bool onFieldDetach(TextFieldTTF* /*sender*/) { return false; }
    // Also asked with a single line feed when the user ends the entry.
    virtual bool onFieldInsertText(TextFieldTTF* /*sender*/, const char* /*text*/, size_t /*length*/) { return false; }
    virtual bool onFieldDeleteBackward(TextFieldTTF* /*sender*/, const char* /*deleted*/, size_t /*length*/)
    {
        return false;
    }
    // True: the field's own visit draws nothing.
    virtual bool onFieldVisit(TextFieldTTF* /*sender*/, Renderer* /*renderer*/, const Mat4& /*transform*/,
                              uint32_t /*flags*/)
    {
        return false;
    }
};

class TextFieldTTF : public Label, public IMEDelegate
{
public:
    // Draws with the system font of that name (a face name or a font file path).
    static TextFieldTTF* create(const std::string& placeholder, const std::string& fontName, float fontSize);

    bool initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize);

    // Not retained.
    void setDelegate(TextFieldDelegate* delegate) { _delegate = delegate; }
    TextFieldDelegate* getDelegate() const { return _delegate; }
    // UTF-8 characters of the typed text.
    int getCharCount() const { return _charCount; }

    // Opening or closing the keyboard follows a successful attach or detach.
    bool attachWithIME() override;
    bool detachWithIME() override;
    virtual const Color4B& getPlaceHolderColor() const { return _colorSpaceHolder; }
    virtual void setPlaceHolderColor(const Color3B& color);
    virtual void setPlaceHolderColor(const Color4B& color);
    virtual void setPlaceHolder(const std::string& text);
    virtual const std::string& getPlaceHolder() const { return _placeHolder; }
    virtual void setSecureTextEntry(bool value);
    virtual bool isSecureTextEntry() const { return _secureTextEntry; }
    bool canAttachWithIME() override;
    bool canDetachWithIME() override;
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;
    // The typed text: never the bullets or the placeholder.
    std::string getContentText() override { return _inputText; }

    void setString(const std::string& text) override;
    const std::string& getString() const override { return _inputText; }
    // The colour of typed text; the label takes it only while there is some.
    void setTextColor(const Color4B& color) override;
    const Color4B& getFieldTextColor() const { return _colorText; }
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    TextFieldTTF() = default;
    ~TextFieldTTF() override = default;

    void showPlaceHolder();

    TextFieldDelegate* _delegate = nullptr;
    int32_t _charCount = 0;
    std::string _inputText;
    std::string _placeHolder;
    Color4B _colorSpaceHolder{127, 127, 127, 255};
    Color4B _colorText{255, 255, 255, 255};
    bool _secureTextEntry = false;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(TextFieldTTF);
};

} // namespace talp
