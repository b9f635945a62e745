// An input-method delegate for the tests: answers the two "can" questions as told
// and writes every call it gets into a log shared by all delegates of a test.
#pragma once

#include <string>
#include <vector>

#include "talp/platform/IMEDelegate.h"

namespace talp {
namespace test {

// Records what the dispatcher does to a delegate: each overridden hook passes through note(),
// which appends "name.event" to a log owned by the test, so one vector shows the order of calls
// across several delegates. The two "can" hooks log first and then answer from public flags that a
// test may flip at any time.
class RecordingDelegate : public IMEDelegate
{
public:
    RecordingDelegate(std::string name, std::vector<std::string>* log) : _name(std::move(name)), _log(log) {}

    bool allowAttach = true;
    bool allowDetach = true;
    std::string received;
    KeyboardNotificationInfo lastInfo;

protected:
    bool canAttachWithIME() override
    {
        note("canAttach");
        return allowAttach;
    }
    void didAttachWithIME() override { note("didAttach"); }
    bool canDetachWithIME() override
    {
        note("canDetach");
        return allowDetach;
    }
    void didDetachWithIME() override { note("didDetach"); }
    void insertText(const char* text, size_t length) override
    {
        // Takes exactly length bytes, so the text needs no terminating zero.
        received.append(text, length);
        note("insert:" + std::string(text, length));
    }
    void deleteBackward() override { note("delete"); }
    void keyboardWillShow(KeyboardNotificationInfo& info) override { keyboard("willShow", info); }
    void keyboardDidShow(KeyboardNotificationInfo& info) override { keyboard("didShow", info); }
    void keyboardWillHide(KeyboardNotificationInfo& info) override { keyboard("willHide", info); }
    void keyboardDidHide(KeyboardNotificationInfo& info) override { keyboard("didHide", info); }

    void note(const std::string& what)
    {
        // A null log turns recording off; any other must outlive the delegate.
        if (_log) _log->push_back(_name + "." + what);
    }
    void keyboard(const std::string& what, KeyboardNotificationInfo& info)
    {
        // Copied, so a test can inspect it after the dispatch.
        lastInfo = info;
        note(what);
    }

private:
    std::string _name;
    std::vector<std::string>* _log;
};

} // namespace test
} // namespace talp
