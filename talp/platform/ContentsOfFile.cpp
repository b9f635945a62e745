// The creators of the older string and array that read files: they live beside the file
// service, so that code using only the in-memory containers does not need it.
#include "talp/foundation/Log.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/__Array.h"
#include "talp/foundation/__String.h"
#include "talp/platform/FileUtils.h"

namespace talp {

__String* __String::createWithContentsOfFile(const std::string& filename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (fileUtils == nullptr) return nullptr;
    return create(fileUtils->getStringFromFile(filename));
}

__Array* __Array::createWithContentsOfFile(const std::string& fileName)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (fileUtils == nullptr) return nullptr;
    if (!fileUtils->isFileExist(fileUtils->fullPathForFilename(fileName))) {
        log("__Array::createWithContentsOfFile: cannot read \"%s\"", fileName.c_str());
        return nullptr;
    }
    const ValueVector values = fileUtils->getValueVectorFromFile(fileName);
    __Array* ret = createWithCapacity(static_cast<ssize_t>(values.size()));
    if (ret == nullptr) return nullptr;
    for (const Value& value : values)
        ret->addObject(__String::create(value.asString()));
    return ret;
}

} // namespace talp
