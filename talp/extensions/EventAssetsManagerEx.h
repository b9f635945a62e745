// What a manifest-based assets manager reports, as a custom event named for it.
#pragma once

#include "talp/scene/EventCustom.h"

#include <string>

namespace talp {
namespace extension {

class AssetsManagerEx;

// Immutable after construction: there are getters but no setters, so several listeners can read
// one event and see the same values.
class EventAssetsManagerEx : public EventCustom
{
public:
    // The numbers are written out, so adding an enumerator in the middle does not shift the
    // others.
    enum class EventCode : int32_t
    {
        LOCAL_MANIFEST_MISSING = 0,
        MANIFEST_DOWNLOAD_FAILED = 1,
        MANIFEST_PARSE_FAILED = 2,
        UPDATE_AVAILABLE = 3,
        ALREADY_CURRENT = 4,
        PROGRESS = 5,
        ASSET_DONE = 6,
        ASSET_FAILED = 7,
        UPDATE_DONE = 8,
        UPDATE_INCOMPLETE = 9,
        DECOMPRESS_FAILED = 10,
    };

    // Everything after code is optional: an event without progress or an asset reports 0 percent,
    // empty strings and curl codes of 0.
    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code, float percent = 0,
                         float percentByFile = 0, const std::string& assetId = "", const std::string& message = "",
                         int curleCode = 0, int curlmCode = 0);
    ~EventAssetsManagerEx() override;

    EventCode getEventCode() const { return _code; }
    AssetsManagerEx* getAssetsManagerEx() const { return _manager; }
    // The reference points into the event, so copy the string if it must outlive it.
    const std::string& getMessage() const { return _message; }
    const std::string& getAssetId() const { return _assetId; }
    int getCURLECode() const { return _curleCode; }
    int getCURLMCode() const { return _curlmCode; }
    float getPercent() const { return _percent; }
    float getPercentByFile() const { return _percentByFile; }

private:
    EventCode _code;
    // Borrowed: the event neither retains nor releases the manager.
    AssetsManagerEx* _manager;
    std::string _message;
    std::string _assetId;
    int _curleCode;
    int _curlmCode;
    float _percent;
    float _percentByFile;
};

} // namespace extension
} // namespace talp
