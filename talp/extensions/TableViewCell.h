// A cell of a table view, carrying its index (-1 while it has none).
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"

namespace talp {
namespace extension {

class TableViewCell : public Node
{
public:
    TP_CREATE_FUNC(TableViewCell);
    TableViewCell() = default;

    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }
    void reset() { _idx = -1; }

private:
    ssize_t _idx = -1;
};

} // namespace extension
} // namespace talp
