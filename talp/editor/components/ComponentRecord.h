// The entries shared by the editor's component records, read from either form. Binary records
// are read by position; every position is checked against the node's child count first.
#pragma once

#include <string>

namespace studio {

struct SerializeRecord;
class StudioLoader;
struct stExpStudioNode;

struct ComponentRecord
{
    bool binary = false;
    bool hasClassName = false;
    bool hasName = false;
    bool hasFileData = false;
    bool hasPath = false;
    bool hasPlist = false;
    std::string className;
    std::string name;
    std::string path;
    std::string plist;
    int resourceType = -1;
    bool loop = false;
    bool hasSelectedAction = false;
    std::string selectedAction;
};

// Positions of the entries that differ between the kinds of a binary record; -1 for none.
struct BinaryLayout
{
    int fileData;
    int loop;
    int selectedAction;
};

// False for a null record or one with neither form.
bool readComponentRecord(const SerializeRecord* record, const BinaryLayout& layout, ComponentRecord& out);

// The text of a binary node's child at a position; false when it lies beyond the count or is empty.
bool childText(StudioLoader* loader, const stExpStudioNode* node, int position, std::string& out);

} // namespace studio
