/*
 * Turns file contents, fetched through the shared FileUtils, into the older string and array
 * objects.
 */
#include "talp/platform/ContentsOfFile.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Value.h"
#include "talp/platform/FileUtils.h"

namespace talp {

__String* createStringWithContentsOfFile(const std::string& filename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (fileUtils == nullptr) return nullptr;
    return __String::create(fileUtils->getStringFromFile(filename));
}

__Array* createArrayWithContentsOfFile(const std::string& fileName)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    if (fileUtils == nullptr) return nullptr;
    // Existence is tested on the resolved path first, so a missing file gives null, while a
    // readable list without values gives an empty array.
    if (!fileUtils->isFileExist(fileUtils->fullPathForFilename(fileName))) {
        logError("createArrayWithContentsOfFile: cannot read \"%s\"", fileName.c_str());
        return nullptr;
    }
    const ValueVector values = fileUtils->getValueVectorFromFile(fileName);
    __Array* ret = __Array::createWithCapacity(static_cast<ssize_t>(values.size()));
    if (ret == nullptr) return nullptr;
    // Values are flattened to text in file order, so an entry keeps its position but loses its
    // original type.
    for (const Value& value : values)
        ret->addObject(__String::create(value.asString()));
    return ret;
}

} // namespace talp
