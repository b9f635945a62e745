/*
 * Carries one report of an assets manager to its listeners. The constructor copies the strings and
 * numbers and the getters hand them back unchanged, so an event stays the same after it is built.
 */
#include "talp/extensions/EventAssetsManagerEx.h"

namespace talp {
namespace extension {

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code,
                                           float percent, float percentByFile, const std::string& assetId,
                                           const std::string& message, int curleCode, int curlmCode)
    : EventCustom(eventName), _code(code), _manager(manager), _message(message), _assetId(assetId),
      _curleCode(curleCode), _curlmCode(curlmCode), _percent(percent), _percentByFile(percentByFile)
{
}

EventAssetsManagerEx::~EventAssetsManagerEx() = default;

} // namespace extension
} // namespace talp
