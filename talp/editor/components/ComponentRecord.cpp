/*
 * Turns a component's scene record into one plain structure, whichever form the record has.
 * readComponentRecord chooses the form; JSON entries are then found by key and binary entries by
 * child position, with BinaryLayout giving the positions that vary. Each optional entry has a flag
 * beside its value, so callers can tell a missing entry from one that was read.
 */
#include "talp/editor/components/ComponentRecord.h"

#include <cstdlib>

#include "talp/editor/components/SerializeRecord.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/editor/readers/StudioLoader.h"

namespace studio {

namespace {
stExpStudioNode* childAt(StudioLoader* loader, const stExpStudioNode* node, int position)
{
    // Gives null for a position the node does not have, including the -1 a layout uses for an
    // absent entry.
    return childrenOf(loader, node).at(position);
}

bool readJson(const rapidjson::Value& value, ComponentRecord& out)
{
    // Flags are only ever raised here and missing texts leave their fields alone, so the caller
    // should pass a fresh record. An empty JSON string still counts as present, unlike in the
    // binary form.
    JsonDictHelper* json = JsonDictHelper::getInstance();
    if (const char* text = json->getStringValue(value, "classname", nullptr)) {
        out.hasClassName = true;
        out.className = text;
    }
    if (const char* text = json->getStringValue(value, "name", nullptr)) {
        out.hasName = true;
        out.name = text;
    }
    const rapidjson::Value& fileData = json->getSubDictionary(value, "fileData");
    out.hasFileData = json->checkValueExists(fileData);
    if (out.hasFileData) {
        if (const char* text = json->getStringValue(fileData, "path", nullptr)) {
            out.hasPath = true;
            out.path = text;
        }
        if (const char* text = json->getStringValue(fileData, "plistFile", nullptr)) {
            out.hasPlist = true;
            out.plist = text;
        }
        out.resourceType = json->getIntValue(fileData, "resourceType", -1);
    }
    out.loop = json->getIntValue(value, "loop", 0) != 0;
    if (const char* text = json->getStringValue(value, "selectedactionname", nullptr)) {
        out.hasSelectedAction = true;
        out.selectedAction = text;
    }
    return true;
}

bool readBinary(StudioLoader* loader, stExpStudioNode* node, const BinaryLayout& layout, ComponentRecord& out)
{
    out.binary = true;
    out.hasClassName = childText(loader, node, 1, out.className);
    out.hasName = childText(loader, node, 2, out.name);
    if (stExpStudioNode* fileData = childAt(loader, node, layout.fileData)) {
        out.hasFileData = true;
        out.hasPath = childText(loader, fileData, 0, out.path);
        out.hasPlist = childText(loader, fileData, 1, out.plist);
        std::string type;
        // std::atoi gives 0 for text that is not a number, so such a type reads as 0, while a
        // missing one stays -1.
        if (childText(loader, fileData, 2, type)) out.resourceType = std::atoi(type.c_str());
    }
    std::string loop;
    if (childText(loader, node, layout.loop, loop)) out.loop = std::atoi(loop.c_str()) != 0;
    out.hasSelectedAction = childText(loader, node, layout.selectedAction, out.selectedAction);
    return true;
}
} // namespace

bool childText(StudioLoader* loader, const stExpStudioNode* node, int position, std::string& out)
{
    stExpStudioNode* child = childAt(loader, node, position);
    if (!child) return false;
    const char* text = child->getValue(loader);
    if (!text || !text[0]) return false;
    out = text;
    return true;
}

bool readComponentRecord(const SerializeRecord* record, const BinaryLayout& layout, ComponentRecord& out)
{
    if (!record) return false;
    // JSON wins when both forms are set. The binary form needs its loader as well as its node.
    if (record->jsonValue) return readJson(*record->jsonValue, out);
    if (record->binaryNode && record->loader) return readBinary(record->loader, record->binaryNode, layout, out);
    return false;
}

} // namespace studio
