// The renderer of the text-field widget: an input-method label with a maximum
// length counted in characters, a password mask of one repeated character, and
// flags that record each input happening until the widget reports it.
#pragma once

#include <string>

#include "talp/text/TextFieldTTF.h"

namespace talp {
namespace ui {

class UITPTextField : public TextFieldTTF, public TextFieldDelegate
{
public:
    static UITPTextField* create(const std::string& placeholder, const std::string& fontName, float fontSize);

    void onEnter() override;
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;
    bool onFieldAttach(TextFieldTTF* sender) override;
    bool onFieldDetach(TextFieldTTF* sender) override;
    bool onFieldInsertText(TextFieldTTF* sender, const char* text, size_t length) override;
    bool onFieldDeleteBackward(TextFieldTTF* sender, const char* deleted, size_t length) override;

    void openIME() { attachWithIME(); }
    void closeIME() { detachWithIME(); }

    void setMaxLengthEnabled(bool enable) { _maxLengthEnabled = enable; }
    bool isMaxLengthEnabled() const { return _maxLengthEnabled; }
    void setMaxLength(int length) { _maxLength = length; }
    int getMaxLength() const { return _maxLength; }
    void setPasswordEnabled(bool enable) { _passwordEnabled = enable; }
    bool isPasswordEnabled() const { return _passwordEnabled; }
    // Takes only one printable, non-space ASCII character.
    void setPasswordStyleText(const std::string& styleText);
    const std::string& getPasswordStyleText() const { return _passwordStyleText; }
    void setPasswordText(const std::string& text);

    void setAttachWithIME(bool v) { _attachWithIME = v; }
    bool getAttachWithIME() const { return _attachWithIME; }
    void setDetachWithIME(bool v) { _detachWithIME = v; }
    bool getDetachWithIME() const { return _detachWithIME; }
    void setInsertText(bool v) { _insertText = v; }
    bool getInsertText() const { return _insertText; }
    void setDeleteBackward(bool v) { _deleteBackward = v; }
    bool getDeleteBackward() const { return _deleteBackward; }

protected:
    UITPTextField() = default;
    ~UITPTextField() override = default;

    bool _maxLengthEnabled = false;
    int32_t _maxLength = 0;
    bool _passwordEnabled = false;
    std::string _passwordStyleText = "*";
    bool _attachWithIME = false;
    bool _detachWithIME = false;
    bool _insertText = false;
    bool _deleteBackward = false;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(UITPTextField);
};

} // namespace ui
} // namespace talp
